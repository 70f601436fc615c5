/*
 * Holds the JSON checker to two outside standards: nlohmann's parser for what counts as JSON, and
 * the browser's own writing for layout and number spelling. Tables of named rows cover is_json()
 * and json_form(), and two lists cover is_javascript_number_text(). A last test makes thousands of
 * damaged documents and compares is_json() with the parser on each one that is still UTF-8, which
 * reaches mistakes no table row thought of.
 */
#include "storage/json_check.hpp"
#include "storage/files.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cctype>
#include <random>
#include <string>

namespace zembra::host::storage {
namespace {

// A text and the answer is_json() must give. The same answer is also put to nlohmann, which
// catches a wrong row, unless as_the_parser is false because the two are meant to differ.
struct Case {
  const char* name;
  std::string text;
  bool json;
  bool as_the_parser = true;  // nlohmann takes a NUL for the end of the text
};

class JsonCheck : public testing::TestWithParam<Case> {};

TEST_P(JsonCheck, AnswersAsTheParserDoes) {
  const Case& row = GetParam();
  EXPECT_EQ(is_json(row.text), row.json);
  if (row.as_the_parser) {
    EXPECT_EQ(nlohmann::json::accept(row.text), row.json) << "the row disagrees with the parser";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonCheck,
    testing::Values(
        Case{"document",
             "{\n  \"a\": [\n    {\n      \"id\": \"x\",\n      \"n\": -0.5e+3\n    }\n  ],\n  \"b\": {}\n}", true},
        Case{"scalars", " 5 ", true}, Case{"literals", "[true,false,null]", true},
        Case{"numbers", "[0,-0,1.25,1e21,5E-7,3565.0,-12]", true},
        Case{"escapes", R"(["\" \\ \/ \b \f \n \r \t \u00e9 \ud83d\ude00"])", true},
        Case{"utf8 text", "[\"Зарплата 💸\"]", true}, Case{"empty containers", "[{},[],{\"\":[]}]", true},
        // Long strings are taken eight bytes at a time: what ends a plain run at each place in a word.
        Case{"escape after eight plain bytes", R"(["abcdefgh\"ijklmnopq\\"])", true},
        Case{"strings ending on and across word bounds", "[\"abcdefg\",\"abcdefghijklmnop\",\"Жж\x7f\"]", true},
        Case{"control character after nine plain bytes", "[\"abcdefghi\x01jklmnop\"]", false},
        Case{"line break deep in a long string", "[\"abcdefghijklmnopqrstu\nvw\"]", false}, Case{"empty", "", false},
        Case{"only space", "  \n", false}, Case{"two values", "{} {}", false}, Case{"trailing comma", "[1,]", false},
        Case{"trailing member comma", "{\"a\":1,}", false}, Case{"missing colon", "{\"a\" 1}", false},
        Case{"key not text", "{1:2}", false}, Case{"cut document", "{\n  \"a\": [\n    {\n      \"id\": \"x\"", false},
        Case{"unclosed string", "[\"abc]", false}, Case{"leading zero", "[01]", false},
        Case{"bare point", "[1.]", false}, Case{"bare exponent", "[1e]", false}, Case{"plus sign", "[+1]", false},
        Case{"lone minus", "[-]", false}, Case{"fraction only", "[.5]", false},
        Case{"control character in text", "[\"a\tb\"]", false}, Case{"unknown escape", R"(["\x"])", false},
        Case{"short unicode escape", R"(["\u12"])", false}, Case{"lone high surrogate", R"(["\ud83d"])", false},
        Case{"lone low surrogate", R"(["\ude00"])", false}, Case{"misspelt literal", "[tru]", false},
        Case{"comment", "[1] // no", false}, Case{"mismatched closing", "[1}", false},
        Case{"NUL after the value", std::string("[1]\0", 4), false, false}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name = info.param.name;
      // GoogleTest allows only letters, digits and underscores here, so "two values" becomes
      // "two_values". Names that differ only in punctuation would end up the same and clash. The
      // cast is needed because isalnum() is undefined for negative char values.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

struct FormCase {
  const char* name;
  std::string text;
  JsonForm form;
};

class JsonFormOf : public testing::TestWithParam<FormCase> {};

TEST_P(JsonFormOf, TellsTheStringifiedLayoutFromOtherJson) { EXPECT_EQ(json_form(GetParam().text), GetParam().form); }

constexpr auto stringified = JsonForm::stringified;
constexpr auto other_json = JsonForm::json;

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonFormOf,
    testing::Values(FormCase{"document",
                             "{\n  \"a\": [\n    {\n      \"id\": \"x\",\n      \"n\": -500,\n      \"e\": []\n    }\n "
                             " ],\n  \"b\": {}\n}",
                             stringified},
                    FormCase{"scalar", "5", stringified}, FormCase{"empty object", "{}", stringified},
                    FormCase{"raw text and short escapes", "[\n  \"Зарплата 💸 \\\" \\\\ \\n \\t \\u001f\"\n]",
                             stringified},
                    FormCase{"number spelt by another tool", "{\n  \"amount\": 3565.0\n}", other_json},
                    FormCase{"one line", "{\"a\":1}", other_json},
                    FormCase{"space in empty", "[\n  { }\n]", other_json},
                    FormCase{"no space after colon", "{\n  \"a\":1\n}", other_json},
                    FormCase{"four-space indent", "{\n    \"a\": 1\n}", other_json},
                    FormCase{"deeper layout off", "{\n  \"a\": [\n    {\"id\": \"x\"}\n  ]\n}", other_json},
                    FormCase{"trailing line break", "{\n  \"a\": 1\n}\n", other_json},
                    FormCase{"escaped slash", "[\n  \"a\\/b\"\n]", other_json},
                    FormCase{"escaped letter", "[\n  \"\\u00e9\"\n]", other_json},
                    FormCase{"upper-case escape", "[\n  \"\\u001F\"\n]", other_json},
                    FormCase{"escaped line break", "[\n  \"\\u000a\"\n]", other_json},
                    FormCase{"escaped emoji", "[\n  \"\\ud83d\\ude00\"\n]", other_json},
                    FormCase{"not JSON", "{", JsonForm::not_json}),
    [](const testing::TestParamInfo<FormCase>& info) {
      std::string name = info.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// As Number.prototype.toString spells the value each token reads as.
TEST(JavascriptNumberText, MatchesWhatTheBrowserWrites) {
  // JavaScript writes plain digits from 1e-6 up to but not including 1e21 and an exponent outside
  // that range. Hence 999999999999999900000 is written in full, while 1e+21 and 1e-7 are not.
  for (const char* spelt : {"0",
                            "7",
                            "-12",
                            "3565",
                            "3565.5",
                            "0.1",
                            "0.30000000000000004",
                            "4412.68",
                            "-0.000001",
                            "1e-7",
                            "5e-7",
                            "1.5e-7",
                            "1e+21",
                            "1.2345e+21",
                            "999999999999999900000",
                            "123456789012345680",
                            "1.7976931348623157e+308",
                            "5e-324",
                            "100",
                            "0.000123"}) {
    EXPECT_TRUE(is_javascript_number_text(spelt)) << spelt;
  }
  // Each of these reads as a number that JavaScript spells differently: 123456789012345678 comes
  // back as 123456789012345680, 1e21 gains a plus sign, -0 loses its minus, and 1e400 overflows to
  // Infinity.
  for (const char* other : {"-0", "3565.0", "1.50", "0.0", "1E5", "1e5", "1e21", "1e+021", "5e-07", "0.0000001",
                            "123456789012345678", "0.1000000000000000055511151231257827", "1e400", "-0.0"}) {
    EXPECT_FALSE(is_javascript_number_text(other)) << other;
  }
}

// Damaged copies of a document, cut, with bytes changed, removed or doubled:
// the check must agree with the parser on every one.
TEST(JsonCheckAgainstParser, AgreesOnDamagedDocuments) {
  const std::string document =
      "{\n  \"settings\": {\n    \"initialBalance\": 0,\n    \"currency\": \"RUB\"\n  },\n  \"transactions\": [\n"
      "    {\n      \"id\": \"tx-1\",\n      \"amount\": 4412.68,\n      \"note\": \"\\u00e9 \\ud83d\\ude00 "
      "Зарплата\"\n    },\n"
      "    {\n      \"id\": \"tx-2\",\n      \"amount\": -1e-7,\n      \"tags\": [true, false, null, [], {}]\n    }\n  "
      "]\n}";
  // Drawn from characters that mean something in JSON, so that many edits land near the line
  // between valid and invalid.
  const std::string alphabet = "{}[]\":,.-+eE0123456789 \n\\utfnrl/xa";
  // The seed is fixed and the standard defines this generator's output exactly, so a failing trial
  // comes back on every run. Drawing with % keeps that true across standard libraries, which a
  // distribution object would not promise.
  std::mt19937 random(20261215);
  for (int trial = 0; trial < 20000; ++trial) {
    std::string text = document;
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      const std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          text[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          text.erase(at, 1);
          break;
        case 2:
          text.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        default:
          text.resize(at);
          break;
      }
      // The next edit would take a remainder by a size of zero. The empty text still goes on to
      // the comparison below.
      if (text.empty()) break;
    }
    // An edit can split a two-byte letter of the note, leaving text that is no longer UTF-8.
    if (!is_valid_utf8(text)) continue;  // files are read as UTF-8 text first
    ASSERT_EQ(is_json(text), nlohmann::json::accept(text)) << text;
  }
}

}  // namespace
}  // namespace zembra::host::storage
