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

// What the server says of a window now. Every part is empty when the window system is
// not X11 (or there is no such window).
struct ServerWindow {
  // Whether the window manager holds the window maximised, as its state says.
  std::optional<bool> ShownMaximized;
  // Where the client area lies on the screen, and its size. Qt's own copy may lag behind
  // the window manager's moves.
  std::optional<QRect> Client;
  // The frame the window manager has said it gives the window; empty also when it has
  // not said (yet).
  std::optional<QMargins> Frame;
  // The same for the other window asked about (a probe that was never shown).
  std::optional<QMargins> ProbeFrame;
};

// Asks all of it at once, the requests sent before the first reply is awaited: one round
// trip, where a question at a time took four. Either window may be null.
ServerWindow AskServer(QWindow* window, QWindow* probe);

// Calls framed, once Qt has taken the news in, whenever the window manager frames the
// window anew (reparents it), says its frame anew or changes its state. Only under X11;
// the watch ends with the window.
void WatchFrame(QWindow* window, std::function<void()> framed);

// The name the running window manager gives itself (_NET_WM_NAME of its check window);
// empty when the window system is not X11 or no window manager says.
QString WindowManagerName();

}  // namespace app
