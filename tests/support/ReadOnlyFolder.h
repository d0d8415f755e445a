// SPDX-License-Identifier: MIT
// A folder that nobody may write, for tests: a read-only bind mount of it, in a child
// process with a private mount namespace. Root writes through every permission bit, so
// only a mount stops root (as it stops everyone under /usr/games on a read-only /usr).
//
// Without root, the child first makes a user namespace in which it is root. Where
// neither is possible, the run reports why, for the test to skip.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Forked.h"

namespace test {

using ReadOnlyRun = ForkedRun;

namespace detail {

inline bool WriteText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// In the child: a mount namespace of its own, whose mounts reach no other process (and
// a user namespace in which it is root when it is not). Returns why not, or nothing.
inline std::string PrivateMounts() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWNS) != 0) {
    const std::string asRoot = std::strerror(errno);
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return "no private mount namespace (unshare: " + asRoot +
             "; as a user: " + std::strerror(errno) + ")";
    WriteText("/proc/self/setgroups", "deny");
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
      return std::string("cannot map the user into its namespace: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  return {};
}

// In the child, after PrivateMounts: source bound over target.
inline std::string BindOver(const std::string& source, const std::string& target) {
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return "cannot bind " + source + ": " + std::strerror(errno);
  return {};
}

// In the child: a mount namespace of its own, then folder (or a file) bound onto itself
// read-only. Returns why not, or nothing.
inline std::string MakeReadOnly(const std::string& folder) {
  if (std::string why = PrivateMounts(); !why.empty()) return why;
  if (std::string why = BindOver(folder, folder); !why.empty()) return why;
  // A remount must keep the flags the folder's mount already has.
  struct statvfs vfs {};
  unsigned long keep = 0;
  if (::statvfs(folder.c_str(), &vfs) == 0) {
    if (vfs.f_flag & ST_NOSUID) keep |= MS_NOSUID;
    if (vfs.f_flag & ST_NODEV) keep |= MS_NODEV;
    if (vfs.f_flag & ST_NOEXEC) keep |= MS_NOEXEC;
  }
  if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | keep, nullptr) !=
      0)
    return std::string("cannot make the bind read-only: ") + std::strerror(errno);
  return {};
}

}  // namespace detail

// Runs body in a child process in which folder is read-only for everyone.
inline ReadOnlyRun WithReadOnlyFolder(const std::string& folder,
                                      const std::function<std::vector<std::string>()>& body,
                                      unsigned timeoutSeconds = 60) {
  return RunForked([&folder] { return detail::MakeReadOnly(folder); }, body, timeoutSeconds);
}

}  // namespace test
