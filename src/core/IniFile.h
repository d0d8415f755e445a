// SPDX-License-Identifier: MIT
// The ini file of the program, read and written as the Windows profile functions do
// for the files this program reads and writes.
//
// Section and key names match without regard to (ASCII) case; blanks around names and
// values are dropped; one pair of matching quotes around a whole value is removed; a
// line whose first non-blank character is ';' is a comment; the first of duplicate
// sections or keys wins; a value reads as at most its first 2047 bytes. Values are
// 8-bit bytes and are never re-encoded.
//
// Writes are kept in memory until UpdateFile, which re-reads the file, applies them all
// and replaces the file in one step, so a failure leaves the old file whole. It does so
// holding the file's update lock, so that the updates of several processes (two copies
// of the program) follow one another and none is lost.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// "Unable to write to <path>", raised by UpdateFile.
class IniWriteError : public std::runtime_error {
 public:
  explicit IniWriteError(const std::string& path);
};

// Reads an integer as the ini class does: optional sign, then decimal, or hexadecimal
// after "$" or "0x"; anything else, or a number outside 32 bits, gives defaultValue.
int StrToIntDef(std::string_view text, int defaultValue);

class IniFile {
 public:
  // Reads the file now; a missing or unreadable file reads as empty. Until fileName
  // exists, seedFileName (when given) is read in its place, and the first UpdateFile
  // writes fileName from it: so a file moved elsewhere keeps what it held.
  explicit IniFile(std::string fileName, std::string seedFileName = {});

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // Optional sign, then decimal, or hexadecimal after "$" or "0x"; anything else, or a
  // number outside 32 bits, gives the default.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);

  // Writes every pending change to the file. Throws IniWriteError.
  void UpdateFile();

 private:
  struct PendingWrite {
    std::string section, key, value;
  };
  // Where the first section of a name lies in text_, found once per name: a huge file
  // is searched for a section once, not once for every key read from it.
  struct SectionRange {
    std::string name;  // lower case
    bool found = false;
    std::size_t bodyStart = 0, bodyEnd = 0;
  };
  const SectionRange& FindSection(std::string_view name) const;

  std::string fileName_;
  std::string seedFileName_;
  std::string text_;  // the file's bytes as last read; reads see pending_ over them
  std::vector<PendingWrite> pending_;
  mutable std::vector<SectionRange> sections_;  // for text_; not for concurrent readers
};

}  // namespace core
