/*
 * Tests the path of a call through the command registry: the name is looked up, the arguments are
 * decoded by their declared kinds, the command runs, and one outcome goes back to the caller. The
 * first part registers the host's commands against a fake platform and feeds them bad arguments.
 * The rest uses small registries made on the spot to pin down decoding, the text of failures, late
 * answers and the order of nested calls.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/commands.hpp"
#include "fake_platform.hpp"
#include "test_home.hpp"

namespace zembra::host::testing {
namespace {

// A call that must fail, with the whole rejection text expected. The text is compared exactly, so
// rewording a message in the registry means changing the rows too.
struct RejectedCall {
  std::string name;
  std::string command;
  Json arguments;
  std::string rejection;
};

// TestHome is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class UndecodableArguments : public TestHome, public ::testing::WithParamInterface<RejectedCall> {};

TEST_P(UndecodableArguments, AreRejectedBeforeTheCommandRuns) {
  FakePlatform platform;
  documents::DocumentStore documents{run_now};
  CommandRegistry registry;
  register_host_commands(registry, platform, documents);
  const Outcome answer = call(registry, GetParam().command, GetParam().arguments);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.failure().text, GetParam().rejection);
  // These four checks look for traces of a command that ran in spite of the rejection: folders
  // made on disk, work handed to run_blocking(), or an address opened.
  EXPECT_FALSE(std::filesystem::exists(root() / "data"));
  EXPECT_FALSE(std::filesystem::exists(root() / "config"));
  EXPECT_TRUE(platform.pending_work.empty());
  EXPECT_TRUE(platform.opened_addresses.empty());
}

// Builds the expected text, so invalid("data", "save_zembra_data", "missing") gives: Invalid
// argument "data" for command "save_zembra_data": missing.
std::string invalid(const std::string& key, const std::string& command, const std::string& problem) {
  return "Invalid argument \"" + key + "\" for command \"" + command + "\": " + problem;
}

// In a braced Json value, a list made up of pairs that start with text becomes an object and other
// lists become arrays. So {"profiles", {Json::object()}} holds an array of one empty object, which
// is why the message speaks of profiles[0]. InitReportsFirstKeyInOrder has two wrong arguments and
// expects only dataDir to be named. The update commands at the end must get the same answer as a
// name that never existed.
INSTANTIATE_TEST_SUITE_P(
    Cases, UndecodableArguments,
    ::testing::Values(
        RejectedCall{"SaveWithoutData", "save_zembra_data", Json::object(),
                     invalid("data", "save_zembra_data", "missing")},
        RejectedCall{"SaveDataNull",
                     "save_zembra_data",
                     {{"data", nullptr}},
                     invalid("data", "save_zembra_data", "expected text, got null")},
        RejectedCall{"SaveDataNumber",
                     "save_zembra_data",
                     {{"data", 5}},
                     invalid("data", "save_zembra_data", "expected text, got number")},
        RejectedCall{"SaveDataDirNumber",
                     "save_zembra_data",
                     {{"data", "{}"}, {"dataDir", 5}},
                     invalid("dataDir", "save_zembra_data", "expected text, got number")},
        RejectedCall{"InitReportsFirstKeyInOrder",
                     "init_storage",
                     {{"initialBalance", "x"}, {"dataDir", 1}},
                     invalid("dataDir", "init_storage", "expected text, got number")},
        RejectedCall{"InitWithoutBalance",
                     "init_storage",
                     {{"dataDir", "a"}},
                     invalid("initialBalance", "init_storage", "missing")},
        RejectedCall{"InitBalanceAsText",
                     "init_storage",
                     {{"dataDir", "a"}, {"initialBalance", "250"}},
                     invalid("initialBalance", "init_storage", "expected a number, got string")},
        RejectedCall{"InitBalanceNull",
                     "init_storage",
                     {{"dataDir", "a"}, {"initialBalance", nullptr}},
                     invalid("initialBalance", "init_storage", "expected a number, got null")},
        RejectedCall{"InitDataJsonObject",
                     "init_storage",
                     {{"dataDir", "a"}, {"initialBalance", 1}, {"initialDataJson", Json::object()}},
                     invalid("initialDataJson", "init_storage", "expected text, got object")},
        RejectedCall{"LoadDataDirArray",
                     "load_zembra_data",
                     {{"dataDir", Json::array()}},
                     invalid("dataDir", "load_zembra_data", "expected text, got array")},
        RejectedCall{"SaveConfigMissing", "save_app_config", Json::object(),
                     invalid("config", "save_app_config", "missing")},
        RejectedCall{"SaveConfigText",
                     "save_app_config",
                     {{"config", "{}"}},
                     invalid("config", "save_app_config", "expected an object, got string")},
        RejectedCall{"SaveConfigInitializedText",
                     "save_app_config",
                     {{"config", {{"is_initialized", "true"}}}},
                     invalid("config", "save_app_config", "is_initialized must be true or false")},
        RejectedCall{"SaveConfigBrokenProfile",
                     "save_app_config",
                     {{"config", {{"is_initialized", true}, {"profiles", {Json::object()}}}}},
                     invalid("config", "save_app_config", "profiles[0]: id must be text")},
        RejectedCall{"SaveConfigLanguageNumber",
                     "save_app_config",
                     {{"config", {{"is_initialized", true}, {"language", 1}}}},
                     invalid("config", "save_app_config", "language must be text or null")},
        RejectedCall{
            "SetSecretWithoutValue", "set_secret", {{"name", "token"}}, invalid("value", "set_secret", "missing")},
        RejectedCall{"GetSecretWithoutName", "get_secret", Json::object(), invalid("name", "get_secret", "missing")},
        RejectedCall{"DeleteSecretNameNumber",
                     "delete_secret",
                     {{"name", 1}},
                     invalid("name", "delete_secret", "expected text, got number")},
        RejectedCall{"OpenUrlWithoutUrl", "open_url", Json::object(), invalid("url", "open_url", "missing")},
        RejectedCall{"ArgumentsNotAnObject", "load_zembra_data", Json::array({"user_1"}),
                     "Invalid arguments for command \"load_zembra_data\": expected an object, got array"},
        RejectedCall{"UnknownCommand", "format_disk", Json::object(), "Unknown command: \"format_disk\""},
        RejectedCall{"UpdateBytesNotBuilt",
                     "install_update_bytes",
                     {{"bytes", {1}}},
                     "Unknown command: \"install_update_bytes\""},
        RejectedCall{"UpdateDownloadNotBuilt",
                     "download_and_install_update",
                     {{"url", "https://x"}},
                     "Unknown command: \"download_and_install_update\""}),
    [](const auto& info) { return info.param.name; });

TEST(CommandTable, HoldsExactlyTheHostCommands) {
  FakePlatform platform;
  documents::DocumentStore documents{run_now};
  CommandRegistry registry;
  register_host_commands(registry, platform, documents);
  // These names are what callers send as text, so renaming a command at its registration shows up
  // here and not at compile time.
  for (const char* name :
       {"get_app_config", "save_app_config", "init_storage", "load_zembra_data", "save_zembra_data", "select_folder",
        "window_minimize", "window_close", "window_start_dragging", "window_is_maximized", "window_toggle_maximize",
        "set_secret", "get_secret", "delete_secret", "open_url", "apply_document_changes"}) {
    EXPECT_TRUE(registry.contains(name)) << name;
  }
}

// A registry with one command per argument kind, answering what it decoded.
class ArgumentKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.add("bytes", {{"bytes", ArgumentKind::byte_array}},
                 [](const Arguments& arguments) -> Outcome { return Json(arguments.bytes("bytes")); });
    registry.add("number", {{"value", ArgumentKind::number}},
                 [](const Arguments& arguments) -> Outcome { return Json(arguments.number("value")); });
    // The word "absent" makes a missing text distinguishable from an empty one, which comes back
    // as "".
    registry.add("optional", {{"text", ArgumentKind::optional_text}}, [](const Arguments& arguments) -> Outcome {
      const auto text = arguments.optional_text("text");
      return text ? Json(*text) : Json("absent");
    });
  }
  // GoogleTest builds a new fixture object for each test, so SetUp() starts from an empty registry
  // every time.
  CommandRegistry registry;
};

TEST_F(ArgumentKinds, ByteArrayTakesIntegersFrom0To255) {
  EXPECT_EQ(call(registry, "bytes", {{"bytes", {0, 7, 255}}}).value(), Json({0, 7, 255}));
  EXPECT_EQ(call(registry, "bytes", {{"bytes", Json::array()}}).value(), Json::array());
  // The braces make each value an array of one item: Json{256} is [256], which is why bad[0] below
  // is the item itself. The values lie just outside the range, have a fraction, or are not numbers
  // at all.
  for (const Json& bad : {Json{256}, Json{-1}, Json{1.5}, Json{"1"}, Json{nullptr}}) {
    const Outcome answer = call(registry, "bytes", {{"bytes", bad}});
    ASSERT_FALSE(answer.ok()) << bad.dump();
    // The message quotes the item as JSON, so the first row ends in "item 0 is 256" and the text
    // row keeps its quotes.
    EXPECT_EQ(answer.failure().text,
              "Invalid argument \"bytes\" for command \"bytes\": expected an array of integers "
              "0 to 255, item 0 is " +
                  bad[0].dump());
  }
  // Text in place of the array is refused as a whole, with its type named instead of an item.
  EXPECT_EQ(call(registry, "bytes", {{"bytes", "AAEC"}}).failure().text,
            "Invalid argument \"bytes\" for command \"bytes\": expected an array of bytes, got string");
}

TEST_F(ArgumentKinds, NumberTakesIntegersAndFractions) {
  // An integer argument is accepted as a number too; nlohmann compares 250 and 250.0 by value, so
  // they count as equal.
  EXPECT_EQ(call(registry, "number", {{"value", 250}}).value(), Json(250.0));
  EXPECT_EQ(call(registry, "number", {{"value", -0.25}}).value(), Json(-0.25));
}

TEST_F(ArgumentKinds, OptionalTextMissingOrNullIsAbsent) {
  EXPECT_EQ(call(registry, "optional", Json::object()).value(), Json("absent"));
  EXPECT_EQ(call(registry, "optional", {{"text", nullptr}}).value(), Json("absent"));
  // Null in place of the whole argument object counts as no arguments, unlike an array, which the
  // table above expects to be rejected.
  EXPECT_EQ(call(registry, "optional", nullptr).value(), Json("absent"));
  // Empty text is a value, not an absence, and the undeclared key "extra" is ignored rather than
  // refused.
  EXPECT_EQ(call(registry, "optional", {{"text", ""}, {"extra", 1}}).value(), Json(""));
}

TEST(Registry, InternalFailureSettlesWithText) {
  CommandRegistry registry;
  // The exception must stop at the registry and become a failure that names the command, so the
  // caller still gets an answer.
  registry.add("boom", {}, [](const Arguments&) -> Outcome { throw std::runtime_error("disk on fire"); });
  // The command declares no arguments, so asking for one is a mistake in the command itself. It is
  // reported as an internal error, not as an invalid argument.
  registry.add("misuse", {}, [](const Arguments& arguments) -> Outcome { return Json(arguments.text("nothing")); });
  EXPECT_EQ(call(registry, "boom").failure().text, "Internal error in command \"boom\": disk on fire");
  EXPECT_EQ(call(registry, "misuse").failure().text,
            "Internal error in command \"misuse\": undeclared argument nothing");
}

TEST(Registry, RejectionTextIsAlwaysUtf8) {
  CommandRegistry registry;
  // A Linux path may hold any byte but NUL, so a message that quotes one can carry 0xFF, which
  // never occurs in UTF-8. The registry has to replace it with U+FFFD, since nlohmann by default
  // throws when it writes out invalid UTF-8.
  registry.add("odd", {}, [](const Arguments&) -> Outcome { return Failure{"cannot open /home/\xff: denied"}; });
  EXPECT_EQ(call(registry, "odd").failure().text, "cannot open /home/\xEF\xBF\xBD: denied");
}

TEST(Registry, AsyncReplySettlesOnceAndNeverHangs) {
  CommandRegistry registry;
  std::optional<Reply> kept;
  // Copying the reply out keeps the call open after the command has returned; the empty answers
  // list below shows that returning alone doesn't settle it.
  registry.add_async("later", {}, [&kept](const Arguments&, Reply reply) { kept = reply; });
  registry.add_async("forgotten", {}, [](const Arguments&, Reply) {});

  std::vector<Outcome> answers;
  registry.dispatch("later", Json::object(), [&answers](Outcome outcome) { answers.push_back(std::move(outcome)); });
  EXPECT_TRUE(answers.empty());
  kept->resolve(42);
  // The first answer wins, so this one must be dropped. Letting go of the kept reply afterwards
  // must not add an "ended without an answer" failure either, which is why the count is taken only
  // after reset().
  kept->reject("too late");
  kept.reset();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].value(), Json(42));

  // This command lets its reply go unused, and that alone has to produce a rejection; otherwise
  // the caller would wait forever.
  EXPECT_EQ(call(registry, "forgotten").failure().text, "Command \"forgotten\" ended without an answer");
}

TEST(Registry, CallArrivingWhileACommandRunsWaitsForIt) {
  CommandRegistry registry;
  std::vector<std::string> events;
  registry.add("inner", {}, [&events](const Arguments&) -> Outcome {
    events.push_back("inner runs");
    return Json(nullptr);
  });
  // As a modal dialog's nested main loop would deliver another page message.
  registry.add("modal", {}, [&](const Arguments&) -> Outcome {
    // This dispatch happens while "modal" is still running, so it may only queue the call and
    // return. Running "inner" here would let one command start in the middle of another.
    registry.dispatch("inner", Json::object(), [&events](Outcome) { events.push_back("inner answered"); });
    events.push_back("modal returns");
    return Json(nullptr);
  });
  registry.dispatch("modal", Json::object(), [&events](Outcome) { events.push_back("modal answered"); });
  // The outer command finishes and is answered before the queued one starts. The list is complete
  // as soon as the outer dispatch returns, so that dispatch also works off the calls that queued
  // up meanwhile.
  EXPECT_EQ(events, (std::vector<std::string>{"modal returns", "modal answered", "inner runs", "inner answered"}));
}

}  // namespace
}  // namespace zembra::host::testing
