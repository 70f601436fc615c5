/*
 * Checks window_size_for against a table of work areas, from large screens down to unusable sizes,
 * with one parameterised test per row.
 */
#include <gtest/gtest.h>

#include "platform/window_size.hpp"

namespace zembra::host {
namespace {

struct Case {
  const char* name;
  WindowSize work_area;
  WindowSize expected;
};

class WindowSizeFor : public ::testing::TestWithParam<Case> {};

TEST_P(WindowSizeFor, FitsTheWorkArea) { EXPECT_EQ(window_size_for(GetParam().work_area), GetParam().expected); }

// Width and height are limited separately: 480x900 cuts the width to 480 and still gives the full
// height of 800. Zero or negative areas fall back to 550x800 instead of producing an empty window.
INSTANTIATE_TEST_SUITE_P(Rows, WindowSizeFor,
                         ::testing::Values(Case{"LargeScreen", {1920, 1050}, {550, 800}},
                                           Case{"ExactlyTheDesignedSize", {550, 800}, {550, 800}},
                                           Case{"LaptopWithPanel", {1366, 728}, {550, 728}},
                                           Case{"ShortScreen", {1024, 700}, {550, 700}},
                                           Case{"NarrowScreen", {480, 900}, {480, 800}},
                                           Case{"UnknownWorkArea", {0, 0}, {550, 800}},
                                           Case{"NonsenseWorkArea", {-1, -40}, {550, 800}}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zembra::host
