// SPDX-License-Identifier: MIT
#include "Placement.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

#include "FrameExtents.h"
#include "Startup.h"

namespace app {

namespace {

// Where a frame of this size goes when asked for at corner: where asked, if it lies on
// any screen; else into the work area of the nearest screen, as far as it fits, as the
// window system's own placement call does. Wide arithmetic: a stored corner may be any
// integer.
QPoint OntoScreen(QPoint corner, QSize size) {
  const auto screens = QGuiApplication::screens();
  if (screens.isEmpty()) return corner;
  const std::int64_t left = corner.x(), top = corner.y();
  const std::int64_t right = left + size.width(), bottom = top + size.height();  // exclusive
  QScreen* nearest = screens.first();
  double best = std::numeric_limits<double>::infinity();
  for (QScreen* s : screens) {
    const QRect g = s->geometry();
    const std::int64_t gl = g.left(), gt = g.top(), gr = gl + g.width(), gb = gt + g.height();
    if (left < gr && right > gl && top < gb && bottom > gt) return corner;
    // The distance between the nearest points of the two; its square may pass 2^63.
    const auto dx = static_cast<double>(std::max({std::int64_t{0}, gl - right, left - gr}));
    const auto dy = static_cast<double>(std::max({std::int64_t{0}, gt - bottom, top - gb}));
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      nearest = s;
    }
  }
  const QRect a = nearest->availableGeometry();
  const std::int64_t lastX = std::max<std::int64_t>(a.left(), a.left() + a.width() - size.width());
  const std::int64_t lastY = std::max<std::int64_t>(a.top(), a.top() + a.height() - size.height());
  return {static_cast<int>(std::clamp<std::int64_t>(left, a.left(), lastX)),
          static_cast<int>(std::clamp<std::int64_t>(top, a.top(), lastY))};
}

// Whether a frame lies whole in the work area of one screen.
bool InWorkArea(const QRect& frame) {
  const auto screens = QGuiApplication::screens();
  return std::any_of(screens.begin(), screens.end(),
                     [&](const QScreen* s) { return s->availableGeometry().contains(frame); });
}

// For a window shown for the first time, the frame of another window already on the
// screen is the best guess.
QMargins GuessFrame(const QWidget* window) {
  if (const QMargins m = KnownFrame(window); !m.isNull()) return m;
  for (const QWidget* w : QApplication::topLevelWidgets())
    if (w != window && w->isVisible())
      if (const QMargins m = KnownFrame(w); !m.isNull()) return m;
  return {};
}

// Calls back on the first exposure of the window it watches: the window manager has
// mapped it and is done managing it.
class ExposeWatch : public QObject {
 public:
  explicit ExposeWatch(std::function<void()> exposed) : exposed_(std::move(exposed)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && exposed_ && static_cast<QWindow*>(watched)->isExposed())
      QMetaObject::invokeMethod(this, std::exchange(exposed_, nullptr), Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> exposed_;
};

}  // namespace

Placement::Placement(QWidget& window) : window_(window) {}
Placement::~Placement() = default;

QMargins KnownFrame(const QWidget* w) {
  const QRect f = w->frameGeometry(), g = w->geometry();
  return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

void CentreOnScreen(QWidget* dialog) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QMargins frame = GuessFrame(dialog);
  const QSize outer = dialog->size().grownBy(frame);
  const QRect s = screen->geometry();
  const QPoint corner(s.x() + (s.width() - outer.width()) / 2,
                      s.y() + (s.height() - outer.height()) / 2);
  // Before Qt knows this window's frame a position is the client area's.
  const bool frameKnown = !KnownFrame(dialog).isNull();
  dialog->move(frameKnown ? corner : corner + QPoint(frame.left(), frame.top()));
}

int TitleBarWidth(const QWidget* window) {
  if (!OnWayland()) return 0;
  // Qt's title bar centres the title across the whole window but clips it short of its
  // three buttons at the right (3 x 18 pixels, 5 apart, 8 from the edge, and 5 more),
  // so the title needs that room on both sides; it is drawn 14 pixels high, in the
  // application's face.
  constexpr int kButtons = 3 * 18 + 2 * 5 + 8 + 5;
  constexpr int kSides = 2 * 3;  // the bar's frame left and right
  QFont font = QGuiApplication::font();
  const int plain = QFontMetrics(font).horizontalAdvance(window->windowTitle());
  font.setPixelSize(14);
  const int drawn = QFontMetrics(font).horizontalAdvance(window->windowTitle());
  return std::max(plain, drawn) + 2 * kButtons - kSides + 8;  // and a little air
}

void Placement::Start(QPoint corner) {
  if (!window_.windowHandle()) window_.winId();  // creates the native window
  if (!PositionsKnown())
    QObject::connect(
        window_.windowHandle(), &QWindow::windowStateChanged, &window_,
        [this](Qt::WindowState) { RefuseMaximise(window_.windowHandle()->windowStates()); });
  size_ = window_.size();
  // Asked now, the answer is most often there by the time a stored corner is placed.
  probe_ = std::make_unique<QWindow>();
  probe_->setFlags(window_.windowFlags());
  probe_->setMinimumSize(size_);
  probe_->setMaximumSize(size_);
  probe_->resize(size_);
  probe_->create();
  AskFrameExtents(probe_.get());
  // Framed without a move (the window manager kept the client where it was), the window
  // learns its frame all the same, and a state the window manager sets without a move.
  WatchFrame(window_.windowHandle(), [this] { Moved(); });
  // A window manager still busy managing a new window may drop a state asked for
  // meanwhile (KWin does, under load): the maximised state waits for the first exposure.
  exposeWatch_ = std::make_unique<ExposeWatch>([this] {
    exposed_ = true;
    Moved();
  });
  window_.windowHandle()->installEventFilter(exposeWatch_.get());
  MoveFrame(corner);
}

core::WindowPlacement Placement::GetWindowPlacement() {
  core::WindowPlacement p;
  p.Flags = placementFlags_;
  p.MinPosition = minPosition_;
  p.MaxPosition = maxPosition_;
  p.ShowCmd =
      core::ShowCmdOfState(window_.isMinimized()                ? core::WindowState::Minimized
                           : Maximized() || maximizeWhenFramed_ ? core::WindowState::Maximized
                                                                : core::WindowState::Normal);
  const QRect f = RestoredFrame();
  p.NormalPosition = {f.x(), f.y(), f.x() + f.width(), f.y() + f.height()};
  return p;
}

void Placement::SetWindowPlacement(const core::WindowPlacement& placement) {
  placementFlags_ = placement.Flags;
  minPosition_ = placement.MinPosition;
  maxPosition_ = placement.MaxPosition;
  // The frame's corner moves; the size is the window's own and never changes.
  storedCorner_ = QPoint(placement.NormalPosition.Left, placement.NormalPosition.Top);
  placeWhenFramed_ = true;
  MoveFrame(OntoScreen(storedCorner_, RestoredFrameSize()));
}

bool Placement::OnScreenRestored() const {
  return window_.windowHandle() && window_.windowHandle()->isVisible() &&
         !(window_.windowState() &
           (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

bool Placement::PositionsKnown() {
  if (OnWayland()) return false;
  // weston's window manager for Xwayland places X11 windows itself, and the positions
  // it reports are not where weston shows them: from its shadow's corner, or none.
  static const bool westonPlaces = WindowManagerName() == QLatin1String("Weston WM");
  return !westonPlaces;
}

bool Placement::Maximized() const {
  if (window_.isVisible() && !window_.isMinimized())
    if (const auto shown = ShownMaximized(window_.windowHandle())) return *shown;
  return window_.isMaximized();
}

void Placement::RefuseMaximise(Qt::WindowStates states) {
  // Taken back before the compositor answers, so it never sends the maximised state.
  if (states & Qt::WindowMaximized)
    window_.windowHandle()->setWindowStates(states & ~Qt::WindowMaximized);
}

QMargins Placement::RestoredMargins() const {
  if (marginsSeen_) return seenMargins_;
  if (const auto m = Answer()) return *m;
  QWindow* handle = window_.windowHandle();
  if (!handle) return {};
  return handle->frameMargins();  // known at once on some platforms; none before framing
}

QSize Placement::RestoredFrameSize() const { return size_.grownBy(RestoredMargins()); }

QRect Placement::RestoredFrame() const {
  // On the screen and restored, the frame is where the player may have moved it; else,
  // or while a window manager has it at another size than its own, it is the rectangle
  // the window goes back to when restored.
  if (OnScreenRestored() && marginsSeen_ && ShownClient().size() == size_) return ShownFrame();
  return {frameCorner_, RestoredFrameSize()};
}

// Read from the server where it can tell: Qt's own copy of the frame and of the client's
// position may lag behind the window manager's news.
QMargins Placement::ShownMargins() const {
  QWindow* handle = window_.windowHandle();
  return FrameExtents(handle).value_or(handle->frameMargins());
}

QRect Placement::ShownClient() const {
  QWindow* handle = window_.windowHandle();
  return ClientOnScreen(handle).value_or(handle->geometry());
}

QRect Placement::ShownFrame() const { return ShownClient().marginsAdded(ShownMargins()); }

void Placement::MoveFrame(QPoint corner) {
  frameCorner_ = previousCorner_ = corner;
  // On the screen the window manager puts the frame's corner where asked; before that
  // the position is kept and applied on the way to the screen (PlaceForShow).
  QWindow* handle = window_.windowHandle();
  if (!handle || !handle->isVisible()) {
    window_.move(corner);
    return;
  }
  // Qt asks for the size it last heard of with the position. Just restored, that may be
  // one the window manager gave before the size was fixed again (fluxbox restores 3 pixels
  // short, and under load its news comes late): the window's own size is asked for.
  if (handle->size() != size_ && marginsSeen_ &&
      window_.layout()->sizeConstraint() == QLayout::SetFixedSize)
    handle->setGeometry(QRect(corner + QPoint(seenMargins_.left(), seenMargins_.top()), size_));
  else
    handle->setFramePosition(corner);
}

void Placement::PlaceForShow() {
  // Qt learns the frame only once a window manager has decorated the window, so the
  // corner is handed to the window system as the frame's. The window's own record must
  // agree with the widget's first (fixed size included), or showing would set the
  // position again, as the client area's.
  window_.layout()->activate();
  if (!window_.windowHandle()) window_.winId();
  window_.move(frameCorner_);
  window_.windowHandle()->resize(window_.size());
  window_.windowHandle()->setFramePosition(frameCorner_);
}

void Placement::Moved() {
  // The restored window moved: that is the rectangle it comes back to from a later
  // maximised or minimised state. Before the window manager has framed it, the position
  // says nothing about the frame. A window manager that maximises may move the window
  // before Qt learns of the new state; the state on the server tells. Or before it says
  // the state at all (fluxbox moves and stretches the window first): the restored window
  // has its own size, so a window of any other size is not the restored one.
  QWindow* handle = window_.windowHandle();
  if (handle && handle->isVisible() && ShownMaximized(handle).value_or(false)) {
    maximiseAsked_ = false;
    return;
  }
  // Nor is a move on the way to a maximised state asked for.
  if (!OnScreenRestored() || maximiseAsked_) return;
  const QMargins m = ShownMargins();
  const QRect client = ShownClient();
  if (m.isNull() || client.size() != size_) return;
  seenMargins_ = m;
  marginsSeen_ = true;
  const QRect frame = client.marginsAdded(m);
  if (maximizeWhenFramed_) {
    // Its restored rectangle is the one it was asked to open in, not a frame seen before
    // it is maximised, which the window manager may still be settling (fluxbox moves it
    // by a pixel a moment later; under load the first is read, and the maximised state
    // would keep it).
    if (placeWhenFramed_) {
      placeWhenFramed_ = false;
      if (!InWorkArea({frameCorner_, frame.size()}))
        MoveFrame(OntoScreen(storedCorner_, frame.size()));
    }
    if (!exposed_) return;
    maximizeWhenFramed_ = false;
    QMetaObject::invokeMethod(
        &window_,
        [this] {
          OfferMaximise(true);  // a window manager maximises no window of fixed size
          maximiseAsked_ = true;
          window_.setWindowState(window_.windowState() | Qt::WindowMaximized);
        },
        Qt::QueuedConnection);
    return;
  }
  if (restoreMoves_ > 0) {
    if (frame.topLeft() == frameCorner_) {
      restoreMoves_ = 0;
    } else {
      --restoreMoves_;
      MoveFrame(frameCorner_);
      return;
    }
  }
  if (placeWhenFramed_) {
    // Framed at last, with its real frame: a stored rectangle placed with a frame
    // guessed too small may not lie whole on the screen.
    placeWhenFramed_ = false;
    const QPoint corner = OntoScreen(storedCorner_, frame.size());
    if (corner != frame.topLeft() && !InWorkArea(frame)) {
      MoveFrame(corner);
      return;
    }
  }
  if (frame.topLeft() != frameCorner_) {
    previousCorner_ = frameCorner_;
    frameCorner_ = frame.topLeft();
  }
}

void Placement::StateChanged() {
  const bool maximized = window_.isMaximized();
  QWindow* handle = window_.windowHandle();
  const bool shownMaximized = !handle || ShownMaximized(handle).value_or(true);
  if (maximiseAsked_ && !maximized && !window_.isMinimized() && !shownMaximized) {
    // Not a restore: Qt took a state the window manager wrote before it came to the
    // maximise asked for (fluxbox writes one on mapping). Taken for one, it would fix the
    // size again while the window manager maximises the window.
    return;
  }
  const bool asked = maximiseAsked_;
  if (shownMaximized) maximiseAsked_ = false;
  if (maximized && !wasMaximized_ && !asked) ForgetMaximisingMove();
  OfferMaximise(maximized);
  if (wasMaximized_ && !maximized && !window_.isMinimized()) {
    // Restored, the window goes back to its restored rectangle. A window manager may move
    // it after that to a rectangle of its own (KWin, to where it was mapped): the
    // rectangle is asked for again, a few times at most.
    restoreMoves_ = 3;
    MoveFrame(frameCorner_);
  } else if (OnScreenRestored())
    Moved();
  wasMaximized_ = maximized;
}

void Placement::ForgetMaximisingMove() {
  // Maximised by the window manager of its own accord: it may have moved the window
  // without a change of size first (fluxbox, onto the work area's left or top edge), and
  // that was learnt as the player's move. A last move that took the frame's corner to the
  // work area's edges and nowhere else is taken back.
  QScreen* screen = window_.screen();
  if (!screen || frameCorner_ == previousCorner_) return;
  const QRect area = screen->availableGeometry();
  const bool x = frameCorner_.x() == previousCorner_.x() || frameCorner_.x() == area.left();
  const bool y = frameCorner_.y() == previousCorner_.y() || frameCorner_.y() == area.top();
  if (x && y) frameCorner_ = previousCorner_;
}

void Placement::OfferMaximise(bool offer) {
  Qt::WindowFlags flags = window_.windowFlags();
  flags.setFlag(Qt::WindowMaximizeButtonHint, offer);
  if (flags != window_.windowFlags()) {
    // The widget's own setWindowFlags would hide the window to apply them.
    window_.overrideWindowFlags(flags);
    if (QWindow* handle = window_.windowHandle()) handle->setFlags(flags);
  }
  // A window manager offers no maximise action to a window of fixed size.
  if (offer) {
    window_.layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    window_.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else if (window_.layout()->sizeConstraint() != QLayout::SetFixedSize) {
    window_.layout()->setSizeConstraint(QLayout::SetFixedSize);
    window_.layout()->activate();
  }
}

std::optional<QMargins> Placement::Answer() const {
  if (!answered_ && probe_) answered_ = FrameExtents(probe_.get());
  return answered_;
}

void Placement::SetWindowState(core::WindowState state) {
  maximizeWhenFramed_ = false;
  // Under Wayland the fixed-size window is never maximised (RefuseMaximise).
  if (state == core::WindowState::Maximized && !PositionsKnown()) state = core::WindowState::Normal;
  QWindow* handle = window_.windowHandle();
  // Under X11 a frame Qt knows before the window was seen framed on the screen is a
  // guess (KWin answers one early), and a window mapped maximised leaves the window
  // manager no restored rectangle to go back to.
  const bool serverTells = handle && ClientOnScreen(handle).has_value();
  if (state == core::WindowState::Maximized && !marginsSeen_ &&
      (!handle || handle->frameMargins().isNull() || serverTells)) {
    // The restored frame has not been seen yet, and the maximised one may be another (and
    // a window manager's answer for it may be neither): the window is framed restored
    // first, and maximised as soon as its frame is seen.
    maximizeWhenFramed_ = true;
    state = core::WindowState::Normal;
  }
  // A window manager maximises no window of fixed size, and one framed already (its frame
  // known at once) is asked here, not once framed.
  if (state == core::WindowState::Maximized) OfferMaximise(true);
  maximiseAsked_ = state == core::WindowState::Maximized;
  Qt::WindowStates s = window_.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (state == core::WindowState::Minimized) s |= Qt::WindowMinimized;
  if (state == core::WindowState::Maximized) s |= Qt::WindowMaximized;
  if (s != window_.windowState()) window_.setWindowState(s);
  window_.update();
}

void Placement::PostMinimize() {
  QMetaObject::invokeMethod(
      &window_, [this] { window_.showMinimized(); }, Qt::QueuedConnection);
}

bool Placement::ApplicationMinimized() { return window_.isMinimized(); }

int Placement::ScreenWidth() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 0;
}

int Placement::ScreenHeight() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 0;
}

int Placement::PixelsPerInch() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? qRound(s->logicalDotsPerInch()) : 96;
}

}  // namespace app
