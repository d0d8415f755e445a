// SPDX-License-Identifier: MIT
// The executable's Windows resources, linked into this test as into kvadrel.exe: the
// version record and the application icon.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::vector<char> OwnVersionRecord() {
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(self, &ignored);
  if (size == 0) return {};
  std::vector<char> record(size);
  if (!::GetFileVersionInfoW(self, 0, size, record.data())) return {};
  return record;
}

TEST(Resources, VersionRecordIsOneZeroZeroZeroInRussianAndCodePage1251) {
  std::vector<char> record = OwnVersionRecord();
  ASSERT_FALSE(record.empty()) << "no version record";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(::VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  ASSERT_GE(size, sizeof(VS_FIXEDFILEINFO));
  // 1.0.0.0: the major and minor parts in the high word, the others in the low one.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  WORD* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &size));
  ASSERT_EQ(size, 4u) << "one language";
  EXPECT_EQ(translation[0], 0x0419) << "Russian";
  EXPECT_EQ(translation[1], 1251) << "the Cyrillic code page";

  wchar_t* text = nullptr;
  ASSERT_TRUE(::VerQueryValueW(record.data(), L"\\StringFileInfo\\041904E3\\FileVersion",
                               reinterpret_cast<void**>(&text), &size));
  EXPECT_EQ(std::wstring(text), L"1.0.0.0");
  ASSERT_TRUE(::VerQueryValueW(record.data(), L"\\StringFileInfo\\041904E3\\ProductVersion",
                               reinterpret_cast<void**>(&text), &size));
  EXPECT_EQ(std::wstring(text), L"1.0.0.0");
}

// One application icon, of 32 x 32 pixels in 16 colours.
TEST(Resources, CarriesTheApplicationIcon) {
  const HRSRC group = ::FindResourceW(nullptr, L"IDI_ICON1", MAKEINTRESOURCEW(14));  // a group icon
  ASSERT_NE(group, nullptr);
  const HGLOBAL loaded = ::LoadResource(nullptr, group);
  ASSERT_NE(loaded, nullptr);
  const auto* dir = static_cast<const BYTE*>(::LockResource(loaded));
  ASSERT_NE(dir, nullptr);
  // The group's header (reserved, type 1, count), then one 14-byte entry per image:
  // width, height, colour count, ...
  ASSERT_GE(::SizeofResource(nullptr, group), 6u + 14u);
  const WORD count = static_cast<WORD>(dir[4] | (dir[5] << 8));
  ASSERT_GE(count, 1);
  bool found = false;
  for (WORD i = 0; i < count; ++i) {
    const BYTE* entry = dir + 6 + 14 * i;
    if (entry[0] == 32 && entry[1] == 32 && entry[2] == 16) found = true;
  }
  EXPECT_TRUE(found) << "no 32 x 32 image of 16 colours";
}

}  // namespace
