// SPDX-License-Identifier: MIT
#include "Files.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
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

}  // namespace test
