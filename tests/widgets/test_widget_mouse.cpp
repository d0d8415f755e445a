// SPDX-License-Identifier: MIT
// Where the mouse goes: a press goes to what lay under the pointer when it happened,
// whatever button is held, and a click made on the generator's overlay does nothing,
// even when it is delivered only after the overlay is gone.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include "MouseInput.h"
#include "WidgetTest.h"

namespace wt {
namespace {

using Presses = MainWindow;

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

// The input events' clock, as the test sets it.
constexpr std::uint32_t kHidden = 50000;  // when the overlay goes
std::optional<std::uint32_t> TestClock() { return kHidden; }

class OverlayClicks : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    app::OverlayClicks::SetClock(&TestClock);
  }
  void TearDown() override {
    app::OverlayClicks::SetClock(nullptr);
    MainWindow::TearDown();
  }
  std::unique_ptr<TForm1> MakeForm() override {
    auto f = std::make_unique<HookedForm>(random, dir.path() + "/");
    hooked = f.get();
    return f;
  }
  // A click on the cell, queued with its press at this time.
  void QueueClick(int r, int c, std::uint32_t at) {
    const QPointF p = InWindow(Cell(r, c), Cell(r, c)->rect().center());
    const QPointF g = form->mapToGlobal(p);
    for (auto [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::LeftButton},
                                 {QEvent::MouseButtonRelease, Qt::NoButton}}) {
      auto* e = new QMouseEvent(type, p, p, g, Qt::LeftButton, buttons, Qt::NoModifier);
      e->setTimestamp(at++);
      QCoreApplication::postEvent(form->windowHandle(), e);
    }
  }
  void QueueKey(char key) {
    for (auto type : {QEvent::KeyPress, QEvent::KeyRelease})
      QCoreApplication::postEvent(
          form->windowHandle(),
          new QKeyEvent(type, Qt::Key_0 + (key - '0'), Qt::NoModifier, QString(QChar(key))));
  }
  HookedForm* hooked = nullptr;
};

TEST_F(OverlayClicks, DoNothingWhenDeliveredAfterTheOverlayHasGone) {
  Open();
  Type(form.get(), '5');  // a digit selected before «Новая»
  bool queued = false;
  hooked->onFirstStep = [&] {
    ASSERT_TRUE(Child("Panel2")->isVisible());
    // (4, 2), (4, 3) and (4, 4) lie under the overlay, (9, 9) clear of it.
    QueueClick(4, 2, kHidden - 40);
    QueueKey('3');
    QueueClick(4, 3, kHidden - 30);
    QueueClick(4, 4, kHidden - 20);
    QueueClick(9, 9, kHidden - 10);
    queued = true;
  };
  ModalAnswerer answer({[](QWidget* w) {
    auto* d = qobject_cast<TForm2*>(w);
    ASSERT_NE(d, nullptr);
    d->SetItemIndex(1);
    MouseClick(d->BitBtn1(), Qt::LeftButton);
  }});
  Action("N3")->trigger();
  ASSERT_EQ(answer.Answered(), 1);
  ASSERT_TRUE(queued);
  ASSERT_FALSE(Child("Panel2")->isVisible());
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

}  // namespace
}  // namespace wt
