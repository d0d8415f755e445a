// SPDX-License-Identifier: MIT
#include "MouseInput.h"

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

#if defined(KVADREL_HAVE_XCB) && QT_CONFIG(xcb)

// The X server's time, read over a connection of our own: a property change on a window
// of ours comes back stamped with it. Qt's connection cannot serve, since its events are
// read and dispatched by Qt alone. The connection is made at the first reading and kept.
class XServerClock {
 public:
  ~XServerClock() {
    if (c_) xcb_disconnect(c_);
  }
  std::optional<std::uint32_t> Now() {
    if (failed_) return std::nullopt;
    if (!c_ && !Open()) return std::nullopt;
    xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(c_);
    while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) {
      const bool notify = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
      const std::uint32_t time = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
      std::free(e);
      if (notify) return time;
    }
    failed_ = true;  // the server is gone
    return std::nullopt;
  }

 private:
  bool Open() {
    // The display Qt's own connection uses.
    if (!qGuiApp || !qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
      failed_ = true;
      return false;
    }
    int screenNumber = 0;
    c_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c_)) {
      failed_ = true;
      return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
      failed_ = true;
      return false;
    }
    window_ = xcb_generate_id(c_);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, 0, window_, it.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    return true;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  bool failed_ = false;
};

std::optional<std::uint32_t> ServerTime() {
  static XServerClock clock;
  return clock.Now();
}

#else

std::optional<std::uint32_t> ServerTime() { return std::nullopt; }

#endif

OverlayClicks::Clock clock_ = &ServerTime;

}  // namespace

// --- OverlayClicks ---

OverlayClicks::OverlayClicks(QWidget* window) : QObject(window), window_(window) {
  qApp->installEventFilter(this);
}

void OverlayClicks::SetClock(Clock clock) { clock_ = clock ? clock : &ServerTime; }

void OverlayClicks::Hiding(QWidget* overlay) {
  // Where the input's clock cannot be read, the clicks cannot be told apart: none is
  // dropped, as before.
  hidden_ = clock_();
  overlay_ = hidden_ ? QRect(overlay->mapTo(window_, QPoint(0, 0)), overlay->size()) : QRect();
}

bool OverlayClicks::eventFilter(QObject* watched, QEvent* event) {
  // Taken at the window, before Qt picks the widget that lies there now.
  if (overlay_.isEmpty() || !IsButtonEvent(event) || !window_->windowHandle() ||
      watched != window_->windowHandle())
    return false;
  const auto* me = static_cast<QMouseEvent*>(event);
  // The input clock counts milliseconds in 32 bits and wraps.
  const auto since =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(me->timestamp()) - hidden_.value_or(0));
  if (since > 0) {
    overlay_ = QRect();  // everything from now on came after the overlay
    return false;
  }
  return overlay_.contains(me->position().toPoint());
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
