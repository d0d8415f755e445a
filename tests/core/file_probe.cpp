// SPDX-License-Identifier: MIT
// Loaded into file_worker with LD_PRELOAD by the replacement's tests: logs each fsync and
// rename of the process, in order, to the file $KVADREL_PROBE_LOG names, as
//   fsync PATH            (the path of the descriptor)
//   rename FROM TO
// and then makes the call itself. What a test cannot see from outside: whether the data
// and the folder reach the disk, and when. On request it also makes the faults a test
// cannot cause from outside, each at a moment of its own:
//   KVADREL_PROBE_READ_FAILS=PATH     every read of PATH fails with EIO
//   KVADREL_PROBE_CLOSE_FAILS=1       closing a "*.tmp" file reports EIO (it is closed)
//   KVADREL_PROBE_TAKE_FIRST_TMP=1    the first "*.tmp" name made exclusively is taken by
//                                     another file ("taken") just before
//   KVADREL_PROBE_KILL_AT_FSYNC=DIR   the process is killed at its first fsync of a file
//                                     in DIR, with what it wrote not yet synced
//   KVADREL_PROBE_STOP_AT_FSYNC=DIR   ... or stopped there (SIGSTOP), after logging
//                                     "stopped PID", until a SIGCONT
//   KVADREL_PROBE_STOP_MID_WRITE=DIR  the first pwrite of more than one byte to a file in
//                                     DIR other than a "*.tmp" writes half its bytes, logs
//                                     "stopped PID", stops the process (SIGSTOP) and, on
//                                     SIGCONT, returns the half written
//   KVADREL_PROBE_FIFO=PATH           PATH.fifo (a FIFO, a link) is renamed over PATH just before
//   PATH is KVADREL_PROBE_FIFO_WHEN=start|locked  opened for reading: the first time, or the first
//                                     time after a flock was taken
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Wine's server, started by the first program of a run, inherits the preload and outlives
// the run: it would log into (and make again) a log its run has removed. What it does
// belongs to no test.
bool InWineServer() {
  static const bool server = [] {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    const std::string exe = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    return exe.compare(exe.rfind('/') + 1, std::string::npos, "wineserver64") == 0 ||
           exe.compare(exe.rfind('/') + 1, std::string::npos, "wineserver") == 0;
  }();
  return server;
}

void Log(const std::string& line) {
  const char* log = std::getenv("KVADREL_PROBE_LOG");
  if (!log || InWineServer()) return;
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
}

std::string PathOf(int fd) {
  char buffer[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "?";
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// A name relative to a folder's descriptor, as a path.
std::string PathAt(int dir, const char* name) {
  if (name[0] == '/') return name;
  return (dir == AT_FDCWD ? std::string(".") : PathOf(dir)) + "/" + name;
}

bool EndsWith(const std::string& s, const char* end) {
  const std::size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

bool locked = false;    // a flock has been taken
bool fifoDone = false;  // the FIFO was swapped in
bool tmpTaken = false;  // the first temporary name was taken

// Before path is opened for reading.
void MaybeSwapInFifo(const std::string& path) {
  const char* target = Env("KVADREL_PROBE_FIFO");
  const char* when = Env("KVADREL_PROBE_FIFO_WHEN");
  if (!target || fifoDone || path != target) return;
  if (when && std::strcmp(when, "locked") == 0 && !locked) return;
  fifoDone = true;
  static const auto real = Next<int (*)(const char*, const char*)>("rename");
  real((path + ".fifo").c_str(), path.c_str());
  Log("fifo " + path);
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = Next<int (*)(int)>("fsync");
  const std::string path = PathOf(fd);
  Log("fsync " + path);
  if (const char* dir = Env("KVADREL_PROBE_KILL_AT_FSYNC");
      dir && path.compare(0, std::strlen(dir) + 1, std::string(dir) + "/") == 0)
    ::kill(::getpid(), SIGKILL);
  if (const char* dir = Env("KVADREL_PROBE_STOP_AT_FSYNC");
      dir && path.compare(0, std::strlen(dir) + 1, std::string(dir) + "/") == 0) {
    Log("stopped " + std::to_string(::getpid()));
    ::kill(::getpid(), SIGSTOP);
  }
  return real(fd);
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  static bool done = false;
  const char* dir = Env("KVADREL_PROBE_STOP_MID_WRITE");
  if (!dir || done || size < 2) return real(fd, buffer, size, offset);
  const std::string path = PathOf(fd);
  if (path.compare(0, std::strlen(dir) + 1, std::string(dir) + "/") != 0 || EndsWith(path, ".tmp"))
    return real(fd, buffer, size, offset);
  done = true;
  const ssize_t half = real(fd, buffer, size / 2, offset);
  Log("stopped " + std::to_string(::getpid()));
  ::kill(::getpid(), SIGSTOP);
  return half;
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
  return pwrite(fd, buffer, size, offset);
}

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  static const auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  if (const char* path = Env("KVADREL_PROBE_READ_FAILS"); path && PathOf(fd) == path) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, size);
}

extern "C" int close(int fd) {
  static const auto real = Next<int (*)(int)>("close");
  const bool fail = Env("KVADREL_PROBE_CLOSE_FAILS") && EndsWith(PathOf(fd), ".tmp");
  const int r = real(fd);
  if (fail && r == 0) {
    Log("close failed");
    errno = EIO;
    return -1;
  }
  return r;
}

extern "C" int flock(int fd, int operation) {
  static const auto real = Next<int (*)(int, int)>("flock");
  const int r = real(fd, operation);
  if (r == 0 && (operation & LOCK_EX)) locked = true;
  return r;
}

extern "C" int openat(int dir, const char* name, int flags, ...) {
  static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  const std::string path = PathAt(dir, name);
  if ((flags & O_CREAT) && (flags & O_EXCL) && EndsWith(path, ".tmp") &&
      Env("KVADREL_PROBE_TAKE_FIRST_TMP") && !tmpTaken) {
    tmpTaken = true;
    const int taken = real(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (taken >= 0) {
      [[maybe_unused]] const ssize_t n = ::write(taken, "taken", 5);
      ::close(taken);
      Log("taken " + path);
    }
  }
  if ((flags & O_ACCMODE) == O_RDONLY && !(flags & (O_PATH | O_DIRECTORY))) MaybeSwapInFifo(path);
  return real(dir, name, flags, mode);
}

extern "C" FILE* fopen(const char* path, const char* how) {
  static const auto real = Next<FILE* (*)(const char*, const char*)>("fopen");
  if (how[0] == 'r' && !std::strchr(how, '+')) MaybeSwapInFifo(path);
  return real(path, how);
}

extern "C" FILE* fopen64(const char* path, const char* how) {
  static const auto real = Next<FILE* (*)(const char*, const char*)>("fopen64");
  if (how[0] == 'r' && !std::strchr(how, '+')) MaybeSwapInFifo(path);
  return real(path, how);
}

extern "C" int fdatasync(int fd) {
  static const auto real = Next<int (*)(int)>("fdatasync");
  Log("fsync " + PathOf(fd));
  return real(fd);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
  static const auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
  Log("rename " + PathAt(fromDir, from) + " " + PathAt(toDir, to));
  return real(fromDir, from, toDir, to);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = Next<int (*)(const char*, const char*)>("rename");
  Log(std::string("rename ") + from + " " + to);
  return real(from, to);
}
