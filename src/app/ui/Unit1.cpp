// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <functional>
#include <utility>

#include "Accessibility.h"
#include "CellPanel.h"
#include "Controls.h"
#include "Fonts.h"
#include "MouseInput.h"
#include "Placement.h"
#include "Startup.h"
#include "Unit2.h"

namespace {

// The window's design, in client pixels at 96 pixels per inch.
namespace design {
constexpr QSize kClient(540, 405);
constexpr QPoint kFrame(191, 107);  // the frame's outer corner on the screen
constexpr int kCellSize = 40;       // the cells and the palette buttons
constexpr QPoint kFirstCell(11, 13);
constexpr int kBoxGap = 3;  // after columns and rows 3 and 6
constexpr QPoint kFirstPaletteButton(395, 14);
constexpr QPoint kSpeedButton0(435, 134);
constexpr QRect kRxLabel1(395, 339, 91, 24);
constexpr QRect kPanel1(6, 8, 375, 375);
constexpr QRect kStatusBar1(0, 386, 540, 19);
constexpr QRect kPanel2(40, 139, 465, 94);
constexpr QRect kLabel1(24, 16, 355, 16);       // in Panel2
constexpr QRect kProgressBar(18, 54, 431, 17);  // in Panel2
// Character heights in pixels.
constexpr int kWindowFont = 20;  // bold: the cells and the palette
constexpr int kLabel1Font = 13;
constexpr int kRxLabel1Font = 9;
}  // namespace design

// The system's font for a kind of widget, every attribute its own, so that nothing of
// the window's bold font shows through.
QFont SystemFont(const char* className) {
  QFont f = QApplication::font(className);
  f.setResolveMask(QFont::AllPropertiesResolved);
  return f;
}

QPoint CellPosition(int row, int col) {
  using design::kBoxGap, design::kCellSize, design::kFirstCell;
  return kFirstCell + QPoint(kCellSize * (col - 1) + kBoxGap * ((col - 1) / 3),
                             kCellSize * (row - 1) + kBoxGap * ((row - 1) / 3));
}

QPoint PalettePosition(int digit) {
  using design::kCellSize, design::kFirstPaletteButton, design::kSpeedButton0;
  if (digit == 0) return kSpeedButton0;
  return kFirstPaletteButton + QPoint(kCellSize * ((digit - 1) % 3), kCellSize * ((digit - 1) / 3));
}

// Calls then once the watched widget's first picture is drawn, from the event loop.
class AfterFirstPaint : public QObject {
 public:
  AfterFirstPaint(QWidget* watched, std::function<void()> then)
      : QObject(watched), then_(std::move(then)) {
    watched->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      // Posted: the picture is on the screen when the paint's update has been flushed.
      QTimer::singleShot(0, parent(), std::move(then_));
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> then_;
};

// A path as the core takes it: the system's bytes on POSIX; on Windows UTF-8 with the
// system's separators (Qt spells it with '/', and encodeName there gives the ANSI code
// page).
std::string LocalPath(const QString& path) {
#ifdef Q_OS_WIN
  return QDir::toNativeSeparators(path).toStdString();
#else
  return QFile::encodeName(path).toStdString();
#endif
}

// A press on the window away from the menu bar ends the menu bar's hold on the keys, as
// a click beside the menus does on the desktops the game comes from: the menu bar keeps
// Qt's focus and its highlight after Esc closes a menu, and the digits would stay its own.
class MenuBarLetGo : public QObject {
 public:
  explicit MenuBarLetGo(QMainWindow* window) : QObject(window), window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
    auto* pressed = static_cast<QWidget*>(watched);
    QMenuBar* bar = window_->menuBar();
    if (pressed->window() == window_ && pressed != bar && !bar->isAncestorOf(pressed) &&
        QApplication::focusWidget() == bar && !QApplication::activePopupWidget())
      bar->clearFocus();
    return false;
  }

 private:
  QMainWindow* window_;
};

}  // namespace

TForm1::TForm1(core::RandomSource& random, const QString& exeDir, QWidget* parent)
    : QMainWindow(parent), placement_(*this), game_(*this, random) {
  setObjectName(QStringLiteral("Form1"));
  // A fixed border: on Windows the thin frame of a window that is never resized (other
  // systems ignore the hint).
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(QStringLiteral("Kvadrel"));
  setWindowIcon(app::ApplicationIcon());
  setFocusPolicy(Qt::NoFocus);
  app::InstallAccessibility();  // before the controls: Qt keeps a widget's first interface

  CreateMenu();
  CreateControls();
  reader_ = new app::Accessibility(this);
  setCentralWidget(client_);
  // The new-game dialog is made hidden at start-up, unless one is given; once the first
  // picture is drawn, since nothing shows it before it, so the window shows sooner.
  new AfterFirstPaint(client_, [this] { Dialog(); });
  overlayClicks_ = new app::OverlayClicks(this);
  new app::PressRouter(this);
  new MenuBarLetGo(this);
  blockedPress_ = std::make_unique<app::BlockedPress>(this);
#if defined(Q_OS_WIN)
  overlayMessages_ = std::make_unique<app::OverlayMessages>(this);
#endif
  // The window keeps its designed size: the client area and the menu bar above it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  layout()->activate();
  // Before the restore below can change the state.
  placement_.Start(design::kFrame);

  QString dir = exeDir.isEmpty() ? QCoreApplication::applicationDirPath() : exeDir;
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  Run([&] { game_.FormCreate(LocalPath(dir)); });
}

TForm1::~TForm1() { game_.FormDestroy(); }

void TForm1::CreateMenu() {
  QMenuBar* bar = menuBar();
  bar->setNativeMenuBar(false);
  bar->setObjectName(QStringLiteral("MainMenu1"));

  auto item = [](QMenu* menu, const char* name, const QString& caption, QKeySequence key = {}) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    a->setShortcut(key);
    return a;
  };
  auto separator = [](QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(QLatin1String(name));
  };
  auto submenu = [bar](const char* name, const QString& caption) {
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    m->menuAction()->setObjectName(QLatin1String(name));
    return m;
  };

  QMenu* n1 = submenu("N1", QStringLiteral("Игра"));
  N3 = item(n1, "N3", QStringLiteral("Новая"), QKeySequence(Qt::CTRL | Qt::Key_N));
  separator(n1, "N8");
  NSolve = item(n1, "NSolve", QStringLiteral("Решить"), QKeySequence(Qt::CTRL | Qt::Key_L));
  separator(n1, "N6");
  N5 = item(n1, "N5", QStringLiteral("Открыть"), QKeySequence(Qt::CTRL | Qt::Key_O));
  N4 = item(n1, "N4", QStringLiteral("Сохранить"), QKeySequence(Qt::CTRL | Qt::Key_S));

  QMenu* n7 = submenu("N7", QStringLiteral("Вариант"));
  N_Variant = item(n7, "N_Variant", QStringLiteral("Вариант"));
  N_Variant->setCheckable(true);
  separator(n7, "N11");
  N12 = item(n7, "N12", QStringLiteral("Принять"));
  N13 = item(n7, "N13", QStringLiteral("Отменить"));

  QMenu* n9 = submenu("N9", QStringLiteral("Вид"));
  NHints = item(n9, "NHints", QStringLiteral("Подсказки"));
  NHints->setCheckable(true);
  NHints->setChecked(true);

  N2 = bar->addAction(QStringLiteral("Выход"));
  N2->setObjectName(QStringLiteral("N2"));

  // A tick item ticks itself before it reports the click; the game holds the tick and
  // UpdateFromGame puts it back.
  connect(N3, &QAction::triggered, this,
          [this] { RunCommand(core::spoken::Command::New, [this] { game_.N1Click(); }); });
  connect(NSolve, &QAction::triggered, this,
          [this] { RunCommand(core::spoken::Command::Solve, [this] { game_.NSolveClick(); }); });
  connect(N5, &QAction::triggered, this,
          [this] { RunCommand(core::spoken::Command::Open, [this] { game_.N5Click(); }); });
  connect(N4, &QAction::triggered, this,
          [this] { RunCommand(core::spoken::Command::Save, [this] { game_.N4Click(); }); });
  connect(N_Variant, &QAction::triggered, this, [this] {
    RunCommand(core::spoken::Command::Variant, [this] { game_.N_VariantClick(); });
  });
  connect(N12, &QAction::triggered, this,
          [this] { RunCommand(core::spoken::Command::Accept, [this] { game_.N12Click(); }); });
  connect(N13, &QAction::triggered, this,
          [this] { RunCommand(core::spoken::Command::Cancel, [this] { game_.N13Click(); }); });
  connect(NHints, &QAction::triggered, this,
          [this] { RunCommand(core::spoken::Command::Hints, [this] { game_.NHintsClick(); }); });
  connect(N2, &QAction::triggered, this, [this] { Run([this] { game_.N2Click(); }); });
}

void TForm1::CreateControls() {
  client_ = new ClientArea(this);
  client_->setFixedSize(design::kClient);
  client_->setFont(app::DesignFont(app::SansFaces(), design::kWindowFont, true));
  connect(client_, &ClientArea::MouseMove, this,
          [this] { Run([this] { game_.SpeedButtonMouseMove(); }); });

  // Creation order is stacking order: the buttons and the label lie beneath every panel,
  // the cells on Panel1, and Panel2 over all.
  palette_ = new QButtonGroup(this);
  palette_->setExclusive(true);
  for (int d : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) {
    auto* b = new PaletteButton(d, client_);
    b->setGeometry(QRect(PalettePosition(d), QSize(design::kCellSize, design::kCellSize)));
    palette_->addButton(b, d);
    SpeedButtons[d] = b;
    connect(b, &PaletteButton::MouseMove, this,
            [this](PaletteButton*) { Run([this] { game_.SpeedButtonMouseMove(); }); });
  }
  SpeedButtons[0]->setChecked(true);
  // The group has put the clicked button down; the game learns it and handles the click.
  connect(palette_, &QButtonGroup::idClicked, this,
          [this](int id) { Run([this, id] { game_.SpeedButtonDown(id); }); });

  RxLabel1 = new ShadowLabel(QStringLiteral("Kvadrel, версия 1.0\nГоловоломка 9 × 9"), client_);
  RxLabel1->setObjectName(QStringLiteral("RxLabel1"));
  RxLabel1->setFont(
      app::FittedFont(app::DesignFont(app::SerifFaces(), design::kRxLabel1Font, false),
                      RxLabel1->Text(), design::kRxLabel1.size()));
  RxLabel1->setGeometry(design::kRxLabel1);

  Panel1 = new BackingPanel(Qt::black, client_);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(design::kPanel1);

  // Box by box, the boxes left to right and then top to bottom, each row by row.
  for (int boxRow = 0; boxRow < 3; ++boxRow)
    for (int boxCol = 0; boxCol < 3; ++boxCol)
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
          const int r = 3 * boxRow + i, c = 3 * boxCol + j;
          auto* cell = new CellPanel(QString::fromStdString(core::PanelName(r, c)), client_);
          cell->setGeometry(QRect(CellPosition(r, c), QSize(design::kCellSize, design::kCellSize)));
          connect(cell, &CellPanel::MouseDown, this, [this](CellPanel* sender, bool rightHeld) {
            int row, col;
            if (RowAndColumn(sender, row, col))
              Run([&] { game_.PanelMouseDown(row, col, rightHeld); });
          });
          connect(cell, &CellPanel::Click, this, [this](CellPanel* sender) {
            int row, col;
            if (RowAndColumn(sender, row, col)) Run([&] { game_.PanelClick(row, col); });
          });
          connect(cell, &CellPanel::MouseMove, this, [this](CellPanel* sender) {
            int row, col;
            if (RowAndColumn(sender, row, col)) Run([&] { game_.PanelMouseMove(row, col); });
          });
        }
  // The table of cells, from the names of the window's cell panels.
  for (CellPanel* cell : client_->findChildren<CellPanel*>(Qt::FindDirectChildrenOnly)) {
    int row, col;
    if (RowAndColumn(cell, row, col)) Cells[row][col] = cell;
  }

  StatusBar1 = new QStatusBar(client_);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFont(SystemFont("QStatusBar"));
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setGeometry(design::kStatusBar1);
  StatusBar1->setFocusPolicy(Qt::NoFocus);
  StatusBar1->setAttribute(Qt::WA_NoMousePropagation);
  // The text lives in a label: a status message of Qt's own would be cleared by menus.
  statusText_ = new QLabel(StatusBar1);
  statusText_->setObjectName(QStringLiteral("StatusBar1Text"));
  statusText_->setFocusPolicy(Qt::NoFocus);
  statusText_->setTextFormat(Qt::PlainText);
  StatusBar1->addWidget(statusText_, 1);

  Panel2 = new BevelPanel(client_);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setGeometry(design::kPanel2);
  Label1 =
      new QLabel(QStringLiteral("Генерируется расклад игры, пожалуйста, подождите..."), Panel2);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(design::kLabel1);
  app::FitWhenShown(Label1, app::DesignFont(app::SansFaces(), design::kLabel1Font, false));
  Label1->setFocusPolicy(Qt::NoFocus);
  ProgressBar = new FlatProgressBar(Panel2);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setGeometry(design::kProgressBar);
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(1);
  ProgressBar->setTextVisible(false);
  ProgressBar->setFocusPolicy(Qt::NoFocus);
  Panel2->hide();
}

template <class F>
void TForm1::Run(F handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    // What a handler lets escape is shown as the application shows any error.
    ShowError(e.what());
  }
  UpdateFromGame();
}

void TForm1::UpdateFromGame() {
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) Cells[r][c]->SetState(game_.Cells(r, c));
  if (game_.DownButton >= 0 && game_.DownButton <= 9)
    SpeedButtons[game_.DownButton]->setChecked(true);
  NHints->setChecked(game_.NHintsChecked);
  N_Variant->setChecked(game_.NVariantChecked);
  NSolve->setEnabled(game_.NSolveEnabled);
  const QString status = QString::fromStdString(game_.StatusText);
  if (statusText_->text() != status) statusText_->setText(status);
  OverlayChanged();
  if (reader_) reader_->BoardShown();
}

template <class F>
void TForm1::RunCommand(core::spoken::Command command, F handler) {
  core::spoken::Facts facts{game_.Cells, game_.DownButton};
  lastDialog_ = core::ModalResult::Cancel;
  lastAnswer_ = false;
  const int errors = errorsShown_;
  reader_->RunCommand([&] { Run(handler); },
                      [&] {
                        using core::spoken::Command;
                        if (command == Command::New)
                          facts.started = lastDialog_ == core::ModalResult::OK;
                        else if (command == Command::Save)
                          facts.started = lastAnswer_;
                        facts.failed = errorsShown_ != errors;
                        return core::spoken::Outcome(command, facts, game_);
                      });
}

bool TForm1::MenusHaveTheKeyboard() const {
  if (qobject_cast<QMenu*>(QApplication::activePopupWidget())) return true;
  const QMenuBar* bar = menuBar();
  return QApplication::focusWidget() == bar && bar->activeAction() != nullptr;
}

bool TForm1::BoardHasTheKeyboard() const {
  if (QApplication::activePopupWidget()) return false;
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) return false;
  if (MenusHaveTheKeyboard()) return false;
  // The menu bar keeps Qt's focus when it lets go of the keyboard with nothing focused
  // before it; it holds the keys only while an item of it is highlighted. A menu just
  // closed may still be named the focus until this window has it back: only a widget of
  // this window takes its keys.
  const QWidget* focus = QApplication::focusWidget();
  return !focus || focus->window() != this || focus == this || focus == menuBar();
}

TForm2* TForm1::Dialog() {
  if (!form2_) {
    ownForm2_ = std::make_unique<TForm2>(this);
    form2_ = ownForm2_.get();
  }
  return form2_;
}

// --- window events ---

void TForm1::keyPressEvent(QKeyEvent* event) {
  // A key that an open menu or the menu bar passed on, after finding no item of it, is
  // not the window's: the game sees what is typed while the window itself has the keys.
  if (!BoardHasTheKeyboard()) {
    QMainWindow::keyPressEvent(event);
    return;
  }
  const QString text = event->text();
  // A key pressed with Ctrl, Alt or the logo key held types no character, though Qt
  // still gives the digit as its text; Shift only picks the character, and some
  // layouts need it for the digits.
  const bool types =
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  // Only the digits mean something to the game; a character outside ASCII has no
  // one-byte form here and could not be one of them.
  if (types && text.size() == 1 && text.at(0).unicode() < 0x80) {
    const char key = static_cast<char>(text.at(0).unicode());
    Run([this, key] { game_.FormKeyPress(key); });
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void TForm1::showEvent(QShowEvent* event) {
  if (!event->spontaneous() && !shown_) {
    shown_ = true;
    Run([this] { game_.FormShow(); });
    placement_.PlaceForShow();  // the show's restore may have moved the window
  }
  QMainWindow::showEvent(event);
}

void TForm1::setVisible(bool visible) {
  if (visible && !placedOnScreen_) {
    placedOnScreen_ = true;
    placement_.PlaceForShow();
  }
  QMainWindow::setVisible(visible);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Nothing refuses a close: every request is granted.
  Run([this] { game_.FormClose(); });
  event->accept();
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) BringBackModal();
  if (event->type() == QEvent::WindowStateChange) placement_.StateChanged();
  QMainWindow::changeEvent(event);
}

// A modal window over this one takes every click and key meant for it. Should a window
// manager minimise or bury it on its own, the player would be left with a window that
// takes nothing: so this window, activated, hands the activation on to the modal one.
void TForm1::BringBackModal() { app::BringBackModal(this); }

// --- core::Host ---

bool TForm1::AskYesNo(const std::string& caption, const std::string& text) {
  QString body = QString::fromStdString(text);
  body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), body,
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::Yes);
  lastAnswer_ = box.exec() != QMessageBox::No;
  return lastAnswer_;
}

core::ModalResult TForm1::ShowNewGameDialog() {
  switch (Dialog()->exec()) {
    case TForm2::mrOk:
      lastDialog_ = core::ModalResult::OK;
      break;
    case TForm2::mrAbort:
      lastDialog_ = core::ModalResult::Abort;
      break;
    default:
      lastDialog_ = core::ModalResult::Cancel;
      break;
  }
  return lastDialog_;
}

int TForm1::NewGameLevel() { return Dialog()->ItemIndex(); }

void TForm1::ProcessMessages() {
  // What the game changed so far is what the pending paint shows.
  UpdateFromGame();
  QCoreApplication::processEvents();
}

void TForm1::OverlayChanged() {
  // The bar takes its position while it is hidden, and the overlay is painted whole as it
  // appears. A child shown only posts the request for its first paint, which the event
  // loop would take after the bar's next repaint had put the bar alone on the board; taken
  // here, it joins the overlay's whole paint, and no step repaints the overlay again.
  ProgressBar->setValue(game_.Progress.Position);
  if (game_.Panel2Visible && !Panel2->isVisible()) {
    Panel2->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    Panel2->repaint();
  } else {
    if (!game_.Panel2Visible && Panel2->isVisible()) {
      overlayClicks_->Hiding(Panel2);
#if defined(Q_OS_WIN)
      overlayMessages_->Hiding(Panel2);
#endif
    }
    Panel2->setVisible(game_.Panel2Visible);
  }
}

void TForm1::RepaintProgress() {
  // The bar repaints what the new position changed at once.
  ProgressBar->setValue(game_.Progress.Position);
}

void TForm1::ShowError(const std::string& message) {
  ++errorsShown_;
  // Also where no box can be drawn or kept up (a process out of open files): the error is
  // never lost.
  std::fprintf(stderr, "kvadrel: %s\n", message.c_str());
  std::fflush(stderr);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Kvadrel"), QString::fromStdString(message),
                  QMessageBox::Ok, this);
  box.exec();
}

void TForm1::CloseWindow() { close(); }

void TForm1::moveEvent(QMoveEvent* event) {
  placement_.Moved();
  QMainWindow::moveEvent(event);
}
