// SPDX-License-Identifier: MIT
// "Новая": the grid text transfer and the generator that adds and removes givens
// around the single-candidate solver, reading the outcome back from the cells.
#include "Game.h"

namespace core {

namespace {
constexpr int kRemovalAttempts[4] = {0, 15, 25, 50};
}

void Game::ShowGrid(const GridText& text) {
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b)
      for (int c = 1; c <= 3; ++c)
        for (int d = 1; d <= 3; ++d) {
          const int row = 3 * (a - 1) + c, col = 3 * (b - 1) + d;
          const char ch = text[GridPosition(row, col)];
          std::string& caption = Cells(row, col).Caption;
          if (ch == ' ')
            caption.clear();
          else
            caption.assign(1, ch);
        }
}

bool Game::CheckFullAndShow(const GridText& text) {
  bool full = true;
  for (int r = 1; r <= 9 && full; ++r)
    for (int c = 1; c <= 9 && full; ++c) full = !Cells(r, c).Caption.empty();
  ShowGrid(text);
  return full;
}

void Game::ProgressStep() {
  Progress.SetPosition(Progress.Position + 1);
  if (Progress.Position > Progress.Max) Progress.SetPosition(0);
  host_.RepaintProgress();
}

void Game::N1Click() {
  if (host_.ShowNewGameDialog() != ModalResult::OK) return;

  const bool savedVariant = NVariantChecked;
  NVariantChecked = false;

  GridText solved;
  MakeSolvedGrid(solved, random_);

  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      Cells(r, c).Caption.clear();
      Cells(r, c).Color = clSilver;
    }

  GridText puzzle;
  puzzle.fill(' ');

  host_.ProcessMessages();

  const int level = host_.NewGameLevel();
  int removals = 0;
  bool savedHints = NHintsChecked;

  // A random cell, drawn by box row, box column, row in box and column in box, until
  // `accept` takes its background; returns its grid position.
  auto pick = [&](auto accept) {
    while (true) {
      const int a = random_.Random(3) + 1;
      const int b = random_.Random(3) + 1;
      const int c = random_.Random(3) + 1;
      const int d = random_.Random(3) + 1;
      const int row = 3 * (a - 1) + c, col = 3 * (b - 1) + d;
      if (accept(Cells(row, col).Color)) return GridPosition(row, col);
    }
  };

  if (level >= 1) {
    removals = kRemovalAttempts[level <= 3 ? level : 3];
    ShowGrid(puzzle);
    savedHints = NHintsChecked;
    NHintsChecked = true;
    Panel2Visible = true;
    host_.OverlayChanged();
    Progress.SetPosition(0);
    host_.RepaintProgress();
    host_.ProcessMessages();

    NSolveClick();
    while (!CheckFullAndShow(puzzle)) {
      // The solver left exactly the undecided cells silver.
      const int p = pick([](TColor color) { return color == clSilver; });
      puzzle[p] = solved[p];
      ShowGrid(puzzle);
      NSolveClick();
      ProgressStep();
    }
  }

  for (int attempt = 0; attempt < removals; ++attempt) {
    ShowGrid(puzzle);
    const int p = pick([](TColor color) { return color != clSilver; });
    const char kept = puzzle[p];
    puzzle[p] = ' ';
    ShowGrid(puzzle);
    NSolveClick();
    if (!CheckFullAndShow(puzzle)) puzzle[p] = kept;
    ShowGrid(puzzle);
    ProgressStep();
  }

  SetDown(SpeedButton0);
  SpeedButtonClick(SpeedButton0);
  NHintsChecked = savedHints;
  ShowGrid(puzzle);
  SpeedButtonClick(SpeedButton0);
  NVariantChecked = savedVariant;
  if (Panel2Visible) {
    Panel2Visible = false;
    host_.OverlayChanged();
  }
}

}  // namespace core
