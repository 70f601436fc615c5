/*
 * Checks that decode_request accepts a command text with an args object, and that anything else,
 * including nesting past the cap, is refused with an exact message. Each RequestCase row feeds one
 * parameterised test, and nested_args builds the rows that probe the cap from both sides.
 */
#include <gtest/gtest.h>

#include "bridge/request.hpp"

namespace zembra::host::testing {
namespace {

// The outer object and args add two levels of their own, so nested_args(62) is 64 deep and passes,
// while nested_args(63) is 65 deep and is refused.
std::string nested_args(std::size_t levels) {
  return R"({"command":"save_zembra_data","args":{"data":)" + std::string(levels, '[') + std::string(levels, ']') +
         "}}";
}

struct RequestCase {
  std::string name;
  std::string text;
  std::string failure;  // empty: decodes
};

class DecodeRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(DecodeRequest, AcceptsOnlyTheShimShapeWithinTheNestingCap) {
  const auto request = decode_request(GetParam().text);
  // An empty failure text selects the accepting branch, so a row that expects a refusal must spell
  // out its whole message.
  if (GetParam().failure.empty()) {
    ASSERT_TRUE(request.ok()) << request.failure().text;
    EXPECT_EQ(request.value().command, "save_zembra_data");
  } else {
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.failure().text, GetParam().failure);
  }
}

// Broken JSON and wrong member types share this one answer.
const std::string shape = R"(expected {"command": text, "args": object})";

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeRequest,
    ::testing::Values(
        RequestCase{"Plain", R"({"command":"save_zembra_data","args":{"data":"x"}})", ""},
        RequestCase{"AtTheCap", nested_args(max_request_nesting - 2), ""},
        RequestCase{"BracketsInsideTextDoNotCount",
                    R"({"command":"save_zembra_data","args":{"data":")" + std::string(500, '[') + R"(\"{"}})", ""},
        RequestCase{"OneLevelTooDeep", nested_args(max_request_nesting - 1), "nested deeper than 64 levels"},
        // Deep enough to overflow the stack of a recursive copy.
        RequestCase{"HundredThousandLevels", nested_args(100000), "nested deeper than 64 levels"},
        RequestCase{"NotJson", "{\"command\":", shape}, RequestCase{"NotAnObject", "[1]", shape},
        RequestCase{"CommandNotText", R"({"command":1,"args":{}})", shape},
        RequestCase{"ArgsMissing", R"({"command":"save_zembra_data"})", shape},
        RequestCase{"ArgsNotAnObject", R"({"command":"save_zembra_data","args":[]})", shape}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zembra::host::testing
