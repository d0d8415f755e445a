// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "Boards.h"
#include "Files.h"
#include "ScriptedHost.h"

namespace {

using test::clBlack;
using test::clGray;
using test::clRed;
using test::clSilver;
using test::clWhite;

class Input : public testing::Test {
 protected:
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
};

// ---- Palette and keys -----------------------------------------------------------

TEST_F(Input, DigitKeysSelectTheirButtonOthersNothing) {
  game.FormKeyPress('5');
  EXPECT_EQ(game.DownButton, 5);
  EXPECT_EQ(game.SelectedDigit, 5);
  EXPECT_EQ(game.SelectedButton, 5);
  for (char key : {'a', ' ', '\r', '-', static_cast<char>(0xC0)}) {
    game.FormKeyPress(key);
    EXPECT_EQ(game.DownButton, 5) << static_cast<int>(key);
    EXPECT_EQ(game.SelectedDigit, 5) << static_cast<int>(key);
  }
  game.FormKeyPress('0');
  EXPECT_EQ(game.DownButton, core::SpeedButton0);
  EXPECT_EQ(game.SelectedDigit, 0);
  game.FormKeyPress('9');
  EXPECT_EQ(game.SelectedDigit, 9);
}

TEST_F(Input, KeyRunsTheRefreshWithTheNewSelection) {
  game.Cells(5, 5).Caption = "3";
  game.FormKeyPress('3');
  EXPECT_EQ(game.Cells(5, 1).Color, clGray) << "row of the selected 3";
  game.FormKeyPress('4');
  EXPECT_EQ(game.Cells(5, 1).Color, clSilver);
}

// A click on a palette button: the button goes down, becomes the selection and the board
// is refreshed; clicking the button that is down keeps it down and refreshes again.
TEST_F(Input, APaletteButtonGoingDownIsSelectedAndRefreshes) {
  game.Cells(5, 5).Caption = "3";
  struct Step {
    const char* name;
    int button;
    core::TColor rowOfThe3;  // (5, 1) lies in the row of the 3
  };
  const Step steps[] = {{"button 3", 3, clGray},
                        {"button 3 again", 3, clGray},
                        {"the eraser", 0, clSilver},
                        {"button 8", 8, clSilver}};
  for (const Step& s : steps) {
    game.Cells(9, 9).Color = core::clRed;  // stale: only a refresh repaints it
    game.SpeedButtonDown(s.button);
    EXPECT_EQ(game.DownButton, s.button) << s.name;
    EXPECT_EQ(game.SelectedButton, s.button) << s.name;
    EXPECT_EQ(game.SelectedDigit, s.button) << s.name;
    EXPECT_EQ(game.Cells(5, 1).Color, s.rowOfThe3) << s.name;
    EXPECT_EQ(game.Cells(9, 9).Color, clSilver) << s.name << ": the board was refreshed";
  }
}

// ---- PanelClick -----------------------------------------------------------------

TEST_F(Input, ClickWritesTheSelectedDigitWhateverTheCellHeld) {
  struct ClickCase {
    const char* name;
    std::string caption;
    int tag;
    core::TColor font;
    bool trial;
    core::TColor expectedFont;
  };
  const ClickCase cases[] = {
      {"blank", "", 0, clBlack, false, clBlack},
      {"given", "3", 0, clBlack, false, clBlack},
      {"hint mark", "4", 1, clSilver, false, clBlack},
      {"trial entry", "6", 0, clWhite, false, clBlack},
      {"blank in trial mode", "", 0, clBlack, true, clWhite},
      {"given in trial mode", "3", 0, clBlack, true, clWhite},
  };
  for (const auto& tc : cases) {
    core::Game g{host, random};
    g.NVariantChecked = tc.trial;
    g.FormKeyPress('5');
    g.Cells(2, 2) = {tc.caption, tc.tag, clWhite, tc.font};
    g.PanelClick(2, 2);
    EXPECT_EQ(g.Cells(2, 2).Caption, "5") << tc.name;
    EXPECT_EQ(g.Cells(2, 2).Tag, 0) << tc.name;
    EXPECT_EQ(g.Cells(2, 2).FontColor, tc.expectedFont) << tc.name;
    EXPECT_EQ(g.Cells(2, 2).Color, clGray) << tc.name << ": refreshed as a selected 5";
    EXPECT_EQ(g.Cells(2, 9).Color, clGray) << tc.name << ": its row is highlighted";
  }
}

TEST_F(Input, EraserClearsOnlyTheCaption) {
  game.NVariantChecked = true;  // so the refresh keeps the font for us to see
  game.Cells(3, 3) = {"7", 0, clGray, clWhite};
  game.PanelClick(3, 3);
  EXPECT_EQ(game.Cells(3, 3).Caption, "");
  EXPECT_EQ(game.Cells(3, 3).FontColor, clWhite);
}

TEST_F(Input, ErasedHintMarkComesBackWithTheRefresh) {
  test::SetCaptions(game, {"12345678.", ".........", ".........", ".........", ".........",
                           ".........", ".........", ".........", "........."});
  game.SpeedButtonClick(core::SpeedButton0);
  ASSERT_EQ(game.Cells(1, 9).Tag, 1);
  game.PanelClick(1, 9);
  EXPECT_EQ(game.Cells(1, 9).Caption, "9");
  EXPECT_EQ(game.Cells(1, 9).Tag, 1);
  EXPECT_EQ(game.Cells(1, 9).Color, clWhite);
}

TEST_F(Input, ClickOnHintMarkMakesAnEntryOfTheSelectedDigit) {
  test::SetCaptions(game, {"12345678.", ".........", ".........", ".........", ".........",
                           ".........", ".........", ".........", "........."});
  game.FormKeyPress('2');
  ASSERT_EQ(game.Cells(1, 9).Tag, 1);
  game.PanelClick(1, 9);
  EXPECT_EQ(game.Cells(1, 9).Caption, "2");
  EXPECT_EQ(game.Cells(1, 9).Tag, 0);
  EXPECT_EQ(game.Cells(1, 9).FontColor, clBlack);
  EXPECT_EQ(game.Cells(1, 9).Color, clRed) << "repeats the 2 of its row";
}

// ---- PanelMouseDown -------------------------------------------------------------

class RightPress : public Input {
 protected:
  void SetUp() override {
    test::SetCaptions(game, {"12345678.", ".........", ".........", ".........", ".........",
                             ".........", ".........", ".........", "........."});
    game.SpeedButtonClick(core::SpeedButton0);
    ASSERT_EQ(game.Cells(1, 9).Tag, 1);
  }
};

// A right press on (1, 9), the hint mark 9 of the fixture or what a case puts there.
TEST_F(RightPress, TurnsTheCellIntoItsOnlyCandidate) {
  struct Case {
    const char* name;
    bool patch;  // put `before` into the cell first
    core::Cell before;
    bool trial;
    core::Cell after;  // after the press, whose refresh runs last
  };
  // clang-format off
  const Case cases[] = {
      {"hint mark", false, {}, false, {"9", 0, clGray, clBlack}},
      {"hint mark in trial mode", false, {}, true, {"9", 0, clGray, clWhite}},
      // A trial entry that disagrees with its peers becomes the digit they leave it.
      {"trial entry", true, {"4", 0, clGray, clWhite}, true, {"9", 0, clGray, clWhite}},
      {"trial entry after trial mode", true, {"4", 0, clGray, clWhite}, false,
       {"9", 0, clGray, clBlack}},
  };
  // clang-format on
  const core::Board fixture = game.Cells;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    game.Cells = fixture;
    if (tc.patch) game.Cells(1, 9) = tc.before;
    game.NVariantChecked = tc.trial;
    game.PanelMouseDown(1, 9, true);
    EXPECT_EQ(game.Cells(1, 9), tc.after);
    game.SpeedButtonClick(core::SpeedButton0);
    EXPECT_EQ(game.Cells(1, 9).Tag, 0) << "an entry now: the refresh keeps it";
    EXPECT_EQ(game.Cells(1, 9).Caption, tc.after.Caption);
  }
}

TEST_F(RightPress, LeavesBlackDigitsBlankCellsAndLeftPressesAlone) {
  const auto before = game.Cells;
  game.PanelMouseDown(1, 1, true);   // a black digit
  game.PanelMouseDown(5, 5, true);   // a blank cell
  game.PanelMouseDown(1, 9, false);  // a left press on the hint mark
  EXPECT_EQ(game.Cells, before);

  // A black digit whose peers leave it one candidate, another digit, keeps its own.
  game.Cells(1, 9) = {"4", 0, clGray, clBlack};
  game.SpeedButtonClick(core::SpeedButton0);
  ASSERT_EQ(game.CompactCandidates(1, 9), "9");
  const auto black = game.Cells;
  game.PanelMouseDown(1, 9, true);
  EXPECT_EQ(game.Cells, black);
  game.NVariantChecked = true;
  game.PanelMouseDown(1, 9, true);
  EXPECT_EQ(game.Cells, black) << "in trial mode too";
}

TEST_F(RightPress, RunsTheRefreshWithTheSelectedButton) {
  game.FormKeyPress('1');
  game.Cells(1, 2).Color = clRed;  // stale colour that only a refresh mends
  game.PanelMouseDown(5, 5, true);
  EXPECT_EQ(game.Cells(1, 2).Color, clGray);
  EXPECT_EQ(game.SelectedDigit, 1);
}

TEST_F(RightPress, DoesNothingAtAllWithHintsOff) {
  game.NHintsChecked = false;
  game.Cells(1, 2).Color = clRed;
  const auto before = game.Cells;
  game.PanelMouseDown(1, 9, true);
  EXPECT_EQ(game.Cells, before) << "not even a refresh";
}

// ---- Status text ----------------------------------------------------------------

TEST_F(Input, StatusTextOverCells) {
  test::SetCaptions(game, {"12345678.", ".........", ".........", ".........", ".........",
                           ".........", ".........", ".........", "........."});
  game.Cells(9, 9).Caption = "";
  game.SpeedButtonClick(core::SpeedButton0);
  const std::string prefix = "Доступные варианты: ";
  struct MoveCase {
    int row, col;
    std::string expected;
  };
  const MoveCase cases[] = {
      {1, 1, ""},                           // an entry
      {1, 9, prefix + "9 "},                // a hint mark: its own digit
      {9, 5, prefix + "1 2 3 4 6 7 8 9 "},  // an empty cell
      {5, 5, prefix + "1 2 3 4 6 7 8 9 "},
  };
  for (const auto& tc : cases) {
    game.StatusText = "stale";
    game.PanelMouseMove(tc.row, tc.col);
    EXPECT_EQ(game.StatusText, tc.expected) << tc.row << "," << tc.col;
  }
  game.SpeedButtonMouseMove();
  EXPECT_EQ(game.StatusText, "");
}

TEST_F(Input, StatusTextOfCellWithoutCandidatesIsThePrefixAlone) {
  test::SetCaptions(game, {"1234.....", "....5....", ".........", "....6....", "....7....",
                           "....8....", "....9....", ".........", "........."});
  game.PanelMouseMove(1, 5);
  EXPECT_EQ(game.StatusText, "Доступные варианты: ");
}

TEST_F(Input, StatusTextEmptyWithHintsOffAndNotUpdatedByBoardChanges) {
  game.PanelMouseMove(5, 5);
  EXPECT_EQ(game.StatusText, "Доступные варианты: 1 2 3 4 5 6 7 8 9 ");
  game.FormKeyPress('3');
  game.PanelClick(5, 1);
  EXPECT_EQ(game.StatusText, "Доступные варианты: 1 2 3 4 5 6 7 8 9 ")
      << "only a mouse move writes the text";
  game.NHintsClick();
  game.PanelMouseMove(5, 5);
  EXPECT_EQ(game.StatusText, "");
}

// ---- Start-up -------------------------------------------------------------------

TEST_F(Input, FormCreateOnAFreshFolder) {
  const test::TempDir folder;
  game.FormCreate(folder.Dir(), core::IniPlacement::BesideExecutable);
  EXPECT_EQ(game.IniFileName, folder.File("kvadrel.ini"));
  EXPECT_EQ(game.SelectedDigit, 0);
  EXPECT_EQ(game.DownButton, core::SpeedButton0);
  EXPECT_TRUE(game.NHintsChecked);
  EXPECT_FALSE(game.NVariantChecked);
  EXPECT_TRUE(game.NSolveEnabled);
  EXPECT_EQ(game.StatusText, "");
  EXPECT_FALSE(game.Panel2Visible);
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      EXPECT_EQ(game.Cells(r, c).Caption, "");
      EXPECT_EQ(game.Cells(r, c).Color, clSilver);
    }
  core::Game other{host, random};
  other.FormCreate(folder.Dir() + "/", core::IniPlacement::BesideExecutable);
  EXPECT_EQ(other.IniFileName, folder.Dir() + "/kvadrel.ini");
}

TEST(PanelNames, RoundTripAndRejects) {
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      int row = 0, col = 0;
      ASSERT_TRUE(core::CellFromPanelName(core::PanelName(r, c), row, col));
      EXPECT_EQ(row, r);
      EXPECT_EQ(col, c);
    }
  int row = 0, col = 0;
  for (const char* bad : {"Panel1", "Panel2", "Panel_0_1", "Panel_1_a", ""})
    EXPECT_FALSE(core::CellFromPanelName(bad, row, col)) << bad;
}

}  // namespace
