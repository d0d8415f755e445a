// SPDX-License-Identifier: MIT
// Where the main window's frame goes, replayed without a display: each window manager's
// order of moves and states as the sessions under it met them, step by step, with the
// window as the X server showed it at each step, what the placement must ask of the window
// system then, and what the close stores. The window is 540 x 424 (the board and the menu
// bar); the screen 1024 x 768 unless a case says otherwise.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "PlacementMachine.h"

namespace core {
void PrintTo(const PlacementAction& a, std::ostream* os) { *os << Describe(a); }
void PrintTo(const Box& b, std::ostream* os) {
  *os << b.X << "," << b.Y << " " << b.Width << "x" << b.Height;
}
void PrintTo(const Point& p, std::ostream* os) { *os << p.X << "," << p.Y; }
}  // namespace core

namespace {

using core::Box;
using core::Margins;
using core::PlacementAction;
using core::PlacementActions;
using core::Point;
using core::ScreenArea;
using core::Size;
using core::WindowSeen;
using core::WindowState;

constexpr Size kOwn{540, 424};
const std::vector<ScreenArea> kScreen{{{0, 0, 1024, 768}, {0, 0, 1024, 768}}};

// The client area of a window whose frame's corner is at corner.
Box At(Point corner, Margins m, Size size = kOwn) {
  return {corner.X + m.Left, corner.Y + m.Top, size.Width, size.Height};
}

// Not mapped yet: Qt knows no frame; the window manager may have answered for the probe.
WindowSeen Hidden(std::optional<Margins> answer = {},
                  const std::vector<ScreenArea>& screens = kScreen) {
  WindowSeen s;
  s.Screens = screens;
  s.WorkArea = screens.front().WorkArea;
  s.Answer = answer;
  s.Client = {0, 0, kOwn.Width, kOwn.Height};
  s.ToolkitSize = kOwn;
  s.ServerTells = true;
  return s;
}

// On the screen, restored as far as both Qt and the server say, the client at client with
// the frame m around it.
WindowSeen Shown(Box client, Margins m, const std::vector<ScreenArea>& screens = kScreen) {
  WindowSeen s = Hidden({}, screens);
  s.Mapped = true;
  s.ShownMaximized = false;
  s.Client = client;
  s.Frame = m;
  s.KnownFrame = m;
  s.ToolkitSize = client.Extent();
  return s;
}

// Maximised on the server (and in Qt too unless qt is false): the client fills the screen.
WindowSeen Maximized(Margins m, bool qt = true) {
  WindowSeen s = Shown({m.Left, m.Top, 1024 - m.Left - m.Right, 768 - m.Top - m.Bottom}, m);
  s.Maximized = qt;
  s.ShownMaximized = true;
  return s;
}

enum class Event {
  Start,
  Stored,
  AskNormal,
  AskMaximized,
  Framed,
  Moved,
  Exposed,
  StateChanged,
  MaximizeDue
};

struct Step {
  const char* what;
  Event event;
  WindowSeen seen;
  PlacementActions expected;
  Point at{};  // Start's and Stored's corner
};

struct Trace {
  const char* name;
  std::vector<Step> steps;
  WindowSeen atClose;
  Box stored;         // NormPos, as the frame's corner and size
  WindowState state;  // ShowCmd
};

void PrintTo(const Trace& t, std::ostream* os) { *os << t.name; }

PlacementActions Play(core::PlacementMachine& m, const Step& s) {
  switch (s.event) {
    case Event::Start:
      return m.Start(kOwn, s.at, s.seen);
    case Event::Stored:
      return m.Stored(s.at, s.seen);
    case Event::AskNormal:
      return m.StateAsked(WindowState::Normal, true, s.seen);
    case Event::AskMaximized:
      return m.StateAsked(WindowState::Maximized, true, s.seen);
    case Event::Framed:
      return m.Framed(s.seen);
    case Event::Moved:
      return m.Moved(s.seen);
    case Event::Exposed:
      return m.Exposed(s.seen);
    case Event::StateChanged:
      return m.StateChanged(s.seen);
    case Event::MaximizeDue:
      return m.MaximizeDue(s.seen);
  }
  return {};
}

const auto Frame = PlacementAction::Frame;
const auto Unmapped = PlacementAction::Unmapped;
const auto Place = PlacementAction::Place;
const auto Offer = PlacementAction::Offer;
const auto Ask = PlacementAction::Ask;
const auto Soon = PlacementAction::Soon;

// The start as the game makes it: the design corner, then the stored rectangle at
// stored, then the stored state; the window manager answered the frame question with m.
std::vector<Step> Opened(Point stored, Margins m, bool maximised,
                         std::optional<Margins> answer = std::nullopt) {
  std::vector<Step> steps{
      {"created at the design corner", Event::Start, Hidden(), {Unmapped({191, 107})}, {191, 107}},
      {"the stored rectangle", Event::Stored, Hidden(answer), {Unmapped(stored)}, stored},
  };
  if (!maximised) {
    steps.push_back({"the stored state", Event::AskNormal, Hidden(), {Ask(WindowState::Normal)}});
    steps.push_back({"framed where asked", Event::Framed, Shown(At(stored, m), m), {}});
    steps.push_back({"exposed", Event::Exposed, Shown(At(stored, m), m), {}});
    return steps;
  }
  // Maximised only once the restored frame is seen and the window exposed.
  steps.push_back({"asked maximised: framed restored first",
                   Event::AskMaximized,
                   Hidden(),
                   {Ask(WindowState::Normal)}});
  steps.push_back({"framed restored where asked", Event::Framed, Shown(At(stored, m), m), {}});
  steps.push_back({"exposed", Event::Exposed, Shown(At(stored, m), m), {Soon()}});
  steps.push_back({"the maximise comes due",
                   Event::MaximizeDue,
                   Shown(At(stored, m), m),
                   {Offer(true), Ask(WindowState::Maximized)}});
  return steps;
}

std::vector<Step> Then(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr Margins kFluxbox{1, 17, 1, 7};
constexpr Margins kKWin{5, 29, 5, 5};
constexpr Margins kOpenbox{1, 21, 1, 1};
constexpr Margins kOpenboxHandle{1, 21, 1, 5};  // with the maximised window's resize handle
constexpr Margins kXfwm4{4, 28, 4, 4};
constexpr Margins kMutter{0, 37, 0, 0};
constexpr Margins kTwm{0, 21, 0, 0};  // as Qt takes it: twm's frame window without its border
constexpr Margins kI3{2, 18, 2, 2};
constexpr Margins kThinTitle{0, 10, 0, 0};
// i3's bar takes the screen's last 18 rows.
const std::vector<ScreenArea> kI3Screen{{{0, 0, 1024, 768}, {0, 0, 1024, 750}}};

std::vector<Trace> Traces() {
  return {
      // fluxbox maximises in two steps, each a move and resize before the state: read
      // between them the window is stretched (540 x 744 for 540 x 424), not yet maximised.
      {"FluxboxTwoStepMaximizeStretchedToTheTop",
       Then(Opened({300, 200}, kFluxbox, false, kFluxbox),
            {{"stretched, not yet maximised",
              Event::Moved,
              Shown({301, 17, 540, 744}, kFluxbox),
              {}},
             {"then maximised", Event::StateChanged, Maximized(kFluxbox), {Offer(true)}}}),
       Maximized(kFluxbox),
       {300, 200, 542, 448},
       WindowState::Maximized},
      // Or first moved to the work area's left edge with its own size.
      {"FluxboxTwoStepMaximizeMovedToTheLeftEdge",
       Then(Opened({300, 200}, kFluxbox, false, kFluxbox),
            {{"moved to the left edge, its size kept",
              Event::Moved,
              Shown(At({0, 200}, kFluxbox), kFluxbox),
              {}},
             {"then maximised", Event::StateChanged, Maximized(kFluxbox), {Offer(true)}}}),
       Maximized(kFluxbox),
       {300, 200, 542, 448},
       WindowState::Maximized},
      // The player's own move to the left edge, and lower, is no window manager's.
      {"APlayersMoveToTheLeftEdgeAndDownIsKept",
       Then(Opened({300, 200}, kFluxbox, false, kFluxbox),
            {{"dragged to the left edge and down",
              Event::Moved,
              Shown(At({0, 250}, kFluxbox), kFluxbox),
              {}},
             {"then maximised", Event::StateChanged, Maximized(kFluxbox), {Offer(true)}}}),
       Maximized(kFluxbox),
       {0, 250, 542, 448},
       WindowState::Maximized},
      // Opened maximised: fluxbox writes a normal state on mapping, after the maximise was
      // asked; maximises in two steps; and restores the client 3 pixels short, which Qt
      // would ask for again with the restored corner.
      {"FluxboxShortRestore",
       Then(Opened({300, 200}, kFluxbox, true, kFluxbox),
            {{"the state written on mapping",
              Event::StateChanged,
              Shown(At({300, 200}, kFluxbox), kFluxbox),
              {}},
             {"stretched on the way to the maximise",
              Event::Moved,
              Shown({301, 17, 540, 744}, kFluxbox),
              {}},
             {"maximised", Event::StateChanged, Maximized(kFluxbox), {}},
             {"restored 3 pixels short",
              Event::StateChanged,
              Shown(At({300, 200}, kFluxbox, {540, 421}), kFluxbox),
              {Offer(false), Place({301, 217, 540, 424})}},
             {"back with its own size",
              Event::Moved,
              Shown(At({300, 200}, kFluxbox), kFluxbox),
              {}}}),
       Shown(At({300, 200}, kFluxbox), kFluxbox),
       {300, 200, 542, 448},
       WindowState::Normal},
      // KWin restores, then moves the window to where it mapped it: the restored
      // rectangle is asked for again, and once there the player's moves are his.
      {"KWinLateRestoreMove",
       Then(Opened({300, 200}, kKWin, true, kKWin),
            {{"maximised", Event::StateChanged, Maximized(kKWin), {}},
             {"restored",
              Event::StateChanged,
              Shown(At({300, 200}, kKWin), kKWin),
              {Offer(false), Frame({300, 200})}},
             {"moved late to where it was mapped",
              Event::Moved,
              Shown(At({0, 0}, kKWin), kKWin),
              {Frame({300, 200})}},
             {"back at the restored rectangle",
              Event::Moved,
              Shown(At({300, 200}, kKWin), kKWin),
              {}},
             {"dragged by the player", Event::Moved, Shown(At({400, 300}, kKWin), kKWin), {}}}),
       Shown(At({400, 300}, kKWin), kKWin),
       {400, 300, 550, 458},
       WindowState::Normal},
      // A few times at most: a window manager that keeps its own rectangle has it.
      {"KWinMovingAwayAFourthTimeKeepsIt",
       Then(Opened({300, 200}, kKWin, true, kKWin),
            {{"maximised", Event::StateChanged, Maximized(kKWin), {}},
             {"restored",
              Event::StateChanged,
              Shown(At({300, 200}, kKWin), kKWin),
              {Offer(false), Frame({300, 200})}},
             {"moved away", Event::Moved, Shown(At({0, 0}, kKWin), kKWin), {Frame({300, 200})}},
             {"moved away again",
              Event::Moved,
              Shown(At({0, 0}, kKWin), kKWin),
              {Frame({300, 200})}},
             {"a third time", Event::Moved, Shown(At({0, 0}, kKWin), kKWin), {Frame({300, 200})}},
             {"a fourth time", Event::Moved, Shown(At({0, 0}, kKWin), kKWin), {}}}),
       Shown(At({0, 0}, kKWin), kKWin),
       {0, 0, 550, 458},
       WindowState::Normal},
      // openbox, restored under load, keeps the maximised window's 4 pixel resize handle in
      // its extents: the corner is the restored one, so nothing is asked again.
      {"OpenboxKeepsTheResizeHandleInTheExtents",
       Then(Opened({300, 200}, kOpenbox, true, kOpenbox),
            {{"maximised", Event::StateChanged, Maximized(kOpenbox), {}},
             {"restored, the handle kept",
              Event::StateChanged,
              Shown(At({300, 200}, kOpenbox), kOpenboxHandle),
              {Offer(false), Frame({300, 200})}},
             {"there", Event::Moved, Shown(At({300, 200}, kOpenbox), kOpenboxHandle), {}}}),
       Shown(At({300, 200}, kOpenbox), kOpenboxHandle),
       {300, 200, 542, 450},
       WindowState::Normal},
      // xfwm4 under load takes no title double-click now and then: the window stays
      // maximised and the restored rectangle stays the stored one.
      {"Xfwm4MissedDoubleClick",
       Then(Opened({300, 200}, kXfwm4, true, kXfwm4),
            {{"maximised", Event::StateChanged, Maximized(kXfwm4), {}},
             {"the double click taken for none: a move while maximised",
              Event::Moved,
              Maximized(kXfwm4),
              {}}}),
       Maximized(kXfwm4),
       {300, 200, 548, 456},
       WindowState::Maximized},
      // mutter (and any window manager that maximises of its own accord) may show the
      // maximised state on the server before Qt hears of it: that move is no player's.
      {"MutterMaximizedOnTheServerBeforeQtHears",
       Then(Opened({300, 200}, kMutter, false, kMutter),
            {{"moved and maximised on the server, normal to Qt",
              Event::Moved,
              Maximized(kMutter, false),
              {}},
             {"Qt hears", Event::StateChanged, Maximized(kMutter), {Offer(true)}},
             {"restored",
              Event::StateChanged,
              Shown(At({300, 200}, kMutter), kMutter),
              {Offer(false), Frame({300, 200})}},
             {"there", Event::Moved, Shown(At({300, 200}, kMutter), kMutter), {}}}),
       Shown(At({300, 200}, kMutter), kMutter),
       {300, 200, 540, 461},
       WindowState::Normal},
      // twm answers no frame question: a stored frame far off is placed with no frame, and
      // once framed, not lying whole on the screen, placed again with the real one. twm
      // then puts it with its 2 pixel border: that is where it stays.
      {"TwmBorderOnAReplacement",
       {{"created at the design corner",
         Event::Start,
         Hidden(),
         {Unmapped({191, 107})},
         {191, 107}},
        {"stored far off: onto the screen with no frame known",
         Event::Stored,
         Hidden(),
         {Unmapped({484, 344})},
         {5000, 4000}},
        {"the stored state", Event::AskNormal, Hidden(), {Ask(WindowState::Normal)}},
        {"framed, its title bar below the screen",
         Event::Framed,
         Shown(At({484, 344}, kTwm), kTwm),
         {Frame({484, 323})}},
        {"placed again 2 pixels off, by the border",
         Event::Moved,
         Shown(At({486, 325}, kTwm), kTwm),
         {}},
        {"exposed", Event::Exposed, Shown(At({486, 325}, kTwm), kTwm), {}}},
       Shown(At({486, 325}, kTwm), kTwm),
       {486, 325, 540, 445},
       WindowState::Normal},
      // Framed with no answer before, the real frame reaches over the panel at the
      // screen's foot (i3's bar): on the screen, but not whole in the work area, so it is
      // placed again above the panel.
      {"AFrameOverThePanelIsPlacedAgain",
       {{"created at the design corner",
         Event::Start,
         Hidden({}, kI3Screen),
         {Unmapped({191, 107})},
         {191, 107}},
        {"stored far below: onto the work area with no frame known",
         Event::Stored,
         Hidden({}, kI3Screen),
         {Unmapped({300, 326})},
         {300, 4000}},
        {"the stored state", Event::AskNormal, Hidden({}, kI3Screen), {Ask(WindowState::Normal)}},
        {"framed, its foot over the panel",
         Event::Framed,
         Shown(At({300, 326}, kThinTitle), kThinTitle, kI3Screen),
         {Frame({300, 316})}},
        {"placed above the panel",
         Event::Moved,
         Shown(At({300, 316}, kThinTitle), kThinTitle, kI3Screen),
         {}}},
       Shown(At({300, 316}, kThinTitle), kThinTitle, kI3Screen),
       {300, 316, 540, 434},
       WindowState::Normal},
      // i3 answers the frame question, and floats the window 2 pixels left of where asked:
      // the frame lies whole in the work area, so it is not placed again.
      {"I3BorderOnAReplacement",
       {{"created at the design corner",
         Event::Start,
         Hidden({}, kI3Screen),
         {Unmapped({191, 107})},
         {191, 107}},
        {"stored far off: onto the work area with the frame answered",
         Event::Stored,
         Hidden(kI3, kI3Screen),
         {Unmapped({480, 306})},
         {5000, 4000}},
        {"the stored state", Event::AskNormal, Hidden({}, kI3Screen), {Ask(WindowState::Normal)}},
        {"framed 2 pixels left", Event::Framed, Shown(At({478, 306}, kI3), kI3, kI3Screen), {}},
        {"exposed", Event::Exposed, Shown(At({478, 306}, kI3), kI3, kI3Screen), {}}},
       Shown(At({478, 306}, kI3), kI3, kI3Screen),
       {478, 306, 544, 444},
       WindowState::Normal},
  };
}

class WindowManagerTrace : public testing::TestWithParam<Trace> {};

TEST_P(WindowManagerTrace, AsksWhatTheWindowNeedsAndStoresTheRestoredFrame) {
  core::PlacementMachine machine;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(Play(machine, step), step.expected);
  }
  EXPECT_EQ(machine.RestoredFrame(GetParam().atClose), GetParam().stored);
  EXPECT_EQ(machine.StateToStore(GetParam().atClose), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(Sessions, WindowManagerTrace, testing::ValuesIn(Traces()),
                         [](const testing::TestParamInfo<Trace>& info) {
                           return std::string(info.param.name);
                         });

// The stored state asked: maximised only once the restored frame has been seen where the
// window system can say (a frame Qt knows before that is a guess), never under Wayland.
struct AskCase {
  const char* name;
  bool positionsKnown;
  WindowSeen seen;
  PlacementActions expected;
  // What a close stores before the window system answers; where it grants the state at
  // once, its own state tells.
  std::optional<WindowState> stored;
};

void PrintTo(const AskCase& c, std::ostream* os) { *os << c.name; }

WindowSeen GuessedEarly() {  // KWin and mutter answer one before the window is framed
  WindowSeen s = Hidden();
  s.KnownFrame = kKWin;
  return s;
}

WindowSeen KnownAtOnce() {  // a window system that frames at creation and tells no server
  WindowSeen s = Hidden();
  s.KnownFrame = kKWin;
  s.ServerTells = false;
  return s;
}

class StoredMaximized : public testing::TestWithParam<AskCase> {};

TEST_P(StoredMaximized, WaitsForTheFrameWhereItIsAGuess) {
  core::PlacementMachine machine;
  machine.Start(kOwn, {191, 107}, Hidden());
  EXPECT_EQ(machine.StateAsked(WindowState::Maximized, GetParam().positionsKnown, GetParam().seen),
            GetParam().expected);
  if (GetParam().stored) {
    EXPECT_EQ(machine.StateToStore(GetParam().seen), *GetParam().stored);
  }
}

INSTANTIATE_TEST_SUITE_P(Platforms, StoredMaximized,
                         testing::Values(AskCase{"NoFrameKnownYet",
                                                 true,
                                                 Hidden(),
                                                 {Ask(WindowState::Normal)},
                                                 WindowState::Maximized},
                                         AskCase{"AFrameGuessedBeforeTheWindowIsFramed",
                                                 true,
                                                 GuessedEarly(),
                                                 {Ask(WindowState::Normal)},
                                                 WindowState::Maximized},
                                         AskCase{"AFrameKnownAtOnce",
                                                 true,
                                                 KnownAtOnce(),
                                                 {Offer(true), Ask(WindowState::Maximized)},
                                                 std::nullopt},
                                         AskCase{"WaylandNeverMaximizes",
                                                 false,
                                                 KnownAtOnce(),
                                                 {Ask(WindowState::Normal)},
                                                 WindowState::Normal}),
                         [](const testing::TestParamInfo<AskCase>& info) {
                           return std::string(info.param.name);
                         });

// Where a stored corner goes: kept where the frame lies on a screen, else into the nearest
// work area as far as the frame fits, its left and top edges first where it does not.
struct CornerCase {
  const char* name;
  std::vector<ScreenArea> screens;
  Point stored;
  Size frame;
  Point expected;
};

void PrintTo(const CornerCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ScreenArea> kSmall{{{0, 0, 400, 300}, {0, 0, 400, 300}}};

class OntoScreen : public testing::TestWithParam<CornerCase> {};

TEST_P(OntoScreen, PutsTheFrameWhereItCanBeSeen) {
  EXPECT_EQ(core::OntoScreen(GetParam().screens, GetParam().stored, GetParam().frame),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, OntoScreen,
    testing::Values(
        CornerCase{"OnTheScreen", kScreen, {300, 200}, {542, 448}, {300, 200}},
        CornerCase{"FarRightAndBelow", kScreen, {5000, 4000}, {542, 448}, {482, 320}},
        CornerCase{"BelowTheBarOfTheWorkArea", kI3Screen, {300, 760}, {544, 444}, {300, 760}},
        CornerCase{"FarBelowTheBarOfTheWorkArea", kI3Screen, {300, 4000}, {544, 444}, {300, 306}},
        CornerCase{
            "WiderAndTallerThanTheWorkAreaFarRight", kSmall, {5000, 4000}, {542, 448}, {0, 0}},
        CornerCase{
            "WiderAndTallerThanTheWorkAreaFarLeft", kSmall, {-5000, -4000}, {542, 448}, {0, 0}}),
    [](const testing::TestParamInfo<CornerCase>& info) { return std::string(info.param.name); });

TEST(ScreenSize, IsTheScreensOwnNotItsWorkAreas) {
  EXPECT_EQ(core::ScreenSize(kI3Screen), (Size{1024, 768}));
  EXPECT_EQ(core::ScreenSize({}), (Size{0, 0}));
}

}  // namespace

namespace {

// Qt rounds a screen's size from its device pixels at its scale; the device size given
// back is the screen's own.
struct LengthCase {
  const char* name;
  int qtPixels;
  double ratio;
  int expected;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class ScreenDevicePixels : public testing::TestWithParam<LengthCase> {};

TEST_P(ScreenDevicePixels, IsTheScreensOwnLength) {
  EXPECT_EQ(core::ScreenDevicePixels(GetParam().qtPixels, GetParam().ratio), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScreenDevicePixels,
                         testing::Values(LengthCase{"Unscaled", 768, 1.0, 768},
                                         LengthCase{"Width1280At120", 1024, 1.25, 1280},
                                         LengthCase{"Height1024At120", 819, 1.25, 1024},
                                         LengthCase{"Width1280At144", 853, 1.5, 1280},
                                         LengthCase{"Height1024At144", 683, 1.5, 1024},
                                         LengthCase{"Width1366At144", 911, 1.5, 1366},
                                         LengthCase{"Height768AtTwice", 384, 2.0, 768}),
                         [](const testing::TestParamInfo<LengthCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
