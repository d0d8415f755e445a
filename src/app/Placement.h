// Where the game's windows lie on the screen: the main window's frame, kept and stored
// as the rectangle of the restored window, and the new-game dialog centred on the
// screen.
//
// Qt learns the frame a window manager puts around a window only once it has decorated
// it; until then the frame is the one asked for before the first show (FrameExtents.h),
// else the one Qt reports.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "WindowPlacement.h"

class QWidget;

namespace app {

// The frame Qt knows a top-level window has; none before a window manager decorated it.
QMargins KnownFrame(const QWidget* window);

// Moves a dialog about to be shown so that its frame is centred on the primary screen.
void CentreOnScreen(QWidget* dialog);

// The main window's placement, owned by the window. The window calls the event hooks
// below; the stored settings reach it as core::PlacementHost.
class Placement : public core::PlacementHost {
 public:
  explicit Placement(QWidget& window) : window_(window) {}

  // Once the window's size is fixed: learns the restored frame and puts the frame's
  // corner at corner.
  void Start(QPoint corner);
  // The window is about to be shown for the first time, or its first show has run the
  // restore of the stored settings.
  void PlaceForShow();
  // The window moved.
  void Moved();

  // core::PlacementHost
  core::WindowPlacement GetWindowPlacement() override;
  void SetWindowPlacement(const core::WindowPlacement& placement) override;
  void SetWindowState(core::WindowState state) override;
  void PostMinimize() override;
  bool ApplicationMinimized() override;
  int ScreenWidth() override;
  int ScreenHeight() override;
  int PixelsPerInch() override;

 private:
  void MoveFrame(QPoint corner);
  // The placement record's rectangle: the frame of the restored window, in the normal
  // state as in the maximised and minimised ones.
  QRect RestoredFrame() const;
  QSize RestoredFrameSize() const;
  bool OnScreenRestored() const;
  void LearnRestoredFrame();

  QWidget& window_;

  // Placement fields the window system has no use for, handed back as they were set.
  int placementFlags_ = 0;
  core::Point minPosition_{-1, -1};
  core::Point maxPosition_{-1, -1};

  QPoint frameCorner_;        // where the restored frame's outer corner is
  QMargins restoredMargins_;  // the window manager's frame around the restored window
};

}  // namespace app
