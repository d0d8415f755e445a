// SPDX-License-Identifier: MIT
// Where the main window opens from a stored placement, on a desktop of two screens (see
// two_screens.json): the primary, 1024 x 768 at (0, 0), and a second one, 800 x 600 at
// (1124, 0), right of it past a gap of 100 pixels. A rectangle on either screen stays
// where it is; one on neither (one that only touches a screen's edge included) is moved,
// whole frame and all, into the nearest screen. What the next close writes is the
// restored rectangle, in every state of the window.
#include <QMenuBar>
#include <ostream>

#include "WidgetTest.h"

void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace wt {
namespace {

class Placement : public MainWindow {
 protected:
  void SetUp() override {
    if (kWindows) GTEST_SKIP() << kNoPlacementRecordOffscreen;
    MainWindow::SetUp();
    QList<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens()) screens << s->geometry();
    ASSERT_EQ(screens.size(), 2) << "the test runs on a desktop of two screens";
    ASSERT_TRUE(screens.contains(QRect(1124, 0, 800, 600)));
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768));
    // The frame the restored window has, from a window opened at its design position.
    Open();
    frame = form->frameGeometry().size();
    ASSERT_GT(frame.width(), 540);
    Close();
    ASSERT_TRUE(!QFile::exists(IniPath()) || QFile::remove(IniPath()));
  }

  void Store(const QByteArray& normPos, const QByteArray& showCmd = "1") const {
    WriteIni("[SETTINGS]\r\nShowCmd=" + showCmd + "\r\nPixelsPerInch=96\r\nNormPos=" + normPos +
             "\r\n");
  }

  // The value of a key of the section as the last close wrote it.
  QByteArray Written(const QByteArray& key) const {
    for (const QByteArray& line : IniBytes().split('\n'))
      if (line.startsWith(key + "=")) return line.mid(key.size() + 1).trimmed();
    return "<none>";
  }

  static QByteArray Rect(QPoint corner, QSize size) {
    return QByteArray::number(corner.x()) + "," + QByteArray::number(corner.y()) + "," +
           QByteArray::number(corner.x() + size.width()) + "," +
           QByteArray::number(corner.y() + size.height());
  }

  QSize frame;
};

struct CornerCase {
  const char* name;
  QByteArray stored;                // the words of NormPos
  QPoint (*expected)(QSize frame);  // where the frame's corner goes
};

void PrintTo(const CornerCase& c, std::ostream* os) { *os << c.name; }

class StoredCorner : public Placement, public testing::WithParamInterface<CornerCase> {};

TEST_P(StoredCorner, StaysOnItsScreenOrComesWholeOntoTheNearest) {
  Store(GetParam().stored);
  Open();
  const QPoint corner = GetParam().expected(frame);
  EXPECT_EQ(form->frameGeometry(), QRect(corner, frame));
  EXPECT_EQ(form->Client()->size(), QSize(540, 405)) << "the size never changes";

  form->windowHandle()->close();  // the close box
  Close();
  EXPECT_EQ(Written("NormPos"), Rect(corner, frame));
  EXPECT_EQ(Written("NormPos(1024x768)"), Rect(corner, frame)) << "keyed by the primary screen";
}

INSTANTIATE_TEST_SUITE_P(
    TwoScreens, StoredCorner,
    testing::Values(
        CornerCase{"OnThePrimaryScreen", "300,200,0,0", [](QSize) { return QPoint(300, 200); }},
        CornerCase{"OnTheSecondScreen", "1200,100,0,0", [](QSize) { return QPoint(1200, 100); }},
        CornerCase{"AcrossBothScreens", "900,50,0,0", [](QSize) { return QPoint(900, 50); }},
        CornerCase{"PartlyOffThePrimary", "300,700,0,0", [](QSize) { return QPoint(300, 700); }},
        // Below the shorter second screen, right of the primary: the second is nearer.
        CornerCase{"BelowTheSecondScreen", "1250,650,0,0",
                   [](QSize f) { return QPoint(1250, 600 - f.height()); }},
        CornerCase{"FarRightAndBelow", "5000,4000,5542,4445",
                   [](QSize f) { return QPoint(1924 - f.width(), 600 - f.height()); }},
        CornerCase{"FarLeftAndAbove", "-5000,-5000,0,0", [](QSize) { return QPoint(0, 0); }},
        CornerCase{"LargestIntegers", "2147483647,-2147483648,0,0",
                   [](QSize f) { return QPoint(1924 - f.width(), 0); }},
        // Below the second screen's height, in and past the gap: the nearer screen takes
        // it, 6 pixels off the primary against 50 below the second, or 76 against 10.
        CornerCase{"InTheGapNearerThePrimary", "1030,650,0,0",
                   [](QSize f) { return QPoint(1024 - f.width(), 768 - f.height()); }},
        CornerCase{"InTheGapNearerTheSecond", "1100,610,0,0",
                   [](QSize f) { return QPoint(1124, 600 - f.height()); }},
        // A frame whose edge only touches a screen lies on none of it.
        CornerCase{"TouchingThePrimarysRightEdge", "1024,650,0,0",
                   [](QSize f) { return QPoint(1024 - f.width(), 768 - f.height()); }},
        CornerCase{"TouchingTheSecondsRightEdge", "1924,100,0,0",
                   [](QSize f) { return QPoint(1924 - f.width(), 100); }},
        CornerCase{"TouchingThePrimarysBottomEdge", "300,768,0,0",
                   [](QSize f) { return QPoint(300, 768 - f.height()); }}),
    [](const testing::TestParamInfo<CornerCase>& info) { return std::string(info.param.name); });

struct StateCase {
  const char* name;
  QByteArray showCmd;
  bool (TForm1::*inState)() const;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class StoredState : public Placement, public testing::WithParamInterface<StateCase> {};

// Closed maximised or minimised, the window writes the rectangle it is restored to, not
// the one the state gives it: run after run, the window comes back where it was.
TEST_P(StoredState, KeepsTheRestoredRectangleRunAfterRun) {
  Store(Rect({300, 200}, frame), GetParam().showCmd);
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    Open();
    QCoreApplication::processEvents();  // a posted minimise
    EXPECT_TRUE((form.get()->*GetParam().inState)());
    form->windowHandle()->close();
    Close();
    EXPECT_EQ(Written("ShowCmd"), GetParam().showCmd);
    EXPECT_EQ(Written("NormPos"), Rect({300, 200}, frame));
  }
}

INSTANTIATE_TEST_SUITE_P(States, StoredState,
                         testing::Values(StateCase{"Maximised", "3", &QWidget::isMaximized},
                                         StateCase{"Minimised", "2", &QWidget::isMinimized},
                                         StateCase{"Normal", "1", &QWidget::isVisible}),
                         [](const testing::TestParamInfo<StateCase>& info) {
                           return std::string(info.param.name);
                         });

// A frame whose right or bottom edge only touches the primary's left or top edge.
TEST_F(Placement, AFrameThatEndsAtTheScreensEdgeComesOnto) {
  const struct {
    const char* what;
    QPoint stored, expected;
  } cases[] = {{"right edge at 0", {-frame.width(), 100}, {0, 100}},
               {"bottom edge at 0", {300, -frame.height()}, {300, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store(Rect(c.stored, frame));
    Open();
    EXPECT_EQ(form->frameGeometry(), QRect(c.expected, frame));
    Close();
  }
}

// Moved by the player, then minimised and closed: the frame's corner is stored, not the
// client area's, so run after run the window opens where the player left it.
TEST_F(Placement, AMovedWindowClosedMinimisedKeepsItsFrameRunAfterRun) {
  const QPoint moved(420, 260);
  Store(Rect({300, 200}, frame));
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    Open();
    EXPECT_EQ(form->frameGeometry(), QRect(run == 1 ? QPoint(300, 200) : moved, frame));
    form->windowHandle()->setFramePosition(moved);  // the title bar dragged
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->frameGeometry().topLeft() == moved; }, 5000));
    form->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->isMinimized(); }, 5000));
    form->windowHandle()->close();
    Close();
    EXPECT_EQ(Written("ShowCmd"), "2");
    EXPECT_EQ(Written("NormPos"), Rect(moved, frame));
    Store(Written("NormPos"));
  }
}

// Maximised by the window manager of its own accord, as fluxbox's window menu does it: the
// window is first moved, or moved and stretched, still in the normal state, and only then
// said to be maximised. Neither that rectangle nor the maximised one is the restored
// window's, so the close stores the rectangle the window had before.
struct MaximisingMoveCase {
  const char* name;
  // The client's rectangle the first move gives, from the frame's margins.
  QRect (*moved)(QMargins m);
};

void PrintTo(const MaximisingMoveCase& c, std::ostream* os) { *os << c.name; }

class MaximisingMove : public Placement, public testing::WithParamInterface<MaximisingMoveCase> {};

TEST_P(MaximisingMove, IsNotTheRestoredRectangle) {
  Store(Rect({300, 200}, frame));
  Open();
  ASSERT_EQ(form->frameGeometry(), QRect(QPoint(300, 200), frame));
  QWindow* handle = form->windowHandle();
  const QRect moved = GetParam().moved(handle->frameMargins());
  handle->setGeometry(moved);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->geometry() == moved; }, 5000))
      << "the first move reaches the window";
  ASSERT_FALSE(form->isMaximized());
  handle->setWindowStates(Qt::WindowMaximized);  // then the state
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isMaximized(); }, 5000));
  handle->close();
  Close();
  EXPECT_EQ(Written("ShowCmd"), "3");
  EXPECT_EQ(Written("NormPos"), Rect({300, 200}, frame));
}

INSTANTIATE_TEST_SUITE_P(
    ByTheWindowManager, MaximisingMove,
    testing::Values(
        // To the screen's top, as tall as the screen less the frame, 540 wide as before.
        MaximisingMoveCase{"StretchedToTheTop",
                           [](QMargins m) {
                             return QRect(300 + m.left(), m.top(), 540, 768 - m.top() - m.bottom());
                           }},
        // To the screen's left edge, its size unchanged (405 and the menu bar's 19).
        MaximisingMoveCase{"MovedToTheLeftEdge",
                           [](QMargins m) { return QRect(m.left(), 200 + m.top(), 540, 424); }}),
    [](const testing::TestParamInfo<MaximisingMoveCase>& info) {
      return std::string(info.param.name);
    });

// Opened maximised, the window offers the maximise action, the window manager's way back
// to the restored rectangle, and keeps its board as designed; restored, it is the fixed
// window at its stored place again.
TEST_F(Placement, AMaximisedWindowHasAWayBackToItsRestoredRectangle) {
  Store(Rect({300, 200}, frame), "3");
  Open();
  ASSERT_TRUE(form->isMaximized());
  EXPECT_TRUE(form->windowHandle()->flags().testFlag(Qt::WindowMaximizeButtonHint))
      << "the window system is told of the action";
  EXPECT_GT(form->maximumWidth(), frame.width()) << "a window of fixed size cannot be maximised";
  EXPECT_EQ(form->Client()->size(), QSize(540, 405));
  EXPECT_EQ(form->Client()->mapTo(form.get(), QPoint(0, 0)),
            QPoint(0, form->menuBar()->geometry().bottom() + 1))
      << "the board stays in the window's corner";
  EXPECT_EQ(form->Cell(1, 1)->geometry(), QRect(11, 13, 40, 40));

  form->showNormal();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isMaximized(); }, 5000));
  EXPECT_FALSE(form->windowHandle()->flags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return form->frameGeometry() == QRect(QPoint(300, 200), frame); }, 5000))
      << "frame " << form->frameGeometry().x() << "," << form->frameGeometry().y() << " "
      << form->frameGeometry().width() << "x" << form->frameGeometry().height();
  form->windowHandle()->close();
  Close();
  EXPECT_EQ(Written("ShowCmd"), "1");
  EXPECT_EQ(Written("NormPos"), Rect({300, 200}, frame));
}

}  // namespace
}  // namespace wt
