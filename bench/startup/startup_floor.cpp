// SPDX-License-Identifier: MIT
// The floor of the start-up benchmark: the least a Qt 6 Widgets program does to put a
// window of the game's client size on the screen. With --widgets it is the same window
// with the same kinds of widgets the game shows at start, in Qt's own classes: a menu
// bar of four menus, 81 framed labels in the board's places, 10 buttons with digits in
// bold 20-pixel text, two lines of small serif print and a status bar. So the floor
// pays what any program with these widgets pays (fontconfig's set-up, two faces, the
// style's drawing of each widget), and the ratio to it is what the game adds.
#include <QAction>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolButton>
#include <QWidget>

#include <cstring>

namespace {

void AddWidgets(QMainWindow& window) {
  QMenuBar* bar = window.menuBar();
  QMenu* game = bar->addMenu(QStringLiteral("Игра"));
  for (const char* item : {"Новая", "Открыть", "Сохранить", "Решить", "Выход"})
    game->addAction(QString::fromUtf8(item));
  bar->addMenu(QStringLiteral("Вариант"))->addAction(QStringLiteral("Принять"));
  bar->addMenu(QStringLiteral("Вид"))->addAction(QStringLiteral("Подсказки"));
  bar->addAction(QStringLiteral("Выход"));

  auto* client = new QWidget(&window);
  client->setFixedSize(540, 405);
  QFont bold;
  bold.setPixelSize(20);
  bold.setBold(true);
  client->setFont(bold);
  // The board: nine by nine framed labels of 40 pixels, a gap between the boxes.
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) {
      auto* cell = new QLabel(client);
      cell->setFrameStyle(QFrame::Panel | QFrame::Raised);
      cell->setAutoFillBackground(true);
      cell->setGeometry(11 + 40 * c + 3 * (c / 3), 13 + 40 * r + 3 * (r / 3), 40, 40);
    }
  // The palette: 1..9 in three rows, then 0.
  for (int d = 0; d <= 9; ++d) {
    auto* b = new QToolButton(client);
    b->setCheckable(true);
    if (d != 0) b->setText(QString::number(d));
    const int k = d == 0 ? 10 : d - 1;
    b->setGeometry(395 + 40 * (k % 3), 14 + 40 * (k / 3), 40, 40);
  }
  auto* small = new QLabel(QStringLiteral("Kvadrel, версия 1.0\nГоловоломка 9 × 9"), client);
  QFont serif(QStringLiteral("Serif"));
  serif.setPixelSize(9);
  small->setFont(serif);
  small->setGeometry(395, 339, 91, 24);
  window.setCentralWidget(client);
  auto* status = new QStatusBar(client);
  status->setSizeGripEnabled(false);
  status->setGeometry(0, 386, 540, 19);
  status->addWidget(new QLabel(QStringLiteral("Доступные варианты: 1 2 3"), status), 1);
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool widgets = argc > 1 && std::strcmp(argv[1], "--widgets") == 0;
  QApplication application(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("floor"));
  if (widgets)
    AddWidgets(window);
  else
    window.setFixedSize(540, 405);
  window.show();
  return application.exec();
}
