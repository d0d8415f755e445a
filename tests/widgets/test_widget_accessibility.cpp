// SPDX-License-Identifier: MIT
// The window as a screen reader reads it: the accessible interfaces of the board, its
// cells, the palette and the status text, read after real input and driven through their
// actions, which must do what the mouse does.
#include "WidgetTest.h"

#include <QAccessible>
#include <QFile>
#include <QMessageBox>
#include <QStatusBar>

namespace wt {
namespace {

using Accessible = MainWindow;

QAccessibleInterface* Iface(QObject* o) {
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
  EXPECT_NE(i, nullptr);
  return i;
}
QString Name(QObject* o) { return Iface(o)->text(QAccessible::Name); }
QString Description(QObject* o) { return Iface(o)->text(QAccessible::Description); }
QStringList ActionNames(QObject* o) { return Iface(o)->actionInterface()->actionNames(); }
// Runs the action at this index of the widget's list, as the bus does.
void Act(QObject* o, int index) {
  QAccessibleActionInterface* a = Iface(o)->actionInterface();
  ASSERT_NE(a, nullptr);
  ASSERT_LT(index, a->actionNames().size());
  a->doAction(a->actionNames().at(index));
}
constexpr int kLeftClick = 0, kRightPress = 1;

QString CellName(int r, int c, const char* shown) {
  return QStringLiteral("Строка %1, столбец %2: %3").arg(r).arg(c).arg(QString::fromUtf8(shown));
}

// A board as text, row by row: each cell as caption (or '.'), background and font
// colour by their initials (Silver, Gray, Red, White, blacK), and '*' for a hint mark.
std::string Rows(const core::Board& b) {
  auto initial = [](core::TColor c) {
    switch (static_cast<std::uint32_t>(c)) {
      case 0xC0C0C0:
        return 'S';
      case 0x808080:
        return 'G';
      case 0xFF0000:
        return 'R';
      case 0xFFFFFF:
        return 'W';
      case 0x000000:
        return 'K';
      default:
        return '?';
    }
  };
  std::string s;
  for (int r = 1; r <= 9; ++r) {
    for (int c = 1; c <= 9; ++c) {
      const core::Cell& x = b(r, c);
      s += x.Caption.empty() ? "." : x.Caption;
      s += initial(x.Color);
      s += initial(x.FontColor);
      s += x.Tag == 1 ? "* " : "  ";
    }
    s += '\n';
  }
  return s;
}

// Every interface under root, depth first.
void Collect(QAccessibleInterface* root, QList<QAccessibleInterface*>& out, int depth = 0) {
  ASSERT_LT(depth, 12) << "the tree has no cycle";
  out << root;
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent(), root) << child->text(QAccessible::Name).toStdString();
    EXPECT_EQ(root->indexOfChild(child), i);
    Collect(child, out, depth + 1);
  }
}

TEST_F(Accessible, TheBoardIsOneTableOfNineRowsAndColumnsOfCells) {
  Open();
  QAccessibleInterface* board = Iface(Child("Panel1"));
  EXPECT_EQ(board->role(), QAccessible::Table);
  QAccessibleTableInterface* table = board->tableInterface();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rowCount(), 9);
  EXPECT_EQ(table->columnCount(), 9);
  ASSERT_EQ(board->childCount(), 81);
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      SCOPED_TRACE(Cell(r, c)->objectName().toStdString());
      QAccessibleInterface* cell = table->cellAt(r - 1, c - 1);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->object(), Cell(r, c));
      EXPECT_EQ(board->child(9 * (r - 1) + (c - 1)), cell) << "children run row by row";
      EXPECT_EQ(cell->role(), QAccessible::Cell);
      QAccessibleTableCellInterface* at = cell->tableCellInterface();
      ASSERT_NE(at, nullptr);
      EXPECT_EQ(at->rowIndex(), r - 1);
      EXPECT_EQ(at->columnIndex(), c - 1);
      EXPECT_EQ(at->rowExtent(), 1);
      EXPECT_EQ(at->columnExtent(), 1);
      EXPECT_EQ(at->table(), board);
      EXPECT_EQ(cell->parent(), board);
      EXPECT_EQ(cell->text(QAccessible::Name), CellName(r, c, "пусто"));
      EXPECT_EQ(cell->text(QAccessible::Description), "Доступные варианты: 1 2 3 4 5 6 7 8 9");
      EXPECT_EQ(cell->rect(), QRect(Cell(r, c)->mapToGlobal(QPoint(0, 0)), QSize(40, 40)));
    }
  EXPECT_EQ(table->cellAt(9, 0), nullptr);
  EXPECT_EQ(table->cellAt(0, -1), nullptr);
  // Just past either end of the 81 children there is no child, and no cell is read.
  EXPECT_EQ(board->child(81), nullptr);
  EXPECT_EQ(board->child(-1), nullptr);

  // From the window's surface down, each cell is met once, inside the table, and the
  // tree reads the same going down as going up.
  QAccessibleInterface* surface = Iface(form->Client());
  EXPECT_GE(Iface(form.get())->indexOfChild(surface), 0);
  QList<QAccessibleInterface*> all;
  Collect(surface, all);
  int cells = 0;
  for (QAccessibleInterface* i : all)
    if (qobject_cast<CellPanel*>(i->object())) {
      ++cells;
      EXPECT_EQ(i->parent(), board);
    }
  EXPECT_EQ(cells, 81);
  EXPECT_EQ(all.count(board), 1);

  // A point of a cell on the screen leads from the window's surface to that cell.
  const QPoint inCell = Cell(4, 7)->mapToGlobal(QPoint(20, 20));
  ASSERT_EQ(surface->childAt(inCell.x(), inCell.y()), board);
  EXPECT_EQ(board->childAt(inCell.x(), inCell.y()), table->cellAt(3, 6));
}

// What the bus says of a cell follows what it shows, after each real input.
TEST_F(Accessible, CellsAreNamedAndDescribedAsTheyLook) {
  Open();
  struct Look {
    int r, c;
    const char* shown;
    const char* description;
  };
  struct Step {
    const char* what;
    std::function<void()> input;
    std::vector<Look> looks;
  };
  // The states the colours show are in the name, which a screen reader reads for each
  // cell of a row; the description says where a repeated digit stands too.
  const std::vector<Step> steps = {
      {"a 5 written",
       [&] { Write(2, 2, 5); },
       {{2, 2, "5", ""}, {2, 3, "пусто", "Доступные варианты: 1 2 3 4 6 7 8 9"}}},
      {"row 1 holds 1 to 8: a hint mark",
       [&] {
         for (int d = 1; d <= 8; ++d) Write(1, d, d);
       },
       {{1, 9, "9, подсказка", ""}, {1, 8, "8", ""}}},
      {"the hint mark made an entry",
       [&] { MouseClick(Cell(1, 9), Qt::RightButton); },
       {{1, 9, "9", ""}}},
      {"a repeated 5 in row 2",
       [&] { Write(2, 6, 5); },
       {{2, 2, "5, ошибка", "повтор: строка 2, столбец 6"},
        {2, 6, "5, ошибка", "повтор: строка 2, столбец 2"},
        {2, 3, "пусто", "Доступные варианты: 4 6 7 8 9"}}},
      {"a trial entry",
       [&] {
         Action("N_Variant")->trigger();
         Write(6, 6, 7);
       },
       {{6, 6, "7, вариант", ""}, {2, 2, "5, ошибка", "повтор: строка 2, столбец 6"}}},
      {"a repeated trial entry",
       [&] { Write(6, 4, 7); },
       {{6, 4, "7, вариант, ошибка", "повтор: строка 6, столбец 6"},
        {6, 6, "7, вариант, ошибка", "повтор: строка 6, столбец 4"}}},
      {"trial mode off, a 9 repeated in column 9",
       [&] {
         Action("N_Variant")->trigger();
         Write(4, 9, 9);
       },
       {{1, 9, "9, ошибка", "повтор: строка 4, столбец 9"},
        {4, 9, "9, ошибка", "повтор: строка 1, столбец 9"},
        {6, 4, "7, ошибка", "повтор: строка 6, столбец 6"}}},
      {"hints off: no colours, no marks",
       [&] { Action("NHints")->trigger(); },
       {{1, 9, "9", ""}, {6, 4, "7", ""}, {2, 2, "5", ""}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.input();
    for (const Look& l : s.looks) {
      SCOPED_TRACE(Cell(l.r, l.c)->objectName().toStdString());
      EXPECT_EQ(Name(Cell(l.r, l.c)).toStdString(), CellName(l.r, l.c, l.shown).toStdString());
      EXPECT_EQ(Description(Cell(l.r, l.c)).toStdString(), l.description);
    }
  }
}

// A cell without any candidate is empty and red: named an error.
TEST_F(Accessible, AnEmptyCellWithoutCandidatesIsAnError) {
  Open();
  for (int d = 1; d <= 8; ++d) Write(1, d, d);
  Write(2, 9, 9);  // (1, 9) had only the 9; its box now holds one
  ASSERT_EQ(Background(Painted(Cell(1, 9))), 0xFF0000u);
  EXPECT_EQ(Name(Cell(1, 9)), CellName(1, 9, "пусто, ошибка"));
  EXPECT_EQ(Description(Cell(1, 9)), "нет вариантов");
}

// The same play by the mouse and by the actions leaves the same game, step by step.
TEST_F(Accessible, CellAndPaletteActionsDoWhatTheMouseDoes) {
  enum Kind { kPalette, kLeft, kRight, kMenu };
  struct Input {
    Kind kind;
    int a, b;  // palette digit, or the cell's row and column
    const char* menu = nullptr;
  };
  const std::vector<Input> play = {
      {kPalette, 5, 0},        {kLeft, 3, 3},    {kLeft, 3, 3},    {kPalette, 1, 0},
      {kLeft, 1, 1},           {kPalette, 2, 0}, {kLeft, 1, 2},    {kPalette, 3, 0},
      {kLeft, 1, 4},           {kPalette, 4, 0}, {kLeft, 1, 5},    {kPalette, 6, 0},
      {kLeft, 1, 6},           {kPalette, 7, 0}, {kLeft, 1, 7},    {kPalette, 8, 0},
      {kLeft, 1, 8},           {kRight, 1, 8},   {kRight, 1, 9},  // a black 8, a mark
      {kPalette, 0, 0},        {kLeft, 1, 1},    {kLeft, 2, 2},    {kMenu, 0, 0, "N_Variant"},
      {kPalette, 9, 0},        {kLeft, 9, 9},    {kPalette, 9, 0}, {kRight, 9, 9},
      {kMenu, 0, 0, "NHints"}, {kRight, 1, 9},   {kPalette, 4, 0}, {kLeft, 5, 5}};

  struct Seen {
    core::Board cells;
    int down, selected;
    QList<bool> checked;
  };
  std::vector<Seen> byMouse, byActions;
  for (bool actions : {false, true}) {
    SCOPED_TRACE(actions ? "actions" : "mouse");
    Open();
    auto& seen = actions ? byActions : byMouse;
    for (const Input& in : play) {
      switch (in.kind) {
        case kPalette:
          if (actions)
            Act(Button(in.a), 0);
          else
            MouseClick(Button(in.a), Qt::LeftButton);
          break;
        case kLeft:
        case kRight:
          if (actions)
            Act(Cell(in.a, in.b), in.kind == kLeft ? kLeftClick : kRightPress);
          else
            MouseClick(Cell(in.a, in.b), in.kind == kLeft ? Qt::LeftButton : Qt::RightButton);
          break;
        case kMenu:
          Action(in.menu)->trigger();
          break;
      }
      Seen s{game().Cells, game().DownButton, game().SelectedDigit, {}};
      for (int d = 0; d <= 9; ++d) s.checked << Button(d)->isChecked();
      seen.push_back(s);
    }
    Close();
    QFile::remove(IniPath());  // the closing window stored hints off
  }
  ASSERT_EQ(byMouse.size(), byActions.size());
  for (size_t i = 0; i < byMouse.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    EXPECT_EQ(Rows(byActions[i].cells), Rows(byMouse[i].cells));
    EXPECT_EQ(byActions[i].down, byMouse[i].down);
    EXPECT_EQ(byActions[i].selected, byMouse[i].selected);
    EXPECT_EQ(byActions[i].checked, byMouse[i].checked);
  }
  // And the play did what it says: the 5 written, the chain of hint marks 9 and 5 in row 1
  // with the 5 made an entry by the right press, white digits in trial mode.
  const core::Board& last = byActions.back().cells;
  EXPECT_EQ(last(3, 3).Caption, "5");
  EXPECT_EQ(last(1, 9).Caption, "5");
  EXPECT_EQ(last(1, 9).FontColor, core::TColor{0x000000});
  EXPECT_EQ(last(9, 9).Caption, "9");
  EXPECT_EQ(last(9, 9).FontColor, core::TColor{0xFFFFFF});
  EXPECT_EQ(last(5, 5).Caption, "4");
  EXPECT_EQ(last(5, 5).FontColor, core::TColor{0xFFFFFF});
  EXPECT_EQ(last(1, 1).Caption, "");
  EXPECT_EQ(byActions[17].cells(1, 3).Tag, 1) << "the chain's first mark, before the presses";
}

TEST_F(Accessible, CellsOfferTheLeftClickFirstAndTheRightPress) {
  Open();
  EXPECT_EQ(ActionNames(Cell(5, 5)), (QStringList{"Press", "RightPress"}));
  for (int i = 0; i < 2; ++i) {
    const QString name = ActionNames(Cell(5, 5)).at(i);
    EXPECT_FALSE(Iface(Cell(5, 5))->actionInterface()->localizedActionDescription(name).isEmpty());
  }
  // A hint mark: the right press makes it an entry, on the bus as on the board.
  for (int d = 1; d <= 8; ++d) Write(1, d, d);
  ASSERT_EQ(Name(Cell(1, 9)), CellName(1, 9, "9, подсказка"));
  Act(Cell(1, 9), kRightPress);
  EXPECT_EQ(game().Cells(1, 9).Tag, 0);
  EXPECT_EQ(Description(Cell(1, 9)), "");
  EXPECT_EQ(Name(Cell(1, 9)), CellName(1, 9, "9"));
  const QImage painted = Painted(Cell(1, 9));
  EXPECT_EQ(Background(painted), 0x808080u);
  EXPECT_GE(PixelsOf(painted, 0x000000), 8) << "a black digit";
}

TEST_F(Accessible, PaletteButtonsAreNamedAndTheOneDownIsChecked) {
  Open();
  const QStringList names = {"Ластик", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  auto expectDown = [&](int down) {
    for (int d = 0; d <= 9; ++d) {
      QAccessibleInterface* b = Iface(Button(d));
      EXPECT_EQ(b->text(QAccessible::Name), names[d]);
      EXPECT_EQ(b->role(), QAccessible::RadioButton);
      EXPECT_TRUE(b->state().checkable) << d;
      EXPECT_EQ(b->state().checked, d == down) << d << " with " << down << " down";
    }
  };
  expectDown(0);
  Type(form.get(), '7');
  expectDown(7);
  MouseClick(Button(2), Qt::LeftButton);
  expectDown(2);
  // The only action is the click, which goes through the game: no toggle that would put
  // a button down or up without it.
  for (int d = 0; d <= 9; ++d) EXPECT_EQ(ActionNames(Button(d)), QStringList{"Press"}) << d;
  for (int d : {5, 5, 0, 9}) {
    SCOPED_TRACE(d);
    Act(Button(d), 0);
    expectDown(d);
    EXPECT_EQ(game().DownButton, d);
    EXPECT_EQ(game().SelectedDigit, d);
  }
}

// An action clicks only where the mouse could: not under the generator's overlay, not
// while a modal box is open.
TEST_F(Accessible, ActionsDoNothingWhereTheMouseCannotClick) {
  Open();
  Write(2, 2, 3);  // 3 selected
  QWidget* panel2 = Child("Panel2");
  panel2->show();
  Act(Cell(5, 5), kLeftClick);  // under the overlay
  Act(Button(0), 0);            // the eraser lies under it too
  EXPECT_EQ(game().Cells(5, 5).Caption, "");
  EXPECT_EQ(game().DownButton, 3);
  Act(Cell(9, 9), kLeftClick);  // below the overlay
  EXPECT_EQ(game().Cells(9, 9).Caption, "3");
  panel2->hide();

  bool boxSeen = false;
  ModalAnswerer answer({[&](QWidget* box) {
    boxSeen = true;
    Act(Cell(7, 7), kLeftClick);
    Act(Button(8), 0);
    PressBoxButton(QMessageBox::No)(box);
  }});
  Type(form.get(), 's', Qt::ControlModifier);
  ASSERT_TRUE(boxSeen);
  EXPECT_EQ(game().Cells(7, 7).Caption, "");
  EXPECT_EQ(game().DownButton, 3);
  // With the box gone, the same actions work again.
  Act(Button(8), 0);
  Act(Cell(7, 7), kLeftClick);
  EXPECT_EQ(game().Cells(7, 7).Caption, "8");

  // Nor while the window is minimised.
  form->showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isMinimized(); }, 2000));
  Act(Cell(8, 8), kLeftClick);
  Act(Button(1), 0);
  EXPECT_EQ(game().Cells(8, 8).Caption, "");
  EXPECT_EQ(game().DownButton, 8);
}

TEST_F(Accessible, TheStatusTextIsALabelsName) {
  Open();
  QAccessibleInterface* status = Iface(form->StatusText());
  EXPECT_EQ(status->role(), QAccessible::StaticText);
  EXPECT_EQ(status->text(QAccessible::Name), "");
  MouseMove(Cell(5, 5), {20, 20});
  EXPECT_EQ(status->text(QAccessible::Name), "Доступные варианты: 1 2 3 4 5 6 7 8 9 ");
  Write(5, 1, 4);
  MouseMove(Cell(5, 5), {20, 20});
  EXPECT_EQ(status->text(QAccessible::Name), "Доступные варианты: 1 2 3 5 6 7 8 9 ");
  MouseMove(Button(1), {20, 20});
  EXPECT_EQ(status->text(QAccessible::Name), "");
}

// An erased trial digit leaves its white font behind on the empty cell: no trial any more.
TEST_F(Accessible, AnErasedTrialCellIsNoTrial) {
  Open();
  Action("N_Variant")->trigger();
  Write(5, 5, 7);
  ASSERT_EQ(Name(Cell(5, 5)), CellName(5, 5, "7, вариант"));
  Write(5, 5, 0);
  ASSERT_EQ(game().Cells(5, 5).FontColor, core::TColor{0xFFFFFF})
      << "the eraser keeps the font colour";
  EXPECT_EQ(Name(Cell(5, 5)), CellName(5, 5, "пусто"));
  EXPECT_EQ(Description(Cell(5, 5)), "Доступные варианты: 1 2 3 4 5 6 7 8 9");
  Action("NHints")->trigger();
  EXPECT_EQ(Description(Cell(5, 5)), "") << "hints off: no candidates either";
}

// Where the overlay lies over the board, a point there leads to the overlay, as the mouse.
TEST_F(Accessible, TheOverlayIsOnTopForAPoint) {
  Open();
  QAccessibleInterface* surface = Iface(form->Client());
  QWidget* panel2 = Child("Panel2");
  const QPoint overBoth = Cell(5, 5)->mapToGlobal(QPoint(20, 20));
  ASSERT_EQ(surface->childAt(overBoth.x(), overBoth.y()), Iface(Child("Panel1")));
  panel2->show();
  EXPECT_EQ(surface->childAt(overBoth.x(), overBoth.y()), Iface(panel2));
  const QPoint belowIt = Cell(9, 9)->mapToGlobal(QPoint(20, 20));
  EXPECT_EQ(surface->childAt(belowIt.x(), belowIt.y()), Iface(Child("Panel1")));
  panel2->hide();
}

TEST_F(Accessible, TheSmallPrintIsReadAsItsText) {
  Open();
  QAccessibleInterface* label = Iface(Child("RxLabel1"));
  EXPECT_EQ(label->role(), QAccessible::StaticText);
  EXPECT_EQ(label->text(QAccessible::Name), "Kvadrel, версия 1.0\nГоловоломка 9 × 9");
}

// The bus takes nothing from the keyboard: no interface is focusable, and after actions
// a typed digit still reaches the window.
TEST_F(Accessible, NothingTakesTheKeyboardFocus) {
  Open();
  QList<QAccessibleInterface*> all;
  Collect(Iface(form->Client()), all);
  for (QAccessibleInterface* i : all) {
    EXPECT_FALSE(i->state().focusable) << i->text(QAccessible::Name).toStdString();
    if (QAccessibleActionInterface* a = i->actionInterface()) {
      EXPECT_FALSE(a->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
    }
  }
  Act(Button(6), 0);
  Act(Cell(4, 4), kLeftClick);
  Act(Cell(4, 4), kRightPress);
  EXPECT_TRUE(QApplication::focusWidget() == nullptr || QApplication::focusWidget() == form.get());
  Type(form.get(), '2');
  EXPECT_EQ(game().SelectedDigit, 2);
  EXPECT_EQ(game().Cells(4, 4).Caption, "6");
}

}  // namespace
}  // namespace wt
