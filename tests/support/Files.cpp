// SPDX-License-Identifier: MIT
#include "Files.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace test {

std::vector<std::string> FolderEntries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
#ifdef _WIN32
  // Listed by the system itself: the C library lists no folder past MAX_PATH.
  WIN32_FIND_DATAW found;
  const std::wstring pattern = L"\\\\?\\" + std::filesystem::absolute(dir).native() + L"\\*";
  const HANDLE h = ::FindFirstFileW(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return {"<cannot list>"};
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(PathText(std::filesystem::path(name)));
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
#else
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(PathText(e.path().filename()));
#endif
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32
HeldTemporary::HeldTemporary(const std::string& /*path*/) {}
HeldTemporary::~HeldTemporary() = default;
#else
HeldTemporary::HeldTemporary(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot hold " << path;
}
HeldTemporary::~HeldTemporary() {
  if (fd_ >= 0) ::close(fd_);
}
#endif

}  // namespace test
