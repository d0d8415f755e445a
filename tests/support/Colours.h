// SPDX-License-Identifier: MIT
// The five colours by the platform's names, with their RGB values written out here: tests
// compare the core's colours with these, never with the core's own constants, so that a
// wrong constant cannot agree with itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "Cell.h"

namespace test {

inline constexpr core::TColor clBlack{0x000000};
inline constexpr core::TColor clGray{0x808080};
inline constexpr core::TColor clSilver{0xC0C0C0};
inline constexpr core::TColor clRed{0xFF0000};
inline constexpr core::TColor clWhite{0xFFFFFF};

// "clSilver (#C0C0C0)" for one of the five, "#123456" for any other 0xRRGGBB: how a
// failed comparison shows a colour, the core's and a painted pixel alike.
inline std::string ColourName(std::uint32_t rgb) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
  const char* name = rgb == 0x000000   ? "clBlack"
                     : rgb == 0x808080 ? "clGray"
                     : rgb == 0xC0C0C0 ? "clSilver"
                     : rgb == 0xFF0000 ? "clRed"
                     : rgb == 0xFFFFFF ? "clWhite"
                                       : nullptr;
  return name ? std::string(name) + " (" + hex + ")" : std::string(hex);
}

// The status text over an empty cell or a hint mark starts with this, blank included.
inline constexpr const char* kCandidatesPrefix = "Доступные варианты: ";

}  // namespace test

// GoogleTest looks for a type's printer in the type's namespace.
namespace core {
inline void PrintTo(TColor colour, std::ostream* os) {
  *os << test::ColourName(static_cast<std::uint32_t>(colour));
}
}  // namespace core
