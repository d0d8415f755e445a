// SPDX-License-Identifier: MIT
// What a player who cannot see the board hears: the words of a cell, of the palette and
// of each command's outcome, decided here from the game's state so that a test without a
// display judges them. The front end only hands them to the screen reader. Texts are
// UTF-8; rows and columns are 1..9.
//
// A cell's name carries everything its look shows (what it holds and the states its
// colours show), since a screen reader reading a row reads only the cells' names; its
// description carries what only the status line or a closer look tells: where the digit
// it repeats stands, and its candidates.
#pragma once

#include <optional>
#include <string>

#include "Cell.h"

namespace core {

class Game;

namespace spoken {

// "Строка R, столбец C: D" with "пусто" for no caption, then the states: "подсказка" for
// a hint mark, "вариант" for a trial digit, "ошибка" for a red cell.
std::string CellName(const Board& board, int row, int col);
// candidates: the cell's candidate string where the status line would list it (an empty
// cell, hints on), else none. A red digit names the first of its peers that holds the
// same caption ("повтор: строка R, столбец C"); an empty cell lists its candidates
// ("Доступные варианты: 1 2 3", "нет вариантов").
std::string CellDescription(const Board& board, int row, int col,
                            const std::optional<std::string>& candidates);
// The two as the game's state gives them: the candidates only while hints are on.
std::string CellName(const Game& game, int row, int col);
std::string CellDescription(const Game& game, int row, int col);
// Name and description in one sentence, as a screen reader says a focused cell.
std::string CellWords(const Game& game, int row, int col);

// Where the keys act again once the menus have let go of them: "Игровое поле, " and the
// current cell's words.
std::string BackOnTheBoard(const Game& game, int row, int col);

// What a click on a cell is answered with: the cell's words, and when that click filled
// the board's last cell, the board's end.
std::string AfterClick(const Board& before, const Game& now, int row, int col);

// The palette button that went down: "Выбрана цифра D" or "Выбран ластик".
std::string ButtonDown(int button);

// Every cell holds a digit of the player's or the puzzle's (a hint mark is only the
// board's suggestion).
bool Full(const Board& board);
// "Поле заполнено, ошибок нет" or "Поле заполнено, ошибок: N" with N the red cells.
std::string FullBoard(const Board& board);

// The commands of the menu whose outcome is told.
enum class Command { New, Open, Save, Solve, Variant, Accept, Cancel, Hints };

// What a command found and left, as the front end saw it happen.
struct Facts {
  Board before;
  int downBefore = 0;   // the palette button down before the command
  bool started = true;  // New: the dialog chose a game (OK); Save: the player said Yes
  bool failed = false;  // an error was shown meanwhile
};

// The outcome of a command in one sentence, from the board as it was and the game as it
// is now; empty when nothing the player would see changed (a save refused).
std::string Outcome(Command command, const Facts& facts, const Game& now);

}  // namespace spoken
}  // namespace core
