#include "Controls.h"

#include <QMouseEvent>
#include <QPainter>

ClientArea::ClientArea(QWidget* parent) : QWidget(parent) {
  setObjectName("Form1Client");
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
}

void ClientArea::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  emit MouseMove();
}

PaletteButton::PaletteButton(int digit, QWidget* parent) : QToolButton(parent), digit_(digit) {
  setObjectName(QStringLiteral("SpeedButton%1").arg(digit));
  if (digit != 0) setText(QString::number(digit));
  setCheckable(true);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void PaletteButton::mouseMoveEvent(QMouseEvent* event) {
  QToolButton::mouseMoveEvent(event);
  event->accept();
  emit MouseMove(this);
}

BackingPanel::BackingPanel(const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_NoMousePropagation);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void BackingPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color_);
}

ShadowLabel::ShadowLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_NoMousePropagation);
}

void ShadowLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  const QRect r = rect();
  const int flags = Qt::AlignLeft | Qt::AlignTop;
  // The shadow in the button-highlight colour lies one pixel up and left of the text.
  p.setPen(palette().color(QPalette::Light));
  p.drawText(r.translated(-1, -1), flags, text_);
  p.setPen(QColor(0, 0, 128));
  p.drawText(r, flags, text_);
}

BevelPanel::BevelPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_NoMousePropagation);
}
