/*
 * Drives the window, folder, secret and address commands through the registry against a fake
 * platform that records what it was asked to do and fails on demand. Tests set the platform's
 * state or error fields first, call a command, then compare both the answer and the recorded
 * operations. Most commands answer within the call; the secret commands hand their work off, so
 * call_secret checks that no answer came early and then runs that work itself. GoogleTest builds a
 * new fixture for each test, so no recorded operation or stored secret carries over.
 */
#include <gtest/gtest.h>

#include "bridge/commands.hpp"
#include "fake_platform.hpp"
#include "test_home.hpp"

namespace zembra::host::testing {
namespace {

using namespace std::chrono_literals;

// Derives from the plain GoogleTest class and not from TestHome, as none of these tests works with
// files of its own.
class PlatformCommands : public ::testing::Test {
 protected:
  void SetUp() override { register_host_commands(registry, platform, documents); }
  FakePlatform platform;
  documents::DocumentStore documents{run_now};
  CommandRegistry registry;
};

TEST_F(PlatformCommands, WindowCommandsAnswerNullAndPassSystemErrorsOn) {
  // Each pair is a command name and the operation the fake platform notes for it.
  const std::vector<std::pair<std::string, std::string>> commands{
      {"window_minimize", "minimize"}, {"window_close", "close"}, {"window_start_dragging", "drag"}};
  for (const auto& [command, operation] : commands) {
    EXPECT_EQ(call(registry, command).value(), Json(nullptr)) << command;
    EXPECT_EQ(platform.window_operations.back(), operation);
  }
  // From here on the fake's window calls fail. The text must come through exactly, without the
  // "Failed to" prefix other commands add.
  platform.window_error = "the window is gone";
  for (const auto& [command, operation] : commands) {
    EXPECT_EQ(call(registry, command).failure().text, "the window is gone") << command;
  }
}

TEST_F(PlatformCommands, MaximizedStateIsReadAndToggled) {
  EXPECT_EQ(call(registry, "window_is_maximized").value(), Json(false));
  // The toggle answers the state after the change, so true means the window has just been
  // maximized.
  EXPECT_EQ(call(registry, "window_toggle_maximize").value(), Json(true));
  EXPECT_EQ(call(registry, "window_is_maximized").value(), Json(true));
  EXPECT_EQ(call(registry, "window_toggle_maximize").value(), Json(false));
  // Four commands ran but only the two toggles left an entry; reading the state is not a window
  // operation.
  EXPECT_EQ(platform.window_operations, (std::vector<std::string>{"maximize", "unmaximize"}));
}

TEST_F(PlatformCommands, UnreadableMaximizedStateCountsAsNotMaximized) {
  // The window really is maximized, but its state cannot be read. A plain read passes the error
  // on, while the toggle carries on as if the window were not maximized: it asks for "maximize"
  // and answers true.
  platform.maximized = true;
  platform.maximized_state_error = "no window state";
  EXPECT_EQ(call(registry, "window_is_maximized").failure().text, "no window state");
  EXPECT_EQ(call(registry, "window_toggle_maximize").value(), Json(true));
  EXPECT_EQ(platform.window_operations, (std::vector<std::string>{"maximize"}));
}

TEST_F(PlatformCommands, FolderPickerAnswersPathOrNull) {
  EXPECT_EQ(call(registry, "select_folder").value(), Json(nullptr));
  platform.picked_folder = "/home/anna/Финансы";
  EXPECT_EQ(call(registry, "select_folder").value(), Json("/home/anna/Финансы"));
  // Byte 0xFF can't occur in UTF-8, which JSON text has to be, so it comes back as the replacement
  // character U+FFFD, the bytes EF BF BD. The rest of the path is unchanged.
  platform.picked_folder = "/home/anna/\xff-old";
  EXPECT_EQ(call(registry, "select_folder").value(), Json("/home/anna/\xEF\xBF\xBD-old"));
  EXPECT_EQ(platform.picker_titles.front(), "Выберите папку для хранения данных Zembra");
}

// Dispatches a secret command and runs its blocking work as the worker would.
Outcome call_secret(CommandRegistry& registry, FakePlatform& platform, const std::string& command,
                    const Json& arguments, bool time_out = false) {
  std::optional<Outcome> settled;
  registry.dispatch(command, arguments, [&settled](Outcome outcome) { settled = std::move(outcome); });
  // Must stand before finish_blocking_work: once the work has run, an early answer could no longer
  // be told from a proper one.
  EXPECT_FALSE(settled) << command << " answered on the main thread before its work ran";
  platform.finish_blocking_work(time_out);
  if (!settled) return Failure{"no answer"};
  return *settled;
}

TEST_F(PlatformCommands, SecretsRoundTripOffTheMainThread) {
  // A name that was never stored answers null, not a failure, so callers can tell "no secret" from
  // "no storage".
  EXPECT_EQ(call_secret(registry, platform, "get_secret", {{"name", "refresh"}}).value(), Json(nullptr));
  EXPECT_EQ(call_secret(registry, platform, "set_secret", {{"name", "refresh"}, {"value", "s3cret"}}).value(),
            Json(true));
  // A second set under the same name replaces the value; the read below must give "newer".
  EXPECT_EQ(call_secret(registry, platform, "set_secret", {{"name", "refresh"}, {"value", "newer"}}).value(),
            Json(true));
  EXPECT_EQ(call_secret(registry, platform, "get_secret", {{"name", "refresh"}}).value(), Json("newer"));
  EXPECT_EQ(call_secret(registry, platform, "delete_secret", {{"name", "refresh"}}).value(), Json(true));
  // Deleting is repeatable: the name is already gone and the answer is still true.
  EXPECT_EQ(call_secret(registry, platform, "delete_secret", {{"name", "refresh"}}).value(), Json(true));
  EXPECT_EQ(call_secret(registry, platform, "get_secret", {{"name", "refresh"}}).value(), Json(nullptr));
  // Each piece of work handed off above carried the same 25-second limit, which the timeout
  // message in the next test also names.
  for (const auto limit : platform.blocking_limits) EXPECT_EQ(limit, 25s);
}

TEST_F(PlatformCommands, SecretStoreFailuresAndTimeoutsSayStorageIsUnavailable) {
  platform.secret_store_error = "The name org.freedesktop.secrets was not provided by any .service files";
  for (const auto& [command, arguments] :
       {std::pair{"set_secret", Json{{"name", "a"}, {"value", "b"}}}, std::pair{"get_secret", Json{{"name", "a"}}},
        std::pair{"delete_secret", Json{{"name", "a"}}}}) {
    EXPECT_EQ(call_secret(registry, platform, command, arguments).failure().text,
              "Protected storage unavailable: The name org.freedesktop.secrets was not provided by any .service files");
  }
  // Cleared so that the time-out alone can cause the failure below, under the same prefix as a
  // store error.
  platform.secret_store_error.reset();
  EXPECT_EQ(call_secret(registry, platform, "get_secret", {{"name", "a"}}, /*time_out=*/true).failure().text,
            "Protected storage unavailable: no answer within 25 s");
}

TEST_F(PlatformCommands, SecretHoldingNulIsRefusedAndNothingIsStored) {
  // The length of 5 keeps the NUL and what follows; from the literal alone the string would be
  // just "AB".
  const std::string with_nul("AB\0CD", 5);
  for (const auto& [arguments, key] : {std::pair{Json{{"name", "refresh"}, {"value", with_nul}}, "value"},
                                       std::pair{Json{{"name", with_nul}, {"value", "s3cret"}}, "name"}}) {
    // Uses call and not call_secret, because the refusal has to arrive during the dispatch. The
    // empty pending_work below confirms that no work was handed off for either case.
    const Outcome answer = call(registry, "set_secret", arguments);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.failure().text, "Refused to store secret: the " + std::string(key) + " holds a NUL character");
    EXPECT_EQ(answer.failure().code, FailureCode::refused);
  }
  EXPECT_TRUE(platform.pending_work.empty());
  EXPECT_TRUE(platform.secrets.empty());
}

// For a refused address, refused_scheme is the text expected after "Refused to open address: ",
// either the scheme or the words "no scheme".
struct AddressCase {
  std::string address;
  std::optional<std::string> refused_scheme;  // nothing: opened
};

// PlatformCommands already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class OpenAddress : public PlatformCommands, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(OpenAddress, OpensOnlyWebMailAndPhoneAddresses) {
  const Outcome answer = call(registry, "open_url", {{"url", GetParam().address}});
  if (GetParam().refused_scheme) {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.failure().text, "Refused to open address: " + *GetParam().refused_scheme);
    EXPECT_TRUE(platform.opened_addresses.empty());
    // The command and the free function are checked on the same address, so the two can't drift
    // apart unnoticed.
    EXPECT_FALSE(is_openable_address(GetParam().address));
  } else {
    ASSERT_TRUE(answer.ok()) << answer.failure().text;
    EXPECT_EQ(answer.value(), Json(nullptr));
    EXPECT_EQ(platform.opened_addresses, std::vector{GetParam().address});
    EXPECT_TRUE(is_openable_address(GetParam().address));
  }
}

// Schemes match in any letter case, as HTTPS shows. Nothing is trimmed or completed: a leading
// space, a bare "//" and an empty text all count as having no scheme. The zembra scheme is refused
// like any other outside the list.
INSTANTIATE_TEST_SUITE_P(
    Addresses, OpenAddress,
    ::testing::Values(AddressCase{"https://zembra.example/help", {}}, AddressCase{"http://127.0.0.1:8080/", {}},
                      AddressCase{"HTTPS://ZEMBRA.EXAMPLE", {}}, AddressCase{"mailto:help@zembra.example", {}},
                      AddressCase{"tel:+15550100", {}}, AddressCase{"javascript:alert(1)", "javascript"},
                      AddressCase{"file:///etc/passwd", "file"}, AddressCase{"zembra://app/index.html", "zembra"},
                      AddressCase{"data:text/html,hi", "data"}, AddressCase{" https://padded.example", "no scheme"},
                      AddressCase{"//zembra.example", "no scheme"}, AddressCase{"", "no scheme"}));

TEST_F(PlatformCommands, OpenerFailureIsReported) {
  // The address is allowed here and the opener itself fails, so the answer starts with "Failed"
  // where a disallowed scheme gives "Refused".
  platform.open_error = "no handler for https";
  EXPECT_EQ(call(registry, "open_url", {{"url", "https://x.example"}}).failure().text,
            "Failed to open address: no handler for https");
}

}  // namespace
}  // namespace zembra::host::testing
