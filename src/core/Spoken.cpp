// SPDX-License-Identifier: MIT
#include "Spoken.h"

#include <vector>

#include "CodePage1251.h"
#include "Game.h"

namespace core::spoken {

namespace {

std::string Join(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The cells that hold a digit of the player's or the puzzle's (trial ones only, if so
// asked); a hint mark is the board's suggestion, not a digit written.
int Filled(const Board& b, bool trialOnly) {
  int n = 0;
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      const Cell& x = b(r, c);
      if (!x.Caption.empty() && x.Tag != 1 && (!trialOnly || x.FontColor == clWhite)) ++n;
    }
  return n;
}

}  // namespace

std::string CellName(const Board& board, int row, int col) {
  const Cell& cell = board(row, col);
  const bool filled = !cell.Caption.empty();
  std::string name = "Строка " + std::to_string(row) + ", столбец " + std::to_string(col) + ": " +
                     (filled ? Cp1251ToUtf8(cell.Caption) : std::string("пусто"));
  if (filled && cell.Tag == 1) name += ", подсказка";
  if (filled && cell.FontColor == clWhite) name += ", вариант";
  if (cell.Color == clRed) name += ", ошибка";
  return name;
}

std::string CellDescription(const Board& board, int row, int col,
                            const std::optional<std::string>& candidates) {
  const Cell& cell = board(row, col);
  std::vector<std::string> words;
  if (cell.Color == clRed && !cell.Caption.empty()) {
    // The first peer that holds it, so the player can go and look.
    std::string other;
    ForEachPeer(row, col, [&](int r, int c) {
      if (other.empty() && board(r, c).Caption == cell.Caption)
        other = "повтор: строка " + std::to_string(r) + ", столбец " + std::to_string(c);
    });
    words.push_back(other);
  }
  if (candidates) {
    // The status line's words, less the blank after the last digit.
    const std::string digits = Trimmed(*candidates);
    words.push_back(digits.empty() ? std::string("нет вариантов") : kCandidatesPrefix + digits);
  }
  return Join(words, ", ");
}

std::string CellName(const Game& game, int row, int col) { return CellName(game.Cells, row, col); }

std::string CellDescription(const Game& game, int row, int col) {
  std::optional<std::string> candidates;
  if (game.NHintsChecked && game.Cells(row, col).Caption.empty()) {
    candidates.emplace();
    game.GetCandidates(row, col, *candidates);
  }
  return CellDescription(game.Cells, row, col, candidates);
}

std::string CellWords(const Game& game, int row, int col) {
  return Join({CellName(game, row, col), CellDescription(game, row, col)}, ", ");
}

std::string BackOnTheBoard(const Game& game, int row, int col) {
  return "Игровое поле, " + CellWords(game, row, col);
}

std::string AfterClick(const Board& before, const Game& now, int row, int col) {
  const std::string end = Full(now.Cells) && !Full(before) ? FullBoard(now.Cells) : "";
  return Join({CellWords(now, row, col), end}, ". ");
}

std::string ButtonDown(int button) {
  return button == 0 ? std::string("Выбран ластик") : "Выбрана цифра " + std::to_string(button);
}

bool Full(const Board& board) { return Filled(board, false) == 81; }

std::string FullBoard(const Board& board) {
  int red = 0;
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c)
      if (board(r, c).Color == clRed) ++red;
  return red == 0 ? std::string("Поле заполнено, ошибок нет")
                  : "Поле заполнено, ошибок: " + std::to_string(red);
}

std::string Outcome(Command command, const Facts& facts, const Game& now) {
  const Board& before = facts.before;
  const Board& after = now.Cells;
  // The palette's switch to the eraser is seen, so it is told; the board's end too.
  const std::string eraser =
      facts.downBefore != SpeedButton0 && now.DownButton == SpeedButton0 ? "выбран ластик" : "";
  const std::string end = Full(after) && !Full(before) ? FullBoard(after) : "";
  auto told = [&](const std::string& news) {
    return Join({Join({news, eraser}, ", "), end}, ". ");
  };
  switch (command) {
    case Command::New:
      if (!facts.started) return "Новая игра не начата";
      if (Filled(after, false) == 0) return told("Новая игра: пустое поле");
      return told("Новая игра, цифр на поле: " + std::to_string(Filled(after, false)));
    case Command::Open:
      return told(after == before ? "Поле не изменилось" : "Открыта сохранённая игра");
    case Command::Save:
      return facts.started && !facts.failed ? "Игра сохранена" : "";
    case Command::Solve:
      return told(
          "Заполнено клеток: " + std::to_string(Filled(after, false) - Filled(before, false)) +
          ", осталось пустых: " + std::to_string(81 - Filled(after, false)));
    case Command::Variant:
      return now.NVariantChecked ? "Вариант включён" : "Вариант выключен";
    case Command::Accept:
      return told("Принято вариантов: " + std::to_string(Filled(before, true)));
    case Command::Cancel:
      return told("Удалено вариантов: " +
                  std::to_string(Filled(before, true) - Filled(after, true)));
    case Command::Hints:
      return now.NHintsChecked ? "Подсказки включены" : "Подсказки выключены";
  }
  return {};
}

}  // namespace core::spoken
