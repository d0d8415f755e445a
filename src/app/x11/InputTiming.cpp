// SPDX-License-Identifier: MIT
#include "InputTiming.h"

#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#if defined(KVADREL_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "X11Replies.h"
#endif

namespace app {

#if defined(KVADREL_HAVE_XCB) && QT_CONFIG(xcb)

namespace {

using x11::Reply;

// Qt's connection cannot serve: its events are read and dispatched by Qt alone. This one
// is made with the timing and kept.
class X11InputTiming : public InputTiming {
 public:
  X11InputTiming(xcb_connection_t* c, const xcb_screen_t& screen)
      : c_(c), root_(screen.root), depth_(screen.root_depth) {
    window_ = xcb_generate_id(c_);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, 0, window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const xcb_setup_t* setup = xcb_get_setup(c_);
    // The screen's pixels compare with Qt's 32-bit images only as 8-bit blue, green, red
    // and a spare byte, least significant first.
    bool fourBytes = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
      if (f.data->depth == depth_) fourBytes = f.data->bits_per_pixel == 32;
    bool rgb = false;
    for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == screen.root_visual)
          rgb = v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                v.data->blue_mask == 0xff;
    readable_ =
        depth_ >= 24 && fourBytes && rgb && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  }
  ~X11InputTiming() override { xcb_disconnect(c_); }

  std::optional<std::uint32_t> Now() override {
    if (gone_) return std::nullopt;
    // A property change on a window of ours comes back stamped with the server's time.
    xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(c_);
    while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) {
      const bool notify = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
      const std::uint32_t time = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
      std::free(e);
      if (notify) return time;
    }
    gone_ = true;
    return std::nullopt;
  }

  std::optional<bool> Shows(QWidget* window, const QRect& area) override {
    // A compositor puts the window's pictures on the screen in its own time; the screen
    // itself says when it did.
    if (gone_ || !readable_ || !window->windowHandle()) return std::nullopt;
    const qreal ratio = window->devicePixelRatioF();
    const QRect device =
        QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toRect();
    Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        c_,
        xcb_translate_coordinates(c_, static_cast<xcb_window_t>(window->winId()), root_,
                                  static_cast<std::int16_t>(device.x()),
                                  static_cast<std::int16_t>(device.y())),
        nullptr));
    Reply<xcb_get_geometry_reply_t> root(
        xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
    if (!at || !root) return std::nullopt;
    // What lies off the screen is shown nowhere; the rest is compared.
    const QRect onRoot =
        QRect(QPoint(at->dst_x, at->dst_y), device.size()) & QRect(0, 0, root->width, root->height);
    if (onRoot.isEmpty()) return std::nullopt;
    Reply<xcb_get_image_reply_t> shot(xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(onRoot.x()),
                      static_cast<std::int16_t>(onRoot.y()),
                      static_cast<std::uint16_t>(onRoot.width()),
                      static_cast<std::uint16_t>(onRoot.height()), ~0U),
        nullptr));
    if (!shot) return std::nullopt;
    const std::ptrdiff_t stride = std::ptrdiff_t{4} * onRoot.width();
    if (xcb_get_image_data_length(shot.get()) < stride * onRoot.height()) return std::nullopt;

    QImage painted(device.size(), QImage::Format_RGB32);
    painted.setDevicePixelRatio(ratio);
    window->render(&painted, QPoint(), QRegion(area));
    const QPoint skip = onRoot.topLeft() - QPoint(at->dst_x, at->dst_y);
    const std::uint8_t* screen = xcb_get_image_data(shot.get());
    for (int y = 0; y < onRoot.height(); ++y) {
      const auto* line =
          reinterpret_cast<const QRgb*>(painted.constScanLine(y + skip.y())) + skip.x();
      const std::uint8_t* row = screen + y * stride;
      for (int x = 0; x < onRoot.width(); ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, row + std::ptrdiff_t{4} * x, sizeof pixel);
        if ((pixel & 0xffffff) != (line[x] & 0xffffff)) return false;
      }
    }
    return true;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
  std::uint8_t depth_;
  xcb_window_t window_ = 0;
  bool readable_ = false;
  bool gone_ = false;  // the server is gone
};

}  // namespace

std::unique_ptr<InputTiming> MakeX11InputTiming() {
  // The display Qt's own connection uses.
  if (!qGuiApp || !qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) return nullptr;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return nullptr;
  }
  return std::make_unique<X11InputTiming>(c, *it.data);
}

#else

std::unique_ptr<InputTiming> MakeX11InputTiming() { return nullptr; }

#endif

}  // namespace app
