/*
 * Finds, reads and replaces the bootstrap config file. Both reading and writing go through
 * find_config_file(), so the folder exists before the file is touched. Reading comes in two forms:
 * the strict one reports a damaged file, and the lenient one built on it gives defaults instead.
 * Text conversion is kept apart from disk access in the format and parse functions.
 */
#include "config/config_file.hpp"

#include <iostream>

#include "paths/xdg.hpp"
#include "storage/files.hpp"

namespace zembra::host::config {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view file_name = "bootstrap_config.json";

}  // namespace

Result<fs::path> find_config_file() {
  auto folder = paths::app_config_folder();
  if (!folder) return prefixed("Failed to get app config dir: ", folder.failure());
  if (!storage::path_exists(folder.value())) {
    if (auto created = storage::create_folders(folder.value()); !created) {
      return prefixed("Failed to create app config dir: ", created.failure());
    }
  }
  return folder.value() / file_name;
}

Result<std::optional<AppConfig>> read_stored_app_config() {
  auto file = find_config_file();
  if (!file) return file.failure();
  if (!storage::path_exists(file.value())) return std::optional<AppConfig>{};
  auto text = storage::read_text_file(file.value());
  if (!text) return prefixed("Failed to read bootstrap config: ", text.failure());
  if (auto config = parse_config_file(text.value())) return config;
  // The damaged code is what read_app_config() looks for when it decides to fall back to defaults.
  return Failure{file.value().string() + " holds no valid config", FailureCode::damaged};
}

Result<AppConfig> read_app_config() {
  auto stored = read_stored_app_config();
  // Success without a record means there is no file yet, which gives the default record.
  if (stored) return stored.value().value_or(AppConfig{});
  if (stored.failure().code != FailureCode::damaged) return stored.failure();
  // The page still gets a usable record; only its own save replaces the file.
  std::cerr << "zembra: " << stored.failure().text << "; using the defaults\n";
  return AppConfig{};
}

Result<void> write_app_config(const AppConfig& config) {
  auto file = find_config_file();
  if (!file) return file.failure();
  // Formatted before the file is touched, so a record that cannot be serialized leaves the stored
  // one in place.
  auto text = format_config_file(config);
  if (!text) return prefixed("Failed to serialize config: ", text.failure());
  if (auto written = storage::write_file_atomically(file.value(), text.value()); !written) {
    return prefixed("Failed to save config: ", written.failure());
  }
  return {};
}

Result<std::string> format_config_file(const AppConfig& config) {
  try {
    // dump() throws when a text is not valid UTF-8.
    return encode_app_config(config).dump(2);
  } catch (const nlohmann::json::exception& error) {
    return Failure{error.what()};
  }
}

std::optional<AppConfig> parse_config_file(std::string_view text) {
  const Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  // The decoder's reason is dropped here, so bad syntax and a wrong shape look the same to the
  // caller.
  auto config = decode_app_config(value);
  if (!config) return std::nullopt;
  return std::move(config).value();
}

}  // namespace zembra::host::config
