// SPDX-License-Identifier: MIT
// Conversions between the program's 8-bit texts (Windows code page 1251) and UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace core {

std::string Cp1251ToUtf8(std::string_view text);

}  // namespace core
