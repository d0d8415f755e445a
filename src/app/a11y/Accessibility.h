// SPDX-License-Identifier: MIT
// The main window as assistive tools (screen readers) see it on the desktop's
// accessibility bus.
//
// The board is one table of 9 rows and 9 columns whose children are the 81 cell panels,
// row by row. A cell is named "Строка R, столбец C: D" by its row, column and caption as
// shown ("пусто" for none) and described by the words of what its colours and tag show.
// The palette buttons are radio buttons named by their digit, the eraser "Ластик". Every
// action is a click as the mouse makes it, through the same widget events and so through
// the game, and only where the mouse could click at that moment. Nothing here paints or
// takes Qt's keyboard focus. Rows and columns are 1..9 in names, 0..8 in Qt's table calls.
//
// While an assistive tool is active, and only then, the board has a current cell that only
// the bus sees: it reports the focused state while the window is active and sends the focus
// event when it moves, so a screen reader reads it. The arrow keys move it, Space and Enter
// click it, with Shift they press the right button, as the mouse does. Every result is
// announced by a notification that is in no tree and never painted: screen readers speak a
// notification shown by any object, while they drop the name changes of cells.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Cell.h"

class CellPanel;
class QAccessibleEvent;
class QWidget;
class TForm1;

namespace app {

// Installs the interfaces of the window's own widgets; before the first of them exists,
// since Qt keeps the interface it made first for each widget.
void InstallAccessibility();

// What the bus shows of cell (row, col) in this state, caption as shown.
QString CellAccessibleName(int row, int col, const QString& caption);
// candidates: the cell's candidate string where the status line would list it (an empty
// cell, hints on), else none.
QString CellAccessibleDescription(const core::Cell& cell,
                                  const std::optional<std::string>& candidates = std::nullopt);

// Whether an assistive tool listens on the bus now.
bool AssistiveToolActive();
// Where the events for assistive tools go: the bus, unless a test reads them itself
// (Qt's own update handler sees no event while the platform has no tool).
using ToolEventSink = void (*)(QAccessibleEvent* event);
void SetToolEventSink(ToolEventSink sink);  // nullptr: the bus

// Gives the window its current cell, its keys and its announcements. Once, after its
// controls exist.
void InstallCurrentCell(TForm1* window);
// The current cell's row and column, 1..9.
std::pair<int, int> CurrentCellOf(const TForm1* window);

// The board commands whose outcome is announced.
enum class BoardCommand { New, Open, Solve, Accept, Cancel, Hints };
// Runs a command that changes the whole board (run: its handler and the repaint); then
// the cells' change events of the command go out, the bus focus goes back to the current
// cell and the outcome is announced in one sentence, from the board as it was and as it
// is: the news is the last of it.
void RunBoardCommand(TForm1* window, BoardCommand command, const std::function<void()>& run);

// Tells the bus what changed of a cell's name and description since `before`.
void AnnounceCellChange(CellPanel* cell, const core::Cell& before, const QString& captionBefore);

}  // namespace app
