// SPDX-License-Identifier: MIT
// The board under real input: keys, palette clicks, cell clicks and right presses, with
// the colours read back from what the cells paint; and the status text under the pointer.
#include "WidgetTest.h"

#include <QMenuBar>
#include <QStatusBar>

namespace wt {
namespace {

using Board = MainWindow;

const QColor kSilver = Rgb(test::clSilver), kGray = Rgb(test::clGray), kWhite = Rgb(test::clWhite),
             kBlack = Rgb(test::clBlack);

// The painted cell shows this background and this caption in this font colour.
// An empty caption has no font colour to check: QColor() there.
void ExpectPainted(CellPanel* cell, const QColor& background, const QString& caption,
                   const QColor& font) {
  SCOPED_TRACE(cell->objectName().toStdString());
  const QImage img = Painted(cell);
  EXPECT_EQ(Background(img), background);
  EXPECT_EQ(cell->ShownCaption(), caption);
  if (!caption.isEmpty()) {
    EXPECT_GE(PixelsOf(img, font), 8) << "the digit in its exact colour";
  }
}

TEST_F(Board, TypingADigitPutsItsButtonDown) {
  Open();
  Type(form.get(), '5');
  for (int d = 0; d <= 9; ++d) EXPECT_EQ(Button(d)->isChecked(), d == 5) << d;
  EXPECT_EQ(game().SelectedDigit, 5);
  Type(form.get(), 'x');  // not a digit: nothing changes
  EXPECT_TRUE(Button(5)->isChecked());
  EXPECT_EQ(game().SelectedDigit, 5);
  Type(form.get(), '0');
  EXPECT_TRUE(Button(0)->isChecked());
  EXPECT_FALSE(Button(5)->isChecked());
  EXPECT_EQ(game().SelectedDigit, 0);
}

TEST_F(Board, APaletteButtonStaysDownWhenClickedAgain) {
  Open();
  MouseClick(Button(8), Qt::LeftButton);
  EXPECT_TRUE(Button(8)->isChecked());
  EXPECT_EQ(game().SelectedDigit, 8);
  MouseClick(Button(8), Qt::LeftButton);
  EXPECT_TRUE(Button(8)->isChecked());
  EXPECT_FALSE(Button(0)->isChecked());
  EXPECT_EQ(game().SelectedDigit, 8);
  MouseClick(Button(0), Qt::LeftButton);
  EXPECT_TRUE(Button(0)->isChecked());
  EXPECT_FALSE(Button(8)->isChecked());
  EXPECT_EQ(game().SelectedDigit, 0);
}

// A click writes the digit, in black or in trial mode's white, and the whole board is
// repainted: the digit's row, column and box turn grey while it is selected.
TEST_F(Board, ClickingACellWritesAndPaintsTheDigit) {
  for (bool trial : {false, true}) {
    SCOPED_TRACE(trial ? "trial mode" : "normal");
    Open();
    if (trial) Action("N_Variant")->trigger();
    Type(form.get(), '5');
    MouseClick(Cell(2, 2), Qt::LeftButton);
    EXPECT_EQ(game().Cells(2, 2).Caption, "5");
    ExpectPainted(Cell(2, 2), kGray, "5", trial ? kWhite : kBlack);
    ExpectPainted(Cell(2, 9), kGray, "", {});  // its row
    ExpectPainted(Cell(8, 2), kGray, "", {});  // its column
    ExpectPainted(Cell(3, 3), kGray, "", {});  // its box
    ExpectPainted(Cell(5, 5), kSilver, "", {});
    // Selecting the eraser ends the highlight; clicking erases.
    Type(form.get(), '0');
    ExpectPainted(Cell(2, 9), kSilver, "", {});
    MouseClick(Cell(2, 2), Qt::LeftButton);
    ExpectPainted(Cell(2, 2), kSilver, "", {});
    Close();
  }
}

TEST_F(Board, APressWithoutReleaseOnTheSameCellWritesNothing) {
  Open();
  Type(form.get(), '6');
  MousePress(Cell(4, 4), Qt::LeftButton);
  MouseRelease(Cell(4, 4), Qt::LeftButton, QPoint(60, 20));  // released over the next cell
  EXPECT_EQ(game().Cells(4, 4).Caption, "");
  EXPECT_EQ(game().Cells(4, 5).Caption, "");
}

// Row 1 holding 1..8 leaves (1, 9) the single candidate 9: a hint mark, silver on white.
// A right press makes it an ordinary entry, black (white in trial mode) on grey.
TEST_F(Board, ARightPressMakesAHintMarkAnEntry) {
  for (bool trial : {false, true}) {
    SCOPED_TRACE(trial ? "trial mode" : "normal");
    Open();
    for (int d = 1; d <= 8; ++d) Write(1, d, d);
    Type(form.get(), '0');
    ExpectPainted(Cell(1, 9), kWhite, "9", kSilver);
    EXPECT_EQ(game().Cells(1, 9).Tag, 1);
    if (trial) Action("N_Variant")->trigger();

    MouseClick(Cell(1, 9), Qt::RightButton);
    EXPECT_EQ(game().Cells(1, 9).Tag, 0);
    ExpectPainted(Cell(1, 9), kGray, "9", trial ? kWhite : kBlack);
    // An entry stays when the board is refreshed again.
    Type(form.get(), '3');
    EXPECT_EQ(game().Cells(1, 9).Caption, "9");
    EXPECT_EQ(game().Cells(1, 9).Tag, 0);
    Close();
  }
}

TEST_F(Board, ACaptionIsShownDecodedFromItsCodePage) {
  Open();
  core::Cell cell;
  cell.Caption = "\xC6";  // a Cyrillic letter in code page 1251
  cell.Color = test::clGray;
  Cell(7, 7)->SetState(cell);
  EXPECT_EQ(Cell(7, 7)->ShownCaption(), QString::fromUtf8("Ж"));
  EXPECT_GE(PixelsOf(Painted(Cell(7, 7)), kBlack), 8);
}

// Where the pointer goes decides the status text: a cell shows its candidates, the
// palette and the bare window empty it, everything else leaves it standing.
TEST_F(Board, PointerMovesGiveTheStatusTextOfWhatTheyCross) {
  Open();
  const QString prefix = QString::fromUtf8(test::kCandidatesPrefix);
  const QString all = prefix + "1 2 3 4 5 6 7 8 9 ";
  Write(1, 1, 7);
  QWidget* client = form->Client();
  QWidget* panel2 = Child("Panel2");

  struct Step {
    const char* what;
    std::function<void()> move;
    QString expected;  // "=" the text before the move
  };
  // clang-format off
  const std::vector<Step> steps = {
      {"an empty cell", [&] { MouseMove(Cell(5, 5), {20, 20}); }, all},
      {"the gap between boxes", [&] { MouseMove(client, {132, 100}); }, "="},
      // With a button held, a move goes to the widget pressed, and on to its parents.
      {"a drag along the gap",
       [&] {
         MousePress(client, Qt::LeftButton, {132, 60});
         MouseMove(client, {132, 300});
         MouseRelease(client, Qt::LeftButton, {132, 300});
       },
       "="},
      {"a drag along the status bar",
       [&] {
         MousePress(client, Qt::LeftButton, {100, 395});
         MouseMove(client, {300, 396});
         MouseRelease(client, Qt::LeftButton, {300, 396});
       },
       "="},
      {"the frame of the board", [&] { MouseMove(client, {8, 200}); }, "="},
      {"the status bar", [&] { MouseMove(client, {270, 395}); }, "="},
      {"the label", [&] { MouseMove(Child("RxLabel1"), {10, 10}); }, "="},
      {"a palette button", [&] { MouseMove(Button(2), {20, 20}); }, ""},
      {"a peer of the 7", [&] { MouseMove(Cell(1, 5), {20, 20}); },
       prefix + "1 2 3 4 5 6 8 9 "},
      {"the bare window", [&] { MouseMove(client, {500, 300}); }, ""},
      {"an empty cell again", [&] { MouseMove(Cell(9, 9), {20, 20}); }, all},
      {"the overlay", [&] { panel2->show(); MouseMove(panel2, {5, 5}); }, "="},
      {"the overlay's bar", [&] { MouseMove(Child("ProgressBar"), {100, 8}); }, "="},
      {"the overlay's label", [&] { MouseMove(Child("Label1"), {50, 8}); }, "="},
      {"the eraser under the overlay", [&] { panel2->hide(); MouseMove(Button(0), {20, 20}); }, ""},
      {"an entry", [&] { MouseMove(Cell(5, 5), {20, 20}); MouseMove(Cell(1, 1), {20, 20}); }, ""},
  };
  // clang-format on
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const QString before = Status();
    s.move();
    EXPECT_EQ(Status(), s.expected == "=" ? before : s.expected);
    EXPECT_EQ(Status().toStdString(), game().StatusText);
  }
}

TEST_F(Board, TheStatusTextSurvivesTheMenu) {
  Open();
  MouseMove(Cell(3, 3), {20, 20});
  const QString text = Status();
  ASSERT_FALSE(text.isEmpty());
  // Hovering menu items sends status tips to the window; the text must not go.
  QMenu* menu = form->menuBar()->actions().first()->menu();
  menu->popup(form->mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    menu->setActiveAction(a);
    QCoreApplication::processEvents();
  }
  menu->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(Status(), text);
  EXPECT_TRUE(form->StatusText()->isVisible());
}

TEST_F(Board, HintsOffLeavesTheStatusEmptyOverEveryCell) {
  Open();
  Action("NHints")->trigger();
  MouseMove(Cell(4, 4), {20, 20});
  EXPECT_TRUE(Status().isEmpty());
  // And a right press then changes nothing at all.
  for (int d = 1; d <= 8; ++d) Write(1, d, d);
  const core::Board before = game().Cells;
  MouseClick(Cell(1, 9), Qt::RightButton);
  EXPECT_EQ(game().Cells, before);
  ExpectPainted(Cell(1, 9), kSilver, "", {});
}

TEST_F(Board, SolveShortcutFillsTheSingleCandidates) {
  Open();
  for (int d = 1; d <= 8; ++d) Write(1, d, d);
  Type(form.get(), '4');
  Type(form.get(), 'l', Qt::ControlModifier);
  EXPECT_EQ(game().Cells(1, 9).Caption, "9");
  EXPECT_EQ(game().Cells(1, 9).Tag, 0);
  EXPECT_TRUE(Button(0)->isChecked()) << "the solver selects the eraser";
  ExpectPainted(Cell(1, 9), kGray, "9", kBlack);
}

}  // namespace
}  // namespace wt
