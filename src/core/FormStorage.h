// SPDX-License-Identifier: MIT
// The stored settings of the main window: its placement and the tick of "Подсказки",
// in the section "SETTINGS" of the ini file, read and written at the moments the
// window's life gives (create, show, a granted close, destroy, "Выход").
#pragma once

#include <optional>
#include <string>

#include "Host.h"

namespace core {

class FormStorage {
 public:
  std::string IniFileName;
  std::string IniSeedFileName;  // IniFile's seedFileName
  std::string IniSection = "SETTINGS";
  bool Active = true;
  int Version = 0;

  // Reads the section and applies it to the window through the host and to the tick
  // of "Подсказки". Never throws and never writes.
  void RestoreFormPlacement(PlacementHost& host, bool& nhintsChecked);

  // Writes the section. Throws IniWriteError; nothing is written then.
  void SaveFormPlacement(PlacementHost& host, bool nhintsChecked);

  // The window events the storage watches by itself. Errors go to host.ShowError.
  void FormShow(Host& host, bool& nhintsChecked);
  void FormCloseGranted(Host& host, bool nhintsChecked);
  void FormDestroy(Host& host, bool nhintsChecked);

 private:
  bool restored_ = false;  // a restore happened since creation
  bool savedSinceRestore_ = false;
  bool destroying_ = false;  // "Visible" is written as "1" while destroying
  // The placement as the last restore read it, each field the window's own where the
  // file had none; written back where the window system cannot tell the placement.
  std::optional<WindowPlacement> asRead_;
  int ppiAsRead_ = 0;
};

}  // namespace core
