// SPDX-License-Identifier: MIT
// The current cell that only assistive tools see: moved by the arrows, clicked by Space
// and Enter as the mouse clicks, focused on the bus only while a tool is active and the
// window too, and every result announced by a notification. A tool is made active as the
// platform makes it, through QAccessible's activation observers, and the events that
// would go to the bus are recorded instead.
#include <QAccessible>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include "Accessibility.h"
#include "WidgetTest.h"

namespace wt {
namespace {

struct Sent {
  QAccessible::Event type;
  QObject* object;
  QString text;  // a notification's words
};
std::vector<Sent>* recording = nullptr;

void Record(QAccessibleEvent* event) {
  if (!recording) return;
  QAccessibleInterface* i = event->accessibleInterface();
  recording->push_back(
      {event->type(), event->object(),
       i && i->role() == QAccessible::Notification ? i->text(QAccessible::Name) : QString()});
}

class CurrentCell : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    recording = &sent;
  }
  // The window, and then a tool that comes to it.
  void OpenActive() {
    Open();
    form->Reader()->SetEventSink(Record);
    QAccessible::setActive(true);
    Settle();
  }
  void TearDown() override {
    QAccessible::setActive(false);
    recording = nullptr;
    MainWindow::TearDown();
  }

  std::pair<int, int> Current() const { return form->Reader()->Current(); }
  QAccessible::State State(int r, int c) const {
    return QAccessible::queryAccessibleInterface(Cell(r, c))->state();
  }
  // The cells that received the focus event, in order, since the last call.
  std::vector<std::pair<int, int>> Focused() {
    std::vector<std::pair<int, int>> out;
    for (const Sent& s : sent)
      if (s.type == QAccessible::Focus)
        for (int r = 1; r <= 9; ++r)
          for (int c = 1; c <= 9; ++c)
            if (s.object == Cell(r, c)) out.emplace_back(r, c);
    return out;
  }
  QStringList Notices() const {
    QStringList out;
    for (const Sent& s : sent)
      if (s.type == QAccessible::ObjectShow && !s.text.isNull()) out << s.text;
    return out;
  }
  // The window manager gives the activation back once a modal window has gone.
  void BackToTheWindow() {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    Settle();
  }
  // Lets the queued work after an activation run.
  static void Settle() { QTest::qWait(0); }
  // Opens a menu of the menu bar by a click on its title, as the mouse does.
  QMenu* OpenMenu(const char* name) {
    QMenuBar* bar = form->menuBar();
    auto* menu = bar->findChild<QMenu*>(QLatin1String(name));
    EXPECT_NE(menu, nullptr) << name;
    if (!menu) return nullptr;
    MouseClick(bar, Qt::LeftButton, bar->actionGeometry(menu->menuAction()).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == menu; }, 5000))
        << name << " opens";
    return menu;
  }
  // The words of the current cell at (1, 1) on an empty board, hints on.
  static QString EmptyFirstCell() {
    return QStringLiteral("Строка 1, столбец 1: пусто, Доступные варианты: 1 2 3 4 5 6 7 8 9");
  }

  std::vector<Sent> sent;
};

TEST_F(CurrentCell, KeysMoveItAndStopAtTheEdges) {
  OpenActive();
  EXPECT_EQ(Current(), std::pair(1, 1));
  struct Case {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::pair<int, int> to;
    bool moves;
  };
  const Case cases[] = {
      {"Right", Qt::Key_Right, Qt::NoModifier, {1, 2}, true},
      {"Down", Qt::Key_Down, Qt::NoModifier, {2, 2}, true},
      {"Left", Qt::Key_Left, Qt::NoModifier, {2, 1}, true},
      {"Left at the left edge", Qt::Key_Left, Qt::NoModifier, {2, 1}, false},
      {"Up", Qt::Key_Up, Qt::NoModifier, {1, 1}, true},
      {"Up at the top edge", Qt::Key_Up, Qt::NoModifier, {1, 1}, false},
      {"End", Qt::Key_End, Qt::NoModifier, {1, 9}, true},
      {"Right at the right edge", Qt::Key_Right, Qt::NoModifier, {1, 9}, false},
      {"Home", Qt::Key_Home, Qt::NoModifier, {1, 1}, true},
      {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, {9, 9}, true},
      {"Down at the bottom edge", Qt::Key_Down, Qt::NoModifier, {9, 9}, false},
      {"Home in the last row", Qt::Key_Home, Qt::NoModifier, {9, 1}, true},
      {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, {1, 1}, true},
      {"keypad Right", Qt::Key_Right, Qt::KeypadModifier, {1, 2}, true},
      {"Alt+Right is not ours", Qt::Key_Right, Qt::AltModifier, {1, 2}, false},
      {"Shift+End is not ours", Qt::Key_End, Qt::ShiftModifier, {1, 2}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Focused();
    sent.clear();
    Key(form.get(), k.key, k.mods);
    EXPECT_EQ(Current(), k.to);
    if (k.moves) {
      EXPECT_EQ(Focused(), (std::vector{k.to})) << "the focus event for the new cell";
    } else {
      EXPECT_TRUE(Focused().empty());
    }
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) {
        EXPECT_TRUE(State(r, c).focusable);
        EXPECT_EQ(State(r, c).focused, std::pair(r, c) == k.to) << r << ", " << c;
      }
  }
  // At an edge the cell's words are said again, as nothing else would say them.
  sent.clear();
  Key(form.get(), Qt::Key_Up);
  EXPECT_EQ(Notices(),
            QStringList{"Строка 1, столбец 2: пусто, Доступные варианты: 1 2 3 4 5 6 7 8 9"});
  // Any move, to another row too, is the focus alone: a screen reader says the cell once
  // (or the row's names, each with its state, and then this cell's description).
  for (Qt::Key k : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Up}) {
    sent.clear();
    Key(form.get(), k);
    EXPECT_EQ(Notices(), QStringList{}) << k;
    EXPECT_EQ(Focused().size(), 1u) << k;
  }
}

TEST_F(CurrentCell, FocusedOnlyWhileAToolIsActiveAndTheWindowToo) {
  OpenActive();
  EXPECT_TRUE(State(1, 1).focused);
  EXPECT_FALSE(State(1, 2).focused);

  // Another window active: the cell is still the current one, but not focused.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_TRUE(State(1, 1).focusable);
  EXPECT_FALSE(State(1, 1).focused);
  // Back to the game: the focus event brings the screen reader back to the cell.
  sent.clear();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  Settle();
  EXPECT_TRUE(State(1, 1).focused);
  EXPECT_EQ(Focused(), (std::vector{std::pair(1, 1)}));

  // No tool: nothing focusable, and the keys are what they always were.
  QAccessible::setActive(false);
  sent.clear();
  EXPECT_FALSE(State(1, 1).focusable);
  EXPECT_FALSE(State(1, 1).focused);
  Type(form.get(), '5');
  for (Qt::Key k :
       {Qt::Key_Right, Qt::Key_Down, Qt::Key_End, Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
    Key(form.get(), k);
  Key(form.get(), Qt::Key_Space, Qt::ShiftModifier);
  Key(form.get(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Current(), std::pair(1, 1));
  EXPECT_TRUE(sent.empty()) << "no event goes to a bus nobody listens on";
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) EXPECT_EQ(game().Cells(r, c).Caption, "") << r << ", " << c;
  EXPECT_EQ(game().SelectedDigit, 5);
}

// The same play by the mouse and by the keys leaves the same game after every step.
TEST_F(CurrentCell, SpaceAndEnterClickAsTheMouseDoes) {
  struct Step {
    int digit, r, c;
    bool right;
    Qt::Key key;
  };
  std::vector<Step> play;
  for (int d = 1; d <= 8; ++d)
    play.push_back({d, 1, d, false, d % 2 ? Qt::Key_Space : Qt::Key_Return});
  play.push_back({9, 1, 9, true, Qt::Key_Space});  // the hint mark made an entry
  play.push_back({8, 1, 8, true, Qt::Key_Enter});  // a black digit: no change
  play.push_back({5, 2, 2, false, Qt::Key_Enter});
  play.push_back({5, 2, 3, false, Qt::Key_Space});   // a repeated 5
  play.push_back({0, 2, 2, false, Qt::Key_Return});  // erased

  std::vector<std::string> byMouse, byKeys;
  for (bool keys : {false, true}) {
    SCOPED_TRACE(keys ? "keys" : "mouse");
    OpenActive();
    for (const Step& s : play) {
      Type(form.get(), static_cast<char>('0' + s.digit));
      if (keys) {
        Key(form.get(), Qt::Key_Home, Qt::ControlModifier);
        for (int i = 1; i < s.r; ++i) Key(form.get(), Qt::Key_Down);
        for (int i = 1; i < s.c; ++i) Key(form.get(), Qt::Key_Right);
        Key(form.get(), s.key, s.right ? Qt::ShiftModifier : Qt::NoModifier);
      } else {
        MouseClick(Cell(s.r, s.c), s.right ? Qt::RightButton : Qt::LeftButton);
      }
      std::string seen;
      for (int r = 1; r <= 9; ++r)
        for (int c = 1; c <= 9; ++c) {
          const core::Cell& x = game().Cells(r, c);
          seen += (x.Caption.empty() ? "." : x.Caption) + std::to_string(x.Tag) + " " +
                  test::ColourName(static_cast<std::uint32_t>(x.Color)) + " " +
                  test::ColourName(static_cast<std::uint32_t>(x.FontColor)) + ";";
        }
      (keys ? byKeys : byMouse).push_back(seen);
    }
    if (keys) {
      EXPECT_EQ(game().Cells(1, 9).Caption, "9");
      EXPECT_EQ(game().Cells(1, 9).Tag, 0) << "Shift+Space made the mark an entry";
      EXPECT_EQ(game().Cells(2, 2).Caption, "") << "Enter erased it";
    }
    Close();
  }
  ASSERT_EQ(byKeys.size(), byMouse.size());
  for (size_t i = 0; i < byKeys.size(); ++i) EXPECT_EQ(byKeys[i], byMouse[i]) << "step " << i;
}

// Space and Enter with Ctrl, Alt or the logo key are not the player's click.
TEST_F(CurrentCell, OtherModifiersLeaveSpaceAndEnterAlone) {
  OpenActive();
  Type(form.get(), '5');
  sent.clear();
  for (Qt::Key k : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
    for (Qt::KeyboardModifiers m :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier),
          Qt::KeyboardModifiers(Qt::MetaModifier), Qt::ControlModifier | Qt::ShiftModifier})
      Key(form.get(), k, m);
  EXPECT_EQ(game().Cells(1, 1).Caption, "");
  EXPECT_TRUE(Notices().isEmpty());
  Key(form.get(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(game().Cells(1, 1).Caption, "5") << "the keypad's Enter is Enter";
}

TEST_F(CurrentCell, EveryResultIsAnnounced) {
  OpenActive();
  struct Case {
    const char* what;
    std::function<void()> input;
    QStringList said;
  };
  const Case cases[] = {
      {"a digit by its key", [&] { Type(form.get(), '5'); }, {"Выбрана цифра 5"}},
      {"a digit written",
       [&] {
         Key(form.get(), Qt::Key_Down);
         sent.clear();
         Key(form.get(), Qt::Key_Space);
       },
       {"Строка 2, столбец 1: 5"}},
      {"a repeated digit",
       [&] {
         Key(form.get(), Qt::Key_Right);
         Key(form.get(), Qt::Key_Return);
       },
       {"Строка 2, столбец 2: 5, ошибка, повтор: строка 2, столбец 1"}},
      {"the eraser by its key", [&] { Type(form.get(), '0'); }, {"Выбран ластик"}},
      {"a trial digit erased",
       [&] {
         Action("N_Variant")->trigger();
         Type(form.get(), '7');
         Key(form.get(), Qt::Key_Right);
         Key(form.get(), Qt::Key_Space);
         Type(form.get(), '0');
         sent.clear();
         Key(form.get(), Qt::Key_Space);
       },
       {"Строка 2, столбец 3: пусто, Доступные варианты: 1 2 3 4 6 7 8 9"}},
      {"trial entries accepted",
       [&] {
         Type(form.get(), '7');
         Key(form.get(), Qt::Key_Space);
         sent.clear();
         Action("N12")->trigger();
       },
       {"Принято вариантов: 1, выбран ластик", "Строка 2, столбец 3: 7"}},
      {"hints off",
       [&] { Action("NHints")->trigger(); },
       {"Подсказки выключены", "Строка 2, столбец 3: 7"}},
      {"hints on",
       [&] { Action("NHints")->trigger(); },
       {"Подсказки включены", "Строка 2, столбец 3: 7"}},
      {"solved",
       [&] { Action("NSolve")->trigger(); },
       {"Заполнено клеток: 0, осталось пустых: 78", "Строка 2, столбец 3: 7"}},
      {"two trial entries removed",
       [&] {
         if (!game().NVariantChecked) Action("N_Variant")->trigger();
         Type(form.get(), '8');
         Key(form.get(), Qt::Key_Right);
         Key(form.get(), Qt::Key_Space);
         Type(form.get(), '9');
         Key(form.get(), Qt::Key_Down);
         Key(form.get(), Qt::Key_Space);
         sent.clear();
         Action("N13")->trigger();
       },
       {"Удалено вариантов: 2, выбран ластик",
        "Строка 3, столбец 4: пусто, Доступные варианты: 1 2 3 4 5 6 7 8 9"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    sent.clear();
    k.input();
    EXPECT_EQ(Notices(), k.said) << Notices().join(" | ").toStdString();
  }
}

// A board command's news is the last it sends: a busy screen reader drops a notification
// that has fifty events waiting behind it, and one that a focus event finds in a long queue.
TEST_F(CurrentCell, ABoardCommandsNewsComesLast) {
  OpenActive();
  for (int d = 1; d <= 8; ++d) Write(1, d, d);  // (1, 9) holds the hint mark 9
  ASSERT_EQ(game().Cells(1, 9).Tag, 1);

  // The window's activation has just come, and its own return to the cell waits, as
  // when a dialog closes and the command it chose runs at once.
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(form.get(), &activate);
  sent.clear();
  Action("NSolve")->trigger();
  Settle();
  ASSERT_EQ(game().Cells(1, 9).Tag, 0) << "solved: an ordinary digit";

  int news = -1, focus = -1, change = -1, changes = 0;
  for (int i = 0; i < static_cast<int>(sent.size()); ++i) {
    if (sent[i].text.startsWith(QStringLiteral("Заполнено"))) news = i;
    if (sent[i].type == QAccessible::Focus) focus = i;
    // The mark's state word leaves the name.
    if (sent[i].type == QAccessible::NameChanged && sent[i].object == Cell(1, 9)) {
      change = i;
      ++changes;
    }
  }
  ASSERT_GE(news, 0) << "the news is told";
  ASSERT_GE(change, 0) << "the solved cell's name change is sent";
  EXPECT_EQ(changes, 1) << "each cell's once";
  EXPECT_LT(change, focus) << "the cells' changes before the focus";
  EXPECT_LT(focus, news) << "the focus before the news";
  ASSERT_EQ(static_cast<int>(sent.size()), news + 2) << "only the cell's own words follow";
  EXPECT_EQ(sent.back().text, QStringLiteral("Строка 1, столбец 1: 1"));
  EXPECT_EQ(Notices(), (QStringList{"Заполнено клеток: 1, осталось пустых: 72, выбран ластик",
                                    "Строка 1, столбец 1: 1"}));
}

// After a question box or the dialog, the focus comes back to the current cell.
TEST_F(CurrentCell, FocusComesBackAfterBoxesAndDialogs) {
  OpenActive();
  Key(form.get(), Qt::Key_End, Qt::ControlModifier);
  Type(form.get(), '4');
  Key(form.get(), Qt::Key_Space);
  sent.clear();
  {
    ModalAnswerer answer({PressBoxButton(QMessageBox::No), [](QWidget* w) {
                            auto* d = qobject_cast<TForm2*>(w);
                            ASSERT_NE(d, nullptr);
                            d->BitBtn1()->click();  // the empty field, offered first
                          }});
    Type(form.get(), 'o', Qt::ControlModifier);
    BackToTheWindow();
    Settle();
    EXPECT_EQ(game().Cells(9, 9).Caption, "4");
    ASSERT_FALSE(Focused().empty());
    EXPECT_EQ(Focused().back(), std::pair(9, 9));
    EXPECT_EQ(Notices().mid(Notices().size() - 2),
              (QStringList{"Поле не изменилось", "Строка 9, столбец 9: 4"}));

    sent.clear();
    Type(form.get(), 'n', Qt::ControlModifier);
    BackToTheWindow();
    Settle();
    EXPECT_EQ(answer.Answered(), 2);
    EXPECT_EQ(game().Cells(9, 9).Caption, "");
    ASSERT_FALSE(Focused().empty());
    EXPECT_EQ(Focused().back(), std::pair(9, 9));
    EXPECT_EQ(Notices().mid(Notices().size() - 2),
              (QStringList{"Новая игра: пустое поле, выбран ластик",
                           "Строка 9, столбец 9: пусто, Доступные варианты: 1 2 3 4 5 6 7 8 9"}));
  }

  // The dialog cancelled over a board with digits: no new game.
  Type(form.get(), '4');
  Key(form.get(), Qt::Key_Space);
  sent.clear();
  ModalAnswerer cancel({[](QWidget* w) { qobject_cast<TForm2*>(w)->BitBtn2()->click(); }});
  Type(form.get(), 'n', Qt::ControlModifier);
  BackToTheWindow();
  EXPECT_EQ(cancel.Answered(), 1);
  EXPECT_EQ(game().Cells(9, 9).Caption, "4");
  EXPECT_EQ(Notices().mid(Notices().size() - 2),
            (QStringList{"Новая игра не начата", "Строка 9, столбец 9: 4"}))
      << Notices().join(" | ").toStdString();
}

// The bus focus is no Qt focus: no widget takes it, and the digits reach the window.
TEST_F(CurrentCell, NothingTakesQtsFocus) {
  OpenActive();
  for (Qt::Key k : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Space, Qt::Key_End, Qt::Key_Return}) {
    Key(form.get(), k);
    EXPECT_TRUE(QApplication::focusWidget() == nullptr || QApplication::focusWidget() == form.get())
        << QApplication::focusWidget()->objectName().toStdString();
  }
  Type(form.get(), '3');
  EXPECT_EQ(game().SelectedDigit, 3);
  Key(form.get(), Qt::Key_Space);
  EXPECT_EQ(game().Cells(2, 9).Caption, "3");
}

// The board's keys act only while the board has the keyboard: under an open menu, or
// while the menu bar has the keys, they are the menus', with an assistive tool and
// without.
TEST_F(CurrentCell, UnderAnOpenMenuTheKeysAreTheMenus) {
  for (bool tool : {false, true}) {
    SCOPED_TRACE(tool ? "with a tool" : "without a tool");
    tool ? OpenActive() : Open();
    Type(form.get(), '3');
    QMenu* gameMenu = OpenMenu("N1");
    ASSERT_NE(gameMenu, nullptr);
    sent.clear();
    Type(form.get(), '5');
    Key(form.get(), Qt::Key_Right, Qt::NoModifier);  // to the next menu, «Вариант»
    Key(form.get(), Qt::Key_Left, Qt::NoModifier);   // and back to «Игра»
    Key(form.get(), Qt::Key_Down);
    EXPECT_TRUE(Button(3)->isChecked()) << "the palette as it was";
    EXPECT_FALSE(Button(5)->isChecked());
    EXPECT_EQ(game().DownButton, 3);
    EXPECT_EQ(game().SelectedDigit, 3);
    EXPECT_EQ(Current(), std::pair(1, 1)) << "the current cell stays";
    EXPECT_TRUE(Focused().empty());
    EXPECT_EQ(Notices(), QStringList{}) << "nothing of the board's is said";
    EXPECT_EQ(QApplication::activePopupWidget(), gameMenu) << "the menu stays open";
    EXPECT_NE(gameMenu->activeAction(), nullptr) << "Down chose an item in it";

    // Esc closes the menu and leaves the menu bar with the keys; a second Esc gives them
    // back to the board, and the player hears where they are.
    Key(form.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 5000));
    Type(form.get(), '7');
    EXPECT_EQ(game().DownButton, 3) << "the menu bar has the keys";
    sent.clear();
    Key(form.get(), Qt::Key_Escape);
    Settle();
    if (tool) {
      EXPECT_EQ(Notices(), QStringList{"Игровое поле, " + EmptyFirstCell()})
          << Notices().join(" | ").toStdString();
      EXPECT_EQ(Focused(), (std::vector{std::pair(1, 1)}));
    } else {
      EXPECT_TRUE(sent.empty());
    }
    Type(form.get(), '5');
    EXPECT_EQ(game().DownButton, 5) << "the board has the keys again";
    Close();
  }
}

// A command chosen in a menu by the keys gives the keys back to the board, though the
// menu closed may still be named the focus for a while.
TEST_F(CurrentCell, AfterAMenuCommandTheDigitsAreTheBoards) {
  for (bool tool : {false, true}) {
    SCOPED_TRACE(tool ? "with a tool" : "without a tool");
    tool ? OpenActive() : Open();
    Type(form.get(), '3');
    ASSERT_NE(OpenMenu("N7"), nullptr);
    Key(form.get(), Qt::Key_Down);  // «Вариант»
    Key(form.get(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 5000));
    EXPECT_TRUE(game().NVariantChecked);
    Type(form.get(), '5');
    EXPECT_EQ(game().DownButton, 5) << "the board has the keys";
    Close();
  }
}

// Esc out of a menu opened by a click leaves the menu bar with the keys; a click on the
// board takes them back, and the digits are the board's again.
TEST_F(CurrentCell, AClickOnTheBoardTakesTheKeysBackFromTheMenuBar) {
  for (bool tool : {false, true}) {
    SCOPED_TRACE(tool ? "with a tool" : "without a tool");
    tool ? OpenActive() : Open();
    Type(form.get(), '3');
    ASSERT_NE(OpenMenu("N9"), nullptr);
    Key(form.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 5000));
    Type(form.get(), '7');
    EXPECT_EQ(game().DownButton, 3) << "the menu bar holds the keys";
    MouseClick(Cell(5, 5), Qt::LeftButton);
    EXPECT_EQ(game().Cells(5, 5).Caption, "3");
    EXPECT_EQ(form->menuBar()->activeAction(), nullptr) << "no title highlighted";
    Type(form.get(), '5');
    EXPECT_EQ(game().DownButton, 5) << "the board has the keys again";
    EXPECT_EQ(game().SelectedDigit, 5);
    Close();
  }
}

// Alt gives the keys to the menu bar: the arrows and Enter walk the menus and choose,
// as without a screen reader, and the choice is heard.
TEST_F(CurrentCell, AltArrowsAndEnterWorkTheMenus) {
  for (bool tool : {false, true}) {
    SCOPED_TRACE(tool ? "with a tool" : "without a tool");
    tool ? OpenActive() : Open();
    Type(form.get(), '4');
    sent.clear();
    Key(form.get(), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form->menuBar());
    EXPECT_NE(form->menuBar()->activeAction(), nullptr) << "«Игра» highlighted";
    Key(form.get(), Qt::Key_Right);  // «Вариант»
    Key(form.get(), Qt::Key_Down);   // opens it on its first item, «Вариант»
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return QApplication::activePopupWidget() ==
                 form->menuBar()->findChild<QMenu*>(QStringLiteral("N7"));
        },
        5000));
    EXPECT_EQ(Current(), std::pair(1, 1));
    Key(form.get(), Qt::Key_Return);
    Settle();
    EXPECT_TRUE(game().NVariantChecked) << "Enter chose «Вариант»";
    EXPECT_EQ(Current(), std::pair(1, 1));
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) EXPECT_EQ(game().Cells(r, c).Caption, "") << r << ", " << c;
    EXPECT_EQ(game().DownButton, 4);
    if (tool) {
      EXPECT_EQ(Notices(), (QStringList{"Вариант включён", EmptyFirstCell()}))
          << Notices().join(" | ").toStdString();
    }
    // Back on the board, the same keys are its own again.
    Key(form.get(), Qt::Key_Return);
    if (tool) {
      EXPECT_EQ(game().Cells(1, 1).Caption, "4");
    } else {
      EXPECT_EQ(game().Cells(1, 1).Caption, "") << "no current cell without a tool";
    }
    Close();
  }
}

// Qt's bridge to the bus as it works while a screen reader listens: each key the window
// system gives is held until the reader has answered, and then a copy of it (with no
// time and no scan code) is posted to the same object. Pass() is the reader's answer.
class BusBridge : public QObject {
 public:
  BusBridge() { QCoreApplication::instance()->installEventFilter(this); }
  ~BusBridge() override {
    QCoreApplication::instance()->removeEventFilter(this);
    qDeleteAll(held_);
  }
  bool eventFilter(QObject* target, QEvent* event) override {
    if (!event->spontaneous() ||
        (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
      return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    targets_ << target;
    held_ << new QKeyEvent(key->type(), key->key(), key->modifiers(), key->text(),
                           key->isAutoRepeat(), key->count());
    return true;
  }
  // The copies of every key held so far, delivered.
  void Pass() {
    for (qsizetype i = 0; i < held_.size(); ++i)
      if (targets_[i]) QCoreApplication::postEvent(targets_[i], held_[i]);
    held_.clear();
    targets_.clear();
    QCoreApplication::sendPostedEvents();
    ++passed;
  }
  int passed = 0;

 private:
  QList<QPointer<QObject>> targets_;
  QList<QKeyEvent*> held_;
};

// Alt with the bridge between, the reader answering while the key is still down or only
// once it is up: either way the menu bar keeps the keys, and the arrows and Enter walk and
// choose there, not on the board.
TEST_F(CurrentCell, AltThroughTheBusBridgeOpensTheMenus) {
  for (bool quick : {true, false}) {
    SCOPED_TRACE(quick ? "answered once Alt is up" : "answered while Alt is down");
    OpenActive();
    Type(form.get(), '4');
    BusBridge bridge;
    sent.clear();
    QWindow* window = form->windowHandle();
    QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
    if (!quick) bridge.Pass();
    QTest::keyRelease(window, Qt::Key_Alt, Qt::NoModifier);
    bridge.Pass();
    EXPECT_EQ(QApplication::focusWidget(), form->menuBar());
    EXPECT_NE(form->menuBar()->activeAction(), nullptr) << "«Игра» still highlighted";
    for (Qt::Key k : {Qt::Key_Right, Qt::Key_Down}) {
      Key(form.get(), k);
      bridge.Pass();
    }
    EXPECT_EQ(QApplication::activePopupWidget(),
              form->menuBar()->findChild<QMenu*>(QStringLiteral("N7")))
        << "«Вариант» open";
    Key(form.get(), Qt::Key_Return);
    bridge.Pass();
    Settle();
    EXPECT_TRUE(game().NVariantChecked) << "Enter chose «Вариант»";
    EXPECT_EQ(Current(), std::pair(1, 1)) << "the arrows were the menus'";
    EXPECT_EQ(game().Cells(1, 1).Caption, "") << "Enter was the menu's";
    EXPECT_EQ(Notices(), (QStringList{"Вариант включён", EmptyFirstCell()}))
        << Notices().join(" | ").toStdString();
    Close();
  }
}

TEST_F(CurrentCell, TrialModeAndTheSaveAreHeard) {
  OpenActive();
  struct Case {
    const char* what;
    std::function<void()> input;
    QStringList said;
  };
  int boxes = 0;
  ModalAnswerer answer({PressBoxButton(QMessageBox::Yes), PressBoxButton(QMessageBox::No)});
  const Case cases[] = {
      {"trial mode on",
       [&] { Action("N_Variant")->trigger(); },
       {"Вариант включён", EmptyFirstCell()}},
      {"trial mode off",
       [&] { Action("N_Variant")->trigger(); },
       {"Вариант выключен", EmptyFirstCell()}},
      {"saved after Да",
       [&] {
         Type(form.get(), 's', Qt::ControlModifier);
         ++boxes;
         BackToTheWindow();
       },
       {"Игра сохранена", EmptyFirstCell()}},
      {"nothing saved after Нет",
       [&] {
         Type(form.get(), 's', Qt::ControlModifier);
         ++boxes;
         BackToTheWindow();
       },
       {EmptyFirstCell()}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    sent.clear();
    k.input();
    Settle();
    EXPECT_EQ(Notices(), k.said) << Notices().join(" | ").toStdString();
  }
  EXPECT_EQ(answer.Answered(), boxes);
  EXPECT_FALSE(IniBytes().isEmpty()) << "the Да saved";
}

// The click that fills the last cell, and Решить that fills the board, end it in words.
TEST_F(CurrentCell, TheFinishedBoardIsHeard) {
  const char* solved[9] = {"534678912", "672195348", "198342567", "859761423", "426853791",
                           "713924856", "961537284", "287419635", "345286179"};
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> blanks;
    std::function<void()> input;
    QStringList said;
  };
  const Case cases[] = {
      {"the last digit right",
       {{1, 1}},
       [&] {
         Type(form.get(), '5');
         Key(form.get(), Qt::Key_Space);
       },
       {"Выбрана цифра 5", "Строка 1, столбец 1: 5. Поле заполнено, ошибок нет"}},
      // 1 stands in row 1 at (1, 8) and in column 1 and the box at (3, 1).
      {"the last digit repeated",
       {{1, 1}},
       [&] {
         Type(form.get(), '1');
         Key(form.get(), Qt::Key_Space);
       },
       {"Выбрана цифра 1",
        "Строка 1, столбец 1: 1, ошибка, повтор: строка 1, столбец 8. Поле заполнено, ошибок: 3"}},
      {"Решить fills the board",
       {{1, 1}, {5, 5}, {9, 9}},
       [&] {
         Type(form.get(), '2');
         sent.clear();
         Type(form.get(), 'l', Qt::ControlModifier);
       },
       {"Заполнено клеток: 3, осталось пустых: 0, выбран ластик. Поле заполнено, ошибок нет",
        "Строка 1, столбец 1: 5"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    OpenActive();
    // The board laid out as a saved game would bring it, refreshed as the window does.
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c)
        game().Cells(r, c).Caption = std::string(1, solved[r - 1][c - 1]);
    for (auto [r, c] : k.blanks) game().Cells(r, c).Caption.clear();
    game().SpeedButtonClick(0);
    form->UpdateFromGame();
    sent.clear();
    k.input();
    Settle();
    EXPECT_EQ(Notices(), k.said) << Notices().join(" | ").toStdString();
    Close();
  }
}

// A screen reader coming back from the new-game dialog hears no cell before the news:
// the window's activation while the command still runs reads nothing the command is
// about to change.
TEST_F(CurrentCell, NoStaleCellAfterTheDialog) {
  OpenActive();
  Key(form.get(), Qt::Key_End, Qt::ControlModifier);
  Type(form.get(), '4');
  Key(form.get(), Qt::Key_Space);
  bool focusedMeanwhile = false;
  sent.clear();
  ModalAnswerer answer({[&](QWidget* w) {
    auto* d = qobject_cast<TForm2*>(w);
    ASSERT_NE(d, nullptr);
    d->SetItemIndex(1);  // a generated game: the board changes step by step
    d->BitBtn1()->click();
    // The window manager gives the window its activation back as the dialog goes, while
    // the game still makes the new board.
    QTimer::singleShot(0, form.get(), [&] { form->activateWindow(); });
  }});
  // What the bus shows while the board is made.
  QTimer sample;
  int samples = 0;
  QObject::connect(&sample, &QTimer::timeout, [&] {
    if (!game().Panel2Visible) return;
    ++samples;
    if (State(9, 9).focused) focusedMeanwhile = true;
  });
  sample.start(0);
  Type(form.get(), 'n', Qt::ControlModifier);
  BackToTheWindow();
  Settle();
  EXPECT_EQ(answer.Answered(), 1);
  sample.stop();
  ASSERT_GT(samples, 0) << "the board was looked at while it was made";
  EXPECT_TRUE(form->isActiveWindow());
  EXPECT_FALSE(focusedMeanwhile) << "no cell claims the focus while the board is made";
  const QStringList said = Notices();
  ASSERT_EQ(said.size(), 2) << said.join(" | ").toStdString();
  EXPECT_TRUE(said[0].startsWith(QStringLiteral("Новая игра, цифр на поле: ")))
      << said.join(" | ").toStdString();
  EXPECT_TRUE(said[0].endsWith(QStringLiteral(", выбран ластик")));
  EXPECT_TRUE(said[1].startsWith(QStringLiteral("Строка 9, столбец 9: ")));
}

// Отмена in the dialog says no game began, on an empty board too.
TEST_F(CurrentCell, CancelSaysNoNewGameWhateverTheBoardHolds) {
  OpenActive();
  sent.clear();
  ModalAnswerer cancel({[](QWidget* w) { qobject_cast<TForm2*>(w)->BitBtn2()->click(); }});
  Type(form.get(), 'n', Qt::ControlModifier);
  BackToTheWindow();
  Settle();
  EXPECT_EQ(cancel.Answered(), 1);
  EXPECT_EQ(Notices().mid(Notices().size() - 2),
            (QStringList{"Новая игра не начата", EmptyFirstCell()}))
      << Notices().join(" | ").toStdString();
}

}  // namespace
}  // namespace wt
