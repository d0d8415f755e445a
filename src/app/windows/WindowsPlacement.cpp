// SPDX-License-Identifier: MIT
#include "WindowsPlacement.h"

#include <windows.h>

#include <QMetaObject>
#include <QWidget>

namespace app {

namespace {

// Qt hands the window's HWND over as an integer.
HWND Handle(QWidget& window) {
  return reinterpret_cast<HWND>(window.winId());  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

void WindowsPlacement::Start(QPoint corner) {
  // The window rectangle itself, as the placement record holds it: Qt's own move goes by
  // the frame it reckons, which need not be the system's.
  ::SetWindowPos(Handle(window_), nullptr, corner.x(), corner.y(), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

core::WindowPlacement WindowsPlacement::GetWindowPlacement() {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  core::WindowPlacement p;
  if (!::GetWindowPlacement(Handle(window_), &wp)) return p;
  p.Flags = static_cast<int>(wp.flags);
  p.ShowCmd = static_cast<int>(wp.showCmd);
  p.MinPosition = {wp.ptMinPosition.x, wp.ptMinPosition.y};
  p.MaxPosition = {wp.ptMaxPosition.x, wp.ptMaxPosition.y};
  const RECT& r = wp.rcNormalPosition;
  p.NormalPosition = {r.left, r.top, r.right, r.bottom};
  return p;
}

void WindowsPlacement::SetWindowPlacement(const core::WindowPlacement& placement) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  HWND hwnd = Handle(window_);
  if (!::GetWindowPlacement(hwnd, &wp)) return;
  wp.flags = static_cast<UINT>(placement.Flags);
  // The state is the window's own business (SetWindowState): a hidden window stays
  // hidden until the program shows it, a shown one keeps its state.
  if (!::IsWindowVisible(hwnd)) wp.showCmd = SW_HIDE;
  wp.ptMinPosition = {placement.MinPosition.X, placement.MinPosition.Y};
  wp.ptMaxPosition = {placement.MaxPosition.X, placement.MaxPosition.Y};
  const core::Rect& r = placement.NormalPosition;
  wp.rcNormalPosition = {r.Left, r.Top, r.Right, r.Bottom};
  // Windows itself brings a rectangle that lies off every monitor back onto one.
  ::SetWindowPlacement(hwnd, &wp);
}

void WindowsPlacement::SetWindowState(core::WindowState state) {
  Qt::WindowStates s = window_.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (state == core::WindowState::Minimized) s |= Qt::WindowMinimized;
  if (state == core::WindowState::Maximized) s |= Qt::WindowMaximized;
  if (s != window_.windowState()) window_.setWindowState(s);
}

void WindowsPlacement::PostMinimize() {
  QMetaObject::invokeMethod(
      &window_, [this] { window_.showMinimized(); }, Qt::QueuedConnection);
}

bool WindowsPlacement::ApplicationMinimized() { return ::IsIconic(Handle(window_)) != 0; }

int WindowsPlacement::ScreenWidth() { return ::GetSystemMetrics(SM_CXSCREEN); }

int WindowsPlacement::ScreenHeight() { return ::GetSystemMetrics(SM_CYSCREEN); }

int WindowsPlacement::PixelsPerInch() {
  HDC screen = ::GetDC(nullptr);
  const int ppi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  return ppi;
}

}  // namespace app
