/*
 * Turns the XDG variables, with HOME as the fallback, into base folders and the application's own
 * folders, reading the environment afresh on each call and creating nothing on disk. The base is
 * worked out first and the application id joined to it; a failure to find the base passes through
 * unchanged.
 */
#include "paths/xdg.hpp"

#include <cstdlib>
#include <optional>
#include <string>

namespace zembra::host::paths {
namespace {

// An unset, empty or relative value counts as absent: XDG_CONFIG_HOME=conf with HOME=/home/u gives
// /home/u/.config.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

Result<std::filesystem::path> xdg_home(const char* variable, const std::filesystem::path& under_home) {
  if (auto path = absolute_variable(variable)) return *path;
  if (auto home = absolute_variable("HOME")) return *home / under_home;
  return Failure{std::string("neither ") + variable + " nor HOME is set to an absolute path"};
}

Result<std::filesystem::path> with_application_id(Result<std::filesystem::path> home) {
  if (!home) return home;
  return home.value() / application_id;
}

}  // namespace

Result<std::filesystem::path> config_home() { return xdg_home("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> data_home() {
  return xdg_home("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

Result<std::filesystem::path> app_config_folder() { return with_application_id(config_home()); }

Result<std::filesystem::path> app_data_folder() { return with_application_id(data_home()); }

}  // namespace zembra::host::paths
