// SPDX-License-Identifier: MIT
// Every text of the two windows shows whole in the room its control gives it, with the
// faces this machine really has: each control keeps the size of the design, so a face
// wider than the design's would cut its caption off. The same cases run again with only
// DejaVu Sans to be had (lean_fonts.Texts.*), as on a system without the free faces the
// windows ask for.
#include "WidgetTest.h"

#include <QFontInfo>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QToolButton>

namespace wt {
namespace {

// What a caption needs and what it has.
struct Fit {
  QString text;
  QSize needs;
  QRect room;
};

void PrintTo(const Fit& f, std::ostream* os) {
  *os << '"' << f.text.toStdString() << "\" needs " << f.needs.width() << "x" << f.needs.height()
      << ", has " << f.room.width() << "x" << f.room.height();
}

// One line of text in a font: its advance and the font's line height.
QSize LineSize(const QFont& font, const QString& text) {
  const QFontMetrics m(font);
  return {m.horizontalAdvance(text), m.height()};
}

void ExpectFits(const char* what, const QFont& font, const QString& text, const QRect& room) {
  const Fit f{text, LineSize(font, text), room};
  EXPECT_TRUE(f.needs.width() <= room.width() && f.needs.height() <= room.height())
      << what << ": " << testing::PrintToString(f) << " in "
      << QFontInfo(font).family().toStdString();
}

// The face a font really gets must be one of those named: the design's, or a free one
// that the project installs; on the lean system it is the one face there is.
void ExpectFace(const char* what, const QFont& font, QStringList faces) {
  if (LeanFonts()) faces = {"DejaVu Sans"};
  const QString got = QFontInfo(font).family();
  EXPECT_TRUE(faces.contains(got)) << what << " is set in " << got.toStdString() << ", not in "
                                   << faces.join(", ").toStdString();
}

const QStringList kSans = {"MS Sans Serif", "DejaVu Sans Condensed", "Liberation Sans"};
const QStringList kSerif = {"Times New Roman", "Liberation Serif"};

// The ink of a picture: every pixel unlike its bottom right corner.
QRect Ink(const QImage& img) {
  const QRgb bg = img.pixel(img.width() - 1, img.height() - 1);
  QRect ink;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != bg) ink |= QRect(x, y, 1, 1);
  return ink;
}

class Texts : public MainWindow {
 protected:
  void SetUp() override {
    if (kWindows) GTEST_SKIP() << kNoFacesOffscreen;
    MainWindow::SetUp();
  }
};

TEST_F(Texts, TheOverlayCaptionFitsItsLabel) {
  Open();
  auto* label = qobject_cast<QLabel*>(Child("Label1"));
  ASSERT_NE(label, nullptr);
  // Fitted when the overlay first shows, as it does for every new game.
  Child("Panel2")->show();
  ASSERT_TRUE(label->isVisible());
  ExpectFace("Label1", label->font(), kSans);
  // The design's 13 pixels wherever a face of its width is there; a wider face is made
  // smaller until the caption fits, yet stays legible.
  if (LeanFonts())
    EXPECT_GE(label->font().pixelSize(), 10);
  else
    EXPECT_EQ(label->font().pixelSize(), 13);
  ExpectFits("Label1", label->font(), label->text(), label->contentsRect());
  // As painted, the caption ends clear of the label's edge.
  const QImage img = Painted(label);
  EXPECT_LT(Ink(img).right(), img.width() - 1) << "the caption runs into the label's edge";
}

TEST_F(Texts, TheSmallPrintFitsTheDesignedRectangle) {
  Open();
  QWidget* label = Child("RxLabel1");
  ExpectFace("RxLabel1", label->font(), kSerif);
  EXPECT_EQ(label->size(), QSize(91, 24));
  // Painted with room to spare, the label's picture must still lie within 91 x 24.
  label->resize(300, 80);
  const QImage roomy = Painted(label);
  label->resize(91, 24);
  const QRect ink = Ink(roomy);
  ASSERT_FALSE(ink.isEmpty());
  const QRect designed(QPoint(0, 0), QSize(91, 24) * roomy.devicePixelRatio());  // in pixels
  EXPECT_TRUE(designed.contains(ink))
      << "ink " << ink.width() << "x" << ink.height() << " at " << ink.x() << "," << ink.y();
  EXPECT_EQ(Ink(Painted(label)), ink) << "the label as designed shows all of it";
}

TEST_F(Texts, CellAndPaletteCaptionsFit) {
  Open();
  ExpectFace("the window font", Cell(1, 1)->font(), kSans);
  for (int d = 1; d <= 9; ++d) {
    SCOPED_TRACE(d);
    const QString digit = QString::number(d);
    // A cell draws its caption inside its one-pixel bevel.
    ExpectFits("a cell", Cell(5, 5)->font(), digit, Cell(5, 5)->rect().adjusted(1, 1, -1, -1));
    QToolButton* b = Button(d);
    const int fw = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
    ExpectFits("a palette button", b->font(), b->text(), b->rect().adjusted(fw, fw, -fw, -fw));
  }
}

TEST_F(Texts, TheLongestStatusTextFitsTheStatusLine) {
  Open();
  MouseMove(Cell(5, 5), {20, 20});  // an empty cell of an empty board: every candidate
  ASSERT_EQ(Status(), "Доступные варианты: 1 2 3 4 5 6 7 8 9 ");
  QLabel* text = form->StatusText();
  auto* bar = qobject_cast<QStatusBar*>(Child("StatusBar1"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->size(), QSize(540, 19));
  ExpectFits("the status text", text->font(), text->text(), text->contentsRect());
  // And the label itself lies inside the status bar.
  EXPECT_TRUE(bar->rect().contains(QRect(text->mapTo(bar, QPoint(0, 0)), text->size())));
}

TEST_F(Texts, MenuCaptionsFitTheirItems) {
  Open();
  QMenuBar* bar = form->menuBar();
  for (QAction* top : bar->actions()) {
    SCOPED_TRACE(top->text().toStdString());
    const QRect item = bar->actionGeometry(top);
    EXPECT_TRUE(bar->rect().contains(item)) << "on the bar, not pushed off it";
    ExpectFits("a title", bar->font(), top->text(), item);
    QMenu* menu = top->menu();
    if (!menu) continue;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      const QRect row = menu->actionGeometry(a);
      const QString shortcut = a->shortcut().toString(QKeySequence::NativeText);
      ExpectFits("a menu item", menu->font(), a->text() + shortcut, row);
    }
  }
}

TEST_F(Texts, DialogCaptionsFit) {
  TForm2 dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ExpectFace("the dialog's font", dialog.font(), kSans);

  QGroupBox* group = dialog.RadioGroup1();
  QStyleOptionGroupBox go;
  go.initFrom(group);
  go.text = group->title();
  go.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  go.textAlignment = group->alignment();
  const QRect title =
      group->style()->subControlRect(QStyle::CC_GroupBox, &go, QStyle::SC_GroupBoxLabel, group);
  EXPECT_TRUE(group->rect().contains(title)) << "the title lies on its frame";
  ExpectFits("the group's title", group->font(), group->title(), title);

  for (int i = 0; i < 4; ++i) {
    QRadioButton* item = dialog.Item(i);
    SCOPED_TRACE(item->text().toStdString());
    QStyleOptionButton o;
    o.initFrom(item);
    o.text = item->text();
    const QRect room = item->style()->subElementRect(QStyle::SE_RadioButtonContents, &o, item);
    ExpectFits("an item", item->font(), item->text(), room);
    EXPECT_TRUE(group->contentsRect().contains(item->geometry()));
  }

  for (QPushButton* b : {dialog.BitBtn1(), dialog.BitBtn2()}) {
    SCOPED_TRACE(b->text().toStdString());
    QStyleOptionButton o;
    o.initFrom(b);
    o.text = b->text();
    o.icon = b->icon();
    o.iconSize = b->iconSize();
    const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b);
    // The glyph, four pixels, then the caption, as the button lays them out.
    const QRect text = room.adjusted(b->iconSize().width() + 4, 0, 0, 0);
    ExpectFits("a button", b->font(), b->text(), text);
  }
}

}  // namespace
}  // namespace wt
