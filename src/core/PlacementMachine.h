// SPDX-License-Identifier: MIT
// Where the main window's frame goes, decided without a window system: the window
// system's events come in with the window as it is seen at that moment, and the machine
// answers with what to ask of the window system (move the frame, ask a state, offer the
// maximise action). The front end only turns its events into these and these into calls.
//
// The frame a window manager puts around the window is learnt only once it has decorated
// the window, and window managers differ in the order and the number of their moves: each
// rule below names the one that needed it. Positions are device pixels, as the X server
// and the stored settings number them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "WindowPlacement.h"

namespace core {

struct Size {
  int Width = 0;
  int Height = 0;
  bool operator==(const Size&) const = default;
};

struct Margins {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool IsNull() const { return Left == 0 && Top == 0 && Right == 0 && Bottom == 0; }
  bool operator==(const Margins&) const = default;
};

// A rectangle by its corner and its size.
struct Box {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  Point Corner() const { return {X, Y}; }
  Size Extent() const { return {Width, Height}; }
  Box Grown(const Margins& m) const {
    return {X - m.Left, Y - m.Top, Width + m.Left + m.Right, Height + m.Top + m.Bottom};
  }
  bool Contains(const Box& b) const {
    return b.X >= X && b.Y >= Y && b.X + b.Width <= X + Width && b.Y + b.Height <= Y + Height;
  }
  bool operator==(const Box&) const = default;
};

struct ScreenArea {
  Box Geometry;
  Box WorkArea;  // the screen less the window manager's panels
};

// Where a frame of this size goes when asked for at corner: where asked, if it lies on
// any screen; else into the work area of the nearest screen, as far as it fits, as the
// window system's own placement call does.
Point OntoScreen(const std::vector<ScreenArea>& screens, Point corner, Size size);
// The primary screen's size (the first of screens), which keys a stored position: the
// screen's own, not its work area's.
Size ScreenSize(const std::vector<ScreenArea>& screens);
// A screen's length in device pixels from the toolkit's, which it rounds from them at a
// scale of ratio device pixels to its own. Several lengths round to the same; a screen's
// is the roundest of them (1024, not 1025, for 683 at 1.5).
int ScreenDevicePixels(int length, double ratio);
// Whether a frame lies whole in the work area of one screen.
bool InWorkArea(const std::vector<ScreenArea>& screens, const Box& frame);

// The window as the window system shows it when an event comes.
struct WindowSeen {
  bool Mapped = false;     // on the screen, or minimised from it
  bool Minimized = false;  // the state the toolkit holds
  bool Maximized = false;  // the same; it keeps a state it asked for even when refused
  bool FullScreen = false;
  // Maximised as the server holds it; empty where the window system does not tell.
  std::optional<bool> ShownMaximized;
  Box Client;                // the client area on the screen: the server's, else the toolkit's
  bool ServerTells = false;  // the server told the client area (X11)
  Margins Frame;             // the frame around it: the window manager's word, else the toolkit's
  Margins KnownFrame;        // the frame the toolkit knows; none before the window was decorated
  Size ToolkitSize;          // the size the toolkit last heard of, which it asks for with a move
  // The window manager's answer for the frame of a restored window like this one.
  std::optional<Margins> Answer;
  std::vector<ScreenArea> Screens;
  std::optional<Box> WorkArea;  // of the screen the window is on
};

// What the window system is asked to do, in the order given.
struct PlacementAction {
  enum class Kind {
    MoveFrame,      // the frame's corner to At (on the screen)
    MoveUnmapped,   // the window's position before it is shown: kept for the show
    PlaceClient,    // the client area to Client: the corner and the window's own size
    OfferMaximize,  // On: offer the maximise action and drop the fixed size; else fix it
    AskState,       // ask the window system for State
    MaximizeSoon,   // call MaximizeDue once the window system's present news is handled
  };
  Kind What = Kind::MoveFrame;
  Point At;
  Box Client;
  bool On = false;
  WindowState State = WindowState::Normal;
  bool operator==(const PlacementAction&) const = default;

  static PlacementAction Frame(Point at) { return Of(Kind::MoveFrame, at); }
  static PlacementAction Unmapped(Point at) { return Of(Kind::MoveUnmapped, at); }
  static PlacementAction Place(Box client) {
    PlacementAction a = Of(Kind::PlaceClient, {});
    a.Client = client;
    return a;
  }
  static PlacementAction Offer(bool on) {
    PlacementAction a = Of(Kind::OfferMaximize, {});
    a.On = on;
    return a;
  }
  static PlacementAction Ask(WindowState state) {
    PlacementAction a = Of(Kind::AskState, {});
    a.State = state;
    return a;
  }
  static PlacementAction Soon() { return Of(Kind::MaximizeSoon, {}); }

 private:
  static PlacementAction Of(Kind what, Point at) {
    PlacementAction a;
    a.What = what;
    a.At = at;
    return a;
  }
};

std::string Describe(const PlacementAction& action);

using PlacementActions = std::vector<PlacementAction>;

class PlacementMachine {
 public:
  // Once the window's own size is fixed: its frame's corner goes to corner.
  PlacementActions Start(Size own, Point corner, const WindowSeen& seen);
  // A stored rectangle: its corner is asked for, brought onto a screen.
  PlacementActions Stored(Point corner, const WindowSeen& seen);
  // A state asked by the stored settings. positionsKnown: false where the window system
  // neither tells nor chooses positions (Wayland), which never maximises this window.
  PlacementActions StateAsked(WindowState state, bool positionsKnown, const WindowSeen& seen);
  // The window manager framed the window anew, said its frame anew or changed its state on
  // the server; or the window moved.
  PlacementActions Framed(const WindowSeen& seen) { return Moved(seen); }
  PlacementActions Moved(const WindowSeen& seen);
  // The window's first exposure: the window manager has mapped it and is done managing it.
  PlacementActions Exposed(const WindowSeen& seen);
  // The toolkit's state of the window changed.
  PlacementActions StateChanged(const WindowSeen& seen);
  // The maximise that MaximizeSoon put off.
  PlacementActions MaximizeDue(const WindowSeen& seen);

  // The placement record's rectangle: the frame of the restored window, in the normal
  // state as in the maximised and minimised ones.
  Box RestoredFrame(const WindowSeen& seen) const;
  // The state the placement record stores.
  WindowState StateToStore(const WindowSeen& seen) const;
  // Where the restored frame's corner is, for the window's way to the screen.
  Point Corner() const { return frameCorner_; }

 private:
  void MoveFrame(Point corner, const WindowSeen& seen);
  void OfferMaximize(bool offer);
  void ForgetMaximizingMove(const WindowSeen& seen);
  void Learn(const WindowSeen& seen);
  Margins RestoredMargins(const WindowSeen& seen) const;
  Size RestoredFrameSize(const WindowSeen& seen) const;
  static bool OnScreenRestored(const WindowSeen& seen);
  static bool Maximized(const WindowSeen& seen);
  PlacementActions Take();

  PlacementActions out_;
  Size size_;             // the restored window's own size, fixed by its layout
  Point frameCorner_;     // where the restored frame's outer corner is
  Point previousCorner_;  // where it was before the last move learnt
  Margins seenMargins_;   // the frame seen around the restored window on the screen
  bool marginsSeen_ = false;
  mutable std::optional<Margins> answered_;
  Point storedCorner_;  // the corner the stored settings asked for
  bool placeWhenFramed_ = false;
  bool wasMaximized_ = false;
  int restoreMoves_ = 0;
  bool exposed_ = false;
  bool maximizeWhenFramed_ = false;  // asked for maximised before the frame was known
  bool maximizeAsked_ = false;       // asked for, and not yet so on the window system
  bool offered_ = false;             // the maximise action offered, the size not fixed
};

}  // namespace core
