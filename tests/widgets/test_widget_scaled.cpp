// SPDX-License-Identifier: MIT
// The stored placement on a scaled desktop. The section "SETTINGS" is in the screen's
// device pixels and holds the desktop's own pixels per inch, whatever Qt's scaling makes
// of them, so that a position stored at another pixels per inch is not applied. The run
// names its desktop in KVADREL_TEST_DESKTOP, dpi96 where unset (the build discovers the
// cases once for each):
// a screen of 1280 x 1024 device pixels at 96, 120 or 144 pixels per inch (the offscreen
// screen's logical DPI, as Xft.dpi is under X11), or at 96 with QT_SCALE_FACTOR=1.5, a
// scale asked of Qt alone.
#include <QByteArray>
#include <QScreen>
#include <cstdlib>
#include <string>

#include "WidgetTest.h"

namespace wt {
namespace {

struct Desktop {
  const char* name;
  QByteArray pixelsPerInch;  // what the section must hold
  QByteArray otherPixelsPerInch;
  // The frame's corner in Qt's pixels for the stored device corner 300,210.
  QPoint stored;
  // The design corner 191,107 of Qt's pixels, in device pixels, as the close stores it.
  QByteArray designStored;
};

const Desktop kDesktops[] = {
    {"dpi96", "96", "120", {300, 210}, "191,107,"},
    {"dpi120", "120", "96", {240, 168}, "239,134,"},
    {"dpi144", "144", "96", {200, 140}, "287,161,"},
    {"qtscale150", "96", "144", {200, 140}, "287,161,"},
};

// Qt reads its own scale once, as the application starts: before main.
const bool kScaleAsked = [] {
  const char* set = std::getenv("KVADREL_TEST_DESKTOP");
  return set && std::string(set) == "qtscale150" && qputenv("QT_SCALE_FACTOR", "1.5");
}();

class ScaledDesktop : public MainWindow {
 protected:
  void SetUp() override {
    if (kWindows) GTEST_SKIP() << kNoPlacementRecordOffscreen;
    MainWindow::SetUp();
    const char* set = std::getenv("KVADREL_TEST_DESKTOP");
    const std::string name = set ? set : "dpi96";
    for (const Desktop& d : kDesktops)
      if (d.name == name) desktop = &d;
    ASSERT_NE(desktop, nullptr) << name;
    ASSERT_EQ(kScaleAsked, name == "qtscale150");
  }

  void Store(const QByteArray& pixelsPerInch) const {
    WriteIni("[SETTINGS]\r\nShowCmd=1\r\nPixelsPerInch=" + pixelsPerInch +
             "\r\nNormPos=300,210,1000,800\r\n");
  }

  QByteArray Written(const QByteArray& key) const {
    for (const QByteArray& line : IniBytes().split('\n'))
      if (line.startsWith(key + "=")) return line.mid(key.size() + 1).trimmed();
    return "<none>";
  }

  const Desktop* desktop = nullptr;
};

TEST_F(ScaledDesktop, TheCloseWritesDevicePixelsAndTheDesktopsPixelsPerInch) {
  Open();
  EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(191, 107)) << "the design corner";
  form->windowHandle()->close();
  Close();
  EXPECT_EQ(Written("PixelsPerInch"), desktop->pixelsPerInch);
  EXPECT_TRUE(Written("NormPos").startsWith(desktop->designStored)) << Written("NormPos").data();
  EXPECT_NE(Written("NormPos(1280x1024)"), "<none>") << "keyed by the screen's device pixels";
  EXPECT_NE(Written("MinMaxPos(1280x1024)"), "<none>");
}

TEST_F(ScaledDesktop, AFileOfThisDesktopIsPlacedInDevicePixels) {
  Store(desktop->pixelsPerInch);
  Open();
  EXPECT_EQ(form->frameGeometry().topLeft(), desktop->stored);
  form->windowHandle()->close();
  Close();
  EXPECT_TRUE(Written("NormPos").startsWith("300,210,")) << Written("NormPos").data();
}

TEST_F(ScaledDesktop, AFileOfAnotherPixelsPerInchIsNotPlaced) {
  Store(desktop->otherPixelsPerInch);
  Open();
  EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(191, 107)) << "the design corner";
}

}  // namespace
}  // namespace wt
