// The bootstrap config file, bootstrap_config.json in the app's config folder. The
// get_app_config and save_app_config commands and the data folder code read and
// write it only through these functions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "config/app_config.hpp"

namespace zembra::host::config {

// The file's path; creates the config folder with its parents when it is missing.
// Fails with "Failed to get app config dir: " or "Failed to create app config dir: ".
Result<std::filesystem::path> find_config_file();

// The stored record, or the default record when there is no file or it holds no
// valid record. Fails when the folder fails or with "Failed to read bootstrap
// config: " when the file exists but cannot be read as UTF-8 text.
Result<AppConfig> read_app_config();

// The stored record as it is: nothing when there is no file; fails as
// read_app_config() does, and with FailureCode::damaged when the file holds no
// valid record. For callers that write the record back: a default record written
// over a file that could not be read would lose it.
Result<std::optional<AppConfig>> read_stored_app_config();

// Replaces the file with `config`. Fails when the folder fails, or with "Failed to
// serialize config: " or "Failed to save config: ".
Result<void> write_app_config(const AppConfig& config);

// Two-space indented JSON, one key per line, no line break at the end.
Result<std::string> format_config_file(const AppConfig& config);
// Nothing when the text is not a valid record.
std::optional<AppConfig> parse_config_file(std::string_view text);

}  // namespace zembra::host::config
