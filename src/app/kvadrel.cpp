// SPDX-License-Identifier: MIT
// Program entry: the application, the main window Form1 (which makes the hidden new-game
// dialog Form2 once its first picture is drawn), and the message loop until the main
// window closes.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Startup.h"
#include "Unit1.h"
#if defined(Q_OS_WIN)
#include "WindowsStartup.h"
#endif

int main(int argc, char* argv[]) {
#if !defined(Q_OS_WIN)
  // Windows has one platform, whatever DISPLAY says (Wine passes it on).
  app::ChoosePlatform();
  app::AllowForFewOpenFiles();
#endif
  // The program takes no command line, but Qt reads options of its own from one (a
  // title, a geometry, a style, the platform, a mirrored layout): it is given the
  // program's name alone. The environment configures Qt as ever.
  static char fallbackName[] = "kvadrel";
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
  std::optional<QApplication> made;
#if defined(Q_OS_WIN)
  // Qt tells a missing platform plugin in a message box of its own.
  made.emplace(qtArgc, qtArgv);
#else
  {
    const app::PlatformStartGuard guard;  // no platform: one line and exit status 1
    made.emplace(qtArgc, qtArgv);
  }
#endif
  QApplication& application = *made;
#if defined(Q_OS_WIN)
  app::SetUpWindowsLook(application);
#endif
  QApplication::setApplicationName(QStringLiteral("kvadrel"));
  // Ties the window to its desktop entry and icon in docks and task lists.
  QApplication::setDesktopFileName(QStringLiteral("io.github.kvadrel.Kvadrel"));
  QApplication::setWindowIcon(app::ApplicationIcon());
  app::InstallRussianStandardTexts(application);

  int status = 0;
  {
    core::MersenneRandom random;
    TForm1 Form1(random);
    Form1.show();
    status = application.exec();
  }  // the window writes its last settings as it goes
  if (app::OnWayland()) {
    // Qt 6.4's Wayland plugin now and then hangs for ever tearing its connection down
    // (the display waits for its event thread, which waits in wl_display_read_events).
    // Everything is written by now: the process ends here, and the compositor closes
    // the connection.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
