// SPDX-License-Identifier: MIT
#include "CellPanel.h"

#include <QMouseEvent>
#include <QPainter>

#include "CodePage1251.h"

namespace {

QColor FromRgb(core::TColor c) { return QColor::fromRgb(static_cast<QRgb>(c)); }

// The raised bevel of a panel: button highlight above and left, button shadow below
// and right, as the board always looked.
const QColor kBevelLight(255, 255, 255);
const QColor kBevelDark(128, 128, 128);

}  // namespace

bool RowAndColumn(const QObject* panel, int& row, int& col) {
  return panel && core::CellFromPanelName(panel->objectName().toStdString(), row, col);
}

CellPanel::CellPanel(const QString& name, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CellPanel::SetState(const core::Cell& cell) {
  if (cell == cell_) return;
  if (cell.Caption != cell_.Caption)
    caption_ = QString::fromStdString(core::Cp1251ToUtf8(cell.Caption));
  cell_ = cell;
  update();
}

void CellPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, FromRgb(cell_.Color));
  p.setPen(kBevelLight);
  p.drawLine(r.left(), r.top(), r.right(), r.top());
  p.drawLine(r.left(), r.top(), r.left(), r.bottom());
  p.setPen(kBevelDark);
  p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  p.drawLine(r.right(), r.top(), r.right(), r.bottom());
  if (!caption_.isEmpty()) {
    p.setFont(font());
    p.setPen(FromRgb(cell_.FontColor));
    p.drawText(r.adjusted(1, 1, -1, -1), Qt::AlignCenter, caption_);
  }
}

void CellPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) leftPressed_ = true;
  emit MouseDown(this, (event->buttons() & Qt::RightButton) != 0);
  event->accept();
}

void CellPanel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || !leftPressed_) return;
  leftPressed_ = false;
  // A click is a press and a release of the left button over the same cell.
  if (rect().contains(event->position().toPoint())) emit Click(this);
}

void CellPanel::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  emit MouseMove(this);
}
