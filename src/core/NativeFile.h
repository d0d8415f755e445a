// SPDX-License-Identifier: MIT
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

// How a read meets a write in place (ReplaceFile's last resort, which a reader could
// otherwise see half done).
enum class ReadWait {
  ForWriter,        // waits, bounded, until a write in place is done; Failed if it never is
  UnderUpdateLock,  // the caller holds the update lock, which every writer in place holds
};

// Reads a whole regular file into out. A missing file is Missing (out empty); a
// directory, pipe or device where the file should be, a read error, or a write in place
// that does not end within a few seconds, is Failed.
ReadResult ReadWholeFile(const std::string& path, std::string& out,
                         ReadWait wait = ReadWait::ForWriter);

// Puts newBytes in place of the file at path in one step, so that a reader sees the
// old bytes or the new ones, never a part, and a failure leaves the old file whole.
// oldBytes is what the file held when read, for the folders where only writing in
// place is possible. Returns false on any failure.
bool ReplaceFile(const std::string& path, std::string_view oldBytes, std::string_view newBytes);

// Removes the temporary files beside path ("kvadrel.ini.<six characters>.tmp") that
// writers which died before their rename left, once they are older than a few seconds.
// For the holder of the update lock only: no living writer has such a file then.
void RemoveStaleTemporaryFiles(const std::string& path);

// Holds, across processes, the one update of a file at a time (re-read, apply,
// replace). Advisory: every writer of the file takes it; readers need not.
class UpdateLock {
 public:
  // Waits for the lock over updates of path until timeout has passed without another
  // writer's update (POSIX: at most ten times timeout in all); Held() tells whether it
  // was had.
  UpdateLock(const std::string& path, std::chrono::milliseconds timeout);
  ~UpdateLock();
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

  bool Held() const { return held_; }

 private:
  std::intptr_t handle_ = -1;  // a file descriptor, or a HANDLE on Windows
  bool held_ = false;
};

// Whether the program may create a file called name in the folder dir, or replace it
// there when it exists.
bool CanCreateOrReplace(const std::string& dir, const std::string& name);

// Whether the program may add new files to the folder dir (an existing folder), such as
// the temporary files of the file called name there.
bool FolderTakesNewFile(const std::string& dir, const std::string& name);

// Whether path is a regular file the program may read (through a link, as ReadWholeFile
// follows it). Asked of the system's permissions, not by opening the file, which another
// program holding it could make fail for a moment.
bool CanRead(const std::string& path);

// Makes the folder that holds path, and the folders above it, where missing.
bool EnsureFolderOf(const std::string& path);

// The per-user configuration folder, without a trailing separator:
// $XDG_CONFIG_HOME, else ~/.config on POSIX; %APPDATA% on Windows. Empty when unknown.
std::string UserConfigHome();

}  // namespace core::native
