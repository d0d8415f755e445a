// SPDX-License-Identifier: MIT
#include "Controls.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>

// Gives the main window's small controls their mouse handling and painting. The surface and the
// palette buttons turn moves into signals, while the panels and the label stop them with a widget
// attribute. A new progress value goes from valueChanged through Change() to an immediate repaint,
// which reaches FlatProgressStyle by way of the base paintEvent. Filled() serves both the style
// and Change(), so the strip repainted matches the picture drawn.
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
  // The base class ignores a move made with no button held; accepted here, it does not go on to
  // the surface, which would report it again.
  event->accept();
  emit MouseMove(this);
}

BackingPanel::BackingPanel(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_NoMousePropagation);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Has to fill the whole rectangle, since the opaque attribute keeps Qt from clearing it first.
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

namespace {

// The bar's inside, filled from the left for the value: two pixels inside the frame.
QRect Filled(const QRect& frame, int minimum, int maximum, int value) {
  const QRect inner = frame.adjusted(2, 2, -2, -2);
  const int span = maximum - minimum;
  // A reset bar stands below its minimum, and an empty range would divide by zero; both give zero
  // width.
  if (span <= 0 || value < minimum) return {inner.topLeft(), QSize(0, inner.height())};
  const long long done = std::min(value, maximum) - minimum;
  // Widened before multiplying and rounded down: a frame 431 wide has 427 inside, so 50 of 0..100
  // fills 427 * 50 / 100 = 213 pixels.
  const auto filled = static_cast<int>(static_cast<long long>(inner.width()) * done / span);
  return {inner.topLeft(), QSize(filled, inner.height())};
}

// Paints the progress bars it is set on as flat rectangles.
class FlatProgressStyle : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                   const QWidget* widget) const override {
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    if (element != CE_ProgressBar || !bar) {
      QProxyStyle::drawControl(element, option, p, widget);
      return;
    }
    const QRect frame = bar->rect;
    p->fillRect(frame, bar->palette.color(QPalette::Base));
    p->setPen(bar->palette.color(QPalette::Mid));
    p->drawRect(frame.adjusted(0, 0, -1, -1));
    p->fillRect(Filled(frame, bar->minimum, bar->maximum, bar->progress),
                bar->palette.color(QPalette::Highlight));
  }
};

QStyle* FlatStyle() {
  // One for the application; it goes with the application object.
  static QPointer<QStyle> style;
  // The pointer turns null when the application object deletes its child, so a later call makes a
  // new style; setStyle() takes no ownership.
  if (!style) {
    style = new FlatProgressStyle;
    style->setParent(QCoreApplication::instance());
  }
  return style;
}

}  // namespace

FlatProgressBar::FlatProgressBar(QWidget* parent) : QProgressBar(parent), shown_(value()) {
  setStyle(FlatStyle());
  // QProgressBar repaints the whole bar once it has told the new value, unless it finds
  // that value painted already; so the changed part is painted first, here.
  connect(this, &QProgressBar::valueChanged, this, [this](int value) {
    const QRect change = Change(shown_, value);
    if (!change.isEmpty()) repaint(change);
  });
}

// Spans the pixels between the two right edges. In a frame 431 wide, 50 to 51 grows the fill from
// 213 to 217 pixels: right edges 214 and 218, strip 215 to 218. Equal fills put left one past
// right, an empty rectangle.
QRect FlatProgressBar::Change(int from, int to) const {
  const QRect a = Filled(rect(), minimum(), maximum(), from);
  const QRect b = Filled(rect(), minimum(), maximum(), to);
  const int left = std::min(a.right(), b.right()) + 1;
  const int right = std::max(a.right(), b.right());
  return {QPoint(left, a.top()), QPoint(right, a.bottom())};
}

void FlatProgressBar::paintEvent(QPaintEvent* event) {
  QProgressBar::paintEvent(event);
  // A paint that misses part of the difference leaves shown_ alone; otherwise the next Change()
  // would start from a picture never drawn and leave stale pixels.
  if ((QRegion(Change(shown_, value())) - event->region()).isEmpty()) shown_ = value();
}
