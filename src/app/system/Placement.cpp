// SPDX-License-Identifier: MIT
#include "Placement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "FrameExtents.h"
#include "Startup.h"
#include "TitleBar.h"

namespace app {

namespace {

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

core::Box ToBox(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
core::Margins ToMargins(const QMargins& m) { return {m.left(), m.top(), m.right(), m.bottom()}; }

// The machine works in device pixels, as the X server and the stored settings number
// them; Qt's own are larger by the primary screen's ratio under its scaling (a scaled
// desktop, QT_SCALE_FACTOR). Screens of another scale than the primary's are taken at its.
// At a ratio such as 1.5 not every device pixel is one of Qt's: a corner asked there
// lands on the nearest that is (301 on 302), and stays there run after run.
qreal Ratio() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->devicePixelRatio() : 1.0;
}
int ToDevice(int v) { return qRound(v * Ratio()); }
int ToQt(int v) { return qRound(v / Ratio()); }
QPoint ToQt(core::Point p) { return {ToQt(p.X), ToQt(p.Y)}; }
core::Box ToDevice(const QRect& r) {
  return {ToDevice(r.x()), ToDevice(r.y()), ToDevice(r.width()), ToDevice(r.height())};
}
core::Margins ToDevice(const QMargins& m) {
  return {ToDevice(m.left()), ToDevice(m.top()), ToDevice(m.right()), ToDevice(m.bottom())};
}

// The screens, the primary first. Qt keeps a screen's corner in device pixels and rounds
// its size to its own.
core::Box ScreenBox(const QRect& r) {
  return {r.x(), r.y(), core::ScreenDevicePixels(r.width(), Ratio()),
          core::ScreenDevicePixels(r.height(), Ratio())};
}
std::vector<core::ScreenArea> Screens() {
  std::vector<core::ScreenArea> screens;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary)
    screens.push_back({ScreenBox(primary->geometry()), ToDevice(primary->availableGeometry())});
  for (const QScreen* s : QGuiApplication::screens())
    if (s != primary)
      screens.push_back({ScreenBox(s->geometry()), ToDevice(s->availableGeometry())});
  return screens;
}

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

int DesktopPixelsPerInch() {
  const QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return 96;
  // Qt's pixels per inch times its ratio is what the window system asked for, times the
  // scale asked of Qt alone.
  bool ok = false;
  const double own = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
  const double asked = ok && own > 0 ? own : 1.0;
  return static_cast<int>(std::lround(s->logicalDotsPerInch() * s->devicePixelRatio() / asked));
}

core::WindowSeen Placement::Seen() const {
  core::WindowSeen s;
  s.Minimized = window_.isMinimized();
  s.Maximized = window_.isMaximized();
  s.FullScreen = window_.isFullScreen();
  s.Screens = Screens();
  if (const QScreen* screen = window_.screen()) s.WorkArea = ToDevice(screen->availableGeometry());
  QWindow* handle = window_.windowHandle();
  // Read from the server where it can tell: Qt's own copy of the frame and of the client's
  // position may lag behind the window manager's news.
  const ServerWindow server = AskServer(handle, probe_ && !answered_ ? probe_.get() : nullptr);
  if (probe_ && !answered_) answered_ = server.ProbeFrame;
  if (answered_) s.Answer = ToMargins(*answered_);
  if (!handle) return s;
  s.Mapped = handle->isVisible();
  s.ShownMaximized = server.ShownMaximized;
  s.ServerTells = server.Client.has_value();
  s.Client = server.Client ? ToBox(*server.Client) : ToDevice(handle->geometry());
  s.Frame = server.Frame ? ToMargins(*server.Frame) : ToDevice(handle->frameMargins());
  s.KnownFrame = ToDevice(handle->frameMargins());
  s.ToolkitSize = {ToDevice(handle->width()), ToDevice(handle->height())};
  return s;
}

void Placement::Do(const core::PlacementActions& actions) {
  using K = core::PlacementAction::Kind;
  for (const core::PlacementAction& a : actions) {
    const QPoint at = ToQt(a.At);
    switch (a.What) {
      case K::MoveUnmapped:
        window_.move(at);
        break;
      case K::MoveFrame:
        window_.windowHandle()->setFramePosition(at);
        break;
      case K::PlaceClient:
        window_.windowHandle()->setGeometry(
            QRect(ToQt(a.Client.X), ToQt(a.Client.Y), ToQt(a.Client.Width), ToQt(a.Client.Height)));
        break;
      case K::OfferMaximize:
        OfferMaximize(a.On);
        break;
      case K::AskState: {
        Qt::WindowStates s = window_.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
        if (a.State == core::WindowState::Minimized) s |= Qt::WindowMinimized;
        if (a.State == core::WindowState::Maximized) s |= Qt::WindowMaximized;
        if (s != window_.windowState()) window_.setWindowState(s);
        break;
      }
      case K::MaximizeSoon:
        QMetaObject::invokeMethod(
            &window_, [this] { Do(machine_.MaximizeDue(Seen())); }, Qt::QueuedConnection);
        break;
    }
  }
}

void Placement::OfferMaximize(bool offer) {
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

void Placement::Start(QPoint corner) {
  if (!window_.windowHandle()) window_.winId();  // creates the native window
  if (!PositionsKnown())
    QObject::connect(
        window_.windowHandle(), &QWindow::windowStateChanged, &window_, [this](Qt::WindowState) {
          RefuseMaximize(window_.windowHandle(), window_.windowHandle()->windowStates());
        });
  const QSize size = window_.size();
  // Asked now, the answer is most often there by the time a stored corner is placed.
  probe_ = std::make_unique<QWindow>();
  probe_->setFlags(window_.windowFlags());
  probe_->setMinimumSize(size);
  probe_->setMaximumSize(size);
  probe_->resize(size);
  probe_->create();
  AskFrameExtents(probe_.get());
  // Framed without a move (the window manager kept the client where it was), the window
  // learns its frame all the same, and a state the window manager sets without a move.
  WatchFrame(window_.windowHandle(), [this] { Do(machine_.Framed(Seen())); });
  exposeWatch_ = std::make_unique<ExposeWatch>([this] { Do(machine_.Exposed(Seen())); });
  window_.windowHandle()->installEventFilter(exposeWatch_.get());
  Do(machine_.Start({ToDevice(size.width()), ToDevice(size.height())},
                    {ToDevice(corner.x()), ToDevice(corner.y())}, Seen()));
}

core::WindowPlacement Placement::GetWindowPlacement() {
  core::WindowPlacement p;
  p.Flags = placementFlags_;
  p.MinPosition = minPosition_;
  p.MaxPosition = maxPosition_;
  const core::WindowSeen seen = Seen();
  p.ShowCmd = core::ShowCmdOfState(machine_.StateToStore(seen));
  const core::Box f = machine_.RestoredFrame(seen);
  p.NormalPosition = {f.X, f.Y, f.X + f.Width, f.Y + f.Height};
  return p;
}

void Placement::SetWindowPlacement(const core::WindowPlacement& placement) {
  placementFlags_ = placement.Flags;
  minPosition_ = placement.MinPosition;
  maxPosition_ = placement.MaxPosition;
  Do(machine_.Stored({placement.NormalPosition.Left, placement.NormalPosition.Top}, Seen()));
}

bool Placement::PositionsKnown() {
  if (OnWayland()) return false;
  // weston's window manager for Xwayland places X11 windows itself, and the positions
  // it reports are not where weston shows them: from its shadow's corner, or none.
  static const bool westonPlaces = WindowManagerName() == QLatin1String("Weston WM");
  return !westonPlaces;
}

void Placement::PlaceForShow() {
  // Qt learns the frame only once a window manager has decorated the window, so the
  // corner is handed to the window system as the frame's. The window's own record must
  // agree with the widget's first (fixed size included), or showing would set the
  // position again, as the client area's.
  window_.layout()->activate();
  if (!window_.windowHandle()) window_.winId();
  const QPoint corner = ToQt(machine_.Corner());
  window_.move(corner);
  window_.windowHandle()->resize(window_.size());
  window_.windowHandle()->setFramePosition(corner);
}

void Placement::Moved() { Do(machine_.Moved(Seen())); }

void Placement::StateChanged() { Do(machine_.StateChanged(Seen())); }

void Placement::SetWindowState(core::WindowState state) {
  Do(machine_.StateAsked(state, PositionsKnown(), Seen()));
  window_.update();
}

void Placement::PostMinimize() {
  QMetaObject::invokeMethod(
      &window_, [this] { window_.showMinimized(); }, Qt::QueuedConnection);
}

bool Placement::ApplicationMinimized() { return window_.isMinimized(); }

int Placement::ScreenWidth() { return core::ScreenSize(Screens()).Width; }

int Placement::ScreenHeight() { return core::ScreenSize(Screens()).Height; }

int Placement::PixelsPerInch() { return DesktopPixelsPerInch(); }

}  // namespace app
