// SPDX-License-Identifier: MIT
// Where the game's windows lie on the screen: the main window's frame, kept and stored
// as the rectangle of the restored window, and the new-game dialog centred on the
// screen.
//
// Qt learns the frame a window manager puts around a window only once it has decorated
// it, and the window manager answers a question for it when it will (FrameExtents.h). So
// nothing waits for it: a stored rectangle is placed with the frame known so far, and
// placed again by the same rule once the window is framed and its real frame is known.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWindow>
#include <memory>
#include <optional>

#include "WindowPlacement.h"

class QObject;
class QWidget;

namespace app {

// The frame Qt knows a top-level window has; none before a window manager decorated it.
QMargins KnownFrame(const QWidget* window);

// Moves a dialog about to be shown so that its frame is centred on the primary screen.
void CentreOnScreen(QWidget* dialog);

// The width a window needs for its whole title in the title bar Qt draws itself under
// Wayland; 0 where the window system draws the title bar.
int TitleBarWidth(const QWidget* window);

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
  void MoveFrame(QPoint corner);
  // The placement record's rectangle: the frame of the restored window, in the normal
  // state as in the maximised and minimised ones.
  QRect RestoredFrame() const;
  QSize RestoredFrameSize() const;
  // The client area and the frame around the window as they are on the screen now.
  QRect ShownClient() const;
  QMargins ShownMargins() const;
  QRect ShownFrame() const;
  // The frame around the restored window: as last seen on the screen, else as the window
  // manager says, else as Qt knows it in the present state.
  QMargins RestoredMargins() const;
  bool OnScreenRestored() const;
  // Maximised as the window system holds it: Qt keeps a state it asked for even when the
  // window manager refused it.
  bool Maximized() const;
  // On Wayland Qt's own title bar offers maximising, whose screen-sized state this
  // window of fixed size could not fill: the request is taken back at once.
  void RefuseMaximise(Qt::WindowStates states);
  // The window manager's answer for the frame of the restored window, once it is there.
  std::optional<QMargins> Answer() const;
  // While maximised the window offers the window manager's maximise action, the way back
  // to its restored rectangle; restored, its size is fixed again.
  void OfferMaximise(bool offer);
  void ForgetMaximisingMove();

  QWidget& window_;

  // Placement fields the window system has no use for, handed back as they were set.
  int placementFlags_ = 0;
  core::Point minPosition_{-1, -1};
  core::Point maxPosition_{-1, -1};

  QSize size_;             // the restored window's own size, fixed by its layout
  QPoint frameCorner_;     // where the restored frame's outer corner is
  QPoint previousCorner_;  // where it was before the last move learnt
  QMargins seenMargins_;   // the frame seen around the restored window on the screen
  bool marginsSeen_ = false;
  // The window manager is asked for the frame of a window like this one that is never
  // shown, so never maximised: the answer for the window itself would follow its state.
  std::unique_ptr<QWindow> probe_;
  mutable std::optional<QMargins> answered_;
  QPoint storedCorner_;  // the corner the stored settings asked for
  bool placeWhenFramed_ = false;
  bool wasMaximized_ = false;
  int restoreMoves_ = 0;
  std::unique_ptr<QObject> exposeWatch_;  // tells of the first exposure
  bool exposed_ = false;                  // moves back to the restored rectangle still allowed
  bool maximizeWhenFramed_ = false;       // asked for maximised before the frame was known
  bool maximiseAsked_ = false;            // asked for, and not yet so on the window system
};

}  // namespace app
