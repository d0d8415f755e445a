// SPDX-License-Identifier: MIT
// Helpers of the widget tests: the application object, a main window over a folder of
// its own, the painted colours of a cell, and answering modal boxes from inside their
// event loops. Everything runs on Qt's offscreen platform with real widgets; mouse and
// key input goes through the window system layer (QTest's QPA path), as a user's would.
#pragma once

#define QTEST_QPA_MOUSE_HANDLING 1

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>

#include "Boards.h"
#include "CellPanel.h"
#include "Colours.h"
#include "Controls.h"
#include "CountedRandom.h"
#include "PrivateHome.h"
#include "QtPrinters.h"
#include "Unit1.h"
#include "Unit2.h"

namespace wt {

// Built for Windows, the tests run under Wine, still on Qt's offscreen platform. Some of
// what they check is not there on Windows, and those cases skip with the reason:
#if defined(_WIN32)
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif
// The placement record is the system's own on Windows (GetWindowPlacement), and the
// offscreen platform gives the window no system window to hold one: the sessions of
// kvadrel.exe under Wine check the placement there.
inline constexpr char kNoPlacementRecordOffscreen[] =
    "on Windows the placement is the system's record of a native window, which the "
    "offscreen platform does not make; the Wine sessions check it";
// Qt's offscreen platform resolves no face on Windows (its fonts are the windows
// platform's), so what fonts the windows get and what fits is seen in the Wine sessions.
inline constexpr char kNoFacesOffscreen[] =
    "Qt's offscreen platform on Windows has no font database: no face resolves";

// Whether this run sees only DejaVu Sans (KVADREL_TEST_LEAN_FONTS set): a lean system, on
// which none of the faces the windows ask for is installed.
bool LeanFonts();

// Answers each modal window that opens while it lives, in order, with the next handler;
// a modal window beyond the handlers is a failure and is closed so that no test hangs.
class ModalAnswerer : public QObject {
 public:
  using Handler = std::function<void(QWidget*)>;
  explicit ModalAnswerer(std::vector<Handler> handlers);
  ~ModalAnswerer() override;
  int Answered() const { return answered_; }

 private:
  void Poll();
  std::vector<Handler> handlers_;
  int answered_ = 0;
  QPointer<QWidget> current_;  // the modal window last answered
  int pollsSinceAnswer_ = 0;
  QTimer timer_;
};

// What a message box showed, recorded by the handlers below.
struct BoxSeen {
  QString title, text;
  int icon = -1;
  QStringList buttons;
  QString defaultButton;
};

// Handlers: record the box, then press the given button (QMessageBox::StandardButton).
ModalAnswerer::Handler PressBoxButton(int standardButton, BoxSeen* seen = nullptr);

// Window coordinates of a point of a widget, for input through the window.
QPoint InWindow(QWidget* w, QPoint local);
// Real input through the window system layer of w's window.
void MouseMove(QWidget* w, QPoint local);
void MouseClick(QWidget* w, Qt::MouseButton button, QPoint local = {});
void MousePress(QWidget* w, Qt::MouseButton button, QPoint local = {});
void MouseRelease(QWidget* w, Qt::MouseButton button, QPoint local = {});
void Type(QWidget* window, char key, Qt::KeyboardModifiers mods = Qt::NoModifier);
void Key(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);

// The painted cell.
QImage Painted(QWidget* w);
// A pixel inside the bevel, clear of the caption; a QColor, so that a failure names it.
QColor Background(const QImage& img);
// The number of pixels inside the bevel with exactly this colour.
int PixelsOf(const QImage& img, const QColor& color);
inline int PixelsOf(const QImage& img, QRgb color) { return PixelsOf(img, QColor(color)); }
// A core colour as the widgets paint it.
inline QColor Rgb(core::TColor c) { return QColor(static_cast<QRgb>(c)); }

// A main window over a temporary folder taken as its executable's, with its dialog.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the window (reading the folder's ini file) and shows it.
  void Open(bool show = true);
  // The window Open makes; a fixture may make a window that watches more.
  virtual std::unique_ptr<TForm1> MakeForm();
  void Close();  // destroys both windows

  // The window's kvadrel.ini: beside the folder given as the executable's, or in the
  // package's build the per-user one of the test's private home (PrivateHome.h).
  QString IniPath() const;
  // The folder that holds it, made if it is not there yet.
  QString IniFolder() const;
  QByteArray IniBytes() const;
  void WriteIni(const QByteArray& bytes) const;

  CellPanel* Cell(int r, int c) const { return form->Cell(r, c); }
  PaletteButton* Button(int d) const { return form->SpeedButton(d); }
  QString Status() const { return form->StatusText()->text(); }
  QAction* Action(const char* name) const;
  QWidget* Child(const char* name) const;
  core::Game& game() { return form->Game(); }

  // Types the digit and clicks the cell with the left button.
  void Write(int r, int c, int digit);

  QTemporaryDir dir;
  // Seeded from a counter, so a generation repeats, and bounded, so a generator that
  // cannot accept any cell fails instead of drawing for ever.
  test::CountedRandom random;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<TForm2> form2;
};

}  // namespace wt
