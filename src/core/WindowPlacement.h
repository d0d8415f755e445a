// SPDX-License-Identifier: MIT
// What the stored settings ask of the window system about the main window's placement.
//
// The Qt front end implements it in its placement unit; tests implement it with a
// script. Positions are screen pixels.
#pragma once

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

// Show commands as Windows numbers them; the ini file stores these numbers. Scoped, so
// that no name here meets the system headers' macros of the same spelling.
enum class ShowCommand : int {
  ShowNormal = 1,
  ShowMinimized = 2,
  ShowMaximized = 3,
  Show = 5,
  Minimize = 6,
  ShowMinNoActive = 7,
  Restore = 9,
};

constexpr int ToInt(ShowCommand c) { return static_cast<int>(c); }

// The placement record of the main window. Only NormalPosition (the frame rectangle
// in screen pixels) means anything to the window system here; the other fields are
// kept as read and written back. ShowCmd holds any number read from a file.
struct WindowPlacement {
  int Flags = 0;
  int ShowCmd = ToInt(ShowCommand::ShowNormal);
  Point MinPosition{-1, -1};
  Point MaxPosition{-1, -1};
  Rect NormalPosition;
  bool operator==(const WindowPlacement&) const = default;
};

enum class WindowState { Normal, Minimized, Maximized };

// The state a stored show command stands for; a number that is no show command of a
// placement record stands for the normal state.
constexpr WindowState StateOfShowCmd(int showCmd) {
  switch (static_cast<ShowCommand>(showCmd)) {
    case ShowCommand::ShowMinimized:
    case ShowCommand::Minimize:
    case ShowCommand::ShowMinNoActive:
      return WindowState::Minimized;
    case ShowCommand::ShowMaximized:
      return WindowState::Maximized;
    case ShowCommand::ShowNormal:
    case ShowCommand::Show:
    case ShowCommand::Restore:
    default:
      return WindowState::Normal;
  }
}

// The show command a placement record holds for a window in this state.
constexpr int ShowCmdOfState(WindowState state) {
  switch (state) {
    case WindowState::Minimized:
      return ToInt(ShowCommand::ShowMinimized);
    case WindowState::Maximized:
      return ToInt(ShowCommand::ShowMaximized);
    case WindowState::Normal:
      break;
  }
  return ToInt(ShowCommand::ShowNormal);
}

class PlacementHost {
 public:
  virtual ~PlacementHost() = default;

  // NormalPosition is the rectangle of the restored window in every state. A rectangle
  // given back is taken as stored: the window system, which knows every screen, moves
  // one that lies on none.
  virtual WindowPlacement GetWindowPlacement() = 0;
  virtual void SetWindowPlacement(const WindowPlacement& placement) = 0;
  virtual void SetWindowState(WindowState state) = 0;
  // Minimises the window once the start has finished.
  virtual void PostMinimize() = 0;
  virtual bool ApplicationMinimized() = 0;
  // The primary screen.
  virtual int ScreenWidth() = 0;
  virtual int ScreenHeight() = 0;
  virtual int PixelsPerInch() = 0;
  // Whether the window system tells where the window is and puts it where asked. Where
  // it does not (a Wayland compositor), the placement read is written back as it was.
  virtual bool PositionsKnown() { return true; }
};

}  // namespace core
