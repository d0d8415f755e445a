// SPDX-License-Identifier: MIT
// "Новая" through the core with a scripted host, over thousands of reproducible seeds.
// A probe records every random pick (with the colour of the drawn cell at that moment)
// and every progress repaint (with the captions then on the board), so each run can be
// taken apart into its add and removal steps. Puzzles are re-checked from their givens
// by a backtracking solution counter that shares nothing with the core.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Boards.h"
#include "ScriptedHost.h"

namespace {

using test::clBlack;
using test::clGray;
using test::clSilver;
using test::clWhite;

constexpr int kAttempts[4] = {0, 15, 25, 50};

// ---- Independent solution counter ---------------------------------------------

// Digits 1..9 in a 9x9 array, 0 for empty; row-major, index 9 * (r - 1) + (c - 1).
using Grid = std::array<int, 81>;

class SolutionCounter {
 public:
  // Counts solutions up to `limit`; the first one found is kept in `first`.
  int Count(const Grid& givens, int limit) {
    grid_ = givens;
    rows_.fill(0);
    cols_.fill(0);
    boxes_.fill(0);
    for (int i = 0; i < 81; ++i) {
      const int d = grid_[i];
      if (!d) continue;
      const unsigned bit = 1u << d;
      if ((rows_[i / 9] | cols_[i % 9] | boxes_[BoxOf(i)]) & bit) return 0;  // conflict
      rows_[i / 9] |= bit;
      cols_[i % 9] |= bit;
      boxes_[BoxOf(i)] |= bit;
    }
    found_ = 0;
    limit_ = limit;
    Search();
    return found_;
  }
  Grid first{};

 private:
  static int BoxOf(int i) { return (i / 27) * 3 + (i % 9) / 3; }

  void Search() {
    // The empty cell with the fewest options first.
    int best = -1;
    unsigned bestFree = 0;
    int bestCount = 10;
    for (int i = 0; i < 81; ++i) {
      if (grid_[i]) continue;
      const unsigned free = ~(rows_[i / 9] | cols_[i % 9] | boxes_[BoxOf(i)]) & 0x3FEu;
      const int n = std::popcount(free);
      if (n < bestCount) {
        best = i;
        bestFree = free;
        bestCount = n;
        if (n == 0) return;
      }
    }
    if (best < 0) {
      if (found_++ == 0) first = grid_;
      return;
    }
    for (int d = 1; d <= 9 && found_ < limit_; ++d) {
      const unsigned bit = 1u << d;
      if (!(bestFree & bit)) continue;
      grid_[best] = d;
      rows_[best / 9] |= bit;
      cols_[best % 9] |= bit;
      boxes_[BoxOf(best)] |= bit;
      Search();
      rows_[best / 9] &= ~bit;
      cols_[best % 9] &= ~bit;
      boxes_[BoxOf(best)] &= ~bit;
      grid_[best] = 0;
    }
  }

  Grid grid_{};
  std::array<unsigned, 9> rows_{}, cols_{}, boxes_{};
  int found_ = 0;
  int limit_ = 2;
};

// Whether single candidates alone fill the board from these givens (81 characters row by
// row, '.' blank): fill every empty cell whose peers leave it one digit until none is
// left. With givens that agree with a solution the order of the fills does not matter.
bool SinglesFill(const std::string& givens) {
  Grid g{};
  for (int i = 0; i < 81; ++i) g[i] = givens[i] == '.' ? 0 : givens[i] - '0';
  for (bool wrote = true; wrote;) {
    wrote = false;
    for (int i = 0; i < 81; ++i) {
      if (g[i]) continue;
      unsigned seen = 0;
      const int r = i / 9, c = i % 9, r0 = r / 3 * 3, c0 = c / 3 * 3;
      for (int k = 0; k < 9; ++k)
        seen |= 1u << g[9 * r + k] | 1u << g[9 * k + c] | 1u << g[9 * (r0 + k / 3) + c0 + k % 3];
      const unsigned open = ~seen & 0x3FEu;
      if (std::popcount(open) == 1) {
        g[i] = std::countr_zero(open);
        wrote = true;
      }
    }
  }
  return std::find(g.begin(), g.end(), 0) == g.end();
}

bool IsCompleteValid(const Grid& g) {
  for (int u = 0; u < 9; ++u) {
    unsigned row = 0, col = 0, box = 0;
    for (int k = 0; k < 9; ++k) {
      row |= 1u << g[9 * u + k];
      col |= 1u << g[9 * k + u];
      box |= 1u << g[9 * (3 * (u / 3) + k / 3) + 3 * (u % 3) + k % 3];
    }
    if (row != 0x3FEu || col != 0x3FEu || box != 0x3FEu) return false;
  }
  return true;
}

TEST(SolutionCounterSelfCheck, KnowsNoneOneAndMany) {
  SolutionCounter counter;
  Grid empty{};
  EXPECT_EQ(counter.Count(empty, 2), 2);
  const char* solved =
      "123456789456789123789123456231564897564897231897231564312645978"
      "645978312978312645";
  Grid g{};
  for (int i = 0; i < 81; ++i) g[i] = solved[i] - '0';
  EXPECT_TRUE(IsCompleteValid(g));
  Grid one = g;
  one[0] = one[40] = one[80] = 0;
  EXPECT_EQ(counter.Count(one, 2), 1);
  EXPECT_EQ(counter.first, g);
  Grid two = g;  // rows 1 and 2 can be swapped
  for (int i = 0; i < 18; ++i) two[i] = 0;
  EXPECT_EQ(counter.Count(two, 2), 2);
  Grid bad = g;
  bad[1] = 1;  // two 1s in row 1
  EXPECT_EQ(counter.Count(bad, 2), 0);
}

// ---- The probe ------------------------------------------------------------------

struct Pick {
  int row, col;
  bool silver;        // background of the drawn cell when it was drawn
  bool emptyCaption;  // its caption then
};

struct Step {
  std::vector<Pick> picks;  // the picks since the previous repaint
  std::string captions;     // 81 characters row by row, '.' blank, '*' longer text
  int position;             // the bar's position at the repaint
};

std::string Captions(const core::Board& b) {
  std::string s;
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      const std::string& cap = b(r, c).Caption;
      s += cap.empty() ? '.' : cap.size() == 1 ? cap[0] : '*';
    }
  return s;
}

// Reseeds deterministically from a counter, so every run is reproducible; watches the
// picks of the generator through the board it is drawing from.
class ProbeRandom : public core::RandomSource {
 public:
  explicit ProbeRandom(std::uint32_t base) : base_(base) {}
  void Randomize() override {
    lastSeed = base_ + counter_++;
    drawsSinceReseed = 0;
    engine_.Seed(lastSeed);
    ++randomizes;
    events.push_back('R');
  }
  int Random(int n) override {
    // A generator that finds no cell it can accept would draw for ever.
    if (++drawsSinceReseed > 1000000) throw std::runtime_error("endless drawing");
    const int v = engine_.Random(n);
    ++draws;
    if (n == 9) {
      events.push_back('9');
    } else if (n == 3) {
      quad_[k_++] = v + 1;
      if (k_ == 4) {
        k_ = 0;
        const int r = 3 * (quad_[0] - 1) + quad_[2], c = 3 * (quad_[1] - 1) + quad_[3];
        const core::Cell& cell = game->Cells(r, c);
        pending.push_back({r, c, cell.Color == clSilver, cell.Caption.empty()});
      }
    } else {
      events.push_back('?');
    }
    return v;
  }
  bool Aligned() const { return k_ == 0; }

  core::Game* game = nullptr;
  std::vector<char> events;
  std::vector<Pick> pending;
  std::uint32_t lastSeed = 0;
  int randomizes = 0;
  int draws = 0;
  int drawsSinceReseed = 0;

 private:
  std::uint32_t base_;
  std::uint32_t counter_ = 0;
  core::MersenneRandom engine_;
  int quad_[4] = {};
  int k_ = 0;
};

class ProbeHost : public test::ScriptedHost {
 public:
  explicit ProbeHost(ProbeRandom& random) : random_(random) {}
  void ProcessMessages() override {
    ScriptedHost::ProcessMessages();
    random_.events.push_back('M');
  }
  void OverlayChanged() override {
    ScriptedHost::OverlayChanged();
    random_.events.push_back(random_.game->Panel2Visible ? 'O' : 'o');
  }
  void RepaintProgress() override {
    ScriptedHost::RepaintProgress();
    random_.events.push_back('P');
    steps.push_back({std::move(random_.pending), Captions(random_.game->Cells),
                     random_.game->Progress.Position});
    random_.pending.clear();
  }
  std::vector<Step> steps;

 private:
  ProbeRandom& random_;
};

// ---- One generation, taken apart --------------------------------------------------

struct Before {
  bool hints, trial, solveEnabled;
  int repaints, messages, overlays;
};

class Generator : public testing::Test {
 protected:
  Generator() { random.game = &game; }

  // Puts the board and the ticks into a random state between generations: user and
  // trial entries, hint marks, a palette digit, hints and trial mode on or off.
  void Scribble(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    game.NHintsChecked = pick(4) != 0;
    game.NVariantChecked = pick(3) == 0;
    game.NSolveEnabled = pick(2) == 0;
    for (int i = pick(6); i > 0; --i) {
      game.FormKeyPress(static_cast<char>('1' + pick(9)));
      game.PanelClick(1 + pick(9), 1 + pick(9));
    }
    game.FormKeyPress(static_cast<char>('0' + pick(10)));
  }

  // Runs one generation at `level` and checks everything about it.
  void GenerateAndCheck(int level, std::string& why) {
    const Before before{game.NHintsChecked,    game.NVariantChecked, game.NSolveEnabled,
                        host.progressRepaints, host.processMessages, host.overlayChanges};
    const int randomizes = random.randomizes;
    random.events.clear();
    random.pending.clear();
    host.steps.clear();
    host.level = level;

    game.N1Click();

    auto fail = [&](const std::string& what) {
      if (why.empty()) why = what;
    };
    const int attempts = kAttempts[level];

    // Reseeded once; the event order of the steps before the loops.
    if (random.randomizes != randomizes + 1) fail("not reseeded exactly once");
    if (!random.Aligned()) fail("cell draws not in fours");
    std::string order(random.events.begin(), random.events.end());
    std::string head;
    for (char e : order)
      if (e != '9') head += e;
    if (order.empty() || order[0] != 'R') fail("draws before the reseed");
    if (host.steps.empty()) {
      fail("no progress repaint");
      return;
    }
    const std::string expectHead = "RMOPM" + std::string(host.steps.size() - 1, 'P') + "o";
    if (head != expectHead) fail("event order " + head.substr(0, 12));
    if (host.steps.empty() || !host.steps[0].picks.empty() || host.steps[0].position != 0)
      fail("the bar is not set to 0 before the first pick");
    if (!random.pending.empty()) fail("picks after the last progress step");

    // Split into add steps (rejected until silver) and removal steps (rejected while
    // silver). The last add step is the only one after which the board is full.
    std::vector<Step> steps(host.steps.begin() + 1, host.steps.end());
    int adds = 0;
    while (adds < static_cast<int>(steps.size()) && !steps[adds].picks.empty() &&
           steps[adds].picks.back().silver)
      ++adds;
    const int removals = static_cast<int>(steps.size()) - adds;
    if (removals != attempts) fail("removal steps " + std::to_string(removals));
    if (host.progressRepaints - before.repaints != 1 + adds + attempts) fail("progress repaints");
    // Each step moves the bar one on; at its maximum it stays full.
    for (int i = 0; i < static_cast<int>(steps.size()); ++i)
      if (steps[i].position != std::min(i + 1, game.Progress.Max)) fail("bar position");

    // The one complete grid: the solver's full board after the last add step.
    Grid solution{};
    if (adds == 0) {
      fail("no given added");
      return;
    }
    const std::string full = steps[adds - 1].captions;
    for (int i = 0; i < 81; ++i) solution[i] = full[i] >= '1' && full[i] <= '9' ? full[i] - '0' : 0;
    if (!IsCompleteValid(solution)) fail("the add phase did not end on a complete grid");
    {
      core::GridText solved;
      struct Seeded : core::RandomSource {
        core::MersenneRandom engine;
        std::uint32_t seed;
        void Randomize() override { engine.Seed(seed); }
        int Random(int n) override { return engine.Random(n); }
      } seeded;
      seeded.seed = random.lastSeed;
      core::MakeSolvedGrid(solved, seeded);
      for (int r = 1; r <= 9; ++r)
        for (int c = 1; c <= 9; ++c)
          if (solved[core::GridPosition(r, c)] - '0' != solution[9 * (r - 1) + (c - 1)])
            fail("the puzzle is not made from the grid of this seed");
    }

    std::set<int> added;
    for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
      const Step& s = steps[i];
      const bool isAdd = i < adds;
      for (std::size_t j = 0; j < s.picks.size(); ++j) {
        const bool last = j + 1 == s.picks.size();
        if (s.picks[j].silver != (isAdd == last)) fail("a pick accepted the wrong colour");
      }
      if (s.picks.empty()) fail("a step without a pick");
      if (isAdd) {
        const Pick& p = s.picks.back();
        const int at = 9 * (p.row - 1) + (p.col - 1);
        if (!p.emptyCaption) fail("a given added to a filled cell");
        if (!added.insert(at).second) fail("a cell given twice");
        if (s.captions[at] - '0' != solution[at]) fail("the added given is not the grid's");
        if (i + 1 < adds && s.captions.find('.') == std::string::npos)
          fail("the add phase went on after a full board");
      } else if (s.captions.find('*') != std::string::npos) {
        fail("a long caption during removal");
      }
      for (int k = 0; k < 81; ++k)
        if (s.captions[k] != '.' && s.captions[k] - '0' != solution[k])
          fail("a digit on the board disagrees with the grid");
    }
    // During the removal phase the board shows the givens: each attempt takes away at
    // most the drawn cell, and a given stays away exactly when single candidates still
    // fill the board without it.
    std::string givens(81, '.');
    for (int at : added) givens[at] = static_cast<char>('0' + solution[at]);
    if (!SinglesFill(givens)) fail("single candidates do not fill the board from the givens");
    for (int i = adds; i < static_cast<int>(steps.size()); ++i) {
      const Pick& p = steps[i].picks.back();
      const int at = 9 * (p.row - 1) + (p.col - 1);
      std::string without = givens;
      without[at] = '.';
      const bool removable = givens[at] != '.' && SinglesFill(without);
      if (steps[i].captions != givens && steps[i].captions != without)
        fail("a removal attempt changed more than its cell");
      else if (steps[i].captions != (removable ? without : givens))
        fail(removable ? "a removable given was kept" : "a needed given was removed");
      givens = steps[i].captions;
    }

    // The finished board: the givens, black, plus what the refresh derives from them.
    if (game.NHintsChecked != before.hints) fail("hints tick not restored");
    if (game.NVariantChecked != before.trial) fail("trial tick not restored");
    if (game.NSolveEnabled != before.solveEnabled) fail("Решить enabled state touched");
    if (game.Panel2Visible) fail("overlay left visible");
    if (game.SelectedDigit != 0 || game.SelectedButton != 0 || game.DownButton != 0)
      fail("the eraser is not selected");
    if (host.processMessages - before.messages != 2) fail("messages dispatched");
    if (host.overlayChanges - before.overlays != 2) fail("overlay changes");

    Grid puzzle{};
    std::string shown(81, '.');
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) {
        const core::Cell& cell = game.Cells(r, c);
        const int at = 9 * (r - 1) + (c - 1);
        if (cell.Tag == 1) {
          if (!before.hints) fail("a hint mark with hints off");
          if (cell.Color != clWhite || cell.FontColor != clSilver) fail("hint mark colours");
          continue;
        }
        if (cell.Tag != 0) fail("odd tag");
        if (cell.Caption.empty()) {
          if (!before.hints && cell.Color != clSilver) fail("hints off: not silver");
          continue;
        }
        if (cell.Caption.size() != 1 || cell.Caption[0] - '0' != solution[at])
          fail("a given disagrees with the grid");
        if (cell.FontColor != clBlack) fail("a given not black");
        if (cell.Color != (before.hints ? clGray : clSilver)) fail("given background");
        puzzle[at] = solution[at];
        shown[at] = cell.Caption[0];
      }
    if (removals > 0 && shown != givens) fail("the board does not show the last givens");

    SolutionCounter counter;
    if (counter.Count(puzzle, 2) != 1)
      fail("the puzzle has not exactly one solution");
    else if (counter.first != solution)
      fail("the solution is not the grid");

    // The refresh is idempotent: the finished board is what it derives from the givens.
    core::Game again = game;
    again.SpeedButtonClick(core::SpeedButton0);
    if (!(again.Cells == game.Cells)) fail("the finished board is not a refreshed board");

    // "Решить" with hints on fills the whole board without a conflict.
    test::ScriptedHost quiet;
    core::MersenneRandom unused;
    core::Game solver{quiet, unused};
    solver.Cells = game.Cells;
    solver.NSolveClick();
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) {
        const core::Cell& cell = solver.Cells(r, c);
        if (cell.Caption.size() != 1 || cell.Caption[0] - '0' != solution[9 * (r - 1) + (c - 1)])
          fail("Решить does not fill the board with the solution");
        if (cell.Color != clGray) fail("Решить leaves a red or open cell");
      }
  }

  ProbeRandom random{0};
  ProbeHost host{random};
  core::Game game{host, random};
};

class GeneratorLevels : public Generator, public testing::WithParamInterface<int> {};

TEST_P(GeneratorLevels, EveryPuzzleOfManySeeds) {
  const int level = GetParam();
  // Enough seeds for confidence, few enough for a sanitizer build on two cores.
  const int seeds = 1000;
  random = ProbeRandom(static_cast<std::uint32_t>(level) * 1000003u);
  random.game = &game;
  std::mt19937 rng(static_cast<std::uint32_t>(level));
  std::set<std::string> puzzles;
  long givensTotal = 0;
  for (int i = 0; i < seeds; ++i) {
    Scribble(rng);
    std::string why;
    GenerateAndCheck(level, why);
    ASSERT_TRUE(why.empty()) << "level " << level << ", run " << i << ", seed " << random.lastSeed
                             << ": " << why << "\n"
                             << test::CaptionRows(game);
    std::string givens;
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) {
        const core::Cell& cell = game.Cells(r, c);
        givens += cell.Tag == 0 && !cell.Caption.empty() ? cell.Caption[0] : '.';
        givensTotal += cell.Tag == 0 && !cell.Caption.empty();
      }
    puzzles.insert(givens);
  }
  EXPECT_EQ(puzzles.size(), static_cast<std::size_t>(seeds)) << "seeds give different puzzles";
  RecordProperty("mean_givens", std::to_string(static_cast<double>(givensTotal) / seeds));
}

INSTANTIATE_TEST_SUITE_P(Level, GeneratorLevels, testing::Values(1, 2, 3),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

TEST_F(Generator, HarderLevelsLeaveFewerGivens) {
  double mean[4] = {};
  for (int level = 1; level <= 3; ++level) {
    long total = 0;
    for (int i = 0; i < 40; ++i) {
      host.level = level;
      game.N1Click();
      for (int r = 1; r <= 9; ++r)
        for (int c = 1; c <= 9; ++c)
          total += game.Cells(r, c).Tag == 0 && !game.Cells(r, c).Caption.empty();
    }
    mean[level] = static_cast<double>(total) / 40.0;
  }
  RecordProperty("mean_givens", std::to_string(mean[1]) + ", " + std::to_string(mean[2]) + ", " +
                                    std::to_string(mean[3]));
  EXPECT_GT(mean[1], mean[2]);
  EXPECT_GT(mean[2], mean[3]);
}

TEST_F(Generator, EmptyFieldClearsTheBoardWithoutOverlayOrBar) {
  for (int level : {0, -1}) {  // an index of 0 or less is the empty field
    std::mt19937 rng(static_cast<std::uint32_t>(5 - level));
    Scribble(rng);
    game.NHintsChecked = true;
    game.FormKeyPress('4');
    game.PanelClick(2, 2);
    game.SpeedButtonClick(4);  // leaves hint marks with tag 1 around
    game.Progress.Position = 37;
    const bool trial = game.NVariantChecked;
    const int randomizes = random.randomizes;
    const int repaints = host.progressRepaints, overlays = host.overlayChanges;
    const int messages = host.processMessages;
    host.level = level;
    random.events.clear();

    game.N1Click();

    EXPECT_EQ(random.randomizes, randomizes + 1) << "the grid is still made";
    EXPECT_EQ(host.progressRepaints, repaints);
    EXPECT_EQ(host.overlayChanges, overlays);
    EXPECT_EQ(host.processMessages, messages + 1);
    EXPECT_EQ(game.Progress.Position, 37);
    EXPECT_FALSE(game.Panel2Visible);
    EXPECT_TRUE(game.NHintsChecked);
    EXPECT_EQ(game.NVariantChecked, trial);
    EXPECT_EQ(game.SelectedDigit, 0);
    EXPECT_EQ(game.DownButton, 0);
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) {
        const core::Cell& cell = game.Cells(r, c);
        EXPECT_EQ(cell.Caption, "") << r << c;
        EXPECT_EQ(cell.Tag, 0);
        EXPECT_EQ(cell.Color, clSilver);
        EXPECT_EQ(cell.FontColor, clBlack) << "the closing refresh runs outside trial mode";
      }
    for (char e : random.events) EXPECT_TRUE(e == 'R' || e == '9' || e == 'M') << e;
  }
}

TEST_F(Generator, CancelledDialogChangesNothingAndDoesNotReseed) {
  std::mt19937 rng(7);
  for (core::ModalResult result : {core::ModalResult::Abort, core::ModalResult::Cancel}) {
    Scribble(rng);
    game.NVariantChecked = true;
    game.FormKeyPress('3');
    game.PanelClick(5, 5);  // a white trial entry
    const core::Game snapshot = game;
    const int randomizes = random.randomizes, draws = random.draws;
    const int messages = host.processMessages, repaints = host.progressRepaints;
    const int overlays = host.overlayChanges, shown = host.dialogShown;
    host.level = 3;
    host.dialogResults.push_back(result);

    game.N1Click();

    EXPECT_EQ(host.dialogShown, shown + 1);
    EXPECT_EQ(game.Cells, snapshot.Cells);
    EXPECT_EQ(game.SelectedDigit, snapshot.SelectedDigit);
    EXPECT_EQ(game.SelectedButton, snapshot.SelectedButton);
    EXPECT_EQ(game.DownButton, snapshot.DownButton);
    EXPECT_EQ(game.NHintsChecked, snapshot.NHintsChecked);
    EXPECT_EQ(game.NVariantChecked, snapshot.NVariantChecked);
    EXPECT_EQ(game.NSolveEnabled, snapshot.NSolveEnabled);
    EXPECT_EQ(game.Progress.Position, snapshot.Progress.Position);
    EXPECT_FALSE(game.Panel2Visible);
    EXPECT_EQ(random.randomizes, randomizes);
    EXPECT_EQ(random.draws, draws);
    EXPECT_EQ(host.processMessages, messages);
    EXPECT_EQ(host.progressRepaints, repaints);
    EXPECT_EQ(host.overlayChanges, overlays);
  }
}

TEST_F(Generator, BarStaysFullAtItsMaximum) {
  // A short bar shows what a long run does to the real one: past the maximum the
  // position is refused, so it never reads more than the maximum and stays full.
  game.Progress.Max = 10;
  std::string why;
  GenerateAndCheck(3, why);
  EXPECT_EQ(why, "");
  EXPECT_EQ(game.Progress.Position, 10);
}

TEST_F(Generator, TrialAndHintTicksComeBackAroundAGeneration) {
  struct Case {
    bool hints, trial;
  };
  for (const Case tc : {Case{true, true}, Case{false, true}, Case{false, false}}) {
    game.NHintsChecked = true;
    game.NVariantChecked = tc.trial;
    game.FormKeyPress('6');
    game.PanelClick(9, 9);
    game.NHintsChecked = tc.hints;
    host.level = 1;
    std::string why;
    GenerateAndCheck(1, why);
    EXPECT_EQ(why, "") << tc.hints << tc.trial;
    EXPECT_EQ(game.NVariantChecked, tc.trial);
    EXPECT_EQ(game.NHintsChecked, tc.hints);
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) {
        const core::Cell& cell = game.Cells(r, c);
        if (!cell.Caption.empty() && cell.Tag == 0) {
          EXPECT_EQ(cell.FontColor, clBlack);
        }
        if (!tc.hints) {
          EXPECT_EQ(cell.Color, clSilver);
        }
      }
  }
}

}  // namespace
