#include "Unit1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <limits>

#include "CellPanel.h"
#include "Controls.h"
#include "Startup.h"
#include "Unit2.h"

namespace {

// The window's design.
constexpr int kClientWidth = 540;
constexpr int kClientHeight = 405;
constexpr int kDesignLeft = 191;
constexpr int kDesignTop = 107;
constexpr int kCellSize = 40;

QFont WindowFont() {
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(20);
  f.setBold(true);
  return f;
}

// Regular, whatever the window's bold font around it.
QFont SmallFont(const QString& family, int pixelSize) {
  QFont f(family);
  f.setPixelSize(pixelSize);
  f.setBold(false);
  return f;
}

// The system's font for a kind of widget, every attribute its own, so that nothing of
// the window's bold font shows through.
QFont SystemFont(const char* className) {
  QFont f = QApplication::font(className);
  f.setResolveMask(QFont::AllPropertiesResolved);
  return f;
}

// Cell (r, c): 3-pixel gaps after columns and rows 3 and 6.
QPoint CellPosition(int row, int col) {
  return {11 + kCellSize * (col - 1) + 3 * ((col - 1) / 3),
          13 + kCellSize * (row - 1) + 3 * ((row - 1) / 3)};
}

QPoint PalettePosition(int digit) {
  if (digit == 0) return {435, 134};
  return {395 + 40 * ((digit - 1) % 3), 14 + 40 * ((digit - 1) / 3)};
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A rectangle that lies off every screen is moved into the work area of the nearest one,
// as the window system's own placement call does.
QRect OntoScreen(const QRect& r) {
  const auto screens = QGuiApplication::screens();
  if (screens.isEmpty()) return r;
  QScreen* nearest = screens.first();
  long best = std::numeric_limits<long>::max();
  for (QScreen* s : screens) {
    const QRect g = s->geometry();
    if (g.intersects(r)) return r;
    const long dx = std::max({0, g.left() - r.right(), r.left() - g.right()});
    const long dy = std::max({0, g.top() - r.bottom(), r.top() - g.bottom()});
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      nearest = s;
    }
  }
  const QRect a = nearest->availableGeometry();
  const int x = std::clamp(r.x(), a.left(), std::max(a.left(), a.right() + 1 - r.width()));
  const int y = std::clamp(r.y(), a.top(), std::max(a.top(), a.bottom() + 1 - r.height()));
  return {QPoint(x, y), r.size()};
}

}  // namespace

TForm1::TForm1(core::RandomSource& random, const QString& exeDir, QWidget* parent)
    : QMainWindow(parent), game_(*this, random) {
  setObjectName(QStringLiteral("Form1"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Kvadrel"));
  setWindowIcon(app::ApplicationIcon());
  setFocusPolicy(Qt::NoFocus);

  CreateMenu();
  CreateControls();
  setCentralWidget(client_);
  // The window keeps its designed size: the client area and the menu bar above it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  layout()->activate();
  MoveFrame(QPoint(kDesignLeft, kDesignTop));

  QString dir = exeDir.isEmpty() ? QCoreApplication::applicationDirPath() : exeDir;
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  Run([&] { game_.FormCreate(LocalPath(dir)); });
}

TForm1::~TForm1() {
  try {
    game_.FormDestroy();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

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
  connect(N3, &QAction::triggered, this, [this] { Run([this] { game_.N1Click(); }); });
  connect(NSolve, &QAction::triggered, this, [this] { Run([this] { game_.NSolveClick(); }); });
  connect(N5, &QAction::triggered, this, [this] { Run([this] { game_.N5Click(); }); });
  connect(N4, &QAction::triggered, this, [this] { Run([this] { game_.N4Click(); }); });
  connect(N_Variant, &QAction::triggered, this,
          [this] { Run([this] { game_.N_VariantClick(); }); });
  connect(N12, &QAction::triggered, this, [this] { Run([this] { game_.N12Click(); }); });
  connect(N13, &QAction::triggered, this, [this] { Run([this] { game_.N13Click(); }); });
  connect(NHints, &QAction::triggered, this, [this] { Run([this] { game_.NHintsClick(); }); });
  connect(N2, &QAction::triggered, this, [this] { Run([this] { game_.N2Click(); }); });
}

void TForm1::CreateControls() {
  client_ = new ClientArea(this);
  client_->setFixedSize(kClientWidth, kClientHeight);
  client_->setFont(WindowFont());
  connect(client_, &ClientArea::MouseMove, this,
          [this] { Run([this] { game_.SpeedButtonMouseMove(); }); });

  // Creation order is stacking order: the buttons and the label lie beneath every panel,
  // the cells on Panel1, and Panel2 over all.
  palette_ = new QButtonGroup(this);
  palette_->setExclusive(true);
  for (int d : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) {
    auto* b = new PaletteButton(d, client_);
    b->setGeometry(QRect(PalettePosition(d), QSize(40, 40)));
    palette_->addButton(b, d);
    SpeedButtons[d] = b;
    connect(b, &PaletteButton::MouseMove, this,
            [this](PaletteButton*) { Run([this] { game_.SpeedButtonMouseMove(); }); });
  }
  SpeedButtons[0]->setChecked(true);
  // The group has put the clicked button down; the game learns it, then handles the click.
  connect(palette_, &QButtonGroup::idClicked, this, [this](int id) {
    Run([this, id] {
      game_.DownButton = id;
      game_.SpeedButtonClick(id);
    });
  });

  RxLabel1 = new ShadowLabel(QStringLiteral("Kvadrel, версия 1.0\nГоловоломка 9 × 9"), client_);
  RxLabel1->setObjectName(QStringLiteral("RxLabel1"));
  RxLabel1->setFont(SmallFont(QStringLiteral("Times New Roman"), 9));
  RxLabel1->setGeometry(395, 339, 91, 24);

  Panel1 = new BackingPanel(Qt::black, client_);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(6, 8, 375, 375);

  // Box by box, the boxes left to right and then top to bottom, each row by row.
  for (int boxRow = 0; boxRow < 3; ++boxRow)
    for (int boxCol = 0; boxCol < 3; ++boxCol)
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
          const int r = 3 * boxRow + i, c = 3 * boxCol + j;
          auto* cell = new CellPanel(QString::fromStdString(core::PanelName(r, c)), client_);
          cell->setGeometry(QRect(CellPosition(r, c), QSize(kCellSize, kCellSize)));
          connect(cell, &CellPanel::MouseDown, this, [this](CellPanel* sender, bool rightHeld) {
            int row, col;
            if (!core::CellFromPanelName(sender->objectName().toStdString(), row, col)) return;
            Run([&] { game_.PanelMouseDown(row, col, rightHeld); });
          });
          connect(cell, &CellPanel::Click, this, [this](CellPanel* sender) {
            int row, col;
            if (!core::CellFromPanelName(sender->objectName().toStdString(), row, col)) return;
            Run([&] { game_.PanelClick(row, col); });
          });
          connect(cell, &CellPanel::MouseMove, this, [this](CellPanel* sender) {
            int row, col;
            if (!core::CellFromPanelName(sender->objectName().toStdString(), row, col)) return;
            Run([&] { game_.PanelMouseMove(row, col); });
          });
        }
  // The table of cells, from the names of the window's cell panels.
  for (CellPanel* cell : client_->findChildren<CellPanel*>(Qt::FindDirectChildrenOnly)) {
    int row, col;
    if (core::CellFromPanelName(cell->objectName().toStdString(), row, col)) Cells[row][col] = cell;
  }

  StatusBar1 = new QStatusBar(client_);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFont(SystemFont("QStatusBar"));
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setGeometry(0, 386, 540, 19);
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
  Panel2->setGeometry(40, 139, 465, 94);
  Label1 =
      new QLabel(QStringLiteral("Генерируется расклад игры, пожалуйста, подождите..."), Panel2);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(SmallFont(QStringLiteral("MS Sans Serif"), 13));
  Label1->setGeometry(24, 16, 355, 16);
  Label1->setFocusPolicy(Qt::NoFocus);
  ProgressBar = new FlatProgressBar(Panel2);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setGeometry(18, 54, 431, 17);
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
  Panel2->setVisible(game_.Panel2Visible);
  ProgressBar->setValue(game_.Progress.Position);
}

TForm2* TForm1::Dialog() {
  if (!form2_) {
    ownForm2_ = std::make_unique<TForm2>();
    form2_ = ownForm2_.get();
  }
  return form2_;
}

// --- window events ---

void TForm1::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  // Only the digits mean something to the game; a character outside ASCII has no
  // one-byte form here and could not be one of them.
  if (text.size() == 1 && text.at(0).unicode() < 0x80) {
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
    PlaceFrameForShow();  // the show's restore may have moved the window
  }
  QMainWindow::showEvent(event);
}

void TForm1::setVisible(bool visible) {
  if (visible && !placedOnScreen_) {
    placedOnScreen_ = true;
    PlaceFrameForShow();
  }
  QMainWindow::setVisible(visible);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Nothing refuses a close: every request is granted.
  Run([this] { game_.FormClose(); });
  event->accept();
}

// --- core::Host ---

bool TForm1::AskYesNo(const std::string& caption, const std::string& text) {
  QString body = QString::fromStdString(text);
  body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), body,
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() != QMessageBox::No;
}

core::ModalResult TForm1::ShowNewGameDialog() {
  switch (Dialog()->exec()) {
    case TForm2::mrOk:
      return core::ModalResult::OK;
    case TForm2::mrAbort:
      return core::ModalResult::Abort;
    default:
      return core::ModalResult::Cancel;
  }
}

int TForm1::NewGameLevel() { return Dialog()->ItemIndex(); }

void TForm1::ProcessMessages() {
  // What the game changed so far is what the pending paint shows.
  UpdateFromGame();
  QCoreApplication::processEvents();
}

void TForm1::OverlayChanged() {
  Panel2->setVisible(game_.Panel2Visible);
  ProgressBar->setValue(game_.Progress.Position);
}

void TForm1::RepaintProgress() {
  ProgressBar->setValue(game_.Progress.Position);
  ProgressBar->repaint();
}

void TForm1::ShowError(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Kvadrel"), QString::fromStdString(message),
                  QMessageBox::Ok, this);
  box.exec();
}

void TForm1::CloseWindow() { close(); }

core::WindowPlacement TForm1::GetWindowPlacement() {
  core::WindowPlacement p;
  p.Flags = placementFlags_;
  p.MinPosition = minPosition_;
  p.MaxPosition = maxPosition_;
  p.ShowCmd = isMinimized()   ? core::SW_SHOWMINIMIZED
              : isMaximized() ? core::SW_SHOWMAXIMIZED
                              : core::SW_SHOWNORMAL;
  const QRect f = frameGeometry();
  p.NormalPosition = {f.x(), f.y(), f.x() + f.width(), f.y() + f.height()};
  return p;
}

void TForm1::SetWindowPlacement(const core::WindowPlacement& placement) {
  placementFlags_ = placement.Flags;
  minPosition_ = placement.MinPosition;
  maxPosition_ = placement.MaxPosition;
  // The frame's corner moves; the size is the window's own and never changes.
  const QRect wanted(QPoint(placement.NormalPosition.Left, placement.NormalPosition.Top),
                     frameGeometry().size());
  MoveFrame(OntoScreen(wanted).topLeft());
}

void TForm1::MoveFrame(const QPoint& corner) {
  frameCorner_ = corner;
  // On the screen the window manager puts the frame's corner where asked; before that
  // the position is kept and applied on the way to the screen (PlaceFrameForShow).
  if (windowHandle() && windowHandle()->isVisible())
    windowHandle()->setFramePosition(corner);
  else
    move(corner);
}

void TForm1::PlaceFrameForShow() {
  // Qt learns the frame only once a window manager has decorated the window, so the
  // corner is handed to the window system as the frame's. The window's own record must
  // agree with the widget's first (fixed size included), or showing would set the
  // position again, as the client area's.
  layout()->activate();
  if (!windowHandle()) create();
  move(frameCorner_);
  windowHandle()->resize(size());
  windowHandle()->setFramePosition(frameCorner_);
}

void TForm1::SetWindowState(core::WindowState state) {
  Qt::WindowStates s = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (state == core::WindowState::Minimized) s |= Qt::WindowMinimized;
  if (state == core::WindowState::Maximized) s |= Qt::WindowMaximized;
  if (s != windowState()) setWindowState(s);
  update();
}

void TForm1::PostMinimize() {
  QMetaObject::invokeMethod(
      this, [this] { showMinimized(); }, Qt::QueuedConnection);
}

bool TForm1::ApplicationMinimized() { return isMinimized(); }

int TForm1::ScreenWidth() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 0;
}

int TForm1::ScreenHeight() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 0;
}

int TForm1::PixelsPerInch() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? qRound(s->logicalDotsPerInch()) : 96;
}
