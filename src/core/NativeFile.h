// Files as the ini file needs them, through the system's own calls: POSIX on Linux,
// Win32 on Windows (NativeFilePosix.cpp / NativeFileWin32.cpp; exactly one is built).
//
// Paths are std::string: on POSIX the bytes the system holds, on Windows UTF-8. Nothing
// here knows the ini rules; IniFile sits on top.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace core::native {

enum class ReadResult { Ok, Missing, Failed };

// Reads a whole regular file into out. A missing file is Missing (out empty); a
// directory, pipe or device where the file should be, or a read error, is Failed.
ReadResult ReadWholeFile(const std::string& path, std::string& out);

// Puts newBytes in place of the file at path in one step, so that a reader sees the
// old bytes or the new ones, never a part, and a failure leaves the old file whole.
// oldBytes is what the file held when read, for the folders where only writing in
// place is possible. Returns false on any failure.
bool ReplaceFile(const std::string& path, std::string_view oldBytes, std::string_view newBytes);

}  // namespace core::native
