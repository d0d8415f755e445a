// SPDX-License-Identifier: MIT
// What the program sets up on Windows once the application object exists.
#pragma once

class QApplication;

namespace app {

// The style the windows are drawn in: Fusion, as on Linux. It is built into Qt's widgets
// (no style plugin travels with the program), and draws the palette's pressed buttons, the
// status bar's panels and the dialogs just as the Linux build does, where Qt chooses it
// too; the system's own style would give each Windows version its own look instead.
void SetUpWindowsLook(QApplication& application);

}  // namespace app
