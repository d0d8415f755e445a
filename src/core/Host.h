// The one way a handler of the game reaches the window system.
//
// The Qt front end implements it; tests implement it with a script. Texts passed here
// are UTF-8 (captions of cells never pass through it).
#pragma once

#include <string>

namespace core {

struct Point {
  int X = 0;
  int Y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const Rect&) const = default;
};

// Show commands as Windows numbers them; the ini file stores these numbers.
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_RESTORE = 9;

// The placement record of the main window. Only NormalPosition (the frame rectangle
// in screen pixels) means anything to the window system here; the other fields are
// kept as read and written back.
struct WindowPlacement {
  int Flags = 0;
  int ShowCmd = SW_SHOWNORMAL;
  Point MinPosition{-1, -1};
  Point MaxPosition{-1, -1};
  Rect NormalPosition;
  bool operator==(const WindowPlacement&) const = default;
};

enum class WindowState { Normal, Minimized, Maximized };

// The state a stored show command stands for; a number that is no show command of a
// placement record stands for the normal state.
constexpr WindowState StateOfShowCmd(int showCmd) {
  switch (showCmd) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      return WindowState::Minimized;
    case SW_SHOWMAXIMIZED:
      return WindowState::Maximized;
    case SW_SHOWNORMAL:
    case SW_SHOW:
    case SW_RESTORE:
    default:
      return WindowState::Normal;
  }
}

// The show command a placement record holds for a window in this state.
constexpr int ShowCmdOfState(WindowState state) {
  switch (state) {
    case WindowState::Minimized:
      return SW_SHOWMINIMIZED;
    case WindowState::Maximized:
      return SW_SHOWMAXIMIZED;
    case WindowState::Normal:
      break;
  }
  return SW_SHOWNORMAL;
}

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

  // Window placement, for the stored settings. NormalPosition is the rectangle of the
  // restored window in every state. A rectangle given back is taken as stored: the
  // window system, which knows every screen, moves one that lies on none.
  virtual WindowPlacement GetWindowPlacement() = 0;
  virtual void SetWindowPlacement(const WindowPlacement& placement) = 0;
  virtual void SetWindowState(WindowState state) = 0;
  virtual void PostMinimize() = 0;
  virtual bool ApplicationMinimized() = 0;
  virtual int ScreenWidth() = 0;
  virtual int ScreenHeight() = 0;
  virtual int PixelsPerInch() = 0;
};

}  // namespace core
