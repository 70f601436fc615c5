// Where the host keeps its files, by the XDG base-directory rules. The bootstrap
// config lives in the config folder, data folders in the data folder; the app puts
// the web view's website data under data_home() too.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace zembra::host::paths {

inline constexpr std::string_view application_id = "com.zembra.app";

// $XDG_CONFIG_HOME, else $HOME/.config. Relative values are ignored, as the XDG
// rules say; with neither variable usable there is no folder.
Result<std::filesystem::path> config_home();
// $XDG_DATA_HOME, else $HOME/.local/share.
Result<std::filesystem::path> data_home();

// config_home() / application_id: holds bootstrap_config.json.
Result<std::filesystem::path> app_config_folder();
// data_home() / application_id: holds the `profiles` and `default` data folders.
Result<std::filesystem::path> app_data_folder();

}  // namespace zembra::host::paths
