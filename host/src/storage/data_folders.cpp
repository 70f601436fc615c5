#include "storage/data_folders.hpp"

#include <iostream>

#include <nlohmann/json.hpp>

#include "config/config_file.hpp"
#include "paths/xdg.hpp"
#include "storage/files.hpp"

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
                 "\": a folder name may not contain \"/\" or NUL, nor be \".\" or \"..\""};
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

Result<fs::path> resolve_named_folder(const std::string& name, const config::AppConfig& config,
                                      const fs::path& base) {
  const fs::path given(name);
  if (given.is_absolute()) return given;
  if (auto refusal = refuse_unsafe_name(name)) return *refusal;
  const fs::path in_profiles = base / "profiles" / given;
  if (!config.data_dir) return in_profiles;
  const fs::path configured(*config.data_dir);
  const fs::path candidate = configured / given;
  if (path_exists(candidate) || path_exists(configured)) return candidate;
  return in_profiles;
}

void report_ignored(std::string_view what, const Failure& failure) {
  std::cerr << "zembra: " << what << ": " << failure.text << '\n';
}

// Writes a document the page did not ask to write; the answer does not depend on it.
void write_ignoring_failure(const fs::path& folder, std::string_view text) {
  if (auto created = create_folders(folder); !created) return report_ignored("data folder", created.failure());
  if (auto written = write_file_atomically(folder / document_file_name, text); !written) {
    report_ignored("first document", written.failure());
  }
}

}  // namespace

Result<fs::path> resolve_data_folder(const std::optional<std::string>& data_dir) {
  const config::AppConfig config = config_or_default();
  auto app_folder = paths::app_data_folder();
  const fs::path base = app_folder ? app_folder.value() : fs::path(".");
  if (data_dir && !is_blank(*data_dir)) return resolve_named_folder(*data_dir, config, base);
  if (config.data_dir) return fs::path(*config.data_dir);
  return base / "default";
}

void keep_damaged_copy(const fs::path& document, TimePoint now) {
  const fs::path copy = document.parent_path() / ("zembra_data.damaged-" + seconds_since_epoch(now) + ".json");
  if (path_exists(copy)) return;
  if (auto kept = snapshot_file(document, copy); !kept) return report_ignored("copy of a damaged document", kept.failure());
  std::cerr << "zembra: damaged document kept as " << copy << '\n';
}

std::string first_loaded_document(TimePoint now) { return first_document(0.0, now, true); }

std::string first_initialised_document(double initial_balance, TimePoint now) {
  return first_document(initial_balance, now, false);
}

Result<void> init_storage(const std::string& data_dir, double initial_balance,
                          const std::optional<std::string>& initial_data_json, TimePoint now) {
  auto folder = resolve_data_folder(data_dir);
  if (!folder) return prefixed("Failed to create data directory: ", folder.failure());
  if (!path_exists(folder.value())) {
    if (auto created = create_folders(folder.value()); !created) {
      return prefixed("Failed to create data directory: ", created.failure());
    }
  }
  const fs::path document = folder.value() / document_file_name;
  if (!path_exists(document)) {
    const std::string text = initial_data_json ? *initial_data_json : first_initialised_document(initial_balance, now);
    if (auto written = write_file_atomically(document, text); !written) {
      return prefixed("Failed to write initial zembra_data.json: ", written.failure());
    }
  }
  config::AppConfig config = config_or_default();
  config.data_dir = data_dir;
  config.is_initialized = true;
  return config::write_app_config(config);
}

Result<std::string> load_document(const std::optional<std::string>& data_dir, TimePoint now) {
  auto folder = resolve_data_folder(data_dir);
  if (!folder) return folder.failure();
  const fs::path document = folder.value() / document_file_name;
  if (path_exists(document)) {
    auto text = read_text_file(document);
    if (text && nlohmann::json::accept(text.value())) return text;
    // The page goes on with a fresh document, and its next two saves would replace
    // the damaged file and then its backup: keep a copy the user can recover from.
    keep_damaged_copy(document, now);
    if (text) return text;
    report_ignored("unreadable document left untouched", text.failure());
    return first_loaded_document(now);
  }
  const config::AppConfig config = config_or_default();
  if (config.data_dir) {
    auto kept = read_text_file(fs::path(*config.data_dir) / document_file_name);
    if (kept) {
      write_ignoring_failure(folder.value(), kept.value());
      return kept;
    }
  }
  std::string fresh = first_loaded_document(now);
  write_ignoring_failure(folder.value(), fresh);
  return fresh;
}

Result<void> save_document(std::string_view data, const std::optional<std::string>& data_dir) {
  auto folder = resolve_data_folder(data_dir);
  if (!folder) return prefixed("Не удалось создать директорию: ", folder.failure());
  if (!path_exists(folder.value())) {
    if (auto created = create_folders(folder.value()); !created) {
      return prefixed("Не удалось создать директорию: ", created.failure());
    }
  }
  const fs::path document = folder.value() / document_file_name;
  if (path_exists(document)) {
    if (auto kept = snapshot_file(document, folder.value() / backup_file_name); !kept) {
      report_ignored("backup copy", kept.failure());
    }
  }
  if (auto written = write_file_atomically(document, data); !written) {
    return prefixed("Ошибка записи в zembra_data.json: ", written.failure());
  }
  return {};
}

}  // namespace zembra::host::storage
