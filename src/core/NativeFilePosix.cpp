// SPDX-License-Identifier: MIT
// Files through POSIX calls: the whole-file read, the atomic replacement of the ini
// file, the lock that keeps its updates one at a time across processes, and the checks
// and folders that decide where it lives.
//
// Every call works on the file's folder held open and the file's name in it (a Place),
// reached by following only the links of the user running the program: another user
// who may write a folder on the way can neither lead a write elsewhere with a link nor
// swap what was checked for something else before the write.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "NativeFile.h"

namespace core::native {

namespace fs = std::filesystem;

namespace {

// Where the temporary files' writers cannot be asked (a file system without flock), one
// older than this has no living writer.
constexpr std::chrono::seconds kStaleTemporaryAge(10);

// A descriptor, closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // False when the close reports an error: a write that may not have reached the file.
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

// A file as this layer reaches it: its folder, held open (O_PATH), and its name there.
struct Place {
  Fd dir;
  std::string name;
};

// The program follows its own user's links; on the way to the file's folder, the
// system's (root's) too, as /bin or /var/run are. Another user's link is never
// followed: root saving through a player's link would write a file of root's.
bool TrustedLink(const struct stat& st, bool onTheWay) {
  return st.st_uid == ::geteuid() || (onTheWay && st.st_uid == 0);
}

// The text of a link, through a descriptor of the link itself.
bool LinkText(int link, std::string& out) {
  std::string buffer(256, '\0');
  while (buffer.size() <= (1 << 16)) {
    const ssize_t n = ::readlinkat(link, "", buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      out = std::move(buffer);
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
  return false;
}

// Puts the components of path before those still to walk.
void PushFront(std::deque<std::string>& todo, std::string_view path) {
  std::vector<std::string> parts;
  for (std::size_t pos = 0; pos <= path.size();) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > pos) parts.emplace_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_front(std::move(*it));
}

Fd OpenRoot() { return Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

// The folder of path, held, and the file's name in it, component by component without
// the system following any link itself. Returns 0; ENOENT or ENOTDIR where a folder on
// the way is missing or a file; ELOOP for a link not followed (another user's, or too
// many); EISDIR for a path that names no file; or the error of a folder on the way.
// With followLast false, a link in the file's place is not followed but named.
int Locate(const std::string& path, Place& out, bool followLast = true) {
  if (path.empty()) return ENOENT;
  if (path.back() == '/') return EISDIR;
  Fd dir = path[0] == '/' ? OpenRoot() : Fd(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno;
  std::deque<std::string> todo;
  PushFront(todo, path);
  std::string name;
  int hops = 0;
  while (!todo.empty() && name.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    const bool last = todo.empty();
    if (last && (part == "." || part == "..")) return EISDIR;
    if (part == ".") continue;
    // O_PATH opens neither a device nor a FIFO: nothing waits and nothing is set off.
    Fd next(::openat(dir.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      if (!last || errno != ENOENT) return errno;
      name = std::move(part);  // a file still to be made
      continue;
    }
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode) && (followLast || !last)) {
      std::string text;
      if (!TrustedLink(st, !last) || ++hops > 40 || !LinkText(next.get(), text) || text.empty())
        return ELOOP;
      if (last && text.back() == '/') return EISDIR;
      if (text[0] == '/') {
        dir = OpenRoot();
        if (!dir.valid()) return errno;
      }
      PushFront(todo, text);
      continue;
    }
    if (last) {
      name = std::move(part);
    } else {
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      dir = std::move(next);
    }
  }
  if (name.empty()) return EISDIR;
  out.dir = std::move(dir);
  out.name = std::move(name);
  return 0;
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

bool WriteAllAt(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the program may write over an existing file: as the system answers for the
// effective ids, and never a file with no write bit at all, which root would write
// through.
bool MayWriteExisting(const Place& file, mode_t mode) {
  if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::faccessat(file.dir.get(), file.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) ==
         0;
}

// The folder held for fsync and listing, which a descriptor of O_PATH cannot do.
Fd OpenFolder(const Place& file) {
  return Fd(::openat(file.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The folder's entry of a renamed file reaches the disk only with the folder.
void SyncFolder(const Place& file) {
  const Fd folder = OpenFolder(file);
  if (folder.valid()) ::fsync(folder.get());
}

// How long a write in place and a reader wait for each other: a holder stuck for longer
// is waited for no more (as the update lock's wait).
constexpr std::chrono::seconds kInPlaceWait(3);

// The lock a write in place holds against readers (F_WRLCK) and a reader takes while it
// reads (F_RDLCK): a lock of the open file, as flock's, but of a kind of its own, so that
// it neither waits for the update lock nor makes it wait. Returns 0; ETIMEDOUT when not
// had by deadline; or the error of a file that takes no such lock (it is then read or
// written without it, as before there were such locks).
int TakeInPlaceLock(int fd, short type, std::chrono::steady_clock::time_point deadline) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file, however long
  std::chrono::microseconds pause(200);
  while (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return errno;
    if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
  }
  return 0;
}

// Writes over the file itself, for a folder that takes no new file (or a file mounted on
// its own). A reader of this layer waits while it lasts (TakeInPlaceLock), so it never
// meets the file half written. A kill in the middle can still tear it: with no second
// file, the bytes at the file's start go from old to new by writes a kill can cut at any
// page, and no ini text holds two bodies one step can switch between. Hence the last
// resort. checked is what the file was when judged (nullptr: there was none); a file
// that is no longer that one is not written. On failure the old bytes are put back as
// well as can be.
bool WriteInPlace(const Place& file, const struct stat* checked, std::string_view oldBytes,
                  std::string_view newBytes) {
  const int flags = checked ? O_RDWR : (O_WRONLY | O_CREAT | O_EXCL);
  Fd fd(::openat(file.dir.get(), file.name.c_str(),
                 flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  if (!fd.valid()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (checked && !SameFile(st, *checked)))
    return false;
  // Readers at work finish first; a reader that never lets go fails the save, unwritten.
  // Not on a network file system, whose flock is a lock of this kind: this writer's own
  // update lock would bar it (readers there wait for the whole update instead).
  struct statfs where {};
  const bool network = ::fstatfs(fd.get(), &where) == 0 && where.f_type == NFS_SUPER_MAGIC;
  if (!network && TakeInPlaceLock(fd.get(), F_WRLCK,
                                  std::chrono::steady_clock::now() + kInPlaceWait) == ETIMEDOUT) {
    if (!checked) ::unlinkat(file.dir.get(), file.name.c_str(), 0);
    return false;
  }
  const auto size = [](std::string_view bytes) { return static_cast<off_t>(bytes.size()); };
  bool ok = WriteAllAt(fd.get(), newBytes) && ::ftruncate(fd.get(), size(newBytes)) == 0 &&
            ::fsync(fd.get()) == 0;
  if (!ok && checked) {
    // Best effort: the write already failed, and that failure is what is reported.
    if (WriteAllAt(fd.get(), oldBytes) && ::ftruncate(fd.get(), size(oldBytes)) == 0)
      ::fsync(fd.get());
  }
  if (!fd.Close()) ok = false;
  if (!ok && !checked) ::unlinkat(file.dir.get(), file.name.c_str(), 0);
  return ok;
}

// A temporary file of this writer's own beside the file, and the lock that tells the
// holder of the update lock it is alive (RemoveStaleTemporaryFiles).
struct Temporary {
  Fd fd;     // for writing
  Fd alive;  // holds flock's lock until the temporary file is renamed or removed
  std::string name;
};

// The fixed part of the temporary files' names, "kvadrel.ini.save~<six characters>.tmp":
// only names the game makes are ever taken for its leftovers, never a file of the
// player's such as "kvadrel.ini.backup.tmp".
constexpr std::string_view kTemporaryInfix = ".save~";

// Creates an empty file beside the file under a name of this writer's own,
// "kvadrel.ini.save~<six random characters>.tmp", with the mode a new file gets. Each writer
// has its own, so none takes another's for a crash leftover; a name taken is tried
// again under another. Fails when the folder takes no new file.
bool CreateTemporaryFile(const Place& file, Temporary& out) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
      bits =
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
          (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(attempt);
    std::string name = file.name + std::string(kTemporaryInfix);
    for (int i = 0; i < 6; ++i, bits /= 62) name += kChars[bits % 62];
    name += ".tmp";
    Fd fd(::openat(file.dir.get(), name.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd.valid()) {
      // Without flock here, the age of the file tells instead.
      out.alive = Fd(::openat(file.dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (out.alive.valid()) ::flock(out.alive.get(), LOCK_EX | LOCK_NB);
      out.fd = std::move(fd);
      out.name = std::move(name);
      return true;
    }
    if (errno != EEXIST && errno != EINTR) return false;
  }
  return false;
}

// The new file takes the old one's owner, group and mode. Another user saving (a member
// of the file's group) cannot give it away: the file is then this user's, with the group
// and the mode it had, so that the owner, who shares the group, still reads and writes
// it. False where even the group cannot be kept.
bool TakeOwnerAndMode(int fd, const struct stat& old) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return false;
  mode_t mode = old.st_mode & 07777;
  if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) {
    // The owner first: a change of owner clears the set-id bits the mode then restores.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) return false;
      mode &= ~static_cast<mode_t>(S_ISUID);  // never a set-user-id file of this user's
    }
  }
  return ::fchmod(fd, mode) == 0;
}

}  // namespace

// Opened once, without waiting, and judged by what was opened: a FIFO swapped in for
// the file between a look and the open would hold a blocking open until some writer
// came. Only a regular file is read; a folder, a pipe or a device reads as nothing (and
// is never written over).
ReadResult ReadWholeFile(const std::string& path, std::string& out, ReadWait wait) {
  out.clear();
  if (path.empty()) return ReadResult::Missing;
  Place file;
  const int where = Locate(path, file);
  if (where == ENOENT || where == ENOTDIR) return ReadResult::Missing;
  if (where != 0) return ReadResult::Failed;
  const Fd fd(::openat(file.dir.get(), file.name.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::Failed;
  // Not while another writes the file in place: the read would meet it half done. The
  // holder of the update lock needs no such wait (every writer in place holds that lock)
  // and must not take it, since on a network file system flock's lock is of this kind.
  if (wait == ReadWait::ForWriter &&
      TakeInPlaceLock(fd.get(), F_RDLCK, std::chrono::steady_clock::now() + kInPlaceWait) ==
          ETIMEDOUT)
    return ReadResult::Failed;
  // Straight into the string, in as few reads as the size allows; a file that grows
  // meanwhile is read on to its end.
  std::size_t size = st.st_size > 0 && st.st_size < (off_t{1} << 40)
                         ? static_cast<std::size_t>(st.st_size) + 1
                         : 0;
  out.resize(std::max<std::size_t>(size, 1 << 16));
  std::size_t used = 0;
  while (true) {
    if (used == out.size()) out.resize(used + (1 << 20));
    const ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.clear();
      return ReadResult::Failed;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return ReadResult::Ok;
}

// Replaces the file with newBytes: a temporary file in the same folder, renamed over
// the old one, so that a failure or a kill leaves either the old file or the new one.
// The new file keeps the old one's owner (or at least its group) and mode. Only where
// the folder takes no new file, the rename fails, or not even the group can be kept (a
// file writable by everyone) is the old file written in place instead.
bool ReplaceFile(const std::string& path, std::string_view oldBytes, std::string_view newBytes) {
  if (path.empty()) return false;
  const FileSizeSignalHeld sizeLimitFailsTheWrite;
  Place file;
  if (Locate(path, file) != 0) return false;
  const int dir = file.dir.get();
  struct stat st {};
  const bool existed = ::fstatat(dir, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!existed && errno != ENOENT) return false;
  // A link here now was swapped in after the look: it is neither followed nor replaced.
  if (existed && !S_ISREG(st.st_mode)) return false;
  // A read-only file is not replaced behind its owner's back.
  if (existed && !MayWriteExisting(file, st.st_mode)) return false;
  const struct stat* checked = existed ? &st : nullptr;

  Temporary temp;
  if (!CreateTemporaryFile(file, temp)) return WriteInPlace(file, checked, oldBytes, newBytes);
  const auto removeTemp = [&] { ::unlinkat(dir, temp.name.c_str(), 0); };
  if (existed && !TakeOwnerAndMode(temp.fd.get(), st)) {
    removeTemp();
    return WriteInPlace(file, checked, oldBytes, newBytes);
  }
  // A full disk, a size limit, or a close that reports a lost write: the in-place write
  // would fail the same way, after having cut the old file.
  if (!WriteAllAt(temp.fd.get(), newBytes) || ::fsync(temp.fd.get()) != 0 || !temp.fd.Close()) {
    removeTemp();
    return false;
  }
  if (::renameat(dir, temp.name.c_str(), dir, file.name.c_str()) == 0) {
    SyncFolder(file);
    return true;
  }
  removeTemp();
  // Some files cannot be replaced but can be written (a file mounted on its own).
  return WriteInPlace(file, checked, oldBytes, newBytes);
}

// The temporary files "<name>.save~<six characters>.tmp" beside path that their writers
// left when they died between the temporary file and the rename. Each living writer
// holds flock's lock of its own; one that can be locked here has none, whatever its age.
// Where flock cannot tell (a file system without it), the age guard spares a writer at
// work. The names of earlier versions ("<name>.<six characters>.tmp") are left: nothing
// tells one of theirs from a file of the player's, and a crash's leftover costs only room.
void RemoveStaleTemporaryFiles(const std::string& path) {
  Place file;
  if (path.empty() || Locate(path, file) != 0) return;
  const std::string prefix = file.name + std::string(kTemporaryInfix);
  Fd listing = OpenFolder(file);
  if (!listing.valid()) return;
  DIR* folder = ::fdopendir(listing.get());
  if (!folder) return;
  listing.release();  // the listing's now
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 10 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    const bool sixChars =
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end() - 4,
                    [](unsigned char c) { return std::isalnum(c); });
    if (!sixChars) continue;
    const Fd temp(::openat(file.dir.get(), name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!temp.valid() || ::fstat(temp.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(temp.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) continue;  // its writer is alive
      const auto written = std::chrono::system_clock::time_point(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
      if (now - written < kStaleTemporaryAge) continue;
    }
    ::unlinkat(file.dir.get(), name.c_str(), 0);
  }
  ::closedir(folder);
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

}  // namespace

// The timeout counts from the last progress of the writers ahead: each replacement of the
// file by one of them gives the waiter its time again (up to kQueueTurns times it in
// all), so a waiter behind a queue of writers that all go on does not give up, while
// one behind a stuck holder gives up after the timeout. No open here waits: a FIFO or a
// device swapped in is opened without blocking, and then not taken.
UpdateLock::UpdateLock(const std::string& path, std::chrono::milliseconds timeout) {
  Place file;
  // A file that cannot be written (through another user's link) has no update.
  if (path.empty() || Locate(path, file) != 0) return;
  const int dir = file.dir.get();
  const char* name = file.name.c_str();
  constexpr int kQueueTurns = 10;
  const Clock::time_point start = Clock::now();
  const Clock::time_point last = start + timeout * kQueueTurns;
  Clock::time_point deadline = start + timeout;
  while (true) {
    struct stat st {};
    const bool missing = ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0;
    if (missing && errno != ENOENT) return;
    // Nothing but a regular file is ever written, nor opened to be locked.
    if (!missing && !S_ISREG(st.st_mode)) return;
    Fd fd =
        missing
            ? OpenFolder(file)
            : Fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // The file went between the look and the open: look again.
    if (!fd.valid() && !missing && errno == ENOENT && Clock::now() < deadline) continue;
    int error = fd.valid() ? LockBefore(fd.get(), deadline) : errno;
    if (error != 0 && error != ETIMEDOUT) {
      // A folder that cannot be read, or a file system that takes an exclusive lock only
      // through a descriptor open for writing (a network one), which a folder never is:
      // the file's own lock then, through such a descriptor, a missing file being
      // created empty for it (an empty file reads as a missing one).
      const int create = missing ? O_CREAT : 0;
      fd = Fd(::openat(dir, name, O_RDWR | create | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                       0666));
      if (!fd.valid()) return;
      error = LockBefore(fd.get(), deadline);
    }
    if (error != 0) return;
    // Is what was locked still what stands for the file?
    struct stat locked {
    }, now{};
    const bool current =
        ::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0
            ? ::fstat(fd.get(), &locked) == 0 && S_ISREG(locked.st_mode) && SameFile(locked, now)
            : errno == ENOENT && missing && ::fstat(fd.get(), &locked) == 0 &&
                  S_ISDIR(locked.st_mode);
    if (current) {
      handle_ = fd.release();
      held_ = true;
      return;
    }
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
// regular file it may write (through the player's own link, as ReplaceFile follows it),
// since it writes in place where the folder takes no new file.
bool CanCreateOrReplace(const std::string& dir, const std::string& name) {
  if (dir.empty() || name.empty()) return false;
  Place file;
  if (Locate(dir + "/" + name, file) != 0) return false;
  struct stat st {};
  if (::fstatat(file.dir.get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT && ::faccessat(file.dir.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
  return S_ISREG(st.st_mode) && MayWriteExisting(file, st.st_mode);
}

// Asked of the folder the file's name leads to, which is where its temporary files go;
// for a link that is not followed, of the folder that holds it.
bool FolderTakesNewFile(const std::string& dir, const std::string& name) {
  if (dir.empty() || name.empty()) return false;
  Place file;
  int where = Locate(dir + "/" + name, file);
  if (where == ELOOP) where = Locate(dir + "/" + name, file, false);
  return where == 0 && ::faccessat(file.dir.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

bool CanRead(const std::string& path) {
  Place file;
  struct stat st {};
  return !path.empty() && Locate(path, file) == 0 &&
         ::fstatat(file.dir.get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode) &&
         ::faccessat(file.dir.get(), file.name.c_str(), R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) ==
             0;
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
