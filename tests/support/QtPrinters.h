// SPDX-License-Identifier: MIT
// How GoogleTest shows Qt's values when a comparison fails: strings as their text, colours
// by name. Without these it prints a QString as the bytes of the object and a QByteArray
// as a list of numbered characters. Qt's types live in the global namespace, where
// GoogleTest looks for their printers.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <cstdio>
#include <ostream>
#include <string_view>

#include "Colours.h"

namespace test {

// The text in double quotes, as UTF-8, with quotes, backslashes and control characters
// escaped, so that leading and trailing blanks and line breaks show.
inline void PrintQuoted(std::string_view utf8, std::ostream* os) {
  *os << '"';
  for (const char ch : utf8) {
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      *os << '\\' << ch;
    } else if (ch == '\n') {
      *os << "\\n";
    } else if (ch == '\t') {
      *os << "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", u);
      *os << esc;
    } else {
      *os << ch;
    }
  }
  *os << '"';
}

}  // namespace test

inline void PrintTo(const QString& s, std::ostream* os) {
  const QByteArray utf8 = s.toUtf8();
  test::PrintQuoted(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), os);
}

inline void PrintTo(const QByteArray& b, std::ostream* os) {
  test::PrintQuoted(std::string_view(b.constData(), static_cast<std::size_t>(b.size())), os);
}

inline void PrintTo(const QColor& c, std::ostream* os) {
  if (!c.isValid()) {
    *os << "invalid QColor";
    return;
  }
  *os << test::ColourName(c.rgb() & 0xFFFFFF);
  if (c.alpha() != 255) *os << " alpha " << c.alpha();
}
