// SPDX-License-Identifier: MIT
#include "FrameExtents.h"

#include <QGuiApplication>
#include <QWindow>

#if defined(KVADREL_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>

#include <QAbstractNativeEventFilter>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include "X11Replies.h"
#endif

namespace app {

#if defined(KVADREL_HAVE_XCB) && QT_CONFIG(xcb)

namespace {

using x11::Reply;

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name) {
  const Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Every atom asked for below. They are interned together on the first question, all
// requests sent before the first reply is awaited: one round trip to the server at
// start instead of one for each question, since a start asks about a dozen.
constexpr std::array kAtomNames = {
    "_NET_SUPPORTED", "_NET_REQUEST_FRAME_EXTENTS",   "_NET_FRAME_EXTENTS",
    "_NET_WM_STATE",  "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_NAME",   "_NET_SUPPORTING_WM_CHECK",     "UTF8_STRING"};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  // An atom names the same thing for the server's life; the program has one connection.
  static xcb_connection_t* interned = nullptr;
  static std::array<xcb_atom_t, kAtomNames.size()> atoms{};
  if (interned != c) {
    std::array<xcb_intern_atom_cookie_t, kAtomNames.size()> cookies{};
    for (std::size_t i = 0; i < kAtomNames.size(); ++i)
      cookies[i] =
          xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    bool all = true;
    for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
      const Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr));
      atoms[i] = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
      all = all && r;
    }
    interned = all ? c : nullptr;  // asked again next time, should the server have failed
  }
  for (std::size_t i = 0; i < kAtomNames.size(); ++i)
    if (std::strcmp(kAtomNames[i], name) == 0) return atoms[i];
  return InternAtom(c, name);  // one not in the list
}

// The window manager names what it offers in _NET_SUPPORTED on the root window.
bool Supported(xcb_connection_t* c, xcb_window_t root, xcb_atom_t what) {
  const xcb_atom_t supported = Atom(c, "_NET_SUPPORTED");
  const Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr));
  if (!r || r->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
  const int n = xcb_get_property_value_length(r.get()) / 4;
  for (int i = 0; i < n; ++i)
    if (atoms[i] == what) return true;
  return false;
}

// The connection and the window's id, when the window system is X11.
std::optional<std::pair<xcb_connection_t*, xcb_window_t>> X11Window(QWindow* window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !window) return std::nullopt;
  xcb_connection_t* c = x11->connection();
  const auto w = static_cast<xcb_window_t>(window->winId());
  if (!c || !w) return std::nullopt;
  return std::pair{c, w};
}

}  // namespace

namespace x11 {

std::optional<QMargins> ExtentsIn(const xcb_get_property_reply_t* r) {
  if (!r || r->format != 32 || xcb_get_property_value_length(r) != 16) return std::nullopt;
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
  // left, right, top, bottom
  return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                  static_cast<int>(v[3]));
}

std::optional<bool> MaximizedIn(const xcb_get_property_reply_t* r, xcb_atom_t vert,
                                xcb_atom_t horz) {
  if (!r) return std::nullopt;
  if (r->format != 32) return false;  // no state: normal
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
  const int n = xcb_get_property_value_length(r) / 4;
  for (int i = 0; i < n; ++i)
    if (atoms[i] == vert || atoms[i] == horz) return true;
  return false;
}

bool IsFrameNews(const xcb_generic_event_t* event, xcb_window_t window, xcb_atom_t extents,
                 xcb_atom_t state) {
  const xcb_generic_event_t* e = event;
  switch (e->response_type & 0x7f) {
    case XCB_REPARENT_NOTIFY:
      return reinterpret_cast<const xcb_reparent_notify_event_t*>(e)->window == window;
    case XCB_PROPERTY_NOTIFY: {
      const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
      return p->window == window && (p->atom == extents || p->atom == state);
    }
    default:
      return false;
  }
}

}  // namespace x11

void AskFrameExtents(QWindow* window) {
  const auto x = X11Window(window);
  if (!x) return;
  const auto [c, w] = *x;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return;
  const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  if (request == XCB_ATOM_NONE || !Supported(c, screen->root, request)) return;

  xcb_client_message_event_t ask{};
  ask.response_type = XCB_CLIENT_MESSAGE;
  ask.format = 32;
  ask.window = w;
  ask.type = request;
  xcb_send_event(c, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ask));
  xcb_flush(c);
}

ServerWindow AskServer(QWindow* window, QWindow* probe) {
  ServerWindow out;
  const auto x = X11Window(window);
  const auto p = X11Window(probe);
  if (!x && !p) return out;
  xcb_connection_t* c = x ? x->first : p->first;
  const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
  const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
  const xcb_atom_t vert = Atom(c, "_NET_WM_STATE_MAXIMIZED_VERT");
  const xcb_atom_t horz = Atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  auto frameOf = [&](xcb_window_t w) {
    return xcb_get_property(c, 0, w, extents, XCB_ATOM_CARDINAL, 0, 4);
  };
  // The requests, then their replies.
  std::optional<xcb_get_property_cookie_t> probeFrame, frame, shownState;
  std::optional<xcb_translate_coordinates_cookie_t> at;
  std::optional<xcb_get_geometry_cookie_t> size;
  if (p && extents != XCB_ATOM_NONE) probeFrame = frameOf(p->second);
  if (x) {
    shownState = xcb_get_property(c, 0, x->second, state, XCB_ATOM_ATOM, 0, 64);
    if (screen) {
      at = xcb_translate_coordinates(c, x->second, screen->root, 0, 0);
      size = xcb_get_geometry(c, x->second);
    }
    if (extents != XCB_ATOM_NONE) frame = frameOf(x->second);
  }
  auto extentsOf = [c](const std::optional<xcb_get_property_cookie_t>& cookie) {
    if (!cookie) return std::optional<QMargins>();
    const Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, *cookie, nullptr));
    return x11::ExtentsIn(r.get());
  };
  out.ProbeFrame = extentsOf(probeFrame);
  if (shownState) {
    const Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, *shownState, nullptr));
    out.ShownMaximized = x11::MaximizedIn(r.get(), vert, horz);
  }
  if (at && size) {
    const Reply<xcb_translate_coordinates_reply_t> r(
        xcb_translate_coordinates_reply(c, *at, nullptr));
    const Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, *size, nullptr));
    if (r && g) out.Client = QRect(r->dst_x, r->dst_y, g->width, g->height);
  }
  out.Frame = extentsOf(frame);
  return out;
}

namespace {

class FrameWatch : public QObject, public QAbstractNativeEventFilter {
 public:
  FrameWatch(QWindow* window, xcb_window_t id, xcb_atom_t extents, xcb_atom_t state,
             std::function<void()> framed)
      : QObject(window), id_(id), extents_(extents), state_(state), framed_(std::move(framed)) {
    qGuiApp->installNativeEventFilter(this);
  }
  ~FrameWatch() override { qGuiApp->removeNativeEventFilter(this); }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    // Queued: Qt handles the event itself after this filter.
    if (x11::IsFrameNews(e, id_, extents_, state_))
      QMetaObject::invokeMethod(this, framed_, Qt::QueuedConnection);
    return false;
  }

 private:
  xcb_window_t id_;
  xcb_atom_t extents_;
  xcb_atom_t state_;
  std::function<void()> framed_;
};

}  // namespace

void WatchFrame(QWindow* window, std::function<void()> framed) {
  const auto x = X11Window(window);
  if (!x) return;
  new FrameWatch(window, x->second, Atom(x->first, "_NET_FRAME_EXTENTS"),
                 Atom(x->first, "_NET_WM_STATE"), std::move(framed));
}

QString WindowManagerName() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return {};
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return {};
  const Reply<xcb_get_property_reply_t> check(xcb_get_property_reply(
      c,
      xcb_get_property(c, 0, screen->root, Atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0,
                       1),
      nullptr));
  if (!check || check->format != 32 || xcb_get_property_value_length(check.get()) != 4) return {};
  const auto wm = *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
  const Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
      c, xcb_get_property(c, 0, wm, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"), 0, 64),
      nullptr));
  if (!name || name->format != 8) return {};
  return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name.get())),
                           xcb_get_property_value_length(name.get()));
}

#else

void WatchFrame(QWindow*, std::function<void()>) {}
void AskFrameExtents(QWindow*) {}
ServerWindow AskServer(QWindow*, QWindow*) { return {}; }
QString WindowManagerName() { return {}; }

#endif

}  // namespace app
