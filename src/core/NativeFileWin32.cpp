// SPDX-License-Identifier: MIT
// Files through Win32 calls. Paths arrive as UTF-8 and are handed to the wide calls as
// UTF-16; a path too long for the plain form goes in the \\?\ form.
// For rand_s, the system's random numbers.
#define _CRT_RAND_S
#include <stdlib.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
// The A/W macro of the system's ReplaceFile would rename ours.
#undef ReplaceFile

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "NativeFile.h"

namespace core::native {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// UTF-8 to UTF-16; false when the bytes are not UTF-8 (such a path names no file).
bool Widen(std::string_view utf8, std::wstring& out) {
  out.clear();
  if (utf8.empty()) return true;
  if (utf8.size() > 0x7FFFFFFF) return false;
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                               static_cast<int>(utf8.size()), out.data(), n) == n;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty() || wide.size() > 0x7FFFFFFF) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

// The name the wide calls take. Beyond MAX_PATH the plain form fails on systems without
// long path support, so a long path is made absolute and given the \\?\ form. The
// names made from a file's (its lock, 5 characters more; its temporary file
// ".save~<six>.tmp", 16 more: at most kRoom) are made by appending to the file's own
// native name, never converted alone: the plain form drops a trailing '.' or ' ' of a
// component where the \\?\ form keeps it, so two forms of one spelling can name two
// folders.
constexpr std::size_t kRoom = 16;  // also more than the 12 an 8.3 name needs below a folder

bool NativeName(std::string_view utf8, std::wstring& out) {
  if (!Widen(utf8, out) || out.empty()) return false;
  if (out.size() + kRoom < MAX_PATH || out.rfind(L"\\\\?\\", 0) == 0) return true;
  const DWORD need = ::GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
  if (need == 0) return true;
  std::wstring full(need, L'\0');
  const DWORD got = ::GetFullPathNameW(out.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return true;
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0)
    out = L"\\\\?\\UNC\\" + full.substr(2);
  else
    out = L"\\\\?\\" + full;
  return true;
}

bool IsMissingError(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Whether the process is granted access (FILE_GENERIC_READ, FILE_GENERIC_WRITE) to path
// by the file's security descriptor. Asked of the descriptor, not by opening the file,
// so that no other program holding the file without sharing it can answer instead.
// False when it cannot be told.
bool Granted(const std::wstring& path, DWORD access) {
  constexpr SECURITY_INFORMATION kWhat =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD need = 0;
  ::GetFileSecurityW(path.c_str(), kWhat, nullptr, 0, &need);
  if (need == 0) return false;
  std::vector<BYTE> sd(need);
  if (!::GetFileSecurityW(path.c_str(), kWhat, sd.data(), need, &need)) return false;
  HANDLE process = nullptr, token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process))
    return false;
  const bool duplicated = ::DuplicateToken(process, SecurityImpersonation, &token) != 0;
  ::CloseHandle(process);
  if (!duplicated) return false;
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  DWORD desired = access;
  ::MapGenericMask(&desired, &mapping);
  alignas(PRIVILEGE_SET) BYTE privileges[256] = {};
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL status = FALSE;
  const bool checked = ::AccessCheck(sd.data(), token, desired, &mapping,
                                     reinterpret_cast<PRIVILEGE_SET*>(privileges), &privilegesSize,
                                     &granted, &status) != 0;
  ::CloseHandle(token);
  return checked && status;
}

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      h_ = other.Release();
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  HANDLE Release() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    if (!valid()) return true;
    const bool ok = ::CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

bool WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool Rewind(HANDLE h) {
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) != 0;
}

// Tries fn, which opens a file, while it fails with a sharing violation (another program
// has the file open in a way that bars this one), until deadline.
template <typename Open>
HANDLE OpenPastSharing(Open fn, DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  DWORD pause = 1;
  while (true) {
    const HANDLE h = fn();
    if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_SHARING_VIOLATION ||
        ::GetTickCount64() >= deadline)
      return h;
    ::Sleep(pause);
    pause = std::min<DWORD>(pause * 2, 5);
  }
}

// How long a reader waits out a write in place (as the update lock's wait), and a write in
// place waits for readers already at work, which hold the file for a read's time only.
constexpr DWORD kInPlaceWaitMs = 3000;
constexpr DWORD kReadersWaitMs = 200;

// Writes over the file itself, for a folder that takes no new file, or a file that
// cannot be replaced. While it writes, no one may open the file: the game's readers meet
// a sharing violation and try again (ReadWholeFile), so none reads it half written. A
// program that keeps the file open to read it (often why the rename failed) holds it
// past the wait: the file is then written sharing reads, as such a holder could meet it
// half written in any case. A kill or a power loss in the middle can still tear it: with
// no second file, its first bytes go from old to new by writes that can be cut. On
// failure the old bytes are put back as well as can be.
bool WriteInPlace(const std::wstring& target, bool existed, std::string_view oldBytes,
                  std::string_view newBytes) {
  const auto open = [&](DWORD share) {
    return ::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                         existed ? OPEN_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  Handle f(OpenPastSharing([&] { return open(0); }, kReadersWaitMs));
  if (!f.valid() && ::GetLastError() == ERROR_SHARING_VIOLATION) f = Handle(open(FILE_SHARE_READ));
  if (!f.valid()) return false;
  bool ok = WriteAll(f.get(), newBytes) && ::SetEndOfFile(f.get()) && ::FlushFileBuffers(f.get());
  if (!ok) {
    if (Rewind(f.get()) && WriteAll(f.get(), oldBytes)) ::SetEndOfFile(f.get());
    ::FlushFileBuffers(f.get());
  }
  if (!f.Close()) ok = false;
  if (!ok && !existed) ::DeleteFileW(target.c_str());
  return ok;
}

// The file a link or junction leads to, so that the link stays and its target is
// updated; the path itself when it is no link or leads nowhere.
std::wstring FinalTarget(const std::wstring& path) {
  Handle h(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
  if (!h.valid()) return path;
  const DWORD need = ::GetFinalPathNameByHandleW(h.get(), nullptr, 0, FILE_NAME_NORMALIZED);
  if (need == 0) return path;
  std::wstring final(need, L'\0');
  const DWORD got = ::GetFinalPathNameByHandleW(h.get(), final.data(), need, FILE_NAME_NORMALIZED);
  if (got == 0 || got >= need) return path;
  final.resize(got);
  return final;
}

// Whether the object's owner is this user, or the owner this user's new files get (the
// administrators' group for an elevated administrator).
bool OwnedByThisUser(HANDLE object) {
  DWORD need = 0;
  ::GetKernelObjectSecurity(object, OWNER_SECURITY_INFORMATION, nullptr, 0, &need);
  if (need == 0) return false;
  std::vector<BYTE> sd(need);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetKernelObjectSecurity(object, OWNER_SECURITY_INFORMATION, sd.data(), need, &need) ||
      !::GetSecurityDescriptorOwner(sd.data(), &owner, &defaulted) || !owner)
    return false;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  bool own = false;
  for (const TOKEN_INFORMATION_CLASS what : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    ::GetTokenInformation(token, what, nullptr, 0, &size);
    if (size == 0) continue;
    std::vector<BYTE> info(size);
    if (!::GetTokenInformation(token, what, info.data(), size, &size)) continue;
    const PSID sid = what == TokenUser ? reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid
                                       : reinterpret_cast<TOKEN_OWNER*>(info.data())->Owner;
    if (::EqualSid(sid, owner)) own = true;
  }
  ::CloseHandle(token);
  return own;
}

bool IsLink(DWORD attrs) {
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Whether native, a link or junction in the file's place, is this user's own. Another
// user's is never followed: an administrator's save would write whatever file of the
// administrator's a player's link leads to.
bool OwnLink(const std::wstring& native) {
  Handle h(::CreateFileW(native.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return h.valid() && OwnedByThisUser(h.get());
}

// The file a name stands for: the target of a link of this user's own, which the
// replacement writes; false for another user's link. The lock and the temporary files
// go beside the target, so that two links to one file share one lock.
bool FileBehind(const std::wstring& native, std::wstring& out) {
  if (!IsLink(::GetFileAttributesW(native.c_str()))) {
    out = native;
    return true;
  }
  if (!OwnLink(native)) return false;
  out = FinalTarget(native);
  return true;
}

// Deletes the file open through f, and closes it.
void DeleteThrough(Handle& f) {
  FILE_DISPOSITION_INFO gone{TRUE};
  ::SetFileInformationByHandle(f.get(), FileDispositionInfo, &gone, sizeof gone);
  f.Close();
}

// Six characters no other writer picks at the same time (and if one did, CREATE_NEW
// would tell).
std::wstring RandomPart() {
  static constexpr wchar_t kChars[] =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<unsigned> counter{0};
  unsigned low = 0, high = 0;
  if (::rand_s(&low) != 0 || ::rand_s(&high) != 0) {
    low = static_cast<unsigned>(::GetTickCount64()) ^ (counter.fetch_add(1) << 16);
    high = static_cast<unsigned>(::GetCurrentProcessId());
  }
  std::uint64_t bits = (static_cast<std::uint64_t>(high) << 32) | low;
  std::wstring part;
  for (int i = 0; i < 6; ++i, bits /= 62) part += kChars[bits % 62];
  return part;
}

// Creates the empty file "<target>.save~<six random characters>.tmp" beside target, a name
// of this writer's own, so that no writer takes another's for a crash leftover. Open
// for writing and deleting, shared for the rename and, once it is renamed, for the
// readers of the file. An invalid handle when the folder takes no new file.
HANDLE CreateTemporaryFile(const std::wstring& target, std::wstring& temp, DWORD flags) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    temp = target + L".save~" + RandomPart() + L".tmp";
    const HANDLE h =
        ::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  temp.clear();
  return INVALID_HANDLE_VALUE;
}

// The security descriptor of path, with what of it.
bool SecurityOf(const std::wstring& path, SECURITY_INFORMATION what, std::vector<BYTE>& sd) {
  DWORD need = 0;
  ::GetFileSecurityW(path.c_str(), what, nullptr, 0, &need);
  if (need == 0) return false;
  sd.resize(need);
  return ::GetFileSecurityW(path.c_str(), what, sd.data(), need, &need) != 0;
}

bool SameSid(PSID a, PSID b) { return (!a && !b) || (a && b && ::EqualSid(a, b)); }

// Puts the old file's owner, group and access list on the new one before the rename,
// which brings the new file's own in place of the old one's: so a file saved by another
// account (an administrator's, a member of a group) stays its owner's and keeps who may
// use it. The owner and group are set only where they differ, which takes a privilege
// that an ordinary account lacks: false then, and the file is written in place, which
// keeps its descriptor, rather than handed over.
bool TakeSecurityOf(const std::wstring& from, const std::wstring& to) {
  constexpr SECURITY_INFORMATION kWhat =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  std::vector<BYTE> old, now;
  if (!SecurityOf(from, kWhat, old))
    return ::GetLastError() == ERROR_NOT_SUPPORTED;  // a file system without security
  if (!SecurityOf(to, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, now)) return false;
  PSID oldOwner = nullptr, oldGroup = nullptr, owner = nullptr, group = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(old.data(), &oldOwner, &defaulted) ||
      !::GetSecurityDescriptorGroup(old.data(), &oldGroup, &defaulted) ||
      !::GetSecurityDescriptorOwner(now.data(), &owner, &defaulted) ||
      !::GetSecurityDescriptorGroup(now.data(), &group, &defaulted))
    return false;
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  if (oldOwner && !SameSid(oldOwner, owner)) what |= OWNER_SECURITY_INFORMATION;
  if (oldGroup && !SameSid(oldGroup, group)) what |= GROUP_SECURITY_INFORMATION;
  if (::SetFileSecurityW(to.c_str(), what, old.data())) return true;
  return ::GetLastError() == ERROR_NOT_SUPPORTED;  // as above: nothing to keep
}

// The rename of the new file over the old one. A reader, a backup or a scanner that
// holds the old file for a moment makes it fail; it is tried again for a short while
// (about a fifth of a second in all) before the caller writes in place.
bool MoveOver(const std::wstring& temp, const std::wstring& target) {
  DWORD pause = 1;
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(temp.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD error = ::GetLastError();
    const bool passing = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                         error == ERROR_LOCK_VIOLATION;
    if (!passing || attempt == 9) return false;
    ::Sleep(pause);
    pause = std::min<DWORD>(pause * 2, 50);
  }
}

}  // namespace

// Only regular files are read: a directory or a device where the file should be reads
// as nothing (and is never written over). Others may write or replace the file while
// it is read.
ReadResult ReadWholeFile(const std::string& path, std::string& out, ReadWait /*wait*/) {
  out.clear();
  if (path.empty()) return ReadResult::Missing;
  std::wstring name;
  if (!NativeName(path, name)) return ReadResult::Failed;
  const DWORD attrs = ::GetFileAttributesW(name.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return IsMissingError(::GetLastError()) ? ReadResult::Missing : ReadResult::Failed;
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) || (IsLink(attrs) && !OwnLink(name)))
    return ReadResult::Failed;
  // A write in place shares the file with no one while it lasts: waited out, bounded.
  Handle f(OpenPastSharing(
      [&] {
        return ::CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
      },
      kInPlaceWaitMs));
  if (!f.valid())
    return IsMissingError(::GetLastError()) ? ReadResult::Missing : ReadResult::Failed;
  if (::GetFileType(f.get()) != FILE_TYPE_DISK) return ReadResult::Failed;

  // Straight into the string, in as few reads as the size allows; a file that grows
  // meanwhile is read on to its end.
  LARGE_INTEGER size{};
  std::size_t chunk = 1 << 16;
  if (::GetFileSizeEx(f.get(), &size) && size.QuadPart >= 0 && size.QuadPart < (1LL << 40))
    chunk = std::max<std::size_t>(chunk, static_cast<std::size_t>(size.QuadPart) + 1);
  std::size_t used = 0;
  while (true) {
    out.resize(used + chunk);
    std::size_t got = 0;
    bool failed = false;
    while (got < chunk) {
      const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(chunk - got, 1u << 30));
      DWORD n = 0;
      if (!::ReadFile(f.get(), out.data() + used + got, ask, &n, nullptr)) {
        failed = true;
        break;
      }
      if (n == 0) break;
      got += n;
    }
    used += got;
    if (failed) {
      out.clear();
      return ReadResult::Failed;
    }
    if (got < chunk) break;
    chunk = 1 << 20;
  }
  out.resize(used);
  return ReadResult::Ok;
}

// Replaces the file with newBytes: a temporary file in the same folder, flushed to the
// disk, then renamed over the old one in one step, through to the disk, so that a
// failure or a crash leaves either the old file or the new one. The new file takes the
// old one's attributes (hidden, say) and its security descriptor.
bool ReplaceFile(const std::string& path, std::string_view oldBytes, std::string_view newBytes) {
  if (path.empty()) return false;
  std::wstring target;
  if (!NativeName(path, target)) return false;
  DWORD attrs = ::GetFileAttributesW(target.c_str());
  if (IsLink(attrs)) {
    if (!OwnLink(target)) return false;
    target = FinalTarget(target);
    attrs = ::GetFileAttributesW(target.c_str());
  }
  if (attrs == INVALID_FILE_ATTRIBUTES && !IsMissingError(::GetLastError())) return false;
  const bool existed = attrs != INVALID_FILE_ATTRIBUTES;
  if (existed && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // A device name ("NUL", "CON") is no file to write over.
  if (existed) {
    Handle probe(::CreateFileW(target.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (probe.valid() && ::GetFileType(probe.get()) != FILE_TYPE_DISK) return false;
  }
  // A read-only file is not replaced behind its owner's back.
  if (existed && (attrs & FILE_ATTRIBUTE_READONLY)) return false;

  std::wstring temp;
  Handle f(CreateTemporaryFile(target, temp, FILE_ATTRIBUTE_NORMAL));
  if (!f.valid()) return WriteInPlace(target, existed, oldBytes, newBytes);

  // The handle stays open to the end: it was opened with the right to delete the file,
  // which the old file's access list, once put on it, may no longer grant.
  if (!WriteAll(f.get(), newBytes) || !::FlushFileBuffers(f.get())) {
    // A full disk: the in-place write would fail the same way, after having cut the
    // old file.
    DeleteThrough(f);
    return false;
  }
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  // Not ReplaceFileW: failing half-way, it can leave the old file gone or under another
  // name.
  if (!existed || TakeSecurityOf(target, temp)) {
    if (existed && (attrs & kKept)) ::SetFileAttributesW(temp.c_str(), attrs & kKept);
    if (MoveOver(temp, target)) {
      // The bytes were flushed before the move and are in place: a close that fails now
      // loses nothing, and an error box would tell the player a save failed that did not.
      f.Close();
      return true;
    }
    ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  DeleteThrough(f);
  // Some files cannot be replaced but can be written (one another program holds open
  // without letting it be deleted, one whose owner cannot be given to a new file).
  return WriteInPlace(target, ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES,
                      oldBytes, newBytes);
}

// The temporary files "<name>.save~<six characters>.tmp" beside path that writers which
// died before their rename left; only the game makes such names (a file of the player's,
// "kvadrel.ini.backup.tmp", or an earlier version's "<name>.<six characters>.tmp", which
// nothing tells from the player's, is left). A writer makes one only while it holds the update
// lock, so its holder finds none of a living writer's; the age guard spares a writer that does not
// take the lock (an older copy of the game).
void RemoveStaleTemporaryFiles(const std::string& path) {
  std::wstring target;
  if (path.empty() || !NativeName(path, target) || !FileBehind(target, target)) return;
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring name = target.substr(folder.size());
  WIN32_FIND_DATAW found;
  const std::wstring infix = L".save~";
  const std::wstring pattern = target + infix + L"??????.tmp";
  const HANDLE h = ::FindFirstFileW(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  constexpr std::uint64_t kStale = 10ull * 10000000ull;  // 10 s in 100 ns units
  do {
    const std::wstring foundName = found.cFileName;
    // The pattern matches the short names too, and '?' any character: the long name must
    // be the game's own.
    const std::size_t random = name.size() + infix.size();
    if (foundName.size() != random + 10 ||
        _wcsnicmp(foundName.c_str(), (name + infix).c_str(), random) != 0 ||
        !std::all_of(foundName.begin() + static_cast<std::ptrdiff_t>(random),
                     foundName.begin() + static_cast<std::ptrdiff_t>(random + 6),
                     [](wchar_t c) { return c < 128 && std::isalnum(static_cast<int>(c)); }) ||
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      continue;
    if (ticks(found.ftLastWriteTime) + kStale > ticks(now)) continue;
    ::DeleteFileW((folder + foundName).c_str());
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
}

// The lock is a byte locked with LockFileEx: it goes with the handle, so the system
// drops it however a holder ends. The byte lies in "kvadrel.ini.lock" beside the file,
// a hidden file that is made once and stays: no holder deletes it, so its name always
// leads every holder and waiter to the same file. (A lock file deleted on its last
// close would not: on Windows the first holder's close makes it delete-pending, and a
// newcomer, unable to open it, would take some other lock while a waiter gets this
// one.) Only where the folder cannot hold the lock file (no such file there, and none
// may be made; or a folder of that name in the way) does the byte lie far beyond the
// end of the file itself, where it bars no reader or writer of the file's bytes (and in
// such a folder the file is written in place); any other failure to open the lock file
// is waited out, up to the deadline.
namespace {

constexpr DWORD kLockedByteHigh = 0x40000000;  // at 2^62

bool TryLock(HANDLE h) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockedByteHigh;
  return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// After the lock file failed to open: whether that is because the folder cannot hold
// it, as every writer finds alike.
bool NoRoomForLockFile(const std::wstring& lockFile) {
  const DWORD attrs = ::GetFileAttributesW(lockFile.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return IsMissingError(::GetLastError());
}

// What changes when a writer ahead puts a new file in place: its time and its size.
std::uint64_t Progress(const std::wstring& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return 0;
  const std::uint64_t time =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  const std::uint64_t size =
      (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return time ^ (size * 31);
}

}  // namespace

// The timeout counts from the last progress of the writers ahead, as on POSIX: each
// replacement of the file by one of them gives the waiter its time again (up to ten
// times it in all), so a waiter behind a queue of writers that all go on does not give
// up, while one behind a stuck holder gives up after the timeout.
UpdateLock::UpdateLock(const std::string& path, std::chrono::milliseconds timeout) {
  std::wstring file;
  if (path.empty() || !NativeName(path, file) || !FileBehind(file, file)) return;
  const std::wstring lockFile = file + L".lock";
  constexpr int kQueueTurns = 10;
  const auto start = std::chrono::steady_clock::now();
  const auto last = start + timeout * kQueueTurns;
  auto deadline = start + timeout;
  std::uint64_t seen = Progress(file);
  Handle h;
  DWORD pause = 1;
  while (true) {
    if (!h.valid()) {
      // Reading is enough for LockFileEx, so a lock file made read-only serves too; it
      // is never shared for deletion, so nobody deletes it under a holder.
      h = Handle(::CreateFileW(lockFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr));
      if (!h.valid() && NoRoomForLockFile(lockFile)) {
        h = Handle(::CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) return;
      }
    }
    if (h.valid()) {
      if (TryLock(h.get())) {
        handle_ = reinterpret_cast<std::intptr_t>(h.Release());
        held_ = true;
        return;
      }
      if (::GetLastError() != ERROR_LOCK_VIOLATION) return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (const std::uint64_t progress = Progress(file); progress != seen) {
      seen = progress;
      deadline = std::min(last, std::max(deadline, now + timeout));
    }
    if (now >= deadline) return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    ::Sleep(static_cast<DWORD>(std::min<long long>(pause, left)));
    pause = std::min<DWORD>(pause * 2, 20);
  }
}

UpdateLock::~UpdateLock() {
  if (handle_ == -1) return;
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at{};
  at.OffsetHigh = kLockedByteHigh;
  ::UnlockFileEx(h, 0, 1, 0, &at);
  ::CloseHandle(h);
}

namespace {

// The native name of the file name in the folder dir.
bool NativeNameIn(const std::string& dir, const std::string& name, std::wstring& native) {
  std::wstring folder, file;
  if (dir.empty() || name.empty() || !Widen(dir, folder) || !Widen(name, file)) return false;
  std::wstring target = folder;
  if (target.back() != L'\\' && target.back() != L'/') target.push_back(L'\\');
  target += file;
  return NativeName(Narrow(target), native);
}

// Whether a temporary file of the file target can be made beside it, tried with one
// that is gone when its handle closes: a new name, which no other program can hold.
bool TakesTemporaryFileOf(const std::wstring& target) {
  std::wstring probe;
  Handle f(
      CreateTemporaryFile(target, probe, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE));
  return f.valid();
}

}  // namespace

// An existing file: whether it may be written (the replace falls back to writing it in
// place where the folder takes no new file), by its attributes and access rights, and by
// opening it for writing, unchanged: a guard that bars writes beyond the access list (a
// protected folder) refuses that open, where every save would then fail. An open that
// another program's sharing refuses for the moment is no such refusal. No file yet:
// whether the folder takes one, by making one.
bool CanCreateOrReplace(const std::string& dir, const std::string& name) {
  std::wstring native;
  if (!NativeNameIn(dir, name, native)) return false;
  const DWORD attrs = ::GetFileAttributesW(native.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
    if (IsLink(attrs) && !OwnLink(native)) return false;
    if (!Granted(native, FILE_GENERIC_READ | FILE_GENERIC_WRITE)) return false;
    const Handle f(::CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return f.valid() || ::GetLastError() == ERROR_SHARING_VIOLATION;
  }
  if (!IsMissingError(::GetLastError())) return false;
  return TakesTemporaryFileOf(native);
}

bool FolderTakesNewFile(const std::string& dir, const std::string& name) {
  std::wstring native;
  return NativeNameIn(dir, name, native) && TakesTemporaryFileOf(native);
}

bool CanRead(const std::string& path) {
  std::wstring native;
  if (path.empty() || !NativeName(path, native)) return false;
  const DWORD attrs = ::GetFileAttributesW(native.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) &&
         (!IsLink(attrs) || OwnLink(native)) && Granted(native, FILE_GENERIC_READ);
}

// Each missing folder from the top down, as CreateDirectoryW makes one level at a time.
bool EnsureFolderOf(const std::string& path) {
  std::wstring wide;
  if (!Widen(path, wide)) return false;
  const std::size_t cut = wide.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return true;  // the current folder
  std::wstring folder = wide.substr(0, cut);
  // Where the folders below the root start: after "C:\", "\\server\share\" or "\".
  std::size_t from = 0;
  if (folder.size() >= 2 && folder[1] == L':') {
    from = 2;
  } else if (folder.rfind(L"\\\\", 0) == 0 || folder.rfind(L"//", 0) == 0) {
    from = folder.find_first_of(L"\\/", 2);
    from = from == std::wstring::npos ? folder.size() : folder.find_first_of(L"\\/", from + 1);
    if (from == std::wstring::npos) from = folder.size();
  }
  while (from < folder.size() && (folder[from] == L'\\' || folder[from] == L'/')) ++from;
  while (from < folder.size()) {
    std::size_t end = folder.find_first_of(L"\\/", from);
    if (end == std::wstring::npos) end = folder.size();
    std::wstring native;
    if (!NativeName(Narrow(folder.substr(0, end)), native)) return false;
    // Below a file, or where no folder may be made, this fails, and so does the check
    // at the end.
    if (::GetFileAttributesW(native.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !::CreateDirectoryW(native.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
    from = end + 1;
  }
  if (folder.empty()) return true;  // the root of the current drive
  std::wstring native;
  if (!NativeName(Narrow(folder), native)) return false;
  const DWORD attrs = ::GetFileAttributesW(native.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// %APPDATA%, as the environment names it (so a session or a test can move it), else
// the roaming application data folder the shell knows.
std::string UserConfigHome() {
  const DWORD need = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
  if (need > 1) {
    std::wstring value(need, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(L"APPDATA", value.data(), need);
    // Only an absolute folder: "C:\..." or "\\server\share\...".
    const bool drive = got >= 3 && value[1] == L':' && (value[2] == L'\\' || value[2] == L'/');
    const bool share = got >= 3 && value[0] == L'\\' && value[1] == L'\\';
    const bool absolute = drive || share;
    if (got < need && absolute) {
      value.resize(got);
      while (value.size() > 3 && (value.back() == L'\\' || value.back() == L'/')) value.pop_back();
      return Narrow(value);
    }
  }
  PWSTR known = nullptr;
  std::string home;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &known)))
    home = Narrow(known);
  ::CoTaskMemFree(known);
  return home;
}

}  // namespace core::native
