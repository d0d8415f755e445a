// The update lock, the folder checks and the per-user folder of the system's own file
// calls.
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

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "Files.h"
#include "NativeFile.h"

namespace {

namespace fs = std::filesystem;
using core::native::CanCreateOrReplace;
using core::native::EnsureFolderOf;
using core::native::UpdateLock;
using core::native::UserConfigHome;
using std::chrono::milliseconds;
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

// The lock_holder program beside the test, holding the lock in a process of its own
// until told to let go or killed.
class OtherProcessHolder {
 public:
  explicit OtherProcessHolder(const std::string& path) {
#ifdef _WIN32
    // Paths go as bytes of the ANSI code page: the temporary folders are plain ASCII.
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring exe(self, n);
    exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"lock_holder.exe";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    if (!::CreatePipe(&childIn, &toChild_, &inherit, 0) ||
        !::CreatePipe(&fromChild_, &childOut, &inherit, 0))
      return;
    ::SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = childIn;
    si.hStdOutput = childOut;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + exe + L"\" \"" + fs::path(path).wstring() + L"\"";
    PROCESS_INFORMATION pi{};
    const bool started = ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &si, &pi);
    ::CloseHandle(childIn);
    ::CloseHandle(childOut);
    if (!started) return;
    ::CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    char c;
    DWORD got = 0;
    // The C library's text mode ends the line with "\r\n".
    while (::ReadFile(fromChild_, &c, 1, &got, nullptr) && got == 1 && c != '\n')
      if (c != '\r') said_ += c;
#else
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
    if (n <= 0) return;
    std::string exe(self, static_cast<std::size_t>(n));
    exe = exe.substr(0, exe.rfind('/') + 1) + "lock_holder";
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, in[1]);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string arg = path;
    char* argv[] = {exe.data(), arg.data(), nullptr};
    const bool started = ::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    if (!started) {
      pid_ = -1;
      return;
    }
    char c;
    while (::read(fromChild_, &c, 1) == 1 && c != '\n') said_ += c;
#endif
  }
  ~OtherProcessHolder() { LetGo(); }
  OtherProcessHolder(const OtherProcessHolder&) = delete;
  OtherProcessHolder& operator=(const OtherProcessHolder&) = delete;

  // "held" or "not held"; empty when the program did not run.
  const std::string& Said() const { return said_; }

  // Ends the holder as a crash would, without its letting go.
  void Kill() {
#ifdef _WIN32
    if (process_) ::TerminateProcess(process_, 9);
#else
    if (pid_ > 0) ::kill(pid_, SIGKILL);
#endif
    LetGo();
  }

  // Ends its input, and waits for it to end.
  void LetGo() {
#ifdef _WIN32
    if (toChild_) ::CloseHandle(toChild_);
    if (fromChild_) ::CloseHandle(fromChild_);
    toChild_ = fromChild_ = nullptr;
    if (process_) {
      ::WaitForSingleObject(process_, 30000);
      ::CloseHandle(process_);
      process_ = nullptr;
    }
#else
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
    toChild_ = fromChild_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
#endif
  }

 private:
  std::string said_;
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
  OtherProcessHolder other(path);
  ASSERT_EQ(other.Said(), "held");
  EXPECT_FALSE(UpdateLock(path, milliseconds(100)).Held());
  other.LetGo();
  EXPECT_TRUE(UpdateLock(path, milliseconds(0)).Held());
}

TEST(UpdateLock, AHolderThatDiesLetsGo) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  {
    UpdateLock mine(path, milliseconds(0));
    ASSERT_TRUE(mine.Held());
    OtherProcessHolder other(path);
    EXPECT_EQ(other.Said(), "not held") << "the lock is held here";
  }
  OtherProcessHolder other(path);
  ASSERT_EQ(other.Said(), "held");
  other.Kill();
  EXPECT_TRUE(UpdateLock(path, milliseconds(0)).Held()) << "a crashed holder keeps no lock";
}

TEST(UpdateLock, OtherFilesAreNotShutOut) {
  TempDir dir;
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
    EXPECT_TRUE(fs::is_directory(fs::path(std::u8string(
        reinterpret_cast<const char8_t*>(home.data()), home.size()))))
        << home;
  }
#endif
}

}  // namespace
