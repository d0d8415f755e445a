// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "Boards.h"
#include "ScriptedHost.h"

namespace {

using core::CandidatePath;
using test::clBlack;
using test::clGray;
using test::clRed;
using test::clSilver;
using test::clWhite;

std::string PathName(CandidatePath path) { return path == CandidatePath::Fast ? "Fast" : "Text"; }

class Refresh : public testing::TestWithParam<CandidatePath> {
 protected:
  void SetUp() override { game.Candidates = GetParam(); }
  void Board(const test::Rows& rows) { test::SetCaptions(game, rows); }
  std::string Captions() const { return test::CaptionRows(game); }
  std::string Colours() const { return test::ColourRows(game); }

  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
};

INSTANTIATE_TEST_SUITE_P(Paths, Refresh, testing::Values(CandidatePath::Fast, CandidatePath::Text),
                         [](const auto& info) { return PathName(info.param); });

TEST_P(Refresh, SelectionStepTakesTheButtonsDigit) {
  game.SpeedButtonClick(7);
  EXPECT_EQ(game.SelectedDigit, 7);
  EXPECT_EQ(game.SelectedButton, 7);
  game.SpeedButtonClick(core::SpeedButton0);
  EXPECT_EQ(game.SelectedDigit, 0);
  EXPECT_EQ(game.SelectedButton, core::SpeedButton0);
}

TEST_P(Refresh, HintsOffLeavesEverythingSilverBlackAndUnmarked) {
  Board({"12345678.", "5........", ".........", ".........", ".........", ".........", ".........",
         ".........", "........."});
  game.Cells(2, 1).Caption = "1";  // a conflict that hints would paint red
  game.Cells(9, 9).Tag = 1;        // an old hint mark
  game.Cells(9, 9).Caption = "4";
  game.Cells(3, 3).FontColor = clWhite;
  game.NHintsChecked = false;
  game.SpeedButtonClick(1);
  EXPECT_EQ(Colours(), test::Join({"SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS",
                                   "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS"}));
  EXPECT_EQ(game.Cells(1, 9).Caption, "") << "no hint mark while hints are off";
  EXPECT_EQ(game.Cells(9, 9).Caption, "") << "the old hint mark is cleared";
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      EXPECT_EQ(game.Cells(r, c).Tag, 0);
      EXPECT_EQ(game.Cells(r, c).FontColor, clBlack);
    }
}

TEST_P(Refresh, EmptyBoardStaysSilverWithoutMarks) {
  game.SpeedButtonClick(5);
  EXPECT_EQ(Colours(), test::Join({"SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS",
                                   "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS"}));
  EXPECT_EQ(Captions(), test::Join({".........", ".........", ".........", ".........", ".........",
                                    ".........", ".........", ".........", "........."}));
}

// The highlight pass: the rows, columns and boxes of the selected digit and every filled
// cell grey, everything else silver.
struct HighlightCase {
  const char* name;
  test::Rows board;
  int button;
  test::Rows colours;
};

void PrintTo(const HighlightCase& c, std::ostream* os) { *os << c.name; }

const HighlightCase kHighlightCases[] = {
    {"SelectedDigitAndFilledCells",
     {".........", ".........", ".........", ".........", "....5....", ".........", ".........",
      ".........", "1........"},
     5,
     {"SSSSGSSSS", "SSSSGSSSS", "SSSSGSSSS", "SSSGGGSSS", "GGGGGGGGG", "SSSGGGSSS", "SSSSGSSSS",
      "SSSSGSSSS", "GSSSGSSSS"}},
    {"EraserOnlyFilledCells",
     {".........", ".........", ".........", ".........", "....5....", ".........", ".........",
      ".........", "1........"},
     core::SpeedButton0,
     {"SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSGSSSS", "SSSSSSSSS", "SSSSSSSSS",
      "SSSSSSSSS", "GSSSSSSSS"}},
    {"SelectedDigitAbsentOnlyFilledCells",
     {"3........", ".........", ".........", ".........", ".........", ".........", ".........",
      ".........", "........."},
     5,
     {"GSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS",
      "SSSSSSSSS", "SSSSSSSSS"}},
};

class Highlight : public testing::TestWithParam<std::tuple<HighlightCase, CandidatePath>> {
 protected:
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
};

TEST_P(Highlight, GreysTheSelectedDigitsUnitsAndFilledCells) {
  const auto& [tc, path] = GetParam();
  game.Candidates = path;
  test::SetCaptions(game, tc.board);
  game.SpeedButtonClick(tc.button);
  EXPECT_EQ(test::ColourRows(game), test::Join(tc.colours));
}

INSTANTIATE_TEST_SUITE_P(Table, Highlight,
                         testing::Combine(testing::ValuesIn(kHighlightCases),
                                          testing::Values(CandidatePath::Fast,
                                                          CandidatePath::Text)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  PathName(std::get<1>(info.param));
                         });

TEST_P(Refresh, RepeatedDigitsAreRedFromBothSidesWhateverIsSelected) {
  // Two 5s in row 1, two 7s in column 9, two 2s in the bottom-left box.
  Board({"5...5...7", ".........", ".........", ".........", "........7", ".........", "2........",
         "..2......", "........."});
  for (int button : {0, 5, 3}) {
    game.SpeedButtonClick(button);
    for (auto [r, c] : {std::pair{1, 1}, {1, 5}, {1, 9}, {5, 9}, {7, 1}, {8, 3}})
      EXPECT_EQ(game.Cells(r, c).Color, clRed) << r << "," << c << " button " << button;
  }
  game.SpeedButtonClick(5);
  EXPECT_EQ(game.Cells(2, 1).Color, clGray) << "column of a selected 5";
  EXPECT_EQ(game.Cells(3, 6).Color, clGray) << "box of a selected 5";
}

TEST_P(Refresh, ChainOfHintMarksWithinOnePass) {
  // Row 1 holds 1..7; a 9 in column 8 lower down leaves (1,8) the single 8, and that
  // mark then leaves (1,9) the single 9.
  Board({"1234567..", ".........", ".........", ".......9.", ".........", ".........", ".........",
         ".........", "........."});
  game.SpeedButtonClick(core::SpeedButton0);
  for (auto [c, digit] : {std::pair{8, "8"}, {9, "9"}}) {
    const core::Cell& cell = game.Cells(1, c);
    EXPECT_EQ(cell.Caption, digit);
    EXPECT_EQ(cell.Tag, 1);
    EXPECT_EQ(cell.Color, clWhite);
    EXPECT_EQ(cell.FontColor, clSilver);
  }
}

TEST_P(Refresh, RowMajorOrderDecidesWhichCellIsMarked) {
  // An 8 in column 9 lower down: (1,8) still has 8 and 9 when visited, (1,9) gets 9,
  // and (1,8) never gets the 8 that the mark would leave it, however often we refresh.
  Board({"1234567..", ".........", ".........", "........8", ".........", ".........", ".........",
         ".........", "........."});
  for (int i = 0; i < 3; ++i) {
    game.SpeedButtonClick(core::SpeedButton0);
    EXPECT_EQ(game.Cells(1, 8).Caption, "");
    EXPECT_EQ(game.Cells(1, 8).Color, clSilver);
    EXPECT_EQ(game.Cells(1, 9).Caption, "9");
    EXPECT_EQ(game.Cells(1, 9).Tag, 1);
  }
}

TEST_P(Refresh, RowMajorOrderDecidesBetweenCellsInNeitherTheSameRowNorColumn) {
  // (1, 2) and (2, 1) share only their box, and 9 is the one candidate of each.
  // Row by row, (1, 2) comes first and takes it, leaving (2, 1) without a candidate;
  // column by column it would be the other way round.
  Board({"8.1234567", "...123456", ".........", ".........", ".........", "7........", ".........",
         ".........", "........."});
  game.SpeedButtonClick(core::SpeedButton0);
  EXPECT_EQ(game.Cells(1, 2), (core::Cell{"9", 1, clWhite, clSilver}));
  EXPECT_EQ(game.Cells(2, 1), (core::Cell{"", 0, clRed, clBlack}));
}

TEST_P(Refresh, TwoPeersWithTheSameSingleCandidate) {
  // (1,9) and (2,9) both have only 9: the first in row-major order gets the mark, the
  // second has no candidate left and turns red.
  Board({"12345678.", "45678123.", ".........", ".........", ".........", ".........", ".........",
         ".........", "........."});
  game.SpeedButtonClick(core::SpeedButton0);
  EXPECT_EQ(game.Cells(1, 9).Caption, "9");
  EXPECT_EQ(game.Cells(1, 9).Color, clWhite);
  EXPECT_EQ(game.Cells(2, 9).Caption, "");
  EXPECT_EQ(game.Cells(2, 9).Color, clRed);
  EXPECT_EQ(game.Cells(2, 9).Tag, 0);
}

TEST_P(Refresh, IsIdempotentAndHintsToggleRestoresMarks) {
  Board({"1234567..", ".........", ".........", ".......9.", ".........", ".........", ".........",
         "....3....", "........."});
  game.SpeedButtonClick(3);
  const auto first = game.Cells;
  game.SpeedButtonClick(3);
  EXPECT_EQ(game.Cells, first);
  game.NHintsClick();
  EXPECT_FALSE(game.NHintsChecked);
  EXPECT_FALSE(game.NSolveEnabled);
  EXPECT_EQ(game.Cells(1, 8).Caption, "");
  game.NHintsClick();
  EXPECT_TRUE(game.NHintsChecked);
  EXPECT_TRUE(game.NSolveEnabled);
  EXPECT_EQ(game.Cells, first);
  EXPECT_EQ(game.SelectedDigit, 3) << "the toggle keeps the palette selection";
}

TEST_P(Refresh, TrialModeKeepsFontsButHintMarksAreSilver) {
  Board({"1234567..", ".........", ".........", ".......9.", ".........", ".........", ".........",
         ".........", "........."});
  game.Cells(1, 1).FontColor = clWhite;
  game.NVariantChecked = true;
  game.SpeedButtonClick(core::SpeedButton0);
  EXPECT_EQ(game.Cells(1, 1).FontColor, clWhite);
  EXPECT_EQ(game.Cells(1, 2).FontColor, clBlack);
  EXPECT_EQ(game.Cells(1, 8).FontColor, clSilver);
  game.NVariantChecked = false;
  game.SpeedButtonClick(core::SpeedButton0);
  EXPECT_EQ(game.Cells(1, 1).FontColor, clBlack) << "a refresh outside trial mode blackens";
}

TEST_P(Refresh, EmptyCellWithoutCandidateIsRed) {
  Board({"1234.....", "....5....", ".........", "....6....", "....7....", "....8....", "....9....",
         ".........", "........."});
  game.SpeedButtonClick(core::SpeedButton0);
  EXPECT_EQ(game.Cells(1, 5).Color, clRed);
  EXPECT_EQ(game.Cells(1, 5).Caption, "");
}

TEST_P(Refresh, TextCaptionsConflictAsText) {
  game.Cells(1, 1).Caption = "12";
  game.Cells(1, 5).Caption = "12";
  game.Cells(2, 2).Caption = "a";
  game.Cells(3, 3).Caption = "A";  // compared case-sensitively: no conflict
  game.SpeedButtonClick(core::SpeedButton0);
  EXPECT_EQ(game.Cells(1, 1).Color, clRed);
  EXPECT_EQ(game.Cells(1, 5).Color, clRed);
  EXPECT_EQ(game.Cells(2, 2).Color, clGray);
  EXPECT_EQ(game.Cells(3, 3).Color, clGray);
}

}  // namespace
