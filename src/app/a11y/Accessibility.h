// SPDX-License-Identifier: MIT
// The main window as assistive tools (screen readers) see it on the desktop's
// accessibility bus: Qt's plumbing only. What the player hears is decided by the core
// (Spoken.h); this file hands it over.
//
// The board is one table of 9 rows and 9 columns whose children are the 81 cell panels,
// row by row, each named and described by the core's words. The palette buttons are
// radio buttons named by their digit, the eraser "Ластик". Every action is a click as the
// mouse makes it, through the same widget events and so through the game, and only where
// the mouse could click at that moment. Nothing here paints or takes Qt's keyboard focus.
// Rows and columns are 1..9 in names, 0..8 in Qt's table calls.
//
// While an assistive tool is active, and only then, the board has a current cell that only
// the bus sees: it reports the focused state while the board has the keyboard and sends
// the focus event when it moves, so a screen reader reads it. The arrow keys move it,
// Space and Enter click it, with Shift they press the right button, as the mouse does.
// Every result is announced by a notification that is in no tree and never painted:
// screen readers speak a notification shown by any object, while they drop the name
// changes of cells.
#pragma once

#include <QAccessible>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <string>
#include <utility>

class QAccessibleEvent;
class QKeyEvent;
class TForm1;

namespace app {

class NoticeAccessible;

// Installs the interfaces of the window's own widgets and the filter of the events on
// their way to the bus; before the first widget exists, since Qt keeps the interface it
// made first for each widget.
void InstallAccessibility();

// The window's side of the bus: whether a tool listens, the current cell, its keys and
// the announcements. One per main window, which owns it.
class Accessibility : public QObject, public QAccessible::ActivationObserver {
 public:
  // After the window's controls and menu exist.
  explicit Accessibility(TForm1* window);
  ~Accessibility() override;

  // Whether an assistive tool listens on the bus now: the platform's answer at the start,
  // then every change it reports to the activation observers (through which a test, too,
  // tells the window that a tool has come).
  bool ToolActive() const { return toolActive_; }
  // Where the events for assistive tools go: the bus, unless a test reads them itself
  // (Qt's own update handler sees no event while the platform has no tool).
  using EventSink = void (*)(QAccessibleEvent* event);
  void SetEventSink(EventSink sink) { sink_ = sink; }  // nullptr: the bus
  void Send(QAccessibleEvent& event);

  // The current cell's row and column, 1..9.
  std::pair<int, int> Current() const { return {row_, col_}; }
  // Whether the bus shows this cell focused now.
  bool Focused(const QObject* cell) const;

  // After every repaint from the game: the bus hears which cells' words changed.
  void BoardShown();
  // Runs a menu command (run: its handler and the repaint); then the cells' change events
  // of the command go out, the bus focus goes back to the current cell and the outcome
  // (outcome(): the core's sentence, empty for none) is announced: the news is the last
  // of it.
  void RunCommand(const std::function<void()>& run, const std::function<std::string()>& outcome);

  // The generator's progress, thinned out on its way to the bus; false: dropped.
  bool PassOn(QAccessibleEvent* event);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void accessibilityActiveChanged(bool active) override;

 private:
  bool Key(const QKeyEvent* event);
  void MoveTo(int row, int col);
  void Press(Qt::MouseButton button);
  // Sends the focus event of the current cell, if the board has the keyboard.
  void Focus();
  // Spoken now if the window is active; else once it is, after the focus event.
  void Announce(const QString& text);
  // The focus back to the current cell, news told, and the cell's words; once the window
  // is active if it is not yet.
  void Return(QString news);
  void Show(QString text);
  QString CurrentWords() const;
  // Whether the menus have just given the keyboard back to the board.
  void CheckMenus();

  TForm1* window_;
  bool toolActive_ = false;
  EventSink sink_ = nullptr;

  static constexpr int kNotices = 4;
  std::array<std::pair<QObject*, NoticeAccessible*>, kNotices> notices_{};
  int next_ = 0;
  int row_ = 1, col_ = 1;
  QString pending_;  // said once the window is active again
  // The window lost the activation and has not had it back from the window system yet,
  // though Qt may call it active again as soon as a modal window closes.
  bool away_ = false;
  // The window was activated and the focus has not come back to the current cell since.
  bool returnDue_ = false;
  // A command runs: the cells' events wait for its end, and no cell claims the focus, so
  // that a screen reader coming back from its dialog reads no cell the command is about
  // to change.
  bool holding_ = false;
  // The words of each cell as the bus last heard of them (name, and the description less
  // the candidates, which change with every digit and would flood a screen reader).
  std::array<std::pair<std::string, std::string>, 81> told_{};
  // The menu bar or a menu had the keyboard when last looked at.
  bool inMenus_ = false;
  bool menusCheckDue_ = false;
  // Alt keys from the window system whose copy from Qt's bus bridge has not come yet.
  int altCopiesDue_ = 0;
  // The generator's bar, by tenths.
  int lastTenth_ = -1;
};

}  // namespace app
