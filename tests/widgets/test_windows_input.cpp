// SPDX-License-Identifier: MIT
// Windows only: button messages made while the generator's overlay stood are dropped as
// they leave the queue, judged by the tick count Windows stamps on each (MSG.time), a
// 32-bit millisecond counter that wraps. Real MSG structures go through the filters the
// event dispatcher calls for every message it takes from the queue. They are handed to it
// rather than posted (PostMessageW, SendInput): the offscreen platform gives the window no
// system window, so no message can be addressed to it.
#include <windows.h>

#include <QAbstractEventDispatcher>
#include <cstdint>

#include "WidgetTest.h"
#include "WindowsInput.h"

namespace wt {
namespace {

// What the dispatcher does with a message taken from the queue: true when a filter ate it.
bool Dropped(const MSG& msg) {
  MSG copy = msg;
  qintptr result = 0;
  return QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &copy,
                                                                 &result);
}

MSG Message(QWidget* window, UINT message, QPoint at, std::uint32_t time) {
  MSG msg{};
  msg.hwnd = reinterpret_cast<HWND>(window->winId());
  msg.message = message;
  msg.wParam = message == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON;
  msg.lParam = MAKELPARAM(at.x(), at.y());
  msg.time = time;
  return msg;
}

// A window with an overlay over part of it, and the filter on a clock the test sets.
class MessageFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(300, 200);
    overlay = new QWidget(&window);
    overlay->setGeometry(40, 30, 100, 50);  // client pixels 40..139 x 30..79
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
    filter = std::make_unique<app::OverlayMessages>(&window, [this] { return now; });
  }
  // The overlay hides at the tick count given.
  void HideAt(std::uint32_t tick) {
    now = tick;
    filter->Hiding(overlay);
    overlay->hide();
  }
  QWidget window;
  QWidget* overlay = nullptr;
  std::uint32_t now = 0;
  std::unique_ptr<app::OverlayMessages> filter;
};

struct Moment {
  const char* name;
  std::uint32_t hidden;  // the tick count when the overlay hid
  std::uint32_t made;    // the message's time
  bool dropped;
};

class MessageTimes : public MessageFilter, public ::testing::WithParamInterface<Moment> {};

TEST_P(MessageTimes, DropAPressOnTheOverlayMadeUpToTheHiding) {
  const Moment& m = GetParam();
  HideAt(m.hidden);
  EXPECT_EQ(Dropped(Message(&window, WM_LBUTTONDOWN, QPoint(60, 40), m.made)), m.dropped)
      << "hidden at " << m.hidden << ", made at " << m.made;
}

INSTANTIATE_TEST_SUITE_P(
    MessageFilter, MessageTimes,
    ::testing::Values(Moment{"ASecondBefore", 5000, 4000, true},
                      Moment{"InTheHidingsMillisecond", 5000, 5000, true},
                      Moment{"AMillisecondAfter", 5000, 5001, false},
                      Moment{"AMinuteAfter", 5000, 65000, false},
                      // The counter wrapped between the press and the hiding.
                      Moment{"BeforeTheWrapHiddenAfterIt", 0x10, 0xFFFFFFF0, true},
                      // ... and between the hiding and the press.
                      Moment{"AfterTheWrapHiddenBeforeIt", 0xFFFFFFF0, 0x10, false},
                      Moment{"AtZeroHiddenAtTheTop", 0xFFFFFFFF, 0, false},
                      Moment{"BelowTheTopHiddenAtTheTop", 0xFFFFFFFF, 0xFFFFFFFE, true},
                      Moment{"AtTheTopHiddenAtZero", 0, 0xFFFFFFFF, true}),
    [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

TEST_F(MessageFilter, DropsOnlyButtonMessagesOverTheOverlayForItsWindow) {
  HideAt(1000);
  struct Case {
    const char* name;
    UINT message;
    QPoint at;
    bool ownWindow;
    bool dropped;
  };
  const Case cases[] = {
      {"left press inside", WM_LBUTTONDOWN, QPoint(40, 30), true, true},
      {"left release inside", WM_LBUTTONUP, QPoint(139, 79), true, true},
      {"left double click inside", WM_LBUTTONDBLCLK, QPoint(100, 50), true, true},
      {"right press inside", WM_RBUTTONDOWN, QPoint(100, 50), true, true},
      {"right release inside", WM_RBUTTONUP, QPoint(100, 50), true, true},
      {"middle press inside", WM_MBUTTONDOWN, QPoint(100, 50), true, true},
      {"press left of it", WM_LBUTTONDOWN, QPoint(39, 50), true, false},
      {"press below it", WM_LBUTTONDOWN, QPoint(100, 80), true, false},
      {"press right of it", WM_LBUTTONDOWN, QPoint(140, 50), true, false},
      {"a move inside", WM_MOUSEMOVE, QPoint(100, 50), true, false},
      {"a key", WM_KEYDOWN, QPoint(100, 50), true, false},
      {"press inside for another window", WM_LBUTTONDOWN, QPoint(100, 50), false, false},
  };
  QWidget other;
  for (const Case& c : cases) {
    MSG msg = Message(&window, c.message, c.at, 900);
    if (!c.ownWindow) msg.hwnd = reinterpret_cast<HWND>(other.winId());
    EXPECT_EQ(Dropped(msg), c.dropped) << c.name;
  }
}

TEST_F(MessageFilter, TakesEverythingOnceAMessageFromAfterTheHidingCame) {
  HideAt(1000);
  ASSERT_TRUE(Dropped(Message(&window, WM_LBUTTONDOWN, QPoint(60, 40), 999)));
  EXPECT_FALSE(Dropped(Message(&window, WM_LBUTTONDOWN, QPoint(60, 40), 1001)));
  // Older stamps from now on are no longer judged: the queue held nothing older.
  EXPECT_FALSE(Dropped(Message(&window, WM_LBUTTONUP, QPoint(60, 40), 999)));
}

TEST_F(MessageFilter, DropsNothingBeforeAnyHiding) {
  now = 1000;
  EXPECT_FALSE(Dropped(Message(&window, WM_LBUTTONDOWN, QPoint(60, 40), 900)));
}

// The game's own window: its overlay hides on the system's tick count.
using GameWindowMessages = MainWindow;

TEST_F(GameWindowMessages, DropsAPressOnTheOverlayMadeBeforeItHid) {
  Open();
  QWidget* panel2 = Child("Panel2");
  game().Panel2Visible = true;
  form->OverlayChanged();
  QCoreApplication::processEvents();
  ASSERT_TRUE(panel2->isVisible());
  const QPoint inside = panel2->mapTo(form.get(), panel2->rect().center());
  const std::uint32_t before = ::GetTickCount();
  game().Panel2Visible = false;
  form->OverlayChanged();
  ASSERT_FALSE(panel2->isVisible());
  const std::uint32_t after = ::GetTickCount();
  EXPECT_TRUE(Dropped(Message(form.get(), WM_LBUTTONDOWN, inside, before - 1)))
      << "a press made before the overlay hid reached the board";
  EXPECT_FALSE(Dropped(Message(form.get(), WM_LBUTTONDOWN, inside, after + 1)))
      << "a press made after the overlay hid was dropped";
}

}  // namespace
}  // namespace wt
