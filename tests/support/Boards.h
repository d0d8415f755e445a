// Small helpers for writing boards in tests: nine rows of nine characters, '.' for a
// blank cell, any other character becomes a one-character caption.
#pragma once

#include <array>
#include <string>

#include "Game.h"

namespace test {

using Rows = std::array<const char*, 9>;

inline void SetCaptions(core::Game& game, const Rows& rows) {
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      const char ch = rows[r - 1][c - 1];
      game.Cells(r, c).Caption = ch == '.' ? std::string() : std::string(1, ch);
    }
}

// The captions of the board as nine rows, '.' for blank, '*' for a longer caption.
inline std::string CaptionRows(const core::Game& game) {
  std::string s;
  for (int r = 1; r <= 9; ++r) {
    for (int c = 1; c <= 9; ++c) {
      const std::string& cap = game.Cells(r, c).Caption;
      s += cap.empty() ? '.' : cap.size() == 1 ? cap[0] : '*';
    }
    s += '\n';
  }
  return s;
}

// Backgrounds as nine rows: S silver, G gray, R red, W white, ? anything else.
inline std::string ColourRows(const core::Game& game) {
  std::string s;
  for (int r = 1; r <= 9; ++r) {
    for (int c = 1; c <= 9; ++c) {
      switch (game.Cells(r, c).Color) {
        case core::clSilver: s += 'S'; break;
        case core::clGray: s += 'G'; break;
        case core::clRed: s += 'R'; break;
        case core::clWhite: s += 'W'; break;
        default: s += '?';
      }
    }
    s += '\n';
  }
  return s;
}

inline std::string Join(const Rows& rows) {
  std::string s;
  for (const char* row : rows) (s += row) += '\n';
  return s;
}

inline std::string Compact(std::string candidates) {
  std::erase(candidates, ' ');
  return candidates;
}

}  // namespace test
