// Files through POSIX calls: the whole-file read and the atomic replacement of the ini
// file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "NativeFile.h"

namespace core::native {

namespace fs = std::filesystem;

namespace {

bool WriteAll(std::FILE* f, std::string_view bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return false;
  if (std::fflush(f) != 0) return false;
  if (::fsync(::fileno(f)) != 0) return false;
  return true;
}

// Writes over the file itself, for a folder that takes no new file. On failure the old
// bytes are put back as well as can be.
bool WriteInPlace(const fs::path& target, bool existed, std::string_view oldBytes,
                  std::string_view newBytes) {
  std::FILE* f = std::fopen(target.c_str(), existed ? "r+b" : "wbx");
  if (!f) return false;
  std::error_code ec;
  bool ok = WriteAll(f, newBytes);
  if (ok) {
    fs::resize_file(target, newBytes.size(), ec);
    ok = !ec;
  }
  if (!ok) {
    std::rewind(f);
    WriteAll(f, oldBytes);
  }
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    if (existed)
      fs::resize_file(target, oldBytes.size(), ec);
    else
      fs::remove(target, ec);
  }
  return ok;
}

}  // namespace

// Only regular files are read: a directory, a pipe or a device where the file should
// be reads as nothing (and is never written over).
ReadResult ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  if (path.empty()) return ReadResult::Missing;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (st.type() == fs::file_type::not_found) return ReadResult::Missing;
  if (st.type() != fs::file_type::regular) return ReadResult::Failed;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return ReadResult::Failed;
  // Straight into the string, in as few reads as the size allows; a file that grows
  // meanwhile is read on to its end.
  const std::uintmax_t size = fs::file_size(path, ec);
  std::size_t chunk =
      (!ec && size < (std::uintmax_t{1} << 40)) ? static_cast<std::size_t>(size) + 1 : 0;
  if (chunk < (1 << 16)) chunk = 1 << 16;
  std::size_t used = 0;
  while (true) {
    out.resize(used + chunk);
    const std::size_t n = std::fread(out.data() + used, 1, chunk, f);
    used += n;
    if (n < chunk) break;
    chunk = 1 << 20;
  }
  out.resize(used);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    out.clear();
    return ReadResult::Failed;
  }
  return ReadResult::Ok;
}

// Replaces the file with newBytes: a temporary file in the same folder, renamed over
// the old one, so that a failure or a crash leaves either the old file or the new one.
bool ReplaceFile(const std::string& path, std::string_view oldBytes, std::string_view newBytes) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::path target = path;
  // Follow a symbolic link, so that the link stays and its target is updated.
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::canonical(target, ec);
    if (!ec) target = std::move(resolved);
  }
  const fs::file_status st = fs::status(target, ec);
  const bool existed = st.type() != fs::file_type::not_found;
  if (existed && st.type() != fs::file_type::regular) return false;
  // A read-only file is not replaced behind its owner's back.
  if (existed && ::access(target.c_str(), W_OK) != 0) return false;

  const fs::path temp = target.string() + ".tmp";
  // A temporary file left behind by a crash is ours to replace; anything else there
  // (a directory, say) is not touched.
  const fs::file_status tempSt = fs::symlink_status(temp, ec);
  if (tempSt.type() == fs::file_type::regular || tempSt.type() == fs::file_type::symlink)
    fs::remove(temp, ec);
  std::FILE* f = std::fopen(temp.c_str(), "wbx");
  if (!f) return WriteInPlace(target, existed, oldBytes, newBytes);

  bool ok = WriteAll(f, newBytes);
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    // A full disk or a size limit: the in-place write would fail the same way, after
    // having cut the old file.
    fs::remove(temp, ec);
    return false;
  }
  if (existed) fs::permissions(temp, st.permissions(), fs::perm_options::replace, ec);
  fs::rename(temp, target, ec);
  if (!ec) return true;
  fs::remove(temp, ec);
  // Some files cannot be replaced but can be written (a file mounted on its own).
  return WriteInPlace(target, existed, oldBytes, newBytes);
}

}  // namespace core::native
