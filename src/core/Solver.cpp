// SPDX-License-Identifier: MIT
// "Решить": single-candidate sweeps, row by row, until a sweep writes nothing.
#include <bit>

#include "DigitCounts.h"
#include "Game.h"

namespace core {

using detail::DigitCounts;
using detail::DigitOf;

void Game::NSolveClick() {
  if (!NHintsChecked) return;
  // The solver writes compact candidate texts, which hold no blank, so a board on
  // which counting applies keeps it to the end, and one count serves every pass.
  if (Candidates == CandidatePath::Fast && detail::CountsApply(Cells)) {
    DigitCounts counts(Cells);
    while (SolverPass(&counts) != 0) {
    }
  } else {
    while (SolverPass(nullptr) != 0) {
    }
  }
  SetDown(SpeedButton0);
  SpeedButtonClick(SpeedButton0);
}

int Game::SolverPass(DigitCounts* counts) {
  const TColor font = NVariantChecked ? clWhite : clBlack;
  int written = 0;
  auto write = [&](Cell& cell, std::string text) {
    cell.Caption = std::move(text);
    cell.Tag = 0;
    cell.FontColor = font;
    ++written;
  };

  if (counts) {
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) {
        Cell& cell = Cells(r, c);
        const bool empty = cell.Caption.empty();
        if (!empty && cell.Tag != 1) continue;
        const int own = DigitOf(cell.Caption);
        const auto candidates =
            static_cast<std::uint16_t>(detail::kAllDigits & ~counts->SeenByPeers(r, c, own));
        const bool single = std::popcount(candidates) == 1;
        if (!(single && empty) && cell.Tag != 1) continue;
        if (own) counts->Remove(r, c, own);
        write(cell, detail::CompactText(candidates));
        if (single) counts->Add(r, c, std::countr_zero(candidates));
      }
    return written;
  }

  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      Cell& cell = Cells(r, c);
      const std::string candidates = CompactCandidates(r, c);
      if ((candidates.size() == 1 && cell.Caption.empty()) || cell.Tag == 1)
        write(cell, candidates);
    }
  return written;
}

}  // namespace core
