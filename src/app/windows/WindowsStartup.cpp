// SPDX-License-Identifier: MIT
#include "WindowsStartup.h"

#include <QApplication>
#include <QStyleFactory>

namespace app {

void SetUpWindowsLook(QApplication& application) {
  (void)application;
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

}  // namespace app
