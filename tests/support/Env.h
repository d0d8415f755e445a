// SPDX-License-Identifier: MIT
// Sets an environment variable for a test's time (nullptr: unsets it) and puts the old
// value back. On Windows through the wide calls, which keep the characters (the narrow
// ones go through the ANSI code page).
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Files.h"

namespace test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* utf8Value) : name_(Wide(name)) {
#ifdef _WIN32
    if (const wchar_t* old = ::_wgetenv(name_.c_str())) old_ = old;
#else
    if (const char* old = std::getenv(name)) old_ = old;
#endif
    Set(utf8Value ? std::optional<Text>(Wide(utf8Value)) : std::nullopt);
  }
  ScopedEnv(const char* name, const std::optional<std::string>& utf8Value)
      : ScopedEnv(name, utf8Value ? utf8Value->c_str() : nullptr) {}
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
#ifdef _WIN32
  using Text = std::wstring;
  static Text Wide(const char* utf8) { return PathOf(utf8).wstring(); }
  void Set(const std::optional<Text>& value) {
    ::_wputenv_s(name_.c_str(), value ? value->c_str() : L"");
  }
#else
  using Text = std::string;
  static Text Wide(const char* s) { return s; }
  void Set(const std::optional<Text>& value) {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
#endif

  Text name_;
  std::optional<Text> old_;
};

}  // namespace test
