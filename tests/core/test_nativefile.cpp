// The ini file among several processes and seen from outside: a reader meets the old
// bytes or the new ones, never a part; a failed write leaves the old bytes; a file-size
// limit fails the write instead of ending the program; and each writer's update waits
// for the others', so that no write is lost.
//
// The other processes are forked children; whatever they find is told by their exit
// code, and none is waited for longer than a bounded time.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Files.h"
#include "IniFile.h"
#include "NativeFile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::IniFile;
using core::IniWriteError;
using test::FolderEntries;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// ---- Other processes -------------------------------------------------------------

// A forked child running body, which must not use the test's assertions: its result is
// the child's exit code.
class Child {
 public:
  explicit Child(const std::function<int()>& body) {
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      int code = 99;
      try {
        code = body();
      } catch (...) {
        code = 98;
      }
      ::_exit(code);
    }
  }
  ~Child() {
    if (!ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Running() {
    if (ended_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    End(status);
    return false;
  }

  // How the child ended: "exit 0", "exit 11", "killed by signal 25", or "hung" when it
  // was still running at the limit (it is killed then).
  std::string Wait(std::chrono::milliseconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ended_ = true;
        how_ = "hung";
        break;
      }
      std::this_thread::sleep_for(2ms);
    }
    return how_;
  }

 private:
  void End(int status) {
    ended_ = true;
    if (WIFEXITED(status))
      how_ = "exit " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
      how_ = "killed by signal " + std::to_string(WTERMSIG(status));
    else
      how_ = "stopped";
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  std::string how_;
};

// One byte at a time between the test and a child.
class Pipe {
 public:
  Pipe() {
    if (::pipe(fd_) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    ::close(fd_[0]);
    ::close(fd_[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  void Send(char c) {
    if (::write(fd_[1], &c, 1) != 1) throw std::runtime_error("pipe write failed");
  }
  // The next byte, or 0 when none comes within the limit.
  char Receive(std::chrono::milliseconds limit) {
    pollfd p{fd_[0], POLLIN, 0};
    char c = 0;
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1 || ::read(fd_[0], &c, 1) != 1) return 0;
    return c;
  }

 private:
  int fd_[2] = {-1, -1};
};

// Another process that takes the update lock of a file and reads the file; told to let
// go, it waits a little more (so that a waiter here is surely waiting), does its job
// with what it read, still under the lock, and ends.
class LockHolder {
 public:
  using Job = std::function<void(const std::string& readUnderTheLock)>;

  explicit LockHolder(const std::string& path, Job job = {})
      : child_([this, path, job] {
          const core::native::UpdateLock lock(path, 5s);
          const std::string seen = ReadBytes(path);
          held_.Send(lock.Held() ? 'y' : 'n');
          if (release_.Receive(30s) == 0) return 3;
          std::this_thread::sleep_for(200ms);
          if (job) job(seen);
          return 0;
        }) {}

  bool Held() { return held_.Receive(10s) == 'y'; }
  void Release() { release_.Send('x'); }
  std::string Done() { return child_.Wait(); }

 private:
  Pipe held_, release_;  // made before the child, which uses them
  Child child_;
};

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

std::string Lines(char fill, std::size_t bytes) {
  std::string s = std::string("[") + fill + "]\r\n";
  for (int i = 0; s.size() < bytes; ++i)
    s += std::to_string(i) + "=" + std::string(70, fill) + "\r\n";
  return s;
}

// ---- The replacement as a reader sees it ------------------------------------------

TEST(ReplaceFile, AReaderMeetsTheOldBytesOrTheNewNeverAPart) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  const std::string a = Lines('a', 300 * 1024UL), b = Lines('b', 200 * 1024UL);
  WriteBytes(path, a);
  Pipe stop;
  Child reader([&] {
    bool sawBoth[2] = {false, false};
    while (stop.Receive(0ms) == 0) {
      const std::string seen = ReadBytes(path);
      if (seen != a && seen != b) return 1;
      sawBoth[seen == b] = true;
    }
    return sawBoth[0] && sawBoth[1] ? 0 : 2;
  });
  for (int i = 0; i < 200; ++i) {
    const bool toB = i % 2 == 0;
    ASSERT_TRUE(core::native::ReplaceFile(path, toB ? a : b, toB ? b : a));
  }
  stop.Send('x');
  EXPECT_EQ(reader.Wait(), "exit 0") << "exit 1: a read met neither version whole";
  EXPECT_EQ(ReadBytes(path), a);
}

struct FailedReplaceCase {
  const char* name;
  bool folderTakesNoNewFile;  // the in-place write is the way left
  std::size_t oldSize, newSize;
  rlim_t sizeLimit;
};

void PrintTo(const FailedReplaceCase& c, std::ostream* os) { *os << c.name; }

class FailedReplace : public testing::TestWithParam<FailedReplaceCase> {};

// The write fails as a write, in a process that goes on (SIGXFSZ left as it was), and
// the file holds its old bytes with nothing beside it.
TEST_P(FailedReplace, LeavesTheOldBytesAndNoOtherFile) {
  const FailedReplaceCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  const std::string old = Lines('o', c.oldSize), next = Lines('n', c.newSize);
  WriteBytes(path, old);
  {
    std::optional<FolderMode> refusing;
    if (c.folderTakesNoNewFile) refusing.emplace(dir, kReadOnlyFolder, path);
    Child writer([&] {
      if (c.folderTakesNoNewFile && !FolderMode::AsNobodyIfRoot()) return 5;
      LimitFileSize(c.sizeLimit);
      if (core::native::ReplaceFile(path, old, next)) return 1;
      return FileSizeSignalBlockedOrPending() ? 2 : 0;
    });
    EXPECT_EQ(writer.Wait(), "exit 0")
        << "exit 1: the write succeeded; exit 2: SIGXFSZ left blocked or pending";
  }
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    SizeLimits, FailedReplace,
    testing::Values(FailedReplaceCase{"TemporaryFileOverTheLimit", false, 300, 9500, 4000},
                    FailedReplaceCase{"InPlaceWriteOverTheLimit", true, 300, 9500, 4000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceFile, ANewFileGetsTheModeTheUmaskLeaves) {
  struct Case {
    mode_t umask, mode;
  };
  for (const Case& c : {Case{022, 0644}, Case{002, 0664}, Case{077, 0600}}) {
    TempDir dir;
    const std::string path = dir.File("kvadrel.ini");
    const mode_t before = ::umask(c.umask);
    const bool ok = core::native::ReplaceFile(path, "", "[A]\r\na=1\r\n");
    ::umask(before);
    ASSERT_TRUE(ok);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode) << "umask " << std::oct << c.umask;
  }
}

// ---- The ini file's updates --------------------------------------------------------

TEST(IniFile, SizeLimitFailsTheUpdateAndTheProgramGoesOn) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  std::string old = "[SETTINGS]\r\nFormVersion=0\r\n" + Lines('x', 9300);
  WriteBytes(path, old);
  Child game([&] {
    LimitFileSize(4000);
    IniFile ini(path);
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c)
        ini.WriteString("SAVED GAME", std::to_string(r) + "_" + std::to_string(c), "5");
    try {
      ini.UpdateFile();
    } catch (const IniWriteError& e) {
      if (std::string(e.what()) != "Unable to write to " + path) return 2;
      return FileSizeSignalBlockedOrPending() ? 3 : 0;
    }
    return 1;
  });
  EXPECT_EQ(game.Wait(), "exit 0") << "exit 1: no error; 2: another message; 3: signal left";
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
}

TEST(IniFile, FolderTakingNoNewFileIsWrittenInPlace) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  const FolderMode refusing(dir, kReadOnlyFolder, path);
  Child writer([&] {
    if (!FolderMode::AsNobodyIfRoot()) return 5;
    IniFile ini(path);
    ini.WriteString("A", "a", "22222");
    ini.UpdateFile();
    if (ReadBytes(path) != "[A]\r\na=22222\r\n") return 1;
    ini.WriteString("A", "a", "3");  // shorter: the file is cut to its new length
    ini.UpdateFile();
    return ReadBytes(path) == "[A]\r\na=3\r\n" ? 0 : 2;
  });
  EXPECT_EQ(writer.Wait(), "exit 0") << "98: the update failed";
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=3\r\n");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
}

// A folder that can be written but not read (no listing, so no lock of its own): the
// first write creates the file all the same.
TEST(IniFile, FolderThatCannotBeReadTakesTheFirstWrite) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  const FolderMode writeOnly(dir, fs::perms::owner_write | fs::perms::owner_exec |
                                      fs::perms::group_write | fs::perms::group_exec |
                                      fs::perms::others_write | fs::perms::others_exec);
  Child writer([&] {
    if (!FolderMode::AsNobodyIfRoot()) return 5;
    IniFile ini(path);
    ini.WriteString("SETTINGS", "FormVersion", "0");
    ini.UpdateFile();
    return 0;
  });
  EXPECT_EQ(writer.Wait(), "exit 0") << "98: the update failed";
  EXPECT_EQ(ReadBytes(path), "[SETTINGS]\r\nFormVersion=0\r\n");
}

// A temporary file beside the ini file may be another writer's, in the middle of its
// write: it is never taken for a crash leftover.
TEST(IniFile, OtherWritersTemporaryFilesAreLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path + ".tmp", "[SAVED GAME]\r\n1_1=");
  WriteBytes(path + ".Qw3rTy.tmp", "[SETTINGS]\r\nFlags=");
  IniFile ini(path);
  ini.WriteString("A", "a", "1");
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=1\r\n");
  EXPECT_EQ(ReadBytes(path + ".tmp"), "[SAVED GAME]\r\n1_1=");
  EXPECT_EQ(ReadBytes(path + ".Qw3rTy.tmp"), "[SETTINGS]\r\nFlags=");
  EXPECT_EQ(FolderEntries(dir.Path()),
            (std::vector<std::string>{"kvadrel.ini", "kvadrel.ini.Qw3rTy.tmp", "kvadrel.ini.tmp"}));
}

// ---- One update at a time ----------------------------------------------------------

enum class Start { ExistingFile, MissingFile };

void PrintTo(Start s, std::ostream* os) {
  *os << (s == Start::ExistingFile ? "ExistingFile" : "MissingFile");
}

class UpdateLockTurns : public testing::TestWithParam<Start> {
 protected:
  void SetUp() override {
    if (GetParam() == Start::ExistingFile) WriteBytes(path, "[A]\r\na=1\r\n");
  }
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
};

TEST_P(UpdateLockTurns, AnotherProcessWaitsForItAndGivesUpAtTheTimeout) {
  LockHolder holder(path);
  ASSERT_TRUE(holder.Held());
  {
    const core::native::UpdateLock mine(path, 200ms);
    EXPECT_FALSE(mine.Held()) << "two holders at once";
  }
  holder.Release();
  EXPECT_EQ(holder.Done(), "exit 0");
  const core::native::UpdateLock mine(path, 200ms);
  EXPECT_TRUE(mine.Held()) << "the lock was let go";
}

// The holder replaces the file (or, when there was none, creates it) while a waiter
// here is waiting: the waiter must end up holding the lock of the file as it is now,
// so that a third process cannot have it at the same time.
TEST_P(UpdateLockTurns, AFileReplacedWhileWaitedForIsLockedAsItIsNow) {
  LockHolder holder(path, [path = path](const std::string& seen) {
    core::native::ReplaceFile(path, seen, "[B]\r\nb=2\r\n");
  });
  ASSERT_TRUE(holder.Held());
  holder.Release();  // it replaces the file in 200 ms and lets go
  const core::native::UpdateLock mine(path, 10s);
  ASSERT_TRUE(mine.Held());
  EXPECT_EQ(holder.Done(), "exit 0");
  EXPECT_EQ(ReadBytes(path), "[B]\r\nb=2\r\n");
  Child third([path = path] { return core::native::UpdateLock(path, 100ms).Held() ? 1 : 0; });
  EXPECT_EQ(third.Wait(), "exit 0") << "exit 1: a third process had the lock as well";
}

INSTANTIATE_TEST_SUITE_P(Files, UpdateLockTurns,
                         testing::Values(Start::ExistingFile, Start::MissingFile),
                         [](const auto& info) { return testing::PrintToString(info.param); });

TEST(IniFileAcrossProcesses, AnUpdateWaitsForAnotherWritersAndKeepsItsSection) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[SAVED GAME]\r\n1_1=5\r\n");
  // The other copy of the program closes: it read the file under the lock and writes
  // its settings after it.
  LockHolder settings(path, [path](const std::string& seen) {
    core::native::ReplaceFile(path, seen, seen + "[SETTINGS]\r\nFormVersion=0\r\n");
  });
  ASSERT_TRUE(settings.Held());
  IniFile game(path);
  game.WriteString("SAVED GAME", "1_1", "7");
  settings.Release();
  game.UpdateFile();
  EXPECT_EQ(settings.Done(), "exit 0");
  EXPECT_EQ(ReadBytes(path), "[SAVED GAME]\r\n1_1=7\r\n[SETTINGS]\r\nFormVersion=0\r\n");
}

TEST(IniFileAcrossProcesses, AnUpdateThatCannotHaveTheLockFailsAndWritesNothing) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[SAVED GAME]\r\n1_1=5\r\n");
  LockHolder stuck(path);
  ASSERT_TRUE(stuck.Held());
  IniFile game(path);
  game.WriteString("SAVED GAME", "1_1", "7");
  try {
    game.UpdateFile();
    ADD_FAILURE() << "the update went on without the lock";
  } catch (const IniWriteError& e) {
    EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
  }
  EXPECT_EQ(ReadBytes(path), "[SAVED GAME]\r\n1_1=5\r\n");
  stuck.Release();
  EXPECT_EQ(stuck.Done(), "exit 0");
  game.UpdateFile();  // the pending write was kept
  EXPECT_EQ(ReadBytes(path), "[SAVED GAME]\r\n1_1=7\r\n");
}

// Two copies of the program writing their own sections as fast as they can, beside a
// big section a third party wrote: every write is in the file as soon as its update
// returns and stays there, and a reader meanwhile never meets an empty file or one
// without the third party's section whole.
TEST(IniFileAcrossProcesses, TwoWritersLoseNothingAndAReaderNeverSeesAnEmptyOrPartFile) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  std::string third = "[THIRD PARTY]\r\n";
  for (int i = 0; third.size() < 207 * 1024UL; ++i)
    third +=
        "k" + std::to_string(i) + "=" + std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";
  WriteBytes(path, third);
  constexpr int kWrites = 300;
  auto writer = [&](const char* section) {
    return [&path, section] {
      for (int i = 1; i <= kWrites; ++i) {
        IniFile ini(path);
        ini.WriteInteger(section, "n", i);
        try {
          ini.UpdateFile();
        } catch (const IniWriteError&) {
          return 10;
        }
        if (IniFile(path).ReadInteger(section, "n", -1) != i) return 11;
      }
      return 0;
    };
  };
  Child a(writer("SAVED GAME")), b(writer("SETTINGS"));
  int empty = 0, part = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((a.Running() || b.Running()) && std::chrono::steady_clock::now() < deadline) {
    const std::string seen = ReadBytes(path);
    if (seen.empty())
      ++empty;
    else if (seen.compare(0, third.size(), third) != 0)
      ++part;
  }
  EXPECT_EQ(a.Wait(1s), "exit 0") << "exit 10: an update failed; 11: a write was lost";
  EXPECT_EQ(b.Wait(1s), "exit 0") << "exit 10: an update failed; 11: a write was lost";
  EXPECT_EQ(empty, 0) << "reads of an empty file";
  EXPECT_EQ(part, 0) << "reads without the third party's section whole";
  const std::string end = ReadBytes(path);
  EXPECT_EQ(end.compare(0, third.size(), third), 0) << "the third party's section, byte for byte";
  const IniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("SAVED GAME", "n", -1), kWrites);
  EXPECT_EQ(ini.ReadInteger("SETTINGS", "n", -1), kWrites);
}

}  // namespace
