// SPDX-License-Identifier: MIT
#include "TitleBar.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "Startup.h"

namespace app {

int TitleBarWidth(const QWidget* window) {
  if (!OnWayland()) return 0;
  // Qt's title bar centres the title across the whole window but clips it short of its
  // three buttons at the right (3 x 18 pixels, 5 apart, 8 from the edge, and 5 more),
  // so the title needs that room on both sides; it is drawn 14 pixels high, in the
  // application's face.
  constexpr int kButtons = 3 * 18 + 2 * 5 + 8 + 5;
  constexpr int kSides = 2 * 3;  // the bar's frame left and right
  QFont font = QGuiApplication::font();
  const int plain = QFontMetrics(font).horizontalAdvance(window->windowTitle());
  font.setPixelSize(14);
  const int drawn = QFontMetrics(font).horizontalAdvance(window->windowTitle());
  return std::max(plain, drawn) + 2 * kButtons - kSides + 8;  // and a little air
}

void RefuseMaximize(QWindow* window, Qt::WindowStates states) {
  if (states & Qt::WindowMaximized) window->setWindowStates(states & ~Qt::WindowMaximized);
}

}  // namespace app
