// The bootstrap config record and its JSON forms. The command registry decodes the
// `config` argument of save_app_config with decode_app_config(); the storage code
// reads and writes the file through config/config_file.hpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace zembra::host::config {

struct UserProfile {
  std::string id;
  std::string name;
  std::string icon;
  std::optional<std::string> color;
  std::string data_dir;
  std::string created_at;

  bool operator==(const UserProfile&) const = default;
};

struct AppConfig {
  std::optional<std::string> data_dir;
  bool is_initialized = false;
  std::optional<std::vector<UserProfile>> profiles;
  std::optional<std::string> last_active_profile_id;
  std::optional<std::string> theme;
  std::optional<std::string> language;

  bool operator==(const AppConfig&) const = default;
};

// Reads a record from a JSON value: `is_initialized` and every profile key but
// `color` are required, other keys may be missing or null, unknown keys are
// ignored. The failure text names the offending key.
Result<AppConfig> decode_app_config(const nlohmann::ordered_json& value);

// All six keys in record order, null for absent values.
nlohmann::ordered_json encode_app_config(const AppConfig& config);

}  // namespace zembra::host::config
