// SPDX-License-Identifier: MIT
// The main window Form1: the board, the palette, the menu, the status line and the
// generator's overlay, over the game core.
//
// The window decides nothing. Every event goes to the core handler of the same name and
// is followed by UpdateFromGame, which brings every control up to date from the core's
// state. The window is also the core's Host: its questions, the new-game dialog, the
// message pump and the error display; its placement unit (Placement.h) answers for the
// window placement. Coordinates are client pixels (below the menu bar) at 96 pixels per
// inch; rows and columns are 1..9.
#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <memory>

#include "Game.h"
#include "Host.h"
#include "Placement.h"
#include "Spoken.h"
#if defined(Q_OS_WIN)
#include "WindowsInput.h"
#include "WindowsPlacement.h"
#endif

class QAction;
class QButtonGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class BackingPanel;
class BevelPanel;
class CellPanel;
class ClientArea;
class PaletteButton;
class ShadowLabel;
class TForm2;
namespace app {
class BlockedPress;
class OverlayClicks;
class Accessibility;
}  // namespace app

class TForm1 : public QMainWindow, public core::Host {
  Q_OBJECT

 public:
  // random: the program's pseudo-random source, which the window only hands to the game;
  // it must outlive the window. exeDir: the folder taken as the executable's, ending in
  // '/'; empty means the folder of the running executable. Its kvadrel.ini is used when
  // it can take the file (IniLocation.h).
  explicit TForm1(core::RandomSource& random, const QString& exeDir = QString(),
                  QWidget* parent = nullptr);
  ~TForm1() override;

  // The new-game dialog, created after this window; without one the window makes its own
  // once its first picture is drawn.
  void SetForm2(TForm2* form2) { form2_ = form2; }

  core::Game& Game() { return game_; }
  const core::Game& Game() const { return game_; }

  // Every control from the core's state.
  void UpdateFromGame();

  // The controls, by their designer names.
  ClientArea* Client() const { return client_; }
  CellPanel* Cell(int row, int col) const { return Cells[row][col]; }
  PaletteButton* SpeedButton(int digit) const { return SpeedButtons[digit]; }
  QLabel* StatusText() const { return statusText_; }
  // The window's side of the accessibility bus.
  app::Accessibility* Reader() const { return reader_; }

  // Whether the keys of the board (the digits, and a screen reader's keys of the current
  // cell) are the board's: no menu, menu bar, dialog or box has the keyboard.
  bool BoardHasTheKeyboard() const;
  // Whether a menu is open or the menu bar has the keyboard with an item highlighted.
  bool MenusHaveTheKeyboard() const;

  // core::Host
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  core::ModalResult ShowNewGameDialog() override;
  int NewGameLevel() override;
  void ProcessMessages() override;
  void OverlayChanged() override;
  void RepaintProgress() override;
  void ShowError(const std::string& message) override;
  void CloseWindow() override;
  core::PlacementHost& Placement() override { return placement_; }

 public:
  void setVisible(bool visible) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateControls();
  void CreateMenu();
  TForm2* Dialog();
  void BringBackModal();
  // Runs one handler of the game, then repaints from it.
  template <class F>
  void Run(F handler);
  // Runs a menu command, then tells assistive tools its outcome.
  template <class F>
  void RunCommand(core::spoken::Command command, F handler);

#if defined(Q_OS_WIN)
  app::WindowsPlacement placement_;  // the system's own placement record
#else
  app::Placement placement_;
#endif
  core::Game game_;

  ClientArea* client_ = nullptr;
  std::array<PaletteButton*, 10> SpeedButtons{};
  QButtonGroup* palette_ = nullptr;
  ShadowLabel* RxLabel1 = nullptr;
  BackingPanel* Panel1 = nullptr;
  CellPanel* Cells[10][10] = {};  // [row][col], 1..9
  QStatusBar* StatusBar1 = nullptr;
  QLabel* statusText_ = nullptr;
  BevelPanel* Panel2 = nullptr;
  QLabel* Label1 = nullptr;
  QProgressBar* ProgressBar = nullptr;

  QAction* N3 = nullptr;
  QAction* NSolve = nullptr;
  QAction* N5 = nullptr;
  QAction* N4 = nullptr;
  QAction* N_Variant = nullptr;
  QAction* N12 = nullptr;
  QAction* N13 = nullptr;
  QAction* NHints = nullptr;
  QAction* N2 = nullptr;

  TForm2* form2_ = nullptr;
  std::unique_ptr<TForm2> ownForm2_;

  app::Accessibility* reader_ = nullptr;  // a child of the window
  // What the player answered while the last command ran, for its outcome.
  core::ModalResult lastDialog_ = core::ModalResult::Cancel;
  bool lastAnswer_ = false;
  int errorsShown_ = 0;

  bool shown_ = false;
  bool placedOnScreen_ = false;

  // Mouse presses go to what lay under the pointer when they happened (MouseInput.h).
  app::OverlayClicks* overlayClicks_ = nullptr;
  std::unique_ptr<app::BlockedPress> blockedPress_;
#if defined(Q_OS_WIN)
  std::unique_ptr<app::OverlayMessages> overlayMessages_;
#endif
};
