// SPDX-License-Identifier: MIT
// The conversion of code page 1251, the bytes the ini file and the cells' captions
// hold, to UTF-8: against the system's own converter, byte for byte, and on text.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cstddef>
#include <string>

#include "CodePage1251.h"

namespace {

using namespace std::string_literals;

#ifdef _WIN32
// The system's own code page 1251, through UTF-16.
class SystemCp1251 {
 public:
  bool Ready() const { return ::IsValidCodePage(1251) != 0; }
  bool Convert(char byte, std::string& out) const {
    wchar_t wide[4] = {};
    const int n = ::MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, &byte, 1, wide, 4);
    if (n <= 0) return false;
    char utf8[16] = {};
    const int m = ::WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, sizeof utf8, nullptr, nullptr);
    if (m <= 0) return false;
    out.assign(utf8, static_cast<std::size_t>(m));
    return true;
  }
};
#else
// The C library's converter.
class SystemCp1251 {
 public:
  SystemCp1251() : cd_(::iconv_open("UTF-8", "CP1251")) {}
  ~SystemCp1251() {
    if (Ready()) ::iconv_close(cd_);
  }
  bool Ready() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  bool Convert(char byte, std::string& out) const {
    char in[1] = {byte};
    char buffer[8] = {};
    char* pin = in;
    char* pout = buffer;
    std::size_t inLeft = 1, outLeft = sizeof buffer;
    if (::iconv(cd_, &pin, &inLeft, &pout, &outLeft) == static_cast<std::size_t>(-1)) return false;
    out.assign(buffer, sizeof buffer - outLeft);
    return true;
  }

 private:
  iconv_t cd_;
};
#endif

TEST(Cp1251ToUtf8, AgreesWithTheSystemConverterOnEveryDefinedByte) {
  const SystemCp1251 system;
  ASSERT_TRUE(system.Ready()) << "the system's CP1251 converter is missing";
  for (int b = 0x01; b <= 0xFF; ++b) {
    if (b == 0x98) continue;  // not defined in the code page
    std::string expected;
    ASSERT_TRUE(system.Convert(static_cast<char>(b), expected)) << b;
    EXPECT_EQ(core::Cp1251ToUtf8(std::string(1, static_cast<char>(b))), expected) << "byte " << b;
  }
}

TEST(Cp1251ToUtf8, ConvertsText) {
  EXPECT_EQ(core::Cp1251ToUtf8("\xCA\xE2\xE0\xE4\xF0\xE5\xEB \xA8\xB8 \xB9"
                               "5"),
            "Квадрел Ёё №5");
  EXPECT_EQ(core::Cp1251ToUtf8("\x88\x98"), "€\xEF\xBF\xBD") << "0x98 has no character";
  EXPECT_EQ(core::Cp1251ToUtf8("a\0b"s), "a\0b"s);
  EXPECT_EQ(core::Cp1251ToUtf8(""), "");
}

}  // namespace
