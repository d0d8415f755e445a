// What the program sets up before and right after the application object exists.
#pragma once

class QCoreApplication;
class QIcon;

namespace app {

// Window placement works under X11 only: prefer the xcb platform when an X display is
// there and the user named no platform.
void PreferX11Platform();

// Qt's own standard texts in Russian («Да», «Нет», ...), whatever the user's locale.
// False when the translation is not installed.
bool InstallRussianStandardTexts(QCoreApplication& app);

// The application's icon, embedded in the program.
QIcon ApplicationIcon();

}  // namespace app
