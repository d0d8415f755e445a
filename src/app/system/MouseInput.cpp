// SPDX-License-Identifier: MIT
#include "MouseInput.h"

#include "InputTiming.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#if defined(KVADREL_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#endif

namespace app {

namespace {

bool IsButtonEvent(const QEvent* e) {
  return e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
         e->type() == QEvent::MouseButtonDblClick;
}

InputTiming* timing_ = nullptr;  // set by a test

InputTiming* Timing() {
  if (timing_) return timing_;
  // Made at the first use and kept. Other platforms' timings go beside the X server's.
  static const std::unique_ptr<InputTiming> platform = MakeX11InputTiming();
  return platform.get();
}

}  // namespace

// --- OverlayClicks ---

OverlayClicks::OverlayClicks(QWidget* window) : QObject(window), window_(window), look_(this) {
  qApp->installEventFilter(this);
  look_.setInterval(4);
  connect(&look_, &QTimer::timeout, this, &OverlayClicks::Look);
}

void OverlayClicks::SetTiming(InputTiming* timing) { timing_ = timing; }

void OverlayClicks::Hiding(QWidget* overlay) {
  // Where the input's clock cannot be read, the clicks cannot be told apart: none is
  // dropped, as before.
  InputTiming* timing = Timing();
  hidden_ = timing ? timing->Now() : std::nullopt;
  overlay_ = hidden_ ? QRect(overlay->mapTo(window_, QPoint(0, 0)), overlay->size()) : QRect();
  // Watched only where the screen can tell; the first look that counts comes once the
  // event loop has painted the window without the overlay.
  unseen_ = !overlay_.isEmpty() && timing->Shows(window_, overlay_).has_value();
  sinceHiding_.start();
  if (unseen_) look_.start();
}

void OverlayClicks::Look() {
  InputTiming* timing = Timing();
  const std::optional<bool> shows =
      unseen_ && timing ? timing->Shows(window_, overlay_) : std::nullopt;
  if (shows == false && sinceHiding_.elapsed() < kLongestUnseenMs) return;
  look_.stop();
  unseen_ = false;
  // Seen (or waited for long enough): what came before this moment was made on the
  // overlay as the player saw it. Where the screen cannot tell, the hiding's moment holds.
  if (shows.has_value())
    if (const auto now = timing->Now()) hidden_ = now;
}

bool OverlayClicks::eventFilter(QObject* watched, QEvent* event) {
  // Taken at the window, before Qt picks the widget that lies there now.
  if (overlay_.isEmpty() || !IsButtonEvent(event) || !window_->windowHandle() ||
      watched != window_->windowHandle())
    return false;
  const auto* me = static_cast<QMouseEvent*>(event);
  const bool over = overlay_.contains(me->position().toPoint());
  if (unseen_) return over;
  // The input clock counts milliseconds in 32 bits and wraps.
  const auto since =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(me->timestamp()) - hidden_.value_or(0));
  if (since > 0) {
    overlay_ = QRect();  // everything from now on came after the overlay
    return false;
  }
  return over;
}

// --- PressRouter ---

PressRouter::PressRouter(QWidget* window) : QObject(window), window_(window) {
  qApp->installEventFilter(this);
}

bool PressRouter::Forward(QWidget* to, QMouseEvent* event) {
  if (!to) return true;  // nothing of the window lay under the pointer
  const QPointF scene = event->scenePosition();
  QMouseEvent copy(event->type(), to->mapFrom(window_, scene), scene, event->globalPosition(),
                   event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
  copy.setTimestamp(event->timestamp());
  forwarding_ = true;
  QApplication::sendEvent(to, &copy);
  forwarding_ = false;
  return true;
}

bool PressRouter::eventFilter(QObject* watched, QEvent* event) {
  if (forwarding_ || !IsButtonEvent(event) || !watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  if (w->window() != window_) return false;
  auto* me = static_cast<QMouseEvent*>(event);
  const int button = static_cast<int>(me->button());

  if (event->type() == QEvent::MouseButtonRelease) {
    const auto owner = owners_.find(button);
    if (owner == owners_.end()) return false;
    const QPointer<QWidget> to = owner.value();
    owners_.erase(owner);
    return to == w ? false : Forward(to, me);
  }
  // With no other button held, Qt has sent the press where the pointer is.
  if (!(me->buttons() & ~me->button())) {
    owners_.remove(button);
    return false;
  }
  const QPoint at = me->scenePosition().toPoint();
  QWidget* under = window_->rect().contains(at) ? window_->childAt(at) : nullptr;
  if (!under && window_->rect().contains(at)) under = window_;
  owners_.insert(button, under);
  return under == w ? false : Forward(under, me);
}

// --- BlockedPress ---

void BringBackModal(QWidget* window) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || modal == window || !modal->isVisible()) return;
  if (modal->isMinimized()) modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
  modal->raise();
  modal->activateWindow();
}

BlockedPress::BlockedPress(QWidget* window) : window_(window) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

BlockedPress::~BlockedPress() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool BlockedPress::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#if defined(KVADREL_HAVE_XCB) && QT_CONFIG(xcb)
  if (eventType != "xcb_generic_event_t" || !window_ || !QApplication::activeModalWidget())
    return false;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return false;
  const auto* e = static_cast<const xcb_generic_event_t*>(message);
  xcb_window_t target = 0;
  const int type = e->response_type & 0x7f;
  if (type == XCB_BUTTON_PRESS) {
    target = reinterpret_cast<const xcb_button_press_event_t*>(e)->event;
  } else if (type == XCB_GE_GENERIC) {
    if (xinput_ < 0) {
      const char name[] = "XInputExtension";
      xcb_connection_t* c = x11->connection();
      xcb_query_extension_reply_t* r = xcb_query_extension_reply(
          c, xcb_query_extension(c, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
      xinput_ = r && r->present ? r->major_opcode : 0;
      std::free(r);
    }
    // An input extension device event: its type at byte 8, its window at byte 24.
    const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(e);
    constexpr std::uint16_t kButtonPress = 4;
    if (xinput_ > 0 && ge->extension == xinput_ && ge->event_type == kButtonPress) {
      std::uint32_t w;
      std::memcpy(&w, reinterpret_cast<const char*>(e) + 24, sizeof w);
      target = w;
    }
  }
  if (!target || !window_->windowHandle() || target != window_->winId()) return false;
  // After Qt has taken the press (and with it the player's moment, which the window
  // manager weighs before it lets a window take the focus).
  QMetaObject::invokeMethod(
      window_, [w = window_] { BringBackModal(w); }, Qt::QueuedConnection);
#else
  (void)eventType;
  (void)message;
#endif
  return false;
}

}  // namespace app
