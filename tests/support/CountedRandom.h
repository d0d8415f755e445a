// SPDX-License-Identifier: MIT
// A random source that reseeds from a counter instead of the clock, so that a run of
// generations repeats exactly.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "SolvedGrid.h"

namespace test {

class CountedRandom : public core::RandomSource {
 public:
  explicit CountedRandom(std::uint32_t firstSeed = 1) : seed_(firstSeed) {}
  void Randomize() override {
    engine_.Seed(seed_++);
    draws_ = 0;
  }
  int Random(int n) override {
    // A generator that finds no cell it can accept would draw for ever.
    if (++draws_ > 1000000) throw std::runtime_error("endless drawing");
    return engine_.Random(n);
  }

 private:
  std::uint32_t seed_;
  int draws_ = 0;
  core::MersenneRandom engine_;
};

}  // namespace test
