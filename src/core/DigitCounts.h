// SPDX-License-Identifier: MIT
// How many cells of each row, column and box show each single digit. Internal to the
// core: the refresh and the solver use it to find candidates without text removal on
// boards where the two give the same answer (see CountsApply).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Cell.h"

namespace core::detail {

// Digit bits 1..9 of a 16-bit mask.
inline constexpr std::uint16_t kAllDigits = 0x3FE;

// The digit a caption removes from its peers' candidates: 1..9 for a one-digit caption,
// 0 for a caption that removes nothing.
inline int DigitOf(const std::string& caption) {
  return caption.size() == 1 && caption[0] >= '1' && caption[0] <= '9' ? caption[0] - '0' : 0;
}

// Whether removing caption + " " from a candidate string is the same as removing
// DigitOf(caption): true unless the caption holds a blank among other characters (a
// text such as " 2" or "1 2" can match across the blanks of a candidate string).
inline bool RemovesAsDigit(const std::string& caption) {
  return caption.size() <= 1 || caption.find(' ') == std::string::npos;
}

// True when every caption of the board removes as its digit, so counting digits gives
// the same candidates as removing text.
bool CountsApply(const Board& board);

// The candidate string of a set of digit bits: each digit with its blank, ascending.
std::string CandidateString(std::uint16_t candidates);
// The compact candidate text: the same without blanks.
std::string CompactText(std::uint16_t candidates);

class DigitCounts {
 public:
  explicit DigitCounts(const Board& board);

  void Add(int row, int col, int digit) { Change(row, col, digit, +1); }
  void Remove(int row, int col, int digit) { Change(row, col, digit, -1); }

  // Digits shown by the peers of (row, col), whose own caption removes `own` (0: none).
  std::uint16_t SeenByPeers(int row, int col, int own) const;
  // Whether a peer of (row, col) shows the digit the cell itself shows.
  bool Repeats(int row, int col, int digit) const;

 private:
  static int Box(int row, int col) { return 18 + 3 * ((row - 1) / 3) + (col - 1) / 3; }
  void Change(int row, int col, int digit, int delta);

  // Units 0..8 rows, 9..17 columns, 18..26 boxes.
  std::array<std::array<std::uint8_t, 10>, 27> count_{};
  std::array<std::uint16_t, 27> mask_{};
};

}  // namespace core::detail
