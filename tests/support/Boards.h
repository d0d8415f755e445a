// SPDX-License-Identifier: MIT
// Small helpers for writing and reading boards in tests: nine rows of nine characters,
// '.' for a blank cell; any other character becomes a one-character caption.
//
// Board pictures use one letter per colour: S silver, G gray, R red, W white, B black,
// '?' anything else; and '*' for a caption longer than one character.
#pragma once

#include <array>
#include <ostream>
#include <string>

#include "Colours.h"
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

inline char ColourLetter(core::TColor colour) {
  if (colour == clSilver) return 'S';
  if (colour == clGray) return 'G';
  if (colour == clRed) return 'R';
  if (colour == clWhite) return 'W';
  if (colour == clBlack) return 'B';
  return '?';
}

// Nine rows of one character per cell, each row ending in a line break.
template <typename CellToChar>
std::string RowsOf(const core::Board& board, CellToChar toChar) {
  std::string s;
  for (int r = 1; r <= 9; ++r) {
    for (int c = 1; c <= 9; ++c) s += toChar(board(r, c));
    s += '\n';
  }
  return s;
}

inline std::string CaptionRows(const core::Board& board) {
  return RowsOf(board, [](const core::Cell& cell) {
    return cell.Caption.empty() ? '.' : cell.Caption.size() == 1 ? cell.Caption[0] : '*';
  });
}
inline std::string CaptionRows(const core::Game& game) { return CaptionRows(game.Cells); }

inline std::string ColourRows(const core::Board& board) {
  return RowsOf(board, [](const core::Cell& cell) { return ColourLetter(cell.Color); });
}
inline std::string ColourRows(const core::Game& game) { return ColourRows(game.Cells); }

inline std::string FontRows(const core::Board& board) {
  return RowsOf(board, [](const core::Cell& cell) { return ColourLetter(cell.FontColor); });
}
inline std::string FontRows(const core::Game& game) { return FontRows(game.Cells); }

inline std::string TagRows(const core::Board& board) {
  return RowsOf(board, [](const core::Cell& cell) {
    return cell.Tag == 0 ? '0' : cell.Tag == 1 ? '1' : '?';
  });
}
inline std::string TagRows(const core::Game& game) { return TagRows(game.Cells); }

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

// How GoogleTest shows the core's values when a comparison fails. They live in the
// namespace of the types, where GoogleTest looks for them.
namespace core {

// Captions, backgrounds, fonts and tags side by side, nine rows each, then every caption
// longer than one character.
inline void PrintTo(const Board& board, std::ostream* os) {
  const std::string parts[] = {test::CaptionRows(board), test::ColourRows(board),
                               test::FontRows(board), test::TagRows(board)};
  *os << "\ncaptions   background font       tag\n";
  for (std::size_t at = 0; at < 90; at += 10)
    *os << parts[0].substr(at, 9) << "  " << parts[1].substr(at, 9) << "  "
        << parts[2].substr(at, 9) << "  " << parts[3].substr(at, 9) << '\n';
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c)
      if (board(r, c).Caption.size() > 1)
        *os << "r" << r << "c" << c << " \"" << board(r, c).Caption << "\"\n";
}

inline void PrintTo(const Cell& cell, std::ostream* os) {
  *os << "{\"" << cell.Caption << "\", tag " << cell.Tag << ", background "
      << test::ColourLetter(cell.Color) << ", font " << test::ColourLetter(cell.FontColor) << "}";
}

inline void PrintTo(CandidatePath path, std::ostream* os) {
  *os << (path == CandidatePath::Fast ? "Fast" : "Text");
}

}  // namespace core
