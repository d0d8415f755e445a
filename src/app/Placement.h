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
#include <memory>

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
  // Not so on a Wayland compositor, where a client neither learns nor chooses where its
  // window lies, nor under weston's Xwayland.
  bool PositionsKnown() override;

 private:
  void MoveFrame(QPoint corner);
  // The placement record's rectangle: the frame of the restored window, in the normal
  // state as in the maximised and minimised ones.
  QRect RestoredFrame() const;
  QSize RestoredFrameSize() const;
  bool OnScreenRestored() const;
  // Maximised as the window system holds it: Qt keeps a state it asked for even when the
  // window manager refused it.
  bool Maximized() const;
  // The margins of the frame around the window on the screen, as the window system
  // reports them now.
  QMargins FrameNow() const;
  // The window manager has mapped the window: a maximised state asked for before is
  // asked for now, when a window manager may still refuse it.
  void Mapped();
  // On Wayland Qt's own title bar offers maximising, whose screen-sized state this
  // window of fixed size could not fill: the request is taken back at once.
  void RefuseMaximise(Qt::WindowStates states);
  void LearnRestoredFrame();

  QWidget& window_;
  std::unique_ptr<QObject> mapWatch_;  // tells Mapped() of the first exposure
  bool mapped_ = false;
  bool maximiseWhenMapped_ = false;

  // Placement fields the window system has no use for, handed back as they were set.
  int placementFlags_ = 0;
  core::Point minPosition_{-1, -1};
  core::Point maxPosition_{-1, -1};

  QPoint frameCorner_;        // where the restored frame's outer corner is
  QMargins restoredMargins_;  // the window manager's frame around the restored window
};

}  // namespace app
