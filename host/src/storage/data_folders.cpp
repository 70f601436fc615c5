#include "storage/data_folders.hpp"

#include <cstdint>
#include <cstdio>
#include <future>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "config/config_file.hpp"
#include "paths/xdg.hpp"
#include "storage/files.hpp"
#include "storage/json_check.hpp"

namespace zembra::host::storage {
namespace {

namespace fs = std::filesystem;

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos; }

// Account ids reach folder names from the network: a relative name must stay one
// folder below `profiles`.
std::optional<Failure> refuse_unsafe_name(std::string_view name) {
  const bool unsafe = name == "." || name == ".." || name.find('/') != std::string_view::npos ||
                      name.find('\0') != std::string_view::npos;
  if (!unsafe) return std::nullopt;
  return Failure{"Refused data folder name \"" + std::string(name) +
                     "\": a folder name may not contain \"/\" or NUL, nor be \".\" or \"..\"",
                 FailureCode::refused};
}

config::AppConfig config_or_default() {
  auto config = config::read_app_config();
  return config ? std::move(config).value() : config::AppConfig{};
}

// A folder name is read from the page's point of view: absolute, or a profile
// folder's name below the app's data folder, never against the working directory.
bool is_profile_name(const std::string& name) { return !fs::path(name).is_absolute(); }

std::string seconds_since_epoch(TimePoint now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return std::to_string(seconds < 0 ? 0 : seconds);
}

// nlohmann::json keeps object keys sorted and writes doubles in their shortest
// round-trip form with a fractional part (250.0), and non-finite ones as null.
std::string first_document(double initial_balance, TimePoint now, bool with_activities) {
  nlohmann::json document{
      {"categories", nlohmann::json::array()},
      {"goals", nlohmann::json::array()},
      {"settings", {{"createdAt", seconds_since_epoch(now)}, {"currency", "RUB"}, {"initialBalance", initial_balance}}},
      {"transactions", nlohmann::json::array()}};
  if (with_activities) document["activities"] = nlohmann::json::array();
  return document.dump();
}

// Where a data folder is: `trusted` is opened as the system resolves it, `inside`
// part by part without following links.
struct FolderLocation {
  fs::path trusted;
  fs::path inside;
  fs::path path() const { return inside.empty() ? trusted : trusted / inside; }
};

// A folder the user chose: links above it are theirs, the folder itself is not followed.
FolderLocation chosen_folder(fs::path path) {
  if (!path.has_filename()) path = path.parent_path();
  if (!path.has_parent_path() || path.parent_path() == path) return {path, {}};
  return {path.parent_path(), path.filename()};
}

Result<FolderLocation> locate_profile_folder(const std::string& name, const fs::path& base) {
  if (auto refusal = refuse_unsafe_name(name)) return *refusal;
  return FolderLocation{base, fs::path("profiles") / name};
}

Result<FolderLocation> locate_named_folder(const std::string& name, const config::AppConfig& config,
                                           const fs::path& base) {
  const fs::path given(name);
  if (given.is_absolute()) return chosen_folder(given);
  auto in_profiles = locate_profile_folder(name, base);
  if (!in_profiles || !config.data_dir || is_profile_name(*config.data_dir)) return in_profiles;
  const fs::path configured(*config.data_dir);
  if (path_exists(configured / given) || path_exists(configured)) return FolderLocation{configured, given};
  return in_profiles;
}

Result<FolderLocation> locate_data_folder(const std::optional<std::string>& data_dir) {
  const config::AppConfig config = config_or_default();
  auto app_folder = paths::app_data_folder();
  if (!app_folder) return prefixed("Failed to find the app's data folder: ", app_folder.failure());
  const fs::path& base = app_folder.value();
  if (data_dir && !is_blank(*data_dir)) return locate_named_folder(*data_dir, config, base);
  if (config.data_dir && !is_blank(*config.data_dir)) {
    if (is_profile_name(*config.data_dir)) return locate_profile_folder(*config.data_dir, base);
    return chosen_folder(*config.data_dir);
  }
  return FolderLocation{base, "default"};
}

void report_ignored(std::string_view what, const Failure& failure) {
  std::cerr << "zembra: " << what << ": " << failure.text << '\n';
}

// FNV-1a: names a kept copy by its bytes, so the same bytes are kept once however often they are met.
std::string bytes_name(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char byte : bytes) hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ULL;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

Failure damaged_document(const Folder& folder, std::string_view why) {
  return Failure{"The document " + (folder.path() / document_file_name).string() + " " + std::string(why) +
                     "; it is left as it is",
                 FailureCode::damaged};
}

// Anything but an object (a lone string of many megabytes, an array, nothing) is told
// from its first character, before any pass over it.
bool starts_as_object(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r");
  return first != std::string_view::npos && text[first] == '{';
}

// Why the document text cannot be shown and written back, if it cannot.
std::optional<std::string_view> unusable_reason(bool starts_as_object, bool utf8, DocumentFault fault) {
  if (!starts_as_object) return document_fault_name(DocumentFault::not_object);
  if (!utf8) return "not_utf8";
  if (fault != DocumentFault::none) return document_fault_name(fault);
  return std::nullopt;
}

// Writes a document the page did not ask to write; the answer does not depend on it.
void write_ignoring_failure(const Folder& folder, std::string_view text) {
  if (auto written = folder.write_atomically(document_file_name, text); !written) {
    report_ignored("first document", written.failure());
  }
}

// The document the bootstrap config's own folder holds, when there is one.
std::optional<std::string> document_of_configured_folder() {
  const config::AppConfig config = config_or_default();
  if (!config.data_dir) return std::nullopt;
  const FolderLocation location = chosen_folder(*config.data_dir);
  auto folder = Folder::open(location.trusted, location.inside, false);
  if (!folder) return std::nullopt;
  auto text = folder.value().read_text(document_file_name);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

}  // namespace

Result<fs::path> resolve_data_folder(const std::optional<std::string>& data_dir) {
  auto location = locate_data_folder(data_dir);
  if (!location) return location.failure();
  return location.value().path();
}

Result<Folder> open_data_folder(const std::optional<std::string>& data_dir, bool create) {
  auto location = locate_data_folder(data_dir);
  if (!location) return location.failure();
  return Folder::open(location.value().trusted, location.value().inside, create);
}

std::string first_loaded_document(TimePoint now) { return first_document(0.0, now, true); }

std::string first_initialised_document(double initial_balance, TimePoint now) {
  return first_document(initial_balance, now, false);
}

Result<void> init_storage(const std::string& data_dir, double initial_balance,
                          const std::optional<std::string>& initial_data_json, TimePoint now) {
  // Read before anything is written: a config that cannot be read is never replaced by defaults.
  auto stored = config::read_stored_app_config();
  if (!stored) return prefixed("Failed to read the config to record the data folder in: ", stored.failure());
  auto folder = open_data_folder(data_dir, true);
  if (!folder) return prefixed("Failed to create data directory: ", folder.failure());
  if (!folder.value().contains(document_file_name)) {
    const std::string text = initial_data_json ? *initial_data_json : first_initialised_document(initial_balance, now);
    if (auto written = folder.value().write_atomically(document_file_name, text); !written) {
      return prefixed("Failed to write initial zembra_data.json: ", written.failure());
    }
  }
  config::AppConfig config = std::move(stored).value().value_or(config::AppConfig{});
  config.data_dir = data_dir;
  config.is_initialized = true;
  return config::write_app_config(config);
}

Result<StoredDocument> read_or_create_document(const Folder& folder, TimePoint now, const TextWork& alongside) {
  const auto answer = [&alongside](std::string text) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    if (alongside) alongside(shared);
    return StoredDocument{shared, JsonForm::json};
  };
  if (folder.contains(document_file_name)) {
    auto bytes = folder.read_bytes(document_file_name);
    if (!bytes) {
      if (bytes.failure().code == FailureCode::refused) return bytes.failure();
      return damaged_document(folder, "cannot be read: " + bytes.failure().text);
    }
    const auto text = std::make_shared<const std::string>(std::move(bytes).value());
    if (!starts_as_object(*text)) return damaged_document(folder, "cannot be used (not_object)");
    // The two checks and the caller's work read the same text side by side; a check runs on this
    // thread instead when no thread can be started. The form check holds for any bytes.
    const auto beside = [](auto check) { return std::async(std::launch::async | std::launch::deferred, check); };
    auto utf8 = beside([&text] { return is_valid_utf8(*text); });
    auto checked = beside([&text] { return check_document(*text); });
    if (alongside) alongside(text);
    const DocumentCheck check = checked.get();
    if (const auto reason = unusable_reason(true, utf8.get(), check.fault)) {
      return damaged_document(folder, "cannot be used (" + std::string(*reason) + ")");
    }
    return StoredDocument{text, check.form};
  }
  if (auto kept = document_of_configured_folder()) {
    write_ignoring_failure(folder, *kept);
    return answer(std::move(*kept));
  }
  std::string fresh = first_loaded_document(now);
  write_ignoring_failure(folder, fresh);
  return answer(std::move(fresh));
}

Result<std::string> keep_copy_beside(const Folder& folder, std::string_view name, std::string_view bytes) {
  const std::size_t dot = name.rfind('.');
  const std::string copy = std::string(name.substr(0, dot)) + ".kept-" + bytes_name(bytes) +
                           std::string(dot == std::string_view::npos ? "" : name.substr(dot));
  if (folder.contains(copy)) return copy;
  // Written, not linked: the journal is emptied in place, and a link would empty its copy too.
  if (auto kept = folder.write_atomically(copy, bytes); !kept) return kept.failure();
  return copy;
}

Result<KeptDocument> keep_document_copy(const std::optional<std::string>& data_dir) {
  auto folder = open_data_folder(data_dir, false);
  if (!folder) return folder.failure();
  const Folder& files = folder.value();
  KeptDocument kept{files.path() / document_file_name, std::nullopt, "unreadable"};
  if (!files.contains(document_file_name))
    return Failure{"There is no document in " + files.path().string(), FailureCode::refused};
  auto bytes = files.read_bytes(document_file_name);
  if (!bytes) return bytes.failure().code == FailureCode::refused ? Result<KeptDocument>(bytes.failure()) : kept;
  const std::string_view text = bytes.value();
  const bool object = starts_as_object(text);
  const auto reason =
      unusable_reason(object, object && is_valid_utf8(text), object ? check_document(text).fault : DocumentFault::none);
  kept.reason = reason ? std::string(*reason) : "none";
  auto copy = keep_copy_beside(files, document_file_name, bytes.value());
  if (!copy) return prefixed("Failed to keep a copy of the document: ", copy.failure());
  kept.copy = files.path() / copy.value();
  return kept;
}

}  // namespace zembra::host::storage
