#include "Startup.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

// The resource lives in a static library: nothing would pull it into the program
// unless its initialiser is called by name (which must happen outside any namespace).
static void InitResources() { Q_INIT_RESOURCE(kvadrel); }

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

QIcon ApplicationIcon() {
  InitResources();
  return QIcon(QStringLiteral(":/kvadrel.xpm"));
}

}  // namespace app
