// The main window as assistive tools (screen readers) see it on the desktop's
// accessibility bus.
//
// The board is one table of 9 rows and 9 columns whose children are the 81 cell panels,
// row by row. A cell is named "Строка R, столбец C: D" by its row, column and caption as
// shown ("пусто" for none) and described by the words of what its colours and tag show.
// The palette buttons are radio buttons named by their digit, the eraser "Ластик". Every
// action is a click as the mouse makes it, through the same widget events and so through
// the game, and only where the mouse could click at that moment. Nothing here paints or
// takes the keyboard focus. Rows and columns are 1..9 in names, 0..8 in Qt's table calls.
#pragma once

#include <QString>

#include "Cell.h"

class CellPanel;

namespace app {

// Installs the interfaces of the window's own widgets; before the first of them exists,
// since Qt keeps the interface it made first for each widget.
void InstallAccessibility();

// What the bus shows of cell (row, col) in this state, caption as shown.
QString CellAccessibleName(int row, int col, const QString& caption);
QString CellAccessibleDescription(const core::Cell& cell);

// Tells the bus what changed of a cell's name and description since `before`.
void AnnounceCellChange(CellPanel* cell, const core::Cell& before, const QString& captionBefore);

}  // namespace app
