// SPDX-License-Identifier: MIT
// The main window's state and every handler of it, without a window.
//
// The front end forwards each event to the handler of the same name and then repaints
// from the public state below. Palette buttons are numbered by their digit; button 0 is
// the eraser SpeedButton0. Rows and columns are 1..9, row first.
#pragma once

#include <string>

#include "Cell.h"
#include "FormStorage.h"
#include "Host.h"
#include "IniLocation.h"
#include "SolvedGrid.h"

namespace core {

namespace detail {
class DigitCounts;
}

inline constexpr int SpeedButton0 = 0;

// The overlay's progress bar: a position outside the range is ignored, as the bar does.
struct ProgressBar {
  int Min = 0;
  int Max = 100;
  int Position = 1;
  void SetPosition(int value) {
    if (value >= Min && value <= Max) Position = value;
  }
};

// How candidates are computed. Fast takes counting shortcuts where they give the same
// result as the text removal; Text always removes text. Tests compare the two.
enum class CandidatePath { Fast, Text };

class Game {
 public:
  Game(Host& host, RandomSource& random);

  // The window's state, read by the front end after every handler.
  Board Cells;
  int SelectedDigit = 0;
  int SelectedButton = SpeedButton0;
  int DownButton = SpeedButton0;  // the palette button that is down
  bool NHintsChecked = true;      // "Подсказки"
  bool NSolveEnabled = true;      // "Решить"
  bool NVariantChecked = false;   // "Вариант": trial mode
  std::string StatusText;         // UTF-8
  bool Panel2Visible = false;     // the generator's overlay
  ProgressBar Progress;
  std::string IniFileName;
  std::string IniSeedFileName;  // read until IniFileName exists (IniLocation.h)
  FormStorage FormStorage1;
  CandidatePath Candidates = CandidatePath::Fast;

  // Window life. exeDir is the folder of the running executable; FormCreate sets
  // IniFileName (and IniSeedFileName) from it once (IniLocation.h). A test of one
  // placement names it, so that it holds whichever the build chose.
  void FormCreate(const std::string& exeDir, IniPlacement placement = BuiltIniPlacement());
  void FormShow();
  void FormClose();  // a close request was granted
  void FormDestroy();

  // Input.
  void FormKeyPress(char key);
  // A palette button goes down, by a click or by its key: the group raises the others and
  // the button's click handler runs. A button already down stays down and runs it again.
  void SpeedButtonDown(int button);
  void SpeedButtonClick(int button);  // also the board refresh
  void SpeedButtonMouseMove();
  void PanelClick(int row, int col);
  // rightHeld: the right button is among the buttons held at the press.
  void PanelMouseDown(int row, int col, bool rightHeld);
  void PanelMouseMove(int row, int col);

  // Menu.
  void N1Click();         // "Новая"
  void NSolveClick();     // "Решить"
  void N5Click();         // "Открыть"
  void N4Click();         // "Сохранить"
  void N_VariantClick();  // "Вариант"
  void N12Click();        // "Принять"
  void N13Click();        // "Отменить"
  void NHintsClick();     // "Подсказки"
  void N2Click();         // "Выход"

  // The candidate string of (row, col): "1 2 3 4 5 6 7 8 9 " less each peer's caption
  // followed by a blank.
  void GetCandidates(int row, int col, std::string& result) const;
  // The same without blanks; its length is the number of candidates.
  std::string CompactCandidates(int row, int col) const;
  void ShowGrid(const GridText& text);
  bool CheckFullAndShow(const GridText& text);

 private:
  void SetDown(int button) { DownButton = button; }
  // The counts, where given, are those of the board's captions and are kept up to date
  // by the pass; without them the pass compares and removes text.
  void ResetPass();
  void HighlightPass();
  void ConflictPass(const detail::DigitCounts* counts);
  void HintMarkPass(detail::DigitCounts* counts);
  int SolverPass(detail::DigitCounts* counts);
  void ProgressStep();

  Host& host_;
  RandomSource& random_;
};

// The prefix of the status text over a cell with candidates.
inline constexpr const char* kCandidatesPrefix = "Доступные варианты: ";

}  // namespace core
