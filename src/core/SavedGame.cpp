// SPDX-License-Identifier: MIT
// The one saved game: 81 keys "r_c" in the section "SAVED GAME" of the ini file.
#include "Game.h"
#include "IniFile.h"

namespace core {

namespace {
constexpr const char* kSection = "SAVED GAME";

std::string KeyOf(int row, int col) {
  return {static_cast<char>('0' + row), '_', static_cast<char>('0' + col)};
}
}  // namespace

void Game::N4Click() {
  if (!host_.AskYesNo("Сохранение игры", "Ранее сохраненная игра будет потеряна.\rСохранить игру?"))
    return;
  try {
    IniFile ini(IniFileName, IniSeedFileName);
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) ini.WriteString(kSection, KeyOf(r, c), Cells(r, c).Caption);
    // All 81 keys land in one update, so a failed save leaves the old game whole.
    ini.UpdateFile();
  } catch (const IniWriteError& e) {
    host_.ShowError(e.what());
  }
}

void Game::N5Click() {
  if (!host_.AskYesNo("Открытие игры", "Текущая игра будет потеряна.\rОткрыть сохраненную игру?"))
    return;
  const IniFile ini(IniFileName, IniSeedFileName);
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      Cell& cell = Cells(r, c);
      // Taken as the file holds it: a hand-edited file can put any text in a cell.
      cell.Caption = ini.ReadString(kSection, KeyOf(r, c), "");
      cell.Tag = 0;
      cell.FontColor = clBlack;
    }
  SetDown(SpeedButton0);
  SpeedButtonClick(SpeedButton0);
}

}  // namespace core
