// SPDX-License-Identifier: MIT
// Where the main window's mouse presses go, beyond what Qt decides by itself.
//
// Qt picks the widget a click goes to only when it delivers the click, and while a button
// is held it sends every press to the widget that took the first one. The game expects
// what a player sees: a click goes to what lay under the pointer when it happened.
// Positions are window pixels of the main window.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <optional>

namespace app {

// The window system's side of the overlay-click filter; each platform's lives in its
// own folder (x11/).
class InputTiming {
 public:
  virtual ~InputTiming() = default;
  // The time of the window system's input events now, in their timestamps' clock; none
  // where that clock cannot be read.
  virtual std::optional<std::uint32_t> Now() = 0;
  // Whether the screen shows, over `area` (window pixels), what `window` paints there
  // now; none where that cannot be told.
  virtual std::optional<bool> Shows(QWidget* window, const QRect& area) = 0;
};

// Clicks made on the generator's overlay while the player saw it, and delivered only
// after it is gone (the window takes no input while a puzzle is made), do nothing: they
// are dropped however Qt would deliver them. A compositor may show the overlay for some
// time after the game has hidden it: clicks over it go on being dropped until the screen
// shows the window without it. Keys, and clicks elsewhere, pass as they were queued.
class OverlayClicks : public QObject {
 public:
  explicit OverlayClicks(QWidget* window);

  // The overlay is about to be hidden: presses and releases over it that are still on
  // their way, or made while the screen still shows it, are dropped.
  void Hiding(QWidget* overlay);

  // The timing the filter asks; null: the platform's. Settable for tests.
  static void SetTiming(InputTiming* timing);

  // How long after the hiding the screen is watched for the window without the overlay,
  // at most, in milliseconds: beyond it the screen is taken to show it.
  static constexpr int kLongestUnseenMs = 1500;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Look();

  QWidget* window_;
  QRect overlay_;  // in window pixels; empty while nothing waits
  // The moment of the hiding in the input events' clock, or later the moment the screen
  // was seen without the overlay: what came later passes.
  std::optional<std::uint32_t> hidden_;
  bool unseen_ = false;  // the screen may still show the overlay
  QTimer look_;          // looks at the screen again while unseen_
  QElapsedTimer sinceHiding_;
};

// A press, while another button is held, goes to the widget under the pointer, not to
// the one Qt's grab holds; its release follows it there.
class PressRouter : public QObject {
 public:
  explicit PressRouter(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Forward(QWidget* to, QMouseEvent* event);

  QWidget* window_;
  // Per button: where a press that Qt would have sent elsewhere went (null: nowhere).
  QMap<int, QPointer<QWidget>> owners_;
  bool forwarding_ = false;
};

// A press on a window that a modal window blocks is dropped by Qt before any widget sees
// it. A window manager may leave the modal window minimised and never activate the
// blocked one: a press on it is then the player's only way back, so it brings the modal
// window back. (The activation of the blocked window does the same, in TForm1.)
class BlockedPress : public QAbstractNativeEventFilter {
 public:
  explicit BlockedPress(QWidget* window);
  ~BlockedPress() override;
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  QPointer<QWidget> window_;
  int xinput_ = -1;  // the X input extension's opcode; 0 if the server has none
};

// Brings the modal window that blocks `window` back: restored, raised and active.
void BringBackModal(QWidget* window);

}  // namespace app
