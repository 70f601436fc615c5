/*
 * Checks the storage helpers down to single bytes: UTF-8 checking and repair, atomic replacement,
 * snapshots, and writing and reading through an open folder. The UTF-8 tests run one body over a
 * table of rows. The disk tests work under the fixture's root(): they put a file there, call the
 * storage function, then compare the bytes that are on disk afterwards.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>

#include <vector>

#include "storage/files.hpp"
#include "test_home.hpp"

namespace zembra::host::testing {
namespace {

struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string repaired;
};

class Utf8Text : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Text, IsCheckedAndRepairedByteByByte) {
  EXPECT_EQ(storage::is_valid_utf8(GetParam().bytes), GetParam().valid);
  EXPECT_EQ(storage::repair_utf8(GetParam().bytes), GetParam().repaired);
}

const std::string replacement = "\xEF\xBF\xBD";

// One replacement stands for each bad byte, not for each bad sequence: the two-byte overlong "/"
// gives two, and the four bytes that would spell U+110000 give four. In the Ф row the two-byte
// letter takes bytes 7 and 8, so it straddles the first eight-byte word. The NUL row passes its
// length, because a plain literal would end at the NUL and give an empty string.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8Text,
    ::testing::Values(Utf8Case{"plain", true, "plain"}, Utf8Case{"Финансы €𝄞", true, "Финансы €𝄞"},
                      Utf8Case{"a\xff"
                               "b",
                               false, "a" + replacement + "b"},
                      Utf8Case{"\xC0\xAF", false, replacement + replacement},  // overlong "/"
                      Utf8Case{"\xE0\x80\xAF", false, replacement + replacement + replacement},
                      Utf8Case{"\xED\xA0\x80", false, replacement + replacement + replacement},  // surrogate
                      Utf8Case{"\xF4\x90\x80\x80", false, replacement + replacement + replacement + replacement},
                      Utf8Case{"\xD0", false, replacement},  // cut short
                      Utf8Case{std::string("\0", 1), true, std::string("\0", 1)},
                      // Past runs of eight ASCII bytes: a bad byte after them, a sequence across
                      // an eight-byte boundary, one cut short at the very end.
                      Utf8Case{"abcdefgh\xff", false, "abcdefgh" + replacement},
                      Utf8Case{"abcdefgФ12345678", true, "abcdefgФ12345678"},
                      Utf8Case{"abcdefghabcdefgh\xD0", false, "abcdefghabcdefgh" + replacement}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

class AtomicWrite : public TestHome {};

TEST_F(AtomicWrite, ReplacesWholeFileAndKeepsItsPermissions) {
  const auto target = root() / "file.json";
  // The old text is longer than the new one, so any bytes left over from it would show in the
  // comparison below.
  write_file(target, "old and longer");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(storage::write_file_atomically(target, "new").ok());
  EXPECT_EQ(read_file(target), "new");
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(hidden_file_count(root()), 0u);
}

TEST_F(AtomicWrite, SnapshotKeepsOldBytesAfterSourceIsReplaced) {
  const auto source = root() / "doc";
  const auto copy = root() / "doc.bak";
  write_file(source, "version 1");
  ASSERT_TRUE(storage::snapshot_file(source, copy).ok());
  ASSERT_TRUE(storage::write_file_atomically(source, "version 2").ok());
  EXPECT_EQ(read_file(copy), "version 1");
  EXPECT_EQ(read_file(source), "version 2");
  // A snapshot whose source is missing has to fail without harming the backup that is already
  // there.
  EXPECT_FALSE(storage::snapshot_file(root() / "missing", copy).ok());
  EXPECT_EQ(read_file(copy), "version 1");
}

TEST_F(AtomicWrite, ManyPiecesAreWrittenInOrderAndSeenOnce) {
  auto folder = storage::Folder::open(root(), {}, false);
  ASSERT_TRUE(folder.ok());
  write_file(root() / "doc", "version 1");
  // More pieces than one writev takes, with empty ones among them.
  std::vector<std::string> texts;
  // With IOV_MAX at 1024, as on Linux, this makes 2055 pieces of 0 to 4 letters: "", "b", "cc",
  // "ddd", "eeee", "", "g" and so on. A lost or swapped batch therefore changes the joined text.
  for (int index = 0; index < 2 * IOV_MAX + 7; ++index) texts.push_back(std::string(index % 5, char('a' + index % 26)));
  // The views point into texts, which must stay unchanged until the write is over.
  const std::vector<std::string_view> pieces(texts.begin(), texts.end());
  std::string expected, seen;
  for (const auto& text : texts) expected += text;
  ASSERT_TRUE(folder.value()
                  .replace_keeping_backup("doc", "doc.bak", pieces, [&seen](std::string_view piece) { seen += piece; })
                  .ok());
  EXPECT_EQ(read_file(root() / "doc"), expected);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(read_file(root() / "doc.bak"), "version 1");
  EXPECT_EQ(hidden_file_count(root()), 0u);
}

TEST_F(AtomicWrite, ReadingGivesEveryByteInItsPlaceWhateverTheLength) {
  auto folder = storage::Folder::open(root(), {}, false);
  ASSERT_TRUE(folder.ok());
  // A long file is read in parts side by side: a byte in another part's place shows.
  for (const std::size_t length : std::vector<std::size_t>{0, 5, (9u << 20) + 7, (33u << 20) + 5}) {
    std::string bytes(length, '\0');
    // The second term shifts the pattern by one every 4093 bytes. Without it the bytes would
    // repeat every 251, and a part misplaced by a multiple of 251 would go unnoticed.
    for (std::size_t at = 0; at < length; ++at) bytes[at] = static_cast<char>((at * 131 + at / 4093) % 251);
    write_file(root() / "long", bytes);
    const auto read = folder.value().read_bytes("long");
    ASSERT_TRUE(read.ok()) << length;
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of content.
    EXPECT_TRUE(read.value() == bytes) << length;
  }
}

}  // namespace
}  // namespace zembra::host::testing
