// SPDX-License-Identifier: MIT
// The main window's placement on Windows: the window system's own placement record.
//
// Windows keeps the restored rectangle, the show command and the minimised and maximised
// positions of a window itself, in the numbers the ini file stores, so the record is read
// and written as it stands and nothing is learnt from moves.
#pragma once

#include <QPoint>

#include "WindowPlacement.h"

class QWidget;

namespace app {

class WindowsPlacement : public core::PlacementHost {
 public:
  explicit WindowsPlacement(QWidget& window) : window_(window) {}

  // The hooks the window calls, as on the other systems.
  void Start(QPoint corner);
  void PlaceForShow() {}
  void Moved() {}
  void StateChanged() {}

  // core::PlacementHost
  core::WindowPlacement GetWindowPlacement() override;
  void SetWindowPlacement(const core::WindowPlacement& placement) override;
  void SetWindowState(core::WindowState state) override;
  void PostMinimize() override;
  bool ApplicationMinimized() override;
  int ScreenWidth() override;
  int ScreenHeight() override;
  int PixelsPerInch() override;
  bool PositionsKnown() override { return true; }

 private:
  QWidget& window_;
};

}  // namespace app
