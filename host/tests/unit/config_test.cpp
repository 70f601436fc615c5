/*
 * Checks the app configuration on two levels: as text, through the parser and the formatter alone,
 * and as a file, through get_app_config and save_app_config in a test home. Parsing is all or
 * nothing, so a field of the wrong type discards the whole record and the default takes its place.
 * The command tests then separate the cases that fall back to the default from those that must be
 * reported, and check that a read or a rejected save leaves the existing file as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/commands.hpp"
#include "config/config_file.hpp"
#include "fake_platform.hpp"
#include "test_home.hpp"

namespace zembra::host::testing {
namespace {

using config::AppConfig;
using config::UserProfile;

// The fields are given by position; the nullopt is the colour. The values match profile_json
// below, so a profile parsed from that text has to equal this one.
const UserProfile anna{"p1", "Anna", "person", std::nullopt, "user_42", "2026-01-02T03:04:05.000Z"};

// The name becomes part of the GoogleTest test name, so it has to be unique and made of letters,
// digits or underscores.
struct ParseCase {
  std::string name;
  std::string text;
  AppConfig expected;
};

// Starts from the default record and changes one field, so a comparison also shows that everything
// else stayed at its default.
AppConfig initialized() {
  AppConfig config;
  config.is_initialized = true;
  return config;
}

// Leaves is_initialized at its default of false, which is why the cases that expect this record
// spell it as false in their text.
AppConfig with_profile(UserProfile profile) {
  AppConfig config;
  config.profiles = std::vector{std::move(profile)};
  return config;
}

class ConfigParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ConfigParse, ReadsRecordOrFallsBackToDefault) {
  const auto parsed = config::parse_config_file(GetParam().text);
  // A rejected text has no value and is compared as the default record, the same record
  // get_app_config answers when it finds no usable file.
  EXPECT_EQ(parsed.value_or(AppConfig{}), GetParam().expected);
}

// The closing brace is left out on purpose, so that a case can end the object with "}" or first
// append a colour of its choice.
const std::string profile_json =
    R"({"id":"p1","name":"Anna","icon":"person","dataDir":"user_42","createdAt":"2026-01-02T03:04:05.000Z")";

// is_initialized is the one required key: left out, null or not a boolean, it voids the record.
// For the optional keys null reads like absence, but a wrong type voids everything: with theme 5
// the record falls back to the default even though is_initialized was true. The same holds one
// level down, where a single profile with a missing createdAt or a numeric id costs the whole
// record, not just that profile. Unknown keys are skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigParse,
    ::testing::Values(
        ParseCase{"OnlyInitialized", R"({"is_initialized": true})", initialized()},
        ParseCase{"DataDirWithoutInitialized", R"({"data_dir": "/x"})", AppConfig{}},
        ParseCase{"Empty", "", AppConfig{}}, ParseCase{"NotJson", "{is_initialized: true}", AppConfig{}},
        ParseCase{"Array", "[]", AppConfig{}},
        ParseCase{"InitializedNotBoolean", R"({"is_initialized": "yes"})", AppConfig{}},
        ParseCase{"InitializedNull", R"({"is_initialized": null})", AppConfig{}},
        ParseCase{"ThemeNotText", R"({"is_initialized": true, "theme": 5})", AppConfig{}},
        ParseCase{"NullsReadAsAbsent", R"({"data_dir": null, "is_initialized": true, "profiles": null, "theme": null})",
                  initialized()},
        ParseCase{"UnknownKeysIgnored", R"({"is_initialized": true, "font": "mono"})", initialized()},
        ParseCase{
            "AllKeys",
            R"({"data_dir":"d","is_initialized":false,"profiles":[],"lastActiveProfileId":"p1","theme":"dark","language":"en"})",
            AppConfig{"d", false, std::vector<UserProfile>{}, "p1", "dark", "en"}},
        ParseCase{"ProfileWithoutColor", R"({"is_initialized": false, "profiles": [)" + profile_json + "}]}",
                  with_profile(anna)},
        ParseCase{"ProfileColorNull",
                  R"({"is_initialized": false, "profiles": [)" + profile_json + R"(,"color":null}]})",
                  with_profile(anna)},
        ParseCase{"ProfileColorNotText",
                  R"({"is_initialized": false, "profiles": [)" + profile_json + R"(,"color":1}]})", AppConfig{}},
        ParseCase{"ProfileWithoutCreatedAt",
                  R"({"is_initialized": true, "profiles": [{"id":"p1","name":"A","icon":"i","dataDir":"d"}]})",
                  AppConfig{}},
        ParseCase{
            "ProfileIdNotText",
            R"({"is_initialized": true, "profiles": [{"id":1,"name":"A","icon":"i","dataDir":"d","createdAt":"c"}]})",
            AppConfig{}},
        ParseCase{"ProfilesNotArray", R"({"is_initialized": true, "profiles": {}})", AppConfig{}}),
    [](const auto& info) { return info.param.name; });

// Absent values are written as null and not left out, so the file shows all its keys. The expected
// text also fixes the order of the keys, the two-space indent and the missing line break at the
// end.
TEST(ConfigFileText, DefaultRecordHasSixLinesAndNoFinalLineBreak) {
  EXPECT_EQ(config::format_config_file(AppConfig{}).value(),
            "{\n"
            "  \"data_dir\": null,\n"
            "  \"is_initialized\": false,\n"
            "  \"profiles\": null,\n"
            "  \"lastActiveProfileId\": null,\n"
            "  \"theme\": null,\n"
            "  \"language\": null\n"
            "}");
}

// The colour is not set in the profile but still appears as null between icon and dataDir. Fields
// set on the record replace their null in place without moving any key.
TEST(ConfigFileText, ProfilesAreWrittenWithAllSixKeysInOrder) {
  AppConfig config = with_profile(anna);
  config.data_dir = "user_42";
  config.theme = "ocean";
  EXPECT_EQ(config::format_config_file(config).value(),
            "{\n"
            "  \"data_dir\": \"user_42\",\n"
            "  \"is_initialized\": false,\n"
            "  \"profiles\": [\n"
            "    {\n"
            "      \"id\": \"p1\",\n"
            "      \"name\": \"Anna\",\n"
            "      \"icon\": \"person\",\n"
            "      \"color\": null,\n"
            "      \"dataDir\": \"user_42\",\n"
            "      \"createdAt\": \"2026-01-02T03:04:05.000Z\"\n"
            "    }\n"
            "  ],\n"
            "  \"lastActiveProfileId\": null,\n"
            "  \"theme\": \"ocean\",\n"
            "  \"language\": null\n"
            "}");
}

class ConfigCommands : public TestHome {
 protected:
  // The base class prepares the home first; the tests reach the configuration through
  // config_folder() and config_file().
  void SetUp() override {
    TestHome::SetUp();
    register_host_commands(registry, platform, documents);
  }
  FakePlatform platform;
  documents::DocumentStore documents{run_now};
  CommandRegistry registry;
};

TEST_F(ConfigCommands, FirstReadCreatesFolderWritesNothingAndAnswersDefault) {
  const Outcome answer = call(registry, "get_app_config");
  ASSERT_TRUE(answer.ok()) << answer.failure().text;
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(
      answer.value().dump(),
      R"({"data_dir":null,"is_initialized":false,"profiles":null,"lastActiveProfileId":null,"theme":null,"language":null})");
  EXPECT_TRUE(std::filesystem::is_directory(config_folder()));
  // Reading creates the folder but not the file, so a default that nobody saved does not end up on
  // disk.
  EXPECT_FALSE(std::filesystem::exists(config_file()));
}

TEST_F(ConfigCommands, SaveDropsUnknownKeysAndReadsBack) {
  // Three known keys and one unknown. The unknown one must be missing from the file itself, not
  // just from the next answer; known keys that were not given read back as null.
  const Json saved = {{"is_initialized", false}, {"theme", "forest"}, {"language", "ru"}, {"font", "mono"}};
  const Outcome answer = call(registry, "save_app_config", {{"config", saved}});
  ASSERT_TRUE(answer.ok()) << answer.failure().text;
  EXPECT_EQ(answer.value(), Json(true));
  EXPECT_EQ(read_file(config_file()).find("font"), std::string::npos);
  EXPECT_EQ(
      call(registry, "get_app_config").value().dump(),
      R"({"data_dir":null,"is_initialized":false,"profiles":null,"lastActiveProfileId":null,"theme":"forest","language":"ru"})");
  // No temporary file from the write may stay beside the configuration.
  EXPECT_EQ(hidden_file_count(config_folder()), 0u);
}

TEST_F(ConfigCommands, SaveWithoutInitializedIsRejectedAndLeavesFileAlone) {
  // The old content is neither a full record nor anything a save would write, so finding it
  // unchanged shows that the rejected save never touched the file.
  write_file(config_file(), "{}");
  const Outcome answer = call(registry, "save_app_config", {{"config", {{"theme", "x"}}}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.failure().text,
            "Invalid argument \"config\" for command \"save_app_config\": is_initialized is missing");
  EXPECT_EQ(read_file(config_file()), "{}");
}

TEST_F(ConfigCommands, InvalidFileReadsAsDefaultAndIsKept) {
  // Valid JSON, but without is_initialized it is no record, so the default is answered. The file
  // must keep its bytes, as its content would otherwise be lost by a mere read.
  write_file(config_file(), "{\"theme\": \"dark\"}");
  EXPECT_EQ(call(registry, "get_app_config").value()["is_initialized"], Json(false));
  EXPECT_EQ(read_file(config_file()), "{\"theme\": \"dark\"}");
}

TEST_F(ConfigCommands, FileThatIsNotUtf8IsARejection) {
  // Byte 0xFF is never valid in UTF-8. Unlike text that merely fails to parse, which falls back to
  // the default, a file that can't be read as text is reported.
  write_file(config_file(), "{\"is_initialized\": true, \"theme\": \"\xff\"}");
  const Outcome answer = call(registry, "get_app_config");
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.failure().text.starts_with("Failed to read bootstrap config: ")) << answer.failure().text;
}

TEST_F(ConfigCommands, NoHomeAtAllIsARejectionOfBoth) {
  ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  // With both variables unset there is nothing to derive the folder from. Both commands need it,
  // so both must fail with the same text; the empty object stands for a command without arguments.
  for (const auto& [command, arguments] :
       {std::pair{"get_app_config", Json::object()},
        std::pair{"save_app_config", Json{{"config", {{"is_initialized", true}}}}}}) {
    const Outcome answer = call(registry, command, arguments);
    ASSERT_FALSE(answer.ok()) << command;
    EXPECT_EQ(answer.failure().text,
              "Failed to get app config dir: neither XDG_CONFIG_HOME nor HOME is set to an absolute path");
  }
}

TEST_F(ConfigCommands, FolderThatCannotBeCreatedIsARejection) {
  // A plain file stands where the parent folder should be, so nothing can be created beneath it.
  // This fails for root too, which a test based on permission bits would not.
  write_file(root() / "blocker", "a file where a folder should be");
  ::setenv("XDG_CONFIG_HOME", (root() / "blocker").c_str(), 1);
  const Outcome answer = call(registry, "get_app_config");
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.failure().text.starts_with("Failed to create app config dir: ")) << answer.failure().text;
}

TEST_F(ConfigCommands, FileThatCannotBeReplacedIsASaveRejection) {
  // A file can't replace a folder of the same name, so the save fails at its last step, after the
  // configuration folder itself was found in order.
  std::filesystem::create_directories(config_file());  // a folder in the file's place
  const Outcome answer = call(registry, "save_app_config", {{"config", {{"is_initialized", true}}}});
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.failure().text.starts_with("Failed to save config: ")) << answer.failure().text;
  // A failed save has to clean up as well: no hidden temporary file may remain beside the target.
  EXPECT_EQ(hidden_file_count(config_folder()), 0u);
}

}  // namespace
}  // namespace zembra::host::testing
