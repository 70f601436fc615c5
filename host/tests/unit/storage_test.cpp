/*
 * Runs the storage commands on real files in a throw-away home and checks both their answers and
 * what they leave on disk. Folder resolution and the texts of first documents are tested by direct
 * calls; the other tests go through a CommandRegistry filled by register_host_commands. A test
 * plants files or links where it needs them, dispatches commands, then reads the folders back.
 * Fixtures that touch the disk build on TestHome, whose SetUp must redirect the home variables
 * before a command runs, or the real home would be used.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <limits>
#include <regex>
#include <stdexcept>
#include <vector>

#include "bridge/commands.hpp"
#include "fake_platform.hpp"
#include "storage/data_folders.hpp"
#include "test_home.hpp"

namespace zembra::host::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fixed clock makes the expected createdAt exactly "1700000000", which falls on 14 November 2023
// in UTC.
const storage::TimePoint november_2023{1700000000s};

// Table rows are built before the temporary folder exists, so they carry "{root}" and are
// completed inside the test body. The search restarts at the beginning after each replacement; it
// ends because the root path does not itself contain the marker.
std::string replace_root(std::string text, const fs::path& root) {
  const std::string marker = "{root}";
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
    text.replace(at, marker.size(), root.string());
  }
  return text;
}

void write_config_data_dir(const fs::path& config_file, const std::string& data_dir) {
  write_file(config_file, Json{{"data_dir", data_dir}, {"is_initialized", true}}.dump());
}

// While it lives, files bigger than `bytes` cannot be written by this process; the
// write fails half-way the way a full disk fails it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ kills the process. Once it is ignored, an oversized write returns an
    // error instead, which is what the tests need to see. The signal stays ignored after this
    // object is gone.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &before_);
    const rlimit limit{bytes, before_.rlim_max};  // only the soft limit, so it can be lifted again
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot limit the file size");
  }
  // A copy would restore the old limit when it died, lifting the limit while the original object
  // still counts on it.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // The limit lasts to the end of the scope, so a test has to write its larger files before
  // creating this object. Reading files back is not affected.
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before_); }

 private:
  rlimit before_{};
};

struct ResolveCase {
  std::string name;
  // When absent, no config file is written at all, and configured_exists is not looked at.
  std::optional<std::string> configured;  // data_dir in the bootstrap config
  bool configured_exists;
  // Absent and "" are different inputs: the first reaches the resolver as nullopt, the second as
  // an empty string.
  std::optional<std::string> data_dir;
  std::string expected;
};

// TestHome is already a gtest Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class ResolveFolder : public TestHome, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveFolder, FollowsTheFolderRules) {
  const ResolveCase& row = GetParam();
  if (row.configured) {
    write_config_data_dir(config_file(), replace_root(*row.configured, root()));
    // Writing the config does not create the folder it names. Rows with configured_exists false
    // therefore test a config that points at a missing folder.
    if (row.configured_exists) fs::create_directories(replace_root(*row.configured, root()));
  }
  const auto input = row.data_dir ? std::optional(replace_root(*row.data_dir, root())) : std::nullopt;
  const auto folder = storage::resolve_data_folder(input);
  ASSERT_TRUE(folder.ok()) << folder.failure().text;
  EXPECT_EQ(folder.value(), fs::path(replace_root(row.expected, root())));
}

// A configured folder that is missing is still used when no name is given, but not as a parent for
// names: with "{root}/setup" absent from disk, "user_42" goes to profiles/user_42, and once setup
// exists it goes to setup/user_42. Blank text counts as no name, yet a real name keeps its
// surrounding spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveFolder,
    ::testing::Values(
        ResolveCase{"AbsentUsesDefault", {}, false, {}, "{root}/data/com.zembra.app/default"},
        ResolveCase{"EmptyUsesDefault", {}, false, "", "{root}/data/com.zembra.app/default"},
        ResolveCase{"BlankUsesDefault", {}, false, " \t ", "{root}/data/com.zembra.app/default"},
        ResolveCase{"AbsentUsesConfigured", "{root}/setup", false, {}, "{root}/setup"},
        ResolveCase{"NameGoesUnderProfiles", {}, false, "user_42", "{root}/data/com.zembra.app/profiles/user_42"},
        ResolveCase{"NameIsNotTrimmed", {}, false, " user_42 ", "{root}/data/com.zembra.app/profiles/ user_42 "},
        ResolveCase{"DottedNameIsAName", {}, false, "user.42..x", "{root}/data/com.zembra.app/profiles/user.42..x"},
        ResolveCase{"AbsolutePathIsUsedAsIs", {}, false, "{root}/elsewhere", "{root}/elsewhere"},
        ResolveCase{"AbsolutePathBeatsConfigured", "{root}/setup", true, "{root}/elsewhere", "{root}/elsewhere"},
        ResolveCase{"NameUnderExistingConfigured", "{root}/setup", true, "user_42", "{root}/setup/user_42"},
        ResolveCase{"NameWithConfiguredMissing", "{root}/setup", false, "user_42",
                    "{root}/data/com.zembra.app/profiles/user_42"},
        // A relative folder in the config is a profile's name, never a path from the working directory.
        ResolveCase{"AbsentUsesConfiguredName", "user_7", false, {}, "{root}/data/com.zembra.app/profiles/user_7"},
        ResolveCase{"NameBesideConfiguredName", "user_7", false, "user_42",
                    "{root}/data/com.zembra.app/profiles/user_42"}),
    [](const auto& info) { return info.param.name; });

class RefusedFolderName : public TestHome, public ::testing::WithParamInterface<std::string> {};

TEST_P(RefusedFolderName, IsRefusedByEveryStorageCommandAndCreatesNothing) {
  FakePlatform platform;
  documents::DocumentStore documents{run_now};
  CommandRegistry registry;
  register_host_commands(registry, platform, documents);
  const std::string name = GetParam();
  // Load answers this text bare, while save and init put their own prefix before it. The name is
  // quoted byte for byte, including an embedded NUL.
  const std::string refusal =
      "Refused data folder name \"" + name + "\": a folder name may not contain \"/\" or NUL, nor be \".\" or \"..\"";

  const Outcome loaded = call(registry, "load_zembra_data", {{"dataDir", name}});
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.failure().text, refusal);
  const Outcome saved = call(registry, "save_zembra_data", {{"data", "{}"}, {"dataDir", name}});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.failure().text, "Не удалось создать директорию: " + refusal);
  const Outcome initialised = call(registry, "init_storage", {{"dataDir", name}, {"initialBalance", 1}});
  ASSERT_FALSE(initialised.ok());
  EXPECT_EQ(initialised.failure().text, "Failed to create data directory: " + refusal);

  // Neither the data folder nor the config may appear, so the name has to be refused before any
  // directory is created.
  EXPECT_FALSE(fs::exists(data_folder()));
  EXPECT_FALSE(fs::exists(config_file()));
}

// The explicit length 7 keeps the bytes after the NUL; built from the bare literal, the string
// would end at "user" and be an acceptable name. Rows are named by index because gtest does not
// allow dots or slashes in test names.
INSTANTIATE_TEST_SUITE_P(Names, RefusedFolderName,
                         ::testing::Values("..", ".", "../user_1", "user_1/../../x", "a/b", "user_1/",
                                           std::string("user\0_1", 7)),
                         [](const auto& info) { return "Row" + std::to_string(info.index); });

// Comparing the whole text pins the key order, the lack of whitespace, createdAt as a string of
// seconds and the fraction in 0.0.
TEST(FirstDocuments, LoadedDocumentIsCompactAndSorted) {
  EXPECT_EQ(
      storage::first_loaded_document(november_2023),
      R"({"activities":[],"categories":[],"goals":[],"settings":{"createdAt":"1700000000","currency":"RUB","initialBalance":0.0},"transactions":[]})");
}

// Unlike the document a load creates, this one has no "activities" key. The whole number 250 still
// comes out as 250.0.
TEST(FirstDocuments, InitialisedDocumentHasNoActivities) {
  EXPECT_EQ(
      storage::first_initialised_document(250, november_2023),
      R"({"categories":[],"goals":[],"settings":{"createdAt":"1700000000","currency":"RUB","initialBalance":250.0},"transactions":[]})");
}

// Five seconds before the epoch must give "0", not "-5" or a huge unsigned number.
TEST(FirstDocuments, ClockBefore1970GivesZero) {
  EXPECT_NE(storage::first_loaded_document(storage::TimePoint{-5s}).find(R"("createdAt":"0")"), std::string::npos);
}

class InitialBalanceText : public ::testing::TestWithParam<std::pair<double, std::string>> {};

TEST_P(InitialBalanceText, IsShortestRoundTripWithFraction) {
  const std::string document = storage::first_initialised_document(GetParam().first, november_2023);
  // initialBalance is the last key in settings, so the closing brace marks the end of the number:
  // 0.1 written as 0.10000000000000001 would not match "0.1}".
  EXPECT_NE(document.find("\"initialBalance\":" + GetParam().second + "}"), std::string::npos) << document;
}

// JSON can express neither NaN nor infinity, so both are expected as null.
INSTANTIATE_TEST_SUITE_P(Values, InitialBalanceText,
                         ::testing::Values(std::pair{0.0, "0.0"}, std::pair{250.0, "250.0"}, std::pair{0.1, "0.1"},
                                           std::pair{-12.5, "-12.5"}, std::pair{1234567.891, "1234567.891"},
                                           std::pair{std::nan(""), "null"},
                                           std::pair{std::numeric_limits<double>::infinity(), "null"}),
                         [](const auto& info) { return "Row" + std::to_string(info.index); });

class StorageCommands : public TestHome {
 protected:
  // The base SetUp comes first so that the home variables already point into the temporary folder
  // when the commands are registered.
  void SetUp() override {
    TestHome::SetUp();
    register_host_commands(registry, platform, documents);
  }
  // Where a plain name lands as long as the config names no existing absolute folder; tests that
  // set one up build their paths from root() instead.
  fs::path profile(const std::string& name) const { return data_folder() / "profiles" / name; }
  Json config_on_disk() const { return Json::parse(read_file(config_file())); }

  FakePlatform platform;
  documents::DocumentStore documents{run_now};
  // Declared after platform and documents, so it is destroyed before the objects it was registered
  // with.
  CommandRegistry registry;
};

TEST_F(StorageCommands, LoadOnCleanMachineWritesAndAnswersFirstDocument) {
  const Outcome answer = call(registry, "load_zembra_data", {{"dataDir", "user_42"}});
  ASSERT_TRUE(answer.ok()) << answer.failure().text;
  const std::string text = answer.value().get<std::string>();
  // The command reads the real clock, so createdAt is matched as ten digits rather than a fixed
  // value; the rest of the text is matched exactly.
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex(
          R"(\{"activities":\[\],"categories":\[\],"goals":\[\],"settings":\{"createdAt":"\d{10}","currency":"RUB","initialBalance":0\.0\},"transactions":\[\]\})")))
      << text;
  // The answer and the file must be the same bytes, so the page starts from exactly what the next
  // load will read.
  EXPECT_EQ(read_file(profile("user_42") / "zembra_data.json"), text);
}

// The stored text has line breaks and spaces that parsing and dumping again would lose.
// Json(stored) is a JSON string holding that text, not a parsed object. The second round shows
// that the first load changed nothing, and the missing .bak that no save happened.
TEST_F(StorageCommands, LoadAnswersStoredTextUnchanged) {
  const std::string stored = "{\n  \"settings\": {\"currency\": \"EUR\"}\n}";
  write_file(profile("user_42") / "zembra_data.json", stored);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(call(registry, "load_zembra_data", {{"dataDir", "user_42"}}).value(), Json(stored));
  }
  EXPECT_FALSE(fs::exists(profile("user_42") / "zembra_data.json.bak"));
}

TEST_F(StorageCommands, LoadWithoutNameUsesDefaultFolder) {
  // A missing key, null and blank text all mean the default folder. The first round creates the
  // document there and the next two read it.
  for (const Json& arguments : {Json::object(), Json{{"dataDir", nullptr}}, Json{{"dataDir", "   "}}}) {
    ASSERT_TRUE(call(registry, "load_zembra_data", arguments).ok()) << arguments.dump();
  }
  EXPECT_TRUE(fs::exists(data_folder() / "default" / "zembra_data.json"));
  EXPECT_FALSE(fs::exists(data_folder() / "profiles"));
}

struct HostileDocument {
  std::string name;
  std::string bytes;
  std::string reason;  // as keep_document_copy answers it
};

class HostileDocuments : public TestHome, public ::testing::WithParamInterface<HostileDocument> {
 protected:
  fs::path folder() const { return data_folder() / "profiles" / "user_1"; }
  // Directory iteration has no defined order, so the names are sorted to let two listings be
  // compared with ==.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder())) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
};

// A document the page cannot use is never answered as another one, and nothing but
// a deliberate whole save writes over it; the copy the page asks for holds its bytes.
TEST_P(HostileDocuments, AreRefusedAsDamagedLeftInPlaceAndKeptOnRequest) {
  const HostileDocument& row = GetParam();
  write_file(folder() / "zembra_data.json", row.bytes);
  // Each run builds a new platform, store and registry, as a restart would. The second run
  // therefore meets the damaged document with its copy already beside it and nothing remembered in
  // memory.
  for (int run = 0; run < 2; ++run) {
    FakePlatform platform;
    documents::DocumentStore documents{run_now};
    CommandRegistry registry;
    register_host_commands(registry, platform, documents);
    const auto before = names();
    const Outcome loaded = call(registry, "load_zembra_data", {{"dataDir", "user_1"}});
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.failure().code, FailureCode::damaged) << loaded.failure().text;
    // Even an empty list of changes must fail, since there is no usable document to apply it to.
    // The answer may come from another thread, hence call_waiting.
    const Outcome changed =
        call_waiting(registry, "apply_document_changes", {{"dataDir", "user_1"}, {"changes", Json::array()}});
    EXPECT_FALSE(changed.ok());
    // Neither refused command may add or remove a file: the listing holds one name in the first
    // run and two in the second.
    EXPECT_EQ(names(), before);

    const Outcome kept = call(registry, "keep_document_copy", {{"dataDir", "user_1"}});
    ASSERT_TRUE(kept.ok()) << kept.failure().text;
    EXPECT_EQ(kept.value()["reason"], row.reason);
    EXPECT_EQ(kept.value()["file"], (folder() / "zembra_data.json").string());
    const fs::path copy = kept.value()["copy"].get<std::string>();
    EXPECT_EQ(copy.parent_path(), folder());
    EXPECT_EQ(read_file(copy), row.bytes);
    // Met again (a restart, "Try again"): the same bytes are kept once.
    EXPECT_EQ(names().size(), 2u);
  }
  // After two rounds of load, change and copy, the damaged original still has its own bytes.
  EXPECT_EQ(read_file(folder() / "zembra_data.json"), row.bytes);
}

// The enclosing object counts as a level too, so the value is depth + 1 levels deep.
std::string nested(std::size_t depth) { return "{\"v\":" + std::string(depth, '[') + std::string(depth, ']') + "}"; }

// Zero bytes are reported as not_object, whereas text that breaks off is not_json. 1e400 is valid
// JSON syntax but exceeds the largest double, about 1.8e308, so it has a reason of its own; NaN is
// no JSON token at all. HugeString is one character over 1048576, the length
// DocumentWithinTheBoundsLoads still accepts.
INSTANTIATE_TEST_SUITE_P(
    Rows, HostileDocuments,
    ::testing::Values(
        HostileDocument{"Empty", "", "not_object"},
        HostileDocument{"CutShort", "{\"transactions\": [{\"id\": \"tx-1\"", "not_json"},
        HostileDocument{"NotUtf8", "{\"transactions\": [\"\xff\xfe\"]}", "not_utf8"},
        HostileDocument{"NaN", "{\"settings\": {\"initialBalance\": NaN}}", "not_json"},
        HostileDocument{"Array", "[{\"settings\": {}}]", "not_object"},
        HostileDocument{"LoneString", "\"" + std::string(1000, 'x') + "\"", "not_object"},
        HostileDocument{"HugeString", "{\"a\":\"" + std::string((1 << 20) + 1, 'x') + "\"}", "string_too_long"},
        HostileDocument{"DeepNesting", nested(100000), "too_deep"},
        HostileDocument{"NumberPastDouble", "{\"transactions\":[{\"amount\":1e400}]}", "number_out_of_range"}),
    [](const auto& info) { return info.param.name; });

// Damage blocks loading but not a whole save. The kept copy must outlive that save, so it is read
// back last and must still hold "[1]".
TEST_F(StorageCommands, DeliberateSaveReplacesADamagedDocumentOnceItsCopyIsKept) {
  write_file(profile("user_1") / "zembra_data.json", "[1]");
  ASSERT_FALSE(call(registry, "load_zembra_data", {{"dataDir", "user_1"}}).ok());
  const Outcome kept = call(registry, "keep_document_copy", {{"dataDir", "user_1"}});
  ASSERT_TRUE(kept.ok());
  ASSERT_TRUE(call(registry, "save_zembra_data", {{"data", "{\"settings\":{}}"}, {"dataDir", "user_1"}}).ok());
  EXPECT_EQ(call(registry, "load_zembra_data", {{"dataDir", "user_1"}}).value(), Json("{\"settings\":{}}"));
  EXPECT_EQ(read_file(kept.value()["copy"].get<std::string>()), "[1]");
}

TEST_F(StorageCommands, KeepingACopyOfNoDocumentFailsAndCreatesNothing) {
  EXPECT_FALSE(call(registry, "keep_document_copy", {{"dataDir", "user_404"}}).ok());
  EXPECT_FALSE(fs::exists(profile("user_404")));
  // The second half repeats the request with the folder present but empty: the failure must come
  // from the missing document, and no empty copy may be left behind.
  fs::create_directories(profile("user_404"));
  EXPECT_FALSE(call(registry, "keep_document_copy", {{"dataDir", "user_404"}}).ok());
  EXPECT_TRUE(fs::is_empty(profile("user_404")));
}

TEST_F(StorageCommands, DocumentWithinTheBoundsLoads) {
  // Sits on the accepted side of each bound: a string of exactly 1048576 characters, 63 arrays
  // inside the object for 64 levels, and a number just under the double limit. 1e-400 is too small
  // for a double, yet it does not count as out of range.
  const std::string within = "{\"a\":\"" + std::string(1 << 20, 'x') + "\",\"b\":" + std::string(63, '[') +
                             std::string(63, ']') + ",\"c\":1.7e308,\"d\":1e-400}";
  write_file(profile("user_1") / "zembra_data.json", within);
  const Outcome loaded = call(registry, "load_zembra_data", {{"dataDir", "user_1"}});
  ASSERT_TRUE(loaded.ok()) << loaded.failure().text;
  EXPECT_EQ(loaded.value(), Json(within));
}

TEST_F(StorageCommands, LoadOfSoundDocumentKeepsNoCopy) {
  write_file(profile("user_1") / "zembra_data.json", "{\"transactions\":[]}");
  ASSERT_TRUE(call(registry, "load_zembra_data", {{"dataDir", "user_1"}}).ok());
  // The single entry is the document itself, so a load that succeeds leaves neither a copy nor a
  // temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(profile("user_1")), fs::directory_iterator()), 1);
}

// The document lies directly in the configured folder while user_9 has none yet, so load fills
// setup/user_9 from it. Writing the file also creates the setup folder; without that, the name
// would resolve below profiles.
TEST_F(StorageCommands, LoadCopiesDocumentKeptInSetUpFolder) {
  const fs::path setup = root() / "setup";
  write_config_data_dir(config_file(), setup.string());
  write_file(setup / "zembra_data.json", "{\"kept\":true}");
  const Outcome answer = call(registry, "load_zembra_data", {{"dataDir", "user_9"}});
  EXPECT_EQ(answer.value(), Json("{\"kept\":true}"));
  EXPECT_EQ(read_file(setup / "user_9" / "zembra_data.json"), "{\"kept\":true}");
}

// One earlier version is kept: the first save has nothing to back up, and after the third "second"
// has taken the place of "first" in the .bak. Save does not check that its text is JSON, so plain
// words will do.
TEST_F(StorageCommands, SaveKeepsThePreviousVersionAsBackup) {
  ASSERT_TRUE(call(registry, "save_zembra_data", {{"data", "first"}, {"dataDir", "user_1"}}).ok());
  EXPECT_FALSE(fs::exists(profile("user_1") / "zembra_data.json.bak"));
  ASSERT_TRUE(call(registry, "save_zembra_data", {{"data", "second"}, {"dataDir", "user_1"}}).ok());
  ASSERT_TRUE(call(registry, "save_zembra_data", {{"data", "third"}, {"dataDir", "user_1"}}).ok());
  EXPECT_EQ(read_file(profile("user_1") / "zembra_data.json"), "third");
  EXPECT_EQ(read_file(profile("user_1") / "zembra_data.json.bak"), "second");
  EXPECT_EQ(hidden_file_count(profile("user_1")), 0u);
}

TEST_F(StorageCommands, FailedWriteLeavesDocumentAndBackupWhole) {
  // Two saves before the limit give the document and its backup different known contents. Were the
  // backup refreshed before the failing write, it would read "version two" at the end.
  ASSERT_TRUE(call(registry, "save_zembra_data", {{"data", "version one"}}).ok());
  ASSERT_TRUE(call(registry, "save_zembra_data", {{"data", "version two"}}).ok());
  const FileSizeLimit full_disk(4096);
  const Outcome answer = call(registry, "save_zembra_data", {{"data", std::string(100000, 'x')}});
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.failure().text.starts_with("Ошибка записи в zembra_data.json: ")) << answer.failure().text;
  const fs::path folder = data_folder() / "default";
  EXPECT_EQ(read_file(folder / "zembra_data.json"), "version two");
  EXPECT_EQ(read_file(folder / "zembra_data.json.bak"), "version one");
  // The half-written temporary file has to be removed on failure as well.
  EXPECT_EQ(hidden_file_count(folder), 0u);
}

// A link planted where a data folder or its document belongs.
struct PlantedLinkCase {
  std::string name;
  std::string link;  // below the data folder, pointing into {root}/outside
  // Empty makes the link point at the outside folder itself instead of a file in it.
  std::string target;
  bool init_refused;  // init leaves an existing document alone, link or not
};

class PlantedLink : public StorageCommands, public ::testing::WithParamInterface<PlantedLinkCase> {};

TEST_P(PlantedLink, IsNeverFollowedByAnyStorageCommand) {
  const fs::path outside = root() / "outside";
  write_file(outside / "zembra_data.json", "theirs");
  const fs::path link = data_folder() / GetParam().link;
  fs::create_directories(link.parent_path());
  fs::create_symlink(outside / GetParam().target, link);
  // The refusal names the link that was met, which may be a parent such as profiles rather than
  // the user's own folder. Save and init may put a prefix before it, so only the end of the
  // message is compared.
  const std::string refusal = "Refused to follow a link: " + link.string() + " is a symbolic link";

  std::vector<std::pair<std::string, Json>> commands{{"load_zembra_data", {{"dataDir", "user_x"}}},
                                                     {"save_zembra_data", {{"data", "mine"}, {"dataDir", "user_x"}}}};
  // With a linked document, init runs first and succeeds because something already stands at that
  // path. Load and save are then tried on the same link and must both refuse.
  if (GetParam().init_refused)
    commands.push_back({"init_storage", {{"dataDir", "user_x"}, {"initialBalance", 1}}});
  else
    EXPECT_TRUE(call(registry, "init_storage", {{"dataDir", "user_x"}, {"initialBalance", 1}}).ok());
  for (const auto& [command, arguments] : commands) {
    const Outcome answer = call(registry, command, arguments);
    ASSERT_FALSE(answer.ok()) << command;
    EXPECT_TRUE(answer.failure().text.ends_with(refusal)) << answer.failure().text;
    EXPECT_EQ(answer.failure().code, FailureCode::refused) << command;
  }
  EXPECT_EQ(read_file(outside / "zembra_data.json"), "theirs");
  // One entry means that no backup, temporary file or new folder was created through the link
  // either.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Places, PlantedLink,
                         ::testing::Values(PlantedLinkCase{"Folder", "profiles/user_x", "", true},
                                           PlantedLinkCase{"ProfilesFolder", "profiles", "", true},
                                           PlantedLinkCase{"Document", "profiles/user_x/zembra_data.json",
                                                           "zembra_data.json", false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(StorageCommands, SaveIntoFolderThatCannotBeCreatedIsRejected) {
  // A regular file stands where a parent folder is needed, so creating the directory fails
  // whatever rights the user running the tests has.
  write_file(root() / "blocker", "x");
  const Outcome answer =
      call(registry, "save_zembra_data", {{"data", "{}"}, {"dataDir", (root() / "blocker" / "d").string()}});
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.failure().text.starts_with("Не удалось создать директорию: ")) << answer.failure().text;
}

TEST_F(StorageCommands, InitWritesFirstDocumentAndRecordsFolder) {
  write_file(config_file(), R"({"is_initialized":false,"theme":"ocean"})");
  ASSERT_TRUE(call(registry, "init_storage", {{"dataDir", "user_5"}, {"initialBalance", 250}}).ok());
  const std::string document = read_file(profile("user_5") / "zembra_data.json");
  EXPECT_TRUE(document.starts_with(R"({"categories":[],"goals":[],"settings":{"createdAt":")")) << document;
  EXPECT_NE(document.find(R"("initialBalance":250.0})"), std::string::npos) << document;
  const Json config = config_on_disk();
  // The config records the name as it was given, not the resolved path. Keys that init does not
  // own, such as theme, must survive the rewrite.
  EXPECT_EQ(config["data_dir"], "user_5");
  EXPECT_EQ(config["is_initialized"], true);
  EXPECT_EQ(config["theme"], "ocean");
}

// The existing document wins even over an explicit initialDataJson, and the call still counts as a
// success, so the folder is recorded.
TEST_F(StorageCommands, InitNeverReplacesADocumentButStillRecordsFolder) {
  write_file(profile("user_5") / "zembra_data.json", "mine");
  ASSERT_TRUE(
      call(registry, "init_storage", {{"dataDir", "user_5"}, {"initialBalance", 1}, {"initialDataJson", "x"}}).ok());
  EXPECT_EQ(read_file(profile("user_5") / "zembra_data.json"), "mine");
  EXPECT_EQ(config_on_disk()["data_dir"], "user_5");
}

// The spaces around the name are kept both on disk and in the config; trimming one of them would
// make later loads look in another folder.
TEST_F(StorageCommands, InitWritesGivenTextUnchecked) {
  ASSERT_TRUE(
      call(registry, "init_storage", {{"dataDir", " a "}, {"initialBalance", 1}, {"initialDataJson", "not json"}})
          .ok());
  EXPECT_EQ(read_file(profile(" a ") / "zembra_data.json"), "not json");
  EXPECT_EQ(config_on_disk()["data_dir"], " a ");
}

TEST_F(StorageCommands, InitWhoseDocumentCannotBeWrittenLeavesConfigAlone) {
  ASSERT_TRUE(call(registry, "get_app_config").ok());
  // Sixteen bytes are too few for the first document. The config must then stay absent, or it
  // would name a folder that was never set up.
  const FileSizeLimit full_disk(16);
  const Outcome answer = call(registry, "init_storage", {{"dataDir", "user_5"}, {"initialBalance", 1}});
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.failure().text.starts_with("Failed to write initial zembra_data.json: ")) << answer.failure().text;
  EXPECT_FALSE(fs::exists(config_file()));
  EXPECT_FALSE(fs::exists(profile("user_5") / "zembra_data.json"));
}

TEST_F(StorageCommands, InitWhoseConfigCannotBeWrittenKeepsDocument) {
  ASSERT_TRUE(call(registry, "get_app_config").ok());
  // The config is written last: with room for the small document (117 bytes) but not for the
  // config naming a long folder (over 150), its write fails.
  const std::string name = "user_5_with_a_long_folder_name";
  const FileSizeLimit full_disk(135);
  const Outcome answer = call(registry, "init_storage", {{"dataDir", name}, {"initialBalance", 1}});
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.failure().text.starts_with("Failed to save config: ")) << answer.failure().text;
  // The document stays although init failed. A repeated init finds it and leaves it alone, so only
  // the config remains to be written.
  EXPECT_TRUE(fs::exists(profile(name) / "zembra_data.json"));
}

// A config that cannot be read is the user's: init records nothing over it and creates nothing.
TEST_F(StorageCommands, InitOverAConfigItCannotReadChangesNothing) {
  // One text is cut off inside a literal; the other is well formed except for a byte that is not
  // valid UTF-8.
  for (const std::string& stored : {std::string("{\"is_initialized\": tru"), std::string("{\"theme\":\"\xff\"}")}) {
    SCOPED_TRACE(stored);
    write_file(config_file(), stored);
    const Outcome answer = call(registry, "init_storage", {{"dataDir", "user_5"}, {"initialBalance", 1}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(read_file(config_file()), stored);
    // No profile folder may appear, so the config has to be read before anything is created on
    // disk.
    EXPECT_FALSE(fs::exists(profile("user_5")));
  }
}

}  // namespace
}  // namespace zembra::host::testing
