// SPDX-License-Identifier: MIT
// The update lock that keeps the ini file's updates one at a time across processes:
// one holder at a time, in this process and against another (file_worker, through
// test::Worker), a holder that dies lets go, a waiter takes over the file as it is now,
// and writers in turn lose no update. The same cases on POSIX and on Windows; a case
// that can only be made on one of them skips on the other and says why.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#undef ReplaceFile  // the system's A/W macro would rename the core's call
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "IniFile.h"
#include "NativeFile.h"
#include "Worker.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::IniFile;
using core::IniWriteError;
using core::native::UpdateLock;
using std::chrono::milliseconds;
using test::FolderEntries;
using test::ReadBytes;
using test::TempDir;
using test::Worker;
using test::WriteBytes;

// Waits, bounded, until this process has path open `times` times: a waiter then is
// waiting. Windows shows no such count: a while must do there.
void AwaitOpenedHere(const std::string& path, int times) {
#ifdef _WIN32
  (void)times;
  (void)path;
  std::this_thread::sleep_for(200ms);
#else
  std::error_code ec;
  const fs::path want = fs::weakly_canonical(path, ec);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    int open = 0;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code linkError;
      if (fs::read_symlink(it->path(), linkError) == want) ++open;
    }
    if (open >= times) return;
    std::this_thread::sleep_for(1ms);
  }
  ADD_FAILURE() << "the waiter never opened " << path;
#endif
}

// ---- In one process ------------------------------------------------------------

// The lock's holders are handles of their own, as in two processes: one holder shuts
// out the next until it lets go.
TEST(UpdateLock, OneHolderAtATime) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  {
    UpdateLock first(path, milliseconds(1000));
    ASSERT_TRUE(first.Held());
    const auto start = std::chrono::steady_clock::now();
    UpdateLock second(path, milliseconds(200));
    EXPECT_FALSE(second.Held()) << "two updates of the file at once";
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150))
        << "gave up before the time it was given";
    UpdateLock impatient(path, milliseconds(0));
    EXPECT_FALSE(impatient.Held());
  }
  UpdateLock after(path, milliseconds(0));
  EXPECT_TRUE(after.Held()) << "the lock is free once its holder is gone";
}

// Two links to one file are one file to update: the holder of the lock through one
// shuts out a writer through the other, and the lock leaves nothing beside the links.
// Wine makes a Windows link a POSIX one and may not report it as a reparse point; the
// case then says so and skips.
TEST(UpdateLock, TwoLinksToOneFileShareOneLock) {
  TempDir dir;
  const std::string target = dir.File("real.ini");
  const std::string first = dir.File("kvadrel.ini"), second = dir.File("other.ini");
  WriteBytes(target, "[A]\r\na=1\r\n");
#ifdef _WIN32
  for (const std::string& link : {first, second}) {
    if (!::CreateSymbolicLinkW(test::PathOf(link).c_str(), test::PathOf(target).c_str(), 0))
      GTEST_SKIP() << "no symbolic link can be made here (error " << ::GetLastError() << ")";
    const DWORD attrs = ::GetFileAttributesW(test::PathOf(link).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
      GTEST_SKIP() << "the link is not seen as a reparse point here";
  }
#else
  fs::create_symlink("real.ini", first);
  fs::create_symlink(target, second);
#endif
  {
    const UpdateLock one(first, milliseconds(0));
    ASSERT_TRUE(one.Held());
    const UpdateLock two(second, milliseconds(0));
    EXPECT_FALSE(two.Held()) << "two updates of one file at once";
  }
  const UpdateLock after(second, milliseconds(0));
  EXPECT_TRUE(after.Held());
  // On Windows the lock file, once, beside the file the links lead to.
#ifdef _WIN32
  const std::vector<std::string> names = {"kvadrel.ini", "other.ini", "real.ini", "real.ini.lock"};
#else
  const std::vector<std::string> names = {"kvadrel.ini", "other.ini", "real.ini"};
#endif
  EXPECT_EQ(FolderEntries(dir.Path()), names);
}

TEST(UpdateLock, OtherFilesAreNotShutOut) {
  TempDir dir;
  // Files that exist: on POSIX a missing file's folder stands for it, so two missing
  // files of one folder take turns.
  WriteBytes(dir.File("kvadrel.ini"), "[A]\r\na=1\r\n");
  WriteBytes(dir.File("other.ini"), "[A]\r\na=1\r\n");
  UpdateLock first(dir.File("kvadrel.ini"), milliseconds(0));
  UpdateLock other(dir.File("other.ini"), milliseconds(0));
  EXPECT_TRUE(first.Held());
  EXPECT_TRUE(other.Held());
}

TEST(UpdateLock, LeavesTheFileItselfAlone) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  UpdateLock lock(path, milliseconds(0));
  ASSERT_TRUE(lock.Held());
  // Readers take no lock, and the holder replaces the file while it holds the lock.
  EXPECT_EQ(test::ReadBytes(path), "[A]\r\na=1\r\n");
  EXPECT_TRUE(core::native::ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n"));
  EXPECT_EQ(test::ReadBytes(path), "[A]\r\na=2\r\n");
}

TEST(UpdateLock, MissingFolderIsNoLock) {
  TempDir dir;
  UpdateLock lock(dir.File("no/such/folder/kvadrel.ini"), milliseconds(0));
  EXPECT_FALSE(lock.Held());
}

// A holds, B waits, A lets go, C comes: B holds alone and C waits. On Windows the lock
// is a byte of "kvadrel.ini.lock", which is made once and outlives every holder. A
// lock file deleted on its last close went delete-pending on Windows at A's close while
// B still had it open; C, refused by that name, took it for a folder without room for
// one and locked the ini file's byte beside B. Wine deletes only at the last close and
// knows no delete-pending state, so it cannot show that sequence: what this case shows
// on both systems is that no state rests on deletion (the lock file stays, hidden), and
// ALockFileThatRefusesTheOpenIsWaitedFor that a refused open is never taken for a
// folder without room; together they hold on Windows too.
TEST(UpdateLock, AWaiterThatTakesOverIsStillAlone) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\n");
  auto first = std::make_unique<UpdateLock>(path, milliseconds(0));
  ASSERT_TRUE(first->Held());
  std::atomic<int> second{0};  // 0 waiting, 1 held, -1 not had
  std::atomic<bool> release{false};
  std::thread waiter([&] {
    UpdateLock lock(path, milliseconds(20000));
    second = lock.Held() ? 1 : -1;
    for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(milliseconds(5));
  });
  AwaitOpenedHere(path, 2);  // the first holder's and the waiter's
  first.reset();
  for (int i = 0; i < 2000 && second == 0; ++i) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(UpdateLock(path, milliseconds(100)).Held()) << "two holders at once";
  release = true;
  waiter.join();
  EXPECT_TRUE(UpdateLock(path, milliseconds(0)).Held());
  EXPECT_EQ(FolderEntries(dir.Path()), test::WithLockFile({"kvadrel.ini"}))
      << "the lock leaves no file but its own";
#ifdef _WIN32
  const DWORD attrs = ::GetFileAttributesW(test::PathOf(path + ".lock").c_str());
  EXPECT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_HIDDEN));
#endif
}

// ---- Across processes ------------------------------------------------------------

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

TEST_P(UpdateLockTurns, AnotherProcessHoldingItShutsOutTheUpdateUntilItLetsGo) {
  Worker holder({"hold", path});
  ASSERT_EQ(holder.ReadLine(), "held");
  {
    const UpdateLock mine(path, 200ms);
    EXPECT_FALSE(mine.Held()) << "two holders at once";
  }
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  const UpdateLock mine(path, 200ms);
  EXPECT_TRUE(mine.Held()) << "the lock was let go";
}

// The holder replaces the file (or, when there was none, creates it) while a waiter
// here is waiting: the waiter must end up holding the lock of the file as it is now,
// so that a third process cannot have it at the same time.
TEST_P(UpdateLockTurns, AFileReplacedWhileWaitedForIsLockedAsItIsNow) {
  Worker holder({"hold", path, "write", "[B]|b=2|"});
  ASSERT_EQ(holder.ReadLine(), "held");
  holder.Send("go");  // it replaces the file in 200 ms and lets go
  const UpdateLock mine(path, 10s);
  ASSERT_TRUE(mine.Held());
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(ReadBytes(path), "[B]\r\nb=2\r\n");
  Worker third({"hold", path});
  EXPECT_EQ(third.ReadLine(), "not held") << "a third process had the lock as well";
}

INSTANTIATE_TEST_SUITE_P(Files, UpdateLockTurns,
                         testing::Values(Start::ExistingFile, Start::MissingFile),
                         [](const auto& info) { return testing::PrintToString(info.param); });

TEST(UpdateLock, AHolderThatDiesLetsGo) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  {
    UpdateLock mine(path, milliseconds(0));
    ASSERT_TRUE(mine.Held());
    Worker other({"hold", path});
    EXPECT_EQ(other.ReadLine(), "not held") << "the lock is held here";
  }
  Worker other({"hold", path});
  ASSERT_EQ(other.ReadLine(), "held");
  other.Kill();
  EXPECT_TRUE(UpdateLock(path, milliseconds(0)).Held()) << "a crashed holder keeps no lock";
}

// Processes that each add their lines under the lock: none is lost to another's
// replacement, and nothing of theirs is left in the folder.
TEST(UpdateLock, WritersInTurnLoseNoUpdate) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  constexpr int kTimes = 60;
  {
    Worker a({"append", path, std::to_string(kTimes), "a"});
    Worker b({"append", path, std::to_string(kTimes), "b"});
    Worker c({"append", path, std::to_string(kTimes), "c"});
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    EXPECT_EQ(c.Wait(), 0);
  }
  const std::string bytes = test::ReadBytes(path);
  for (const char* line : {"a\r\n", "b\r\n", "c\r\n"}) {
    int count = 0;
    for (std::size_t at = bytes.find(line); at != std::string::npos; at = bytes.find(line, at + 1))
      ++count;
    EXPECT_EQ(count, kTimes) << line;
  }
  EXPECT_EQ(bytes.size(), 3u * kTimes * 3u);
  EXPECT_EQ(FolderEntries(dir.Path()), test::WithLockFile({"kvadrel.ini"}));
}

// A lock file that is there but refuses the open (here another program holds it without
// sharing, as on Windows a delete-pending file refuses every opener) is waited for, up
// to the deadline, and never taken for a folder without room for one: the file's own
// byte would then be a second lock beside the lock file's.
TEST(UpdateLock, ALockFileThatRefusesTheOpenIsWaitedFor) {
#ifndef _WIN32
  GTEST_SKIP() << "the POSIX lock needs no file of its own";
#else
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\n");
  const HANDLE other = ::CreateFileW(test::PathOf(path + ".lock").c_str(), GENERIC_READ, 0, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(UpdateLock(path, milliseconds(200)).Held());
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200)) << "waited to the end";
  ::CloseHandle(other);
  EXPECT_TRUE(UpdateLock(path, milliseconds(0)).Held());
#endif
}

// Where no lock file can be made beside it, the file itself carries the lock.
TEST(UpdateLock, WithoutRoomForALockFileTheFileCarriesIt) {
#ifndef _WIN32
  GTEST_SKIP() << "the POSIX lock needs no file of its own";
#else
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  fs::create_directory(test::PathOf(path + ".lock"));  // no lock file can be made
  EXPECT_FALSE(UpdateLock(path, milliseconds(0)).Held()) << "no file to carry it";
  WriteBytes(path, "[A]\r\na=1\r\n");
  {
    UpdateLock first(path, milliseconds(0));
    ASSERT_TRUE(first.Held());
    Worker other({"hold", path});
    EXPECT_EQ(other.ReadLine(), "not held");
    // The lock bars no one from the file's bytes.
    EXPECT_EQ(test::ReadBytes(path), "[A]\r\na=1\r\n");
    EXPECT_TRUE(core::native::ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n"));
    EXPECT_EQ(test::ReadBytes(path), "[A]\r\na=2\r\n");
  }
  Worker other({"hold", path});
  EXPECT_EQ(other.ReadLine(), "held");
#endif
}

// Writers that follow one another without a pause, for longer in all than a waiter's
// timeout: the timeout counts from the last progress ahead, so the waiter has its turn
// once they are through instead of giving up behind a queue that moves.
TEST(UpdateLock, AWaiterBehindAQueueThatMovesHasItsTurn) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\n");
  Worker queue({"turns", path, "6", "300"});  // 1.8 s under the lock, a new file each turn
  const auto started = std::chrono::steady_clock::now() + 10s;
  while (UpdateLock(path, 0ms).Held() && std::chrono::steady_clock::now() < started)
    std::this_thread::sleep_for(1ms);
  {
    const UpdateLock mine(path, 1000ms);
    EXPECT_TRUE(mine.Held()) << "gave up while the writers ahead went on";
  }
  EXPECT_EQ(queue.Wait(), 0);
  EXPECT_EQ(ReadBytes(path), "[A]\r\nturn\r\nturn\r\nturn\r\nturn\r\nturn\r\nturn\r\n");
}

// ---- The ini file's updates across processes ----------------------------------------

TEST(IniFileAcrossProcesses, AnUpdateWaitsForAnotherWritersAndKeepsItsSection) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[SAVED GAME]\r\n1_1=5\r\n");
  // The other copy of the program closes: it read the file under the lock and writes
  // its settings after it.
  Worker settings({"hold", path, "add", "[SETTINGS]|FormVersion=0|"});
  ASSERT_EQ(settings.ReadLine(), "held");
  IniFile game(path);
  game.WriteString("SAVED GAME", "1_1", "7");
  settings.Send("go");
  game.UpdateFile();
  EXPECT_EQ(settings.Wait(), 0);
  EXPECT_EQ(ReadBytes(path), "[SAVED GAME]\r\n1_1=7\r\n[SETTINGS]\r\nFormVersion=0\r\n");
}

TEST(IniFileAcrossProcesses, AnUpdateThatCannotHaveTheLockFailsAndWritesNothing) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[SAVED GAME]\r\n1_1=5\r\n");
  Worker stuck({"hold", path});
  ASSERT_EQ(stuck.ReadLine(), "held");
  IniFile game(path);
  game.WriteString("SAVED GAME", "1_1", "7");
  try {
    game.UpdateFile();
    ADD_FAILURE() << "the update went on without the lock";
  } catch (const IniWriteError& e) {
    EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
  }
  EXPECT_EQ(ReadBytes(path), "[SAVED GAME]\r\n1_1=5\r\n");
  stuck.CloseInput();
  EXPECT_EQ(stuck.Wait(), 0);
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
  for (int i = 0; third.size() < 207 * 1024; ++i)
    third +=
        "k" + std::to_string(i) + "=" + std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";
  WriteBytes(path, third);
  constexpr int kWrites = 300;
  Worker a({"count", path, "SAVED GAME", std::to_string(kWrites)});
  Worker b({"count", path, "SETTINGS", std::to_string(kWrites)});
  // The writers' ends, each bounded by Worker::Wait, end the reads.
  std::atomic<int> endA{-2}, endB{-2};
  std::thread ends([&] {
    endA = a.Wait();
    endB = b.Wait();
  });
  int empty = 0, part = 0;
  while (endA == -2 || endB == -2) {
    std::string seen;
    core::native::ReadWholeFile(path, seen);
    if (seen.empty())
      ++empty;
    else if (seen.compare(0, third.size(), third) != 0)
      ++part;
  }
  ends.join();
  EXPECT_EQ(endA, 0) << "10: an update failed; 11: a write was lost; -1: hung";
  EXPECT_EQ(endB, 0) << "10: an update failed; 11: a write was lost; -1: hung";
  EXPECT_EQ(empty, 0) << "reads of an empty file";
  EXPECT_EQ(part, 0) << "reads without the third party's section whole";
  const std::string end = ReadBytes(path);
  EXPECT_EQ(end.compare(0, third.size(), third), 0) << "the third party's section, byte for byte";
  const IniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("SAVED GAME", "n", -1), kWrites);
  EXPECT_EQ(ini.ReadInteger("SETTINGS", "n", -1), kWrites);
}

}  // namespace
