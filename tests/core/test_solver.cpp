// SPDX-License-Identifier: MIT
// "Решить" on hand-made boards: every case checks caption, background, font colour and
// tag of all 81 cells, plus the palette, on both candidate paths.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Boards.h"
#include "ScriptedHost.h"

namespace {

using core::CandidatePath;
using test::clBlack;
using test::clRed;
using test::clSilver;
using test::clWhite;

struct Patch {
  int row, col;
  core::Cell cell;
};

struct LongCaption {
  int row, col;
  const char* text;
};

struct SolverCase {
  const char* name;
  test::Rows board;
  std::vector<Patch> patches;  // applied over the board
  bool refreshFirst;           // run the refresh (hints on) before solving
  int selected;                // the palette button before solving
  bool hints, trial;           // the ticks while solving
  int marksBefore;             // hint marks on the board when solving starts
  test::Rows captions, colours, fonts, tags;
  std::vector<LongCaption> longCaptions;  // the '*' cells of `captions`
};

constexpr test::Rows kAllS = {"SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS",
                              "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS"};
constexpr test::Rows kAllG = {"GGGGGGGGG", "GGGGGGGGG", "GGGGGGGGG", "GGGGGGGGG", "GGGGGGGGG",
                              "GGGGGGGGG", "GGGGGGGGG", "GGGGGGGGG", "GGGGGGGGG"};
constexpr test::Rows kAllB = {"BBBBBBBBB", "BBBBBBBBB", "BBBBBBBBB", "BBBBBBBBB", "BBBBBBBBB",
                              "BBBBBBBBB", "BBBBBBBBB", "BBBBBBBBB", "BBBBBBBBB"};
constexpr test::Rows kAll0 = {"000000000", "000000000", "000000000", "000000000", "000000000",
                              "000000000", "000000000", "000000000", "000000000"};
constexpr test::Rows kEmpty = {".........", ".........", ".........", ".........", ".........",
                               ".........", ".........", ".........", "........."};

// A complete grid (the pattern grid with a = 1, ..., i = 9).
constexpr test::Rows kSolved = {"123456789", "456789123", "789123456", "231564897", "564897231",
                                "897231564", "312645978", "645978312", "978312645"};
// The same without row 5 and column 3: 16 hint marks, and (5, 3) keeps the candidates
// 4 and 7 until the solver turns the later marks of row 5 into entries.
constexpr test::Rows kSolvedLessRow5Col3 = {"12.456789", "45.789123", "78.123456",
                                            "23.564897", ".........", "89.231564",
                                            "31.645978", "64.978312", "97.312645"};
// Row 1 holds 1..7 and an 8 stands in column 9: (1, 8) has 8 and 9, (1, 9) only 9.
constexpr test::Rows kOrder = {"1234567..", ".........", ".........", "........8", ".........",
                               ".........", ".........", ".........", "........."};
constexpr test::Rows kOrderSolved = {"123456789", ".........", ".........",
                                     "........8", ".........", ".........",
                                     ".........", ".........", "........."};
constexpr test::Rows kOrderColours = {"GGGGGGGGG", "SSSSSSSSS", "SSSSSSSSS",
                                      "SSSSSSSSG", "SSSSSSSSS", "SSSSSSSSS",
                                      "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS"};

const core::Cell kStaleMark{"", 1, clWhite, clSilver};

// clang-format off
const SolverCase kCases[] = {
    // Nothing at all happens with hints off: not even the old hint mark at (1, 9) is
    // written, and the palette keeps the 5.
    {"HintsOffChangesNothing",
     kOrder,
     {{9, 1, {"3", 0, clSilver, clWhite}}},
     true, 5, false, true, 1,
     {"1234567.9", ".........", ".........", "........8", ".........", ".........",
      ".........", ".........", "3........"},
     {"GGGGGGGGW", "SSSGGGSSS", "SSSGGGSSS", "SSSSGSSSG", "SSSSGSSSS", "SSSSGSSSS",
      "SSSSGSSSS", "SSSSGSSSS", "GSSSGSSSS"},
     {"BBBBBBBBS", "BBBBBBBBB", "BBBBBBBBB", "BBBBBBBBB", "BBBBBBBBB", "BBBBBBBBB",
      "BBBBBBBBB", "BBBBBBBBB", "WBBBBBBBB"},
     {"000000001", "000000000", "000000000", "000000000", "000000000", "000000000",
      "000000000", "000000000", "000000000"},
     {}},
    {"HintMarksBecomeEntriesAndForceTheRest",
     kSolvedLessRow5Col3, {}, true, 5, true, false, 16,
     kSolved, kAllG, kAllB, kAll0, {}},
    // In trial mode every digit the solver writes is white, the marks' included; the
    // digits that were there keep their font.
    {"TrialModeWritesWhite",
     kSolvedLessRow5Col3, {}, true, 5, true, true, 16,
     kSolved, kAllG,
     {"BBWBBBBBB", "BBWBBBBBB", "BBWBBBBBB", "BBWBBBBBB", "WWWWWWWWW", "BBWBBBBBB",
      "BBWBBBBBB", "BBWBBBBBB", "BBWBBBBBB"},
     kAll0, {}},
    // (1, 8) is visited before (1, 9) is written, so it needs a second pass.
    {"OrderNeedsASecondPass", kOrder, {}, false, 7, true, false, 0,
     kOrderSolved, kOrderColours, kAllB, kAll0, {}},
    // The refresh marks (1, 9); turning the mark into an entry settles (1, 8) later in
    // the same pass.
    {"HintMarkSettlesAnotherCell", kOrder, {}, true, 5, true, false, 1,
     kOrderSolved, kOrderColours, kAllB, kAll0, {}},
    // Rows 1 and 2 can be swapped, so no cell there ever has a single candidate; the
    // solver writes (5, 5) and stops, leaving exactly the open cells silver.
    {"SinglesCannotFinish",
     {".........", ".........", "789123456", "231564897", "5648.7231", "897231564",
      "312645978", "645978312", "978312645"},
     {}, false, 3, true, false, 0,
     {".........", ".........", "789123456", "231564897", "564897231", "897231564",
      "312645978", "645978312", "978312645"},
     {"SSSSSSSSS", "SSSSSSSSS", "GGGGGGGGG", "GGGGGGGGG", "GGGGGGGGG", "GGGGGGGGG",
      "GGGGGGGGG", "GGGGGGGGG", "GGGGGGGGG"},
     kAllB, kAll0, {}},
    // (1, 8) and (1, 9) both have only the 8: the first is written, the second is left
    // without a candidate and turns red.
    {"TwoPeersWithTheSameSingle",
     {"1234567..", ".........", ".........", ".......9.", ".........", ".........",
      "........9", ".........", "........."},
     {}, false, 8, true, false, 0,
     {"12345678.", ".........", ".........", ".......9.", ".........", ".........",
      "........9", ".........", "........."},
     {"GGGGGGGGR", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSGS", "SSSSSSSSS", "SSSSSSSSS",
      "SSSSSSSSG", "SSSSSSSSS", "SSSSSSSSS"},
     kAllB, kAll0, {}},
    // Tag 1 left on blank cells (as a cleared board leaves it): each is written with
    // its whole compact text. Such captions remove nothing, but two equal ones in a
    // row conflict as text.
    {"TagOneOnAnEmptyBoard",
     kEmpty,
     {{3, 7, kStaleMark}, {3, 8, kStaleMark}, {9, 1, kStaleMark}},
     false, 0, true, false, 3,
     {".........", ".........", "......**.", ".........", ".........", ".........",
      ".........", ".........", "*........"},
     {"SSSSSSSSS", "SSSSSSSSS", "SSSSSSRRS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS",
      "SSSSSSSSS", "SSSSSSSSS", "GSSSSSSSS"},
     kAllB, kAll0,
     {{3, 7, "123456789"}, {3, 8, "123456789"}, {9, 1, "123456789"}}},
    // A tag-1 cell whose caption was rewritten without a refresh: its own digit is not
    // read, only its peers'.
    {"TagOneWithAStaleDigit",
     {".5.......", ".........", ".........", ".........", ".........", ".........",
      ".........", ".........", "........."},
     {{1, 1, {"5", 1, clWhite, clSilver}}, {9, 9, {"4", 1, clWhite, clSilver}}},
     false, 0, true, false, 2,
     {"*5.......", ".........", ".........", ".........", ".........", ".........",
      ".........", ".........", "........*"},
     {"GGSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSS",
      "SSSSSSSSS", "SSSSSSSSS", "SSSSSSSSG"},
     kAllB, kAll0,
     {{1, 1, "12346789"}, {9, 9, "123456789"}}},
    {"EmptyBoardOnlyRefreshes",
     kEmpty, {{2, 2, {"", 0, clRed, clWhite}}}, false, 6, true, false, 0,
     kEmpty, kAllS, kAllB, kAll0, {}},
};
// clang-format on

void PrintTo(const SolverCase& c, std::ostream* os) { *os << c.name; }

class Solver : public testing::TestWithParam<std::tuple<SolverCase, CandidatePath>> {
 protected:
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
};

TEST_P(Solver, FourAttributesOfEveryCell) {
  const auto& [tc, path] = GetParam();
  game.Candidates = path;
  test::SetCaptions(game, tc.board);
  for (const Patch& p : tc.patches) game.Cells(p.row, p.col) = p.cell;
  game.NVariantChecked = tc.trial;
  game.NHintsChecked = true;
  if (tc.refreshFirst) {
    game.FormKeyPress(static_cast<char>('0' + tc.selected));
  } else {
    game.SelectedDigit = game.SelectedButton = game.DownButton = tc.selected;
  }
  game.NHintsChecked = tc.hints;

  int marks = 0;
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) marks += game.Cells(r, c).Tag == 1;
  ASSERT_EQ(marks, tc.marksBefore) << "the board to solve is not the one meant";

  const core::Board before = game.Cells;
  game.NSolveClick();

  EXPECT_EQ(test::CaptionRows(game), test::Join(tc.captions));
  EXPECT_EQ(test::ColourRows(game), test::Join(tc.colours));
  EXPECT_EQ(test::FontRows(game), test::Join(tc.fonts));
  EXPECT_EQ(test::TagRows(game), test::Join(tc.tags));
  for (const LongCaption& l : tc.longCaptions)
    EXPECT_EQ(game.Cells(l.row, l.col).Caption, l.text) << "r" << l.row << "c" << l.col;

  const int button = tc.hints ? core::SpeedButton0 : tc.selected;
  EXPECT_EQ(game.SelectedDigit, button);
  EXPECT_EQ(game.SelectedButton, button);
  EXPECT_EQ(game.DownButton, button);
  if (!tc.hints) {
    EXPECT_EQ(game.Cells, before) << "hints off: the board is untouched";
  }
  EXPECT_EQ(game.NVariantChecked, tc.trial);
  EXPECT_EQ(game.NHintsChecked, tc.hints);
}

INSTANTIATE_TEST_SUITE_P(Table, Solver,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(CandidatePath::Fast,
                                                          CandidatePath::Text)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == CandidatePath::Fast ? "_Fast"
                                                                                  : "_Text");
                         });

// (1, 2) and (2, 1) share only their box, and 9 is the one candidate of each. Row by row,
// (1, 2) is written first and (2, 1) is left without a candidate for good; column by
// column it would be the other way round.
class SolverOrder : public testing::TestWithParam<CandidatePath> {};

TEST_P(SolverOrder, RowByRowAcrossCellsInNeitherTheSameRowNorColumn) {
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
  game.Candidates = GetParam();
  test::SetCaptions(game, {"8.1234567", "...123456", ".........", ".........", ".........",
                           "7........", ".........", ".........", "........."});
  game.NSolveClick();
  EXPECT_EQ(game.Cells(1, 2), (core::Cell{"9", 0, test::clGray, clBlack}));
  EXPECT_EQ(game.Cells(2, 1), (core::Cell{"", 0, clRed, clBlack}));
}

INSTANTIATE_TEST_SUITE_P(Paths, SolverOrder,
                         testing::Values(CandidatePath::Fast, CandidatePath::Text),
                         [](const auto& info) {
                           return info.param == CandidatePath::Fast ? "Fast" : "Text";
                         });

// The solver leaves no hint mark behind and its silver cells are exactly the empty
// cells with two or more candidates: the generator relies on both.
TEST(SolverOutcome, SilverMeansOpenWithSeveralCandidates) {
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
  test::SetCaptions(game, {"5........", "..3..8...", "....1..6.", ".7.......", "...4.2...",
                           "......9..", ".2.......", "..6....8.", "9.......4"});
  game.NSolveClick();
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      const core::Cell& cell = game.Cells(r, c);
      std::string candidates;
      game.GetCandidates(r, c, candidates);
      const std::size_t n = test::Compact(candidates).size();
      EXPECT_EQ(cell.Tag, 0);
      EXPECT_FALSE(cell.Caption.empty() && n == 1) << "r" << r << "c" << c << " left single";
      EXPECT_EQ(cell.Color == clSilver, cell.Caption.empty() && n >= 2) << "r" << r << "c" << c;
    }
}

}  // namespace
