// SPDX-License-Identifier: MIT
// Start-up before any window: which platforms Qt is to try, and a start that finds none
// it can use ends with one line naming what is missing, not with Qt's abort.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QString>
#include <cstdlib>
#include <optional>
#include <vector>

#include "Files.h"
#include "QtPrinters.h"
#include "Startup.h"

namespace {

using app::DisplayEnvironment;

struct ListCase {
  const char* name;
  DisplayEnvironment env;
  const char* want;
};

class PlatformListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(PlatformListTest, PrefersX11WhileThereIsAnXDisplay) {
  EXPECT_EQ(app::PlatformList(GetParam().env), QByteArray(GetParam().want));
}

INSTANTIATE_TEST_SUITE_P(
    Startup, PlatformListTest,
    ::testing::Values(ListCase{"XOnly", {"", ":0", ""}, "xcb"},
                      // A desktop's Wayland session with Xwayland: X11, where placement works.
                      ListCase{"XwaylandAndWayland", {"", ":1", "wayland-0"}, "xcb;wayland"},
                      ListCase{"WaylandOnly", {"", "", "wayland-0"}, "wayland"},
                      // X11's attempt fails at once and says so through Qt; Wayland's
                      // would write to the terminal itself.
                      ListCase{"Nothing", {"", "", ""}, "xcb"},
                      ListCase{"UsersChoiceStands", {"offscreen", ":0", "wayland-0"}, "offscreen"},
                      ListCase{"UsersListStands", {"wayland;xcb", ":0", ""}, "wayland;xcb"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LineCase {
  const char* name;
  DisplayEnvironment env;
  std::vector<const char*> available;
  const char* names;  // what the line must name
};

class NoPlatformLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(NoPlatformLineTest, NamesWhatIsMissing) {
  QStringList available;
  for (const char* k : GetParam().available) available << QString::fromLatin1(k);
  const QString line = app::NoPlatformLine(GetParam().env, available);
  EXPECT_TRUE(line.startsWith(QStringLiteral("kvadrel: "))) << line.toStdString();
  EXPECT_TRUE(line.contains(QString::fromUtf8(GetParam().names))) << line.toStdString();
  EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << line.toStdString();
}

const std::vector<const char*> kWithoutWayland = {"xcb", "offscreen", "minimal"};
const std::vector<const char*> kAll = {"xcb", "wayland", "wayland-egl", "offscreen"};

INSTANTIATE_TEST_SUITE_P(
    Startup, NoPlatformLineTest,
    ::testing::Values(
        // A compositor without Xwayland, and Qt without its Wayland plugin.
        LineCase{"WaylandWithoutPlugin", {"", "", "wayland-0"}, kWithoutWayland, "qt6-wayland"},
        LineCase{
            "WaylandAskedForWithoutPlugin", {"wayland", ":0", ""}, kWithoutWayland, "qt6-wayland"},
        // Only a Wayland plugin of another kind: Qt matches the key "wayland" exactly.
        LineCase{"OnlyWaylandEgl", {"", "", "wayland-0"}, {"xcb", "wayland-egl"}, "qt6-wayland"},
        LineCase{"XWithoutPlugin", {"", ":0", ""}, {"wayland", "offscreen"}, "libqt6gui6"},
        LineCase{"UnknownChoice", {"nonesuch:arg=1", ":0", ""}, kAll, "«nonesuch»"},
        LineCase{"NoDisplayAtAll", {"", "", ""}, kAll, "ни DISPLAY, ни WAYLAND_DISPLAY"},
        LineCase{"DisplayGone", {"", ":99", ""}, kAll, "DISPLAY=:99"},
        LineCase{"CompositorGone", {"", "", "wayland-9"}, kAll, "WAYLAND_DISPLAY=wayland-9"}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets a variable for one test and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// The platform choice and its start guard are X11's and Wayland's: on Windows Qt has one
// platform, and says itself when its plugin is missing.
#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif
constexpr char kNoGuardOnWindows[] = "Windows has no platform choice nor its start guard";

TEST(Startup, FindsThePlatformPluginsByTheirMetadata) {
  if (kWindows) GTEST_SKIP() << kNoGuardOnWindows;
  // A folder of the plugin path holding what only looks like a plugin, and a copy of a
  // real one under another name: the keys come from the metadata, not from file names.
  test::TempDir dir;
  test::WriteBytes(dir.File("libqnotaplugin.so"), "not an ELF file");
  const QString offscreen =
      QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqoffscreen.so");
  ASSERT_TRUE(QFile::copy(offscreen, QString::fromStdString(dir.File("libqrenamed.so"))));
  const ScopedEnv path("QT_QPA_PLATFORM_PLUGIN_PATH", QByteArray::fromStdString(dir.Dir()));
  const QStringList keys = app::AvailablePlatforms();
  EXPECT_TRUE(keys.contains(QStringLiteral("offscreen"))) << keys.join(',').toStdString();
  EXPECT_TRUE(keys.contains(QStringLiteral("xcb"))) << keys.join(',').toStdString();
  EXPECT_TRUE(keys.contains(QStringLiteral("minimal"))) << keys.join(',').toStdString();
  EXPECT_FALSE(keys.contains(QStringLiteral("notaplugin")));
  EXPECT_FALSE(keys.contains(QStringLiteral("renamed")));
  EXPECT_EQ(keys.count(QStringLiteral("offscreen")), 1);
}

// Starts an application as the program does, under the guard, in an environment of
// platforms or displays that are not there.
void StartWithout(const char* qpaPlatform) {
  qunsetenv("DISPLAY");
  qunsetenv("WAYLAND_DISPLAY");
  qputenv("QT_QPA_PLATFORM", qpaPlatform);
  app::ChoosePlatform();
  static int argc = 1;
  static char name[] = "kvadrel";
  static char* argv[] = {name, nullptr};
  const app::PlatformStartGuard guard;
  QGuiApplication app(argc, argv);
  std::exit(0);
}

TEST(StartupDeathTest, NoPlatformEndsWithTheLineAndStatusOne) {
  if (kWindows) GTEST_SKIP() << kNoGuardOnWindows;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartWithout("nonesuch;alsonone"), ::testing::ExitedWithCode(1),
              "kvadrel: .*«nonesuch», названного в QT_QPA_PLATFORM");
  // The line follows the environment as the user gave it, not the platforms chosen.
  EXPECT_EXIT(StartWithout(""), ::testing::ExitedWithCode(1),
              "kvadrel: .*ни DISPLAY, ни WAYLAND_DISPLAY");
}

std::vector<std::pair<QtMsgType, QString>> captured;
void Capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  captured.emplace_back(type, QString::fromUtf8(context.category) + QLatin1Char(':') + text);
}

TEST(Startup, WhatQtReportsOnTheWayIsPassedOnOncePlatformRuns) {
  captured.clear();
  const QtMessageHandler before = qInstallMessageHandler(Capture);
  const ScopedEnv platform("QT_QPA_PLATFORM", "nonesuch;offscreen");
  int argc = 1;
  char name[] = "kvadrel";
  char* argv[] = {name, nullptr};
  {
    std::optional<QGuiApplication> made;
    {
      const app::PlatformStartGuard guard;
      made.emplace(argc, argv);
      EXPECT_TRUE(captured.empty()) << "held back while the platform starts";
    }
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    bool passedOn = false;
    for (const auto& [type, text] : captured)
      if (type == QtWarningMsg && text.startsWith(QStringLiteral("qt.qpa.plugin:")) &&
          text.contains(QStringLiteral("\"nonesuch\"")))
        passedOn = true;
    EXPECT_TRUE(passedOn) << captured.size() << " messages";
    // The guard put the handler back.
    captured.clear();
    qWarning("after");
    ASSERT_EQ(captured.size(), 1u);
  }
  qInstallMessageHandler(before);
}

}  // namespace
