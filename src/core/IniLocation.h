// SPDX-License-Identifier: MIT
// Where the program keeps kvadrel.ini: beside its executable, as it always has, unless
// that folder takes no new file (an installed game under /usr/games, a read-only mount,
// another owner's folder); then in the player's own configuration folder, as the
// original platform redirects a legacy program's writes into its protected folder to a
// per-user store. A build for a distribution's package uses the per-user file always,
// so that the game never writes where the package manager keeps its files.
#pragma once

#include <string>

namespace core {

enum class IniPlacement {
  BesideExecutable,  // unless the folder takes no new file
  PerUser,           // always, where a per-user folder is known
};

// What the build chose (the CMake cache variable KVADREL_INI_LOCATION).
IniPlacement BuiltIniPlacement();

struct IniLocation {
  std::string fileName;  // the file read and written
  // Read in its place until fileName exists, and the base of the first write there: the
  // file beside the executable when the per-user file is used instead of it. Empty when
  // there is none to read.
  std::string seedFileName;
};

// The location for exeDir (the executable's folder, with or without its trailing
// separator). Beside the executable when the folder takes a new file: a file or folder
// in the way there is the player's to see in the error box, not a reason to move. Also
// when the folder takes no new file but holds a file that may be read and written in
// place. Else UserIniFileName(), seeded from the file beside the executable where that
// can be read. With no per-user folder known, the file stays beside the executable.
IniLocation IniLocationFor(const std::string& exeDir, IniPlacement placement = BuiltIniPlacement());

// IniLocationFor(exeDir).fileName.
std::string IniFileNameFor(const std::string& exeDir);

// kvadrel/kvadrel.ini in the per-user configuration folder ($XDG_CONFIG_HOME, else
// ~/.config; %APPDATA% on Windows); empty when that folder is unknown.
std::string UserIniFileName();

}  // namespace core
