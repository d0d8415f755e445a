// The update lock, the writers' own temporary files, the folder checks and the
// per-user folder of the system's own file calls.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#undef ReplaceFile  // the system's A/W macro would rename the core's call
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "NativeFile.h"

namespace {

namespace fs = std::filesystem;
using core::native::CanCreateOrReplace;
using core::native::EnsureFolderOf;
using core::native::UpdateLock;
using core::native::UserConfigHome;
using std::chrono::milliseconds;
using test::FolderEntries;
using test::TempDir;
using test::WriteBytes;

// ---- The update lock -----------------------------------------------------------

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

// The file_worker program beside the test, in a process of its own, with its input
// and output through pipes.
class Worker {
 public:
  explicit Worker(const std::vector<std::string>& args) {
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring exe(self, n);
    exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"file_worker.exe";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    if (!::CreatePipe(&childIn, &toChild_, &inherit, 0)) return;
    if (!::CreatePipe(&fromChild_, &childOut, &inherit, 0)) {
      ::CloseHandle(childIn);
      return;
    }
    ::SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = childIn;
    si.hStdOutput = childOut;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + exe + L"\"";
    for (const std::string& a : args) command += L" \"" + test::PathOf(a).wstring() + L"\"";
    PROCESS_INFORMATION pi{};
    const bool started = ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &si, &pi);
    ::CloseHandle(childIn);
    ::CloseHandle(childOut);
    if (!started) return;
    ::CloseHandle(pi.hThread);
    process_ = pi.hProcess;
#else
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
    if (n <= 0) return;
    std::string exe(self, static_cast<std::size_t>(n));
    exe = exe.substr(0, exe.rfind('/') + 1) + "file_worker";
    int in[2], out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, in[1]);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> words = args;
    std::vector<char*> argv = {exe.data()};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const bool started =
        ::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    if (!started) pid_ = -1;
#endif
  }
  ~Worker() {
    CloseInput();
    Wait();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Its next line of output, without the line break; empty at its end.
  std::string ReadLine() {
    std::string line;
    char c;
#ifdef _WIN32
    DWORD got = 0;
    // The C library's text mode ends the line with "\r\n".
    while (fromChild_ && ::ReadFile(fromChild_, &c, 1, &got, nullptr) && got == 1 && c != '\n')
      if (c != '\r') line += c;
#else
    while (fromChild_ >= 0 && ::read(fromChild_, &c, 1) == 1 && c != '\n') line += c;
#endif
    return line;
  }

  void CloseInput() {
#ifdef _WIN32
    if (toChild_) ::CloseHandle(toChild_);
    toChild_ = nullptr;
#else
    if (toChild_ >= 0) ::close(toChild_);
    toChild_ = -1;
#endif
  }

  // Waits for its end: its exit code, or -1 when it never ran.
  int Wait() {
    int code = -1;
#ifdef _WIN32
    if (fromChild_) ::CloseHandle(fromChild_);
    fromChild_ = nullptr;
    if (process_) {
      DWORD exit = 0;
      if (::WaitForSingleObject(process_, 60000) == WAIT_OBJECT_0 &&
          ::GetExitCodeProcess(process_, &exit))
        code = static_cast<int>(exit);
      ::CloseHandle(process_);
      process_ = nullptr;
    }
#else
    if (fromChild_ >= 0) ::close(fromChild_);
    fromChild_ = -1;
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status))
      code = WEXITSTATUS(status);
    pid_ = -1;
#endif
    return code;
  }

  // Ends it as a crash would, with nothing let go on its side.
  void Kill() {
#ifdef _WIN32
    if (process_) ::TerminateProcess(process_, 9);
#else
    if (pid_ > 0) ::kill(pid_, SIGKILL);
#endif
    CloseInput();
    Wait();
  }

 private:
#ifdef _WIN32
  HANDLE process_ = nullptr, toChild_ = nullptr, fromChild_ = nullptr;
#else
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
#endif
};

TEST(UpdateLock, AnotherProcessHoldingItShutsOutTheUpdate) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  Worker other({"hold", path});
  ASSERT_EQ(other.ReadLine(), "held");
  EXPECT_FALSE(UpdateLock(path, milliseconds(100)).Held());
  other.CloseInput();
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_TRUE(UpdateLock(path, milliseconds(0)).Held());
}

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
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
}

// The lock's file goes with its last holder or waiter, and one that comes meanwhile
// waits rather than makes a new one: the next holder is still alone.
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
  std::this_thread::sleep_for(milliseconds(200));  // the waiter has the lock's file open
  first.reset();
  for (int i = 0; i < 2000 && second == 0; ++i) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(UpdateLock(path, milliseconds(100)).Held()) << "two holders at once";
  release = true;
  waiter.join();
  EXPECT_TRUE(UpdateLock(path, milliseconds(0)).Held());
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"})
      << "the lock leaves no file";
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

// ---- Temporary files ------------------------------------------------------------

// A temporary file of another writer, at work or left by a crash, is not this one's to
// take or remove: each writer's has a name of its own.
TEST(ReplaceFile, AnotherWritersTemporaryFilesAreLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  WriteBytes(path + ".tmp", "left by a crash");
  WriteBytes(path + ".Ab12Cd.tmp", "another writer's");
  ASSERT_TRUE(core::native::ReplaceFile(path, "[A]\r\na=1\r\n", "[A]\r\na=2\r\n"));
  EXPECT_EQ(test::ReadBytes(path), "[A]\r\na=2\r\n");
  EXPECT_EQ(test::ReadBytes(path + ".tmp"), "left by a crash");
  EXPECT_EQ(test::ReadBytes(path + ".Ab12Cd.tmp"), "another writer's");
  EXPECT_EQ(FolderEntries(dir.Path()),
            (std::vector<std::string>{"kvadrel.ini", "kvadrel.ini.Ab12Cd.tmp", "kvadrel.ini.tmp"}));
}

// ---- Whether a folder takes the file ---------------------------------------------

TEST(CanCreateOrReplace, AWritableFolderTakesANewFileAndLeavesNoTrace) {
  TempDir dir;
  EXPECT_TRUE(CanCreateOrReplace(dir.Dir(), "kvadrel.ini"));
  EXPECT_TRUE(fs::is_empty(dir.Path())) << "the check leaves nothing behind";
  WriteBytes(dir.File("kvadrel.ini"), "[A]\r\n");
  EXPECT_TRUE(CanCreateOrReplace(dir.Dir(), "kvadrel.ini"));
  EXPECT_EQ(test::ReadBytes(dir.File("kvadrel.ini")), "[A]\r\n");
}

TEST(CanCreateOrReplace, NotWhereNoFileCanBe) {
  TempDir dir;
  EXPECT_FALSE(CanCreateOrReplace(dir.File("missing"), "kvadrel.ini"));
  fs::create_directory(dir.File("kvadrel.ini"));
  EXPECT_FALSE(CanCreateOrReplace(dir.Dir(), "kvadrel.ini")) << "a folder of that name";
  WriteBytes(dir.File("plain"), "");
  EXPECT_FALSE(CanCreateOrReplace(dir.File("plain"), "kvadrel.ini")) << "a file for a folder";
}

TEST(CanCreateOrReplace, NotAReadOnlyFile) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\n");
#ifdef _WIN32
  ASSERT_TRUE(::SetFileAttributesW(fs::path(path).c_str(), FILE_ATTRIBUTE_READONLY));
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  fs::permissions(path, fs::perms::owner_read);
#endif
  EXPECT_FALSE(CanCreateOrReplace(dir.Dir(), "kvadrel.ini"));
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

TEST(CanCreateOrReplace, NotAFolderThatTakesNoNewFile) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder refusing new files needs an access list Wine does not keep";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root may write in any folder";
  TempDir dir;
  fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(CanCreateOrReplace(dir.Dir(), "kvadrel.ini"));
  fs::permissions(dir.Path(), fs::perms::owner_all);
#endif
}

// ---- Making the folder -----------------------------------------------------------

TEST(EnsureFolderOf, MakesEveryMissingFolderAbove) {
  TempDir dir;
#ifdef _WIN32
  const std::string path = dir.Dir() + "\\a/b\\c/kvadrel.ini";  // Windows takes both
#else
  const std::string path = dir.Dir() + "/a/b/c/kvadrel.ini";
#endif
  EXPECT_TRUE(EnsureFolderOf(path));
  EXPECT_TRUE(fs::is_directory(dir.Path() / "a" / "b" / "c"));
  EXPECT_FALSE(fs::exists(dir.Path() / "a" / "b" / "c" / "kvadrel.ini")) << "only folders";
  EXPECT_TRUE(EnsureFolderOf(path)) << "there already";
}

TEST(EnsureFolderOf, FailsWhereAFileStandsInTheWay) {
  TempDir dir;
  WriteBytes(dir.File("a"), "not a folder");
  EXPECT_FALSE(EnsureFolderOf(dir.File("a") + "/b/kvadrel.ini"));
  EXPECT_FALSE(EnsureFolderOf(dir.File("a") + "/kvadrel.ini"));
  EXPECT_EQ(test::ReadBytes(dir.File("a")), "not a folder");
}

// ---- The per-user folder -------------------------------------------------------

// Sets an environment variable for a test's time and puts the old value back. On
// Windows through the wide calls, which keep the characters (the narrow ones go
// through the ANSI code page).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* utf8Value) : name_(Wide(name)) {
#ifdef _WIN32
    if (const wchar_t* old = ::_wgetenv(name_.c_str())) old_ = old;
#else
    if (const char* old = std::getenv(name)) old_ = old;
#endif
    Set(utf8Value ? std::optional<Text>(Wide(utf8Value)) : std::nullopt);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
#ifdef _WIN32
  using Text = std::wstring;
  static Text Wide(const char* utf8) { return test::PathOf(utf8).wstring(); }
  void Set(const std::optional<Text>& value) {
    ::_wputenv_s(name_.c_str(), value ? value->c_str() : L"");
  }
#else
  using Text = std::string;
  static Text Wide(const char* s) { return s; }
  void Set(const std::optional<Text>& value) {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
#endif

  Text name_;
  std::optional<Text> old_;
};

TEST(UserConfigHome, IsTheSystemsPerUserFolder) {
#ifdef _WIN32
  const char* variable = "APPDATA";
  const std::string set = "C:\\Users\\Игрок\\AppData\\Roaming";
  const std::string withSeparator = set + "\\";
#else
  const char* variable = "XDG_CONFIG_HOME";
  const std::string set = "/home/игрок/.config";
  const std::string withSeparator = set + "/";
#endif
  {
    ScopedEnv env(variable, set.c_str());
    EXPECT_EQ(UserConfigHome(), set);
  }
  {
    ScopedEnv env(variable, withSeparator.c_str());
    EXPECT_EQ(UserConfigHome(), set) << "without the last separator";
  }
}

TEST(UserConfigHome, WithoutTheVariableTheShellKnowsTheFolder) {
#ifndef _WIN32
  GTEST_SKIP() << "the shell's known folders are Windows's";
#else
  for (const char* value : {static_cast<const char*>(nullptr), "relative\\folder"}) {
    ScopedEnv env("APPDATA", value);
    const std::string home = UserConfigHome();
    EXPECT_FALSE(home.empty()) << (value ? value : "unset");
    EXPECT_TRUE(fs::path(home).is_absolute()) << home;
    EXPECT_NE(home.back(), '\\');
    EXPECT_TRUE(fs::is_directory(
        fs::path(std::u8string(reinterpret_cast<const char8_t*>(home.data()), home.size()))))
        << home;
  }
#endif
}

}  // namespace
