#include "Startup.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QTranslator>

// The icon is compiled in as XPM text, which QtGui reads itself: no image plugin has to
// be found and loaded at start-up.
#include "kvadrel.xpm"

namespace app {

void PreferX11Platform() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "xcb");
}

bool InstallRussianStandardTexts(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_ru"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

QIcon ApplicationIcon() { return QIcon(QPixmap(kvadrel)); }

}  // namespace app
