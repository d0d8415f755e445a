// SPDX-License-Identifier: MIT
// Files through POSIX calls: the whole-file read, the atomic replacement of the ini
// file, the lock that keeps its updates one at a time across processes, and the checks
// and folders that decide where it lives.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "NativeFile.h"

namespace core::native {

namespace fs = std::filesystem;

namespace {

// A temporary file older than this has no living writer.
constexpr std::chrono::seconds kStaleTemporaryAge(10);

bool WriteAll(std::FILE* f, std::string_view bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return false;
  if (std::fflush(f) != 0) return false;
  if (::fsync(::fileno(f)) != 0) return false;
  return true;
}

// Writes over the file itself, for a folder that takes no new file. On failure the old
// bytes are put back as well as can be.
bool WriteInPlace(const fs::path& target, bool existed, std::string_view oldBytes,
                  std::string_view newBytes) {
  std::FILE* f = std::fopen(target.c_str(), existed ? "r+b" : "wbx");
  if (!f) return false;
  std::error_code ec;
  bool ok = WriteAll(f, newBytes);
  if (ok) {
    fs::resize_file(target, newBytes.size(), ec);
    ok = !ec;
  }
  if (!ok) {
    std::rewind(f);
    WriteAll(f, oldBytes);
  }
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    if (existed)
      fs::resize_file(target, oldBytes.size(), ec);
    else
      fs::remove(target, ec);
  }
  return ok;
}

// While it lives, a write beyond the process's file-size limit fails on this thread
// with EFBIG instead of ending the program with SIGXFSZ: the signal is held off and, if
// raised meanwhile, taken back before the thread's mask is restored. The system aims it
// at the thread that wrote, so no other thread can receive it instead.
class FileSizeSignalHeld {
 public:
  FileSizeSignalHeld() {
    ::sigemptyset(&signal_);
    ::sigaddset(&signal_, SIGXFSZ);
    ::pthread_sigmask(SIG_BLOCK, &signal_, &oldMask_);
    pendingBefore_ = Pending();
  }
  ~FileSizeSignalHeld() {
    if (!pendingBefore_ && Pending()) {
      const timespec now{0, 0};
      while (::sigtimedwait(&signal_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  }
  FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
  FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

 private:
  static bool Pending() {
    sigset_t pending;
    return ::sigpending(&pending) == 0 && ::sigismember(&pending, SIGXFSZ) == 1;
  }

  sigset_t signal_{};
  sigset_t oldMask_{};
  bool pendingBefore_ = false;  // someone else's, left for them
};

// Creates an empty file beside target under a name of this writer's own,
// "kvadrel.ini.<six random characters>.tmp", with the mode a new file gets. Each writer
// has its own, so none takes another's for a crash leftover. Returns the descriptor and
// sets temp, or -1 when the folder takes no new file.
int CreateTemporaryFile(const fs::path& target, fs::path& temp) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
      bits =
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
          (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(attempt);
    std::string name = target.string() + ".";
    for (int i = 0; i < 6; ++i, bits /= 62) name += kChars[bits % 62];
    name += ".tmp";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      temp = std::move(name);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  return -1;
}

// Where a symbolic link leads, link by link, so that the link stays and its target is
// written; a dangling link leads to the file it names, which is then created. A name
// that is no link is itself. Relative targets are taken from the link's folder.
fs::path FinalTarget(const fs::path& path) {
  fs::path p = path;
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
    const fs::path next = fs::read_symlink(p, ec);
    if (ec) break;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p;
}

// Whether the program may write over an existing file: as the system answers for the
// effective ids, and never a file with no write bit at all, which root would write
// through.
bool MayWriteExisting(const fs::path& file, mode_t mode) {
  if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
}

// The folder's entry of a renamed file reaches the disk only with the folder.
void SyncFolderOf(const fs::path& file) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// Only regular files are read: a directory, a pipe or a device where the file should
// be reads as nothing (and is never written over).
ReadResult ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  if (path.empty()) return ReadResult::Missing;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (st.type() == fs::file_type::not_found) return ReadResult::Missing;
  if (st.type() != fs::file_type::regular) return ReadResult::Failed;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return ReadResult::Failed;
  // Straight into the string, in as few reads as the size allows; a file that grows
  // meanwhile is read on to its end.
  const std::uintmax_t size = fs::file_size(path, ec);
  std::size_t chunk =
      (!ec && size < (std::uintmax_t{1} << 40)) ? static_cast<std::size_t>(size) + 1 : 0;
  if (chunk < (1 << 16)) chunk = 1 << 16;
  std::size_t used = 0;
  while (true) {
    out.resize(used + chunk);
    const std::size_t n = std::fread(out.data() + used, 1, chunk, f);
    used += n;
    if (n < chunk) break;
    chunk = 1 << 20;
  }
  out.resize(used);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    out.clear();
    return ReadResult::Failed;
  }
  return ReadResult::Ok;
}

// Replaces the file with newBytes: a temporary file in the same folder, renamed over
// the old one, so that a failure or a crash leaves either the old file or the new one.
// The new file keeps the old one's owner, group and mode; where it cannot be given them
// (another user's file, writable through its group) the old file is written in place
// instead, so that a save never hands the file to whoever saved it.
bool ReplaceFile(const std::string& path, std::string_view oldBytes, std::string_view newBytes) {
  if (path.empty()) return false;
  const FileSizeSignalHeld sizeLimitFailsTheWrite;
  std::error_code ec;
  const fs::path target = FinalTarget(path);
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  if (!existed && errno != ENOENT) return false;
  if (existed && !S_ISREG(st.st_mode)) return false;
  // A read-only file is not replaced behind its owner's back.
  if (existed && !MayWriteExisting(target, st.st_mode)) return false;

  fs::path temp;
  const int fd = CreateTemporaryFile(target, temp);
  if (fd < 0) return WriteInPlace(target, existed, oldBytes, newBytes);
  if (existed) {
    // The owner first: a change of owner clears the set-id bits the mode then restores.
    struct stat made {};
    const bool owned =
        ::fstat(fd, &made) == 0 && ((made.st_uid == st.st_uid && made.st_gid == st.st_gid) ||
                                    ::fchown(fd, st.st_uid, st.st_gid) == 0);
    if (!owned || ::fchmod(fd, st.st_mode & 07777) != 0) {
      ::close(fd);
      fs::remove(temp, ec);
      return WriteInPlace(target, existed, oldBytes, newBytes);
    }
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    fs::remove(temp, ec);
    return false;
  }

  bool ok = WriteAll(f, newBytes);
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    // A full disk or a size limit: the in-place write would fail the same way, after
    // having cut the old file.
    fs::remove(temp, ec);
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) == 0) {
    SyncFolderOf(target);
    return true;
  }
  fs::remove(temp, ec);
  // Some files cannot be replaced but can be written (a file mounted on its own).
  return WriteInPlace(target, existed, oldBytes, newBytes);
}

// The temporary files "<name>.<six characters>.tmp" beside path that their writers
// left when they died between the temporary file and the rename. A writer makes one only
// while it holds the update lock, so the lock's holder finds none of a living writer's;
// the age guard spares a writer that does not take the lock (an older copy of the game).
void RemoveStaleTemporaryFiles(const std::string& path) {
  if (path.empty()) return;
  const fs::path target = FinalTarget(path);
  const std::string prefix = target.filename().string() + ".";
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 10 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    const bool sixChars =
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end() - 4,
                    [](unsigned char c) { return std::isalnum(c); });
    std::error_code statError;
    if (!sixChars || !it->is_regular_file(statError) || it->is_symlink(statError)) continue;
    const auto written = fs::last_write_time(it->path(), statError);
    if (statError || now - written < kStaleTemporaryAge) continue;
    fs::remove(it->path(), statError);
  }
}

// The lock is flock's, on the file itself: no lock file is left in the folder. A file
// that is replaced by a rename is a new file with a lock of its own, so a writer that
// got the lock of a file no longer at path goes round again. While there is no file,
// the folder stands for it. Writers thus take turns by the file's name, and a rename
// is each writer's last step under the lock.
namespace {

using Clock = std::chrono::steady_clock;

// Takes the exclusive lock of fd, trying until deadline. Returns 0, ETIMEDOUT, or the
// error of a descriptor that takes no such lock.
int LockBefore(int fd, Clock::time_point deadline) {
  std::chrono::microseconds pause(200);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    if (Clock::now() >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
  }
  return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

// The timeout counts from the last progress of the writers ahead: each replacement of the
// file by one of them gives the waiter its time again (up to kQueueTurns times it in
// all), so a waiter behind a queue of writers that all go on does not give up, while
// one behind a stuck holder gives up after the timeout.
UpdateLock::UpdateLock(const std::string& path, std::chrono::milliseconds timeout) {
  if (path.empty()) return;
  constexpr int kQueueTurns = 10;
  const Clock::time_point start = Clock::now();
  const Clock::time_point last = start + timeout * kQueueTurns;
  Clock::time_point deadline = start + timeout;
  while (true) {
    struct stat st {};
    const bool missing = ::stat(path.c_str(), &st) != 0;
    if (missing && errno != ENOENT) return;
    // Nothing but a regular file is ever written, nor opened to be locked.
    if (!missing && !S_ISREG(st.st_mode)) return;
    int fd = missing ? ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                     : ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The file went between the look and the open: look again.
    if (fd < 0 && !missing && errno == ENOENT && Clock::now() < deadline) continue;
    int error = fd < 0 ? errno : LockBefore(fd, deadline);
    if (error != 0 && error != ETIMEDOUT) {
      // A folder that cannot be read, or a file system that takes an exclusive lock only
      // through a descriptor open for writing (a network one), which a folder never is:
      // the file's own lock then, through such a descriptor, a missing file being
      // created empty for it (an empty file reads as a missing one).
      if (fd >= 0) ::close(fd);
      const int create = missing ? O_CREAT : 0;
      fd = ::open(path.c_str(), O_RDWR | create | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
      if (fd < 0) return;
      error = LockBefore(fd, deadline);
    }
    if (error != 0) {
      ::close(fd);
      return;
    }
    // Is what was locked still what stands for the file?
    struct stat locked {
    }, now{};
    const bool current =
        ::stat(path.c_str(), &now) == 0
            ? ::fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) && SameFile(locked, now)
            : errno == ENOENT && missing && ::fstat(fd, &locked) == 0 && S_ISDIR(locked.st_mode);
    if (current) {
      handle_ = fd;
      held_ = true;
      return;
    }
    ::close(fd);
    // Another writer replaced (or created) the file meanwhile: the queue moves.
    deadline = std::min(last, std::max(deadline, Clock::now() + timeout));
    if (Clock::now() >= deadline) return;
  }
}

UpdateLock::~UpdateLock() {
  // Closing the descriptor releases the lock.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// ---- Where the file may live ------------------------------------------------------

namespace {

// Asked with the effective ids, which the writes themselves are checked against. A
// read-only mount answers EROFS here even for root, who passes every permission bit.
bool MayAccess(const fs::path& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The XDG rule: a relative path in these variables is not to be used.
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return (value && value[0] == '/') ? WithoutTrailingSlashes(value) : std::string();
}

std::string HomeFolder() {
  std::string home = AbsoluteEnv("HOME");
  if (!home.empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return WithoutTrailingSlashes(found->pw_dir);
  return {};
}

}  // namespace

// What ReplaceFile needs: for a new file, a folder it may add to; for an existing one, a
// regular file it may write (through a symbolic link, as ReplaceFile follows it), since it
// writes in place where the folder takes no new file.
bool CanCreateOrReplace(const std::string& dir, const std::string& name) {
  if (dir.empty() || name.empty()) return false;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  const fs::path file = FinalTarget(fs::path(dir) / name);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    const fs::path folder = file.parent_path();
    return fs::is_directory(folder, ec) && MayAccess(folder, W_OK | X_OK);
  }
  if (!S_ISREG(st.st_mode)) return false;
  return MayWriteExisting(file, st.st_mode);
}

bool FolderTakesNewFile(const std::string& dir, [[maybe_unused]] const std::string& name) {
  std::error_code ec;
  return !dir.empty() && fs::is_directory(dir, ec) && MayAccess(dir, W_OK | X_OK);
}

bool CanRead(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec) && MayAccess(path, R_OK);
}

// New levels are private to their user, as the XDG rules ask of configuration folders.
bool EnsureFolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) return true;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  fs::path partial;
  for (const fs::path& part : folder) {
    partial /= part;
    if (fs::is_directory(partial, ec)) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return fs::is_directory(folder, ec);
}

std::string UserConfigHome() {
  std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
  if (!config.empty()) return config;
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return (home == "/" ? std::string() : home) + "/.config";
}

}  // namespace core::native
