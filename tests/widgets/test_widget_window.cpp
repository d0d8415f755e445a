// SPDX-License-Identifier: MIT
// The main window as built: its frame, its controls where the layout puts them, the
// menu, the icon, and that no control takes the keyboard.
#include "WidgetTest.h"

#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>

namespace wt {
namespace {

using Window = MainWindow;

TEST_F(Window, HasTheFixedClientSizeAndNoMaximiseButton) {
  Open();
  EXPECT_EQ(form->windowTitle(), "Kvadrel");
  QWidget* client = form->Client();
  EXPECT_EQ(client->size(), QSize(540, 405));
  // The client area starts right below the menu bar.
  EXPECT_EQ(client->mapTo(form.get(), QPoint(0, 0)),
            QPoint(0, form->menuBar()->geometry().bottom() + 1));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  const QSize before = form->size();
  form->resize(before + QSize(200, 100));
  QCoreApplication::processEvents();
  EXPECT_EQ(form->size(), before);
  EXPECT_EQ(client->size(), QSize(540, 405));

  const Qt::WindowFlags f = form->windowFlags();
  EXPECT_FALSE(f.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(f.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(f.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(f.testFlag(Qt::WindowSystemMenuHint));
}

TEST_F(Window, OpensAtItsDesignedPositionWithoutAnIniFile) {
  if (kWindows) GTEST_SKIP() << kNoPlacementRecordOffscreen;
  Open();
  EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(191, 107));
  EXPECT_FALSE(form->isMinimized());
}

TEST_F(Window, EveryCellSitsWhereThePlacementRulePutsIt) {
  Open();
  QWidget* client = form->Client();
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      SCOPED_TRACE(testing::Message() << "cell " << r << "," << c);
      CellPanel* cell = Cell(r, c);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->objectName().toStdString(), core::PanelName(r, c));
      EXPECT_EQ(cell->parentWidget(), client);
      const QRect want(11 + 40 * (c - 1) + 3 * ((c - 1) / 3), 13 + 40 * (r - 1) + 3 * ((r - 1) / 3),
                       40, 40);
      EXPECT_EQ(cell->geometry(), want);
      // The cell lies on the backing panel: it is what the pointer meets there.
      EXPECT_EQ(client->childAt(want.center()), cell);
    }
  EXPECT_EQ(Cell(1, 1)->pos(), QPoint(11, 13));
  EXPECT_EQ(Cell(1, 4)->pos(), QPoint(134, 13));
  EXPECT_EQ(Cell(4, 1)->pos(), QPoint(11, 136));
  EXPECT_EQ(Cell(9, 9)->pos(), QPoint(337, 339));

  // The 3-pixel gaps between boxes show the black backing panel.
  QWidget* panel1 = Child("Panel1");
  EXPECT_EQ(client->childAt(132, 100), panel1);
  EXPECT_EQ(client->childAt(100, 134), panel1);
  EXPECT_EQ(client->childAt(8, 10), panel1);
  EXPECT_EQ(Painted(panel1).pixel(126, 2) & 0xFFFFFF, 0x000000u);
}

TEST_F(Window, CellsAreCreatedBoxByBoxRightAfterTheBackingPanel) {
  Open();
  QStringList order;
  bool afterPanel1 = false;
  for (QObject* o : form->Client()->children()) {
    if (o->objectName() == "Panel1")
      afterPanel1 = true;
    else if (qobject_cast<CellPanel*>(o)) {
      EXPECT_TRUE(afterPanel1);
      order << o->objectName();
    }
  }
  ASSERT_EQ(order.size(), 81);
  EXPECT_EQ(order.mid(0, 12).join(' '),
            "Panel_1_1 Panel_1_2 Panel_1_3 Panel_2_1 Panel_2_2 Panel_2_3 Panel_3_1 Panel_3_2 "
            "Panel_3_3 Panel_1_4 Panel_1_5 Panel_1_6");
  EXPECT_EQ(order.last(), "Panel_9_9");
  EXPECT_EQ(order.at(27), "Panel_4_1");
}

TEST_F(Window, OtherControlsSitWhereTheLayoutPutsThem) {
  Open();
  for (int d = 1; d <= 9; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(Button(d)->geometry(),
              QRect(395 + 40 * ((d - 1) % 3), 14 + 40 * ((d - 1) / 3), 40, 40));
    EXPECT_EQ(Button(d)->text(), QString::number(d));
  }
  EXPECT_EQ(Button(0)->geometry(), QRect(435, 134, 40, 40));
  EXPECT_TRUE(Button(0)->text().isEmpty());

  struct Place {
    const char* name;
    QRect rect;
  };
  for (const Place& p :
       {Place{"RxLabel1", {395, 339, 91, 24}}, Place{"Panel1", {6, 8, 375, 375}},
        Place{"StatusBar1", {0, 386, 540, 19}}, Place{"Panel2", {40, 139, 465, 94}},
        Place{"Label1", {24, 16, 355, 16}}, Place{"ProgressBar", {18, 54, 431, 17}}}) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(Child(p.name)->geometry(), p.rect);
  }
  auto* status = qobject_cast<QStatusBar*>(Child("StatusBar1"));
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->isSizeGripEnabled());
  EXPECT_TRUE(Status().isEmpty());

  QWidget* panel2 = Child("Panel2");
  EXPECT_FALSE(panel2->isVisible());
  EXPECT_EQ(qobject_cast<QLabel*>(Child("Label1"))->text(),
            "Генерируется расклад игры, пожалуйста, подождите...");
  auto* bar = qobject_cast<QProgressBar*>(Child("ProgressBar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_EQ(bar->value(), 1);
  // When shown, the overlay lies over the board and the eraser.
  panel2->show();
  QWidget* top = form->Client()->childAt(Cell(5, 5)->geometry().center());
  EXPECT_TRUE(top == panel2 || panel2->isAncestorOf(top));
  EXPECT_TRUE(Button(0)->geometry().intersects(panel2->geometry()));
}

// The face asked for first: on Linux the installed free one, so that fontconfig does not
// run its substitution for a face it lacks; the design's stays in the list after it.
constexpr const char* kSansFirst = "DejaVu Sans Condensed";
constexpr const char* kSerifFirst = "Liberation Serif";

TEST_F(Window, CellsAndPaletteUseTheWindowFontAndSmallPrintIsRegular) {
  if (kWindows) GTEST_SKIP() << kNoFacesOffscreen;
  Open();
  for (QWidget* w : {static_cast<QWidget*>(Cell(1, 1)), static_cast<QWidget*>(Cell(9, 9)),
                     static_cast<QWidget*>(Button(5))}) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_EQ(w->font().family(), QString(kSansFirst));
    EXPECT_TRUE(w->font().bold());
    EXPECT_EQ(w->font().pixelSize(), 20);
  }
  struct Small {
    const char* name;
    const char* family;  // asked for first
    const char* design;  // still in the list
    int pixels;
  };
  for (const Small& s : {Small{"RxLabel1", kSerifFirst, "Times New Roman", 9},
                         Small{"Label1", kSansFirst, "MS Sans Serif", 13}}) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(Child(s.name)->font().family(), QString(s.family));
    EXPECT_TRUE(Child(s.name)->font().families().contains(s.design));
    EXPECT_EQ(Child(s.name)->font().pixelSize(), s.pixels);
    EXPECT_FALSE(Child(s.name)->font().bold());
  }
  EXPECT_FALSE(form->StatusText()->font().bold());
  EXPECT_NE(form->StatusText()->font().pixelSize(), 20);
  EXPECT_FALSE(form->menuBar()->font().bold());
}

TEST_F(Window, StartsWithTheEraserDownAndAnEmptyBoard) {
  Open();
  for (int d = 0; d <= 9; ++d) EXPECT_EQ(Button(d)->isChecked(), d == 0) << d;
  EXPECT_EQ(game().SelectedDigit, 0);
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      const QImage img = Painted(Cell(r, c));
      EXPECT_EQ(Background(img), Rgb(test::clSilver)) << r << "," << c;
      EXPECT_TRUE(Cell(r, c)->ShownCaption().isEmpty());
    }
}

// The menu, item by item: caption, designer name, shortcut, tick.
TEST_F(Window, MenuHasEveryItemInOrder) {
  Open();
  struct Item {
    const char* name;
    const char* caption;  // "-" a separator
    const char* shortcut;
    int tick;  // -1 not a tick item, else its state at start
  };
  const std::vector<std::pair<Item, std::vector<Item>>> menu = {
      {{"N1", "Игра", "", -1},
       {{"N3", "Новая", "Ctrl+N", -1},
        {"N8", "-", "", -1},
        {"NSolve", "Решить", "Ctrl+L", -1},
        {"N6", "-", "", -1},
        {"N5", "Открыть", "Ctrl+O", -1},
        {"N4", "Сохранить", "Ctrl+S", -1}}},
      {{"N7", "Вариант", "", -1},
       {{"N_Variant", "Вариант", "", 0},
        {"N11", "-", "", -1},
        {"N12", "Принять", "", -1},
        {"N13", "Отменить", "", -1}}},
      {{"N9", "Вид", "", -1}, {{"NHints", "Подсказки", "", 1}}},
      {{"N2", "Выход", "", -1}, {}},
  };
  const QList<QAction*> top = form->menuBar()->actions();
  ASSERT_EQ(top.size(), static_cast<qsizetype>(menu.size()));
  for (std::size_t i = 0; i < menu.size(); ++i) {
    const auto& [head, items] = menu[i];
    const QAction* item = top[static_cast<qsizetype>(i)];
    SCOPED_TRACE(head.caption);
    EXPECT_EQ(item->objectName(), head.name);
    EXPECT_EQ(item->text(), QString::fromUtf8(head.caption));
    QMenu* sub = item->menu();
    if (items.empty()) {
      EXPECT_EQ(sub, nullptr) << "a command on the menu bar itself";
      continue;
    }
    ASSERT_NE(sub, nullptr);
    const QList<QAction*> acts = sub->actions();
    ASSERT_EQ(acts.size(), static_cast<qsizetype>(items.size()));
    for (std::size_t k = 0; k < items.size(); ++k) {
      const Item& it = items[k];
      SCOPED_TRACE(it.name);
      EXPECT_EQ(acts[k]->objectName(), it.name);
      if (std::string(it.caption) == "-") {
        EXPECT_TRUE(acts[k]->isSeparator());
        continue;
      }
      EXPECT_EQ(acts[k]->text(), QString::fromUtf8(it.caption));
      EXPECT_FALSE(acts[k]->text().contains('&')) << "no accelerator letters";
      EXPECT_EQ(acts[k]->shortcut(), QKeySequence(QString::fromUtf8(it.shortcut)));
      EXPECT_EQ(acts[k]->isCheckable(), it.tick >= 0);
      if (it.tick >= 0) {
        EXPECT_EQ(acts[k]->isChecked(), it.tick == 1);
      }
      EXPECT_TRUE(acts[k]->isEnabled());
    }
  }
}

// A tick item ticks itself when clicked; the tick must be the game's all the same.
TEST_F(Window, TicksAndTheSolveCommandFollowTheGame) {
  Open();
  QAction* hints = Action("NHints");
  QAction* solve = Action("NSolve");
  QAction* variant = Action("N_Variant");
  hints->trigger();
  EXPECT_FALSE(game().NHintsChecked);
  EXPECT_FALSE(hints->isChecked());
  EXPECT_FALSE(solve->isEnabled());
  hints->trigger();
  EXPECT_TRUE(hints->isChecked());
  EXPECT_TRUE(solve->isEnabled());

  variant->trigger();
  EXPECT_TRUE(game().NVariantChecked);
  EXPECT_TRUE(variant->isChecked());
  // "Принять" makes the trial entries ordinary and leaves trial mode on, tick and all.
  Action("N12")->trigger();
  EXPECT_TRUE(game().NVariantChecked);
  EXPECT_TRUE(variant->isChecked());

  // A tick set behind the window's back is put right by the next handler.
  hints->setChecked(false);
  Type(form.get(), '3');
  EXPECT_TRUE(hints->isChecked());
}

TEST_F(Window, HasTheGridIcon) {
  Open();
  const QImage icon =
      form->windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(icon.size(), QSize(32, 32));
  EXPECT_EQ(icon.pixel(0, 0) & 0xFFFFFF, 0x000000u);    // the grid
  EXPECT_EQ(icon.pixel(15, 15) & 0xFFFFFF, 0xFFFFFFu);  // a square
  int blue = 0;
  QSet<QRgb> colours;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      colours.insert(icon.pixel(x, y) & 0xFFFFFF);
      if ((icon.pixel(x, y) & 0xFFFFFF) == 0x0000FF) ++blue;
    }
  EXPECT_GT(blue, 40);  // five digits
  EXPECT_LE(colours.size(), 16);
}

TEST_F(Window, NoControlTakesTheKeyboard) {
  Open();
  for (QWidget* w : form->Client()->findChildren<QWidget*>())
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
  MouseClick(Button(7), Qt::LeftButton);
  MouseClick(Cell(2, 2), Qt::LeftButton);
  EXPECT_TRUE(QApplication::focusWidget() == nullptr || QApplication::focusWidget() == form.get());
  // A digit typed into the window still selects its palette button.
  Type(form.get(), '4');
  EXPECT_TRUE(Button(4)->isChecked());
  EXPECT_EQ(game().SelectedDigit, 4);
}

TEST_F(Window, QuestionBoxesSpeakRussian) {
  Open();
  BoxSeen seen;
  ModalAnswerer answer({PressBoxButton(QMessageBox::No, &seen)});
  EXPECT_FALSE(
      form->AskYesNo("Открытие игры", "Текущая игра будет потеряна.\rОткрыть сохраненную игру?"));
  ASSERT_EQ(answer.Answered(), 1);
  EXPECT_EQ(seen.title, "Открытие игры");
  EXPECT_EQ(seen.text, "Текущая игра будет потеряна.\nОткрыть сохраненную игру?");
  EXPECT_EQ(seen.icon, QMessageBox::Question);
  ASSERT_EQ(seen.buttons.size(), 2);
  QStringList plain;
  for (QString b : seen.buttons) plain << b.remove('&');
  plain.sort();
  EXPECT_EQ(plain, (QStringList{"Да", "Нет"}));
  EXPECT_EQ(QString(seen.defaultButton).remove('&'), "Да");
}

}  // namespace
}  // namespace wt
