// SPDX-License-Identifier: MIT
// "Новая" through the real main window: the dialog answered with OK, the overlay, the
// progress repaints and the closing refresh, timed per level. Prints medians and 95th
// percentiles in milliseconds. Runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise; run_window_bench.py runs it there and through xcb on a private Xvfb.
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "Unit1.h"
#include "Unit2.h"

namespace {

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;

  QTemporaryDir dir;
  core::MersenneRandom random;
  TForm1 form(random, dir.path() + QLatin1Char('/'));
  TForm2 dialog;
  form.SetForm2(&dialog);
  form.show();
  QCoreApplication::processEvents();
  QAction* newGame = form.findChild<QAction*>(QStringLiteral("N3"));

  static const char* kNames[] = {"Пустое поле", "Простая ", "Средняя", "Сложная "};
  std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
  std::printf("%-10s %8s %10s %10s\n", "level", "runs", "median ms", "p95 ms");
  for (int level = 0; level <= 3; ++level) {
    dialog.SetItemIndex(level);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
      // The dialog's own loop runs this once it is up: OK, as a player would press it.
      QTimer::singleShot(0, &dialog, [&dialog] { dialog.BitBtn1()->click(); });
      const auto start = std::chrono::steady_clock::now();
      newGame->trigger();
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      QCoreApplication::processEvents();
    }
    std::printf("%-10s %8d %10.3f %10.3f\n", kNames[level], runs, Percentile(ms, 0.5),
                Percentile(ms, 0.95));
  }
  return 0;
}
