// SPDX-License-Identifier: MIT
// The board refresh: the selection step, then the reset, highlight, conflict and
// hint-mark passes, each row by row. The order is behaviour: a hint mark written
// earlier in the last pass counts as a filled peer for every cell after it.
#include <bit>

#include "DigitCounts.h"
#include "Game.h"

namespace core {

using detail::DigitCounts;
using detail::DigitOf;

void Game::SpeedButtonClick(int button) {
  // The eraser has no caption; the other buttons show their digit.
  SelectedDigit = button;
  SelectedButton = button;

  ResetPass();
  if (!NHintsChecked) return;
  HighlightPass();
  if (Candidates == CandidatePath::Fast) {
    // The highlight and conflict passes change no caption, so one count serves both
    // passes that read captions.
    DigitCounts counts(Cells);
    ConflictPass(&counts);
    HintMarkPass(detail::CountsApply(Cells) ? &counts : nullptr);
  } else {
    ConflictPass(nullptr);
    HintMarkPass(nullptr);
  }
}

void Game::ResetPass() {
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      Cell& cell = Cells(r, c);
      if (cell.Tag == 1) cell.Caption.clear();
      cell.Color = clSilver;
      cell.Tag = 0;
      if (!NVariantChecked) cell.FontColor = clBlack;
    }
}

void Game::HighlightPass() {
  const std::string selected(1, static_cast<char>('0' + SelectedDigit));
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      const std::string& caption = Cells(r, c).Caption;
      if (caption == selected) {
        for (int k = 1; k <= 9; ++k) Cells(r, k).Color = clGray;
        for (int k = 1; k <= 9; ++k) Cells(k, c).Color = clGray;
        const int r0 = BoxStart(r), c0 = BoxStart(c);
        for (int i = r0; i < r0 + 3; ++i)
          for (int j = c0; j < c0 + 3; ++j) Cells(i, j).Color = clGray;
      }
      if (!caption.empty()) Cells(r, c).Color = clGray;
    }
}

void Game::ConflictPass(const DigitCounts* counts) {
  // The pass only ever paints filled cells red, so the order of the finds does not
  // matter; a one-digit caption repeats exactly when its digit is counted twice in
  // one of its units. Any other caption is compared as text.
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      Cell& x = Cells(r, c);
      if (x.Caption.empty()) continue;
      if (int d = DigitOf(x.Caption); counts && d) {
        if (counts->Repeats(r, c, d)) x.Color = clRed;
        continue;
      }
      ForEachPeer(r, c, [&](int pr, int pc) {
        if (Cells(pr, pc).Caption == x.Caption) {
          x.Color = clRed;
          Cells(pr, pc).Color = clRed;
        }
      });
    }
}

void Game::HintMarkPass(DigitCounts* counts) {
  auto mark = [](Cell& cell, std::string text) {
    cell.Tag = 1;
    cell.Caption = std::move(text);
    cell.Color = clWhite;
    cell.FontColor = clSilver;
  };

  if (counts) {
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) {
        Cell& cell = Cells(r, c);
        if (!cell.Caption.empty()) continue;
        const auto candidates =
            static_cast<std::uint16_t>(detail::kAllDigits & ~counts->SeenByPeers(r, c, 0));
        if (std::popcount(candidates) == 1) {
          const int d = std::countr_zero(candidates);
          mark(cell, std::string(1, static_cast<char>('0' + d)));
          counts->Add(r, c, d);
        } else if (candidates == 0) {
          cell.Color = clRed;
        }
      }
    return;
  }

  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      Cell& cell = Cells(r, c);
      const std::string candidates = CompactCandidates(r, c);
      if (candidates.size() == 1 && cell.Caption.empty()) mark(cell, candidates);
      if (candidates.empty() && cell.Caption.empty()) cell.Color = clRed;
    }
}

void Game::NHintsClick() {
  NHintsChecked = !NHintsChecked;
  NSolveEnabled = NHintsChecked;
  SpeedButtonClick(SelectedButton);
}

}  // namespace core
