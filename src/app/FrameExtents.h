// The frame a window manager will put around a top-level window, known before the
// window is first shown.
//
// Qt learns a window's frame only once a window manager has decorated it, so a window
// placed before it is shown would be kept on the screen with its client size alone.
#pragma once

#include <QMargins>
#include <QString>
#include <optional>

class QWindow;

namespace app {

// Asks the window manager which frame it would give the window in its present state
// (the window need not be mapped yet). Empty when the window system is not X11, when
// the window manager does not offer the question, or when it does not answer within a
// short while.
std::optional<QMargins> RequestFrameExtents(QWindow* window);

// Whether the window manager holds the window maximised now, as the window's state says
// on the server; empty when the window system is not X11. Qt keeps the state it asked
// for even when the window manager refuses it.
std::optional<bool> ShownMaximized(QWindow* window);

// The name the running window manager gives itself (_NET_WM_NAME of its check window);
// empty when the window system is not X11 or no window manager says.
QString WindowManagerName();

}  // namespace app
