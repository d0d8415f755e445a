// SPDX-License-Identifier: MIT
#include "PrivateHome.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <system_error>
#endif

namespace test {

#ifdef _WIN32

std::string PrivateConfigHome() { return {}; }

#else

namespace {

std::string configHome;

// Set before each test and put back after it. A listener rather than a fixture, so
// that every test of every program has one, including those with fixtures of their own.
class PrivateHome : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvadrel-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "no private home could be made in " << pattern;
      return;
    }
    home_ = pattern;
    configHome = home_ + "/.config";
    std::filesystem::create_directory(configHome);
    Swap("HOME", home_, oldHome_);
    Swap("XDG_CONFIG_HOME", configHome, oldConfig_);
  }

  void OnTestEnd(const testing::TestInfo&) override {
    if (home_.empty()) return;
    Restore("HOME", oldHome_);
    Restore("XDG_CONFIG_HOME", oldConfig_);
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
    home_.clear();
    configHome.clear();
  }

 private:
  static void Swap(const char* name, const std::string& value, std::optional<std::string>& old) {
    const char* was = ::getenv(name);
    old = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv(name, value.c_str(), 1);
  }
  static void Restore(const char* name, const std::optional<std::string>& old) {
    if (old)
      ::setenv(name, old->c_str(), 1);
    else
      ::unsetenv(name);
  }

  std::string home_;
  std::optional<std::string> oldHome_, oldConfig_;
};

// gtest deletes the listeners it holds at exit.
const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new PrivateHome);
  return true;
}();

}  // namespace

std::string PrivateConfigHome() { return configHome; }

#endif

}  // namespace test
