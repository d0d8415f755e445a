#include "IniLocation.h"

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

std::string IniFileNameFor(const std::string& exeDir) {
  std::string beside = FileInFolder(exeDir, kIniName);  // not const: returned by move
  if (native::CanCreateOrReplace(exeDir, kIniName)) return beside;
  const std::string perUser = UserIniFileName();
  return perUser.empty() ? beside : perUser;
}

}  // namespace core
