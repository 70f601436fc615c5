// Files the user chooses outside the data folders: a copy of a document written
// where the user asked, a backup read back for import, the copy of a document an
// import replaces, kept beside it, and the statements and lists exchanged with
// other programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zembra::host::storage {

// The largest backup read back: several times a long history.
inline constexpr std::uintmax_t backup_max_bytes = 256ull * 1024 * 1024;

// Writes `text` as `target` atomically: a failed write (a full disk, a folder that
// refuses it) leaves no file and no partial file under the chosen name.
Result<void> write_backup(const std::filesystem::path& target, std::string_view text);

// A chosen backup's text: a regular file of at most `max_bytes` bytes of UTF-8.
Result<std::string> read_backup(const std::filesystem::path& file, std::uintmax_t max_bytes = backup_max_bytes);

// The largest bank statement read: far beyond years of a busy account's lines.
inline constexpr std::uintmax_t statement_max_bytes = 64ull * 1024 * 1024;

// A chosen file's bytes as they are (a statement may be in any encoding): a regular
// file of at most `max_bytes` bytes.
Result<std::string> read_chosen_bytes(const std::filesystem::path& file, std::uintmax_t max_bytes);

// True for the names an import's copy may take in a data folder:
// zembra_data.before-import-<letters, digits and dashes>.json.
bool is_before_import_name(std::string_view name);

}  // namespace zembra::host::storage
