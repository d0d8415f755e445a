// SPDX-License-Identifier: MIT
// What the window manager says about a top-level window, under X11.
//
// Qt learns a window's frame only once a window manager has decorated it. The window
// manager may be asked for it earlier, but it answers when it will, or never (some list
// the question and do not answer; one that died may leave its list behind): so the
// question is only sent, and the answer read whenever it is wanted.
#pragma once

#include <QMargins>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

class QWindow;

namespace app {

// Asks the window manager which frame it would give the window (the window need not be
// mapped yet). Returns at once; nothing when the window system is not X11 or the window
// manager does not offer the question.
void AskFrameExtents(QWindow* window);

// The frame the window manager has said it gives the window, now; empty when it has not
// said (yet) or the window system is not X11.
std::optional<QMargins> FrameExtents(QWindow* window);

// Where the window's client area lies on the screen now, and its size, as the server
// says; empty when the window system is not X11. Qt's own copy may lag behind the window
// manager's moves.
std::optional<QRect> ClientOnScreen(QWindow* window);

// Whether the window manager holds the window maximised now, as the window's state says
// on the server; empty when the window system is not X11.
std::optional<bool> ShownMaximized(QWindow* window);

// Calls framed, once Qt has taken the news in, whenever the window manager frames the
// window anew (reparents it), says its frame anew or changes its state. Only under X11;
// the watch ends with the window.
void WatchFrame(QWindow* window, std::function<void()> framed);

// The name the running window manager gives itself (_NET_WM_NAME of its check window);
// empty when the window system is not X11 or no window manager says.
QString WindowManagerName();

}  // namespace app
