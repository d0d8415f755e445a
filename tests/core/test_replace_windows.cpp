// SPDX-License-Identifier: MIT
// The Windows file layer's cases that need a view from inside the process: under Wine,
// the Linux probe (file_probe.so) preloaded into file_worker sees each flush as the
// fsync Wine makes of the file's Unix descriptor.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
// The system's macro would rename the file layer's call.
#undef ReplaceFile
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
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
#endif

// The new bytes reach the disk before the move puts them under the file's name: the one
// flush Wine makes of a file in the folder is of "kvadrel.ini.<six characters>.tmp",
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
  // ".../kvadrel-test-N/kvadrel.ini.<six letters or digits>.tmp"
  const std::string name = "/" + test::PathText(dir.Path().filename()) + "/kvadrel.ini.";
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

}  // namespace
