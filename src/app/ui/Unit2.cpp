// SPDX-License-Identifier: MIT
#include "Unit2.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include "Fonts.h"
#include "Placement.h"
#include "TitleBar.h"
#include "ui_Unit2.h"

namespace {

// The glyphs of OK (a green tick) and Abort (a red cross), drawn here: the style's
// standard icons come from a search of the icon theme, which cost a quarter of the
// program's start-up.
QIcon Glyph(bool ok) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ok ? QColor(0, 128, 0) : QColor(192, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap,
                Qt::RoundJoin));
  if (ok) {
    const QPointF tick[] = {{3, 8.5}, {6.5, 12}, {13, 4}};
    p.drawPolyline(tick, 3);
  } else {
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
  }
  return QIcon(pixmap);
}

}  // namespace

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TForm2>()) {
  ui_->setupUi(this);
  // The design's face where it is installed, else a free one of close metrics.
  QFont f = font();
  f.setFamilies(app::SansFaces());
  setFont(f);
  setFixedSize(210, 194);
  setModal(true);
  ui_->BitBtn1->setIcon(Glyph(true));
  ui_->BitBtn2->setIcon(Glyph(false));
  connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(ui_->BitBtn2, &QPushButton::clicked, this, [this] { done(mrAbort); });
}

TForm2::~TForm2() = default;

int TForm2::ItemIndex() const {
  for (int i = 0; i < 4; ++i)
    if (Item(i)->isChecked()) return i;
  return -1;
}

void TForm2::SetItemIndex(int index) { Item(index)->setChecked(true); }

QGroupBox* TForm2::RadioGroup1() const { return ui_->RadioGroup1; }

QRadioButton* TForm2::Item(int index) const {
  QRadioButton* items[] = {ui_->RadioItem0, ui_->RadioItem1, ui_->RadioItem2, ui_->RadioItem3};
  return items[index];
}

QPushButton* TForm2::BitBtn1() const { return ui_->BitBtn1; }
QPushButton* TForm2::BitBtn2() const { return ui_->BitBtn2; }

void TForm2::reject() { done(mrCancel); }

void TForm2::keyPressEvent(QKeyEvent* event) {
  // No button of this dialog answers Esc, so the key does nothing.
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TForm2::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    // Where Qt draws the title bar, the dialog is widened for its title and its controls
    // move to the middle.
    if (const int extra = app::TitleBarWidth(this) - width(); extra > 0) {
      for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->move(child->pos() + QPoint(extra / 2, 0));
      setFixedWidth(width() + extra);
    }
    app::CentreOnScreen(this);
    // The radio group holds the focus when the dialog opens, on its selected item.
    if (int i = ItemIndex(); i >= 0) Item(i)->setFocus(Qt::OtherFocusReason);
  }
  QDialog::showEvent(event);
}
