// SPDX-License-Identifier: MIT
// Window life, cell input, the status text and trial mode.
#include "Game.h"

#include <algorithm>
#include <utility>

#include "IniFile.h"
#include "IniLocation.h"

namespace core {

Game::Game(Host& host, RandomSource& random) : host_(host), random_(random) {}

// ---- Window life ------------------------------------------------------------

void Game::FormCreate(const std::string& exeDir, IniPlacement placement) {
  // Decided once: every read and write uses it.
  IniLocation location = IniLocationFor(exeDir, placement);
  IniFileName = std::move(location.fileName);
  IniSeedFileName = std::move(location.seedFileName);
  FormStorage1.IniFileName = IniFileName;
  FormStorage1.IniSeedFileName = IniSeedFileName;
  // Before the first refresh, so the first picture follows the stored hints setting.
  FormStorage1.RestoreFormPlacement(host_.Placement(), NHintsChecked);
  SpeedButtonClick(SpeedButton0);
}

void Game::FormShow() { FormStorage1.FormShow(host_, NHintsChecked); }

void Game::FormClose() { FormStorage1.FormCloseGranted(host_, NHintsChecked); }

void Game::FormDestroy() { FormStorage1.FormDestroy(host_, NHintsChecked); }

void Game::N2Click() {
  try {
    FormStorage1.SaveFormPlacement(host_.Placement(), NHintsChecked);
  } catch (const IniWriteError& e) {
    host_.ShowError(e.what());
    return;  // the window stays open
  }
  host_.CloseWindow();
}

// ---- Cell input -------------------------------------------------------------

void Game::FormKeyPress(char key) {
  if (key < '0' || key > '9') return;
  SpeedButtonDown(key - '0');
}

void Game::SpeedButtonDown(int button) {
  SetDown(button);
  SpeedButtonClick(button);
}

void Game::PanelClick(int row, int col) {
  Cell& cell = Cells(row, col);
  if (SelectedDigit != 0) {
    cell.Caption = std::string(1, static_cast<char>('0' + SelectedDigit));
    cell.Tag = 0;
    cell.FontColor = NVariantChecked ? clWhite : clBlack;
  } else {
    cell.Caption.clear();
  }
  SpeedButtonClick(SelectedButton);
}

void Game::PanelMouseDown(int row, int col, bool rightHeld) {
  if (!NHintsChecked) return;
  if (rightHeld) {
    const std::string candidates = CompactCandidates(row, col);
    Cell& cell = Cells(row, col);
    if (candidates.size() == 1 && !cell.Caption.empty() && cell.FontColor != clBlack) {
      cell.Caption = candidates;
      cell.Color = clGray;
      cell.FontColor = NVariantChecked ? clWhite : clBlack;
      cell.Tag = 0;
    }
  }
  SpeedButtonClick(SelectedButton);
}

// ---- Status text ------------------------------------------------------------

void Game::PanelMouseMove(int row, int col) {
  StatusText.clear();
  if (!NHintsChecked) return;
  const Cell& cell = Cells(row, col);
  if (!cell.Caption.empty() && cell.Tag != 1) return;
  std::string candidates;
  GetCandidates(row, col, candidates);
  StatusText = kCandidatesPrefix + candidates;  // candidate strings are plain ASCII
}

void Game::SpeedButtonMouseMove() { StatusText.clear(); }

// ---- Trial mode -------------------------------------------------------------

void Game::N_VariantClick() { NVariantChecked = !NVariantChecked; }

void Game::N12Click() {
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) Cells(r, c).FontColor = clBlack;
  SetDown(SpeedButton0);
  SpeedButtonClick(SpeedButton0);
}

void Game::N13Click() {
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c)
      if (Cells(r, c).FontColor == clWhite) Cells(r, c).Caption.clear();
  SetDown(SpeedButton0);
  SpeedButtonClick(SpeedButton0);
}

}  // namespace core
