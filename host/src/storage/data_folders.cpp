#include "storage/data_folders.hpp"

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

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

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

Result<FolderLocation> locate_named_folder(const std::string& name, const config::AppConfig& config,
                                           const fs::path& base) {
  const fs::path given(name);
  if (given.is_absolute()) return chosen_folder(given);
  if (auto refusal = refuse_unsafe_name(name)) return *refusal;
  const FolderLocation in_profiles{base, fs::path("profiles") / given};
  if (!config.data_dir) return in_profiles;
  const fs::path configured(*config.data_dir);
  if (path_exists(configured / given) || path_exists(configured)) return FolderLocation{configured, given};
  return in_profiles;
}

Result<FolderLocation> locate_data_folder(const std::optional<std::string>& data_dir) {
  const config::AppConfig config = config_or_default();
  auto app_folder = paths::app_data_folder();
  const fs::path base = app_folder ? app_folder.value() : fs::path(".");
  if (data_dir && !is_blank(*data_dir)) return locate_named_folder(*data_dir, config, base);
  if (config.data_dir) return chosen_folder(*config.data_dir);
  return FolderLocation{base, "default"};
}

void report_ignored(std::string_view what, const Failure& failure) {
  std::cerr << "zembra: " << what << ": " << failure.text << '\n';
}

void keep_damaged_copy(const Folder& folder, TimePoint now) {
  const std::string copy = "zembra_data.damaged-" + seconds_since_epoch(now) + ".json";
  if (folder.contains(copy)) return;
  if (auto kept = folder.snapshot(document_file_name, copy); !kept) {
    return report_ignored("copy of a damaged document", kept.failure());
  }
  std::cerr << "zembra: damaged document kept as " << (folder.path() / copy) << '\n';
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
  auto folder = open_data_folder(data_dir, true);
  if (!folder) return prefixed("Failed to create data directory: ", folder.failure());
  if (!folder.value().contains(document_file_name)) {
    const std::string text = initial_data_json ? *initial_data_json : first_initialised_document(initial_balance, now);
    if (auto written = folder.value().write_atomically(document_file_name, text); !written) {
      return prefixed("Failed to write initial zembra_data.json: ", written.failure());
    }
  }
  config::AppConfig config = config_or_default();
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
    if (!bytes && bytes.failure().code == FailureCode::refused) return bytes.failure();
    std::optional<Failure> unreadable;
    if (bytes) {
      const auto text = std::make_shared<const std::string>(std::move(bytes).value());
      // The two checks and the caller's work read the same text side by side; a check runs on this
      // thread instead when no thread can be started. The form check holds for any bytes.
      const auto beside = [](auto check) { return std::async(std::launch::async | std::launch::deferred, check); };
      auto utf8 = beside([&text] { return is_valid_utf8(*text); });
      auto checked_form = beside([&text] { return json_form(*text); });
      if (alongside) alongside(text);
      // Absent: not UTF-8.
      std::optional<JsonForm> form = checked_form.get();
      if (!utf8.get()) form.reset();
      if (form) {
        // The page goes on with a fresh document, and its next two saves would replace
        // the damaged file and then its backup: keep a copy the user can recover from.
        if (*form == JsonForm::not_json) keep_damaged_copy(folder, now);
        return StoredDocument{text, *form};
      }
      unreadable = not_utf8_failure(folder.path() / document_file_name);
    } else {
      unreadable = bytes.failure();
    }
    keep_damaged_copy(folder, now);
    report_ignored("unreadable document left untouched", *unreadable);
    return answer(first_loaded_document(now));
  }
  if (auto kept = document_of_configured_folder()) {
    write_ignoring_failure(folder, *kept);
    return answer(std::move(*kept));
  }
  std::string fresh = first_loaded_document(now);
  write_ignoring_failure(folder, fresh);
  return answer(std::move(fresh));
}

}  // namespace zembra::host::storage
