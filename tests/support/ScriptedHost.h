// SPDX-License-Identifier: MIT
// A Host for tests: answers questions and the new-game dialog from a script and
// records what the game asked of the window system.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "Host.h"

namespace test {

class ScriptedHost : public core::Host, public core::PlacementHost {
 public:
  // Script.
  std::deque<bool> yesNoAnswers;                // empty: answer Yes
  std::deque<core::ModalResult> dialogResults;  // empty: OK
  int level = 0;                                // the dialog's radio group item index
  // Shown normally (show command 1) at the design position, 556 x 449 with its frame.
  core::WindowPlacement placement{0, 1, {-1, -1}, {-1, -1}, {191, 107, 191 + 556, 107 + 449}};
  bool minimized = false;
  int screenWidth = 1024, screenHeight = 768, ppi = 96;
  bool positionsKnown = true;  // false: a window system that cannot tell the placement

  // Record.
  std::vector<std::string> questions;  // caption + "|" + text
  std::vector<std::string> errors;
  int dialogShown = 0;
  int processMessages = 0;
  int overlayChanges = 0;
  int progressRepaints = 0;
  int closeRequests = 0;
  int placementsSet = 0;
  int minimizePosted = 0;
  std::vector<core::WindowState> statesSet;

  bool AskYesNo(const std::string& caption, const std::string& text) override {
    questions.push_back(caption + "|" + text);
    if (yesNoAnswers.empty()) return true;
    bool a = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return a;
  }
  core::ModalResult ShowNewGameDialog() override {
    ++dialogShown;
    if (dialogResults.empty()) return core::ModalResult::OK;
    auto r = dialogResults.front();
    dialogResults.pop_front();
    return r;
  }
  int NewGameLevel() override { return level; }
  void ProcessMessages() override { ++processMessages; }
  void OverlayChanged() override { ++overlayChanges; }
  void RepaintProgress() override { ++progressRepaints; }
  void ShowError(const std::string& message) override { errors.push_back(message); }
  void CloseWindow() override { ++closeRequests; }
  core::PlacementHost& Placement() override { return *this; }
  core::WindowPlacement GetWindowPlacement() override { return placement; }
  void SetWindowPlacement(const core::WindowPlacement& p) override {
    placement = p;
    ++placementsSet;
  }
  void SetWindowState(core::WindowState s) override { statesSet.push_back(s); }
  void PostMinimize() override { ++minimizePosted; }
  bool ApplicationMinimized() override { return minimized; }
  int ScreenWidth() override { return screenWidth; }
  int ScreenHeight() override { return screenHeight; }
  int PixelsPerInch() override { return ppi; }
  bool PositionsKnown() override { return positionsKnown; }
};

}  // namespace test
