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

}  // namespace

std::string UserIniFileName() {
  std::string path = native::UserConfigHome();
  if (path.empty()) return path;
  if (!EndsWithSeparator(path)) path.push_back(kSeparator);
  return path + kFolderName + kSeparator + kIniName;
}

std::string IniFileNameFor(const std::string& exeDir) {
  std::string beside = exeDir;
  if (beside.empty() || beside.back() != '/') beside.push_back('/');
  beside += kIniName;
  if (native::CanCreateOrReplace(exeDir, kIniName)) return beside;
  const std::string perUser = UserIniFileName();
  return perUser.empty() ? beside : perUser;
}

}  // namespace core
