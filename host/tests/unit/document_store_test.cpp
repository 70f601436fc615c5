#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "bridge/commands.hpp"
#include "documents/document_text.hpp"
#include "documents/journal.hpp"
#include "fake_platform.hpp"
#include "test_home.hpp"

namespace zembra::host::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string base_text = "{\n  \"transactions\": [\n    {\n      \"id\": \"t1\"\n    }\n  ]\n}";

Json put(const std::string& id, int index) {
  return Json::array({{{"list", "transactions"},
                       {"put", {{{"id", id}, {"index", index}, {"text", "{\n      \"id\": \"" + id + "\"\n    }"}}}}}});
}

std::string with_elements(const std::vector<std::string>& ids) {
  std::string text = "{\n  \"transactions\": [";
  for (std::size_t index = 0; index < ids.size(); ++index) {
    text += (index ? ",\n" : "\n") + std::string("    {\n      \"id\": \"") + ids[index] + "\"\n    }";
  }
  return text + "\n  ]\n}";
}

class Documents : public TestHome {
 protected:
  fs::path folder() const { return data_folder() / "profiles" / "user_1"; }
  // A run of the program: a store and its commands.
  struct Run {
    explicit Run(std::chrono::milliseconds write_delay = 1h) : documents(run_now, write_delay) {
      register_host_commands(registry, platform, documents);
    }
    FakePlatform platform;
    documents::DocumentStore documents;
    CommandRegistry registry;
  };
  Outcome load(Run& run) { return call(run.registry, "load_zembra_data", {{"dataDir", "user_1"}}); }
  Outcome apply(Run& run, const Json& changes) {
    return call_waiting(run.registry, "apply_document_changes", {{"dataDir", "user_1"}, {"changes", changes}});
  }
};

struct JournalCase {
  std::string name;
  std::function<std::string()> journal;  // the journal an earlier run left
  std::vector<std::string> ids;          // what the document holds after loading
  std::string log;                       // a line the load must log; empty: none
};

class JournalAtLoad : public Documents, public ::testing::WithParamInterface<JournalCase> {};

TEST_P(JournalAtLoad, FoldsInEveryCompleteChangeAndSaysWhatItLeftOut) {
  write_file(folder() / "zembra_data.json", base_text);
  const std::string journal = GetParam().journal();
  write_file(folder() / "zembra_data.journal", journal);
  ::testing::internal::CaptureStderr();
  {
    Run run;
    EXPECT_EQ(load(run).value(), Json(with_elements(GetParam().ids)));
  }  // the run ends: the whole document is written and the journal emptied
  const std::string log = ::testing::internal::GetCapturedStderr();
  if (GetParam().log.empty())
    EXPECT_EQ(log, "");
  else
    EXPECT_NE(log.find(GetParam().log), std::string::npos) << log;
  EXPECT_EQ(read_file(folder() / "zembra_data.json"), with_elements(GetParam().ids));
  EXPECT_EQ(read_file(folder() / "zembra_data.journal"), "");
  // A journal with an entry left out is kept beside as it was before it is emptied.
  std::vector<std::string> kept;
  for (const auto& file : fs::directory_iterator(folder())) {
    if (file.path().filename().string().starts_with("zembra_data.kept-")) kept.push_back(read_file(file.path()));
  }
  EXPECT_EQ(kept, GetParam().log.empty() ? std::vector<std::string>{} : std::vector<std::string>{journal});
}

const std::uint64_t base_identity = documents::digest(base_text);

std::string entry(const Json& changes, std::uint64_t base = base_identity) {
  return documents::encode_entry(base, changes.dump());
}

INSTANTIATE_TEST_SUITE_P(
    Journals, JournalAtLoad,
    ::testing::Values(
        JournalCase{"Complete", [] { return entry(put("t2", 1)) + entry(put("t0", 0)); }, {"t0", "t1", "t2"}, ""},
        JournalCase{"CutInTheLastEntry",
                    [] {
                      const std::string last = entry(put("t3", 2));
                      return entry(put("t2", 1)) + last.substr(0, last.size() / 2);
                    },
                    {"t1", "t2"},
                    "is cut short; dropped"},
        JournalCase{"CutInTheLastHeader",
                    [] { return entry(put("t2", 1)) + "zembra-journal 12"; },
                    {"t1", "t2"},
                    "is cut short or damaged"},
        JournalCase{"EntryOfAnotherDocument",
                    [] { return entry(put("t2", 1)) + entry(put("t9", 0), base_identity + 1) + entry(put("t3", 2)); },
                    {"t1", "t2", "t3"},
                    "belongs to another version of the document; ignored"},
        JournalCase{"EntryForAnUnknownList",
                    [] {
                      return entry(Json::array({{{"list", "goals"}, {"remove", {"g1"}}}})) + entry(put("t2", 1));
                    },
                    {"t1", "t2"},
                    "entry 1 not applied: change 1: list \"goals\": unknown id \"g1\""},
        JournalCase{"DamagedPayload",
                    [] {
                      std::string damaged = entry(put("t9", 0));
                      damaged[damaged.size() - 5] ^= 1;
                      return entry(put("t2", 1)) + damaged + entry(put("t3", 2));
                    },
                    {"t1", "t2", "t3"},
                    "fails its checksum; skipped"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Documents, AcknowledgedChangeIsInTheJournalUntilTheWholeWriteHoldsIt) {
  write_file(folder() / "zembra_data.json", base_text);
  Run run;
  ASSERT_TRUE(load(run).ok());
  ASSERT_EQ(apply(run, put("t2", 1)).value(), Json(true));
  // What a kill -9 now would leave: the old file and the journal.
  EXPECT_EQ(read_file(folder() / "zembra_data.json"), base_text);
  EXPECT_NE(read_file(folder() / "zembra_data.journal"), "");
  const fs::path crashed = root() / "crashed";
  fs::copy(folder(), crashed);
  {
    documents::DocumentStore next_run(run_now, 1h);
    EXPECT_EQ(next_run.load(crashed.string(), std::chrono::system_clock::now()).value(), with_elements({"t1", "t2"}));
  }

  run.documents.flush();
  EXPECT_EQ(read_file(folder() / "zembra_data.json"), with_elements({"t1", "t2"}));
  EXPECT_EQ(read_file(folder() / "zembra_data.json.bak"), base_text);
  EXPECT_EQ(read_file(folder() / "zembra_data.journal"), "");
  ASSERT_EQ(apply(run, put("t3", 2)).value(), Json(true));
  EXPECT_EQ(load(run).value(), Json(with_elements({"t1", "t2", "t3"})));
  // The journal now names the written file as its base: a crash here still keeps t3.
  const fs::path crashed_again = root() / "crashed-again";
  fs::copy(folder(), crashed_again);
  documents::DocumentStore next_run(run_now, 1h);
  EXPECT_EQ(next_run.load(crashed_again.string(), std::chrono::system_clock::now()).value(),
            with_elements({"t1", "t2", "t3"}));
}

// The folder the last run loaded is read while the next one starts: a journal left there is folded in and
// written without the page asking; a folder that is gone is not made again.
TEST_F(Documents, TheLastLoadedFolderIsReadAheadAtTheNextStart) {
  const fs::path note = data_folder() / "last-opened-folder";
  write_file(folder() / "zembra_data.json", base_text);
  {
    Run run;
    run.documents.read_ahead(note);
    ASSERT_TRUE(load(run).ok());
  }
  EXPECT_EQ(read_file(note), "user_1");
  write_file(folder() / "zembra_data.journal", entry(put("t2", 1)));
  {
    Run run;
    run.documents.read_ahead(note);
  }  // the run ends without a load: what the read ahead folded in is written
  EXPECT_EQ(read_file(folder() / "zembra_data.json"), with_elements({"t1", "t2"}));
  EXPECT_EQ(read_file(folder() / "zembra_data.journal"), "");

  fs::remove_all(folder());
  {
    Run run;
    run.documents.read_ahead(note);
  }
  EXPECT_FALSE(fs::exists(folder()));
}

// The page names a folder by its profile name; another caller may name the same
// folder by a path. Each name must reach the one model, or two writers would
// replace each other's file.
TEST_F(Documents, OneFolderNamedManyWaysHasOneModel) {
  write_file(folder() / "zembra_data.json", base_text);
  const fs::path linked_parent = root() / "linked-profiles";
  fs::create_directory_symlink(folder().parent_path(), linked_parent);
  Run run;
  ASSERT_TRUE(load(run).ok());
  std::vector<std::string> ids{"t1"};
  for (const std::string& name : {folder().string(), folder().string() + "/", (linked_parent / "user_1").string()}) {
    SCOPED_TRACE(name);
    ids.push_back("t" + std::to_string(ids.size() + 1));
    const Json changes = put(ids.back(), static_cast<int>(ids.size()) - 1);
    ASSERT_EQ(call_waiting(run.registry, "apply_document_changes", {{"dataDir", name}, {"changes", changes}}).value(),
              Json(true));
    EXPECT_EQ(load(run).value(), Json(with_elements(ids)));
  }
  const std::string replaced = with_elements({"r1"});
  ASSERT_TRUE(call(run.registry, "save_zembra_data", {{"data", replaced}, {"dataDir", folder().string()}}).ok());
  EXPECT_EQ(load(run).value(), Json(replaced));
  ASSERT_EQ(apply(run, put("r2", 1)).value(), Json(true));
  run.documents.flush();
  EXPECT_EQ(read_file(folder() / "zembra_data.json"), with_elements({"r1", "r2"}));
}

TEST_F(Documents, WholeWriteFollowsTheChangesWithoutBeingAsked) {
  write_file(folder() / "zembra_data.json", base_text);
  Run run(20ms);
  ASSERT_TRUE(load(run).ok());
  for (const auto& id : {"t2", "t3", "t4"}) ASSERT_TRUE(apply(run, put(id, 1)).ok());
  const std::string expected = with_elements({"t1", "t4", "t3", "t2"});
  for (int wait = 0; wait < 500 && read_file(folder() / "zembra_data.json") != expected; ++wait) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(read_file(folder() / "zembra_data.json"), expected);
}

TEST_F(Documents, RefusedChangesLeaveEverythingAsItWas) {
  write_file(folder() / "zembra_data.json", R"({"transactions":[]})");
  Run run;
  const auto refused = [&](const Json& changes, const std::string& reason) {
    const Outcome answer = apply(run, changes);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.failure().text, "Document changes refused: " + reason);
    EXPECT_EQ(answer.failure().code, FailureCode::refused);
  };
  refused(put("t2", 0), "the data folder is not loaded in this run");
  ASSERT_TRUE(load(run).ok());
  refused(put("t2", 0), "the document needs a whole save first");
  refused(Json::array({42}), "change 1: expected an object");
  EXPECT_FALSE(fs::exists(folder() / "zembra_data.journal"));

  // The page answers a refusal with one whole save; changes go through after it.
  ASSERT_TRUE(call(run.registry, "save_zembra_data", {{"data", base_text}, {"dataDir", "user_1"}}).ok());
  refused(put("t1", 1), "change 1: list \"transactions\": id \"t1\" is at index 0, not 1");
  ASSERT_TRUE(apply(run, put("t2", 1)).ok());
  EXPECT_EQ(load(run).value(), Json(with_elements({"t1", "t2"})));
  EXPECT_EQ(read_file(folder() / "zembra_data.json.bak"), R"({"transactions":[]})");
}

// Another tool's spelling (here a number) is not what the page would write: the page's
// changes wait for one whole save, and a journal an earlier run left on it is kept until then.
TEST_F(Documents, TextSpeltByAnotherToolIsSavedWholeBeforeChanges) {
  const std::string foreign =
      "{\n  \"transactions\": [\n    {\n      \"id\": \"t1\",\n      \"amount\": 3565.0\n    }\n  ]\n}";
  const std::string with_t2 =
      "{\n  \"transactions\": [\n    {\n      \"id\": \"t1\",\n      \"amount\": 3565.0\n    },\n    {\n      \"id\": "
      "\"t2\"\n    }\n  ]\n}";
  write_file(folder() / "zembra_data.json", foreign);
  write_file(folder() / "zembra_data.journal",
             documents::encode_entry(documents::digest(foreign), put("t2", 1).dump()));
  {
    Run run;
    EXPECT_EQ(load(run).value(), Json(with_t2));
    const Outcome refused = apply(run, put("t3", 2));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().text, "Document changes refused: the document needs a whole save first");
  }
  EXPECT_EQ(read_file(folder() / "zembra_data.json"), foreign);  // the journal still holds t2
  Run next_run;
  EXPECT_EQ(load(next_run).value(), Json(with_t2));
  ASSERT_TRUE(
      call(next_run.registry, "save_zembra_data", {{"data", with_elements({"t1", "t2"})}, {"dataDir", "user_1"}}).ok());
  EXPECT_EQ(read_file(folder() / "zembra_data.journal"), "");
  ASSERT_TRUE(apply(next_run, put("t3", 2)).ok());
}

TEST_F(Documents, WholeSaveEmptiesTheJournal) {
  write_file(folder() / "zembra_data.json", base_text);
  Run run;
  ASSERT_TRUE(load(run).ok());
  ASSERT_TRUE(apply(run, put("t2", 1)).ok());
  ASSERT_TRUE(call(run.registry, "save_zembra_data", {{"data", with_elements({"x"})}, {"dataDir", "user_1"}}).ok());
  EXPECT_EQ(read_file(folder() / "zembra_data.journal"), "");
  Run next_run;
  EXPECT_EQ(load(next_run).value(), Json(with_elements({"x"})));
}

}  // namespace
}  // namespace zembra::host::testing
