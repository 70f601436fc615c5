// The update commands' own rules, before and after their worker: no worker for
// a refused address, one update at a time, a worker that never returns.
#include <gtest/gtest.h>

#include <optional>

#include "fake_platform.hpp"
#include "update/update_commands.hpp"

namespace zembra::host::update {
namespace {

using testing::FakePlatform;

// Drops the events, because these tests look at answers and at the work queued on the platform.
class NoEvents : public EventSink {
 public:
  void send(std::string, Json) override {}
};

class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    UpdateSettings settings;
    settings.folder = "/nonexistent/zembra_updates";
    register_update_commands(registry_, platform_, events_, settings);
  }
  // The answer when it came before dispatch() returned.
  std::optional<Outcome> dispatch(const std::string& command, const Json& arguments) {
    // The slot is shared with the callback because an answer may come long after dispatch() has
    // returned, once the test finishes the blocking work. answers_ keeps it for later_answer; the
    // returned value is a snapshot, empty while the call is pending.
    auto answer = std::make_shared<std::optional<Outcome>>();
    registry_.dispatch(command, arguments, [answer](Outcome outcome) { *answer = std::move(outcome); });
    answers_.push_back(answer);
    return *answer;
  }
  // call counts the dispatches of this test from 0, in order; an index that was never dispatched
  // throws.
  std::optional<Outcome> later_answer(std::size_t call) const { return *answers_.at(call); }

  FakePlatform platform_;
  NoEvents events_;
  CommandRegistry registry_;
  std::vector<std::shared_ptr<std::optional<Outcome>>> answers_;
};

// The size rows carry an otherwise acceptable address or bytes, so the size alone causes the
// refusal. Both a negative number and a fraction are rejected.
TEST_F(UpdateCommands, RefuseBeforeAnyWorkStarts) {
  struct Case {
    std::string command;
    Json arguments;
    std::string text;
  };
  for (const auto& [command, arguments, text] : std::vector<Case>{
           {"download_and_install_update",
            {{"url", "http://example.com/setup.run"}},
            "Обновления скачиваются только по https, а не по адресу http://example.com/setup.run"},
           {"download_and_install_update",
            {{"url", "ftp://x/y"}},
            "Обновления скачиваются только по https, а не по адресу ftp://x/y"},
           {"download_and_install_update",
            {{"url", "https://x/y"}, {"size", -1}},
            "Invalid argument \"size\": expected a whole number of bytes"},
           {"install_update_bytes",
            {{"bytes", {1, 2}}, {"size", 1.5}},
            "Invalid argument \"size\": expected a whole number of bytes"},
       }) {
    SCOPED_TRACE(command + " " + arguments.dump());
    const auto answer = dispatch(command, arguments);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->failure().text, text);
    // An empty queue proves that the refusal came from checking the arguments and not from a
    // worker that started and failed.
    EXPECT_TRUE(platform_.pending_work.empty());
  }
}

TEST_F(UpdateCommands, RunOneAtATime) {
  // The address is on the local machine, so the test does not depend on an outside server. No
  // answer yet means that the work is waiting on the platform.
  const auto first = dispatch("download_and_install_update", {{"url", "https://127.0.0.1:9/a.run"}});
  ASSERT_FALSE(first.has_value()) << first->failure().text;
  // The limit of one spans both commands: a running download also blocks an install from bytes,
  // which is answered at once and queues nothing.
  const auto second = dispatch("install_update_bytes", {{"bytes", {1}}});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->failure().text, "Обновление уже скачивается");
  EXPECT_EQ(platform_.pending_work.size(), 1u);
  EXPECT_EQ(platform_.blocking_limits.at(0), std::chrono::seconds(180));

  // The first update ends in failure, and that has to free the place just as a success would;
  // otherwise one failed download would block updates until a restart.
  platform_.finish_blocking_work();
  ASSERT_TRUE(later_answer(0).has_value());
  EXPECT_FALSE(later_answer(0)->ok());
  // Once the first has answered, the next may start.
  EXPECT_FALSE(dispatch("install_update_bytes", {{"bytes", {1}}}).has_value());
}

TEST_F(UpdateCommands, AWorkerThatNeverReturnsIsReportedAsSuch) {
  dispatch("download_and_install_update", {{"url", "https://127.0.0.1:9/a.run"}});
  // Ends the wait without a result from the worker. The command must still settle, or the page
  // would wait for ever.
  platform_.finish_blocking_work(/*time_out=*/true);
  ASSERT_TRUE(later_answer(0).has_value());
  EXPECT_EQ(later_answer(0)->failure().text, "Фоновая задача завершилась с ошибкой: no answer within 25 s");
}

}  // namespace
}  // namespace zembra::host::update
