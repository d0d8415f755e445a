// SPDX-License-Identifier: MIT
// Where the game's windows lie on the screen: the main window's frame, kept and stored
// as the rectangle of the restored window, and the new-game dialog centred on the
// screen.
//
// What the main window's frame does is decided by core::PlacementMachine; this host only
// turns Qt's events and the X server's news into its events, and its actions into Qt's
// calls. What only an X server answers is in x11/, Qt's own title bar under Wayland in
// wayland/. Another window system's host implements core::PlacementHost beside this one.
//
// The stored settings are in the screen's device pixels, as the window system numbers
// them: under Qt's scaling (a scaled desktop, QT_SCALE_FACTOR) Qt's own pixels are larger.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QWindow>
#include <memory>
#include <optional>

#include "PlacementMachine.h"
#include "WindowPlacement.h"

class QObject;
class QWidget;

namespace app {

// The frame Qt knows a top-level window has; none before a window manager decorated it.
QMargins KnownFrame(const QWidget* window);

// Moves a dialog about to be shown so that its frame is centred on the primary screen.
void CentreOnScreen(QWidget* dialog);

// The desktop's own logical pixels per inch (what it asks its programs to draw at), which
// Qt's scaling hides: it reports 96 for a desktop of 120 and draws 1.25 device pixels to
// its own. A scale asked of Qt alone (QT_SCALE_FACTOR) is no property of the desktop.
int DesktopPixelsPerInch();

// The main window's placement, owned by the window. The window calls the event hooks
// below; the stored settings reach it as core::PlacementHost.
class Placement : public core::PlacementHost {
 public:
  explicit Placement(QWidget& window);
  ~Placement() override;

  // Once the window's size is fixed: learns the restored frame and puts the frame's
  // corner at corner.
  void Start(QPoint corner);
  // The window is about to be shown for the first time, or its first show has run the
  // restore of the stored settings.
  void PlaceForShow();
  // The window moved, or its state (normal, minimised, maximised) changed.
  void Moved();
  void StateChanged();

  // core::PlacementHost
  core::WindowPlacement GetWindowPlacement() override;
  void SetWindowPlacement(const core::WindowPlacement& placement) override;
  void SetWindowState(core::WindowState state) override;
  void PostMinimize() override;
  bool ApplicationMinimized() override;
  int ScreenWidth() override;
  int ScreenHeight() override;
  int PixelsPerInch() override;
  // Not so on a Wayland compositor, where a client neither learns nor chooses where its
  // window lies, nor under weston's Xwayland.
  bool PositionsKnown() override;

 private:
  // The window as Qt and the X server show it now, in Qt's pixels.
  core::WindowSeen Seen() const;
  void Do(const core::PlacementActions& actions);
  void OfferMaximize(bool offer);

  QWidget& window_;
  core::PlacementMachine machine_;

  // Placement fields the window system has no use for, handed back as they were set.
  int placementFlags_ = 0;
  core::Point minPosition_{-1, -1};
  core::Point maxPosition_{-1, -1};

  // The window manager is asked for the frame of a window like this one that is never
  // shown, so never maximised: the answer for the window itself would follow its state.
  std::unique_ptr<QWindow> probe_;
  mutable std::optional<QMargins> answered_;
  std::unique_ptr<QObject> exposeWatch_;  // tells of the first exposure
};

}  // namespace app
