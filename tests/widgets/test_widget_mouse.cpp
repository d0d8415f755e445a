// SPDX-License-Identifier: MIT
// Where the mouse goes: a press goes to what lay under the pointer when it happened,
// whatever button is held, and a click made on the generator's overlay does nothing,
// even when it is delivered only after the overlay is gone.
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMap>
#include <QMouseEvent>
#include <QPushButton>

#include "MouseInput.h"
#include "WidgetTest.h"

namespace wt {
namespace {

using Presses = MainWindow;

// Counts the mouse events of each kind a widget is given.
struct Received : QObject {
  explicit Received(QWidget* w) { w->installEventFilter(this); }
  QMap<QEvent::Type, int> counts;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
        e->type() == QEvent::MouseButtonDblClick)
      ++counts[e->type()];
    return false;
  }
};

// Row 1 holding 1..8 leaves (1, 9) a hint mark, the single candidate 9.
void HintMarkAt19(TForm1& form) {
  for (int d = 1; d <= 8; ++d) {
    Type(&form, static_cast<char>('0' + d));
    MouseClick(form.Cell(1, d), Qt::LeftButton);
  }
  ASSERT_EQ(form.Game().Cells(1, 9).Tag, 1);
}

TEST_F(Presses, GoToTheCellUnderThePointerWhileAnotherButtonIsHeld) {
  // A left click on (5, 5) while the right button, pressed on (3, 3), is held: the
  // click writes the selected digit where it was made.
  Open();
  Type(form.get(), '6');
  MousePress(Cell(3, 3), Qt::RightButton);
  MousePress(Cell(5, 5), Qt::LeftButton);
  MouseRelease(Cell(5, 5), Qt::LeftButton);
  MouseRelease(Cell(5, 5), Qt::RightButton);
  EXPECT_EQ(game().Cells(5, 5).Caption, "6");
  EXPECT_EQ(game().Cells(3, 3).Caption, "");
  Close();

  // A right press on the hint mark (1, 9) while the left button, pressed on (2, 2), is
  // held: the hint mark becomes an entry; the left release back on (2, 2) is its click.
  Open();
  HintMarkAt19(*form);
  Type(form.get(), '4');
  MousePress(Cell(2, 2), Qt::LeftButton);
  MousePress(Cell(1, 9), Qt::RightButton);
  EXPECT_EQ(game().Cells(1, 9).Tag, 0) << "the right press reached the hint mark";
  EXPECT_EQ(game().Cells(1, 9).Caption, "9");
  MouseRelease(Cell(1, 9), Qt::RightButton);
  MouseRelease(Cell(2, 2), Qt::LeftButton);
  EXPECT_EQ(game().Cells(2, 2).Caption, "4");
  Close();

  // A left press on one cell and its release on another, the right button held over
  // both: no click anywhere.
  Open();
  Type(form.get(), '7');
  MousePress(Cell(8, 8), Qt::RightButton);
  MousePress(Cell(7, 1), Qt::LeftButton);
  MouseRelease(Cell(7, 2), Qt::LeftButton);
  MouseRelease(Cell(7, 2), Qt::RightButton);
  for (auto [r, c] : {std::pair{8, 8}, {7, 1}, {7, 2}})
    EXPECT_EQ(game().Cells(r, c).Caption, "") << r << "," << c;
}

TEST_F(Presses, GoNowhereOutsideTheWindowWhileAnotherButtonIsHeld) {
  // The pointer held by the right press on (3, 3) has left the window when the left
  // button goes down: Qt's grab would give that press to the cell; nothing of the window
  // lay under it.
  Open();
  Type(form.get(), '6');
  Received atWindow(form.get()), atCell(Cell(3, 3));
  const QPoint outside(form->width() + 30, 100);
  MousePress(Cell(3, 3), Qt::RightButton);
  MousePress(form.get(), Qt::LeftButton, outside);
  MouseRelease(form.get(), Qt::LeftButton, outside);
  MouseRelease(Cell(3, 3), Qt::RightButton);
  EXPECT_EQ(atWindow.counts.value(QEvent::MouseButtonPress), 0) << "the left press";
  EXPECT_EQ(atWindow.counts.value(QEvent::MouseButtonRelease), 0) << "its release";
  EXPECT_EQ(atCell.counts.value(QEvent::MouseButtonPress), 1) << "the right press alone";
  EXPECT_EQ(game().Cells(3, 3).Caption, "");
}

TEST_F(Presses, ReachAPaletteButtonWhileAnotherButtonIsHeldOnACell) {
  Open();
  MousePress(Cell(6, 6), Qt::RightButton);
  MouseClick(Button(8), Qt::LeftButton);
  MouseRelease(Button(8), Qt::RightButton);
  EXPECT_TRUE(Button(8)->isChecked());
  EXPECT_EQ(game().SelectedDigit, 8);
  EXPECT_EQ(game().Cells(6, 6).Caption, "");
}

// The main window, with a hook on the generator's progress steps: input the player gives
// while the puzzle is made is queued there, as the window system queues it.
class HookedForm : public TForm1 {
 public:
  using TForm1::TForm1;
  std::function<void()> onFirstStep;
  void RepaintProgress() override {
    TForm1::RepaintProgress();
    // The first step, after the overlay's one round of the message pump.
    if (onFirstStep && Game().Progress.Position == 1) std::exchange(onFirstStep, nullptr)();
  }
};

// The window system's timing, as the test sets it: the input clock reads `now`, and the
// screen shows the window as it paints (or cannot tell) as `shows` says.
constexpr std::uint32_t kHidden = 50000;  // when the overlay goes
struct TestTiming : app::InputTiming {
  std::uint32_t now = kHidden;
  std::optional<bool> shows;  // none: the screen cannot tell, as without a compositor's help
  int nowCalls = 0, looks = 0;
  std::optional<std::uint32_t> Now() override {
    ++nowCalls;
    return now;
  }
  std::optional<bool> Shows(QWidget*, const QRect&) override {
    ++looks;
    return shows;
  }
};

class OverlayClicks : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    app::OverlayClicks::SetTiming(&timing);
  }
  void TearDown() override {
    app::OverlayClicks::SetTiming(nullptr);
    MainWindow::TearDown();
  }
  std::unique_ptr<TForm1> MakeForm() override {
    auto f = std::make_unique<HookedForm>(random, dir.path() + "/");
    hooked = f.get();
    return f;
  }
  // A mouse event of this type on the cell, queued with this time.
  void QueueMouse(QEvent::Type type, int r, int c, std::uint32_t at) {
    const QPointF p = InWindow(Cell(r, c), Cell(r, c)->rect().center());
    const QPointF g = form->mapToGlobal(p);
    const auto buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    auto* e = new QMouseEvent(type, p, p, g, Qt::LeftButton, buttons, Qt::NoModifier);
    e->setTimestamp(at);
    QCoreApplication::postEvent(form->windowHandle(), e);
  }
  // A click on the cell, queued with its press at this time.
  void QueueClick(int r, int c, std::uint32_t at) {
    QueueMouse(QEvent::MouseButtonPress, r, c, at);
    QueueMouse(QEvent::MouseButtonRelease, r, c, at + 1);
  }
  void QueueKey(char key) {
    for (auto type : {QEvent::KeyPress, QEvent::KeyRelease})
      QCoreApplication::postEvent(
          form->windowHandle(),
          new QKeyEvent(type, Qt::Key_0 + (key - '0'), Qt::NoModifier, QString(QChar(key))));
  }
  // «Новая» at Лёгкая, with `meanwhile` run while the overlay stands.
  void NewGame(const std::function<void()>& meanwhile) {
    bool ran = false;
    hooked->onFirstStep = [&] {
      ASSERT_TRUE(Child("Panel2")->isVisible());
      meanwhile();
      ran = true;
    };
    ModalAnswerer answer({[](QWidget* w) {
      auto* d = qobject_cast<TForm2*>(w);
      ASSERT_NE(d, nullptr);
      d->SetItemIndex(1);
      MouseClick(d->BitBtn1(), Qt::LeftButton);
    }});
    Action("N3")->trigger();
    ASSERT_EQ(answer.Answered(), 1);
    ASSERT_TRUE(ran);
    ASSERT_FALSE(Child("Panel2")->isVisible());
  }
  // Runs the event loop until the filter has looked at the screen `n` times more.
  void AwaitLooks(int n) {
    const int until = timing.looks + n;
    QElapsedTimer t;
    t.start();
    while (timing.looks < until && t.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_GE(timing.looks, until) << "the screen was not looked at";
  }
  TestTiming timing;
  HookedForm* hooked = nullptr;
};

TEST_F(OverlayClicks, DoNothingWhenDeliveredAfterTheOverlayHasGone) {
  Open();
  Type(form.get(), '5');  // a digit selected before «Новая»
  NewGame([&] {
    // (4, 2), (4, 3) and (4, 4) lie under the overlay, (9, 9) clear of it.
    QueueClick(4, 2, kHidden - 40);
    QueueKey('3');
    QueueClick(4, 3, kHidden - 30);
    QueueClick(4, 4, kHidden - 20);
    QueueClick(9, 9, kHidden - 10);
  });
  if (HasFatalFailure()) return;
  // The new puzzle, before the queued input reaches the window.
  core::Cell before[10][10];
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) before[r][c] = game().Cells(r, c);

  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(game().SelectedDigit, 3) << "the key typed meanwhile is taken";
  for (int c : {2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "(4, " << c << ") under the overlay");
    EXPECT_EQ(game().Cells(4, c).Caption, before[4][c].Caption);
    EXPECT_EQ(game().Cells(4, c).FontColor, before[4][c].FontColor);
  }
  EXPECT_EQ(game().Cells(9, 9).Caption, "3") << "a click clear of the overlay is taken";

  // Where the overlay stood, a click made after it went is taken.
  QueueClick(5, 3, kHidden + 1);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(game().Cells(5, 3).Caption, "3");
  QueueClick(4, 3, kHidden + 5);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(game().Cells(4, 3).Caption, "3");
}

TEST_F(OverlayClicks, AreDroppedOfEveryKindUpToTheHidingsMoment) {
  // Each queued alone on (4, 3), under the overlay, after a fresh «Новая».
  const struct {
    const char* name;
    QEvent::Type type;
    std::uint32_t at;
    int delivered;
  } cases[] = {
      {"a press a millisecond before the hiding", QEvent::MouseButtonPress, kHidden - 1, 0},
      {"a press at the hiding's moment", QEvent::MouseButtonPress, kHidden, 0},
      {"a double click at the hiding's moment", QEvent::MouseButtonDblClick, kHidden, 0},
      {"a press a millisecond after", QEvent::MouseButtonPress, kHidden + 1, 1},
      {"a double click a millisecond after", QEvent::MouseButtonDblClick, kHidden + 1, 1},
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewGame([] {});
    Received atCell(Cell(4, 3));
    QueueMouse(c.type, 4, 3, c.at);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(atCell.counts.value(c.type), c.delivered);
  }
}

TEST_F(OverlayClicks, GoOnBeingDroppedUntilTheScreenShowsTheWindowWithoutTheOverlay) {
  timing.shows = false;  // a compositor that has not yet shown the new picture
  Open();
  NewGame([] {});
  Type(form.get(), '3');
  const core::Cell before42 = game().Cells(4, 2), before43 = game().Cells(4, 3),
                   before44 = game().Cells(4, 4);
  timing.now = kHidden + 200;  // when the screen will be seen without the overlay

  // Made after the hiding, on the overlay the screen still showed.
  QueueClick(4, 2, kHidden + 10);
  QCoreApplication::sendPostedEvents();
  AwaitLooks(2);
  QueueClick(4, 3, kHidden + 20);
  QueueClick(9, 9, kHidden + 30);  // clear of the overlay
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(game().Cells(4, 2).Caption, before42.Caption);
  EXPECT_EQ(game().Cells(4, 3).Caption, before43.Caption);
  EXPECT_EQ(game().Cells(9, 9).Caption, "3") << "a click clear of the overlay is taken";

  // The screen shows the new board: what was made before that moment was still made on
  // the overlay, what comes after is taken.
  timing.shows = true;
  AwaitLooks(1);
  QueueClick(4, 4, kHidden + 150);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(game().Cells(4, 4).Caption, before44.Caption);
  EXPECT_EQ(game().Cells(4, 4).FontColor, before44.FontColor);
  QueueClick(4, 3, kHidden + 201);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(game().Cells(4, 3).Caption, "3");
}

TEST_F(OverlayClicks, AreTakenWhenTheScreenNeverShowsTheWindowWithoutTheOverlay) {
  // Another window over the board, say: the screen never shows what the game paints.
  timing.shows = false;
  Open();
  NewGame([] {});
  Type(form.get(), '3');
  timing.now = kHidden + 5000;
  QElapsedTimer t;
  t.start();
  while (timing.nowCalls < 2 && t.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  ASSERT_EQ(timing.nowCalls, 2) << "the watch of the screen never ended";
  QueueClick(4, 3, kHidden + 5001);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(game().Cells(4, 3).Caption, "3");
}

}  // namespace
}  // namespace wt
