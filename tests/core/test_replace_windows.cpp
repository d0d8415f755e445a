// SPDX-License-Identifier: MIT
// The Windows file layer's cases that need a view from inside the process: under Wine,
// the Linux probe (file_probe.so) preloaded into file_worker sees each flush as the
// fsync Wine makes of the file's Unix descriptor.
//
// Not caught under Wine, and why: the read-only attribute's refusal in
// CanCreateOrReplace. Wine keeps the attribute as the Unix mode (read-only: no write bit
// at all) and makes the access list from the same mode, so a read-only file's list lets
// no one write and the access check refuses it whether the attribute is asked or not;
// an access list granting writing, once set, clears the attribute, and setting the
// attribute takes the grant away. On Windows the two are apart, and the case in
// test_replace.cpp that sets the attribute catches it. The replacement's own refusal of
// a read-only file is caught there under Wine too.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
// The system's macro would rename the file layer's call.
#undef ReplaceFile
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Files.h"
#include "NativeFile.h"
#include "Worker.h"

namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

#ifdef _WIN32
// The probe's log, from the Unix path Wine's run gives (cmake/wine-run.sh), through Wine's
// drive for the Unix root; empty when the run preloads no probe.
fs::path ProbeLog() {
  wchar_t unix[4096];
  const DWORD n = ::GetEnvironmentVariableW(L"KVADREL_PROBE_LOG", unix, 4096);
  if (n == 0 || n >= 4096) return {};
  std::wstring name(unix, n);
  for (wchar_t& c : name)
    if (c == L'/') c = L'\\';
  return fs::path(L"Z:" + name);
}

// The lines the probe logged of files in folder (by its name, which is the test's own:
// the log holds the Unix paths, and the folder's name is the same there).
std::vector<std::string> CallsIn(const fs::path& log, const fs::path& folder) {
  const std::string mark = "/" + test::PathText(folder.filename()) + "/";
  std::vector<std::string> calls;
  std::istringstream all(ReadBytes(test::PathText(log)));
  for (std::string line; std::getline(all, line);)
    if (line.find(mark) != std::string::npos) calls.push_back(line);
  return calls;
}

// Every path the file layer hands the system's file calls, seen through the program's
// own import table (the core is linked into it), while a Watch lives. Nothing is
// changed: each call goes on to the system's own.
std::vector<std::wstring>* seen = nullptr;
void See(const wchar_t* name) {
  if (seen && name) seen->emplace_back(name);
}

using CreateFileFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                     HANDLE);
using MoveFileFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
using NameFn = BOOL(WINAPI*)(LPCWSTR);
using AttrsFn = DWORD(WINAPI*)(LPCWSTR);
using SetAttrsFn = BOOL(WINAPI*)(LPCWSTR, DWORD);
CreateFileFn realCreateFile = nullptr;
MoveFileFn realMoveFile = nullptr;
NameFn realDeleteFile = nullptr;
AttrsFn realGetAttrs = nullptr;
SetAttrsFn realSetAttrs = nullptr;

HANDLE WINAPI SeenCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                             DWORD how, DWORD flags, HANDLE from) {
  See(name);
  return realCreateFile(name, access, share, sa, how, flags, from);
}
BOOL WINAPI SeenMoveFile(LPCWSTR from, LPCWSTR to, DWORD flags) {
  See(from);
  See(to);
  return realMoveFile(from, to, flags);
}
BOOL WINAPI SeenDeleteFile(LPCWSTR name) {
  See(name);
  return realDeleteFile(name);
}
DWORD WINAPI SeenGetAttrs(LPCWSTR name) {
  See(name);
  return realGetAttrs(name);
}
BOOL WINAPI SeenSetAttrs(LPCWSTR name, DWORD attrs) {
  See(name);
  return realSetAttrs(name, attrs);
}

// Puts with in the program's import slot of kernel32's name; what was there, or null.
void* Swap(const char* name, void* with) {
  auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       dll->Name; ++dll) {
    if (::_stricmp(reinterpret_cast<const char*>(base + dll->Name), "kernel32.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by->Name), name) != 0) continue;
      DWORD old = 0;
      if (!::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old))
        return nullptr;
      void* was = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(with);
      ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      return was;
    }
  }
  return nullptr;
}

class Watch {
 public:
  explicit Watch(std::vector<std::wstring>& into) {
    seen = &into;
    realCreateFile = reinterpret_cast<CreateFileFn>(
        Swap("CreateFileW", reinterpret_cast<void*>(&SeenCreateFile)));
    realMoveFile =
        reinterpret_cast<MoveFileFn>(Swap("MoveFileExW", reinterpret_cast<void*>(&SeenMoveFile)));
    realDeleteFile =
        reinterpret_cast<NameFn>(Swap("DeleteFileW", reinterpret_cast<void*>(&SeenDeleteFile)));
    realGetAttrs = reinterpret_cast<AttrsFn>(
        Swap("GetFileAttributesW", reinterpret_cast<void*>(&SeenGetAttrs)));
    realSetAttrs = reinterpret_cast<SetAttrsFn>(
        Swap("SetFileAttributesW", reinterpret_cast<void*>(&SeenSetAttrs)));
  }
  ~Watch() {
    if (realCreateFile) Swap("CreateFileW", reinterpret_cast<void*>(realCreateFile));
    if (realMoveFile) Swap("MoveFileExW", reinterpret_cast<void*>(realMoveFile));
    if (realDeleteFile) Swap("DeleteFileW", reinterpret_cast<void*>(realDeleteFile));
    if (realGetAttrs) Swap("GetFileAttributesW", reinterpret_cast<void*>(realGetAttrs));
    if (realSetAttrs) Swap("SetFileAttributesW", reinterpret_cast<void*>(realSetAttrs));
    seen = nullptr;
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  bool Complete() const {
    return realCreateFile && realMoveFile && realDeleteFile && realGetAttrs && realSetAttrs;
  }
};
#endif

// The new bytes reach the disk before the move puts them under the file's name: the one
// flush Wine makes of a file in the folder is of "kvadrel.ini.save~<six characters>.tmp",
// while it still has that name. A flush left out, or made after the move, shows only
// after a power loss, as a file of zeros.
TEST(ReplaceFileUnderWine, FlushesTheTemporaryFileBeforeTheMove) {
#ifndef _WIN32
  GTEST_SKIP() << "Windows's flush, seen under Wine (on POSIX: ReplaceFile.SyncsTheData...)";
#else
  const fs::path log = ProbeLog();
  if (log.empty()) GTEST_SKIP() << "run without the probe (ctest preloads it under Wine)";
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  test::Worker writer({"replace", path, "[A]|a=2|"});
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=2\r\n");
  std::vector<std::string> flushes;
  for (const std::string& call : CallsIn(log, dir.Path()))
    if (call.rfind("fsync ", 0) == 0) flushes.push_back(call.substr(6));
  ASSERT_EQ(flushes.size(), 1u) << testing::PrintToString(CallsIn(log, dir.Path()));
  const std::string& temp = flushes[0];
  // ".../kvadrel-test-N/kvadrel.ini.save~<six letters or digits>.tmp"
  const std::string name = "/" + test::PathText(dir.Path().filename()) + "/kvadrel.ini.save~";
  const std::size_t at = temp.rfind(name);
  ASSERT_NE(at, std::string::npos) << temp;
  const std::string rest = temp.substr(at + name.size());
  EXPECT_EQ(rest.size(), 10u) << temp;
  EXPECT_TRUE(rest.size() > 4 && rest.compare(rest.size() - 4, 4, ".tmp") == 0) << temp;
  EXPECT_TRUE(std::all_of(rest.begin(), rest.end() - 4, [](unsigned char c) {
    return std::isalnum(c) != 0;
  })) << temp;
#endif
}

// A drive that takes no new file (a folder refusing one is the same on Windows, but
// Wine keeps no such access list): the replacement writes the file in place and flushes
// it, the one flush of a file in the folder, under the file's own name; no temporary
// file is left. The drive is a small one of the test's own (tests/windows/small-drive.sh
// runs this case with KVADREL_SMALL_DRIVE set), its files used up before the write.
TEST(ReplaceFileUnderWine, ADriveTakingNoNewFileIsWrittenInPlaceAndFlushed) {
#ifndef _WIN32
  GTEST_SKIP() << "Windows's flush, seen under Wine";
#else
  const char* drive = std::getenv("KVADREL_SMALL_DRIVE");
  if (!drive || !*drive) GTEST_SKIP() << "run by small-drive.sh, on a small drive";
  const fs::path log = ProbeLog();
  ASSERT_FALSE(log.empty()) << "small-drive.sh was run without KVADREL_WINE_PROBE";
  const std::string folder = std::string(drive) + "inplace";
  ASSERT_TRUE(::CreateDirectoryW(test::PathOf(folder).c_str(), nullptr));
  const std::string path = folder + "\\kvadrel.ini";
  WriteBytes(path, "[A]\r\na=1\r\n");
  // The drive's other files made until it takes none.
  int made = 0;
  for (; made < 1000; ++made) {
    const std::string name = std::string(drive) + "n" + std::to_string(made);
    const HANDLE h = ::CreateFileW(test::PathOf(name).c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) break;
    ::CloseHandle(h);
  }
  ASSERT_LT(made, 1000) << "the drive keeps taking new files";
  ASSERT_TRUE(core::native::ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n"));
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=2\r\n");
  EXPECT_EQ(test::FolderEntries(test::PathOf(folder)), std::vector<std::string>{"kvadrel.ini"});
  std::vector<std::string> flushes;
  for (const std::string& call : CallsIn(log, test::PathOf(folder)))
    if (call.rfind("fsync ", 0) == 0) flushes.push_back(call.substr(6));
  ASSERT_EQ(flushes.size(), 1u) << testing::PrintToString(CallsIn(log, test::PathOf(folder)));
  const std::string end = "/inplace/kvadrel.ini";
  EXPECT_TRUE(flushes[0].size() > end.size() &&
              flushes[0].compare(flushes[0].size() - end.size(), end.size(), end) == 0)
      << flushes[0];
#endif
}

// Near MAX_PATH the file, its lock and its temporary file all reach the system in the
// \\?\ form or in a plain one short enough for a Windows without long path support:
// below MAX_PATH, 260 characters with the closing null. A longer plain name it refuses,
// and the save would go in place or fail. Wine takes any length, so the name itself is
// what the case watches, at the calls the file layer makes.
TEST(WindowsNames, NoPlainNameOfMaxPathOrMoreReachesTheSystem) {
#ifndef _WIN32
  GTEST_SKIP() << "the path forms are Windows's";
#else
  const TempDir dir;
  const std::wstring base = L"\\\\?\\" + fs::absolute(dir.Path()).wstring();
  std::vector<std::wstring> names;
  for (std::size_t length = 236; length <= 259; ++length) {
    SCOPED_TRACE(length);
    // <dir>\<pad>\kvadrel.ini, the pad sized to make the whole length.
    const std::size_t fixed = base.size() - 4 + std::wstring(L"\\\\kvadrel.ini").size();
    ASSERT_LT(fixed, length);
    const std::wstring padded = base + L"\\" + std::wstring(length - fixed, L'p');
    ASSERT_TRUE(::CreateDirectoryW(padded.c_str(), nullptr));
    const std::string path = test::PathText(fs::path(padded.substr(4) + L"\\kvadrel.ini"));
    ASSERT_EQ(path.size(), length);
    {
      const Watch watch(names);
      ASSERT_TRUE(watch.Complete()) << "the program imports none of the calls watched";
      const core::native::UpdateLock lock(path, std::chrono::milliseconds(1000));
      EXPECT_TRUE(lock.Held());
      EXPECT_TRUE(core::native::ReplaceFile(path, "", "[A]\r\n"));
    }
    EXPECT_EQ(ReadBytes(test::PathText(fs::path(padded + L"\\kvadrel.ini"))), "[A]\r\n");
    for (const wchar_t* name : {L"\\kvadrel.ini", L"\\kvadrel.ini.lock"}) {
      ::SetFileAttributesW((padded + name).c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW((padded + name).c_str());
    }
    EXPECT_TRUE(::RemoveDirectoryW(padded.c_str())) << "a file was left beside the two";
  }
  std::vector<std::string> tooLong;
  bool temporarySeen = false;
  for (const std::wstring& name : names) {
    if (name.find(L".tmp") != std::wstring::npos) temporarySeen = true;
    if (name.rfind(L"\\\\?\\", 0) != 0 && name.size() >= 260)
      tooLong.push_back(test::PathText(fs::path(name)));
  }
  EXPECT_TRUE(temporarySeen) << "no temporary file was seen made";
  EXPECT_TRUE(tooLong.empty()) << testing::PrintToString(tooLong);
#endif
}

}  // namespace
