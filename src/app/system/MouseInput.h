// SPDX-License-Identifier: MIT
// Where the main window's mouse presses go, beyond what Qt decides by itself.
//
// Qt picks the widget a click goes to only when it delivers the click, and while a button
// is held it sends every press to the widget that took the first one. The game expects
// what a player sees: a click goes to what lay under the pointer when it happened.
// Positions are window pixels of the main window.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <optional>

namespace app {

// Clicks made on the generator's overlay while it stood, and delivered only after it is
// gone (the window takes no input while a puzzle is made), do nothing: they are dropped
// however Qt would deliver them. Keys, and clicks elsewhere, pass as they were queued.
class OverlayClicks : public QObject {
 public:
  explicit OverlayClicks(QWidget* window);

  // The overlay is about to be hidden: presses and releases over it that are still on
  // their way are dropped.
  void Hiding(QWidget* overlay);

  // The time of the window system's input events now, in their timestamps' clock; none
  // where that clock cannot be read. Settable for tests.
  using Clock = std::optional<std::uint32_t> (*)();
  static void SetClock(Clock clock);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  QRect overlay_;  // in window pixels; empty while nothing waits
  // The moment of the hiding in the input events' clock: what came later passes.
  // Without it, everything delivered before the event loop's next round is earlier.
  std::optional<std::uint32_t> hidden_;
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
