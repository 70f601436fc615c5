/*
 * Checks how the app's config and data folders are chosen from the environment. Each row sets or
 * clears all three variables, asks for both folders and compares the paths, so no row depends on
 * what the one before it left behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "paths/xdg.hpp"

namespace zembra::host::testing {
namespace {

struct HomeCase {
  std::string name;
  const char* xdg_config_home;  // nullptr: unset
  const char* xdg_data_home;
  const char* home;
  std::string config_folder;  // empty: no folder
  std::string data_folder;
};

// A null value removes the variable, while "" sets it to an empty text; the rows need both states.
void set_or_unset(const char* variable, const char* value) {
  if (value)
    ::setenv(variable, value, 1);
  else
    ::unsetenv(variable);
}

class AppFolders : public ::testing::TestWithParam<HomeCase> {};

TEST_P(AppFolders, FollowXdgVariablesThenHome) {
  const HomeCase& row = GetParam();
  set_or_unset("XDG_CONFIG_HOME", row.xdg_config_home);
  set_or_unset("XDG_DATA_HOME", row.xdg_data_home);
  set_or_unset("HOME", row.home);
  const auto config = paths::app_config_folder();
  const auto data = paths::app_data_folder();
  // A refused folder is turned into "", which is how a row says that none is expected.
  EXPECT_EQ(config ? config.value().string() : "", row.config_folder);
  EXPECT_EQ(data ? data.value().string() : "", row.data_folder);
}

// An XDG value that is unset, empty or relative falls back to HOME. In RelativeHome the config
// folder has only the unusable "home" to go by and fails, while the data folder still succeeds
// because its absolute XDG path needs no HOME.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppFolders,
    ::testing::Values(HomeCase{"XdgSet", "/x/conf", "/x/data", "/home/a", "/x/conf/com.zembra.app",
                               "/x/data/com.zembra.app"},
                      HomeCase{"XdgUnset", nullptr, nullptr, "/home/a", "/home/a/.config/com.zembra.app",
                               "/home/a/.local/share/com.zembra.app"},
                      HomeCase{"XdgEmpty", "", "", "/home/a", "/home/a/.config/com.zembra.app",
                               "/home/a/.local/share/com.zembra.app"},
                      HomeCase{"XdgRelativeIsIgnored", "conf", "data", "/home/a", "/home/a/.config/com.zembra.app",
                               "/home/a/.local/share/com.zembra.app"},
                      HomeCase{"NoHome", nullptr, nullptr, nullptr, "", ""},
                      HomeCase{"RelativeHome", nullptr, "/x/data", "home", "", "/x/data/com.zembra.app"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zembra::host::testing
