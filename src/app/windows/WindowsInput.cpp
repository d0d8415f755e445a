// SPDX-License-Identifier: MIT
#include "WindowsInput.h"

#include <windows.h>
#include <windowsx.h>

#include <QCoreApplication>
#include <utility>

namespace app {

OverlayMessages::OverlayMessages(QWidget* window, Ticks ticks)
    : window_(window), ticks_(ticks ? std::move(ticks) : Ticks([] { return ::GetTickCount(); })) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

OverlayMessages::~OverlayMessages() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void OverlayMessages::Hiding(QWidget* overlay) {
  if (!window_) return;
  hidden_ = ticks_();
  // The window's native client area holds the menu bar too: the overlay's rectangle is
  // taken in it.
  overlay_ = QRect(overlay->mapTo(window_, QPoint(0, 0)), overlay->size());
}

bool OverlayMessages::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (overlay_.isEmpty() || !window_ || eventType != "windows_generic_MSG") return false;
  const MSG* msg = static_cast<const MSG*>(message);
  switch (msg->message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      break;
    default:
      return false;
  }
  if (reinterpret_cast<WId>(msg->hwnd) != window_->winId()) return false;
  // The tick count is in milliseconds, 32 bits wide, and wraps.
  const auto since = static_cast<std::int32_t>(static_cast<std::uint32_t>(msg->time) - hidden_);
  if (since > 0) {
    overlay_ = QRect();  // everything from now on came after the overlay
    return false;
  }
  // Client pixels, in device pixels: the window is not scaled (one pixel per pixel).
  const QPoint at(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
  return overlay_.contains(at);
}

}  // namespace app
