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

BackingPanel::BackingPanel(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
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

FlatProgressBar::FlatProgressBar(QWidget* parent) : QProgressBar(parent) {}

void FlatProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect frame = rect();
  p.fillRect(frame, palette().color(QPalette::Base));
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(frame.adjusted(0, 0, -1, -1));
  const int span = maximum() - minimum();
  if (span <= 0) return;
  const QRect inner = frame.adjusted(2, 2, -2, -2);
  const int filled =
      static_cast<int>(static_cast<long long>(inner.width()) * (value() - minimum()) / span);
  p.fillRect(QRect(inner.topLeft(), QSize(filled, inner.height())),
             palette().color(QPalette::Highlight));
}
