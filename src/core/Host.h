// SPDX-License-Identifier: MIT
// The one way a handler of the game reaches the window system: the questions, the
// dialog, the message pump, the error display, and through Placement() the window's
// placement.
//
// The Qt front end implements it; tests implement it with a script. Texts passed here
// are UTF-8 (captions of cells never pass through it).
#pragma once

#include <string>

#include "WindowPlacement.h"

namespace core {

enum class ModalResult { OK, Abort, Cancel };

class Host {
 public:
  virtual ~Host() = default;

  // A modal question box owned by the main window, question icon, Yes (default) and
  // No. Returns false only for No.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;

  // Shows the new-game dialog modally and returns how it closed.
  virtual ModalResult ShowNewGameDialog() = 0;
  // The item index of the dialog's radio group: the selected level, 0..3.
  virtual int NewGameLevel() = 0;

  // Dispatches every pending message (paint, input) and returns.
  virtual void ProcessMessages() = 0;

  // The game changed the overlay's visibility or the progress bar's position; show it
  // now. The progress bar is repainted at once.
  virtual void OverlayChanged() = 0;
  virtual void RepaintProgress() = 0;

  // The application's standard error display.
  virtual void ShowError(const std::string& message) = 0;

  // Asks the main window to close, as the platform's Close does.
  virtual void CloseWindow() = 0;

  // The window's placement, for the stored settings.
  virtual PlacementHost& Placement() = 0;
};

}  // namespace core
