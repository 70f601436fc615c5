/*
 * Runs the commands for backups, kept copies, text exports and bank statements against a fake
 * platform and files under the test home. The fixture registers the commands and writes one stored
 * document; a test sets platform.picked_file as the file dialog's answer, nothing meaning a
 * cancel, before it dispatches. Export and open hand work off, so settle runs that work before it
 * looks for the answer, while the other commands go straight through call. Opening a backup leaves
 * its text behind for read_backup_piece, so the two depend on their order and on each other's
 * state.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "bridge/commands.hpp"
#include "fake_platform.hpp"
#include "storage/backup_files.hpp"
#include "test_home.hpp"

namespace zembra::host::testing {
namespace {

namespace fs = std::filesystem;

// Compared byte for byte after an export, an open or a kept copy, so a command that parsed the
// JSON and wrote it again with other spacing would fail.
const std::string stored =
    "{\n  \"settings\": {\"currency\": \"EUR\", \"initialBalance\": 5},\n  \"transactions\": []\n}";

class BackupCommands : public TestHome {
 protected:
  void SetUp() override {
    // The base fixture goes first, since folder() below builds on the paths it provides.
    TestHome::SetUp();
    register_host_commands(registry, platform, documents);
    write_file(folder() / "zembra_data.json", stored);
  }
  fs::path folder() const { return data_folder() / "profiles" / "user_7"; }
  // Dispatches a command and runs the blocking work it handed off, as the worker and the main loop would.
  Outcome settle(const std::string& command, const Json& arguments) {
    // Stays empty until the callback runs. The callback holds a reference to this local, so the
    // handed-off work has to finish before settle returns.
    std::optional<Outcome> settled;
    registry.dispatch(command, arguments, [&settled](Outcome outcome) { settled = std::move(outcome); });
    platform.finish_blocking_work();
    // A command that never answers becomes an ordinary failure, so the test reports it instead of
    // reading an empty optional.
    if (!settled) return Failure{"no answer"};
    return *settled;
  }
  Outcome export_to(const std::optional<std::string>& chosen) {
    platform.picked_file = chosen;
    return settle(
        "export_document_file",
        {{"dataDir", "user_7"}, {"fileName", "zembra_backup_7_2025-03-01.json"}, {"title", "Export Backup (JSON)"}});
  }
  Outcome open(const std::optional<std::string>& chosen) {
    platform.picked_file = chosen;
    return settle("open_backup_file", {{"title", "Import"}});
  }
  // The chosen backup's text as the page reads it, piece by piece; the pieces' sizes in `sizes`.
  std::string read_pieces(std::vector<std::size_t>& sizes) {
    std::string text;
    // The offset stays a Json value because "next" is either a number to hand back unchanged or
    // null, which ends the loop.
    for (Json offset = 0; !offset.is_null();) {
      const Outcome piece = call(registry, "read_backup_piece", {{"offset", offset}});
      if (!piece.ok()) {
        // ASSERT macros need a function returning void, so the failure is added by hand. Without
        // the break the offset would never move on and the loop would not end.
        ADD_FAILURE() << piece.failure().text;
        break;
      }
      const std::string part = piece.value()["text"];
      sizes.push_back(part.size());
      text += part;
      offset = piece.value()["next"];
    }
    return text;
  }

  // Members are destroyed in reverse order: the registry, whose commands were registered with the
  // platform and the store, goes before both.
  FakePlatform platform;
  documents::DocumentStore documents{run_now};
  CommandRegistry registry;
};

TEST_F(BackupCommands, ExportWritesTheDocumentWhereChosenAndCancelWritesNothing) {
  const fs::path target = root() / "Backups" / "mine.json";
  fs::create_directories(target.parent_path());
  // Cancelling is a successful answer with saved false, not a failure. It is tried before the real
  // export, while the target does not exist yet, so the check below shows that nothing was
  // written.
  EXPECT_EQ(export_to(std::nullopt).value(), (Json{{"saved", false}}));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(export_to(target.string()).value(), (Json{{"saved", true}}));
  EXPECT_EQ(read_file(target), stored);
  EXPECT_EQ(platform.suggested_names.back(), "zembra_backup_7_2025-03-01.json");
  // A temporary file left over from the write would be counted here as a hidden file beside the
  // target.
  EXPECT_EQ(hidden_file_count(target.parent_path()), 0u);
}

TEST_F(BackupCommands, FailedExportIsReportedAndLeavesNoFile) {
  const fs::path missing_folder = root() / "gone" / "mine.json";
  const Outcome answer = export_to(missing_folder.string());
  ASSERT_FALSE(answer.ok());
  // rfind with position 0 can match only at the very start, so this checks the prefix and leaves
  // the system's own wording after it open.
  EXPECT_EQ(answer.failure().text.rfind("Failed to export: ", 0), 0u) << answer.failure().text;
  EXPECT_FALSE(fs::exists(missing_folder.parent_path()));

  // A folder the user may not write: no file, no temporary file.
  const fs::path locked = root() / "locked";
  fs::create_directories(locked);
  // Only the write permission is taken away; read and execute stay so that is_empty can still list
  // the folder.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // Root is not bound by permission bits, so the export would succeed there and the check is
  // skipped.
  if (::geteuid() != 0) {
    EXPECT_FALSE(export_to((locked / "mine.json").string()).ok());
    EXPECT_TRUE(fs::is_empty(locked));
  }
  // The EXPECT checks above let the test run on to this line even when they fail, so the folder is
  // writable again and anything left in it can be deleted.
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(BackupCommands, OpenAnswersTheChosenFilesSizeAndItsTextComesInPieces) {
  const fs::path chosen = root() / "backup.json";
  write_file(chosen, stored);
  // A cancelled open answers null, unlike a cancelled export, which answers an object with saved
  // false.
  EXPECT_EQ(open(std::nullopt).value(), Json(nullptr));
  EXPECT_EQ(open(chosen.string()).value(), (Json{{"size", stored.size()}}));
  EXPECT_EQ(platform.offered_extensions.back(), std::vector<std::string>{".json"});
  std::vector<std::size_t> sizes;
  EXPECT_EQ(read_pieces(sizes), stored);
  // The text is far below the piece limit, so a single piece holds all of it and its "next" is
  // null at once.
  EXPECT_EQ(sizes, std::vector<std::size_t>{stored.size()});
  // Read whole, the text is gone: nothing more is answered.
  EXPECT_EQ(call(registry, "read_backup_piece", {{"offset", 0}}).failure().code, FailureCode::refused);
}

TEST_F(BackupCommands, ALongBackupComesInBoundedPiecesThatNeverSplitACharacter) {
  // Two-byte letters throughout, offset by one byte so piece limits fall inside characters.
  std::string text = "{\"a\":\"";
  while (text.size() < (std::size_t{9} << 20)) text += "Ж";
  text += "\"}";
  const fs::path chosen = root() / "long.json";
  write_file(chosen, text);
  ASSERT_TRUE(open(chosen.string()).ok());
  std::vector<std::size_t> sizes;
  EXPECT_EQ(read_pieces(sizes), text);
  // The text is just over 9 MiB and two pieces of at most 4 MiB hold only 8, so three is the
  // fewest that can carry it: an extra, needlessly small piece would fail here.
  ASSERT_EQ(sizes.size(), 3u);
  for (const std::size_t size : sizes) EXPECT_LE(size, std::size_t{4} << 20);
}

TEST_F(BackupCommands, PiecesAreRefusedWithoutAChosenBackupOrAtAnOffsetItDoesNotHold) {
  EXPECT_EQ(call(registry, "read_backup_piece", {{"offset", 0}}).failure().code, FailureCode::refused);
  const fs::path chosen = root() / "backup.json";
  write_file(chosen, stored);
  ASSERT_TRUE(open(chosen.string()).ok());
  // One negative offset, one fraction and one a single byte past the end. The list holds doubles
  // so that the fraction fits beside the others.
  for (const double offset : {-1.0, 0.5, static_cast<double>(stored.size()) + 1}) {
    EXPECT_EQ(call(registry, "read_backup_piece", {{"offset", offset}}).failure().code, FailureCode::refused) << offset;
  }
  // A cancelled dialog lets the last chosen text go.
  EXPECT_EQ(open(std::nullopt).value(), Json(nullptr));
  EXPECT_EQ(call(registry, "read_backup_piece", {{"offset", 0}}).failure().code, FailureCode::refused);
}

TEST_F(BackupCommands, OpenRefusesWhatIsNoTextFile) {
  // Byte 0xE9 opens a three-byte UTF-8 sequence but a quote follows it, so the first text is not
  // valid UTF-8. The second name is created as a folder below and its text is not used.
  const std::vector<std::pair<std::string, std::string>> files{{"latin1.json", "{\"\xe9\"}"}, {"folder.json", ""}};
  write_file(root() / "latin1.json", files[0].second);
  fs::create_directories(root() / "folder.json");
  for (const auto& [name, _] : files) {
    const Outcome answer = open((root() / name).string());
    EXPECT_FALSE(answer.ok()) << name;
  }
}

TEST_F(BackupCommands, KeepsTheDocumentBesideItselfUnderASafeNameOnly) {
  const std::string name = "zembra_data.before-import-2025-03-01T10-20-30-456Z.json";
  ASSERT_TRUE(call(registry, "keep_document_as", {{"dataDir", "user_7"}, {"fileName", name}}).ok());
  EXPECT_EQ(read_file(folder() / name), stored);
  // In turn: a path that climbs out of the folder, the live document's own name, a name with
  // nothing between prefix and extension, and a slash inside the variable part.
  for (const std::string hostile : {"../zembra_data.before-import-1.json", "zembra_data.json",
                                    "zembra_data.before-import-.json", "zembra_data.before-import-a/b.json"}) {
    const Outcome answer = call(registry, "keep_document_as", {{"dataDir", "user_7"}, {"fileName", hostile}});
    ASSERT_FALSE(answer.ok()) << hostile;
    EXPECT_EQ(answer.failure().code, FailureCode::refused) << hostile;
  }
  EXPECT_EQ(read_file(folder() / "zembra_data.json"), stored);
}

TEST_F(BackupCommands, SavesTextWhereChosenAtomicallyAndCancelWritesNothing) {
  const fs::path target = root() / "Exports" / "operations.csv";
  fs::create_directories(target.parent_path());
  // The byte order mark and the CRLF line ends must reach the file as they are; read_file is
  // compared with this same text.
  const std::string text =
      "\xEF\xBB\xBF"
      "Date,Amount\r\n2025-03-01,-12.50\r\n";
  const auto save = [&](const std::optional<std::string>& chosen, const std::string& name) {
    platform.picked_file = chosen;
    return call(registry, "save_text_file", {{"title", "Export"}, {"suggestedName", name}, {"text", text}});
  };
  EXPECT_EQ(save(std::nullopt, "operations.csv").value(), (Json{{"saved", false}}));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(save(target.string(), "operations.csv").value(), (Json{{"saved", true}}));
  EXPECT_EQ(read_file(target), text);
  EXPECT_EQ(platform.suggested_names.back(), "operations.csv");
  EXPECT_EQ(hidden_file_count(target.parent_path()), 0u);

  // The picked path is a good one here, so only the suggested name can cause the refusal.
  const Outcome hostile = save(target.string(), "../operations.csv");
  ASSERT_FALSE(hostile.ok());
  EXPECT_EQ(hostile.failure().code, FailureCode::refused);
  const Outcome nowhere = save((root() / "gone" / "operations.csv").string(), "operations.csv");
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.failure().text.rfind("Failed to save: ", 0), 0u) << nowhere.failure().text;
}

TEST_F(BackupCommands, OpensAStatementAsItsBytesInBase64) {
  // Windows-1251 "Кофе" and a NUL: no text check, the page decodes the bytes itself.
  const std::string bytes{"\xCA\xEE\xF4\xE5;\x00;-1", 9};
  write_file(root() / "bank.CSV", bytes);
  platform.picked_file = std::nullopt;
  EXPECT_EQ(call(registry, "open_statement_file", {{"title", "Statement"}}).value(), Json(nullptr));
  platform.picked_file = (root() / "bank.CSV").string();
  // Nine bytes are three full groups of three, so the base64 has twelve letters and no padding;
  // the first group, CA EE F4, becomes "yu70". The upper-case extension is accepted and kept in
  // the name.
  EXPECT_EQ(call(registry, "open_statement_file", {{"title", "Statement"}}).value(),
            (Json{{"name", "bank.CSV"}, {"size", 9}, {"base64", "yu705TsAOy0x"}}));
  const auto& offered = platform.offered_extensions.back();
  for (const std::string extension : {".csv", ".ofx", ".qfx", ".qif", ".xml", ".xlsx"}) {
    EXPECT_NE(std::find(offered.begin(), offered.end(), extension), offered.end()) << extension;
  }
}

TEST_F(BackupCommands, RefusesAStatementThatIsNoFileOrTooLarge) {
  fs::create_directories(root() / "folder.csv");
  platform.picked_file = (root() / "folder.csv").string();
  const Outcome folder = call(registry, "open_statement_file", {{"title", "Statement"}});
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.failure().code, FailureCode::refused);

  write_file(root() / "big.csv", std::string(64, 'x'));
  // Calls the reader directly with a small limit, so no huge file is needed. The limit is
  // inclusive: 64 bytes are refused at 63 and read at 64.
  const auto big = storage::read_chosen_bytes(root() / "big.csv", 63);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.failure().code, FailureCode::refused);
  EXPECT_NE(big.failure().text.find("larger than 63 bytes"), std::string::npos) << big.failure().text;
  EXPECT_EQ(storage::read_chosen_bytes(root() / "big.csv", 64).value(), std::string(64, 'x'));
}

}  // namespace
}  // namespace zembra::host::testing
