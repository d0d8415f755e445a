// SPDX-License-Identifier: MIT
// The one way a test runs code in a child process of its own (POSIX): for what must not
// reach the test's process (another user, a lower file-size limit, a private mount
// namespace). The child reports lines, which the test then checks: an assertion failed
// in the child would be lost. The child is ended after timeoutSeconds.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace test {

struct ForkedRun {
  std::string skipped;             // why the child could not be set up here; empty if it ran
  std::vector<std::string> lines;  // what the body reported
  std::string failure;             // how the child ended, if not as planned
};

namespace detail {

inline void WriteFrame(int fd, char kind, const std::string& text) {
  std::string frame(1, kind);
  frame += std::to_string(text.size()) + ":" + text;
  for (std::size_t done = 0; done < frame.size();) {
    const ssize_t n = ::write(fd, frame.data() + done, frame.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(3);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace detail

// In the child: setUp first, which returns why the run cannot be made here (the test
// skips then) or nothing; then body.
inline ForkedRun RunForked(const std::function<std::string()>& setUp,
                           const std::function<std::vector<std::string>()>& body,
                           unsigned timeoutSeconds = 60) {
  ForkedRun run;
  int fds[2];
  if (::pipe(fds) != 0) {
    run.failure = "pipe failed";
    return run;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    run.failure = "fork failed";
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(timeoutSeconds);
    try {
      const std::string why = setUp ? setUp() : std::string();
      if (!why.empty()) {
        detail::WriteFrame(fds[1], 'S', why);
        _exit(0);
      }
      for (const std::string& line : body()) detail::WriteFrame(fds[1], 'L', line);
    } catch (const std::exception& e) {
      detail::WriteFrame(fds[1], 'L', std::string("unexpected exception: ") + e.what());
    } catch (...) {
      detail::WriteFrame(fds[1], 'L', "unexpected exception");
    }
    _exit(0);
  }
  ::close(fds[1]);
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status))
    run.failure = "the child was ended by signal " + std::to_string(WTERMSIG(status));
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    run.failure = "the child exited with status " + std::to_string(WEXITSTATUS(status));
  for (std::size_t pos = 0; pos < bytes.size();) {
    const char kind = bytes[pos];
    const std::size_t colon = bytes.find(':', pos);
    if (colon == std::string::npos) break;
    const std::size_t size = std::stoul(bytes.substr(pos + 1, colon - pos - 1));
    std::string text = bytes.substr(colon + 1, size);
    pos = colon + 1 + size;
    if (kind == 'S')
      run.skipped = std::move(text);
    else
      run.lines.push_back(std::move(text));
  }
  return run;
}

}  // namespace test
