// SPDX-License-Identifier: MIT
#include "IniLocation.h"

#include <utility>

#include "NativeFile.h"

namespace core {

namespace {

constexpr const char* kIniName = "kvadrel.ini";
constexpr const char* kFolderName = "kvadrel";
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == kSeparator);
}

// The folder and a file name in it, joined with the folder's own separator. Windows
// takes '\' and '/' alike: a folder ending in either needs none, and one spelt with '/'
// (as Qt spells paths) goes on with '/'.
std::string FileInFolder(std::string folder, const char* name) {
  if (!EndsWithSeparator(folder)) {
    const std::size_t last = folder.find_last_of("\\/");
    folder.push_back(last != std::string::npos && folder[last] == '/' ? '/' : kSeparator);
  }
  return folder + name;
}

}  // namespace

std::string UserIniFileName() {
  std::string path = native::UserConfigHome();
  if (path.empty()) return path;
  if (!EndsWithSeparator(path)) path.push_back(kSeparator);
  return path + kFolderName + kSeparator + kIniName;
}

IniPlacement BuiltIniPlacement() {
#ifdef KVADREL_INI_PER_USER
  return IniPlacement::PerUser;
#else
  return IniPlacement::BesideExecutable;
#endif
}

IniLocation IniLocationFor(const std::string& exeDir, IniPlacement placement) {
  std::string beside = FileInFolder(exeDir, kIniName);
  std::string perUser = UserIniFileName();
  // Some path for the error box to name, where the player can see what failed.
  if (perUser.empty()) return {std::move(beside), {}};
  if (placement == IniPlacement::BesideExecutable) {
    if (native::FolderTakesNewFile(exeDir, kIniName)) return {std::move(beside), {}};
    // Written in place, in a folder that takes no new file.
    if (native::CanCreateOrReplace(exeDir, kIniName) && native::CanRead(beside))
      return {std::move(beside), {}};
  }
  // The player's old file is not lost: it stands in until the per-user one exists.
  std::string seed = native::CanRead(beside) ? std::move(beside) : std::string();
  return {std::move(perUser), std::move(seed)};
}

std::string IniFileNameFor(const std::string& exeDir) { return IniLocationFor(exeDir).fileName; }

}  // namespace core
