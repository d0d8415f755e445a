// SPDX-License-Identifier: MIT
// What the program sets up before and right after the application object exists.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QCoreApplication;
class QIcon;

namespace app {

// The variables that decide where the window can be shown.
struct DisplayEnvironment {
  QByteArray qpaPlatform;     // QT_QPA_PLATFORM: the user's choice of Qt's platforms
  QByteArray display;         // DISPLAY: an X server
  QByteArray waylandDisplay;  // WAYLAND_DISPLAY: a Wayland compositor
  static DisplayEnvironment FromProcess();
};

// The platforms Qt is to try, in order, as QT_QPA_PLATFORM spells them: those whose
// display is there. Window placement works under X11 only, so an X display (a desktop's
// Xwayland too) comes first, and Wayland is the fallback. The user's own choice stands.
QByteArray PlatformList(const DisplayEnvironment& env);

// Sets QT_QPA_PLATFORM to PlatformList() for this process; the guard below still
// words its line after the environment as it was.
void ChoosePlatform();

// Before the application is made: with room for only a few open files (a low
// RLIMIT_NOFILE), the soft limit is raised as far as the hard one allows, and if it stays
// low, Qt's X11 platform draws without shared memory, which would hang it for ever.
// Nothing on Windows.
void AllowForFewOpenFiles();

// Whether the application runs on one of Qt's Wayland platforms ("wayland",
// "wayland-egl", ...), once it exists.
bool OnWayland();

// The keys of the platform plugins Qt would find (QT_QPA_PLATFORM_PLUGIN_PATH, the
// folders of QT_PLUGIN_PATH and Qt's own), in lower case, read from each plugin's
// metadata without loading it.
QStringList AvailablePlatforms();

// The one line the program ends with when no platform of PlatformList(env) started,
// naming what is missing: what to install when a plugin is not there.
QString NoPlatformLine(const DisplayEnvironment& env, const QStringList& available);

// Held while the application object is made. Should no platform start, Qt would abort
// with a core dump and a screen of advice; instead the program prints NoPlatformLine()
// on stderr and exits with status 1. What Qt reports meanwhile is held back and passed
// on, once a platform runs, to the handler there was before.
class PlatformStartGuard {
 public:
  PlatformStartGuard();
  ~PlatformStartGuard();
  PlatformStartGuard(const PlatformStartGuard&) = delete;
  PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;
};

// Qt's own standard texts in Russian («Да», «Нет», ...), whatever the user's locale.
// False when the translation is not installed.
bool InstallRussianStandardTexts(QCoreApplication& app);

// The application's icon, embedded in the program.
QIcon ApplicationIcon();

}  // namespace app
