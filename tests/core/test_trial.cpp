// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "Boards.h"
#include "ScriptedHost.h"

namespace {

using test::clBlack;
using test::clSilver;
using test::clWhite;

class Trial : public testing::Test {
 protected:
  void Write(int digit, int row, int col) {
    game.FormKeyPress(static_cast<char>('0' + digit));
    game.PanelClick(row, col);
  }
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
};

TEST_F(Trial, SwitchingTheModeChangesNothingElse) {
  Write(5, 1, 1);
  const auto before = game.Cells;
  game.N_VariantClick();
  EXPECT_TRUE(game.NVariantChecked);
  EXPECT_EQ(game.Cells, before);
  game.N_VariantClick();
  EXPECT_FALSE(game.NVariantChecked);
}

TEST_F(Trial, CancelRemovesTrialEntriesAndRestoresNothing) {
  Write(3, 2, 2);  // ordinary
  game.N_VariantClick();
  Write(5, 1, 1);  // trial, on a blank cell
  Write(7, 2, 2);  // trial, over the ordinary 3
  EXPECT_EQ(game.Cells(1, 1).FontColor, clWhite);
  EXPECT_EQ(game.Cells(2, 2).FontColor, clWhite);
  game.N13Click();
  EXPECT_EQ(game.Cells(1, 1).Caption, "");
  EXPECT_EQ(game.Cells(2, 2).Caption, "") << "the 3 it replaced is gone";
  EXPECT_TRUE(game.NVariantChecked);
  EXPECT_EQ(game.SelectedDigit, 0);
  EXPECT_EQ(game.DownButton, core::SpeedButton0);
}

TEST_F(Trial, AcceptMakesTrialEntriesOrdinaryAndKeepsTheMode) {
  game.N_VariantClick();
  Write(5, 1, 1);
  game.N12Click();
  EXPECT_EQ(game.Cells(1, 1).Caption, "5");
  EXPECT_EQ(game.Cells(1, 1).FontColor, clBlack);
  EXPECT_TRUE(game.NVariantChecked);
  EXPECT_EQ(game.DownButton, core::SpeedButton0);
  Write(6, 3, 3);
  EXPECT_EQ(game.Cells(3, 3).FontColor, clWhite) << "still in trial mode";
  game.N13Click();
  EXPECT_EQ(game.Cells(1, 1).Caption, "5") << "accepted entries survive a cancel";
  EXPECT_EQ(game.Cells(3, 3).Caption, "");
}

TEST_F(Trial, CancelKeepsHintMarksAndAcceptRestoresThemSilver) {
  test::SetCaptions(game, {"1234567..", ".........", ".........", ".......9.", ".........",
                           ".........", ".........", ".........", "........."});
  game.N_VariantClick();
  game.SpeedButtonClick(core::SpeedButton0);
  ASSERT_EQ(game.Cells(1, 8).Caption, "8");
  ASSERT_EQ(game.Cells(1, 8).FontColor, clSilver);
  const auto marked = game.Cells;
  game.N13Click();
  EXPECT_EQ(game.Cells, marked) << "hint marks are not trial entries";
  game.N12Click();
  EXPECT_EQ(game.Cells(1, 8).FontColor, clSilver);
  EXPECT_EQ(game.Cells(1, 8).Tag, 1);
  EXPECT_EQ(game.Cells, marked);
}

TEST_F(Trial, CancelRecomputesMarksForTheBoardWithoutTrialEntries) {
  test::SetCaptions(game, {"1234567..", ".........", ".........", ".........", ".........",
                           ".........", ".........", ".........", "........."});
  game.N_VariantClick();
  Write(9, 4, 8);  // the trial 9 gives (1,8) the single candidate 8
  game.SpeedButtonClick(core::SpeedButton0);
  ASSERT_EQ(game.Cells(1, 8).Caption, "8");
  game.N13Click();
  EXPECT_EQ(game.Cells(4, 8).Caption, "");
  EXPECT_EQ(game.Cells(1, 8).Caption, "") << "the mark that the trial entry forced goes";
}

TEST_F(Trial, WhiteDigitsStayTrialEntriesUntilARefreshOutsideTheMode) {
  game.N_VariantClick();
  Write(5, 1, 1);
  game.N_VariantClick();  // off, no refresh yet
  EXPECT_EQ(game.Cells(1, 1).FontColor, clWhite);
  game.N13Click();
  EXPECT_EQ(game.Cells(1, 1).Caption, "") << "still a trial entry";

  game.N_VariantClick();
  Write(5, 1, 1);
  game.N_VariantClick();
  game.SpeedButtonClick(3);  // a refresh with the mode off blackens it
  EXPECT_EQ(game.Cells(1, 1).FontColor, clBlack);
  game.N13Click();
  EXPECT_EQ(game.Cells(1, 1).Caption, "5");
}

TEST_F(Trial, WithoutTrialEntriesAcceptAndCancelOnlyRefresh) {
  Write(4, 5, 5);
  game.Cells(5, 6).Color = test::clRed;  // stale: the refresh repaints it
  const std::string captions = test::CaptionRows(game);
  game.N12Click();
  EXPECT_EQ(test::CaptionRows(game), captions);
  EXPECT_EQ(game.Cells(5, 6).Color, clSilver);
  EXPECT_EQ(game.SelectedDigit, 0);
  game.FormKeyPress('4');
  game.N13Click();
  EXPECT_EQ(test::CaptionRows(game), captions);
  EXPECT_EQ(game.SelectedDigit, 0);
}

}  // namespace
