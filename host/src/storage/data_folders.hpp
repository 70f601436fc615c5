// Data folders: one per account, each holding zembra_data.json and the previous
// version as zembra_data.json.bak. The storage commands call these; the document is
// opaque text except for the first documents built here. Folders below the app's
// own data folder (and below a configured one) are opened without following
// links, so a link planted there cannot send a document elsewhere.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "storage/files.hpp"
#include "storage/json_check.hpp"

namespace zembra::host::storage {

using TimePoint = std::chrono::system_clock::time_point;

inline constexpr std::string_view document_file_name = "zembra_data.json";
inline constexpr std::string_view backup_file_name = "zembra_data.json.bak";

// The folder a `dataDir` from the page names (absent, empty or blank: the default
// folder). Fails only for a relative name that could leave the profiles folder: one
// holding "/" or NUL, or "." or "..".
Result<std::filesystem::path> resolve_data_folder(const std::optional<std::string>& data_dir);

// Opens (with `create`, makes) the folder resolve_data_folder() names.
Result<Folder> open_data_folder(const std::optional<std::string>& data_dir, bool create);

// First documents: compact JSON, keys in alphabetical order, createdAt = whole
// seconds since 1970 at `now`.
std::string first_loaded_document(TimePoint now);
std::string first_initialised_document(double initial_balance, TimePoint now);

// Creates the folder and its first document unless one exists, then records the
// folder in the bootstrap config as initialised.
Result<void> init_storage(const std::string& data_dir, double initial_balance,
                          const std::optional<std::string>& initial_data_json, TimePoint now);

using SharedDocumentText = std::shared_ptr<const std::string>;

struct StoredDocument {
  SharedDocumentText text;
  JsonForm form;  // of a text just written here: json (the page has not laid it out yet)
};

// Work on a document's text that need not wait for its check.
using TextWork = std::function<void(const SharedDocumentText& text)>;

// The folder's document text; writes a first one when there is none. Fails for a
// link in the document's place, and with FailureCode::damaged for a document that
// cannot be read, is not UTF-8 or has a DocumentFault: such a file is left as it
// is, and nothing here writes over it. Every text it answers is given to `alongside`
// (last, when a text read is not answered): a document read from the file while it
// is checked on a thread of its own, so a long history's check and the caller's own
// pass over it take one pass's time.
Result<StoredDocument> read_or_create_document(const Folder& folder, TimePoint now, const TextWork& alongside = {});

// Keeps the bytes the folder's file `name` holds now beside it, as
// NAME.kept-<digest of the bytes>.EXT, once for the same bytes; answers the copy's name.
Result<std::string> keep_copy_beside(const Folder& folder, std::string_view name, std::string_view bytes);

struct KeptDocument {
  std::filesystem::path file;
  std::optional<std::filesystem::path> copy;  // absent when the file cannot be read
  // "unreadable", "not_utf8", a document_fault_name(), or "none" when the host finds no fault.
  std::string reason;
};

// Keeps a copy of a folder's document that the page will not use, before the user
// chooses what becomes of it. Fails when the folder or its document is not there.
Result<KeptDocument> keep_document_copy(const std::optional<std::string>& data_dir);

}  // namespace zembra::host::storage
