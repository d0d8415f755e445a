// SPDX-License-Identifier: MIT
// The cell state of the board.
//
// Rows and columns are numbered 1..9, row first, as everywhere in the program:
// Cells(r, c) is the cell the window shows as Panel_r_c. A caption is 8-bit text
// in the Windows Cyrillic code page 1251; the program itself writes "" or one digit,
// but a hand-edited saved game can put any text there, and the core treats it as text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// Colours are 0xRRGGBB, with the platform's names. A type of its own, not a bare integer,
// so that a colour cannot be mixed up with a count or a tag, and a test can print it by name.
enum class TColor : std::uint32_t {};
inline constexpr TColor clBlack{0x000000};
inline constexpr TColor clGray{0x808080};
inline constexpr TColor clSilver{0xC0C0C0};
inline constexpr TColor clRed{0xFF0000};
inline constexpr TColor clWhite{0xFFFFFF};

struct Cell {
  std::string Caption;      // "" blank, usually one digit
  int Tag = 0;              // 0 ordinary, 1 hint mark written by the last refresh
  TColor Color = clSilver;  // background
  TColor FontColor = clBlack;

  bool operator==(const Cell&) const = default;
};

// The Cells table: 81 cells addressed 1-based, row first.
class Board {
 public:
  Cell& operator()(int row, int col) { return cells_[index(row, col)]; }
  const Cell& operator()(int row, int col) const { return cells_[index(row, col)]; }

  bool operator==(const Board&) const = default;

 private:
  static constexpr int index(int row, int col) { return (row - 1) * 9 + (col - 1); }
  std::array<Cell, 81> cells_{};
};

// First row and column (1-based) of the 3x3 box holding (row, col).
constexpr int BoxStart(int n) { return 3 * ((n - 1) / 3) + 1; }

// Visits the 20 peers of (row, col): the row left to right, the column top to bottom,
// then the four remaining cells of the box row by row. The order is behaviour for text
// removal, where a caption holding blanks can cut across the candidate string.
template <typename Visit>
void ForEachPeer(int row, int col, Visit visit) {
  for (int k = 1; k <= 9; ++k)
    if (k != col) visit(row, k);
  for (int k = 1; k <= 9; ++k)
    if (k != row) visit(k, col);
  const int r0 = BoxStart(row) - 1;
  const int c0 = BoxStart(col) - 1;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      if (c0 + j == col || r0 + i == row) continue;
      visit(r0 + i, c0 + j);
    }
}

// The name of the cell panel at (row, col): "Panel_r_c".
std::string PanelName(int row, int col);

// Row and column from a panel's name, as its 7th and 9th characters. False when the
// name does not carry two digits 1..9 there.
bool CellFromPanelName(std::string_view name, int& row, int& col);

}  // namespace core
