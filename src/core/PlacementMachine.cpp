// SPDX-License-Identifier: MIT
#include "PlacementMachine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace core {

Point OntoScreen(const std::vector<ScreenArea>& screens, Point corner, Size size) {
  if (screens.empty()) return corner;
  // Wide arithmetic: a stored corner may be any integer.
  const std::int64_t left = corner.X, top = corner.Y;
  const std::int64_t right = left + size.Width, bottom = top + size.Height;  // exclusive
  const ScreenArea* nearest = &screens.front();
  double best = std::numeric_limits<double>::infinity();
  for (const ScreenArea& s : screens) {
    const Box& g = s.Geometry;
    const std::int64_t gl = g.X, gt = g.Y, gr = gl + g.Width, gb = gt + g.Height;
    if (left < gr && right > gl && top < gb && bottom > gt) return corner;
    // The distance between the nearest points of the two; its square may pass 2^63.
    const auto dx = static_cast<double>(std::max({std::int64_t{0}, gl - right, left - gr}));
    const auto dy = static_cast<double>(std::max({std::int64_t{0}, gt - bottom, top - gb}));
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      nearest = &s;
    }
  }
  const Box& a = nearest->WorkArea;
  // A frame larger than the work area keeps its left or top edge on the area's.
  const std::int64_t lastX = std::max<std::int64_t>(a.X, std::int64_t{a.X} + a.Width - size.Width);
  const std::int64_t lastY =
      std::max<std::int64_t>(a.Y, std::int64_t{a.Y} + a.Height - size.Height);
  return {static_cast<int>(std::clamp<std::int64_t>(left, a.X, lastX)),
          static_cast<int>(std::clamp<std::int64_t>(top, a.Y, lastY))};
}

Size ScreenSize(const std::vector<ScreenArea>& screens) {
  return screens.empty() ? Size{} : screens.front().Geometry.Extent();
}

int ScreenDevicePixels(int length, double ratio) {
  if (ratio <= 0) return length;
  // The lengths n with round(n / ratio) == length.
  const auto first = static_cast<int>(std::ceil((length - 0.5) * ratio));
  const auto last = static_cast<int>(std::ceil((length + 0.5) * ratio)) - 1;
  int best = static_cast<int>(std::lround(length * ratio));
  int bestZeros = -1;
  for (int n = std::max(first, 0); n <= last; ++n) {
    if (static_cast<int>(std::lround(n / ratio)) != length) continue;
    const int zeros = n == 0 ? 31 : std::countr_zero(static_cast<unsigned>(n));
    if (zeros > bestZeros) {
      best = n;
      bestZeros = zeros;
    }
  }
  return best;
}

bool InWorkArea(const std::vector<ScreenArea>& screens, const Box& frame) {
  return std::any_of(screens.begin(), screens.end(),
                     [&](const ScreenArea& s) { return s.WorkArea.Contains(frame); });
}

std::string Describe(const PlacementAction& a) {
  using K = PlacementAction::Kind;
  const auto at = [](Point p) { return std::to_string(p.X) + "," + std::to_string(p.Y); };
  switch (a.What) {
    case K::MoveFrame:
      return "MoveFrame " + at(a.At);
    case K::MoveUnmapped:
      return "MoveUnmapped " + at(a.At);
    case K::PlaceClient:
      return "PlaceClient " + at(a.Client.Corner()) + " " + std::to_string(a.Client.Width) + "x" +
             std::to_string(a.Client.Height);
    case K::OfferMaximize:
      return a.On ? "OfferMaximize" : "FixTheSize";
    case K::AskState:
      return a.State == WindowState::Maximized   ? "AskState maximised"
             : a.State == WindowState::Minimized ? "AskState minimised"
                                                 : "AskState normal";
    case K::MaximizeSoon:
      return "MaximizeSoon";
  }
  return "?";
}

PlacementActions PlacementMachine::Take() { return std::exchange(out_, {}); }

bool PlacementMachine::OnScreenRestored(const WindowSeen& seen) {
  return seen.Mapped && !seen.Minimized && !seen.Maximized && !seen.FullScreen;
}

bool PlacementMachine::Maximized(const WindowSeen& seen) {
  if (seen.Mapped && !seen.Minimized && seen.ShownMaximized) return *seen.ShownMaximized;
  return seen.Maximized;
}

Margins PlacementMachine::RestoredMargins(const WindowSeen& seen) const {
  if (marginsSeen_) return seenMargins_;
  if (!answered_) answered_ = seen.Answer;
  if (answered_) return *answered_;
  return seen.KnownFrame;  // known at once on some platforms; none before framing
}

Size PlacementMachine::RestoredFrameSize(const WindowSeen& seen) const {
  const Margins m = RestoredMargins(seen);
  return {size_.Width + m.Left + m.Right, size_.Height + m.Top + m.Bottom};
}

Box PlacementMachine::RestoredFrame(const WindowSeen& seen) const {
  // On the screen and restored, the frame is where the player may have moved it; else,
  // or while a window manager has it at another size than its own, it is the rectangle
  // the window goes back to when restored.
  if (OnScreenRestored(seen) && marginsSeen_ && seen.Client.Extent() == size_)
    return seen.Client.Grown(seen.Frame);
  const Size s = RestoredFrameSize(seen);
  return {frameCorner_.X, frameCorner_.Y, s.Width, s.Height};
}

WindowState PlacementMachine::StateToStore(const WindowSeen& seen) const {
  if (seen.Minimized) return WindowState::Minimized;
  if (Maximized(seen) || maximizeWhenFramed_) return WindowState::Maximized;
  return WindowState::Normal;
}

void PlacementMachine::MoveFrame(Point corner, const WindowSeen& seen) {
  frameCorner_ = previousCorner_ = corner;
  // On the screen the window manager puts the frame's corner where asked; before that
  // the position is kept and applied on the way to the screen.
  if (!seen.Mapped) {
    out_.push_back(PlacementAction::Unmapped(corner));
    return;
  }
  // The toolkit asks for the size it last heard of with the position. Just restored, that
  // may be one the window manager gave before the size was fixed again (fluxbox restores
  // 3 pixels short, and under load its news comes late): the window's own size is asked.
  if (seen.ToolkitSize != size_ && marginsSeen_ && !offered_)
    out_.push_back(PlacementAction::Place(
        {corner.X + seenMargins_.Left, corner.Y + seenMargins_.Top, size_.Width, size_.Height}));
  else
    out_.push_back(PlacementAction::Frame(corner));
}

void PlacementMachine::OfferMaximize(bool offer) {
  // While maximised the window offers the window manager's maximise action, the way back
  // to its restored rectangle (a window manager offers none to a window of fixed size);
  // restored, its size is fixed again.
  if (offer == offered_) return;
  offered_ = offer;
  out_.push_back(PlacementAction::Offer(offer));
}

PlacementActions PlacementMachine::Start(Size own, Point corner, const WindowSeen& seen) {
  size_ = own;
  MoveFrame(corner, seen);
  return Take();
}

PlacementActions PlacementMachine::Stored(Point corner, const WindowSeen& seen) {
  // The frame's corner moves; the size is the window's own and never changes.
  storedCorner_ = corner;
  placeWhenFramed_ = true;
  MoveFrame(OntoScreen(seen.Screens, corner, RestoredFrameSize(seen)), seen);
  return Take();
}

PlacementActions PlacementMachine::Moved(const WindowSeen& seen) {
  Learn(seen);
  return Take();
}

PlacementActions PlacementMachine::Exposed(const WindowSeen& seen) {
  // A window manager still busy managing a new window may drop a state asked for
  // meanwhile (KWin does, under load): the maximised state waits for the first exposure.
  exposed_ = true;
  Learn(seen);
  return Take();
}

void PlacementMachine::Learn(const WindowSeen& seen) {
  // The restored window moved: that is the rectangle it comes back to from a later
  // maximised or minimised state. Before the window manager has framed it, the position
  // says nothing about the frame. A window manager that maximises may move the window
  // before the toolkit learns of the new state; the state on the server tells. Or before
  // it says the state at all (fluxbox moves and stretches the window first): the restored
  // window has its own size, so a window of any other size is not the restored one.
  if (seen.Mapped && seen.ShownMaximized.value_or(false)) {
    maximizeAsked_ = false;
    return;
  }
  // Nor is a move on the way to a maximised state asked for.
  if (!OnScreenRestored(seen) || maximizeAsked_) return;
  const Margins m = seen.Frame;
  if (m.IsNull() || seen.Client.Extent() != size_) return;
  seenMargins_ = m;
  marginsSeen_ = true;
  const Box frame = seen.Client.Grown(m);
  if (maximizeWhenFramed_) {
    // Its restored rectangle is the one it was asked to open in, not a frame seen before
    // it is maximised, which the window manager may still be settling (fluxbox moves it
    // by a pixel a moment later; under load the first is read, and the maximised state
    // would keep it).
    if (placeWhenFramed_) {
      placeWhenFramed_ = false;
      if (!InWorkArea(seen.Screens, {frameCorner_.X, frameCorner_.Y, frame.Width, frame.Height}))
        MoveFrame(OntoScreen(seen.Screens, storedCorner_, frame.Extent()), seen);
    }
    if (!exposed_) return;
    maximizeWhenFramed_ = false;
    out_.push_back(PlacementAction::Soon());
    return;
  }
  if (restoreMoves_ > 0) {
    if (frame.Corner() == frameCorner_) {
      restoreMoves_ = 0;
    } else {
      --restoreMoves_;
      MoveFrame(frameCorner_, seen);
      return;
    }
  }
  if (placeWhenFramed_) {
    // Framed at last, with its real frame: a stored rectangle placed with a frame guessed
    // too small may not lie whole on the screen.
    placeWhenFramed_ = false;
    const Point corner = OntoScreen(seen.Screens, storedCorner_, frame.Extent());
    if (corner != frame.Corner() && !InWorkArea(seen.Screens, frame)) {
      MoveFrame(corner, seen);
      return;
    }
  }
  if (frame.Corner() != frameCorner_) {
    previousCorner_ = frameCorner_;
    frameCorner_ = frame.Corner();
  }
}

PlacementActions PlacementMachine::MaximizeDue(const WindowSeen&) {
  OfferMaximize(true);  // a window manager maximises no window of fixed size
  maximizeAsked_ = true;
  out_.push_back(PlacementAction::Ask(WindowState::Maximized));
  return Take();
}

PlacementActions PlacementMachine::StateChanged(const WindowSeen& seen) {
  const bool maximized = seen.Maximized;
  const bool shownMaximized = seen.ShownMaximized.value_or(true);
  if (maximizeAsked_ && !maximized && !seen.Minimized && !shownMaximized) {
    // Not a restore: the toolkit took a state the window manager wrote before it came to
    // the maximise asked for (fluxbox writes one on mapping). Taken for one, it would fix
    // the size again while the window manager maximises the window.
    return Take();
  }
  const bool asked = maximizeAsked_;
  if (shownMaximized) maximizeAsked_ = false;
  if (maximized && !wasMaximized_ && !asked) ForgetMaximizingMove(seen);
  OfferMaximize(maximized);
  if (wasMaximized_ && !maximized && !seen.Minimized) {
    // Restored, the window goes back to its restored rectangle. A window manager may move
    // it after that to a rectangle of its own (KWin, to where it was mapped): the
    // rectangle is asked for again, a few times at most.
    restoreMoves_ = 3;
    MoveFrame(frameCorner_, seen);
  } else if (OnScreenRestored(seen)) {
    Learn(seen);
  }
  wasMaximized_ = maximized;
  return Take();
}

void PlacementMachine::ForgetMaximizingMove(const WindowSeen& seen) {
  // Maximised by the window manager of its own accord: it may have moved the window
  // without a change of size first (fluxbox, onto the work area's left or top edge), and
  // that was learnt as the player's move. A last move that took the frame's corner to the
  // work area's edges and nowhere else is taken back.
  if (!seen.WorkArea || frameCorner_ == previousCorner_) return;
  const Box& area = *seen.WorkArea;
  const bool x = frameCorner_.X == previousCorner_.X || frameCorner_.X == area.X;
  const bool y = frameCorner_.Y == previousCorner_.Y || frameCorner_.Y == area.Y;
  if (x && y) frameCorner_ = previousCorner_;
}

PlacementActions PlacementMachine::StateAsked(WindowState state, bool positionsKnown,
                                              const WindowSeen& seen) {
  maximizeWhenFramed_ = false;
  // Under Wayland the fixed-size window is never maximised.
  if (state == WindowState::Maximized && !positionsKnown) state = WindowState::Normal;
  // Under X11 a frame the toolkit knows before the window was seen framed on the screen is
  // a guess (KWin answers one early), and a window mapped maximised leaves the window
  // manager no restored rectangle to go back to.
  if (state == WindowState::Maximized && !marginsSeen_ &&
      (seen.KnownFrame.IsNull() || seen.ServerTells)) {
    // The restored frame has not been seen yet, and the maximised one may be another (and
    // a window manager's answer for it may be neither): the window is framed restored
    // first, and maximised as soon as its frame is seen.
    maximizeWhenFramed_ = true;
    state = WindowState::Normal;
  }
  // A window manager maximises no window of fixed size, and one framed already (its frame
  // known at once) is asked here, not once framed.
  if (state == WindowState::Maximized) OfferMaximize(true);
  maximizeAsked_ = state == WindowState::Maximized;
  out_.push_back(PlacementAction::Ask(state));
  return Take();
}

}  // namespace core
