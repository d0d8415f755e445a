// SPDX-License-Identifier: MIT
// A failed comparison of colours names them: "clSilver (#C0C0C0)", not 12632256.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "Colours.h"

namespace {

struct ColourCase {
  const char* name;
  core::TColor colour;
  const char* shown;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColourPrinting : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourPrinting, ShowsTheNameAndTheValue) {
  EXPECT_EQ(testing::PrintToString(GetParam().colour), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Colours, ColourPrinting,
    ::testing::Values(ColourCase{"Silver", core::TColor{0xC0C0C0}, "clSilver (#C0C0C0)"},
                      ColourCase{"Gray", core::TColor{0x808080}, "clGray (#808080)"},
                      ColourCase{"Red", core::TColor{0xFF0000}, "clRed (#FF0000)"},
                      ColourCase{"White", core::TColor{0xFFFFFF}, "clWhite (#FFFFFF)"},
                      ColourCase{"Black", core::TColor{0x000000}, "clBlack (#000000)"},
                      ColourCase{"Unnamed", core::TColor{0x12AB0F}, "#12AB0F"},
                      ColourCase{"NearlySilver", core::TColor{0xC0C0C1}, "#C0C0C1"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the reader of a failed run sees: both sides by name.
constexpr core::TColor kPainted{0xFF0000}, kWanted{0xC0C0C0};

TEST(ColourPrinting, AFailedComparisonNamesBothColours) {
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(kPainted, kWanted), "Which is: clRed (#FF0000)");
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(kPainted, kWanted), "Which is: clSilver (#C0C0C0)");
}

}  // namespace
