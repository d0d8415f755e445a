// SPDX-License-Identifier: MIT
// The 81-character grid text, the program's pseudo-random source and the solved-grid maker.
//
// A GridText is box-major: the boxes left to right, then top to bottom, and within a
// box its cells row by row. The cell (r, c), both 1..9, is at GridPosition(r, c).
// ' ' marks a blank cell.
#pragma once

#include <array>
#include <cstdint>
#include <random>

namespace core {

using GridText = std::array<char, 81>;

constexpr int GridPosition(int row, int col) {
  return 27 * ((row - 1) / 3) + 9 * ((col - 1) / 3) + 3 * ((row - 1) % 3) + ((col - 1) % 3);
}

// The program's pseudo-random source: reseeding from the clock and uniform integers.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void Randomize() = 0;
  // A uniform integer 0..n-1, n >= 1.
  virtual int Random(int n) = 0;
};

// std::mt19937 with its own range reduction, so that a seed gives the same numbers
// with every standard library.
class MersenneRandom : public RandomSource {
 public:
  explicit MersenneRandom(std::uint32_t seed = 5489u) : engine_(seed) {}
  void Randomize() override;  // seeds from the system clock
  int Random(int n) override;
  void Seed(std::uint32_t seed) { engine_.seed(seed); }

 private:
  std::mt19937 engine_;
};

// Fills text with a complete valid grid: the pattern grid of letters a..i relabelled by
// a random order of the digits. Reseeds random from the clock first.
void MakeSolvedGrid(GridText& text, RandomSource& random);

}  // namespace core
