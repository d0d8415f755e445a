// SPDX-License-Identifier: MIT
// The generator's overlay as it is painted: whole when it appears, before the bar on
// it is painted alone, and then, at every progress step, only the part of the bar that
// the step changed, at once.
#include "WidgetTest.h"

#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace wt {
namespace {

// The paint events of some widgets, in the order they arrive, with their regions.
class PaintLog : public QObject {
 public:
  struct Paint {
    QObject* widget;
    QRegion region;
  };
  PaintLog(std::initializer_list<QWidget*> widgets) {
    for (QWidget* w : widgets) w->installEventFilter(this);
  }
  std::vector<Paint> paints;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) paints.push_back({o, static_cast<QPaintEvent*>(e)->region()});
    return false;
  }
};

std::string Describe(const QRegion& r) {
  const QRect b = r.boundingRect();
  return std::to_string(b.x()) + "," + std::to_string(b.y()) + " " + std::to_string(b.width()) +
         "x" + std::to_string(b.height());
}

ModalAnswerer::Handler Choose(int level) {
  return [level](QWidget* w) {
    auto* d = qobject_cast<TForm2*>(w);
    ASSERT_NE(d, nullptr);
    d->SetItemIndex(level);
    MouseClick(d->BitBtn1(), Qt::LeftButton);
  };
}

using Overlay = MainWindow;

TEST_F(Overlay, IsPaintedWholeBeforeAnythingOfItAlone) {
  Open();
  QWidget* panel2 = Child("Panel2");
  QWidget* bar = Child("ProgressBar");
  for (int level : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    PaintLog log({panel2, bar});
    ModalAnswerer answer({Choose(level)});
    Action("N3")->trigger();
    ASSERT_EQ(answer.Answered(), 1);
    ASSERT_FALSE(log.paints.empty());
    const PaintLog::Paint& first = log.paints.front();
    EXPECT_EQ(first.widget, panel2) << "the bar was painted before the overlay";
    EXPECT_EQ(first.region, QRegion(panel2->rect()))
        << "the overlay first painted only " << Describe(first.region);
  }
}

class Steps : public MainWindow {
 protected:
  // The overlay on the screen, its bar at the position given.
  void ShowOverlayAt(int position) {
    Open();
    game().Panel2Visible = true;
    game().Progress.SetPosition(position);
    form->OverlayChanged();
    QCoreApplication::processEvents();
    bar = qobject_cast<QProgressBar*>(Child("ProgressBar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
  }
  // A progress step as the generator makes it: a new position, then the repaint.
  void Step(int position) {
    game().Progress.SetPosition(position);
    form->RepaintProgress();
  }
  // What the screen shows of the bar.
  QImage OnScreen() const {
    const QPoint at = bar->mapTo(form.get(), QPoint(0, 0));
    return form->screen()
        ->grabWindow(form->winId(), at.x(), at.y(), bar->width(), bar->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  // The same after the whole bar is painted afresh where it stands.
  QImage Afresh() const {
    bar->repaint();
    return OnScreen();
  }
  QProgressBar* bar = nullptr;
};

TEST_F(Steps, EachRepaintsOnlyWhatItChangedAndAtOnce) {
  ShowOverlayAt(0);
  PaintLog log({bar});
  QRegion last;
  for (int position = 1; position <= 100; ++position) {
    SCOPED_TRACE(testing::Message() << "position " << position);
    log.paints.clear();
    Step(position);
    ASSERT_EQ(log.paints.size(), 1u) << "one paint, before the step returns";
    const QRegion painted = log.paints.front().region;
    EXPECT_LE(painted.boundingRect().width(), 6) << Describe(painted);
    // Nothing the step before sent to the screen is painted over again.
    EXPECT_TRUE(painted.intersected(last).isEmpty())
        << Describe(painted) << " over " << Describe(last);
    last = painted;
  }
  const QImage stepped = OnScreen();
  EXPECT_EQ(stepped, Afresh()) << "the steps add up to the full bar";
}

TEST_F(Steps, AddUpToTheBarPaintedAfresh) {
  struct Run {
    const char* what;
    int from;
    std::vector<int> positions;
  };
  const std::vector<Run> runs = {
      {"up by ones", 0, {1, 2, 3, 4, 5, 6, 7}},
      {"from full back to empty", 100, {0}},
      {"back to empty after a few", 0, {1, 2, 3, 0, 1}},
      {"the last step to full", 99, {100}},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    ShowOverlayAt(r.from);
    for (int p : r.positions) {
      Step(p);
      EXPECT_EQ(bar->value(), p);
      const QImage stepped = OnScreen();
      EXPECT_EQ(stepped, Afresh()) << "after " << p;
    }
    Close();
  }
}

}  // namespace
}  // namespace wt
