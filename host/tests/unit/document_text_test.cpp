/*
 * Checks how a JSON document is held as text: scanned into members and list elements, changed
 * piece by piece, and written back with the rest byte for byte. A test usually passes its text
 * through scanned(), may apply changes, takes a snapshot, and compares what a rendering function
 * gives with an expectation written out in full or built separately through Json. Layout decides
 * the path: text laid out line by line with two-space indents takes changes and can be split,
 * while other text is kept verbatim and refuses changes. Taking older records out alters the
 * snapshot passed in, so a test that needs the full document again scans it again.
 */
#include <gtest/gtest.h>

#include "documents/document_text.hpp"

namespace zembra::host::testing {
namespace {

using documents::DocumentText;

// As the store scans a file: with the form its check found.
DocumentText scanned(const std::string& text) { return DocumentText::scan(text, storage::json_form(text)); }

// One input of the layout suites. The name becomes the suffix of the generated test's name, so it
// has to be unique within its suite and made of letters, digits or underscores, as GoogleTest
// requires.
struct LayoutCase {
  std::string name;
  std::string text;
};

// Has no state of its own. It is a class apart from OtherLayout because GoogleTest ties a list of
// values to a fixture, and the two lists expect opposite answers from needs_full_save().
class CanonicalLayout : public ::testing::TestWithParam<LayoutCase> {};

// Each text is what JSON.stringify(document, null, 2) gives for it.
TEST_P(CanonicalLayout, IsScannedAndWrittenBackByteForByte) {
  const DocumentText document = scanned(GetParam().text);
  EXPECT_FALSE(document.needs_full_save());
  EXPECT_EQ(document.text(), GetParam().text);
}

// The cases cover what a line-based scan could trip over: an object with no lines inside,
// collections closed on the line that opens them, multi-byte characters, escaped quotes and line
// breaks within strings, and list elements that are not objects. In ElementsWithoutIds the string
// "a, b" holds a comma that does not separate elements, and no element has an id to be found by,
// yet the document still counts as canonical.
INSTANTIATE_TEST_SUITE_P(
    Documents, CanonicalLayout,
    ::testing::Values(
        LayoutCase{"ObjectWithoutMembers", "{}"},
        LayoutCase{"EmptyCollections", "{\n  \"transactions\": [],\n  \"goals\": [],\n  \"settings\": {}\n}"},
        LayoutCase{
            "NumbersAsThePageWritesThem",
            "{\n  \"settings\": {\n    \"sum\": 0.30000000000000004,\n    \"big\": 1e+21,\n    \"small\": 5e-7,\n"
            "    \"zero\": 0\n  },\n  \"version\": 2,\n  \"name\": null\n}"},
        LayoutCase{"CyrillicAndEmojiInElements",
                   "{\n  \"transactions\": [\n    {\n      \"id\": \"t1\",\n      \"note\": \"Кофе ☕ и 🎉\",\n"
                   "      \"tags\": [\n        \"еда\"\n      ]\n    },\n    {\n      \"id\": \"t2\",\n"
                   "      \"note\": \"\\\"quoted\\\" \\n line\"\n    }\n  ]\n}"},
        LayoutCase{"MembersAndKeysInAnotherOrder",
                   "{\n  \"transactions\": [\n    {\n      \"amount\": -5,\n      \"id\": \"t1\"\n    }\n  ],\n"
                   "  \"settings\": {\n    \"currency\": \"EUR\"\n  },\n  \"activities\": []\n}"},
        LayoutCase{"ElementsWithoutIds", "{\n  \"labels\": [\n    \"a, b\",\n    {},\n    [],\n    3\n  ]\n}"}),
    [](const auto& info) { return info.param.name; });

class OtherLayout : public ::testing::TestWithParam<LayoutCase> {};

// The change itself is a plain one, setting "version" to 3, so the refusal comes from the state of
// the document and not from the change. The last check shows that a refused apply leaves the
// verbatim text as it was.
TEST_P(OtherLayout, IsKeptVerbatimAndTakesNoChangeBeforeAWholeSave) {
  DocumentText document = scanned(GetParam().text);
  EXPECT_TRUE(document.needs_full_save());
  const auto applied = document.apply({documents::MemberChange{"version", "3"}});
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.failure().text, "the document needs a whole save first");
  EXPECT_EQ(document.text(), GetParam().text);
}

// Most of these are valid JSON that departs from the canonical layout in a single way: a line
// break after the final brace is enough, and so is one nested object or list element written on
// one line. The empty text is the exception, since it is no JSON at all, and it too is kept and
// waits for a whole save.
INSTANTIATE_TEST_SUITE_P(
    Documents, OtherLayout,
    ::testing::Values(LayoutCase{"Compact", R"({"transactions":[],"settings":{"currency":"RUB"}})"},
                      LayoutCase{"FinalLineBreak", "{\n  \"version\": 2\n}\n"},
                      LayoutCase{"FourSpaces", "{\n    \"version\": 2\n}"},
                      LayoutCase{"OneLineObjectMember", "{\n  \"settings\": {\"currency\": \"RUB\"}\n}"},
                      LayoutCase{"OneLineListElement", "{\n  \"transactions\": [\n    {\"id\": \"t1\"}\n  ]\n}"},
                      LayoutCase{"Empty", ""}),
    [](const auto& info) { return info.param.name; });

// The starting text of each change case: one plain member, then a list with t1 at index 0 and t2
// at index 1. The refusal texts quote these positions and the count of 2. The text has to end in a
// line break and a brace, since cases that append a member cut exactly those two characters off
// and write their own ending.
const std::string base =
    "{\n  \"settings\": {\n    \"currency\": \"RUB\"\n  },\n  \"transactions\": [\n"
    "    {\n      \"id\": \"t1\",\n      \"amount\": 10\n    },\n"
    "    {\n      \"id\": \"t2\",\n      \"amount\": 20\n    }\n  ]\n}";

// An element text as the page sends it: rendered, then indented by 4.
std::string element(const std::string& id, int amount) {
  // The first line carries no indent because the document supplies it where the element is placed.
  // The later lines do carry theirs: six spaces for the fields and four for the closing brace. A
  // text indented as if it stood alone is refused, as the TextNotIndented case shows.
  return "{\n      \"id\": \"" + id + "\",\n      \"amount\": " + std::to_string(amount) + "\n    }";
}

// One entry of a "put" list. The index is the element's place in the finished list: a new id is
// inserted there, while a known id must already stand there, so putting t1 at index 1 of the base
// is refused. Moving known elements takes a "replace". The id is given both beside the text and
// inside it, and the two must agree; cases that need them to differ build the entry by hand.
Json put(const std::string& id, int index, int amount) {
  return {{"id", id}, {"index", index}, {"text", element(id, amount)}};
}

// One request and its outcome. The changes are kept as JSON, as a request carries them, so that
// parse_changes is exercised together with apply.
struct ChangeCase {
  std::string name;
  Json changes;
  std::string expected;  // the whole text after, or the refusal's text when `refused`
  bool refused = false;
};

class Changes : public ::testing::TestWithParam<ChangeCase> {};

// A failure to parse is turned into the same kind of result as a failure to apply, so a refused
// case checks only the message and not which of the two steps gave it. Without this, calling
// value() on a failed parse would come before any check.
TEST_P(Changes, ApplyAllOrNothing) {
  DocumentText document = scanned(base);
  auto parsed = documents::parse_changes(GetParam().changes);
  auto applied = parsed ? document.apply(parsed.value()) : Result<void>(parsed.failure());
  if (GetParam().refused) {
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.failure().text, GetParam().expected);
    // This carries the "nothing" half of the rule. In LaterChangeFailsSoNoneApplies the first
    // change leaves only t2 in the list, the second adds a member, and the third swaps t2 for t5.
    // The fourth then asks to remove t2, which is gone by that time, so it fails, and the text
    // must be the base again with none of the first three changes in it.
    EXPECT_EQ(document.text(), base);
  } else {
    ASSERT_TRUE(applied.ok()) << applied.failure().text;
    EXPECT_EQ(document.text(), GetParam().expected);
  }
}

// Takes its argument by value so that the list's name can be added to it, then wraps it as the
// only change of a request. That is why the refusals of cases built with it begin with "change 1":
// changes are numbered from 1.
const Json list_change(Json fields) {
  fields["list"] = "transactions";
  return Json::array({fields});
}

// RemoveThenInsertInIndexOrder shows the order of steps. Removing t1 leaves [t2]; t3 goes in at 0
// to give [t3, t2]; t4 goes in at 2, the end, to give [t3, t2, t4]. The request names t4 first,
// and taken in that order index 2 would lie past the end of a one-element list. So an index equal
// to the current size appends, and a larger one is refused, as index 3 is with two elements. A
// list that becomes empty is written as [] on its member's line, and a put to an absent list
// creates it as the last member.
INSTANTIATE_TEST_SUITE_P(
    Forms, Changes,
    ::testing::Values(
        ChangeCase{"MemberSet", Json::array({{{"member", "settings"}, {"text", "{\n    \"currency\": \"EUR\"\n  }"}}}),
                   "{\n  \"settings\": {\n    \"currency\": \"EUR\"\n  },\n  \"transactions\": [\n"
                   "    {\n      \"id\": \"t1\",\n      \"amount\": 10\n    },\n"
                   "    {\n      \"id\": \"t2\",\n      \"amount\": 20\n    }\n  ]\n}"},
        ChangeCase{"MemberAppended", Json::array({{{"member", "версия"}, {"text", "3"}}}),
                   base.substr(0, base.size() - 2) + ",\n  \"версия\": 3\n}"},
        ChangeCase{"PutKnownIdInPlace", list_change({{"put", {put("t2", 1, 25)}}}),
                   "{\n  \"settings\": {\n    \"currency\": \"RUB\"\n  },\n  \"transactions\": [\n"
                   "    {\n      \"id\": \"t1\",\n      \"amount\": 10\n    },\n"
                   "    {\n      \"id\": \"t2\",\n      \"amount\": 25\n    }\n  ]\n}"},
        ChangeCase{"RemoveThenInsertInIndexOrder",
                   list_change({{"remove", {"t1"}}, {"put", {put("t4", 2, 4), put("t3", 0, 3)}}}),
                   "{\n  \"settings\": {\n    \"currency\": \"RUB\"\n  },\n  \"transactions\": [\n"
                   "    {\n      \"id\": \"t3\",\n      \"amount\": 3\n    },\n"
                   "    {\n      \"id\": \"t2\",\n      \"amount\": 20\n    },\n"
                   "    {\n      \"id\": \"t4\",\n      \"amount\": 4\n    }\n  ]\n}"},
        ChangeCase{
            "ReplaceReorders",
            list_change({{"replace",
                          {{{"id", "t2"}, {"text", element("t2", 20)}}, {{"id", "t1"}, {"text", element("t1", 10)}}}}}),
            "{\n  \"settings\": {\n    \"currency\": \"RUB\"\n  },\n  \"transactions\": [\n"
            "    {\n      \"id\": \"t2\",\n      \"amount\": 20\n    },\n"
            "    {\n      \"id\": \"t1\",\n      \"amount\": 10\n    }\n  ]\n}"},
        ChangeCase{"ReplaceEmpties", list_change({{"replace", Json::array()}}),
                   "{\n  \"settings\": {\n    \"currency\": \"RUB\"\n  },\n  \"transactions\": []\n}"},
        ChangeCase{"PutCreatesTheList",
                   Json::array({{{"list", "goals"},
                                 {"put", {{{"id", "g1"}, {"index", 0}, {"text", "{\n      \"id\": \"g1\"\n    }"}}}}}}),
                   base.substr(0, base.size() - 2) + ",\n  \"goals\": [\n    {\n      \"id\": \"g1\"\n    }\n  ]\n}"},
        ChangeCase{"UnknownIdRemoved", list_change({{"remove", {"t9"}}}),
                   "change 1: list \"transactions\": unknown id \"t9\"", true},
        ChangeCase{"IndexOutOfRange", list_change({{"put", {put("t3", 3, 3)}}}),
                   "change 1: list \"transactions\": index 3 is out of range (2 elements)", true},
        ChangeCase{"KnownIdElsewhere", list_change({{"put", {put("t1", 1, 1)}}}),
                   "change 1: list \"transactions\": id \"t1\" is at index 0, not 1", true},
        ChangeCase{"DuplicatePut", list_change({{"put", {put("t3", 0, 3), put("t3", 1, 3)}}}),
                   "change 1: list \"transactions\": duplicate id \"t3\"", true},
        ChangeCase{
            "DuplicateReplace",
            list_change({{"replace",
                          {{{"id", "t1"}, {"text", element("t1", 1)}}, {{"id", "t1"}, {"text", element("t1", 1)}}}}}),
            "change 1: list \"transactions\": duplicate id \"t1\"", true},
        ChangeCase{"TextIdDiffers", list_change({{"put", {{{"id", "t3"}, {"index", 0}, {"text", element("t4", 4)}}}}}),
                   "change 1: list \"transactions\": the text's id is not \"t3\"", true},
        ChangeCase{"TextNotJson",
                   list_change({{"put", {{{"id", "t3"}, {"index", 0}, {"text", "{\n      \"id\": \"t3\",\n    }"}}}}}),
                   "change 1: list \"transactions\": the text is not JSON", true},
        ChangeCase{"TextNotIndented",
                   list_change({{"put", {{{"id", "t3"}, {"index", 0}, {"text", "{\n  \"id\": \"t3\"\n}"}}}}}),
                   "change 1: list \"transactions\": the text is not laid out for its depth", true},
        ChangeCase{"MemberGivenAnArray", Json::array({{{"member", "goals"}, {"text", "[]"}}}),
                   "change 1: member \"goals\": an array is changed by a list change", true},
        ChangeCase{"MemberChangeOnAList", Json::array({{{"member", "transactions"}, {"text", "1"}}}),
                   "change 1: member \"transactions\" is a list", true},
        ChangeCase{"ListChangeOnAMember", Json::array({{{"list", "settings"}, {"remove", {"x"}}}}),
                   "change 1: list \"settings\" is not a list", true},
        ChangeCase{"ReplaceWithRemove", list_change({{"replace", Json::array()}, {"remove", {"t1"}}}),
                   "change 1: \"replace\" goes without \"remove\" and \"put\"", true},
        ChangeCase{"LaterChangeFailsSoNoneApplies",
                   Json::array({{{"list", "transactions"}, {"replace", {{{"id", "t2"}, {"text", element("t2", 2)}}}}},
                                {{"member", "version"}, {"text", "3"}},
                                {{"list", "transactions"}, {"remove", {"t2"}}, {"put", {put("t5", 0, 5)}}},
                                {{"list", "transactions"}, {"remove", {"t2"}}}}),
                   "change 4: list \"transactions\": unknown id \"t2\"", true}),
    [](const auto& info) { return info.param.name; });

// Splits of one text into pieces: every boundary against the 8-byte words the
// digest reads, and empty pieces.
class DigestInPieces : public ::testing::TestWithParam<std::vector<std::size_t>> {};

// The text is 76 bytes long and holds Cyrillic letters and an emoji, so cuts may fall inside a
// character; the digest works on bytes and must not care.
TEST_P(DigestInPieces, EqualsTheDigestOfTheWholeText) {
  const std::string text = "{\n  \"transactions\": [\n    {\n      \"id\": \"Кофе ☕\"\n    }\n  ],\n  \"v\": 1\n}";
  // The length of the whole text is given before any piece is added, so a caller has to know the
  // total size up front.
  documents::Digest running(text.size());
  std::size_t at = 0;
  for (const std::size_t size : GetParam()) {
    running.add(std::string_view(text).substr(at, size));
    at += size;
  }
  // Whatever the listed sizes did not cover goes in last. With no sizes listed this is the whole
  // text in one piece. The sizes must not add up to more than 76, or substr throws.
  running.add(std::string_view(text).substr(at));
  EXPECT_EQ(running.finish(), documents::digest(text));
}

// Seventy pieces of one byte leave 6 bytes for the tail. The sizes 7, 2, 8 end at bytes 7, 9 and
// 17, so pieces both stop short of a word and run across its edge; that split ends at byte 42, in
// the middle of the first Cyrillic letter. The sizes 8, 8, 8, 16 keep to word boundaries
// throughout. Tests are named by index because a vector of sizes gives no usable name.
INSTANTIATE_TEST_SUITE_P(Splits, DigestInPieces,
                         ::testing::Values(std::vector<std::size_t>{}, std::vector<std::size_t>{0, 0, 3},
                                           std::vector<std::size_t>(70, 1),
                                           std::vector<std::size_t>{7, 2, 8, 0, 15, 1, 9},
                                           std::vector<std::size_t>{8, 8, 8, 16},
                                           std::vector<std::size_t>{5, 3, 13, 3}),
                         [](const auto& info) { return "Split" + std::to_string(info.index); });

TEST(DocumentPieces, JoinToTheTextTheModelWasScannedFrom) {
  const std::string text =
      "{\n  \"transactions\": [\n    {\n      \"id\": \"t1\"\n    },\n    3\n  ],\n"
      "  \"goals\": [],\n  \"settings\": {\n    \"currency\": \"EUR\"\n  }\n}";
  // The three texts take different paths: a list with an element that is not an object and an
  // empty list beside it, an object with no members, and a one-line text that is kept verbatim.
  // The pieces are views that own no bytes, so the snapshot stays in a variable while they are
  // joined.
  for (const std::string& original : {text, std::string("{}"), std::string("{\"kept\": \"verbatim\"}")}) {
    const auto snapshot = scanned(original).snapshot();
    std::string joined;
    for (const std::string_view piece : documents::pieces(snapshot)) joined += piece;
    EXPECT_EQ(joined, original);
  }
}

// No space or line break outside a string.
bool is_compact(std::string_view text) {
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The escape is looked at before the quote. In \" the skipped character is the quote, so the
    // string stays open; in \\" the second backslash is skipped and the quote after it does close
    // the string. Spaces inside strings are therefore never counted against the text.
    const char c = text[at];
    if (in_string && c == '\\')
      ++at;
    else if (c == '"')
      in_string = !in_string;
    else if (!in_string && (c == ' ' || c == '\n' || c == '\r' || c == '\t'))
      return false;
  }
  return true;
}

TEST(CompactText, HoldsTheSameValueWithoutSpacesBetweenTokens) {
  // The strings hold commas, colons, brackets, escaped quotes and a trailing escaped backslash,
  // each of which could mislead a pass that drops spaces without tracking where strings begin and
  // end. The last text is kept verbatim by the scan, yet it is JSON and so must come out compact
  // too.
  const std::vector<std::string> documents = {
      "{}",
      "{\n  \"transactions\": [\n    {\n      \"id\": \"t1\",\n      \"note\": \"Кофе ☕ и 🎉 , : [ ]\",\n"
      "      \"tags\": [\n        \"еда\"\n      ]\n    },\n    {\n      \"id\": \"t2\",\n"
      "      \"note\": \"\\\"quoted\\\" \\n line \\\\\"\n    }\n  ],\n  \"goals\": [],\n  \"settings\": {}\n}",
      "{\n  \"settings\": {\n    \"sum\": 0.30000000000000004,\n    \"big\": 1e+21,\n    \"zero\": -0\n  },\n"
      "  \"version\": 2,\n  \"name\": null,\n  \"flags\": [\n    true,\n    false\n  ]\n}",
      // Spelt as another tool spells JSON, and laid out otherwise: still JSON.
      "{\n  \"amounts\": [\n    {\n      \"id\": \"t1\",\n      \"amount\": 1762.0\n    }\n  ]\n}",
      "{ \"kept\" : [ 1 , \"verbatim text\" ] }",
  };
  for (const std::string& text : documents) {
    SCOPED_TRACE(text);
    const std::string compact = documents::render_compact(scanned(text).snapshot());
    EXPECT_TRUE(is_compact(compact)) << compact;
    // Compares values, not spelling: to Json, 1762.0 and 1762 are equal, so this check alone would
    // not notice a number being rewritten.
    EXPECT_EQ(Json::parse(compact), Json::parse(text));
  }
  // Changes keep a JSON document JSON: the texts they bring are checked.
  DocumentText changed = scanned(documents[1]);
  // This document has no "version", so the change appends it as the last member, which is why the
  // check below can look at the end of the text. The new value spans several lines, indented for a
  // member, and its line breaks must go while the space inside "the page" stays.
  ASSERT_TRUE(changed.apply({documents::MemberChange{"version", "{\n    \"of\": \"the page\"\n  }"}}).ok());
  const std::string compact = documents::render_compact(changed.snapshot());
  EXPECT_TRUE(compact.ends_with(",\"version\":{\"of\":\"the page\"}}")) << compact;
}

// Taking the spaces out of a text that is not JSON could give JSON that means something else.
TEST(CompactText, LeavesATextThatIsNotJsonAsItIs) {
  // Without its spaces the first text would hold the single number 12 in place of 1 and 2, and the
  // second would turn "tru e" into a valid true. The third is cut off in the middle of a list.
  for (const std::string& text : {std::string("{\n  \"amounts\": [\n    1 2\n  ]\n}"),
                                  std::string("{\n  \"note\": tru e\n}"), std::string("{ \"cut\": [1, ")}) {
    SCOPED_TRACE(text);
    const auto snapshot = scanned(text).snapshot();
    EXPECT_EQ(documents::render_compact(snapshot), documents::render(snapshot));
    EXPECT_EQ(documents::render_compact(snapshot), text);
  }
}

// The two parts a reader gets, put back together: the list goes back to its place.
TEST(PartedDocument, PutBackTogetherIsTheWholeDocument) {
  const std::string journal =
      "\"activities\": [\n    {\n      \"id\": \"a1\",\n      \"title\": \"Расход 💸\"\n    }\n  ]";
  // The list stands last, first, in the middle and alone, so the place to put it back is tried at
  // each end and between other members.
  const std::vector<std::string> documents = {
      "{\n  \"settings\": {\n    \"currency\": \"EUR\"\n  },\n  \"transactions\": [],\n  " + journal + "\n}",
      "{\n  " + journal + ",\n  \"goals\": [\n    {\n      \"id\": \"g1\"\n    }\n  ]\n}",
      "{\n  \"settings\": {},\n  " + journal + ",\n  \"goals\": []\n}",
      "{\n  \"activities\": []\n}",
  };
  for (const std::string& text : documents) {
    SCOPED_TRACE(text);
    auto parted = documents::part_off(scanned(text).snapshot(), "activities");
    ASSERT_TRUE(parted.has_value());
    const auto first = Json::parse(documents::render(parted->first));
    const auto later = Json::parse(documents::render(parted->later));
    // The later part must hold the list and nothing else, or the first part and the later one
    // would overlap.
    ASSERT_EQ(later.size(), 1u);
    EXPECT_FALSE(first.contains("activities"));
    Json whole = Json::object();
    // Counts the members of the first part while they are copied. When the count reaches the
    // recorded place, the list goes in before the member that now stands there. For the list in
    // the middle, place is 1: "settings" is copied, then the list, then "goals".
    std::size_t place = 0;
    for (const auto& [key, value] : first.items()) {
      if (place++ == parted->place) whole["activities"] = later["activities"];
      whole[key] = value;
    }
    // A list that stood last has a place equal to the number of remaining members, which the loop
    // above never reaches. The same line handles the document with no other member, where both are
    // 0.
    if (parted->place == first.size()) whole["activities"] = later["activities"];
    EXPECT_EQ(whole.dump(2), Json::parse(text).dump(2));
  }
  // Nothing to part: no such list, a member of that name that is not a list, a verbatim text.
  for (const std::string& text : {std::string("{\n  \"goals\": []\n}"), std::string("{\n  \"activities\": 3\n}"),
                                  std::string("{\"activities\": []}")}) {
    // The snapshot is moved into the call and then rendered again. This relies on part_off leaving
    // its argument untouched when it returns no value.
    auto snapshot = scanned(text).snapshot();
    EXPECT_FALSE(documents::part_off(std::move(snapshot), "activities").has_value()) << text;
    EXPECT_EQ(documents::render(snapshot), text);  // left whole, to be answered whole
  }
}

// A long history's first screen takes the recent records; the older ones come later.
TEST(OlderRecords, LeaveOnlyWhatReadsPlainlyAsOlder) {
  // A record's text and whether it is expected among the older ones when the recent part starts at
  // 2026-12.
  struct Element {
    std::string text;
    bool older;
  };
  // Doubt keeps a record among the recent ones. The escaped date decodes to 2026-01-01 and the
  // escaped key to "date", yet both records stay, because neither reads so without decoding. A
  // missing date, a number and a bare year stay as well. Only the record's own date counts: the
  // nested 2030-01-01 and the quoted 2020-01 with its brace inside the note must not hide the real
  // 2026-11-30.
  const std::vector<Element> elements = {
      {"{\n      \"id\": \"old\",\n      \"date\": \"2026-10-31\",\n      \"amount\": 12.5,\n      \"type\": "
       "\"expense\"\n    }",
       true},
      {"{\n      \"id\": \"this month\",\n      \"date\": \"2026-12-01T00:00:00.000Z\",\n      \"amount\": 1\n    }",
       false},
      {"{\n      \"id\": \"future\",\n      \"date\": \"2027-01-05\"\n    }", false},
      {"{\n      \"id\": \"last month, nested and Cyrillic\",\n      \"note\": \"«дата»: \\\"2020-01\\\" }\",\n"
       "      \"tags\": [\n        {\n          \"date\": \"2030-01-01\"\n        }\n      ],\n      \"date\": "
       "\"2026-11-30\",\n"
       "      \"goalId\": \"g1\"\n    }",
       true},
      {"{\n      \"id\": \"no date\",\n      \"amount\": 3\n    }", false},
      {"{\n      \"id\": \"a number for a date\",\n      \"date\": 20261001\n    }", false},
      {"{\n      \"id\": \"too short\",\n      \"date\": \"2026\"\n    }", false},
      {"{\n      \"id\": \"escaped date\",\n      \"date\": \"\\u0032026-01-01\"\n    }", false},
      {"{\n      \"id\": \"escaped key\",\n      \"d\\u0061te\": \"2020-01-01\"\n    }", false},
      {"{\n      \"id\": \"date repeated: the last counts\",\n      \"date\": \"2020-01-01\",\n      \"date\": "
       "\"2026-12-02\"\n    }",
       false},
      {"{\n      \"id\": \"another tool's spacing\" ,\n  \"date\" :\"2021-03-04\",\"amount\":1762.0\n    }", true},
  };
  std::string text = "{\n  \"settings\": {},\n  \"transactions\": [\n";
  // The elements are joined by hand and not through Json, since parsing and writing them again
  // would lose the escapes, the repeated key and the odd spacing that they are there to test.
  for (std::size_t index = 0; index < elements.size(); ++index)
    text += (index ? ",\n    " : "    ") + elements[index].text;
  text += "\n  ]\n}";
  auto snapshot = scanned(text).snapshot();
  const documents::RecentPart recent{"transactions", "date", "2026-12"};
  // Does two things at once: the older records are returned, and the snapshot passed in is left
  // with the recent ones only. The checks below read both sides, so that no record is lost or
  // given twice.
  const auto older = documents::take_older(snapshot, recent);
  ASSERT_TRUE(older.has_value());

  Json expected_recent = Json::array();
  Json expected_older = Json::array();
  for (const auto& element : elements)
    (element.older ? expected_older : expected_recent).push_back(Json::parse(element.text));
  EXPECT_EQ(Json::parse(documents::render_compact(snapshot))["transactions"], expected_recent);
  ASSERT_EQ(older->size(), expected_older.size());

  // The fields the reader asked for, in the older records' order, null where absent.
  EXPECT_EQ(Json::parse(documents::render_fields(*older, {"amount", "goalId", "date"}, snapshot.form)),
            Json::parse(R"({"amount":[12.5,null,1762.0],"goalId":[null,"g1",null],)"
                        R"("date":["2026-10-31","2026-11-30","2021-03-04"]})"));
  // With no records each requested field still gets its array, so a reader finds the key either
  // way.
  EXPECT_EQ(documents::render_fields({}, {"amount"}, snapshot.form), "{\"amount\":[]}");
  // Looks in the text itself because the parsed comparison above would accept 1762 for 1762.0.
  EXPECT_NE(documents::render_fields(*older, {"amount"}, snapshot.form).find("1762.0"),
            std::string::npos);  // spelt as stored

  // The page's own layout is read line by line, where escapes and spellings are the page's: every record
  // whose date string begins with an earlier month is older.
  Json page_written = Json::parse(text);
  Json& records = page_written["transactions"];
  records.erase(records.end() - 1);  // the one in another tool's spelling
  // Parsing decoded the escapes and kept the last of the repeated dates, and passing false makes
  // dump write characters beyond ASCII as they are. The records with the escaped date and the
  // escaped key now read plainly and count as older.
  const std::string stringified = page_written.dump(2, ' ', false);
  // Guards the premise of what follows: were the text not recognised as stringified, the checks
  // below would pass or fail for the other way of reading.
  ASSERT_EQ(storage::json_form(stringified), storage::JsonForm::stringified);
  auto page_snapshot = scanned(stringified).snapshot();
  const auto page_older = documents::take_older(page_snapshot, recent);
  ASSERT_TRUE(page_older.has_value());
  Json recent_expected = Json::array();
  Json fields_expected = {{"amount", Json::array()}, {"goalId", Json::array()}};
  for (const auto& record : records) {
    // A record without a date gives null here, which is not a string and so stays recent. The
    // length is tested before the comparison because "2026" would otherwise sort before "2026-12"
    // and be taken for older.
    const auto date = record.value("date", Json());
    const bool older_record =
        date.is_string() && date.get<std::string>().size() >= 7 && date.get<std::string>().substr(0, 7) < "2026-12";
    if (!older_record) recent_expected.push_back(record);
    for (const auto* field : {"amount", "goalId"}) {
      if (older_record) fields_expected[field].push_back(record.value(field, Json()));
    }
  }
  EXPECT_EQ(Json::parse(documents::render_compact(page_snapshot))["transactions"], recent_expected);
  EXPECT_EQ(Json::parse(documents::render_fields(*page_older, {"amount", "goalId"}, page_snapshot.form)),
            fields_expected);
  // The four are the record of October, the one of 30 November, and the two whose escapes were
  // decoded. The expectation above is computed by a loop, so this fixed number makes sure that the
  // loop did not agree on too few.
  EXPECT_EQ(page_older->size(), 4u);

  // The older records' identity is that of their texts, joined by commas: another text, another identity.
  std::string joined;
  for (const auto& element : *older) joined += (joined.empty() ? "" : ",") + std::string(*element);
  EXPECT_EQ(documents::digest_of(*older), documents::digest(joined));
  EXPECT_NE(documents::digest_of(*older), documents::digest_of(*page_older));

  // Nothing is left out of a text kept verbatim, a list that is absent, or for a month that is not one.
  for (const char* from : {"2026-1", "2026/12", "2026-12-01", ""}) {
    // Scanned anew for each month because the earlier snapshot has already given up its older
    // records. The months fail in different ways: one digit short, a slash for the hyphen, a full
    // date, and nothing at all.
    auto whole = scanned(text).snapshot();
    EXPECT_FALSE(documents::take_older(whole, {"transactions", "date", from}).has_value()) << from;
  }
  // The record's date lies well before the month, so only the verbatim form can be why nothing is
  // taken out.
  auto verbatim = scanned("{\"transactions\": [{\"date\": \"2020-01-01\"}]}").snapshot();
  EXPECT_FALSE(documents::take_older(verbatim, recent).has_value());
  auto other = scanned(text).snapshot();
  EXPECT_FALSE(documents::take_older(other, {"goals", "date", "2026-12"}).has_value());
}

// A long history is read in parts on several threads: the records keep their order either way.
TEST(OlderRecords, KeepTheirOrderInALongHistory) {
  for (const bool page_spelling : {true, false}) {
    SCOPED_TRACE(page_spelling ? "the page's spelling" : "another tool's spelling");
    Json document = {{"transactions", Json::array()}};
    Json expected_recent = Json::array();
    Json expected_amounts = Json::array();
    for (int index = 0; index < 50000; ++index) {
      // Every third record is recent, beginning with record 0, which makes 16667 recent and 33333
      // older ones. As the two kinds alternate through the whole list, parts put together in the
      // wrong order would show up in either result.
      const bool older = index % 3 != 0;
      Json record = {
          {"id", "tx-" + std::to_string(index)}, {"amount", index}, {"date", older ? "2025-01-01" : "2026-12-01"}};
      document["transactions"].push_back(record);
      (older ? expected_amounts : expected_recent).push_back(older ? Json(index) : record);
    }
    std::string text = document.dump(2, ' ', false);
    // Changes the first record only: the 11 characters replaced are the key, the colon, the space
    // and the 0. JSON.stringify would write 0 and not 0.0, so this one number is enough to move
    // the whole text from the stringified form to plain JSON, as the assertion on the form
    // confirms.
    if (!page_spelling) text.replace(text.find("\"amount\": 0"), 11, "\"amount\": 0.0");
    auto snapshot = scanned(text).snapshot();
    ASSERT_EQ(snapshot.form, page_spelling ? storage::JsonForm::stringified : storage::JsonForm::json);
    const auto older = documents::take_older(snapshot, {"transactions", "date", "2026-12"});
    ASSERT_TRUE(older.has_value());
    // Record 0 is recent, so it is also the first of the expected recent records, and its amount
    // follows the change made to the text.
    if (!page_spelling) expected_recent[0]["amount"] = 0.0;
    EXPECT_EQ(Json::parse(documents::render_compact(snapshot))["transactions"], expected_recent);
    EXPECT_EQ(Json::parse(documents::render_fields(*older, {"amount"}, snapshot.form))["amount"], expected_amounts);
  }
}

}  // namespace
}  // namespace zembra::host::testing
