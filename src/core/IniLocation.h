// Where the program keeps kvadrel.ini: beside its executable, as it always has, unless
// that folder cannot take the file (an installed game under /usr/games, a read-only
// mount); then in the player's own configuration folder, as the original platform
// redirects a legacy program's writes into its protected folder to a per-user store.
#pragma once

#include <string>

namespace core {

// The file kvadrel.ini in exeDir (the executable's folder, with or without its trailing
// separator) when the program may create or replace it there; else UserIniFileName().
// With no per-user folder known, the file stays beside the executable.
std::string IniFileNameFor(const std::string& exeDir);

// kvadrel/kvadrel.ini in the per-user configuration folder ($XDG_CONFIG_HOME, else
// ~/.config; %APPDATA% on Windows); empty when that folder is unknown.
std::string UserIniFileName();

}  // namespace core
