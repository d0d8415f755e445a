// Another process for the tests of the system's file calls:
//   file_worker hold PATH             takes the update lock of PATH, prints "held" or
//                                     "not held", and keeps it until its input ends
//   file_worker append PATH N LINE    N times: under the lock, reads PATH and replaces
//                                     it with LINE added at the end
// Paths come as the C library hands over the command line: the tests' are plain ASCII.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "NativeFile.h"

namespace native = core::native;

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold" && argc == 3) {
    native::UpdateLock lock(argv[2], std::chrono::milliseconds(0));
    std::puts(lock.Held() ? "held" : "not held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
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
  std::fputs("usage: file_worker hold PATH | append PATH N LINE\n", stderr);
  return 2;
}
