// A throw-away home for one test: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point
// into a fresh temporary folder, which goes away with the fixture.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "bridge/registry.hpp"

namespace zembra::host::testing {

class TestHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path config_folder() const { return root_ / "config" / "com.zembra.app"; }
  std::filesystem::path config_file() const { return config_folder() / "bootstrap_config.json"; }
  std::filesystem::path data_folder() const { return root_ / "data" / "com.zembra.app"; }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);
// Files in `folder` whose names start with "." (temporary files left behind).
std::size_t hidden_file_count(const std::filesystem::path& folder);

// Dispatches one call and returns what it settled with; fails the test when the
// call did not settle before dispatch() returned.
Outcome call(CommandRegistry& registry, const std::string& command, const Json& arguments = Json::object());
// Dispatches one call and waits (up to a minute) for its answer from any thread.
Outcome call_waiting(CommandRegistry& registry, const std::string& command, const Json& arguments);

}  // namespace zembra::host::testing
