// SPDX-License-Identifier: MIT
// The five colours by the platform's names, with their RGB values written out here: tests
// compare the core's colours with these, never with the core's own constants, so that a
// wrong constant cannot agree with itself.
#pragma once

#include "Cell.h"

namespace test {

inline constexpr core::TColor clBlack = 0x000000;
inline constexpr core::TColor clGray = 0x808080;
inline constexpr core::TColor clSilver = 0xC0C0C0;
inline constexpr core::TColor clRed = 0xFF0000;
inline constexpr core::TColor clWhite = 0xFFFFFF;

// The status text over an empty cell or a hint mark starts with this, blank included.
inline constexpr const char* kCandidatesPrefix = "Доступные варианты: ";

}  // namespace test
