// SPDX-License-Identifier: MIT
// Files for tests: a fresh folder removed afterwards, whole-file reads and writes, and
// ways to make writes fail as on a full disk or a read-only file (which root meets too).
#pragma once

#ifndef _WIN32
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include "ReadOnlyFolder.h"  // the read-only bind mount
#endif

namespace test {

// The core's paths are the system's bytes on POSIX and UTF-8 on Windows, where a plain
// std::string would go through the ANSI code page instead.
inline std::filesystem::path PathOf(const std::string& path) {
#ifdef _WIN32
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
#else
  return path;
#endif
}

inline std::string PathText(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
#else
  return path.string();
#endif
}

class TempDir {
 public:
  // A name no other test process picks: create_directory makes it only if it was not
  // there.
  TempDir() {
    static std::atomic<unsigned> counter{0};
    static const std::uint64_t seed =
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::mt19937_64 gen(seed + counter.fetch_add(1));
      const std::filesystem::path p = base / ("kvadrel-test-" + std::to_string(gen() % 1000000000));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) {
        path_ = p;
        return;
      }
    }
    throw std::runtime_error("no temporary folder could be made");
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string Dir() const { return PathText(path_); }
  std::string File(const std::string& name) const { return PathText(path_ / PathOf(name)); }

 private:
  std::filesystem::path path_;
};

// The names in a folder, sorted (Files.cpp).
std::vector<std::string> FolderEntries(const std::filesystem::path& dir);

// names, and what the update lock leaves beside them: nothing on POSIX, where the lock
// is the file's own; on Windows its lock file "kvadrel.ini.lock", which is made once
// and stays.
inline std::vector<std::string> WithLockFile(std::vector<std::string> names) {
#ifdef _WIN32
  names.push_back("kvadrel.ini.lock");
  std::sort(names.begin(), names.end());
#endif
  return names;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(PathOf(path), std::ios::binary) << bytes;
}

// A temporary file as a writer at work holds it (Files.cpp): on POSIX under flock's lock,
// which tells the holder of the update lock its writer is alive; on Windows, where a
// file's age tells, merely there.
class HeldTemporary {
 public:
  explicit HeldTemporary(const std::string& path);
  ~HeldTemporary();
  HeldTemporary(const HeldTemporary&) = delete;
  HeldTemporary& operator=(const HeldTemporary&) = delete;

 private:
  int fd_ = -1;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#ifndef _WIN32
// Lowers the largest file size this process may write while it lives. SIGXFSZ would end
// the process; ignored, the write reports EFBIG instead.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lim = old_;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};
#else
// Windows has no limit of this kind: a test that needs one skips there before it gets
// here.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uintmax_t) { ADD_FAILURE() << "no file size limit on Windows"; }
};
#endif

#ifndef _WIN32
// How WithReadOnlyFile takes the write away.
enum class ReadOnlyBy {
  // The file's mode lacks the write permission. Root writes any file whatever its mode,
  // so a root child gives the folder and the file to the unprivileged user 65534 and
  // becomes that user first, as a player's program would be.
  Mode,
  // A read-only bind mount of the file on itself, in a mount namespace of the child's
  // own (a user namespace too when not root), which nothing outside the child sees.
  Mount,
};

inline void PrintTo(ReadOnlyBy by, std::ostream* os) {
  *os << (by == ReadOnlyBy::Mode ? "Mode" : "Mount");
}

// Runs body in a child process in which the file `path` cannot be written; the run's
// skipped says why, when the write cannot be taken away here (no namespaces allowed).
inline ForkedRun WithReadOnlyFile(const std::string& path, ReadOnlyBy by,
                                  const std::function<std::vector<std::string>()>& body) {
  constexpr uid_t kNobody = 65534;
  const std::string dir = std::filesystem::path(path).parent_path().string();
  struct stat fileWas = {};
  struct stat dirWas = {};
  if (::stat(path.c_str(), &fileWas) != 0 || ::stat(dir.c_str(), &dirWas) != 0)
    return ForkedRun{{}, {}, "no file at " + path};
  const bool root = ::geteuid() == 0;
  ForkedRun run = RunForked(
      [&]() -> std::string {
        if (by == ReadOnlyBy::Mount) return detail::MakeReadOnly(path);
        if (root && (::chown(dir.c_str(), kNobody, kNobody) != 0 ||
                     ::chown(path.c_str(), kNobody, kNobody) != 0 || ::setgroups(0, nullptr) != 0 ||
                     ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
          return "cannot become the user nobody";
        if (::chmod(path.c_str(), S_IRUSR) != 0) return "cannot take the write permission away";
        return {};
      },
      body);
  if (root) {
    [[maybe_unused]] const int a = ::chown(dir.c_str(), dirWas.st_uid, dirWas.st_gid);
    [[maybe_unused]] const int b = ::chown(path.c_str(), fileWas.st_uid, fileWas.st_gid);
  }
  ::chmod(path.c_str(), fileWas.st_mode & 07777);
  return run;
}

#endif  // !_WIN32

}  // namespace test
