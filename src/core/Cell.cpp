// SPDX-License-Identifier: MIT
#include "Cell.h"

namespace core {

std::string PanelName(int row, int col) {
  std::string name = "Panel_r_c";
  name[6] = static_cast<char>('0' + row);
  name[8] = static_cast<char>('0' + col);
  return name;
}

bool CellFromPanelName(std::string_view name, int& row, int& col) {
  if (name.size() < 9) return false;
  const char r = name[6];
  const char c = name[8];
  if (r < '1' || r > '9' || c < '1' || c > '9') return false;
  row = r - '0';
  col = c - '0';
  return true;
}

}  // namespace core
