// SPDX-License-Identifier: MIT
#include "Fonts.h"

#include <QEvent>
#include <QFontMetrics>

namespace app {

// On Windows the design's faces are there and come first. Elsewhere they are not
// installed, and a face fontconfig lacks costs a pass through its substitution rules for
// every font made of the list: the free faces the project installs come first there, and
// the design's last, for a system that has them and not the free ones.
QStringList SansFaces() {
  // DejaVu Sans Condensed sets the overlay's caption in 345 of the 355 pixels the design
  // gives it, 15 pixels high in a label of 16; Liberation Sans in 328. DejaVu Sans, what
  // fontconfig offers for the design's face, needs 384.
#ifdef Q_OS_WIN
  return {QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed"),
          QStringLiteral("Liberation Sans")};
#else
  return {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans"),
          QStringLiteral("MS Sans Serif")};
#endif
}

QStringList SerifFaces() {
  // Liberation Serif has the widths of the design's face, glyph for glyph.
#ifdef Q_OS_WIN
  return {QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")};
#else
  return {QStringLiteral("Liberation Serif"), QStringLiteral("Times New Roman")};
#endif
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

namespace {

class FitOnShow : public QObject {
 public:
  explicit FitOnShow(QLabel* label) : QObject(label), label_(label) {
    label->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == label_ && event->type() == QEvent::Show) {
      label_->removeEventFilter(this);
      label_->setFont(FittedFont(label_->font(), label_->text(), label_->contentsRect().size()));
      deleteLater();
    }
    return false;
  }

 private:
  QLabel* label_;
};

}  // namespace

void FitWhenShown(QLabel* label, const QFont& font) {
  label->setFont(font);
  new FitOnShow(label);
}

}  // namespace app
