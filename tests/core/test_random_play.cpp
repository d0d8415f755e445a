// SPDX-License-Identifier: MIT
// Randomized play and the agreement of the two candidate paths.
//
// Random play drives two games in lockstep, one per candidate path, with tens of
// thousands of handler calls from a fixed seed, and checks after each call what every
// refresh promises. The differential test builds random boards with any caption a
// hand-edited saved game can hold and compares the paths cell by cell.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Boards.h"
#include "CountedRandom.h"
#include "ScriptedHost.h"

namespace {

using core::CandidatePath;
using test::clBlack;
using test::clGray;
using test::clRed;
using test::clSilver;
using test::clWhite;

using test::CountedRandom;

// The test's own choices: plain modulo, the same on every standard library.
struct Dice {
  explicit Dice(std::uint32_t seed) : engine(seed) {}
  int operator()(int n) { return static_cast<int>(engine() % static_cast<std::uint32_t>(n)); }
  bool Chance(int percent) { return (*this)(100) < percent; }
  std::mt19937 engine;
};

// The 20 peers of (row, col), each once.
template <typename Visit>
void ForEachPeer(int row, int col, Visit visit) {
  for (int k = 1; k <= 9; ++k) {
    if (k != col) visit(row, k);
    if (k != row) visit(k, col);
  }
  const int r0 = 3 * ((row - 1) / 3), c0 = 3 * ((col - 1) / 3);
  for (int r = r0 + 1; r <= r0 + 3; ++r)
    for (int c = c0 + 1; c <= c0 + 3; ++c)
      if (r != row && c != col) visit(r, c);
}

// What a refresh leaves, given the ticks it ran with. Returns "" or the first breach.
std::string CheckRefreshed(const core::Game& game, bool hints, bool trial) {
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      const core::Cell& cell = game.Cells(r, c);
      const auto where = [r, c] { return " at r" + std::to_string(r) + "c" + std::to_string(c); };
      if (cell.Tag != 0 && cell.Tag != 1) return "odd tag" + where();
      if (!hints) {
        if (cell.Tag != 0 || cell.Color != clSilver) return "hints off: not plain silver" + where();
      }
      if (!trial && cell.Tag == 0 && cell.FontColor != clBlack)
        return "font not black outside trial mode" + where();
      if (cell.Tag == 1) {
        if (cell.Caption.size() != 1 || cell.Caption[0] < '1' || cell.Caption[0] > '9')
          return "hint mark is not a digit" + where();
        if (cell.Color != clWhite || cell.FontColor != clSilver)
          return "hint mark colours" + where();
      }
      bool repeats = false;  // an entry equal to an entry among its peers
      unsigned seen = 0;     // the digits the peers show
      std::string breach;
      ForEachPeer(r, c, [&](int pr, int pc) {
        const core::Cell& peer = game.Cells(pr, pc);
        if (peer.Caption.size() == 1 && peer.Caption[0] >= '1' && peer.Caption[0] <= '9')
          seen |= 1u << (peer.Caption[0] - '0');
        if (peer.Caption.empty() || peer.Caption != cell.Caption) return;
        if (cell.Tag == 1)
          breach = peer.Tag == 0 ? "hint mark repeats an entry" : "two hint marks share a digit";
        if (cell.Tag == 0 && peer.Tag == 0) repeats = true;
      });
      if (!breach.empty()) return breach + where();
      if (!hints) continue;
      // Play writes nothing but single digits, so a cell is dead when its peers show
      // all nine.
      const bool dead = cell.Caption.empty() && seen == 0x3FEu;
      if (cell.Color == clRed && !(dead || (cell.Tag == 0 && repeats)))
        return "red without a conflict or a dead cell" + where();
      // (A dead cell need not be red: hint marks written after it can take away its
      // last candidates.)
      if (cell.Tag == 0 && !cell.Caption.empty() && repeats && cell.Color != clRed)
        return "conflict not red" + where();
      if (cell.Tag == 0 && !cell.Caption.empty() && !repeats && cell.Color != clGray)
        return "entry not grey" + where();
    }
  return "";
}

bool SameState(const core::Game& a, const core::Game& b) {
  return a.Cells == b.Cells && a.SelectedDigit == b.SelectedDigit &&
         a.SelectedButton == b.SelectedButton && a.DownButton == b.DownButton &&
         a.NHintsChecked == b.NHintsChecked && a.NSolveEnabled == b.NSolveEnabled &&
         a.NVariantChecked == b.NVariantChecked && a.StatusText == b.StatusText &&
         a.Panel2Visible == b.Panel2Visible && a.Progress.Position == b.Progress.Position;
}

struct Player {
  explicit Player(CandidatePath path) { game.Candidates = path; }
  test::ScriptedHost host;
  CountedRandom random;
  core::Game game{host, random};
};

struct PlayCounts {
  int generations = 0, solves = 0, rightTurns = 0;
};

// `calls` random handler calls from `seed`; with `lockstep` a second game on the text
// path gets the same calls and must end every call in the same state.
PlayCounts Play(std::uint32_t seed, int calls, bool lockstep) {
  PlayCounts counts;
  Player fast(CandidatePath::Fast), text(CandidatePath::Text);
  fast.game.SpeedButtonClick(core::SpeedButton0);
  text.game.SpeedButtonClick(core::SpeedButton0);
  Dice dice(seed);
  // The ticks of the last refresh; a call that refreshes nothing leaves the board as
  // that refresh made it.
  bool hints = true, trial = false;
  int& generations = counts.generations;
  int& solves = counts.solves;
  int& rightTurns = counts.rightTurns;

  for (int i = 0; i < calls; ++i) {
    const int r = 1 + dice(9), c = 1 + dice(9);
    const int kind = dice(1000);
    std::string name;
    bool refreshes = true;
    bool newGame = false;
    auto both = [&](auto call) {
      call(fast);
      if (lockstep) call(text);
    };
    const bool hintsOn = fast.game.NHintsChecked;
    if (kind < 150) {
      const int button = dice(10);
      name = "SpeedButtonClick " + std::to_string(button);
      both([&](Player& p) {
        p.game.DownButton = button;
        p.game.SpeedButtonClick(button);
      });
    } else if (kind < 250) {
      const char key = dice(4) ? static_cast<char>('0' + dice(10)) : "a 5\xC0/:"[dice(6)];
      name = std::string("FormKeyPress ") + key;
      refreshes = key >= '0' && key <= '9';
      both([&](Player& p) { p.game.FormKeyPress(key); });
    } else if (kind < 600) {
      name = "PanelMouseDown+PanelClick";
      // A left click is a press followed by a click; a right press alone may turn a
      // hint mark or a trial entry into an entry.
      both([&](Player& p) {
        p.game.PanelMouseDown(r, c, false);
        p.game.PanelClick(r, c);
      });
    } else if (kind < 800) {
      name = "PanelMouseDown right";
      const core::Cell before = fast.game.Cells(r, c);
      both([&](Player& p) { p.game.PanelMouseDown(r, c, true); });
      refreshes = hintsOn;
      rightTurns += fast.game.Cells(r, c).Caption != before.Caption ||
                    fast.game.Cells(r, c).Tag != before.Tag;
    } else if (kind < 850) {
      name = "PanelMouseMove";
      refreshes = false;
      both([&](Player& p) { p.game.PanelMouseMove(r, c); });
    } else if (kind < 870) {
      name = "NHintsClick";
      both([&](Player& p) { p.game.NHintsClick(); });
    } else if (kind < 900) {
      name = "N_VariantClick";
      refreshes = false;
      both([&](Player& p) { p.game.N_VariantClick(); });
    } else if (kind < 925) {
      name = "N12Click";
      both([&](Player& p) { p.game.N12Click(); });
    } else if (kind < 950) {
      name = "N13Click";
      both([&](Player& p) { p.game.N13Click(); });
    } else if (kind < 985) {
      name = "NSolveClick";
      refreshes = hintsOn;
      solves += hintsOn;
      both([&](Player& p) { p.game.NSolveClick(); });
    } else if (kind < 995) {
      const int level = dice(4);
      const int outcome = dice(6);  // mostly OK
      const auto result = outcome == 0   ? core::ModalResult::Abort
                          : outcome == 1 ? core::ModalResult::Cancel
                                         : core::ModalResult::OK;
      name = "N1Click level " + std::to_string(level) + " result " + std::to_string(outcome);
      refreshes = result == core::ModalResult::OK;
      newGame = refreshes;
      generations += newGame && level > 0;
      both([&](Player& p) {
        p.host.level = level;
        p.host.dialogResults.push_back(result);
        p.game.N1Click();
      });
    } else {
      name = "SpeedButtonMouseMove";
      refreshes = false;
      both([&](Player& p) { p.game.SpeedButtonMouseMove(); });
    }

    if (refreshes) {
      hints = fast.game.NHintsChecked;
      // The new game's closing refreshes run with trial mode off, whatever its tick.
      trial = newGame ? false : fast.game.NVariantChecked;
    }
    const std::string breach = CheckRefreshed(fast.game, hints, trial);
    EXPECT_EQ(breach, "") << "call " << i << " (" << name << ")"
                          << testing::PrintToString(fast.game.Cells);
    if (lockstep) {
      EXPECT_TRUE(SameState(fast.game, text.game))
          << "the candidate paths part at call " << i << " (" << name << ")"
          << testing::PrintToString(fast.game.Cells) << testing::PrintToString(text.game.Cells);
    }
    if (testing::Test::HasFailure()) break;
  }
  return counts;
}

TEST(RandomPlay, EveryRefreshKeepsItsPromises) {
  const PlayCounts counts = Play(20240521, 40000, false);
  // The run reached the interesting states, not only the easy ones.
  testing::Test::RecordProperty("generations", counts.generations);
  testing::Test::RecordProperty("solves", counts.solves);
  testing::Test::RecordProperty("right_press_conversions", counts.rightTurns);
  EXPECT_GT(counts.generations, 100);
  EXPECT_GT(counts.solves, 500);
  EXPECT_GT(counts.rightTurns, 50);
}

TEST(RandomPlay, BothCandidatePathsPlayAlike) {
  const PlayCounts counts = Play(7, 3000, true);
  EXPECT_GT(counts.generations, 5);
  EXPECT_GT(counts.solves, 30);
}

// ---- The candidate paths agree on any board ----------------------------------

const char* const kOddCaptions[] = {
    "12", " 2",    "1 2", "123456789", "a",  "0",       " ",        "\xC0", "\xFF", "9 ",
    " 9", "1 2 3", "5 5", "  ",        "2 ", "4 5 6 7", "\xE0\xE1", "10",   "1 ",
};

core::Board RandomBoard(Dice& dice) {
  core::Board b;
  const int filled = dice(101);                 // percent of cells with a caption
  const int odd = dice(3) == 0 ? 0 : dice(15);  // percent of those that are odd text
  const int marks = dice(20);
  const core::TColor colours[] = {clSilver, clGray, clRed, clWhite, clBlack};
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      core::Cell& cell = b(r, c);
      if (dice.Chance(filled)) {
        cell.Caption = dice.Chance(odd) ? kOddCaptions[dice(std::size(kOddCaptions))]
                                        : std::string(1, static_cast<char>('1' + dice(9)));
      }
      cell.Tag = dice.Chance(marks) ? 1 : 0;
      cell.Color = colours[dice(5)];
      cell.FontColor = colours[dice(5)];
    }
  return b;
}

// A complete grid with some cells taken away and a few conflicts and odd captions put
// in: boards on which the solver has a long way to go.
core::Board NearlySolvedBoard(Dice& dice) {
  static const char* const solved =
      "123456789456789123789123456231564897564897231"
      "897231564312645978645978312978312645";
  core::Board b;
  const int keep = 20 + dice(60);
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      core::Cell& cell = b(r, c);
      if (dice.Chance(keep)) cell.Caption = std::string(1, solved[9 * (r - 1) + (c - 1)]);
      if (dice.Chance(2)) cell.Caption = std::string(1, static_cast<char>('1' + dice(9)));
      if (dice.Chance(2)) cell.Caption = kOddCaptions[dice(std::size(kOddCaptions))];
      if (dice.Chance(5)) cell.Tag = 1;
    }
  return b;
}

TEST(CandidatePaths, AgreeOnCandidatesRefreshAndSolveForAnyBoard) {
  Dice dice(77);
  int oddBoards = 0, digitBoards = 0, longSolves = 0;
  for (int i = 0; i < 1500; ++i) {
    test::ScriptedHost host;
    CountedRandom random;
    core::Game fast{host, random}, text{host, random};
    fast.Candidates = CandidatePath::Fast;
    text.Candidates = CandidatePath::Text;
    fast.Cells = i % 2 ? RandomBoard(dice) : NearlySolvedBoard(dice);
    bool odd = false;
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) odd |= fast.Cells(r, c).Caption.size() > 1;
    (odd ? oddBoards : digitBoards)++;
    fast.NVariantChecked = dice(3) == 0;
    fast.NHintsChecked = dice(8) != 0;
    fast.SelectedDigit = fast.SelectedButton = fast.DownButton = dice(10);
    text.Cells = fast.Cells;
    text.NVariantChecked = fast.NVariantChecked;
    text.NHintsChecked = fast.NHintsChecked;
    text.SelectedDigit = text.SelectedButton = text.DownButton = fast.SelectedDigit;

    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) {
        std::string a = "stale", b = "stale";
        fast.GetCandidates(r, c, a);
        text.GetCandidates(r, c, b);
        ASSERT_EQ(a, b) << "board " << i << " r" << r << "c" << c << "\n"
                        << test::CaptionRows(fast);
      }

    // The solver first on the board as it is (tag-1 cells with any caption), then a
    // refresh and a solve from what the refresh left.
    core::Game fastSolved = fast, textSolved = text;
    fastSolved.NSolveClick();
    textSolved.NSolveClick();
    ASSERT_EQ(fastSolved.Cells, textSolved.Cells) << "solve, board " << i;
    ASSERT_EQ(fastSolved.SelectedDigit, textSolved.SelectedDigit);
    int written = 0;
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c)
        written += fastSolved.Cells(r, c).Caption != fast.Cells(r, c).Caption;
    longSolves += written > 20;

    const int button = dice(10);
    fast.SpeedButtonClick(button);
    text.SpeedButtonClick(button);
    ASSERT_EQ(fast.Cells, text.Cells) << "refresh, board " << i;
    fast.NSolveClick();
    text.NSolveClick();
    ASSERT_EQ(fast.Cells, text.Cells) << "solve after refresh, board " << i;
  }
  EXPECT_GT(oddBoards, 300);
  EXPECT_GT(digitBoards, 300);
  EXPECT_GT(longSolves, 150);
}

}  // namespace
