// SPDX-License-Identifier: MIT
#include "SolvedGrid.h"

#include <chrono>
#include <string>

namespace core {

void MersenneRandom::Randomize() {
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  const auto ticks = static_cast<std::uint64_t>(now);
  engine_.seed(static_cast<std::uint32_t>(ticks ^ (ticks >> 32)));
}

int MersenneRandom::Random(int n) {
  // Rejection keeps every value equally likely and the sequence the same on every
  // standard library, which uniform_int_distribution does not promise.
  const std::uint64_t range = static_cast<std::uint64_t>(n);
  const std::uint64_t limit = (std::uint64_t{1} << 32) / range * range;
  std::uint64_t x;
  do x = engine_();
  while (x >= limit);
  return static_cast<int>(x % range);
}

void MakeSolvedGrid(GridText& text, RandomSource& random) {
  static constexpr const char* kTemplates[9] = {
      "abcdefghi", "defghiabc", "ghiabcdef", "bcaefdhig", "efdhigbca",
      "higbcaefd", "cabfdeigh", "fdeighcab", "ighcabfde",
  };
  for (int k = 0; k < 9; ++k)
    for (int i = 0; i < 9; ++i) text[9 * k + i] = kTemplates[k][i];

  random.Randomize();

  std::string order(1, static_cast<char>('1' + random.Random(9)));
  while (order.size() < 9) {
    const char digit = static_cast<char>('1' + random.Random(9));
    if (order.find(digit) == std::string::npos) order.push_back(digit);
  }

  for (char& ch : text)
    if (ch >= 'a' && ch <= 'i') ch = order[static_cast<std::size_t>(ch - 'a')];
}

}  // namespace core
