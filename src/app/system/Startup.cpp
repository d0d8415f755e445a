// SPDX-License-Identifier: MIT
#include "Startup.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QLibraryInfo>
#include <QPixmap>
#include <QPluginLoader>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The icon is compiled in as XPM text, which QtGui reads itself: no image plugin has to
// be found and loaded at start-up.
#include "kvadrel.xpm"

namespace app {

DisplayEnvironment DisplayEnvironment::FromProcess() {
  return {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY")};
}

QByteArray PlatformList(const DisplayEnvironment& env) {
  if (!env.qpaPlatform.isEmpty()) return env.qpaPlatform;
  QByteArrayList list;
  if (!env.display.isEmpty()) list << QByteArrayLiteral("xcb");
  if (!env.waylandDisplay.isEmpty()) list << QByteArrayLiteral("wayland");
  // With neither, X11's attempt fails at once and says so through Qt.
  return list.isEmpty() ? QByteArrayLiteral("xcb") : list.join(';');
}

namespace {
// The environment as the user gave it, before ChoosePlatform named the platforms.
std::optional<DisplayEnvironment> givenEnvironment;
}  // namespace

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void ChoosePlatform() {
  givenEnvironment = DisplayEnvironment::FromProcess();
  qputenv("QT_QPA_PLATFORM", PlatformList(*givenEnvironment));
}

void AllowForFewOpenFiles() {
#ifndef _WIN32
  // Below this many, Qt itself runs short (plugins, fonts, the save's folders).
  constexpr rlim_t kEnough = 64;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kEnough) return;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = std::min(limit.rlim_max, kEnough);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  // Each shared-memory image comes from the X server as a descriptor; with the table full
  // the reply cannot be taken in, and xcb waits for it for ever (a close that never ends,
  // its error box never drawn). Images sent over the connection need no descriptor.
  if (limit.rlim_cur < kEnough && !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
    qputenv("QT_XCB_NO_MITSHM", "1");
#endif
}

QStringList AvailablePlatforms() {
  QStringList dirs;
  if (const QString p = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !p.isEmpty())
    dirs << p;
  for (const QString& d :
       qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts))
    dirs << d + QStringLiteral("/platforms");
  dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");

  QStringList keys;
  for (const QString& dir : dirs) {
    for (const QFileInfo& file : QDir(dir).entryInfoList(QDir::Files)) {
      if (!QLibrary::isLibrary(file.fileName())) continue;
      const QJsonObject meta = QPluginLoader(file.absoluteFilePath()).metaData();
      if (!meta.value(QLatin1String("IID"))
               .toString()
               .startsWith(QLatin1String("org.qt-project.Qt.QPA.QPlatformIntegrationFactory")))
        continue;
      const QJsonArray names =
          meta.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray();
      for (const auto& name : names)
        if (const QString k = name.toString().toLower(); !k.isEmpty() && !keys.contains(k))
          keys << k;
    }
  }
  return keys;
}

QString NoPlatformLine(const DisplayEnvironment& env, const QStringList& available) {
  // The names tried, without their arguments ("offscreen:size=...").
  QStringList tried;
  for (const QString& entry : QString::fromLocal8Bit(PlatformList(env)).split(QLatin1Char(';')))
    if (const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
        !name.isEmpty())
      tried << name;
  auto have = [&](const QString& name) { return available.contains(name); };
  const QString head = QStringLiteral("kvadrel: окно не открыть: ");
  const bool userChose = !env.qpaPlatform.isEmpty();
  // A Wayland compositor is there (or the user asked for it) but Qt cannot speak to it.
  if (tried.contains(QLatin1String("wayland")) && !have(QStringLiteral("wayland")) &&
      (userChose || !env.waylandDisplay.isEmpty()))
    return head + QStringLiteral("нет модуля Qt для Wayland, установите пакет qt6-wayland");
  if (tried.contains(QLatin1String("xcb")) && !have(QStringLiteral("xcb")) &&
      (userChose || !env.display.isEmpty()))
    return head + QStringLiteral("нет модуля Qt для X11, установите пакет libqt6gui6");
  for (const QString& name : tried)
    if (!have(name))
      return head + QStringLiteral("нет модуля Qt «%1», названного в QT_QPA_PLATFORM").arg(name);
  if (env.display.isEmpty() && env.waylandDisplay.isEmpty() && !userChose)
    return head + QStringLiteral("нет экрана, не заданы ни DISPLAY, ни WAYLAND_DISPLAY");
  return head +
         QStringLiteral("экран не отвечает (QT_QPA_PLATFORM=%1, DISPLAY=%2, WAYLAND_DISPLAY=%3)")
             .arg(QString::fromLocal8Bit(PlatformList(env)), QString::fromLocal8Bit(env.display),
                  QString::fromLocal8Bit(env.waylandDisplay));
}

namespace {

// One message Qt reported while the guard was held; the context's texts are copied, as
// Qt's pointers need not outlive the call.
struct HeldMessage {
  QtMsgType type;
  std::string category, file, function;
  int line;
  QString text;
};

std::mutex heldMutex;
std::vector<HeldMessage> held;
QtMessageHandler previousHandler = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // Qt aborts once this returns: nothing started, nothing was written, so the program
    // ends here with its own line.
    const QByteArray line =
        NoPlatformLine(givenEnvironment.value_or(DisplayEnvironment::FromProcess()),
                       AvailablePlatforms())
            .toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    std::_Exit(1);
  }
  const std::lock_guard lock(heldMutex);
  held.push_back({type, context.category ? context.category : "", context.file ? context.file : "",
                  context.function ? context.function : "", context.line, text});
}

}  // namespace

PlatformStartGuard::PlatformStartGuard() { previousHandler = qInstallMessageHandler(HoldMessage); }

PlatformStartGuard::~PlatformStartGuard() {
  qInstallMessageHandler(previousHandler);
  std::vector<HeldMessage> messages;
  {
    const std::lock_guard lock(heldMutex);
    messages.swap(held);
  }
  for (const HeldMessage& m : messages) {
    const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                     m.function.empty() ? nullptr : m.function.c_str(),
                                     m.category.empty() ? nullptr : m.category.c_str());
    if (previousHandler)
      previousHandler(m.type, context, m.text);
    else
      qt_message_output(m.type, context, m.text);
  }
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
