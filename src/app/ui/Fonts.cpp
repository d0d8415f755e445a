// SPDX-License-Identifier: MIT
#include "Fonts.h"

#include <QFontMetrics>

namespace app {

QStringList SansFaces() {
  // DejaVu Sans Condensed sets the overlay's caption in 345 of the 355 pixels the design
  // gives it, 15 pixels high in a label of 16; Liberation Sans in 328. DejaVu Sans, what
  // fontconfig offers for the design's face, needs 384.
  return {QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed"),
          QStringLiteral("Liberation Sans")};
}

QStringList SerifFaces() {
  // Liberation Serif has the widths of the design's face, glyph for glyph.
  return {QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")};
}

QFont DesignFont(const QStringList& faces, int pixelSize, bool bold) {
  QFont f;
  f.setFamilies(faces);
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}

QFont FittedFont(QFont font, const QString& text, const QSize& room) {
  while (font.pixelSize() > 1) {
    const QSize needs = QFontMetrics(font).size(0, text);
    if (needs.width() <= room.width() && needs.height() <= room.height()) break;
    font.setPixelSize(font.pixelSize() - 1);
  }
  return font;
}

}  // namespace app
