#include "FrameExtents.h"

#include <QGuiApplication>
#include <QWindow>

#if defined(KVADREL_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#endif

namespace app {

#if defined(KVADREL_HAVE_XCB) && QT_CONFIG(xcb)

namespace {

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  const Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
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

std::optional<QMargins> ReadExtents(xcb_connection_t* c, xcb_window_t w, xcb_atom_t extents) {
  const Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
  if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) != 16) return std::nullopt;
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
  // left, right, top, bottom
  return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                  static_cast<int>(v[3]));
}

}  // namespace

std::optional<QMargins> RequestFrameExtents(QWindow* window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !window) return std::nullopt;
  xcb_connection_t* c = x11->connection();
  const auto w = static_cast<xcb_window_t>(window->winId());
  if (!c || !w) return std::nullopt;

  const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
  if (!tree) return std::nullopt;
  const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
  if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE || !Supported(c, tree->root, request))
    return std::nullopt;

  xcb_client_message_event_t ask{};
  ask.response_type = XCB_CLIENT_MESSAGE;
  ask.format = 32;
  ask.window = w;
  ask.type = request;
  xcb_send_event(c, 0, tree->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ask));
  xcb_flush(c);

  // The window manager answers by setting the property on the window; a window manager
  // that is busy or gone must not hold up the start for long.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  for (;;) {
    if (auto m = ReadExtents(c, w, extents)) return m;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::optional<bool> ShownMaximized(QWindow* window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !window || !window->handle()) return std::nullopt;
  xcb_connection_t* c = x11->connection();
  if (!c) return std::nullopt;
  const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
  const xcb_atom_t vert = Atom(c, "_NET_WM_STATE_MAXIMIZED_VERT");
  const xcb_atom_t horz = Atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
  const Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c,
                             xcb_get_property(c, 0, static_cast<xcb_window_t>(window->winId()),
                                              state, XCB_ATOM_ATOM, 0, 64),
                             nullptr));
  if (!r) return std::nullopt;
  if (r->format != 32) return false;  // no state at all: normal
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
  const int n = xcb_get_property_value_length(r.get()) / 4;
  bool v = false, h = false;
  for (int i = 0; i < n; ++i) {
    v = v || atoms[i] == vert;
    h = h || atoms[i] == horz;
  }
  return v && h;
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

std::optional<QMargins> RequestFrameExtents(QWindow*) { return std::nullopt; }
QString WindowManagerName() { return {}; }
std::optional<bool> ShownMaximized(QWindow*) { return std::nullopt; }

#endif

}  // namespace app
