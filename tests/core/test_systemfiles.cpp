// The system's own file calls under the ini file: the whole-file read and the
// replacement in one step, with the names and the sharing of the system the game runs
// on. The same cases hold on POSIX and on Windows; a case that can only be made on one
// of them says so.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#undef ReplaceFile  // the system's A/W macro would rename the core's call
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "NativeFile.h"

namespace {

namespace fs = std::filesystem;
using core::native::ReadResult;
using core::native::ReadWholeFile;
using core::native::ReplaceFile;
using test::FolderEntries;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// The file opened for writing as another program holds it, letting others read,
// write, replace and delete it (the sharing every program has on POSIX).
class OtherWriter {
 public:
  explicit OtherWriter(const fs::path& path) {
#ifdef _WIN32
    h_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
    fd_ = ::open(path.c_str(), O_RDWR);
#endif
  }
  ~OtherWriter() {
#ifdef _WIN32
    if (Open()) ::CloseHandle(h_);
#else
    if (Open()) ::close(fd_);
#endif
  }
  OtherWriter(const OtherWriter&) = delete;
  OtherWriter& operator=(const OtherWriter&) = delete;

#ifdef _WIN32
  bool Open() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
#else
  bool Open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
#endif
};

// Which file a name leads to: the same while the file is written over, another once
// it is replaced.
std::string FileIdentity(const std::string& path) {
#ifdef _WIN32
  const HANDLE h = ::CreateFileW(test::PathOf(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<none>";
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  if (!ok) return "<none>";
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
         ":" + std::to_string(info.nFileIndexLow);
#else
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "<none>";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
#endif
}

TEST(NativeFile, PutsANewFileInPlaceOfTheOld) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  const std::string before = FileIdentity(path);
  ASSERT_NE(before, "<none>");
  ASSERT_TRUE(ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\nb=3\r\n"));
  // Written over in place, the name would still lead to the old file, and a crash
  // half-way would have left a part of each.
  EXPECT_NE(FileIdentity(path), before) << "the file was written over, not replaced";
  std::string now;
  ASSERT_EQ(ReadWholeFile(path, now), ReadResult::Ok);
  EXPECT_EQ(now, "[A]\r\na=2\r\nb=3\r\n");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
}

TEST(NativeFile, ReadsAFileAnotherProgramHasOpen) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[S]\r\nk=v\r\n");
  OtherWriter other(test::PathOf(path));
  ASSERT_TRUE(other.Open());
  std::string bytes;
  EXPECT_EQ(ReadWholeFile(path, bytes), ReadResult::Ok);
  EXPECT_EQ(bytes, "[S]\r\nk=v\r\n");
}

TEST(NativeFile, MissingAndFolderReadAsTheyAre) {
  TempDir dir;
  std::string bytes = "stale";
  EXPECT_EQ(ReadWholeFile(dir.File("absent.ini"), bytes), ReadResult::Missing);
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(ReadWholeFile(dir.File("no/such/folder/kvadrel.ini"), bytes), ReadResult::Missing);
  EXPECT_EQ(ReadWholeFile(dir.Dir(), bytes), ReadResult::Failed);
  EXPECT_EQ(ReadWholeFile("", bytes), ReadResult::Missing);
}

TEST(NativeFile, ADeviceIsNeitherReadNorWritten) {
#ifdef _WIN32
  const std::vector<std::string> devices = {"NUL", "CON", "C:\\Windows\\nul.ini"};
#else
  const std::vector<std::string> devices = {"/dev/null", "/dev/zero"};
#endif
  for (const std::string& device : devices) {
    std::string bytes;
    EXPECT_EQ(ReadWholeFile(device, bytes), ReadResult::Failed) << device;
    EXPECT_FALSE(ReplaceFile(device, "", "[S]\r\nk=1\r\n")) << device;
  }
}

// Names as the player's folders can be spelt: the bytes of the path must reach the
// system as the same characters, or the file is made under another name.
struct NameCase {
  const char* name;
  std::vector<std::string> folders;  // UTF-8, below the temporary folder
  std::string file;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class NativeFileNames : public testing::TestWithParam<NameCase> {};

TEST_P(NativeFileNames, ReplacesAndReadsBackUnderTheSameName) {
  TempDir dir;
  fs::path folder = dir.Path();
  for (const std::string& f : GetParam().folders) folder /= test::PathOf(f);
  fs::create_directories(folder);
  const std::string path = test::PathText(folder / test::PathOf(GetParam().file));
  ASSERT_TRUE(ReplaceFile(path, "", "[S]\r\nk=1\r\n"));
  ASSERT_TRUE(ReplaceFile(path, "[S]\r\nk=1\r\n", "[S]\r\nk=2\r\n"));
  std::string bytes;
  ASSERT_EQ(ReadWholeFile(path, bytes), ReadResult::Ok);
  EXPECT_EQ(bytes, "[S]\r\nk=2\r\n");
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{GetParam().file});
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, NativeFileNames,
    testing::Values(NameCase{"Cyrillic", {"Игры", "Квадрел"}, "настройки.ini"},
                    NameCase{"OutsideTheCodePage", {"日本語", "ελληνικά"}, "ファイル ✓.ini"},
                    NameCase{"Blanks", {"Program Files", "two  blanks"}, "kvadrel copy.ini"},
                    // Longer than the 260 characters of the plain Windows form.
                    NameCase{"LongerThanMaxPath",
                             {std::string(60, 'a'), std::string(60, 'b'), std::string(60, 'c'),
                              std::string(60, 'd'), std::string(60, 'e')},
                             "kvadrel.ini"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NativeFile, NotUtf8IsNoNameOnWindows) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX names are bytes: every byte string is a name";
#else
  TempDir dir;
  const std::string path = dir.Dir() + "\\bad\xFF\xFE.ini";
  EXPECT_FALSE(ReplaceFile(path, "", "x"));
  std::string bytes;
  EXPECT_EQ(ReadWholeFile(path, bytes), ReadResult::Failed);
  EXPECT_TRUE(FolderEntries(dir.Path()).empty());
#endif
}

#ifdef _WIN32
// The file held open by another program that shares it as share says.
class OtherHolder {
 public:
  OtherHolder(const fs::path& path, DWORD share) {
    h_ = ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~OtherHolder() { Close(); }
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;
  bool Open() const { return h_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (Open()) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};
#endif

TEST(NativeFile, FileHeldWithoutWriteSharingFailsAndStaysWhole) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX has no sharing modes: an open file never blocks a writer";
#else
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  OtherHolder holder(test::PathOf(path), FILE_SHARE_READ);
  ASSERT_TRUE(holder.Open());
  EXPECT_FALSE(ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n"));
  holder.Close();
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=1\r\n");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"})
      << "the temporary file is removed";
  // Released, the same replace goes through.
  EXPECT_TRUE(ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n"));
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=2\r\n");
#endif
}

TEST(NativeFile, FileHeldWithoutDeleteSharingIsWrittenInPlace) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX has no sharing modes: an open file never blocks its replacement";
#else
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=11111\r\n");
  OtherHolder holder(test::PathOf(path), FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(holder.Open());
  ASSERT_TRUE(ReplaceFile(path, "[A]\r\na=11111\r\n", "[A]\r\na=2\r\n"));
  holder.Close();
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=2\r\n") << "cut to the new length";
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
#endif
}

TEST(NativeFile, ReplaceKeepsTheFilesAttributes) {
#ifndef _WIN32
  GTEST_SKIP() << "file attributes are Windows's; POSIX keeps the mode, tested with the ini file";
#else
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  const std::wstring name = test::PathOf(path).wstring();
  ASSERT_TRUE(::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_HIDDEN)
      << "this file system keeps no attributes";
  ASSERT_TRUE(ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n"));
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=2\r\n");
  EXPECT_TRUE(::GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_HIDDEN);
#endif
}

TEST(NativeFile, ReadOnlyFileIsNotReplacedNorWritten) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
#ifdef _WIN32
  ASSERT_TRUE(::SetFileAttributesW(test::PathOf(path).c_str(), FILE_ATTRIBUTE_READONLY));
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  fs::permissions(path, fs::perms::owner_read);
#endif
  EXPECT_FALSE(ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n"));
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=1\r\n");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace
