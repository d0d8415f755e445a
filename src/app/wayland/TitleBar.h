// SPDX-License-Identifier: MIT
// The title bar Qt draws itself under a Wayland compositor, which neither tells a client
// where its window lies nor lets it choose.
#pragma once

#include <Qt>

class QWidget;
class QWindow;

namespace app {

// The width a window needs for its whole title in that title bar; 0 where the window
// system draws the title bar.
int TitleBarWidth(const QWidget* window);

// Takes back a maximise asked by that title bar, whose screen-sized state a window of
// fixed size could not fill: before the compositor answers, so it never sends the
// maximised state.
void RefuseMaximize(QWindow* window, Qt::WindowStates states);

}  // namespace app
