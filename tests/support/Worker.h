// SPDX-License-Identifier: MIT
// Another process for the file tests: the file_worker program beside the test
// executable (tests/core/file_worker.cpp says what it does), started on POSIX and on
// Windows alike, with its input and output through pipes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

class Worker {
 public:
  explicit Worker(const std::vector<std::string>& args);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Its next line of output, without the line break; empty at its end.
  std::string ReadLine();
  // Whether output waits to be read (a line begun at least), within limitMs.
  bool HasOutput(int limitMs = 0);
  // A line to its input.
  void Send(const std::string& line);
  void CloseInput();
  // Waits for its end, at most a minute: its exit code, or -1 when it never ran or had
  // to be killed.
  int Wait();
  // Ends it as a crash would, with nothing let go on its side.
  void Kill();

 private:
#ifdef _WIN32
  void* process_ = nullptr;
  void* toChild_ = nullptr;
  void* fromChild_ = nullptr;
#else
  int pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
#endif
};

}  // namespace test
