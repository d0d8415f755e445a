// SPDX-License-Identifier: MIT
#include "Worker.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include "Files.h"

namespace test {

#ifdef _WIN32

Worker::Worker(const std::vector<std::string>& args) {
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring exe(self, n);
  exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"file_worker.exe";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE childIn = nullptr, childOut = nullptr, toChild = nullptr, fromChild = nullptr;
  if (!::CreatePipe(&childIn, &toChild, &inherit, 0)) return;
  if (!::CreatePipe(&fromChild, &childOut, &inherit, 0)) {
    ::CloseHandle(childIn);
    ::CloseHandle(toChild);
    return;
  }
  toChild_ = toChild;
  fromChild_ = fromChild;
  ::SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = childIn;
  si.hStdOutput = childOut;
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring command = L"\"" + exe + L"\"";
  for (const std::string& a : args) command += L" \"" + PathOf(a).wstring() + L"\"";
  PROCESS_INFORMATION pi{};
  const bool started = ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &si, &pi);
  ::CloseHandle(childIn);
  ::CloseHandle(childOut);
  if (!started) return;
  ::CloseHandle(pi.hThread);
  process_ = pi.hProcess;
}

std::string Worker::ReadLine() {
  std::string line;
  char c;
  DWORD got = 0;
  // The C library's text mode ends the line with "\r\n".
  while (fromChild_ && ::ReadFile(fromChild_, &c, 1, &got, nullptr) && got == 1 && c != '\n')
    if (c != '\r') line += c;
  return line;
}

bool Worker::HasOutput(int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (fromChild_) {
    DWORD available = 0;
    if (!::PeekNamedPipe(fromChild_, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available > 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void Worker::Send(const std::string& line) {
  const std::string bytes = line + "\n";
  DWORD written = 0;
  if (toChild_)
    ::WriteFile(toChild_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Worker::CloseInput() {
  if (toChild_) ::CloseHandle(toChild_);
  toChild_ = nullptr;
}

int Worker::Wait() {
  int code = -1;
  if (fromChild_) ::CloseHandle(fromChild_);
  fromChild_ = nullptr;
  if (process_) {
    DWORD exit = 0;
    if (::WaitForSingleObject(process_, 60000) == WAIT_OBJECT_0) {
      if (::GetExitCodeProcess(process_, &exit)) code = static_cast<int>(exit);
    } else {
      ::TerminateProcess(process_, 9);
      ::WaitForSingleObject(process_, INFINITE);
    }
    ::CloseHandle(process_);
    process_ = nullptr;
  }
  return code;
}

void Worker::Kill() {
  if (process_) ::TerminateProcess(process_, 9);
  CloseInput();
  Wait();
}

#else

Worker::Worker(const std::vector<std::string>& args) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
  if (n <= 0) return;
  std::string exe(self, static_cast<std::size_t>(n));
  exe = exe.substr(0, exe.rfind('/') + 1) + "file_worker";
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> words = args;
  std::vector<char*> argv = {exe.data()};
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const bool started =
      ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
  pid_ = started ? pid : -1;
}

std::string Worker::ReadLine() {
  std::string line;
  char c;
  while (fromChild_ >= 0 && ::read(fromChild_, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

bool Worker::HasOutput(int limitMs) {
  if (fromChild_ < 0) return false;
  pollfd p{fromChild_, POLLIN, 0};
  return ::poll(&p, 1, limitMs) == 1;
}

void Worker::Send(const std::string& line) {
  const std::string bytes = line + "\n";
  if (toChild_ >= 0) {
    // A worker that has ended reads nothing: its end shows in Wait, not as a signal here.
    const sighandler_t old = ::signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] const ssize_t n = ::write(toChild_, bytes.data(), bytes.size());
    ::signal(SIGPIPE, old);
  }
}

void Worker::CloseInput() {
  if (toChild_ >= 0) ::close(toChild_);
  toChild_ = -1;
}

int Worker::Wait() {
  if (fromChild_ >= 0) ::close(fromChild_);
  fromChild_ = -1;
  if (pid_ <= 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  pid_t got = 0;
  while ((got = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (got != pid_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Worker::Kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  CloseInput();
  Wait();
}

#endif

Worker::~Worker() {
  CloseInput();
  Wait();
}

}  // namespace test
