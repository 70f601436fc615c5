/*
 * Gives each test its own home on disk and the helpers for reading, writing and dispatching. SetUp
 * creates the folder and points the environment at it, so it must run before code that looks up
 * those variables; TearDown deletes the folder.
 */
#include "test_home.hpp"

#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <iterator>

namespace zembra::host::testing {

void TestHome::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zembra-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
}

void TestHome::TearDown() {
  std::error_code ignored;
  // The error_code overload keeps a failed clean-up from throwing out of TearDown.
  std::filesystem::remove_all(root_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  EXPECT_TRUE(stream) << "cannot read " << path;
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream stream(path, std::ios::binary);
  stream << text;
  ASSERT_TRUE(stream) << "cannot write " << path;
}

std::size_t hidden_file_count(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with('.')) ++count;
  }
  return count;
}

Outcome call(CommandRegistry& registry, const std::string& command, const Json& arguments) {
  std::optional<Outcome> settled;
  // The callback refers to a local, so it may only run before call() returns; answers from other
  // threads need call_waiting.
  registry.dispatch(command, arguments, [&settled](Outcome outcome) { settled = std::move(outcome); });
  if (!settled) {
    ADD_FAILURE() << command << " did not answer";
    return Failure{"no answer"};
  }
  return *settled;
}

Outcome call_waiting(CommandRegistry& registry, const std::string& command, const Json& arguments) {
  // Shared with the callback, so an answer that arrives after the timeout still finds a live
  // promise.
  auto answer = std::make_shared<std::promise<Outcome>>();
  registry.dispatch(command, arguments, [answer](Outcome outcome) { answer->set_value(std::move(outcome)); });
  auto future = answer->get_future();
  if (future.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << command << " did not answer";
    return Failure{"no answer"};
  }
  return future.get();
}

}  // namespace zembra::host::testing
