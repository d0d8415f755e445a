// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes as the program's ini file.
//
// The input is written to a file and read through IniFile: every section and key it
// holds, and the program's own keys, are looked up and compared with a plain line-by-
// line reading of the same rules, written here independently. The settings restore
// then runs on it, and a settings write must keep every value of the saved game.
// Any difference, crash, hang or sanitizer report is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FormStorage.h"
#include "IniFile.h"
#include "ScriptedHost.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Finding(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n  got:      [%.*s]\n  expected: [%.*s]\n", what,
               static_cast<int>(a.size() > 200 ? 200 : a.size()), a.data(),
               static_cast<int>(b.size() > 200 ? 200 : b.size()), b.data());
  std::abort();
}

// ---- The reading rules, the slow and obvious way -----------------------------------

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string Trimmed(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

struct Entry {
  std::string key, value;
  std::string lowerKey;
};
struct Section {
  std::string name;
  std::vector<Entry> entries;
  std::string lowerName;
};

std::vector<Section> ReferenceParse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);

  std::vector<Section> sections;
  bool inSection = false;
  for (const std::string& l : lines) {
    const std::string t = Trimmed(l);
    if (t.empty() || t[0] == ';') continue;
    const std::size_t close = t.rfind(']');
    if (t[0] == '[' && close != std::string::npos && close > 0) {
      std::string name = Trimmed(std::string_view(t).substr(1, close - 1));
      sections.push_back({name, {}, Lower(name)});
      inSection = true;
      continue;
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos || !inSection) continue;
    std::string key = Trimmed(std::string_view(t).substr(0, eq));
    sections.back().entries.push_back({key, t.substr(eq + 1), Lower(key)});
  }
  return sections;
}

std::string AsRead(std::string v) {
  v = Trimmed(v);
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
    v = v.substr(1, v.size() - 2);
  if (const std::size_t nul = v.find('\0'); nul != std::string::npos) v.resize(nul);
  if (v.size() > 2047) v.resize(2047);
  return v;
}

std::string ReferenceRead(const std::vector<Section>& sections, const std::string& section,
                          const std::string& key, const std::string& def) {
  const std::string wantSection = Lower(Trimmed(section));
  const std::string wantKey = Lower(Trimmed(key));
  for (const Section& s : sections) {
    if (s.lowerName != wantSection) continue;
    for (const Entry& e : s.entries)
      if (e.lowerKey == wantKey) return AsRead(e.value);
    return def;  // only the first section of a name counts
  }
  return def;
}

// ---- The harness ---------------------------------------------------------------

// The folder of the input file, removed when the fuzzer exits.
class Folder {
 public:
  Folder() {
    std::error_code ec;
    const fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "kvadrel-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string File() const { return (path_ / "kvadrel.ini").string(); }

 private:
  fs::path path_;
};

void Check(const core::IniFile& ini, const std::vector<Section>& ref, const std::string& section,
           const std::string& key) {
  const std::string got = ini.ReadString(section, key, "\x01<default>");
  const std::string want = ReferenceRead(ref, section, key, "\x01<default>");
  if (got != want) Finding(("ReadString [" + section + "] " + key).c_str(), got, want);
}

std::vector<std::string> GameKeys() {
  std::vector<std::string> keys;
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) keys.push_back(std::to_string(r) + "_" + std::to_string(c));
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folder folder;
  const std::string path = folder.File();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::vector<Section> ref = ReferenceParse(bytes);
  static const std::vector<std::string> gameKeys = GameKeys();

  {
    const core::IniFile ini(path);
    // Whatever the file holds, in its own spelling and in another.
    std::size_t checked = 0;
    for (const Section& s : ref) {
      for (const Entry& e : s.entries) {
        if (++checked > 64) break;
        Check(ini, ref, s.name, e.key);
        Check(ini, ref, " " + Lower(s.name) + "\t", Lower(e.key) + " ");
      }
      if (checked > 64) break;
    }
    for (const std::string& k : gameKeys) Check(ini, ref, "SAVED GAME", k);
    for (const char* k :
         {"FormVersion", "Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos", "MinMaxPos(1024x768)",
          "NormPos", "NormPos(1024x768)", "Visible", "NHints_Checked", "", "=", ";x"})
      Check(ini, ref, "SETTINGS", k);
    for (const char* k : {"FormVersion", "Flags", "ShowCmd", "PixelsPerInch"}) {
      const int v = ini.ReadInteger("SETTINGS", k, 12345);
      const std::string text = ini.ReadString("SETTINGS", k, "");
      if (text.empty() && v != 12345) Finding("ReadInteger of nothing", std::to_string(v), "12345");
    }
  }

  // The settings restore: the window may move anywhere, but keeps its size (bringing a
  // window that lies on no screen back onto one is the window system's part).
  test::ScriptedHost host;
  const core::Rect before = host.placement.NormalPosition;
  core::FormStorage storage;
  storage.IniFileName = path;
  bool hints = (size & 1) != 0;
  storage.RestoreFormPlacement(host, hints);
  const core::Rect& r = host.placement.NormalPosition;
  if (r.Right - r.Left != before.Right - before.Left ||
      r.Bottom - r.Top != before.Bottom - before.Top)
    Finding("restore changed the window's size", std::to_string(r.Right - r.Left), "556");
  if (host.statesSet.size() > 1) Finding("more than one window state", "", "");

  // A settings write keeps the saved game as it reads.
  if (size % 4 == 0) {
    std::vector<std::string> game;
    {
      const core::IniFile ini(path);
      for (const std::string& k : gameKeys) game.push_back(ini.ReadString("SAVED GAME", k, "-"));
    }
    // A file of 16-bit characters is refused, not written over.
    const bool sixteenBit =
        size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
    try {
      storage.SaveFormPlacement(host, hints);
      if (sixteenBit) Finding("a 16-bit file was written over", "", "");
    } catch (const core::IniWriteError&) {
      if (!sixteenBit) Finding("the settings could not be written", "", "");
    }
    if (sixteenBit) return 0;
    const core::IniFile ini(path);
    for (std::size_t i = 0; i < gameKeys.size(); ++i) {
      const std::string now = ini.ReadString("SAVED GAME", gameKeys[i], "-");
      if (now != game[i]) Finding("a settings write changed the saved game", now, game[i]);
    }
    if (ini.ReadString("SETTINGS", "FormVersion", "") != "0")
      Finding("FormVersion after a save", ini.ReadString("SETTINGS", "FormVersion", ""), "0");
  }
  return 0;
}
