// SPDX-License-Identifier: MIT
// Mouse input as Windows delivers it to the main window.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace app {

// Clicks made on the generator's overlay while it stood, and delivered only after it is
// gone, do nothing. Windows stamps every message with the tick count of the moment it
// was made (GetMessageTime's clock), and Qt's own stamps are of another clock, so the
// messages are judged as they leave the queue, before Qt sees them.
class OverlayMessages : public QAbstractNativeEventFilter {
 public:
  // The clock the hiding moment is read from; GetTickCount unless a test gives another,
  // which is how the counter's wrap-around at 2^32 ms is reached without waiting 49 days.
  using Ticks = std::function<std::uint32_t()>;
  explicit OverlayMessages(QWidget* window, Ticks ticks = {});
  ~OverlayMessages() override;
  OverlayMessages(const OverlayMessages&) = delete;
  OverlayMessages& operator=(const OverlayMessages&) = delete;

  // The overlay is about to be hidden: button messages over it made until now are dropped.
  void Hiding(QWidget* overlay);

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  QPointer<QWidget> window_;
  Ticks ticks_;
  QRect overlay_;  // in the window's client pixels; empty while nothing waits
  std::uint32_t hidden_ = 0;
};

}  // namespace app
