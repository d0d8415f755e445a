// Takes the update lock of the file named by its argument and holds it until its
// standard input ends (or it is killed), so that the lock tests meet a holder in
// another process. Prints "held" or "not held" once it has tried.
#include <chrono>
#include <cstdio>

#include "NativeFile.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  core::native::UpdateLock lock(argv[1], std::chrono::milliseconds(0));
  std::puts(lock.Held() ? "held" : "not held");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
