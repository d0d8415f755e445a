// SPDX-License-Identifier: MIT
// Every test runs with a home of its own: HOME and XDG_CONFIG_HOME name a fresh folder
// made before the test starts and removed after it (PrivateHome.cpp, linked into every
// test program), so that a per-user kvadrel.ini is the test's own, never the player's
// and never another test's.
#pragma once

#include <string>

namespace test {

// True in a build configured with KVADREL_INI_LOCATION=user, as the Debian package is.
#ifdef KVADREL_TEST_INI_PER_USER
inline constexpr bool kPerUserBuild = true;
#else
inline constexpr bool kPerUserBuild = false;
#endif

// The running test's $XDG_CONFIG_HOME, "<its home>/.config"; empty on Windows, where
// the tests keep the system's folders.
std::string PrivateConfigHome();

}  // namespace test
