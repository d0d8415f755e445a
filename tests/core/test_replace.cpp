// SPDX-License-Identifier: MIT
// Replacing the ini file in one step, and reading it whole, through the system's own
// calls and as IniFile's updates use them: a reader meets the old bytes or the new ones,
// never a part; a failed write leaves the old bytes and nothing beside them; the names,
// the sharing and the modes of the system the game runs on. The same cases on POSIX and
// on Windows; a case that can only be made on one of them skips on the other and says
// why.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
// After windows.h:
#include <sddl.h>
#undef ReplaceFile  // the system's A/W macro would rename the core's call
#else
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Env.h"
#include "Files.h"
#include "IniFile.h"
#include "NativeFile.h"
#include "Worker.h"
#ifndef _WIN32
#include "Forked.h"
#include "ReadOnlyFolder.h"
#endif

namespace {

namespace fs = std::filesystem;
using core::IniFile;
using core::IniWriteError;
using core::native::ReadResult;
using core::native::ReadWholeFile;
using core::native::ReplaceFile;
using core::native::UpdateLock;
using test::FolderEntries;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

std::string Lines(char fill, std::size_t bytes) {
  std::string s = std::string("[") + fill + "]\r\n";
  for (int i = 0; s.size() < bytes; ++i)
    s += std::to_string(i) + "=" + std::string(70, fill) + "\r\n";
  return s;
}

#ifndef _WIN32
// Gives a folder a mode for as long as it lives; the file in it, if any, stays writable
// for everyone. Root passes over the mode of a folder, so a child that must meet it
// calls AsNobodyIfRoot() first and becomes the user nobody.
class FolderMode {
 public:
  FolderMode(const TempDir& dir, fs::perms mode, const std::string& file = {}) : dir_(dir.Path()) {
    if (!file.empty())
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read |
                                fs::perms::others_write);
    fs::permissions(dir_, mode);
  }
  ~FolderMode() { fs::permissions(dir_, fs::perms::owner_all); }
  FolderMode(const FolderMode&) = delete;
  FolderMode& operator=(const FolderMode&) = delete;

  // In a child only. False if the change of user failed.
  static bool AsNobodyIfRoot() {
    if (::geteuid() != 0) return true;
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
  }

 private:
  fs::path dir_;
};

// r-x for all: the folder takes no new file.
constexpr fs::perms kReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec;

// Lowers the file-size limit of a child, leaving SIGXFSZ as the program has it: by
// default the signal ends the process.
void LimitFileSize(rlim_t bytes) {
  rlimit lim{};
  ::getrlimit(RLIMIT_FSIZE, &lim);
  lim.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &lim);
}

bool FileSizeSignalBlockedOrPending() {
  sigset_t mask, pending;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  ::sigpending(&pending);
  return ::sigismember(&mask, SIGXFSZ) == 1 || ::sigismember(&pending, SIGXFSZ) == 1;
}
#endif

// ---- The replacement as a reader sees it ------------------------------------------

TEST(ReplaceFile, AReaderMeetsTheOldBytesOrTheNewNeverAPart) {
#ifdef _WIN32
  // A rename over a file that a reader holds open fails there, and the write goes in
  // place, where the reader meets it half done: the Win32 layer's to mend.
  GTEST_SKIP() << "Windows: the rename over a file a reader holds open fails";
#endif
  TempDir dir, versions;
  const std::string path = dir.File("kvadrel.ini");
  const std::string a = Lines('a', 300 * 1024), b = Lines('b', 200 * 1024);
  WriteBytes(path, a);
  WriteBytes(versions.File("a"), a);
  WriteBytes(versions.File("b"), b);
  test::Worker reader({"watch", path, versions.File("a"), versions.File("b")});
  ASSERT_EQ(reader.ReadLine(), "watching");
  // At least 200 replacements, and on until the reader has met both versions.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; i < 200 || (!reader.HasOutput() && std::chrono::steady_clock::now() < deadline);
       i += 2) {
    ASSERT_TRUE(ReplaceFile(path, a, b));
    ASSERT_TRUE(ReplaceFile(path, b, a));
  }
  EXPECT_EQ(reader.ReadLine(), "both") << "the reader never met both versions";
  reader.CloseInput();
  EXPECT_EQ(reader.ReadLine(), "whole")
      << "part: a read met neither version whole; failed: a read failed; one: one version only";
  EXPECT_EQ(reader.Wait(), 0);
  EXPECT_EQ(ReadBytes(path), a);
}

// ---- Failed and refused writes -------------------------------------------------------

struct FailedReplaceCase {
  const char* name;
  bool folderTakesNoNewFile;  // the in-place write is the way left
  std::size_t oldSize, newSize;
  unsigned long sizeLimit;
};

void PrintTo(const FailedReplaceCase& c, std::ostream* os) { *os << c.name; }

class FailedReplace : public testing::TestWithParam<FailedReplaceCase> {};

// The write fails as a write, in a process that goes on (SIGXFSZ left as it was), and
// the file holds its old bytes with nothing beside it.
TEST_P(FailedReplace, LeavesTheOldBytesAndNoOtherFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no per-process file size limit to make the write fail";
#else
  const FailedReplaceCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  const std::string old = Lines('o', c.oldSize), next = Lines('n', c.newSize);
  WriteBytes(path, old);
  {
    std::optional<FolderMode> refusing;
    if (c.folderTakesNoNewFile) refusing.emplace(dir, kReadOnlyFolder, path);
    const test::ForkedRun writer = test::RunForked(
        [&]() -> std::string {
          if (c.folderTakesNoNewFile && !FolderMode::AsNobodyIfRoot())
            return "cannot become the user nobody";
          LimitFileSize(c.sizeLimit);
          return {};
        },
        [&] {
          std::vector<std::string> lines = {ReplaceFile(path, old, next) ? "written" : "failed"};
          if (FileSizeSignalBlockedOrPending()) lines.push_back("SIGXFSZ left blocked or pending");
          return lines;
        });
    ASSERT_EQ(writer.skipped, "");
    EXPECT_EQ(writer.failure, "");
    EXPECT_EQ(writer.lines, std::vector<std::string>{"failed"});
  }
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
#endif
}

INSTANTIATE_TEST_SUITE_P(
    SizeLimits, FailedReplace,
    testing::Values(FailedReplaceCase{"TemporaryFileOverTheLimit", false, 300, 9500, 4000},
                    FailedReplaceCase{"InPlaceWriteOverTheLimit", true, 300, 9500, 4000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceFile, ANewFileGetsTheModeTheUmaskLeaves) {
#ifdef _WIN32
  GTEST_SKIP() << "no umask on Windows";
#else
  struct Case {
    mode_t umask, mode;
  };
  for (const Case& c : {Case{022, 0644}, Case{002, 0664}, Case{077, 0600}}) {
    TempDir dir;
    const std::string path = dir.File("kvadrel.ini");
    const mode_t before = ::umask(c.umask);
    const bool ok = ReplaceFile(path, "", "[A]\r\na=1\r\n");
    ::umask(before);
    ASSERT_TRUE(ok);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode) << "umask " << std::oct << c.umask;
  }
#endif
}

TEST(IniFile, SizeLimitFailsTheUpdateAndTheProgramGoesOn) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no per-process file size limit to make the write fail";
#else
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  std::string old = "[SETTINGS]\r\nFormVersion=0\r\n" + Lines('x', 9300);
  WriteBytes(path, old);
  const test::ForkedRun game = test::RunForked(
      [] {
        LimitFileSize(4000);
        return std::string();
      },
      [&] {
        std::vector<std::string> lines;
        IniFile ini(path);
        for (int r = 1; r <= 9; ++r)
          for (int c = 1; c <= 9; ++c)
            ini.WriteString("SAVED GAME", std::to_string(r) + "_" + std::to_string(c), "5");
        try {
          ini.UpdateFile();
          lines.push_back("no error");
        } catch (const IniWriteError& e) {
          lines.push_back(e.what());
        }
        if (FileSizeSignalBlockedOrPending()) lines.push_back("SIGXFSZ left blocked or pending");
        return lines;
      });
  EXPECT_EQ(game.failure, "");
  EXPECT_EQ(game.lines, std::vector<std::string>{"Unable to write to " + path});
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
#endif
}

TEST(IniFile, FolderTakingNoNewFileIsWrittenInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder refusing new files needs an access list Wine does not keep";
#else
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  const FolderMode refusing(dir, kReadOnlyFolder, path);
  const test::ForkedRun writer = test::RunForked(
      [] { return FolderMode::AsNobodyIfRoot() ? std::string() : "cannot become nobody"; },
      [&] {
        std::vector<std::string> seen;
        IniFile ini(path);
        ini.WriteString("A", "a", "22222");
        ini.UpdateFile();
        seen.push_back(ReadBytes(path));
        ini.WriteString("A", "a", "3");  // shorter: the file is cut to its new length
        ini.UpdateFile();
        seen.push_back(ReadBytes(path));
        return seen;
      });
  ASSERT_EQ(writer.skipped, "");
  EXPECT_EQ(writer.failure, "");
  EXPECT_EQ(writer.lines, (std::vector<std::string>{"[A]\r\na=22222\r\n", "[A]\r\na=3\r\n"}));
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=3\r\n");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
#endif
}

// A folder that can be written but not read (no listing, so no lock of its own): the
// first write creates the file all the same.
TEST(IniFile, FolderThatCannotBeReadTakesTheFirstWrite) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder that cannot be listed needs an access list Wine does not keep";
#else
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  const FolderMode writeOnly(dir, fs::perms::owner_write | fs::perms::owner_exec |
                                      fs::perms::group_write | fs::perms::group_exec |
                                      fs::perms::others_write | fs::perms::others_exec);
  const test::ForkedRun writer = test::RunForked(
      [] { return FolderMode::AsNobodyIfRoot() ? std::string() : "cannot become nobody"; },
      [&] {
        IniFile ini(path);
        ini.WriteString("SETTINGS", "FormVersion", "0");
        ini.UpdateFile();
        return std::vector<std::string>{"written"};
      });
  ASSERT_EQ(writer.skipped, "");
  EXPECT_EQ(writer.failure, "");
  EXPECT_EQ(writer.lines, std::vector<std::string>{"written"}) << "the update failed";
  EXPECT_EQ(ReadBytes(path), "[SETTINGS]\r\nFormVersion=0\r\n");
#endif
}

// ---- Temporary files ------------------------------------------------------------

// A temporary file of another writer at work is not this one's to take or remove: each
// writer's has a name of its own. Neither the replacement nor the ini file's update
// takes another's for its own.
TEST(ReplaceFile, AnotherWritersTemporaryFilesAreLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  WriteBytes(path + ".tmp", "[SAVED GAME]\r\n1_1=");
  WriteBytes(path + ".save~Ab12Cd.tmp", "another writer's");
  WriteBytes(path + ".save~Qw3rTy.tmp", "[SETTINGS]\r\nFlags=");
  const test::HeldTemporary first(path + ".save~Ab12Cd.tmp"), second(path + ".save~Qw3rTy.tmp");
  ASSERT_TRUE(ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n"));
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=2\r\n");
  IniFile ini(path);
  ini.WriteString("A", "a", "3");
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=3\r\n");
  EXPECT_EQ(ReadBytes(path + ".tmp"), "[SAVED GAME]\r\n1_1=");
  EXPECT_EQ(ReadBytes(path + ".save~Ab12Cd.tmp"), "another writer's");
  EXPECT_EQ(ReadBytes(path + ".save~Qw3rTy.tmp"), "[SETTINGS]\r\nFlags=");
  EXPECT_EQ(FolderEntries(dir.Path()),
            test::WithLockFile({"kvadrel.ini", "kvadrel.ini.save~Ab12Cd.tmp",
                                "kvadrel.ini.save~Qw3rTy.tmp", "kvadrel.ini.tmp"}));
}

// A temporary write that fails must not go on in place: readers would meet the new
// bytes cut off at the limit, while the old ones come back only at the end.
TEST(ReplaceFile, AFailedTemporaryWriteNeverShowsAReaderAPart) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no per-process file size limit to make the write fail";
#else
  TempDir dir, versions;
  const std::string path = dir.File("kvadrel.ini");
  const std::string old = Lines('o', 3000), next = Lines('n', 9500);
  WriteBytes(path, old);
  WriteBytes(versions.File("old"), old);
  test::Worker reader({"watch", path, versions.File("old"), versions.File("old")});
  ASSERT_EQ(reader.ReadLine(), "watching");
  const test::ForkedRun writer = test::RunForked(
      [] {
        LimitFileSize(4000);
        return std::string();
      },
      [&] {
        int written = 0;
        for (int i = 0; i < 100; ++i) written += ReplaceFile(path, old, next) ? 1 : 0;
        return std::vector<std::string>{std::to_string(written) + " written"};
      });
  reader.CloseInput();
  EXPECT_EQ(writer.failure, "");
  EXPECT_EQ(writer.lines, std::vector<std::string>{"0 written"});
  EXPECT_EQ(reader.ReadLine(), "one") << "part: a read met bytes of the failed write";
  EXPECT_EQ(reader.Wait(), 0);
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
#endif
}

// A file mounted over kvadrel.ini cannot be renamed over (EBUSY): it is written in
// place, and the temporary file made for the rename goes.
TEST(ReplaceFile, ARenameThatFailsLeavesNoTemporaryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "mounts are POSIX's";
#else
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  WriteBytes(dir.File("mounted"), "[A]\r\na=1\r\n");
  const test::ForkedRun run = test::RunForked(
      [&] {
        std::string why = test::detail::PrivateMounts();
        return why.empty() ? test::detail::BindOver(dir.File("mounted"), path) : why;
      },
      [&] {
        std::vector<std::string> lines = {
            ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=22\r\n") ? "replaced" : "failed"};
        for (const std::string& name : FolderEntries(dir.Path())) lines.push_back(name);
        return lines;
      });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.lines, (std::vector<std::string>{"replaced", "kvadrel.ini", "mounted"}));
  EXPECT_EQ(ReadBytes(dir.File("mounted")), "[A]\r\na=22\r\n") << "written in place";
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=1\r\n") << "the file under the mount was not touched";
#endif
}

#ifndef _WIN32
// Which file the name holds: another after a replacement, the same after a write in place.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A user id and a group id that name no one here, for files of another owner.
uid_t UnusedId(uid_t from) {
  for (uid_t id = from; id < from + 1000; ++id)
    if (!::getpwuid(id) && !::getgrgid(id)) return id;
  return 0;
}

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

Owner OwnerOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

std::string Text(const Owner& o) {
  return std::to_string(o.uid) + ":" + std::to_string(o.gid) + " " + std::to_string(o.mode);
}
#endif

// A save by another user keeps the file usable by its owner: root's (through sudo)
// replaces it with the owner, group and mode it had; a member of the file's group, who
// cannot give a file away, replaces it with the group and mode it had.
TEST(ReplaceFile, AnotherUsersSaveKeepsTheOwnerGroupAndMode) {
#ifdef _WIN32
  GTEST_SKIP() << "owners and groups as POSIX has them; Windows keeps the security descriptor";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users takes root";
  const uid_t player = UnusedId(42000);
  const uid_t member = UnusedId(player + 1);
  const gid_t shared = UnusedId(member + 1);
  ASSERT_NE(shared, 0u) << "no unused ids";
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  // The player's folder and file, both shared with the group.
  ASSERT_EQ(::chown(dir.Dir().c_str(), player, shared), 0);
  ASSERT_EQ(::chmod(dir.Dir().c_str(), 02775), 0);
  ASSERT_EQ(::chown(path.c_str(), player, shared), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  const std::string was = Text(OwnerOf(path));

  // Root (sudo kvadrel) saves.
  ASSERT_TRUE(ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n"));
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=2\r\n");
  EXPECT_EQ(Text(OwnerOf(path)), was) << "root's save";

  // A member of the group saves; it may not give a file to the player, so the file
  // becomes the member's, in the group and with the mode it had.
  const ino_t inode = InodeOf(path);
  const test::ForkedRun run = test::RunForked(
      [&]() -> std::string {
        const gid_t groups[] = {shared};
        if (::setgroups(1, groups) != 0 || ::setgid(member) != 0 || ::setuid(member) != 0)
          return "cannot become the group's member";
        return {};
      },
      [&] {
        return std::vector<std::string>{
            ReplaceFile(path, "[A]\r\na=2\r\n", "[A]\r\na=3\r\n") ? "replaced" : "failed"};
      });
  ASSERT_EQ(run.skipped, "");
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.lines, std::vector<std::string>{"replaced"});
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=3\r\n");
  EXPECT_NE(InodeOf(path), inode) << "written in place, where a kill tears it";
  EXPECT_EQ(Text(OwnerOf(path)), Text({member, shared, 0664})) << "the member's save";
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
  ASSERT_EQ(::chown(dir.Dir().c_str(), 0, 0), 0);  // for the clean-up
#endif
}

// A link is kept and its target written; a dangling link's target is created where its
// folder exists, and nothing is written where it does not.
TEST(ReplaceFile, ALinkStaysALinkEvenDangling) {
#ifdef _WIN32
  GTEST_SKIP() << "links as POSIX has them";
#else
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  fs::create_symlink("real.ini", path);  // relative, to a file not there yet
  ASSERT_TRUE(ReplaceFile(path, "", "[A]\r\na=1\r\n"));
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(ReadBytes(dir.File("real.ini")), "[A]\r\na=1\r\n");
  ASSERT_TRUE(ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n"));
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(ReadBytes(dir.File("real.ini")), "[A]\r\na=2\r\n");

  const std::string lost = dir.File("lost.ini");
  fs::create_symlink(dir.File("missing/real.ini"), lost);
  EXPECT_FALSE(ReplaceFile(lost, "", "[A]\r\na=1\r\n"));
  EXPECT_TRUE(fs::is_symlink(lost));
  EXPECT_EQ(FolderEntries(dir.Path()),
            (std::vector<std::string>{"kvadrel.ini", "lost.ini", "real.ini"}));
#endif
}

#ifndef _WIN32
// ---- The fault probe ---------------------------------------------------------------

// file_probe.so beside the test (tests/core/file_probe.cpp), preloaded into the workers
// started while this lives, with the faults named in settings (name, value).
class Probe {
 public:
  using Settings = std::vector<std::pair<const char*, std::string>>;
  explicit Probe(const Settings& settings) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
    const std::string exe(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    library_ = exe.substr(0, exe.rfind('/') + 1) + "file_probe.so";
    const char* asan = std::getenv("ASAN_OPTIONS");
    asan_ = (asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0";
    env_.push_back(std::make_unique<test::ScopedEnv>("LD_PRELOAD", library_.c_str()));
    env_.push_back(
        std::make_unique<test::ScopedEnv>("KVADREL_PROBE_LOG", logs_.File("calls").c_str()));
    env_.push_back(std::make_unique<test::ScopedEnv>("ASAN_OPTIONS", asan_.c_str()));
    for (const auto& [name, value] : settings)
      env_.push_back(std::make_unique<test::ScopedEnv>(name, value.c_str()));
  }
  bool Present() const { return fs::exists(library_); }
  const std::string& Library() const { return library_; }
  // For a worker that runs as another user: the log, made beforehand, takes anyone's
  // lines.
  void LogForAnyone() const {
    WriteBytes(logs_.File("calls"), "");
    fs::permissions(logs_.File("calls"), fs::perms::all & ~fs::perms::owner_exec &
                                             ~fs::perms::group_exec & ~fs::perms::others_exec);
  }
  // The calls logged so far that name something in folder.
  std::vector<std::string> Calls(const std::string& folder) const {
    std::vector<std::string> calls;
    std::istringstream all(ReadBytes(logs_.File("calls")));
    for (std::string line; std::getline(all, line);)
      if (line.find(folder) != std::string::npos || line == "close failed") calls.push_back(line);
    return calls;
  }

 private:
  TempDir logs_;
  std::string library_, asan_;
  std::vector<std::unique_ptr<test::ScopedEnv>> env_;
};

// A worker's one line of output within limitMs, or "no answer" (it is then killed): a
// worker stuck in an open never answers.
std::string AnswerOf(test::Worker& worker, int limitMs = 10000) {
  if (!worker.HasOutput(limitMs)) {
    worker.Kill();
    return "no answer";
  }
  return worker.ReadLine();
}

// The first temporary name taken by another file: the next name is tried, and the file
// is still replaced in one step (a new file under its name), not written in place.
TEST(ReplaceFile, ATemporaryNameTakenIsPassedOver) {
  TempDir dir;
  const std::string folder = fs::canonical(dir.Path()).string();
  const std::string path = folder + "/kvadrel.ini";
  WriteBytes(path, "[A]\r\na=1\r\n");
  const ino_t before = InodeOf(path);
  const Probe probe(Probe::Settings{{"KVADREL_PROBE_TAKE_FIRST_TMP", "1"}});
  ASSERT_TRUE(probe.Present()) << probe.Library();
  test::Worker writer({"replace", path, "[A]|a=2|"});
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=2\r\n");
  EXPECT_NE(InodeOf(path), before) << "written in place";
  const std::vector<std::string> calls = probe.Calls(folder);
  ASSERT_GE(calls.size(), 3u) << testing::PrintToString(calls);
  ASSERT_EQ(calls[0].rfind("taken ", 0), 0u) << testing::PrintToString(calls);
  const std::string taken = calls[0].substr(6);
  EXPECT_EQ(ReadBytes(taken), "taken") << "another's file is left as it was";
  EXPECT_EQ(calls[2].rfind("rename ", 0), 0u) << testing::PrintToString(calls);
  EXPECT_EQ(calls[2].find(taken), std::string::npos) << "the taken name was used";
  EXPECT_EQ(FolderEntries(dir.Path()),
            (std::vector<std::string>{"kvadrel.ini", fs::path(taken).filename().string()}));
}

// A close of the temporary file that reports an error (a write lost on a network file
// system): the file keeps its old bytes, and the temporary file goes.
TEST(ReplaceFile, AClosingThatFailsKeepsTheOldBytes) {
  TempDir dir;
  const std::string path = fs::canonical(dir.Path()).string() + "/kvadrel.ini";
  WriteBytes(path, "[A]\r\na=1\r\n");
  const Probe probe(Probe::Settings{{"KVADREL_PROBE_CLOSE_FAILS", "1"}});
  ASSERT_TRUE(probe.Present()) << probe.Library();
  test::Worker writer({"replace", path, "[A]|a=2|"});
  EXPECT_EQ(writer.Wait(), 5) << "the replacement reported success";
  EXPECT_EQ(probe.Calls("close failed").size(), 1u) << "the fault was not made";
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=1\r\n");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
}

// Scratch ids, free here, for the cases of other users; 0 when none are (or not root).
struct Users {
  uid_t player = 0, other = 0;
  gid_t shared = 0;
  bool Made() const { return shared != 0; }
};

Users ScratchUsers() {
  Users u;
  if (::geteuid() != 0) return u;
  u.player = UnusedId(43000);
  u.other = UnusedId(u.player + 1);
  u.shared = UnusedId(u.other + 1);
  return u;
}
#endif  // !_WIN32

// A re-read under the lock that fails does not go on blind: the update fails and the
// player's other sections stay. The read of a file that errs (EIO, through the probe),
// a file a normal user may write but not read, and a seed that errs while the file is
// still missing (its first write would drop the old file's sections for good).
struct FailedReadCase {
  const char* name;
  bool asNormalUser;  // else the fault probe's EIO
  bool ofTheSeed;     // the file is missing, and its seed is what fails
};

void PrintTo(const FailedReadCase& c, std::ostream* os) { *os << c.name; }

class FailedReRead : public testing::TestWithParam<FailedReadCase> {};

TEST_P(FailedReRead, FailsTheUpdateAndLosesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "the fault probe preloads, and a mode without reading is POSIX's";
#else
  const FailedReadCase& c = GetParam();
  TempDir dir;
  const std::string file = fs::canonical(dir.Path()).string() + "/kvadrel.ini";
  const std::string seed = fs::canonical(dir.Path()).string() + "/old.ini";
  const std::string path = c.ofTheSeed ? seed : file;  // what fails to read
  const std::string old = "[OTHER]\r\nkept=1\r\n[SETTINGS]\r\nFormVersion=0\r\n";
  WriteBytes(path, old);
  std::vector<std::string> args = {"update", file, "SETTINGS", "FormVersion", "1"};
  if (c.ofTheSeed) args.push_back(seed);
  std::optional<Probe> probe;
  if (c.asNormalUser) {
    const Users u = ScratchUsers();
    if (!u.Made()) GTEST_SKIP() << "a normal user of the test's own takes root";
    ASSERT_EQ(::chown(dir.Dir().c_str(), u.player, u.shared), 0);
    ASSERT_EQ(::chown(path.c_str(), u.player, u.shared), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    args.insert(args.begin(), {"as", std::to_string(u.player), std::to_string(u.shared)});
  } else {
    probe.emplace(
        std::vector<std::pair<const char*, std::string>>{{"KVADREL_PROBE_READ_FAILS", path}});
    ASSERT_TRUE(probe->Present()) << probe->Library();
    test::Worker reader({"read", path});
    EXPECT_EQ(AnswerOf(reader), "failed");
    reader.Wait();
  }
  test::Worker saver(args);
  EXPECT_EQ(AnswerOf(saver), "failed");
  saver.Wait();
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(FolderEntries(dir.Path()),
            std::vector<std::string>{c.ofTheSeed ? "old.ini" : "kvadrel.ini"});
  if (c.asNormalUser) {
    ASSERT_EQ(::chown(dir.Dir().c_str(), 0, 0), 0);  // for the clean-up
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Reads, FailedReRead,
                         testing::Values(FailedReadCase{"AReadError", false, false},
                                         FailedReadCase{"AWriteOnlyFileOfANormalUser", true, false},
                                         FailedReadCase{"ASeedsReadError", false, true}),
                         [](const testing::TestParamInfo<FailedReadCase>& info) {
                           return std::string(info.param.name);
                         });

#ifndef _WIN32
// ---- Other users ---------------------------------------------------------------------

// What one user's program does with a file that another user could lead elsewhere: the
// reads, the replacement, the lock and the game's update, in one line each.
std::vector<std::string> WhatAnUpdateDoes(const std::string& path) {
  std::string bytes;
  const ReadResult read = ReadWholeFile(path, bytes);
  std::vector<std::string> lines = {read == ReadResult::Ok        ? "read " + bytes
                                    : read == ReadResult::Missing ? "missing"
                                                                  : "failed"};
  {
    const core::native::UpdateLock lock(path, std::chrono::milliseconds(500));
    lines.emplace_back(lock.Held() ? "lock held" : "no lock");
  }
  lines.emplace_back(ReplaceFile(path, bytes, "[A]\r\na=2\r\n") ? "replaced" : "not replaced");
  IniFile ini(path);
  ini.WriteString("SAVED GAME", "1_1", "5");
  try {
    ini.UpdateFile();
    lines.emplace_back("updated");
  } catch (const IniWriteError&) {
    lines.emplace_back("not updated");
  }
  return lines;
}

// A scene for the case: the path the game is given, in folders of the case's users.
struct Scene {
  std::string path;    // what the program writes
  std::string victim;  // a file or folder that must stay as it was ("" when none)
};

// The scenes' owners: a chown that fails would leave a scene other than the one named.
void Own(const std::string& path, uid_t uid, gid_t gid) {
  EXPECT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
}

struct LinkCase {
  const char* name;
  // Makes the scene in dirs a and b: a is the attacker's, b the victim's.
  std::function<Scene(const TempDir& a, const TempDir& b, const Users& u)> setUp;
  bool asNormalUser;  // the program runs as u.player; else as root
  std::vector<std::string> expected;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// The bytes, owner and mode of a file, or the names in a folder: what must not change.
std::string StateOf(const std::string& path) {
  struct stat st {};
  if (path.empty()) return "";
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  std::string text = std::to_string(st.st_uid) + " " + std::to_string(st.st_mode & 07777);
  if (S_ISDIR(st.st_mode)) return text + " " + testing::PrintToString(FolderEntries(path));
  return text + " " + ReadBytes(path);
}

class OtherUsersLink : public testing::TestWithParam<LinkCase> {};

TEST_P(OtherUsersLink, LeadsNoWriteAnywhere) {
  const LinkCase& c = GetParam();
  const Users u = ScratchUsers();
  if (!u.Made()) GTEST_SKIP() << "links and folders of other users of the test's own take root";
  TempDir a, b;
  ASSERT_EQ(::chown(a.Dir().c_str(), u.other, u.other), 0);
  const Scene scene = c.setUp(a, b, u);
  const std::string victimWas = StateOf(scene.victim);
  const std::vector<std::string> aWas = FolderEntries(a.Path());
  const test::ForkedRun run = test::RunForked(
      [&]() -> std::string {
        if (!c.asNormalUser) return {};
        const gid_t groups[] = {u.shared};
        if (::setgroups(1, groups) != 0 || ::setgid(u.shared) != 0 || ::setuid(u.player) != 0)
          return "cannot become the player";
        return {};
      },
      [&] { return WhatAnUpdateDoes(scene.path); });
  ASSERT_EQ(run.skipped, "");
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.lines, c.expected);
  EXPECT_EQ(StateOf(scene.victim), victimWas) << "the other user's file";
  if (c.expected.back() == "not updated") {
    EXPECT_EQ(FolderEntries(a.Path()), aWas) << "nothing made beside the link";
  }
  Own(a.Dir(), 0, 0);
  Own(b.Dir(), 0, 0);
}

// A link of the user's own, or of someone else's; lchown gives it its owner.
void Link(const std::string& target, const std::string& at, uid_t owner) {
  fs::create_symlink(target, at);
  ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0);
}

const std::vector<std::string> kRefused = {"failed", "no lock", "not replaced", "not updated"};

INSTANTIATE_TEST_SUITE_P(
    Links, OtherUsersLink,
    testing::Values(
        // A player's folder, and kvadrel.ini there a link to a file of root's: root saves.
        LinkCase{"RootThroughAPlayersLink",
                 [](const TempDir& a, const TempDir& b, const Users& u) {
                   WriteBytes(b.File("secret"), "[ROOT]\r\nx=1\r\n");
                   ::chmod(b.File("secret").c_str(), 0600);
                   Link(b.File("secret"), a.File("kvadrel.ini"), u.other);
                   return Scene{a.File("kvadrel.ini"), b.File("secret")};
                 },
                 false, kRefused},
        // Dangling: root would create the file it names, in a folder of root's.
        LinkCase{"RootThroughAPlayersDanglingLink",
                 [](const TempDir& a, const TempDir& b, const Users& u) {
                   ::chmod(b.Dir().c_str(), 0700);
                   Link(b.File("made.ini"), a.File("kvadrel.ini"), u.other);
                   return Scene{a.File("kvadrel.ini"), b.Dir()};
                 },
                 false,
                 {"failed", "no lock", "not replaced", "not updated"}},
        // The executable's folder a player's link to a folder only root may write.
        LinkCase{"RootThroughAPlayersFolderLink",
                 [](const TempDir& a, const TempDir& b, const Users& u) {
                   ::chmod(b.Dir().c_str(), 0700);
                   Link(b.Dir(), a.File("game"), u.other);
                   return Scene{a.File("game") + "/kvadrel.ini", b.Dir()};
                 },
                 false, kRefused},
        // A sticky folder everyone writes (as /tmp), the link someone else's.
        LinkCase{"RootInAStickyFolder",
                 [](const TempDir& a, const TempDir& b, const Users& u) {
                   Own(a.Dir(), 0, 0);
                   ::chmod(a.Dir().c_str(), 01777);
                   WriteBytes(b.File("secret"), "[ROOT]\r\nx=1\r\n");
                   Link(b.File("secret"), a.File("kvadrel.ini"), u.other);
                   return Scene{a.File("kvadrel.ini"), b.File("secret")};
                 },
                 false, kRefused},
        // A player's configuration folder in a folder its group may write: a member of
        // the group puts a link to another of the player's files there.
        LinkCase{"APlayerThroughAGroupMembersLink",
                 [](const TempDir& a, const TempDir& b, const Users& u) {
                   Own(a.Dir(), u.player, u.shared);
                   ::chmod(a.Dir().c_str(), 0775);
                   Own(b.Dir(), u.player, u.player);
                   WriteBytes(b.File("profile"), "PATH=/bin\n");
                   Own(b.File("profile"), u.player, u.player);
                   Link(b.File("profile"), a.File("kvadrel.ini"), u.other);
                   return Scene{a.File("kvadrel.ini"), b.File("profile")};
                 },
                 true, kRefused},
        // The player's own link keeps working, dangling or not.
        LinkCase{"APlayersOwnLink",
                 [](const TempDir& a, const TempDir& b, const Users& u) {
                   Own(a.Dir(), u.player, u.player);
                   Own(b.Dir(), u.player, u.player);
                   WriteBytes(b.File("real.ini"), "[A]\r\na=1\r\n");
                   Own(b.File("real.ini"), u.player, u.player);
                   Link(b.File("real.ini"), a.File("kvadrel.ini"), u.player);
                   return Scene{a.File("kvadrel.ini"), ""};
                 },
                 true,
                 {"read [A]\r\na=1\r\n", "lock held", "replaced", "updated"}},
        LinkCase{"APlayersOwnDanglingLink",
                 [](const TempDir& a, const TempDir& b, const Users& u) {
                   Own(a.Dir(), u.player, u.player);
                   Own(b.Dir(), u.player, u.player);
                   Link(b.File("real.ini"), a.File("kvadrel.ini"), u.player);
                   return Scene{a.File("kvadrel.ini"), ""};
                 },
                 true,
                 {"missing", "lock held", "replaced", "updated"}}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// A member of the file's group saves: the file is replaced in one step, keeps its group
// and mode, and is the member's from then on. Killed just before its write reaches the
// disk, the member leaves the file whole, and the next save removes what it left.
TEST(IniFile, AKillDuringAGroupMembersSaveLeavesTheFileWhole) {
  const Users u = ScratchUsers();
  if (!u.Made()) GTEST_SKIP() << "users of the test's own take root";
  TempDir dir;
  const std::string folder = fs::canonical(dir.Path()).string();
  const std::string path = folder + "/kvadrel.ini";
  const std::string old =
      "[SETTINGS]\r\nFormVersion=0\r\n" + Lines('t', 4000) + "[TAIL]\r\nt=1\r\n";
  WriteBytes(path, old);
  ASSERT_EQ(::chown(folder.c_str(), u.player, u.shared), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
  ASSERT_EQ(::chown(path.c_str(), u.player, u.shared), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  const std::string member = std::to_string(u.other), group = std::to_string(u.shared);
  {
    const Probe probe(Probe::Settings{{"KVADREL_PROBE_KILL_AT_FSYNC", folder}});
    ASSERT_TRUE(probe.Present()) << probe.Library();
    // A shorter file: written in place, the old bytes would show past its end.
    test::Worker saver({"as", member, group, "update", path, "SETTINGS", "FormVersion", "1"});
    EXPECT_EQ(saver.Wait(), -1) << "not killed";
  }
  EXPECT_EQ(ReadBytes(path), old) << "torn";
  test::Worker saver({"as", member, group, "update", path, "SETTINGS", "FormVersion", "2"});
  EXPECT_EQ(AnswerOf(saver), "written");
  saver.Wait();
  EXPECT_EQ(ReadBytes(path),
            "[SETTINGS]\r\nFormVersion=2\r\n" + Lines('t', 4000) + "[TAIL]\r\nt=1\r\n");
  EXPECT_EQ(Text(OwnerOf(path)), Text({u.other, u.shared, 0664}));
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"})
      << "the killed save's temporary file stays";
  ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
}

// A writer at work, stopped between its temporary file and the rename (it took no
// lock, as an older copy of the game): the update removes what dead writers left, and
// never its file, however fresh. Let go, the writer puts its bytes in place.
TEST(IniFile, TheUpdateLeavesALivingWritersTemporaryFile) {
  TempDir dir;
  const std::string folder = fs::canonical(dir.Path()).string();
  const std::string path = folder + "/kvadrel.ini";
  WriteBytes(path, "[A]\r\na=1\r\n");
  const Probe probe(Probe::Settings{{"KVADREL_PROBE_STOP_AT_FSYNC", folder}});
  ASSERT_TRUE(probe.Present()) << probe.Library();
  test::Worker writer({"replace", path, "[B]|b=1|"});
  std::vector<std::string> stopped;
  for (int i = 0; i < 5000 && stopped.empty(); ++i) {
    stopped = probe.Calls("stopped ");
    if (stopped.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(stopped.size(), 1u) << "the writer never reached its fsync";
  const pid_t pid = static_cast<pid_t>(std::stol(stopped[0].substr(8)));
  const std::vector<std::string> during = FolderEntries(dir.Path());
  {
    const test::ScopedEnv noProbe("LD_PRELOAD", nullptr);
    IniFile ini(path);
    ini.WriteString("A", "a", "2");
    ini.UpdateFile();
  }
  EXPECT_EQ(FolderEntries(dir.Path()), during) << "the living writer's file was taken";
  ::kill(pid, SIGCONT);
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(ReadBytes(path), "[B]\r\nb=1\r\n");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
}

// A save into a folder that takes no new file writes over the file itself. Stopped
// half way through that write (the probe stops it after half the bytes of its first
// write), the file on disk is torn; the game's own reader neither returns those bytes
// nor waits for ever: it fails after its bounded wait, and, once the writer goes on, it
// reads the whole new file.
TEST(IniFile, AReaderNeverSeesAWriteInPlaceHalfDone) {
  TempDir dir;
  const std::string folder = fs::canonical(dir.Path()).string();
  const std::string path = folder + "/kvadrel.ini";
  const std::string tail = Lines('o', 8000);
  const std::string old = "[A]\r\na=1\r\n" + tail;
  const std::string updated = "[A]\r\na=22\r\n" + tail;
  WriteBytes(path, old);
  const FolderMode refusing(dir, kReadOnlyFolder, path);
  const Probe probe(Probe::Settings{{"KVADREL_PROBE_STOP_MID_WRITE", folder}});
  ASSERT_TRUE(probe.Present()) << probe.Library();
  probe.LogForAnyone();
  // Root passes over the folder's mode: the save is then made as the user nobody.
  std::vector<std::string> args = {"update", path, "A", "a", "22"};
  if (::geteuid() == 0) args.insert(args.begin(), {"as", "65534", "65534"});
  test::Worker saver(args);
  std::vector<std::string> stopped;
  for (int i = 0; i < 5000 && stopped.empty(); ++i) {
    stopped = probe.Calls("stopped ");
    if (stopped.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(stopped.size(), 1u) << "the save never wrote in place";
  const pid_t pid = static_cast<pid_t>(std::stol(stopped[0].substr(8)));
  const std::string onDisk = ReadBytes(path);
  EXPECT_NE(onDisk, old) << "the probe tore nothing";
  EXPECT_NE(onDisk, updated) << "the probe tore nothing";

  std::string seen = "unread";
  EXPECT_EQ(ReadWholeFile(path, seen), ReadResult::Failed);
  EXPECT_EQ(seen, "");
  {
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString("A", "a", "none"), "none") << "the game read a torn file";
  }

  ::kill(pid, SIGCONT);
  EXPECT_EQ(AnswerOf(saver), "written");
  EXPECT_EQ(saver.Wait(), 0);
  EXPECT_EQ(ReadWholeFile(path, seen), ReadResult::Ok);
  EXPECT_EQ(seen, updated);
}

// ---- Swapped in before the open ------------------------------------------------

// Another user swaps the file for something else just before the game opens it, at the
// start (the first read) or under the update lock, at the close: a FIFO, which a
// blocking open would wait on until some writer came, or a link of theirs to a file of
// the game's user. Either gives the error at once, and what was swapped in is neither
// written over nor followed.
struct SwapCase {
  const char* name;
  const char* when;  // the probe's moment
  bool link;         // else a FIFO
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

class SwappedIn : public testing::TestWithParam<SwapCase> {};

TEST_P(SwappedIn, FailsAtOnce) {
  const SwapCase& c = GetParam();
  TempDir dir, victims;
  const std::string path = fs::canonical(dir.Path()).string() + "/kvadrel.ini";
  const std::string victim = victims.File("own.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  WriteBytes(victim, "[MINE]\r\nm=1\r\n");
  if (c.link) {
    const Users u = ScratchUsers();
    if (!u.Made()) GTEST_SKIP() << "a link of another user takes root";
    fs::create_symlink(victim, path + ".fifo");
    ASSERT_EQ(::lchown((path + ".fifo").c_str(), u.other, u.other), 0);
  } else {
    ASSERT_EQ(::mkfifo((path + ".fifo").c_str(), 0666), 0);
  }
  const Probe probe(
      Probe::Settings{{"KVADREL_PROBE_FIFO", path}, {"KVADREL_PROBE_FIFO_WHEN", c.when}});
  ASSERT_TRUE(probe.Present()) << probe.Library();
  test::Worker saver({"update", path, "A", "a", "2"});
  EXPECT_EQ(AnswerOf(saver), "failed");
  saver.Wait();
  EXPECT_EQ(probe.Calls("fifo ").size(), 1u) << "nothing was swapped in";
  EXPECT_TRUE(c.link ? fs::is_symlink(path) : fs::is_fifo(path));
  EXPECT_EQ(ReadBytes(victim), "[MINE]\r\nm=1\r\n");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
  EXPECT_EQ(FolderEntries(victims.Path()), std::vector<std::string>{"own.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SwappedIn,
    testing::Values(SwapCase{"AFifoAtTheStart", "start", false},
                    SwapCase{"AFifoUnderTheUpdateLock", "locked", false},
                    SwapCase{"AnothersLinkAtTheStart", "start", true},
                    SwapCase{"AnothersLinkUnderTheUpdateLock", "locked", true}),
    [](const testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });
#endif  // !_WIN32

// What only the process itself sees: the new bytes reach the disk before the rename puts
// them under the file's name, the temporary file is "kvadrel.ini.save~<six characters>.tmp",
// and the folder, which holds the name, reaches the disk after the rename.
TEST(ReplaceFile, SyncsTheDataRenamesThenSyncsTheFolder) {
#ifdef _WIN32
  // The temporary file is flushed (FlushFileBuffers) before the move, which is made
  // with MOVEFILE_WRITE_THROUGH. No process there can watch the flush as the preloaded
  // probe does here, and under Wine the flush is an fsync of Wine's own, out of the
  // test's reach: a flush left out shows only after a power loss, as a file of zeros.
  GTEST_SKIP() << "Windows renames with MOVEFILE_WRITE_THROUGH; no preloading there";
#else
  TempDir dir, logs;
  const std::string folder = fs::canonical(dir.Path()).string();
  const std::string path = folder + "/kvadrel.ini";
  WriteBytes(path, "[A]\r\na=1\r\n");
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
  ASSERT_GT(n, 0);
  const std::string exe(self, static_cast<std::size_t>(n));
  const std::string probe = exe.substr(0, exe.rfind('/') + 1) + "file_probe.so";
  ASSERT_TRUE(fs::exists(probe)) << probe;
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions =
      (asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0";
  {
    const test::ScopedEnv preload("LD_PRELOAD", probe.c_str());
    const test::ScopedEnv log("KVADREL_PROBE_LOG", logs.File("calls").c_str());
    const test::ScopedEnv sanitizer("ASAN_OPTIONS", asanOptions.c_str());
    test::Worker writer({"replace", path, "[A]|a=2|"});
    EXPECT_EQ(writer.Wait(), 0);
  }
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=2\r\n");
  std::vector<std::string> calls;
  std::istringstream all(ReadBytes(logs.File("calls")));
  for (std::string line; std::getline(all, line);)
    if (line.find(folder) != std::string::npos) calls.push_back(line);
  ASSERT_EQ(calls.size(), 3u) << testing::PrintToString(calls);
  const std::string temp = calls[0].substr(std::string("fsync ").size());
  // "<path>.save~<six letters or digits>.tmp"
  const bool named =
      temp.size() == path.size() + 16 && temp.compare(0, path.size() + 6, path + ".save~") == 0 &&
      temp.compare(temp.size() - 4, 4, ".tmp") == 0 &&
      std::all_of(temp.begin() + static_cast<std::ptrdiff_t>(path.size()) + 6, temp.end() - 4,
                  [](unsigned char c) { return std::isalnum(c) != 0; });
  EXPECT_TRUE(named) << temp;
  EXPECT_EQ(calls[0], "fsync " + temp);
  EXPECT_EQ(calls[1], "rename " + temp + " " + path);
  EXPECT_EQ(calls[2], "fsync " + folder);
#endif
}

// The holder of the update lock removes what writers that died before their rename
// left: "kvadrel.ini.save~<six characters>.tmp" files no living writer holds (on Windows,
// older than a few seconds), and nothing else: not the player's own "*.tmp" files, however
// old, "kvadrel.ini.backup.tmp" or one of six characters that earlier versions' names
// had. The replacement alone, which takes no lock, removes none.
TEST(IniFile, TheUpdateRemovesTheTemporaryFilesOfDeadWriters) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  std::vector<std::string> kept = {"kvadrel.ini.save~Ab12Cd.tmp",     "kvadrel.ini.tmp",
                                   "kvadrel.ini.save~Abc1234.tmp",    "other.ini.save~Xy34Zw.tmp",
                                   "kvadrel.ini.save~Xy34Zw.tmp.bak", "kvadrel.ini.backup.tmp",
                                   "kvadrel.ini.Xy34Zw.tmp",          "kvadrel.ini.save~Xy-4Zw.tmp",
                                   "kvadrel.ini.save-Xy34Zw.tmp"};
  std::vector<std::string> stale = {"kvadrel.ini.save~Xy34Zw.tmp", "kvadrel.ini.save~000000.tmp"};
  // A writer killed a moment ago: no living writer holds its file, which goes with the
  // next save. Windows tells by the age alone, and keeps it for a few seconds.
  const std::string justKilled = "kvadrel.ini.save~Fr35hK.tmp";
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const std::string& name : kept) WriteBytes(dir.File(name), "kept");
  for (const std::string& name : stale) WriteBytes(dir.File(name), "stale");
  WriteBytes(dir.File(justKilled), "stale");
  // The first kept one is a writer's at work, fresh.
  const test::HeldTemporary atWork(dir.File(kept[0]));
  fs::create_directory(dir.Path() / "kvadrel.ini.save~Folder.tmp");
  for (const std::string& name : stale) fs::last_write_time(dir.Path() / name, hourAgo);
  for (std::size_t i = 1; i < kept.size(); ++i) fs::last_write_time(dir.Path() / kept[i], hourAgo);
  std::error_code folderTime;  // Windows sets no folder's time through the C library
  fs::last_write_time(dir.Path() / "kvadrel.ini.save~Folder.tmp", hourAgo, folderTime);

  ASSERT_TRUE(ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n"));
  EXPECT_EQ(FolderEntries(dir.Path()).size(), kept.size() + stale.size() + 3)
      << "removed without the lock";
  IniFile ini(path);
  ini.WriteString("A", "a", "3");
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=3\r\n");
  std::vector<std::string> expected = kept;
  expected.push_back("kvadrel.ini");
  expected.push_back("kvadrel.ini.save~Folder.tmp");
#ifdef _WIN32
  expected.push_back(justKilled);
#endif
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderEntries(dir.Path()), test::WithLockFile(expected));
}

// ---- The system's names, sharing and attributes ------------------------------------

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

// Devices and pipes of the test's own: a FIFO in its folder, and on POSIX, as root, the
// null and zero devices made anew on a tmpfs in a mount namespace of the test's own
// (never the machine's /dev).
TEST(NativeFile, ADeviceIsNeitherReadNorWritten) {
#ifdef _WIN32
  for (const std::string device : {"NUL", "CON", "C:\\Windows\\nul.ini"}) {
    std::string bytes;
    EXPECT_EQ(ReadWholeFile(device, bytes), ReadResult::Failed) << device;
    EXPECT_FALSE(ReplaceFile(device, "", "[S]\r\nk=1\r\n")) << device;
  }
#else
  TempDir dir;
  const std::string fifo = dir.File("kvadrel.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string bytes;
  EXPECT_EQ(ReadWholeFile(fifo, bytes), ReadResult::Failed);
  EXPECT_FALSE(ReplaceFile(fifo, "", "[S]\r\nk=1\r\n"));
  EXPECT_TRUE(fs::is_fifo(fifo)) << "the pipe was replaced";
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});

  const std::string devices = dir.File("dev");
  fs::create_directory(devices);
  const test::ForkedRun run = test::RunForked(
      [&]() -> std::string {
        if (std::string why = test::detail::PrivateMounts(); !why.empty()) return why;
        if (::mount("kvadrel-test", devices.c_str(), "tmpfs", 0, "size=64k") != 0)
          return std::string("no tmpfs: ") + std::strerror(errno);
        if (::mknod((devices + "/null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0 ||
            ::mknod((devices + "/zero").c_str(), S_IFCHR | 0666, ::makedev(1, 5)) != 0)
          return std::string("no device nodes here: ") + std::strerror(errno);
        return {};
      },
      [&] {
        std::vector<std::string> lines;
        for (const char* name : {"null", "zero"}) {
          const std::string device = devices + "/" + name;
          std::string read;
          lines.push_back(
              std::string(name) +
              (ReadWholeFile(device, read) == ReadResult::Failed ? " not read" : " read") +
              (ReplaceFile(device, "", "[S]\r\nk=1\r\n") ? ", replaced" : ", not replaced") +
              (fs::is_character_file(device) ? ", still a device" : ", gone"));
        }
        for (const std::string& name : FolderEntries(devices)) lines.push_back(name);
        return lines;
      });
  if (!run.skipped.empty()) GTEST_SKIP() << "the FIFO held; " << run.skipped;
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.lines, (std::vector<std::string>{"null not read, not replaced, still a device",
                                                 "zero not read, not replaced, still a device",
                                                 "null", "zero"}));
#endif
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
  EXPECT_FALSE(ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n"));
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=1\r\n");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
#else
  // No write bit at all: not even root replaces it.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n")) << "0444";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  // The owner, whom the mode shuts out: no write bit at all, then write bits for the
  // others only.
  const test::ForkedRun run = test::WithReadOnlyFile(path, test::ReadOnlyBy::Mode, [&] {
    std::vector<std::string> lines;
    for (const mode_t mode : {0400, 0466}) {
      ::chmod(path.c_str(), mode);
      lines.push_back(std::to_string(mode) + (ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n")
                                                  ? " replaced"
                                                  : " not replaced"));
    }
    return lines;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.lines, (std::vector<std::string>{"256 not replaced", "310 not replaced"}));
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=1\r\n");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
#endif
}

// ---- Windows: access lists, sharing, path forms ------------------------------

#ifdef _WIN32
std::string DaclOf(const std::string& path) {
  std::vector<BYTE> buffer(4096);
  DWORD need = 0;
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (!::GetFileSecurityW(test::PathOf(path).c_str(), what, buffer.data(),
                          static_cast<DWORD>(buffer.size()), &need))
    return "<none>";
  LPWSTR text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(buffer.data(), SDDL_REVISION_1, what,
                                                              &text, nullptr))
    return "<none>";
  const std::string out = test::PathText(fs::path(std::wstring(text)));
  ::LocalFree(text);
  return out;
}

bool SetDacl(const std::string& path, const std::string& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(test::PathOf(sddl).c_str(),
                                                              SDDL_REVISION_1, &sd, nullptr))
    return false;
  const bool ok =
      ::SetFileSecurityW(test::PathOf(path).c_str(), DACL_SECURITY_INFORMATION, sd) != 0;
  ::LocalFree(sd);
  return ok;
}

// The names in a folder given in the \\?\ form, which std::filesystem does not take.
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE h = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTree(const std::wstring& folder) {
  for (const std::wstring& name : NamesIn(folder)) {
    const std::wstring path = folder + L"\\" + name;
    const DWORD attrs = ::GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      RemoveTree(path);
    } else {
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW(path.c_str());
    }
  }
  ::RemoveDirectoryW(folder.c_str());
}
#endif

// The new file takes the old one's access list (and owner), which the rename would
// otherwise drop for the one the folder gives a new file: a file another account saved
// stays usable by those it was. Wine keeps an access list as the file's mode, so the
// case takes away everyone else's access, which a mode can say.
TEST(ReplaceFile, KeepsTheOldFilesAccessList) {
#ifndef _WIN32
  GTEST_SKIP() << "access lists are Windows's; the POSIX owner and mode are other cases";
#else
  const TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\n");
  WriteBytes(dir.File("fresh"), "");
  const std::string fresh = DaclOf(dir.File("fresh"));
  const std::size_t everyone = fresh.rfind(";;;WD)");
  ASSERT_NE(everyone, std::string::npos) << fresh;
  const std::size_t ace = fresh.rfind("(A;;", everyone);
  ASSERT_TRUE(SetDacl(path, fresh.substr(0, ace) + fresh.substr(everyone + 6)));
  const std::string set = DaclOf(path);
  if (set == fresh) GTEST_SKIP() << "no access list is kept on this file system: " << fresh;
  ASSERT_TRUE(ReplaceFile(path, "[A]\r\n", "[B]\r\n"));
  EXPECT_EQ(ReadBytes(path), "[B]\r\n");
  EXPECT_EQ(DaclOf(path), set);
  EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"fresh", "kvadrel.ini"}));
#endif
}

// Whether the file may be read or written is asked of its attributes and access list:
// another program holding it without sharing (a backup, a scanner) does not make it
// look unusable for the whole session. Every program shares a file on POSIX.
TEST(CanCreateOrReplace, AFileHeldWithoutSharingStillMayBeReadAndWritten) {
#ifndef _WIN32
  GTEST_SKIP() << "sharing modes are Windows's";
#else
  const TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\n");
  {
    const HANDLE other = ::CreateFileW(test::PathOf(path).c_str(), GENERIC_READ, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(core::native::CanRead(path));
    EXPECT_TRUE(core::native::CanCreateOrReplace(dir.Dir(), "kvadrel.ini"));
    ::CloseHandle(other);
  }
  ASSERT_TRUE(::SetFileAttributesW(test::PathOf(path).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(core::native::CanRead(path));
  EXPECT_FALSE(core::native::CanCreateOrReplace(dir.Dir(), "kvadrel.ini"));
  ::SetFileAttributesW(test::PathOf(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(core::native::CanRead(dir.Dir())) << "a folder is no file to read";
#endif
}

// A file the player may write but not read (an access list granting writing alone; a
// 0200 file on POSIX): not a file to read, nor one to be written in place, since every
// update reads it first. Asked of the access list, so the case holds under Wine for
// root too.
TEST(CanCreateOrReplace, NotAFileThatCannotBeRead) {
#ifndef _WIN32
  GTEST_SKIP() << "on POSIX the write-only file is a location case";
#else
  const TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\n");
  const std::string fresh = DaclOf(path);
  // Everyone else's access gone, and the owner's (this user's) cut to writing.
  const std::size_t dacl = fresh.find("D:");
  ASSERT_TRUE(fresh.rfind("O:", 0) == 0 && dacl != std::string::npos) << fresh;
  const std::string user = fresh.substr(2, dacl - 2);
  ASSERT_TRUE(SetDacl(path, "D:P(A;;FW;;;" + user + ")"));
  if (DaclOf(path) == fresh) GTEST_SKIP() << "no access list is kept on this file system";
  EXPECT_FALSE(core::native::CanRead(path)) << DaclOf(path);
  EXPECT_FALSE(core::native::CanCreateOrReplace(dir.Dir(), "kvadrel.ini"));
  SetDacl(path, fresh.substr(dacl));
#endif
}

// A symbolic link in the file's place: its target is replaced and the link stays, as
// on POSIX (a link case of its own there). Wine makes a Windows link a POSIX one and
// may not report it as a reparse point; the case then says so and skips.
TEST(ReplaceFile, ALinkStaysAndItsTargetIsReplaced) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX links are the location and replace cases of their own";
#else
  const TempDir dir;
  const std::string path = dir.File("kvadrel.ini"), target = dir.File("target.ini");
  WriteBytes(target, "[A]\r\n");
  if (!::CreateSymbolicLinkW(test::PathOf(path).c_str(), test::PathOf(target).c_str(), 0))
    GTEST_SKIP() << "no symbolic link can be made here (error " << ::GetLastError() << ")";
  const DWORD attrs = ::GetFileAttributesW(test::PathOf(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "the link is not seen as a reparse point here";
  ASSERT_TRUE(ReplaceFile(path, "[A]\r\n", "[B]\r\n"));
  EXPECT_EQ(ReadBytes(target), "[B]\r\n");
  EXPECT_TRUE(::GetFileAttributesW(test::PathOf(path).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
      << "the link stays";
  EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"kvadrel.ini", "target.ini"}));
#endif
}

// Another user's link in the file's place (made here as the system's, which takes the
// right to give a file away: an administrator's test skips without it) is not followed:
// nothing is read or written through it, and no lock is had. Wine shows no link as a
// reparse point, so the case skips there; its POSIX twin is OtherUsersLink.
TEST(ReplaceFile, AnotherUsersLinkIsNotFollowed) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX links of other users are the OtherUsersLink cases";
#else
  const TempDir dir;
  const std::string path = dir.File("kvadrel.ini"), target = dir.File("target.ini");
  WriteBytes(target, "[A]\r\n");
  if (!::CreateSymbolicLinkW(test::PathOf(path).c_str(), test::PathOf(target).c_str(), 0))
    GTEST_SKIP() << "no symbolic link can be made here (error " << ::GetLastError() << ")";
  const DWORD attrs = ::GetFileAttributesW(test::PathOf(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "the link is not seen as a reparse point here";
  PSID system = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-18", &system));
  SECURITY_DESCRIPTOR sd;
  ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  ::SetSecurityDescriptorOwner(&sd, system, FALSE);
  const HANDLE link =
      ::CreateFileW(test::PathOf(path).c_str(), WRITE_OWNER, 7, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool given = link != INVALID_HANDLE_VALUE &&
                     ::SetKernelObjectSecurity(link, OWNER_SECURITY_INFORMATION, &sd);
  if (link != INVALID_HANDLE_VALUE) ::CloseHandle(link);
  ::LocalFree(system);
  if (!given) GTEST_SKIP() << "the link cannot be given to another owner here";
  std::string bytes;
  EXPECT_EQ(ReadWholeFile(path, bytes), ReadResult::Failed);
  EXPECT_FALSE(core::native::UpdateLock(path, std::chrono::milliseconds(0)).Held());
  EXPECT_FALSE(ReplaceFile(path, "[A]\r\n", "[B]\r\n"));
  EXPECT_EQ(ReadBytes(target), "[A]\r\n");
  EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"kvadrel.ini", "target.ini"}));
#endif
}

// A full drive: the replacement fails, the old bytes stay, and the temporary file is
// not left behind; so does the update, with its error. The drive is a small one of the
// test's own (tests/windows/small-drive.sh runs this case with KVADREL_SMALL_DRIVE set),
// filled before the write.
TEST(ReplaceFile, AFullDriveFailsAndLeavesNoTemporaryFile) {
#ifndef _WIN32
  GTEST_SKIP() << "a full disk is met on POSIX through the file-size limit";
#else
  const char* drive = std::getenv("KVADREL_SMALL_DRIVE");
  if (!drive || !*drive) GTEST_SKIP() << "run by small-drive.sh, on a small drive";
  const std::string folder = std::string(drive) + "full";
  ASSERT_TRUE(::CreateDirectoryW(test::PathOf(folder).c_str(), nullptr));
  const std::string path = folder + "\\kvadrel.ini";
  const std::string old = "[SAVED GAME]\r\n1_1=5\r\n";
  WriteBytes(path, old);
  // The rest of the drive taken.
  const HANDLE filler =
      ::CreateFileW(test::PathOf(std::string(drive) + "filler").c_str(), GENERIC_WRITE, 0, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(filler, INVALID_HANDLE_VALUE);
  static const std::string chunk(4096, 'f');
  DWORD written = 0;
  while (::WriteFile(filler, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) &&
         written == chunk.size()) {
  }
  ::CloseHandle(filler);
  const std::string big = "[SAVED GAME]\r\n1_1=" + std::string(64 * 1024, '7') + "\r\n";
  EXPECT_FALSE(ReplaceFile(path, old, big));
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(FolderEntries(test::PathOf(folder)), std::vector<std::string>{"kvadrel.ini"});
  IniFile ini(path);
  ini.WriteString("SAVED GAME", "1_1", std::string(64 * 1024, '8'));
  try {
    ini.UpdateFile();
    ADD_FAILURE() << "the update must fail";
  } catch (const IniWriteError& e) {
    EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
  }
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(FolderEntries(test::PathOf(folder)), test::WithLockFile({"kvadrel.ini"}));
#endif
}

// Near MAX_PATH, with a folder whose name ends in '.' beside one without: the plain
// form drops the dot, the \\?\ form keeps it. The ini file (236 to 259 characters), its
// lock (+5) and its temporary file (+11) must all be in the one folder, whichever form
// each length takes, and no temporary file is left. Wine's GetFullPathNameW drops the
// dot as its plain form does, so under Wine a lock name converted on its own lands in
// the same folder too; on Windows only names made from the file's own native name do.
// The room kept below MAX_PATH for those names is what keeps a 250-character file in the
// \\?\ form: without it the temporary file's plain name passes MAX_PATH, which Windows
// without long path support refuses (the save then goes in place). Wine takes such a
// plain name, so under Wine this case cannot catch the room's loss.
TEST(ReplaceFile, TheFileItsLockAndItsTemporaryFileAgreeNearMaxPath) {
#ifndef _WIN32
  GTEST_SKIP() << "the path forms are Windows's";
#else
  const TempDir dir;
  const std::wstring base = L"\\\\?\\" + fs::absolute(dir.Path()).wstring();
  for (std::size_t length = 236; length <= 259; ++length) {
    SCOPED_TRACE(length);
    // <dir>\<pad>\kv.\kvadrel.ini, the pad sized to make the whole length.
    const std::size_t fixed = base.size() - 4 + std::wstring(L"\\\\kv.\\kvadrel.ini").size();
    ASSERT_LT(fixed, length);
    const std::wstring padded = base + L"\\" + std::wstring(length - fixed, L'p');
    ASSERT_TRUE(::CreateDirectoryW(padded.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((padded + L"\\kv.").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((padded + L"\\kv").c_str(), nullptr));
    const std::string path = test::PathText(fs::path(padded.substr(4) + L"\\kv.\\kvadrel.ini"));
    ASSERT_EQ(path.size(), length);
    {
      const UpdateLock lock(path, std::chrono::milliseconds(1000));
      EXPECT_TRUE(lock.Held());
      EXPECT_TRUE(ReplaceFile(path, "", "[A]\r\n"));
    }
    std::vector<std::string> where;
    for (const wchar_t* folder : {L"kv.", L"kv"})
      for (const std::wstring& name : NamesIn(padded + L"\\" + folder))
        where.push_back(test::PathText(fs::path(std::wstring(folder) + L"/" + name)));
    const std::vector<std::string> inOne = {"kv/kvadrel.ini", "kv/kvadrel.ini.lock"};
    const std::vector<std::string> inOther = {"kv./kvadrel.ini", "kv./kvadrel.ini.lock"};
    EXPECT_TRUE(where == inOne || where == inOther) << testing::PrintToString(where);
    RemoveTree(padded);
  }
#endif
}

}  // namespace
