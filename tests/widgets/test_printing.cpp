// SPDX-License-Identifier: MIT
// A failed comparison of Qt values reads: strings as their text in quotes, colours by name.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <string>

#include "QtPrinters.h"

namespace {

struct PrintCase {
  const char* name;
  std::string shown;  // what GoogleTest prints
  const char* want;
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

class QtPrinting : public ::testing::TestWithParam<PrintCase> {};

TEST_P(QtPrinting, ShowsTheValueAsItReads) { EXPECT_EQ(GetParam().shown, GetParam().want); }

using testing::PrintToString;

INSTANTIATE_TEST_SUITE_P(
    Values, QtPrinting,
    ::testing::Values(
        PrintCase{"Cyrillic", PrintToString(QString::fromUtf8("Строка 3, столбец 5")),
                  "\"Строка 3, столбец 5\""},
        PrintCase{"TrailingBlank", PrintToString(QString::fromUtf8("Доступные варианты: ")),
                  "\"Доступные варианты: \""},
        PrintCase{"LineBreakAndQuote", PrintToString(QString::fromUtf8("Kvadrel\n\"9 × 9\"")),
                  "\"Kvadrel\\n\\\"9 × 9\\\"\""},
        PrintCase{"EmptyString", PrintToString(QString()), "\"\""},
        PrintCase{"Bytes", PrintToString(QByteArray("wayland;xcb")), "\"wayland;xcb\""},
        PrintCase{"BytesWithAControlCharacter", PrintToString(QByteArray("a\x01z")), "\"a\\x01z\""},
        PrintCase{"ListOfStrings", PrintToString(QStringList{"Press", "RightPress"}),
                  "{ \"Press\", \"RightPress\" }"},
        PrintCase{"SilverPixel", PrintToString(QColor(0xC0C0C0u)), "clSilver (#C0C0C0)"},
        PrintCase{"GrayPixel", PrintToString(QColor(0x808080u)), "clGray (#808080)"},
        PrintCase{"RedPixel", PrintToString(QColor(Qt::red)), "clRed (#FF0000)"},
        PrintCase{"UnnamedPixel", PrintToString(QColor(0x0000FFu)), "#0000FF"},
        PrintCase{"Translucent", PrintToString(QColor(255, 255, 255, 128)),
                  "clWhite (#FFFFFF) alpha 128"},
        PrintCase{"Invalid", PrintToString(QColor()), "invalid QColor"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the reader of a failed run sees: both sides as text.
TEST(QtPrinting, AFailedComparisonShowsBothTexts) {
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QString::fromUtf8("Игра сохранена"), QString::fromUtf8("Игра")),
                          "Which is: \"Игра сохранена\"");
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QColor(0xFF0000u), QColor(0xC0C0C0u)),
                          "Which is: clSilver (#C0C0C0)");
}

}  // namespace
