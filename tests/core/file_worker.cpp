// SPDX-License-Identifier: MIT
// Another process for the file tests (test::Worker starts it):
//   file_worker hold PATH [write|add TEXT]
//                         takes the update lock of PATH at once and reads PATH, prints
//                         "held" or "not held", and keeps the lock until a line or the
//                         end of its input comes; then, still under the lock, replaces
//                         what it read with TEXT (write) or with TEXT added (add), and ends
//   file_worker append PATH N LINE
//                         N times: under the lock, reads PATH and replaces it with LINE
//                         added at the end
//   file_worker turns PATH N MS
//                         N turns, one right after the other: takes the lock, holds it MS
//                         milliseconds, and replaces PATH with a line added
//   file_worker replace PATH TEXT
//                         replaces PATH (read first) with TEXT, without the lock
//   file_worker count PATH SECTION N
//                         N updates of the ini file, each writing n=1..N in SECTION and
//                         reading it back (exit 10: an update failed; 11: a write was lost)
//   file_worker watch PATH A B
//                         reads PATH over and over until its input ends, then prints
//                         "both" as soon as it has met each of A and B (see below), then
//                         "whole" when every read met the bytes of file A or of file B and
//                         each at least once, "part" when a read met neither, "failed"
//                         when a read failed, else "one"
//   file_worker read PATH
//                         reads PATH once and prints "ok BYTES", "missing" or "failed"
//   file_worker update PATH SECTION KEY VALUE [SEED]
//                         one update of the ini file (SEED its seed), as the game saves:
//                         prints "written", or "failed" when the update failed
//   file_worker as UID GID ...
//                         (Linux) becomes user UID of group GID (its only group) first,
//                         then does what the rest of the line says
// In TEXT, '|' stands for a line break ("\r\n"). Paths come as the C library hands over
// the command line: the tests' are plain ASCII.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#ifdef __linux__
#include <grp.h>
#include <unistd.h>
#endif

#include "IniFile.h"
#include "NativeFile.h"

namespace fs = std::filesystem;
namespace native = core::native;

namespace {

std::string Read(const char* path) {
  std::string bytes;
  native::ReadWholeFile(path, bytes);
  return bytes;
}

std::string Lines(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '|' ? std::string("\r\n") : std::string(1, c);
  return out;
}

#ifdef __linux__
// Whether process pid has path open: it is then waiting for the lock, which is what
// the holder waits for before it lets go. Bounded: the holder goes on after a while.
void AwaitOpenedBy(pid_t pid, const std::string& path) {
  std::error_code ec;
  const fs::path want = fs::weakly_canonical(path, ec);
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code linkError;
      if (fs::read_symlink(it->path(), linkError) == want) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
#endif

// Until a line or the end of the input.
void AwaitWord() {
  for (int c; (c = std::getchar()) != EOF && c != '\n';) {
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __linux__
  if (argc > 4 && std::string(argv[1]) == "as") {
    const auto uid = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
    const auto gid = static_cast<gid_t>(std::strtoul(argv[3], nullptr, 10));
    if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) return 6;
    argc -= 3;
    argv += 3;
  }
#endif
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold" && (argc == 3 || argc == 5)) {
    const native::UpdateLock lock(argv[2], std::chrono::milliseconds(0));
    const std::string seen = Read(argv[2]);
    std::puts(lock.Held() ? "held" : "not held");
    std::fflush(stdout);
    AwaitWord();
    if (argc == 5 && lock.Held()) {
      // The test's waiter has the file open (or, for a missing file, its folder) once it
      // waits. Windows shows no other process's handles: a while must do there.
#ifdef __linux__
      std::error_code ec;
      AwaitOpenedBy(::getppid(),
                    fs::exists(argv[2], ec) ? argv[2] : fs::path(argv[2]).parent_path().string());
#else
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
#endif
      const std::string job = argv[3], text = Lines(argv[4]);
      if (job != "write" && job != "add") return 2;
      if (!native::ReplaceFile(argv[2], seen, job == "write" ? text : seen + text)) return 5;
    }
    return 0;
  }
  if (mode == "append" && argc == 5) {
    const int times = static_cast<int>(std::strtol(argv[3], nullptr, 10));
    const std::string line = std::string(argv[4]) + "\r\n";
    for (int i = 0; i < times; ++i) {
      native::UpdateLock lock(argv[2], std::chrono::seconds(20));
      if (!lock.Held()) return 3;
      std::string bytes;
      if (native::ReadWholeFile(argv[2], bytes) == native::ReadResult::Failed) return 4;
      if (!native::ReplaceFile(argv[2], bytes, bytes + line)) return 5;
    }
    return 0;
  }
  if (mode == "turns" && argc == 5) {
    const int turns = std::atoi(argv[3]);
    for (int i = 0; i < turns; ++i) {
      const native::UpdateLock lock(argv[2], std::chrono::seconds(20));
      if (!lock.Held()) return 3;
      const std::string seen = Read(argv[2]);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[4])));
      if (!native::ReplaceFile(argv[2], seen, seen + "turn\r\n")) return 5;
    }
    return 0;
  }
  if (mode == "replace" && argc == 4) {
    return native::ReplaceFile(argv[2], Read(argv[2]), Lines(argv[3])) ? 0 : 5;
  }
  if (mode == "read" && argc == 3) {
    std::string bytes;
    const native::ReadResult r = native::ReadWholeFile(argv[2], bytes);
    std::printf("%s\n", r == native::ReadResult::Ok ? ("ok " + std::to_string(bytes.size())).c_str()
                        : r == native::ReadResult::Missing ? "missing"
                                                           : "failed");
    return 0;
  }
  if (mode == "update" && (argc == 6 || argc == 7)) {
    core::IniFile ini(argv[2], argc == 7 ? argv[6] : "");
    ini.WriteString(argv[3], argv[4], argv[5]);
    try {
      ini.UpdateFile();
      std::puts("written");
    } catch (const core::IniWriteError&) {
      std::puts("failed");
    }
    return 0;
  }
  if (mode == "count" && argc == 5) {
    const int times = std::atoi(argv[4]);
    for (int i = 1; i <= times; ++i) {
      core::IniFile ini(argv[2]);
      ini.WriteInteger(argv[3], "n", i);
      try {
        ini.UpdateFile();
      } catch (const core::IniWriteError&) {
        return 10;
      }
      if (core::IniFile(argv[2]).ReadInteger(argv[3], "n", -1) != i) return 11;
    }
    return 0;
  }
  if (mode == "watch" && argc == 5) {
    const std::string a = Read(argv[3]), b = Read(argv[4]);
    std::puts("watching");
    std::fflush(stdout);
    // The input's end comes as the reads go on: a thread waits for it.
    std::atomic<bool> end{false};
    std::thread input([&end] {
      AwaitWord();
      end = true;
    });
    bool sawA = false, sawB = false, part = false, failed = false, told = false;
    while (!end) {
      if (sawA && sawB && !told) {
        std::puts("both");
        std::fflush(stdout);
        told = true;
      }
      std::string seen;
      if (native::ReadWholeFile(argv[2], seen) != native::ReadResult::Ok)
        failed = true;
      else if (seen == a)
        sawA = true;
      else if (seen == b)
        sawB = true;
      else
        part = true;
    }
    input.join();
    std::puts(part ? "part" : failed ? "failed" : sawA && sawB ? "whole" : "one");
    return 0;
  }
  std::fputs(
      "usage: file_worker hold PATH [write|add TEXT] | append PATH N LINE"
      " | turns PATH N MS | replace PATH TEXT | count PATH SECTION N | watch PATH A B"
      " | read PATH | update PATH SECTION KEY VALUE [SEED] | as UID GID ...\n",
      stderr);
  return 2;
}
