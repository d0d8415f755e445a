// SPDX-License-Identifier: MIT
// The one saved game ("Сохранить", "Открыть"), through Game against a scripted host.
// The moments at which the window's life reads and writes the settings are with the
// settings, in test_formstorage.cpp.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Boards.h"
#include "Files.h"
#include "Game.h"
#include "IniFile.h"
#include "ScriptedHost.h"

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

namespace fs = std::filesystem;
using test::clBlack;
using test::clWhite;
using test::FileSizeLimit;
using test::ReadBytes;
using test::WriteBytes;
using TempFolder = test::TempDir;
// The file of these cases is the one beside the folder given, whichever the build keeps.
constexpr core::IniPlacement kBeside = core::IniPlacement::BesideExecutable;

const std::string kSaveQuestion =
    "Сохранение игры|Ранее сохраненная игра будет потеряна.\rСохранить игру?";
const std::string kOpenQuestion =
    "Открытие игры|Текущая игра будет потеряна.\rОткрыть сохраненную игру?";

const test::Rows kEmpty = {".........", ".........", ".........", ".........", ".........",
                           ".........", ".........", ".........", "........."};

class SavedGame : public testing::Test {
 protected:
  SavedGame() { game.FormCreate(folder.Dir(), kBeside); }

  const std::string& Path() const { return game.IniFileName; }

  // The section as a save writes it for these rows.
  static std::string Section(const test::Rows& rows) {
    std::string s = "[SAVED GAME]\r\n";
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c) {
        const char ch = rows[r - 1][c - 1];
        s += std::to_string(r) + "_" + std::to_string(c) + "=" +
             (ch == '.' ? std::string() : std::string(1, ch)) + "\r\n";
      }
    return s;
  }

  TempFolder folder;
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
};

TEST_F(SavedGame, TheFileLivesInTheGivenFolder) {
  EXPECT_EQ(Path(), folder.Dir() + (kWindows ? "\\kvadrel.ini" : "/kvadrel.ini"));
  // However the folder is spelt: with its last separator or without, and on Windows
  // with the system's separators or with '/' as Qt gives it.
  std::string slashes = folder.Dir();
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  std::vector<std::pair<std::string, std::string>> spellings = {
      {slashes, slashes + "/kvadrel.ini"}, {slashes + "/", slashes + "/kvadrel.ini"}};
  if (kWindows) {
    spellings.emplace_back(folder.Dir(), folder.Dir() + "\\kvadrel.ini");
    spellings.emplace_back(folder.Dir() + "\\", folder.Dir() + "\\kvadrel.ini");
  }
  for (const auto& [given, file] : spellings) {
    test::ScriptedHost otherHost;
    core::Game other(otherHost, random);
    other.FormCreate(given, kBeside);
    EXPECT_EQ(other.IniFileName, file) << given;
  }
}

TEST_F(SavedGame, AnsweringNoToSaveWritesNothing) {
  test::SetCaptions(game, {"5........", ".........", ".........", ".........", ".........",
                           ".........", ".........", ".........", "........."});
  host.yesNoAnswers = {false};
  game.N4Click();
  EXPECT_EQ(host.questions, std::vector<std::string>{kSaveQuestion});
  EXPECT_FALSE(fs::exists(Path()));

  const std::string old = Section(kEmpty);
  WriteBytes(Path(), old);
  host.yesNoAnswers = {false};
  game.N4Click();
  EXPECT_EQ(ReadBytes(Path()), old);
}

TEST_F(SavedGame, AnsweringNoToOpenChangesNothing) {
  WriteBytes(Path(), Section({"123456789", ".........", ".........", ".........", ".........",
                              ".........", ".........", ".........", "........."}));
  test::SetCaptions(game, {"5........", ".........", ".........", ".........", ".........",
                           ".........", ".........", ".........", "........."});
  game.FormKeyPress('5');  // puts "5" down and selects it
  const core::Board before = game.Cells;
  host.yesNoAnswers = {false};
  game.N5Click();
  EXPECT_EQ(host.questions, std::vector<std::string>{kOpenQuestion});
  EXPECT_EQ(game.Cells, before);
  EXPECT_EQ(game.SelectedButton, 5);
  EXPECT_EQ(game.DownButton, 5);
}

TEST_F(SavedGame, SaveWritesTheEightyOneCaptionsRowByRowAndLeavesTheBoard) {
  const test::Rows rows = {"5.3......", ".........", "..9......", ".........", "....1....",
                           ".........", ".........", ".........", "8.......2"};
  test::SetCaptions(game, rows);
  game.SpeedButtonClick(3);
  const core::Board before = game.Cells;
  game.N4Click();
  EXPECT_EQ(host.questions, std::vector<std::string>{kSaveQuestion});
  EXPECT_EQ(ReadBytes(Path()), Section(rows));
  EXPECT_EQ(game.Cells, before) << "saving runs no refresh";
  EXPECT_EQ(game.SelectedButton, 3);
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(SavedGame, HintMarksAndTrialEntriesComeBackAsBlackEntries) {
  test::SetCaptions(game, {"12345678.", ".........", ".........", ".........", ".........",
                           ".........", ".........", ".........", "........."});
  game.SpeedButtonClick(core::SpeedButton0);
  ASSERT_EQ(game.Cells(1, 9).Caption, "9");
  ASSERT_EQ(game.Cells(1, 9).Tag, 1) << "the refresh wrote a hint mark";
  game.N_VariantClick();  // trial mode
  game.SpeedButtonClick(3);
  game.PanelClick(5, 5);
  ASSERT_EQ(game.Cells(5, 5).FontColor, clWhite) << "a trial entry";
  game.N4Click();

  test::SetCaptions(game, {".........", "...7.....", ".........", ".........", ".........",
                           ".........", ".........", ".........", "........."});
  game.SpeedButtonClick(3);
  game.N5Click();
  EXPECT_EQ(host.questions, (std::vector<std::string>{kSaveQuestion, kOpenQuestion}));
  EXPECT_EQ(test::CaptionRows(game),
            test::Join({"123456789", ".........", ".........", ".........", "....3....",
                        ".........", ".........", ".........", "........."}));
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
      EXPECT_EQ(game.Cells(r, c).Tag, 0);
      if (!game.Cells(r, c).Caption.empty()) {
        EXPECT_EQ(game.Cells(r, c).FontColor, clBlack);
        EXPECT_EQ(game.Cells(r, c).Color, test::clGray) << "refreshed: a filled cell is grey";
      }
    }
  EXPECT_EQ(game.SelectedDigit, 0) << "the eraser is selected";
  EXPECT_EQ(game.SelectedButton, core::SpeedButton0);
  EXPECT_EQ(game.DownButton, core::SpeedButton0);
  EXPECT_TRUE(game.NVariantChecked) << "trial mode stays on";

  const std::string opened = test::CaptionRows(game);
  game.N13Click();  // "Отменить" right after opening removes nothing
  EXPECT_EQ(test::CaptionRows(game), opened);
}

TEST_F(SavedGame, OpeningPutsSavedDigitsOverHintMarks) {
  WriteBytes(Path(), Section({"........5", ".........", ".........", ".........", ".........",
                              ".........", ".........", ".........", "........."}));
  test::SetCaptions(game, {"12345678.", ".........", ".........", ".........", ".........",
                           ".........", ".........", ".........", "........."});
  game.SpeedButtonClick(core::SpeedButton0);
  ASSERT_EQ(game.Cells(1, 9).Tag, 1);
  game.N5Click();
  EXPECT_EQ(game.Cells(1, 9).Caption, "5");
  EXPECT_EQ(game.Cells(1, 9).Tag, 0);
  EXPECT_EQ(game.Cells(1, 1).Caption, "");
}

struct MissingCase {
  const char* name;
  const char* file;  // nullptr: no file
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class OpenMissing : public SavedGame, public testing::WithParamInterface<MissingCase> {};

TEST_P(OpenMissing, EmptiesTheBoard) {
  if (GetParam().file) WriteBytes(Path(), GetParam().file);
  test::SetCaptions(game, {"123456789", "4........", ".........", ".........", ".........",
                           ".........", ".........", ".........", "........9"});
  game.N5Click();
  EXPECT_EQ(test::CaptionRows(game), test::Join(kEmpty));
  EXPECT_TRUE(host.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenMissing,
    testing::Values(MissingCase{"NoFile", nullptr},
                    MissingCase{"OnlySettings", "[SETTINGS]\r\nFormVersion=0\r\n"},
                    MissingCase{"EmptyFile", ""},
                    MissingCase{"OtherSpelling", "[SAVED  GAME]\r\n1_1=5\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SavedGame, OpenTakesEachValueAsTheFileHoldsIt) {
  WriteBytes(Path(), "[saved game]\n1_1= 12 \n1_2=\"7\"\n2_1=\xC0\n3_3\n9_9=;x\n1_1=4\n");
  game.N5Click();
  EXPECT_EQ(game.Cells(1, 1).Caption, "12");
  EXPECT_EQ(game.Cells(1, 2).Caption, "7");
  EXPECT_EQ(game.Cells(2, 1).Caption, "\xC0");
  EXPECT_EQ(game.Cells(3, 3).Caption, "") << "a line without '=' is no key";
  EXPECT_EQ(game.Cells(9, 9).Caption, ";x");
  EXPECT_EQ(game.Cells(5, 5).Caption, "") << "a key deleted by hand opens empty";
}

TEST_F(SavedGame, SaveAndSettingsKeepEachOthersSection) {
  game.FormClose();
  const std::string settings = ReadBytes(Path());
  ASSERT_EQ(settings.rfind("[SETTINGS]\r\n", 0), 0u);

  test::SetCaptions(game, {"1........", ".........", ".........", ".........", ".........",
                           ".........", ".........", ".........", "........."});
  game.N4Click();
  const std::string both = ReadBytes(Path());
  EXPECT_EQ(both,
            settings + Section({"1........", ".........", ".........", ".........", ".........",
                                ".........", ".........", ".........", "........."}));

  host.placement.NormalPosition = {10, 20, 566, 469};
  game.FormClose();
  const std::string moved = ReadBytes(Path());
  EXPECT_EQ(moved.substr(moved.find("[SAVED GAME]")), both.substr(both.find("[SAVED GAME]")));
  EXPECT_NE(moved, both);
}

TEST_F(SavedGame, FailedSaveShowsTheErrorAndLeavesTheOldFileWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no per-process file size limit to make the write fail";
#endif
  const std::string old = Section(kEmpty) + "[SETTINGS]\r\nFormVersion=0\r\n";
  WriteBytes(Path(), old);
  test::SetCaptions(game, {"123456789", "456789123", "789123456", "214365897", "365897214",
                           "897214365", "531642978", "642978531", "978531642"});
  const core::Board before = game.Cells;
  {
    FileSizeLimit limit(old.size() + 16);  // room for the old file only
    game.N4Click();
  }
  EXPECT_EQ(host.errors, std::vector<std::string>{"Unable to write to " + Path()});
  EXPECT_EQ(ReadBytes(Path()), old) << "no key of the saved game changed";
  EXPECT_EQ(game.Cells, before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Dir()), fs::directory_iterator()), 1)
      << "no temporary file is left";
}

TEST_F(SavedGame, DirectoryWhereTheFileShouldBe) {
  fs::create_directory(Path());
  test::SetCaptions(game, {"5........", ".........", ".........", ".........", ".........",
                           ".........", ".........", ".........", "........."});
  game.N4Click();
  EXPECT_EQ(host.errors, std::vector<std::string>{"Unable to write to " + Path()});
  game.N5Click();  // reads as no file
  EXPECT_EQ(test::CaptionRows(game), test::Join(kEmpty));
  EXPECT_EQ(host.errors.size(), 1u);
}

}  // namespace
