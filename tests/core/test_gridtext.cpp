// SPDX-License-Identifier: MIT
// The grid text (box-major, 81 one-byte characters), its transfer to the board, and
// the solved-grid maker. Rows and columns are 1..9; positions 0..80.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Boards.h"
#include "ScriptedHost.h"

namespace {

using core::GridText;
using test::clBlack;
using test::clGray;
using test::clRed;
using test::clSilver;
using test::clWhite;

// Position of every cell, rows top to bottom, columns left to right, written out rather
// than computed so that a wrong formula cannot agree with itself.
constexpr int kPositions[9][9] = {
    {0, 1, 2, 9, 10, 11, 18, 19, 20},     {3, 4, 5, 12, 13, 14, 21, 22, 23},
    {6, 7, 8, 15, 16, 17, 24, 25, 26},    {27, 28, 29, 36, 37, 38, 45, 46, 47},
    {30, 31, 32, 39, 40, 41, 48, 49, 50}, {33, 34, 35, 42, 43, 44, 51, 52, 53},
    {54, 55, 56, 63, 64, 65, 72, 73, 74}, {57, 58, 59, 66, 67, 68, 75, 76, 77},
    {60, 61, 62, 69, 70, 71, 78, 79, 80},
};

GridText Blank() {
  GridText t;
  t.fill(' ');
  return t;
}

class GridTransfer : public testing::Test {
 protected:
  // A board whose every attribute differs from the defaults somewhere, so that a
  // transfer that touches anything but captions shows up.
  void Scramble() {
    const core::TColor colours[] = {clSilver, clGray, clRed, clWhite};
    const core::TColor fonts[] = {clBlack, clWhite, clSilver};
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) {
        core::Cell& cell = game.Cells(r, c);
        const int k = r * 9 + c;
        cell.Caption = k % 3 ? std::string(1, static_cast<char>('1' + k % 9)) : "";
        cell.Tag = k % 4 == 0 ? 1 : 0;
        cell.Color = colours[k % 4];
        cell.FontColor = fonts[k % 3];
      }
  }

  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
};

TEST(GridPosition, MatchesTheTableForEveryCell) {
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c)
      EXPECT_EQ(core::GridPosition(r, c), kPositions[r - 1][c - 1]) << "r" << r << "c" << c;
}

TEST_F(GridTransfer, EachPositionShowsInItsCellOnly) {
  // The named positions first, then every other one against the table.
  struct Named {
    int position, row, col;
  };
  for (const Named& n : {Named{9, 1, 4}, Named{27, 4, 1}, Named{3, 2, 1}, Named{80, 9, 9}}) {
    GridText t = Blank();
    t[n.position] = '5';
    game.ShowGrid(t);
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c)
        EXPECT_EQ(game.Cells(r, c).Caption, r == n.row && c == n.col ? "5" : "")
            << "position " << n.position << " at r" << r << "c" << c;
  }
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      GridText t = Blank();
      t[kPositions[r - 1][c - 1]] = '7';
      Scramble();
      game.ShowGrid(t);
      std::string shown;
      for (int i = 1; i <= 9; ++i)
        for (int j = 1; j <= 9; ++j)
          if (!game.Cells(i, j).Caption.empty()) shown += std::to_string(i) + std::to_string(j);
      EXPECT_EQ(shown, std::to_string(r) + std::to_string(c));
      EXPECT_EQ(game.Cells(r, c).Caption, "7");
    }
}

TEST_F(GridTransfer, BlankTextEmptiesCaptionsAndKeepsEverythingElse) {
  Scramble();
  game.Cells(4, 4) = {"6", 1, clWhite, clSilver};  // a hint mark
  const core::Board before = game.Cells;
  game.ShowGrid(Blank());
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      const core::Cell& now = game.Cells(r, c);
      const core::Cell& was = before(r, c);
      EXPECT_EQ(now.Caption, "");
      EXPECT_EQ(now.Tag, was.Tag);
      EXPECT_EQ(now.Color, was.Color);
      EXPECT_EQ(now.FontColor, was.FontColor);
    }
  EXPECT_EQ(game.Cells(4, 4).Tag, 1) << "the hint mark keeps its tag until a refresh";
  EXPECT_EQ(game.Cells(4, 4).Color, clWhite);
  EXPECT_EQ(host.progressRepaints + host.processMessages + host.overlayChanges, 0);
}

TEST_F(GridTransfer, AnyOtherCharacterBecomesAOneCharacterCaption) {
  GridText t = Blank();
  t[0] = 'a';
  t[40] = 'e';
  t[80] = 'i';
  t[9] = '\xC0';  // a Cyrillic letter in code page 1251
  t[10] = '0';
  game.ShowGrid(t);
  EXPECT_EQ(game.Cells(1, 1).Caption, "a");
  EXPECT_EQ(game.Cells(5, 5).Caption, "e");
  EXPECT_EQ(game.Cells(9, 9).Caption, "i");
  EXPECT_EQ(game.Cells(1, 4).Caption, "\xC0");
  EXPECT_EQ(game.Cells(1, 5).Caption, "0");
  EXPECT_EQ(game.Cells(1, 2).Caption, "");
}

TEST_F(GridTransfer, CheckFullAndShowAnswersForTheBoardBeforeWriting) {
  GridText text = Blank();
  text[40] = '3';

  struct Case {
    const char* name;
    void (*setup)(core::Game&);
    bool full;
  };
  const Case cases[] = {
      {"OnlyR9C9Empty",
       [](core::Game& g) {
         for (int r = 1; r <= 9; ++r)
           for (int c = 1; c <= 9; ++c) g.Cells(r, c).Caption.assign(1, '1');
         g.Cells(9, 9).Caption.clear();
       },
       false},
      {"OnlyR1C1Empty",
       [](core::Game& g) {
         for (int r = 1; r <= 9; ++r)
           for (int c = 1; c <= 9; ++c) g.Cells(r, c).Caption.assign(1, '2');
         g.Cells(1, 1).Caption.clear();
       },
       false},
      {"EmptyBoard", [](core::Game&) {}, false},
      // Hint marks, conflicts and any text count as present; nothing else is looked at.
      {"FullWithMarksConflictsAndText",
       [](core::Game& g) {
         for (int r = 1; r <= 9; ++r)
           for (int c = 1; c <= 9; ++c) g.Cells(r, c) = {"9", 0, clRed, clBlack};
         g.Cells(2, 2) = {"4", 1, clWhite, clSilver};
         g.Cells(3, 3).Caption = "123456789";
         g.Cells(5, 5).Caption = " ";
         g.Cells(7, 1).Caption = "\xC0";
       },
       true},
  };
  for (const Case& tc : cases) {
    core::Game g{host, random};
    tc.setup(g);
    core::Board expected = g.Cells;
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c)
        expected(r, c).Caption = std::string(r == 5 && c == 5 ? 1 : 0, '3');
    EXPECT_EQ(g.CheckFullAndShow(text), tc.full) << tc.name;
    EXPECT_EQ(g.Cells, expected) << tc.name << ": the text is written, nothing else";
  }
}

// ---- The solved-grid maker ----------------------------------------------------

// The pattern grid of letters, row by row (it reads the same box by box).
constexpr const char* kTemplate[9] = {
    "abcdefghi", "defghiabc", "ghiabcdef", "bcaefdhig", "efdhigbca",
    "higbcaefd", "cabfdeigh", "fdeighcab", "ighcabfde",
};

// Records every call; draws come from a script first, then from a seeded engine.
class RecordingRandom : public core::RandomSource {
 public:
  explicit RecordingRandom(std::uint32_t seed = 1) : engine(seed) {}
  void Randomize() override {
    log.emplace_back("R");
    ++randomizes;
  }
  int Random(int n) override {
    int v;
    if (!script.empty()) {
      v = script.front();
      script.erase(script.begin());
    } else {
      v = engine.Random(n);
    }
    log.emplace_back(std::to_string(n) + ":" + std::to_string(v));
    draws.push_back(v);
    return v;
  }
  core::MersenneRandom engine;
  std::vector<int> script;
  std::vector<std::string> log;
  std::vector<int> draws;
  int randomizes = 0;
};

char At(const GridText& t, int r, int c) { return t[kPositions[r - 1][c - 1]]; }

bool IsValidSolvedGrid(const GridText& t) {
  for (int u = 0; u < 9; ++u) {
    std::set<char> row, col, box;
    for (int k = 0; k < 9; ++k) {
      row.insert(At(t, u + 1, k + 1));
      col.insert(At(t, k + 1, u + 1));
      box.insert(t[9 * u + k]);  // run u of the text is box u + 1
    }
    const std::set<char> digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    if (row != digits || col != digits || box != digits) return false;
  }
  return true;
}

TEST(MakeSolvedGrid, ValidPatternRelabelledByTheDrawnOrderOverManySeeds) {
  std::set<std::string> distinct;
  for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
    RecordingRandom random(seed);
    GridText t;
    t.fill('x');  // whatever the text held is overwritten
    core::MakeSolvedGrid(t, random);

    ASSERT_TRUE(IsValidSolvedGrid(t)) << "seed " << seed;
    // Reseeded once, before the first draw, and only draws 0..8 follow.
    ASSERT_FALSE(random.log.empty());
    ASSERT_EQ(random.log.front(), "R");
    ASSERT_EQ(random.randomizes, 1);
    ASSERT_EQ(random.log.size(), random.draws.size() + 1);
    // The digit order is the distinct draws in the order they came; the last draw is
    // the one that completed it.
    std::string order;
    for (std::size_t i = 0; i < random.draws.size(); ++i) {
      EXPECT_EQ(random.log[i + 1].substr(0, 2), "9:");
      const char d = static_cast<char>('1' + random.draws[i]);
      if (order.find(d) == std::string::npos) order += d;
    }
    ASSERT_EQ(order.size(), 9u);
    EXPECT_EQ(order.find(static_cast<char>('1' + random.draws.back())), 8u)
        << "no draw after the ninth digit";
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c)
        ASSERT_EQ(At(t, r, c), order[kTemplate[r - 1][c - 1] - 'a']) << "seed " << seed;

    // Letter a sits row by row in columns 1, 7, 4, 3, 9, 6, 2, 8, 5.
    const int columnsOfA[9] = {1, 7, 4, 3, 9, 6, 2, 8, 5};
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c)
        EXPECT_EQ(At(t, r, c) == order[0], c == columnsOfA[r - 1]) << "r" << r << "c" << c;
    distinct.insert(std::string(t.begin(), t.end()));
  }
  EXPECT_GT(distinct.size(), 1900u) << "different seeds give different grids";
}

TEST(MakeSolvedGrid, TwoResultsDifferOnlyByARelabelling) {
  RecordingRandom r1(11), r2(12);
  GridText a, b;
  core::MakeSolvedGrid(a, r1);
  core::MakeSolvedGrid(b, r2);
  ASSERT_NE(a, b);
  // The digit at one position fixes the digit at every position with the same letter,
  // in both results alike: the map a[p] -> b[p] is one-to-one.
  std::string map(10, '\0');
  for (int p = 0; p < 81; ++p) {
    char& to = map[a[p] - '0'];
    if (!to) to = b[p];
    EXPECT_EQ(to, b[p]) << "position " << p;
  }
  std::string image = map.substr(1);
  std::sort(image.begin(), image.end());
  EXPECT_EQ(image, "123456789");
}

TEST(MakeSolvedGrid, RejectsRepeatedDigitsWhileDrawingTheOrder) {
  // Draws 8,0,7,0,1,6,2,5,3,8,4 give 9,1,8,(1),2,7,3,6,4,(9),5: the order 918273645.
  RecordingRandom random;
  random.script = {8, 0, 7, 0, 1, 6, 2, 5, 3, 8, 4};
  GridText t;
  core::MakeSolvedGrid(t, random);
  EXPECT_EQ(std::string(t.begin(), t.begin() + 9), "918273645") << "box 1";
  std::string row1;
  for (int c = 1; c <= 9; ++c) row1 += At(t, 1, c);
  EXPECT_EQ(row1, "918273645");
  EXPECT_EQ(random.draws.size(), 11u);
  EXPECT_TRUE(random.script.empty());
}

TEST(MersenneRandom, SameSeedSameNumbersOnEveryLibrary) {
  // The standard fixes mt19937's first output for the default seed (3499211612); a
  // power-of-two range needs no rejection, so it shows directly.
  core::MersenneRandom random;
  EXPECT_EQ(random.Random(1 << 30), 3499211612 % (1 << 30));

  core::MersenneRandom a(77), b(77);
  std::vector<int> counts(9, 0);
  for (int i = 0; i < 9000; ++i) {
    const int x = a.Random(9);
    ASSERT_EQ(x, b.Random(9));
    ASSERT_GE(x, 0);
    ASSERT_LT(x, 9);
    ++counts[static_cast<std::size_t>(x)];
  }
  for (int n : counts) EXPECT_GT(n, 800) << "every value turns up";
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.Random(1), 0);
}

}  // namespace
