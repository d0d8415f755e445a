// SPDX-License-Identifier: MIT
// The floor of the start-up benchmark: the least a Qt 6 Widgets program does to put a
// window of the game's client size on the screen. With --text the window also shows one
// line of text, so the floor includes what any program with text pays once: fontconfig's
// set-up and the loading of one font.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char* argv[]) {
  const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("floor"));
  window.setFixedSize(540, 405);
  if (text) {
    auto* label = new QLabel(QStringLiteral("Kvadrel 1 2 3"), &window);
    label->move(10, 10);
  }
  window.show();
  return application.exec();
}
