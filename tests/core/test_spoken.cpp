// SPDX-License-Identifier: MIT
// What a player who cannot see the board hears, from the game's own state after real
// handlers: each cell's words, the palette's, and every command's outcome.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Boards.h"
#include "ScriptedHost.h"
#include "Spoken.h"

namespace {

using core::spoken::Command;

// A finished board, every row, column and box holding 1 to 9.
const test::Rows kSolved = {"534678912", "672195348", "198342567", "859761423", "426853791",
                            "713924856", "961537284", "287419635", "345286179"};

// A game of its own per case.
struct Play {
  void Write(int digit, int row, int col) {
    game.FormKeyPress(static_cast<char>('0' + digit));
    game.PanelClick(row, col);
  }
  // kSolved less the given cells, refreshed as the window's own start does.
  void SolvedLess(std::initializer_list<std::pair<int, int>> blanks) {
    test::Rows rows = kSolved;
    std::array<std::string, 9> lines;
    for (int r = 0; r < 9; ++r) lines[r] = rows[r];
    for (auto [r, c] : blanks) lines[r - 1][c - 1] = '.';
    for (int r = 0; r < 9; ++r) rows[r] = lines[r].c_str();
    test::SetCaptions(game, rows);
    game.SpeedButtonClick(core::SpeedButton0);
  }
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
};

TEST(Spoken, ACellsNameCarriesItsLookAndItsDescriptionTheRest) {
  struct Case {
    const char* what;
    std::function<void(Play&)> setup;
    int r, c;
    const char* name;
    const char* description;
  };
  const Case cases[] = {
      {"an empty cell lists its candidates", [](Play&) {}, 5, 5, "Строка 5, столбец 5: пусто",
       "Доступные варианты: 1 2 3 4 5 6 7 8 9"},
      {"a written digit", [](Play& t) { t.Write(5, 2, 2); }, 2, 2, "Строка 2, столбец 2: 5", ""},
      {"an empty peer loses the digit", [](Play& t) { t.Write(5, 2, 2); }, 2, 3,
       "Строка 2, столбец 3: пусто", "Доступные варианты: 1 2 3 4 6 7 8 9"},
      {"a hint mark",
       [](Play& t) {
         for (int d = 1; d <= 8; ++d) t.Write(d, 1, d);
       },
       1, 9, "Строка 1, столбец 9: 9, подсказка", ""},
      {"a trial digit",
       [](Play& t) {
         t.game.N_VariantClick();
         t.Write(7, 6, 6);
       },
       6, 6, "Строка 6, столбец 6: 7, вариант", ""},
      {"a digit repeated in its row names the other",
       [](Play& t) {
         t.Write(5, 2, 2);
         t.Write(5, 2, 6);
       },
       2, 6, "Строка 2, столбец 6: 5, ошибка", "повтор: строка 2, столбец 2"},
      {"and the other names it",
       [](Play& t) {
         t.Write(5, 2, 2);
         t.Write(5, 2, 6);
       },
       2, 2, "Строка 2, столбец 2: 5, ошибка", "повтор: строка 2, столбец 6"},
      {"a digit repeated in its column",
       [](Play& t) {
         t.Write(4, 1, 3);
         t.Write(4, 7, 3);
       },
       7, 3, "Строка 7, столбец 3: 4, ошибка", "повтор: строка 1, столбец 3"},
      {"a digit repeated in its box alone",
       [](Play& t) {
         t.Write(3, 4, 4);
         t.Write(3, 5, 5);
       },
       5, 5, "Строка 5, столбец 5: 3, ошибка", "повтор: строка 4, столбец 4"},
      {"a repeated trial digit",
       [](Play& t) {
         t.game.N_VariantClick();
         t.Write(7, 6, 6);
         t.Write(7, 6, 4);
       },
       6, 4, "Строка 6, столбец 4: 7, вариант, ошибка", "повтор: строка 6, столбец 6"},
      {"an empty cell without candidates",
       [](Play& t) {
         for (int d = 1; d <= 8; ++d) t.Write(d, 1, d);
         t.Write(9, 2, 9);
       },
       1, 9, "Строка 1, столбец 9: пусто, ошибка", "нет вариантов"},
      {"hints off: no colours, so no states and no candidates",
       [](Play& t) {
         t.Write(5, 2, 2);
         t.Write(5, 2, 6);
         t.game.NHintsClick();
       },
       2, 6, "Строка 2, столбец 6: 5", ""},
      {"a caption from a hand-edited file, in its code page",
       [](Play& t) {
         t.game.Cells(1, 1).Caption = "\xDF";
         t.game.SpeedButtonClick(core::SpeedButton0);
       },
       1, 1, "Строка 1, столбец 1: Я", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Play t;
    k.setup(t);
    EXPECT_EQ(core::spoken::CellName(t.game, k.r, k.c), k.name);
    EXPECT_EQ(core::spoken::CellDescription(t.game, k.r, k.c), k.description);
    const std::string words =
        std::string(k.name) + (*k.description ? std::string(", ") + k.description : "");
    EXPECT_EQ(core::spoken::CellWords(t.game, k.r, k.c), words);
  }
}

TEST(Spoken, ThePaletteSaysTheButtonDown) {
  EXPECT_EQ(core::spoken::ButtonDown(0), "Выбран ластик");
  EXPECT_EQ(core::spoken::ButtonDown(1), "Выбрана цифра 1");
  EXPECT_EQ(core::spoken::ButtonDown(9), "Выбрана цифра 9");
}

// The click that fills the last cell says the board's end after the cell.
TEST(Spoken, TheLastCellFilledEndsTheBoard) {
  struct Case {
    const char* what;
    int digit;
    const char* said;
  };
  const Case cases[] = {
      {"the right digit", 5, "Строка 1, столбец 1: 5. Поле заполнено, ошибок нет"},
      // 1 stands in row 1 at (1, 8) and in column 1 and the box at (3, 1).
      {"a repeated digit", 1,
       "Строка 1, столбец 1: 1, ошибка, повтор: строка 1, столбец 8. Поле заполнено, ошибок: 3"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Play t;
    t.SolvedLess({{1, 1}});
    ASSERT_FALSE(core::spoken::Full(t.game.Cells)) << "a hint mark is no digit written";
    const core::Board before = t.game.Cells;
    t.Write(k.digit, 1, 1);
    EXPECT_EQ(core::spoken::AfterClick(before, t.game, 1, 1), k.said);
  }
  // A click on a full board says the cell alone: the end was told already.
  Play t;
  t.SolvedLess({});
  const core::Board before = t.game.Cells;
  t.Write(5, 1, 1);
  EXPECT_EQ(core::spoken::AfterClick(before, t.game, 1, 1), "Строка 1, столбец 1: 5");
  // Nor does a cell written on a board still with gaps.
  Play u;
  u.SolvedLess({{1, 1}, {9, 9}});
  const core::Board gaps = u.game.Cells;
  u.Write(5, 1, 1);
  EXPECT_EQ(core::spoken::AfterClick(gaps, u.game, 1, 1), "Строка 1, столбец 1: 5");
}

TEST(Spoken, EveryCommandsOutcome) {
  struct Case {
    const char* what;
    std::function<void(Play&)> setup;
    Command command;
    std::function<void(Play&)> run;
    bool started;
    bool failed;
    const char* said;
  };
  auto five = [](Play& t) { t.Write(5, 2, 2); };  // 5 down, one digit on the board
  auto twoTrials = [](Play& t) {
    t.Write(3, 1, 1);
    t.game.N_VariantClick();
    t.Write(7, 5, 5);
    t.Write(8, 9, 9);
  };
  const Case cases[] = {
      {"new game cancelled on an empty board", [](Play&) {}, Command::New,
       [](Play& t) {
         t.host.dialogResults.push_back(core::ModalResult::Cancel);
         t.game.N1Click();
       },
       false, false, "Новая игра не начата"},
      {"new game cancelled over digits", five, Command::New,
       [](Play& t) {
         t.host.dialogResults.push_back(core::ModalResult::Cancel);
         t.game.N1Click();
       },
       false, false, "Новая игра не начата"},
      {"the empty field chosen", five, Command::New,
       [](Play& t) {
         t.host.level = 0;
         t.game.N1Click();
       },
       true, false, "Новая игра: пустое поле, выбран ластик"},
      {"the empty field chosen with the eraser already down", [](Play&) {}, Command::New,
       [](Play& t) {
         t.host.level = 0;
         t.game.N1Click();
       },
       true, false, "Новая игра: пустое поле"},
      {"open refused", five, Command::Open,
       [](Play& t) {
         t.host.yesNoAnswers.push_back(false);
         t.game.N5Click();
       },
       true, false, "Поле не изменилось"},
      {"saved", five, Command::Save, [](Play&) {}, true, false, "Игра сохранена"},
      {"save refused", five, Command::Save, [](Play&) {}, false, false, ""},
      {"save failed", five, Command::Save, [](Play&) {}, true, true, ""},
      {"solve on an empty board", five, Command::Solve, [](Play& t) { t.game.NSolveClick(); }, true,
       false, "Заполнено клеток: 0, осталось пустых: 80, выбран ластик"},
      {"solve that fills the board",
       [](Play& t) {
         t.SolvedLess({{1, 1}, {2, 5}, {5, 5}, {9, 1}, {9, 9}});
         t.game.FormKeyPress('4');
       },
       Command::Solve, [](Play& t) { t.game.NSolveClick(); }, true, false,
       "Заполнено клеток: 5, осталось пустых: 0, выбран ластик. Поле заполнено, ошибок нет"},
      {"trial mode on", five, Command::Variant, [](Play& t) { t.game.N_VariantClick(); }, true,
       false, "Вариант включён"},
      {"trial mode off", [](Play& t) { t.game.N_VariantClick(); }, Command::Variant,
       [](Play& t) { t.game.N_VariantClick(); }, true, false, "Вариант выключен"},
      {"two trial digits accepted", twoTrials, Command::Accept, [](Play& t) { t.game.N12Click(); },
       true, false, "Принято вариантов: 2, выбран ластик"},
      {"two trial digits removed", twoTrials, Command::Cancel, [](Play& t) { t.game.N13Click(); },
       true, false, "Удалено вариантов: 2, выбран ластик"},
      {"nothing to remove, the eraser down already", [](Play& t) { t.game.FormKeyPress('0'); },
       Command::Cancel, [](Play& t) { t.game.N13Click(); }, true, false, "Удалено вариантов: 0"},
      {"hints off", five, Command::Hints, [](Play& t) { t.game.NHintsClick(); }, true, false,
       "Подсказки выключены"},
      {"hints on", [](Play& t) { t.game.NHintsClick(); }, Command::Hints,
       [](Play& t) { t.game.NHintsClick(); }, true, false, "Подсказки включены"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Play t;
    k.setup(t);
    core::spoken::Facts facts{t.game.Cells, t.game.DownButton, k.started, k.failed};
    k.run(t);
    EXPECT_EQ(core::spoken::Outcome(k.command, facts, t.game), k.said);
  }
}

}  // namespace
