// SPDX-License-Identifier: MIT
// The new-game dialog on its own (its layout, keys and results) and "Новая" through the
// main window at every level, the dialog answered as a user would.
#include "WidgetTest.h"

#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace wt {
namespace {

// Counts the events of one kind that a widget receives.
class EventCounter : public QObject {
 public:
  EventCounter(QObject* target, QEvent::Type type) : type_(type) {
    target->installEventFilter(this);
  }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == type_) ++count;
    return false;
  }

 private:
  QEvent::Type type_;
};

class Dialog : public ::testing::Test {
 protected:
  // Runs the dialog modally; `act` plays the user once it is on the screen.
  int Run(std::function<void(TForm2*)> act) {
    ModalAnswerer answer({[&](QWidget* w) {
      auto* d = qobject_cast<TForm2*>(w);
      ASSERT_EQ(d, &dialog);
      act(d);
    }});
    const int result = dialog.exec();
    EXPECT_EQ(answer.Answered(), 1);
    return result;
  }
  TForm2 dialog;
};

TEST_F(Dialog, IsLaidOutAsDesigned) {
  EXPECT_EQ(dialog.windowTitle(), "Новая игра");
  EXPECT_EQ(dialog.size(), QSize(210, 194));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  const Qt::WindowFlags f = dialog.windowFlags();
  EXPECT_TRUE(f.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(f.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(f.testFlag(Qt::WindowMaximizeButtonHint));

  EXPECT_EQ(dialog.RadioGroup1()->title(), "Уровень сложности");
  EXPECT_EQ(dialog.RadioGroup1()->geometry(), QRect(13, 8, 185, 129));
  const QStringList captions = {"Пустое поле", "Простая ", "Средняя", "Сложная "};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dialog.Item(i)->text(), captions[i]) << "exact, trailing blank included";
    EXPECT_EQ(dialog.Item(i)->parentWidget(), dialog.RadioGroup1());
  }
  EXPECT_EQ(dialog.ItemIndex(), 0);

  EXPECT_EQ(dialog.BitBtn1()->text(), "OK");
  EXPECT_EQ(dialog.BitBtn1()->geometry(), QRect(15, 150, 75, 25));
  EXPECT_TRUE(dialog.BitBtn1()->isDefault());
  EXPECT_FALSE(dialog.BitBtn1()->icon().isNull());
  EXPECT_EQ(dialog.BitBtn2()->text(), "Отмена");
  EXPECT_EQ(dialog.BitBtn2()->geometry(), QRect(121, 150, 75, 25));
  EXPECT_FALSE(dialog.BitBtn2()->isDefault());
  EXPECT_FALSE(dialog.BitBtn2()->icon().isNull());
  // The design's face first on Windows, which has it; the free face first on Linux.
  EXPECT_EQ(dialog.font().family(), kWindows ? "MS Sans Serif" : "DejaVu Sans Condensed");
  EXPECT_TRUE(dialog.font().families().contains("MS Sans Serif"));
  EXPECT_EQ(dialog.font().pointSize(), 8);
}

TEST_F(Dialog, ClosesWithTheResultOfWhatTheUserDid) {
  struct Case {
    const char* what;
    std::function<void(TForm2*)> act;
    int result;
  };
  const std::vector<Case> cases = {
      {"OK clicked", [](TForm2* d) { MouseClick(d->BitBtn1(), Qt::LeftButton); }, TForm2::mrOk},
      {"Enter on the radio group", [](TForm2* d) { Key(d, Qt::Key_Return); }, TForm2::mrOk},
      {"Enter on OK",
       [](TForm2* d) {
         Key(d, Qt::Key_Tab);
         Key(d, Qt::Key_Return);
       },
       TForm2::mrOk},
      {"Отмена clicked", [](TForm2* d) { MouseClick(d->BitBtn2(), Qt::LeftButton); },
       TForm2::mrAbort},
      {"Enter on Отмена",
       [](TForm2* d) {
         Key(d, Qt::Key_Tab);
         Key(d, Qt::Key_Tab);
         ASSERT_EQ(QApplication::focusWidget(), d->BitBtn2());
         Key(d, Qt::Key_Return);
       },
       TForm2::mrAbort},
      {"the close box", [](TForm2* d) { d->windowHandle()->close(); }, TForm2::mrCancel},
      {"Esc, then the close box",
       [](TForm2* d) {
         Key(d, Qt::Key_Escape);
         QCoreApplication::processEvents();
         EXPECT_TRUE(d->isVisible()) << "Esc must not close the dialog";
         d->windowHandle()->close();
       },
       TForm2::mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.act), c.result);
    EXPECT_FALSE(dialog.isVisible());
  }
}

TEST_F(Dialog, OpensCentredWithTheFocusOnTheSelectedLevel) {
  dialog.SetItemIndex(2);
  Run([](TForm2* d) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(std::abs(d->frameGeometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(d->frameGeometry().center().y() - screen.center().y()), 1);
    EXPECT_EQ(QApplication::focusWidget(), d->Item(2));
    // Arrow keys move the selection within the group.
    Key(d, Qt::Key_Down);
    EXPECT_EQ(d->ItemIndex(), 3);
    d->move(0, 0);
    MouseClick(d->BitBtn2(), Qt::LeftButton);
  });
  Run([](TForm2* d) {
    EXPECT_GT(d->frameGeometry().left(), 0) << "centred again at the next showing";
    EXPECT_EQ(d->ItemIndex(), 3);
    MouseClick(d->BitBtn1(), Qt::LeftButton);
  });
}

// The main window, counting the game's requests to repaint the progress bar and those
// during which the bar was not painted.
class StepProbe : public TForm1 {
 public:
  using TForm1::TForm1;
  void RepaintProgress() override {
    EventCounter painted(findChild<QWidget*>(QStringLiteral("ProgressBar")), QEvent::Paint);
    TForm1::RepaintProgress();
    ++steps;
    if (painted.count == 0) ++unpainted;
  }
  int steps = 0;
  int unpainted = 0;
};

class NewGame : public MainWindow {
 protected:
  std::unique_ptr<TForm1> MakeForm() override {
    return std::make_unique<StepProbe>(random, dir.path() + "/");
  }
  StepProbe& Probe() { return static_cast<StepProbe&>(*form); }
};

// When the overlay is first painted during a generation (the pending messages let
// through before the long loops), notes whether the cells on the screen showed the
// game's board as it stood then. Later paints come with the progress bar's, while the
// board on the screen rightly stays as it was.
class OverlayPaintProbe : public QObject {
 public:
  OverlayPaintProbe(QWidget* overlay, TForm1* form) : form_(form) {
    overlay->installEventFilter(this);
  }
  int paints = 0;
  bool cellsMatched = true;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::Paint || paints++ > 0) return false;
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c)
        if (form_->Cell(r, c)->State() != form_->Game().Cells(r, c)) cellsMatched = false;
    return false;
  }

 private:
  TForm1* form_;
};

// Picks the level with the mouse and closes the dialog with the given button.
ModalAnswerer::Handler ChooseLevel(int level, bool ok, int* offered = nullptr) {
  return [=](QWidget* w) {
    auto* d = qobject_cast<TForm2*>(w);
    ASSERT_NE(d, nullptr);
    if (offered) *offered = d->ItemIndex();
    if (level >= 0)
      MouseClick(d->Item(level), Qt::LeftButton, QPoint(6, d->Item(level)->height() / 2));
    MouseClick(ok ? d->BitBtn1() : d->BitBtn2(), Qt::LeftButton);
  };
}

TEST_F(NewGame, EveryLevelThroughTheWindow) {
  Open();
  auto* bar = qobject_cast<QProgressBar*>(Child("ProgressBar"));
  const int attempts[] = {0, 15, 25, 50};
  for (int level = 0; level <= 3; ++level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    // Something of the old game in every kind: an entry, a trial entry, a hint mark.
    Write(5, 5, 3);
    Action("N_Variant")->trigger();
    Write(9, 9, 4);
    const bool trial = game().NVariantChecked;
    ASSERT_TRUE(trial);

    EventCounter overlayShown(Child("Panel2"), QEvent::Show);
    EventCounter barPainted(bar, QEvent::Paint);
    Probe().steps = Probe().unpainted = 0;
    OverlayPaintProbe overlayPainted(Child("Panel2"), form.get());
    ModalAnswerer answer({ChooseLevel(level, true)});
    Type(form.get(), 'n', Qt::ControlModifier);
    ASSERT_EQ(answer.Answered(), 1);

    EXPECT_FALSE(Child("Panel2")->isVisible());
    EXPECT_TRUE(Button(0)->isChecked());
    EXPECT_TRUE(Action("N_Variant")->isChecked()) << "trial mode comes back";
    EXPECT_TRUE(Action("NHints")->isChecked());
    int givens = 0;
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) {
        const core::Cell& cell = game().Cells(r, c);
        if (!cell.Caption.empty() && cell.Tag == 0) {
          ++givens;
          EXPECT_EQ(cell.FontColor, test::clBlack);
        }
        // What is painted is the game's state.
        const QImage img = Painted(Cell(r, c));
        EXPECT_EQ(Background(img), Rgb(cell.Color)) << r << "," << c;
        EXPECT_EQ(Cell(r, c)->ShownCaption().toStdString(), cell.Caption);
      }
    if (level == 0) {
      EXPECT_EQ(givens, 0);
      EXPECT_EQ(overlayShown.count, 0);
      EXPECT_EQ(barPainted.count, 0);
      EXPECT_EQ(Probe().steps, 0);
    } else {
      EXPECT_GE(givens, 17);
      EXPECT_GE(overlayShown.count, 1);
      EXPECT_GE(overlayPainted.paints, 1);
      EXPECT_TRUE(overlayPainted.cellsMatched) << "the board under the overlay is the game's";
      // A repaint when the bar is set to 0, then one per given added and one per removal
      // attempt; the attempts take at most that many of the added givens away again.
      EXPECT_GE(Probe().steps, 1 + givens + attempts[level]);
      EXPECT_LE(Probe().steps, 1 + givens + 2 * attempts[level]);
      EXPECT_EQ(Probe().unpainted, 0) << "the bar is painted at once at every repaint";
      EXPECT_GE(barPainted.count, Probe().steps);
    }
    Action("N_Variant")->trigger();  // trial mode off for the next round
  }
}

// Given no dialog, the window makes its own at start-up, hidden, once its first picture is
// drawn (not before: the picture would wait for it), and keeps it: "Новая" shows that one,
// and it offers the level chosen last.
TEST_F(NewGame, TheWindowMakesItsDialogOnceAfterItsFirstPicture) {
  form = MakeForm();
  form->show();
  EXPECT_EQ(form->findChild<TForm2*>(), nullptr) << "made before the first picture";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->findChild<TForm2*>() != nullptr; }, 5000))
      << "no dialog after the first picture";
  QPointer<TForm2> made = form->findChild<TForm2*>();
  EXPECT_TRUE(made->isHidden());
  EXPECT_EQ(made->parentWidget(), form.get()) << "the dialog belongs to the main window";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int offered = -1;
    QWidget* shown = nullptr;
    ModalAnswerer answer({[&](QWidget* w) {
      shown = w;
      ChooseLevel(1, false, &offered)(w);
    }});
    Action("N3")->trigger();
    ASSERT_EQ(answer.Answered(), 1);
    EXPECT_EQ(shown, made.data());
    EXPECT_EQ(offered, round == 0 ? 0 : 1);
  }
  EXPECT_EQ(form->findChildren<TForm2*>().size(), 1);
}

TEST_F(NewGame, TheDialogOffersTheLevelChosenLast) {
  Open();
  int offered = -1;
  {
    ModalAnswerer answer({ChooseLevel(3, true, &offered)});
    Action("N3")->trigger();
    ASSERT_EQ(answer.Answered(), 1);
  }
  EXPECT_EQ(offered, 0) << "the first game offers the empty board";
  const core::Board game1 = game().Cells;
  {
    ModalAnswerer answer({ChooseLevel(2, false, &offered)});
    Action("N3")->trigger();
    ASSERT_EQ(answer.Answered(), 1);
  }
  EXPECT_EQ(offered, 3) << "after OK";
  EXPECT_EQ(game().Cells, game1) << "Отмена generates nothing";
  {
    ModalAnswerer answer({[&](QWidget* w) {
      offered = qobject_cast<TForm2*>(w)->ItemIndex();
      w->windowHandle()->close();
    }});
    Action("N3")->trigger();
    ASSERT_EQ(answer.Answered(), 1);
  }
  EXPECT_EQ(offered, 2) << "after Отмена";
  EXPECT_EQ(game().Cells, game1) << "the close box generates nothing";
  EXPECT_EQ(form2->ItemIndex(), 2);
}

}  // namespace
}  // namespace wt
