// SPDX-License-Identifier: MIT
// The ini file of the program.
//
// Reading works on the bytes as read: a section is found once per name by jumping from
// '[' to '[', and a key within it by jumping between occurrences of its first
// character, so each lookup costs time in proportion to the file at most, whatever its
// lines look like (a 50 MB file, a 1 MB line, binary bytes). A "blank" is a space, tab,
// vertical tab or form feed; a line ends at CR LF, LF or CR. Writing re-reads the file,
// changes only the lines it must and has the system replace the file (NativeFile.h).
#include "IniFile.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "Ascii.h"
#include "IniLocation.h"
#include "NativeFile.h"

namespace core {

IniWriteError::IniWriteError(const std::string& path)
    : std::runtime_error("Unable to write to " + path) {}

namespace {

// The platform hands a value back through a buffer of 2048 characters.
constexpr std::size_t kMaxValueLength = 2047;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A file of 16-bit characters (another editor's save): nothing in it reads as a line of
// this one's, and 8-bit lines added to it would spoil it for both.
bool IsUtf16(std::string_view bytes) {
  return bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
}
// How long an update waits for another writer's update of the file to end (longer while
// a queue of writers ahead moves).
constexpr std::chrono::seconds kUpdateLockWait(3);

using ascii::EqualNoCase;
using ascii::IsBlank;
using ascii::LowerCopy;
using ascii::Trim;

bool IsBlankText(std::string_view s) {
  for (char c : s)
    if (!IsBlank(c)) return false;
  return true;
}

// The start of the run of blanks that ends just before pos.
std::size_t BlanksBefore(std::string_view text, std::size_t pos) {
  while (pos > 0 && IsBlank(text[pos - 1])) --pos;
  return pos;
}

bool IsLineStart(std::string_view text, std::size_t pos) {
  if (pos == 0) return true;
  const char before = text[pos - 1];
  if (before == '\r' || before == '\n') return true;
  return pos == kUtf8Bom.size() && text.substr(0, pos) == kUtf8Bom;
}

// The end of the line holding pos: its first CR or LF, or the end of the text.
std::size_t LineEndFrom(std::string_view text, std::size_t pos) {
  while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n') ++pos;
  return pos;
}

// The start of the line after the one ending at end.
std::size_t NextLineStart(std::string_view text, std::size_t end) {
  if (end >= text.size()) return text.size();
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return end + 2;
  return end + 1;
}

// One line: [start, end) is its text, [end, next) its line break (empty on a last
// line without one).
struct Line {
  std::size_t start = 0, end = 0, next = 0;
};

// Walks the lines of a text. The next CR and the next LF are each searched for once
// and remembered until passed, so the walk is linear even in a file that holds only
// one kind of line break.
class LineReader {
 public:
  explicit LineReader(std::string_view text)
      : text_(text), cr_(Find('\r', 0)), lf_(Find('\n', 0)) {}

  bool Next(Line& line) {
    if (pos_ >= text_.size()) return false;
    if (cr_ < pos_) cr_ = Find('\r', pos_);
    if (lf_ < pos_) lf_ = Find('\n', pos_);
    const std::size_t e = cr_ < lf_ ? cr_ : lf_;
    line.start = pos_;
    line.end = e;
    if (e == text_.size())
      line.next = e;
    else if (text_[e] == '\r' && e + 1 < text_.size() && text_[e + 1] == '\n')
      line.next = e + 2;
    else
      line.next = e + 1;
    pos_ = line.next;
    return true;
  }

 private:
  std::size_t Find(char c, std::size_t from) const {
    if (from >= text_.size()) return text_.size();
    const void* p = std::memchr(text_.data() + from, c, text_.size() - from);
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - text_.data()) : text_.size();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t cr_, lf_;
};

enum class LineKind { Other, Header, Key };

struct ParsedLine {
  LineKind kind = LineKind::Other;
  std::string_view name;     // section name or key, without the blanks around it
  std::size_t eq = 0;        // for a key: the position of its '=' in the text
  std::string_view content;  // the line's text, without a leading byte-order mark
};

// Tells what a line is. Keys are only looked for when wantKey is set, which spares the
// search for '=' in lines outside the section of interest.
ParsedLine ParseLine(std::string_view text, const Line& line, bool wantKey) {
  ParsedLine p;
  std::size_t start = line.start;
  if (start == 0 && text.substr(0, kUtf8Bom.size()) == kUtf8Bom && line.end >= kUtf8Bom.size())
    start = kUtf8Bom.size();
  p.content = text.substr(start, line.end - start);
  std::size_t i = 0;
  while (i < p.content.size() && IsBlank(p.content[i])) ++i;
  if (i == p.content.size()) return p;
  const char first = p.content[i];
  if (first == ';') return p;
  if (first == '[') {
    // The last ']' of the line closes the name; text after it does not count.
    const std::size_t close = p.content.rfind(']');
    if (close != std::string_view::npos && close > i) {
      p.kind = LineKind::Header;
      p.name = Trim(p.content.substr(i + 1, close - i - 1));
      return p;
    }
    // Without ']' it is no header: it may still be a key.
  }
  if (!wantKey) return p;
  const std::size_t eq = p.content.find('=', i);
  if (eq == std::string_view::npos) return p;  // a line without '=' is no key
  p.kind = LineKind::Key;
  p.name = Trim(p.content.substr(i, eq - i));
  p.eq = start + eq;
  return p;
}

// A value as a read returns it: without blanks around it, without one pair of
// matching quotes around the whole, up to a NUL byte (the platform hands back
// C strings) and at most 2047 bytes long.
std::string ValueAsRead(std::string_view raw) {
  std::string_view v = Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  if (const std::size_t nul = v.find('\0'); nul != std::string_view::npos) v = v.substr(0, nul);
  if (v.size() > kMaxValueLength) v = v.substr(0, kMaxValueLength);
  return std::string(v);
}

// ---- Applying writes ---------------------------------------------------------------

struct KeyWrite {
  std::string key;    // as first written
  std::string value;  // as last written
  bool done = false;  // an existing line took it
};

struct SectionWrite {
  std::string name;  // as first written
  std::vector<KeyWrite> keys;
  std::unordered_map<std::string, std::size_t> index;  // lower-case key -> keys
  bool seen = false;                                   // its first header has been met
};

std::string LineBreakOf(std::string_view text) {
  const std::size_t e = text.find_first_of("\r\n");
  if (e == std::string_view::npos) return "\r\n";  // a new file: the Windows ini syntax
  if (text[e] == '\n') return "\n";
  if (e + 1 < text.size() && text[e + 1] == '\n') return "\r\n";
  return "\r";
}

bool EndsWithLineBreak(std::string_view s) {
  return !s.empty() && (s.back() == '\n' || s.back() == '\r');
}

std::string ApplyWrites(std::string_view text, std::vector<SectionWrite> sections) {
  const std::string eol = LineBreakOf(text);
  std::string out;
  out.reserve(text.size() + 4096);

  SectionWrite* current = nullptr;
  std::size_t anchor = 0;  // in out: just after the last non-blank line of current
  std::string scratch;

  auto newKeyLines = [&](const SectionWrite& s) {
    std::string block;
    for (const KeyWrite& k : s.keys)
      if (!k.done) block += k.key + "=" + k.value + eol;
    return block;
  };
  auto finishSection = [&] {
    if (!current) return;
    std::string block = newKeyLines(*current);
    if (!block.empty()) {
      if (anchor == out.size() && !EndsWithLineBreak(out)) block.insert(0, eol);
      // A CR just before an empty LF line would make one CR LF of the two.
      if (eol == "\r" && anchor < out.size() && out[anchor] == '\n') block += '\n';
      out.insert(anchor, block);
    }
    current = nullptr;
  };

  LineReader lines(text);
  Line line;
  while (lines.Next(line)) {
    const ParsedLine p = ParseLine(text, line, current != nullptr);
    const std::string_view whole = text.substr(line.start, line.next - line.start);
    if (p.kind == LineKind::Header) {
      finishSection();
      for (SectionWrite& s : sections)
        if (!s.seen && EqualNoCase(p.name, s.name)) {
          s.seen = true;
          current = &s;
          break;
        }
      out.append(whole);
      anchor = out.size();
      continue;
    }
    if (current && p.kind == LineKind::Key) {
      scratch.assign(p.name);
      for (char& c : scratch) c = ascii::Lower(c);
      const auto it = current->index.find(scratch);
      if (it != current->index.end() && !current->keys[it->second].done) {
        KeyWrite& k = current->keys[it->second];
        k.done = true;
        // The key keeps its spelling and the line its break; the value is replaced.
        out.append(text.substr(line.start, p.eq + 1 - line.start));
        out.append(k.value);
        out.append(text.substr(line.end, line.next - line.end));
        anchor = out.size();
        continue;
      }
    }
    out.append(whole);
    if (current && !IsBlankText(p.content)) anchor = out.size();
  }
  finishSection();

  for (const SectionWrite& s : sections) {
    if (s.seen || s.keys.empty()) continue;
    if (!out.empty() && out != kUtf8Bom && !EndsWithLineBreak(out)) out += eol;
    out += "[" + s.name + "]" + eol;
    out += newKeyLines(s);
  }
  return out;
}

}  // namespace

int StrToIntDef(std::string_view text, int defaultValue) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i < n && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == n) return defaultValue;
  // Hexadecimal spells the 32 bits themselves; decimal must fit the signed range.
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
  std::uint64_t v = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return defaultValue;
    v = v * base + d;
    if (v > limit) return defaultValue;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(v);
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

namespace {

// The file's bytes, or the seed's while the file does not exist. Failed when either
// cannot be read; a seed that has gone reads as empty.
native::ReadResult ReadFileOrSeed(const std::string& fileName, const std::string& seedFileName,
                                  std::string& out,
                                  native::ReadWait wait = native::ReadWait::ForWriter) {
  const native::ReadResult r = native::ReadWholeFile(fileName, out, wait);
  if (r != native::ReadResult::Missing || seedFileName.empty()) return r;
  // A seed that cannot be read now is a failure too: the first write, made without it,
  // would leave the player's old sections behind for good.
  return native::ReadWholeFile(seedFileName, out) == native::ReadResult::Failed
             ? native::ReadResult::Failed
             : native::ReadResult::Missing;
}

}  // namespace

IniFile::IniFile(std::string fileName, std::string seedFileName)
    : fileName_(std::move(fileName)), seedFileName_(std::move(seedFileName)) {
  ReadFileOrSeed(fileName_, seedFileName_, text_);
}

const IniFile::SectionRange& IniFile::FindSection(std::string_view name) const {
  for (const SectionRange& s : sections_)
    if (EqualNoCase(s.name, name)) return s;
  SectionRange range;
  range.name = LowerCopy(name);
  const std::string_view text = text_;
  // Only a line whose first non-blank character is '[' can be a header, so the search
  // jumps from '[' to '['.
  std::size_t pos = 0;
  bool closed = false;
  while (pos < text.size()) {
    const void* hit = std::memchr(text.data() + pos, '[', text.size() - pos);
    if (!hit) break;
    const std::size_t open = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    const std::size_t lineStart = BlanksBefore(text, open);
    if (!IsLineStart(text, lineStart)) {
      pos = open + 1;
      continue;
    }
    const std::size_t end = LineEndFrom(text, open);
    const std::string_view rest = text.substr(open + 1, end - open - 1);
    const std::size_t close = rest.rfind(']');
    if (close != std::string_view::npos) {
      if (range.found) {
        range.bodyEnd = lineStart;
        closed = true;
        break;
      }
      if (EqualNoCase(Trim(rest.substr(0, close)), name)) {
        range.found = true;
        range.bodyStart = range.bodyEnd = NextLineStart(text, end);
      }
    }
    pos = end;  // no other header can start on this line
  }
  if (range.found && !closed) range.bodyEnd = text.size();
  sections_.push_back(std::move(range));
  return sections_.back();
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  const std::string_view sec = Trim(section);
  const std::string_view k = Trim(key);
  // A write not yet in the file is what the file will hold.
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
    if (EqualNoCase(Trim(it->section), sec) && EqualNoCase(Trim(it->key), k))
      return ValueAsRead(it->value);

  // A key line cannot hold '=' in its key, nor start with ';' (a comment).
  if (k.find_first_of("=\r\n") != std::string_view::npos || (!k.empty() && k[0] == ';'))
    return std::string(defaultValue);
  const SectionRange& range = FindSection(sec);
  if (!range.found) return std::string(defaultValue);

  // The key line's first non-blank character is the key's first character (or the '='
  // of an empty key): the search jumps between those, in either case.
  const std::string_view text = text_;
  const std::size_t bodyEnd = range.bodyEnd;
  const char first = k.empty() ? '=' : k[0];
  const char lower = ascii::Lower(first);
  const char upper = (lower >= 'a' && lower <= 'z') ? static_cast<char>(lower - 'a' + 'A') : lower;
  auto find = [&](char c, std::size_t from) {
    if (from >= bodyEnd) return bodyEnd;
    const void* p = std::memchr(text.data() + from, c, bodyEnd - from);
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - text.data()) : bodyEnd;
  };
  std::size_t nextLower = find(lower, range.bodyStart);
  std::size_t nextUpper = upper == lower ? bodyEnd : find(upper, range.bodyStart);
  while (true) {
    const std::size_t p = nextLower < nextUpper ? nextLower : nextUpper;
    if (p >= bodyEnd) break;
    if (p == nextLower) nextLower = find(lower, p + 1);
    if (p == nextUpper) nextUpper = find(upper, p + 1);
    if (!IsLineStart(text, BlanksBefore(text, p))) continue;
    if (p + k.size() > bodyEnd || !EqualNoCase(text.substr(p, k.size()), k)) continue;
    std::size_t eq = p + k.size();
    while (eq < bodyEnd && IsBlank(text[eq])) ++eq;
    if (eq >= bodyEnd || text[eq] != '=') continue;
    return ValueAsRead(text.substr(eq + 1, LineEndFrom(text, eq) - eq - 1));
  }
  return std::string(defaultValue);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  return StrToIntDef(ReadString(section, key, ""), defaultValue);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // A line break in a value would make lines of its own.
  if (const std::size_t cut = value.find_first_of("\r\n"); cut != std::string_view::npos)
    value = value.substr(0, cut);
  pending_.push_back({std::string(section), std::string(key), std::string(value)});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  char buffer[16];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  WriteString(section, key, std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)));
}

void IniFile::UpdateFile() {
  if (pending_.empty()) return;
  if (fileName_ == UserIniFileName()) native::EnsureFolderOf(fileName_);  // ours to make
  std::vector<SectionWrite> writes;
  for (const PendingWrite& w : pending_) {
    const std::string_view sec = Trim(w.section);
    SectionWrite* s = nullptr;
    for (SectionWrite& candidate : writes)
      if (EqualNoCase(candidate.name, sec)) s = &candidate;
    if (!s) {
      writes.push_back({std::string(sec), {}, {}, false});
      s = &writes.back();
    }
    const std::string_view key = Trim(w.key);
    auto [it, added] = s->index.try_emplace(LowerCopy(key), s->keys.size());
    if (added)
      s->keys.push_back({std::string(key), w.value, false});
    else
      s->keys[it->second].value = w.value;
  }

  // One update of the file at a time, among all the processes that write it (two
  // copies of the program in one folder): the file is read again under the lock, so no
  // writer puts back a copy older than another's write. A writer stuck for longer than
  // this is waited for no more: the write fails rather than go on blind.
  const native::UpdateLock lock(fileName_, kUpdateLockWait);
  if (!lock.Held()) throw IniWriteError(fileName_);
  native::RemoveStaleTemporaryFiles(fileName_);
  // The file as it is now, so that another writer's sections survive; its seed while
  // there is no file, so that the first write keeps what the seed held.
  std::string current;
  const native::ReadResult read =
      ReadFileOrSeed(fileName_, seedFileName_, current, native::ReadWait::UnderUpdateLock);
  if (read == native::ReadResult::Failed || IsUtf16(current)) throw IniWriteError(fileName_);
  std::string updated = ApplyWrites(current, std::move(writes));
  // The bytes a failed write in place puts back: none where there was no file.
  const std::string_view old = read == native::ReadResult::Ok ? current : std::string_view();
  if (!native::ReplaceFile(fileName_, old, updated)) throw IniWriteError(fileName_);
  text_ = std::move(updated);
  pending_.clear();
  sections_.clear();
}

}  // namespace core
