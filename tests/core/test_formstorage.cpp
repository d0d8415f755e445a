// SPDX-License-Identifier: MIT
// The stored settings: the section "SETTINGS" as a save writes it, as a restore
// applies it to the window, and the moments of the window's life that read and write
// it (the storage's own, then the whole game's).
#include <gtest/gtest.h>
#include <stdlib.h>
// The system's header before the placement's: none of its macros may meet a name there.
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Files.h"
#include "FormStorage.h"
#include "Game.h"
#include "IniFile.h"
#include "ScriptedHost.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using core::Rect;
using core::WindowState;
using test::ReadBytes;
using test::WriteBytes;
using TempFolder = test::TempDir;
// The file of these cases is the one beside the folder given, whichever the build keeps.
constexpr core::IniPlacement kBeside = core::IniPlacement::BesideExecutable;

// The window as ScriptedHost starts it: at (191, 107), 556 x 449 with its frame.
constexpr Rect kDesign{191, 107, 191 + 556, 107 + 449};

class Settings : public testing::Test {
 protected:
  Settings() { storage.IniFileName = path; }

  void File(const std::string& settingsLines) {
    WriteBytes(path, "[SETTINGS]\r\n" + settingsLines);
  }
  void Restore() { storage.RestoreFormPlacement(host, hints); }
  std::string Read(const char* key) {
    return core::IniFile(path).ReadString("SETTINGS", key, "<none>");
  }

  TempFolder folder;
  const std::string path = folder.File("kvadrel.ini");
  test::ScriptedHost host;
  core::FormStorage storage;
  bool hints = true;
};

TEST_F(Settings, FirstCloseWithoutFileWritesTheTenKeysInOrder) {
  Restore();
  EXPECT_EQ(host.placementsSet, 0) << "nothing stored: the window keeps its design position";
  EXPECT_EQ(host.placement.NormalPosition, kDesign);
  EXPECT_EQ(host.statesSet, std::vector<WindowState>{WindowState::Normal});
  EXPECT_EQ(host.minimizePosted, 0);
  EXPECT_TRUE(hints);

  storage.FormCloseGranted(host, hints);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(ReadBytes(path),
            "[SETTINGS]\r\n"
            "FormVersion=0\r\n"
            "Flags=0\r\n"
            "ShowCmd=1\r\n"
            "PixelsPerInch=96\r\n"
            "MinMaxPos(1024x768)=-1,-1,-1,-1\r\n"
            "MinMaxPos=-1,-1,-1,-1\r\n"
            "NormPos(1024x768)=191,107,747,556\r\n"
            "NormPos=191,107,747,556\r\n"
            "Visible=0\r\n"
            "NHints_Checked=True\r\n");
}

TEST_F(Settings, SaveWritesWhatTheWindowIsNow) {
  Restore();
  host.placement = {2, 1, {-32000, -32000}, {-4, -4}, {10, -20, 566, 429}};  // shown normally
  host.minimized = true;  // closed from the taskbar
  host.screenWidth = 1920;
  host.screenHeight = 1080;
  host.ppi = 120;
  storage.SaveFormPlacement(host, false);
  EXPECT_EQ(ReadBytes(path),
            "[SETTINGS]\r\n"
            "FormVersion=0\r\n"
            "Flags=2\r\n"
            "ShowCmd=2\r\n"
            "PixelsPerInch=120\r\n"
            "MinMaxPos(1920x1080)=-32000,-32000,-4,-4\r\n"
            "MinMaxPos=-32000,-32000,-4,-4\r\n"
            "NormPos(1920x1080)=10,-20,566,429\r\n"
            "NormPos=10,-20,566,429\r\n"
            "Visible=0\r\n"
            "NHints_Checked=False\r\n");
}

TEST_F(Settings, SaveKeepsTheSavedGameAndOtherScreenSizes) {
  const std::string game = "[SAVED GAME]\r\n1_1=5\r\n1_2=\r\n";
  WriteBytes(path, game +
                       "[SETTINGS]\r\nNormPos(800x600)=1,2,3,4\r\nMinMaxPos(800x600)=5,6,7,8\r\n"
                       "FormVersion=0\r\n");
  Restore();
  storage.SaveFormPlacement(host, true);
  const std::string after = ReadBytes(path);
  EXPECT_EQ(after.substr(0, game.size()), game);
  EXPECT_EQ(Read("NormPos(800x600)"), "1,2,3,4");
  EXPECT_EQ(Read("MinMaxPos(800x600)"), "5,6,7,8");
  EXPECT_EQ(Read("NormPos(1024x768)"), "191,107,747,556");

  // "Выход" saves twice with the same values: the second save changes nothing.
  storage.SaveFormPlacement(host, true);
  EXPECT_EQ(ReadBytes(path), after);
}

TEST_F(Settings, RoundTripMovesTheWindowKeepingItsSize) {
  Restore();
  host.placement.NormalPosition = {300, 200, 856, 649};
  storage.SaveFormPlacement(host, false);

  test::ScriptedHost next;  // the next start, with the design placement and another size
  next.placement.NormalPosition = {191, 107, 191 + 600, 107 + 500};
  core::FormStorage again;
  again.IniFileName = path;
  bool nextHints = true;
  again.RestoreFormPlacement(next, nextHints);
  EXPECT_EQ(next.placementsSet, 1);
  EXPECT_EQ(next.placement.NormalPosition, (Rect{300, 200, 900, 700}));
  EXPECT_EQ(next.placement.ShowCmd, 1) << "shown normally";
  EXPECT_FALSE(nextHints);
}

struct PositionCase {
  const char* name;
  std::string lines;  // of the section
  int screenW, screenH;
  Rect expected;  // the placement afterwards
  core::Point minPos, maxPos;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class Position : public Settings, public testing::WithParamInterface<PositionCase> {};

// Off the screen or not, the rectangle goes to the window system as stored: only the
// window system knows every screen, and it keeps the window on one.
TEST_P(Position, IsTakenFromTheRightKeysAtTheWindowsOwnSize) {
  File(GetParam().lines);
  host.screenWidth = GetParam().screenW;
  host.screenHeight = GetParam().screenH;
  Restore();
  EXPECT_EQ(host.placement.NormalPosition, GetParam().expected);
  EXPECT_EQ(host.placement.MinPosition, GetParam().minPos);
  EXPECT_EQ(host.placement.MaxPosition, GetParam().maxPos);
  const Rect& r = host.placement.NormalPosition;
  EXPECT_EQ(r.Right - r.Left, 556) << "the size never changes";
  EXPECT_EQ(r.Bottom - r.Top, 449);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Stored, Position,
    testing::Values(
        PositionCase{"PlainKeys", "NormPos=100,50,0,0\r\nMinMaxPos=1,2,3,4\r\n", 1024, 768,
                     {100, 50, 656, 499}, {1, 2}, {3, 4}},
        PositionCase{"ScreenSizeKeysFirst",
                     "NormPos=100,50,0,0\r\nNormPos(800x600)=20,30,0,0\r\n", 800, 600,
                     {20, 30, 576, 479}, {-1, -1}, {-1, -1}},
        PositionCase{"OtherScreenSizeFallsBackToPlain",
                     "NormPos=100,50,0,0\r\nNormPos(800x600)=20,30,0,0\r\n", 1024, 768,
                     {100, 50, 656, 499}, {-1, -1}, {-1, -1}},
        PositionCase{"EmptyScreenSizeKeyFallsBack", "NormPos(1024x768)=\r\nNormPos=5,6,7,8\r\n",
                     1024, 768, {5, 6, 561, 455}, {-1, -1}, {-1, -1}},
        PositionCase{"WordsAtCommasAndBlanks", "NormPos= 40 ,, 60 ,\r\nMinMaxPos=7  8\r\n", 1024,
                     768, {40, 60, 596, 509}, {7, 8}, {0, 0}},
        PositionCase{"UnreadableWordsAreCurrentPosition", "NormPos=x,$zz\r\n", 1024, 768,
                     kDesign, {-1, -1}, {-1, -1}},
        PositionCase{"HexadecimalWords", "NormPos=$10,0x20\r\n", 1024, 768, {16, 32, 572, 481},
                     {-1, -1}, {-1, -1}},
        PositionCase{"NegativeButVisible", "NormPos=-100,-50,0,0\r\n", 1024, 768,
                     {-100, -50, 456, 399}, {-1, -1}, {-1, -1}},
        PositionCase{"FarLeftAndAbove", "NormPos=-5000,-5000,0,0\r\n", 1024, 768,
                     {-5000, -5000, -4444, -4551}, {-1, -1}, {-1, -1}},
        PositionCase{"FarRightAndBelow", "NormPos=3000,5000,0,0\r\n", 1024, 768,
                     {3000, 5000, 3556, 5449}, {-1, -1}, {-1, -1}},
        PositionCase{"OffToTheRightOnly", "NormPos=1024,100,0,0\r\n", 1024, 768,
                     {1024, 100, 1580, 549}, {-1, -1}, {-1, -1}},
        PositionCase{"LargestIntegers", "NormPos=2147483647,-2147483648,0,0\r\n", 1024, 768,
                     {2147483647 - 556, -2147483647 - 1, 2147483647, -2147483647 - 1 + 449},
                     {-1, -1}, {-1, -1}},
        PositionCase{"ScreenSmallerThanWindow", "NormPos=900,900,0,0\r\n", 400, 300,
                     {900, 900, 1456, 1349}, {-1, -1}, {-1, -1}},
        PositionCase{"HugeNumbersAreUnreadable", "NormPos=99999999999,77\r\n", 1024, 768,
                     {191, 77, 747, 526}, {-1, -1}, {-1, -1}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(Settings, FlagsAreKeptAsRead) {
  File("Flags=3\r\nNormPos=10,10,0,0\r\n");
  Restore();
  EXPECT_EQ(host.placement.Flags, 3);
  host.placement.Flags = 0;
  File("Flags=junk\r\nNormPos=10,10,0,0\r\n");
  Restore();
  EXPECT_EQ(host.placement.Flags, 0) << "unreadable: the window's own flags";
}

TEST_F(Settings, PixelsPerInchMismatchKeepsThePositionButNotTheRest) {
  File("PixelsPerInch=120\r\nNormPos=10,10,0,0\r\nShowCmd=3\r\nNHints_Checked=False\r\n");
  Restore();
  EXPECT_EQ(host.placementsSet, 0);
  EXPECT_EQ(host.placement.NormalPosition, kDesign);
  EXPECT_EQ(host.statesSet, std::vector<WindowState>{WindowState::Maximized});
  EXPECT_FALSE(hints);
}

TEST_F(Settings, NoPositionTextAppliesNoPlacement) {
  File("PixelsPerInch=96\r\nFlags=1\r\n");
  Restore();
  EXPECT_EQ(host.placementsSet, 0);
}

TEST_F(Settings, NegativeFormVersionRestoresNothingAndTheNextSaveWritesZero) {
  File("FormVersion=-1\r\nNormPos=10,10,0,0\r\nShowCmd=3\r\nNHints_Checked=False\r\n");
  Restore();
  EXPECT_EQ(host.placementsSet, 0);
  EXPECT_TRUE(host.statesSet.empty());
  EXPECT_TRUE(hints);
  storage.SaveFormPlacement(host, hints);  // the restore still counts
  EXPECT_EQ(Read("FormVersion"), "0");
  EXPECT_EQ(ReadBytes(path).substr(0, 27), "[SETTINGS]\r\nFormVersion=0\r\n");
}

// Where the window system can neither tell nor honour a position, what the window
// reports is made up: the save writes back, field by field, what the restore read.
struct WriteBackCase {
  const char* name;
  std::string file;                               // the section's lines before the start
  std::string flags, showCmd, ppi, minMax, norm;  // what the save writes
};

class WriteBack : public Settings, public testing::WithParamInterface<WriteBackCase> {};

TEST_P(WriteBack, StoresThePlacementAsRead) {
  const WriteBackCase& c = GetParam();
  host.positionsKnown = false;
  if (!c.file.empty()) File(c.file);
  Restore();
  storage.FormShow(host, hints);  // the show's restore reads the same again
  // What the window system reports meanwhile: a corner it chose, and its shadow.
  host.placement = {0, 3, {7, 7}, {0, 0}, {0, 0, 616, 521}};
  host.minimized = true;
  host.ppi = 96;
  storage.SaveFormPlacement(host, true);
  EXPECT_EQ(Read("FormVersion"), "0");
  EXPECT_EQ(Read("Flags"), c.flags);
  EXPECT_EQ(Read("ShowCmd"), c.showCmd);
  EXPECT_EQ(Read("PixelsPerInch"), c.ppi);
  EXPECT_EQ(Read("MinMaxPos(1024x768)"), c.minMax);
  EXPECT_EQ(Read("MinMaxPos"), c.minMax);
  EXPECT_EQ(Read("NormPos(1024x768)"), c.norm);
  EXPECT_EQ(Read("NormPos"), c.norm);
  EXPECT_EQ(Read("NHints_Checked"), "True");
}

INSTANTIATE_TEST_SUITE_P(
    NoPositions, WriteBack,
    testing::Values(
        WriteBackCase{"Everything",
                      "Flags=2\r\nShowCmd=3\r\nPixelsPerInch=96\r\nMinMaxPos=-1,-1,-8,-8\r\n"
                      "NormPos=297,170,843,627\r\n",
                      "2", "3", "96", "-1,-1,-8,-8", "297,170,843,627"},
        // Not applied under another resolution, and still not lost.
        WriteBackCase{"OtherPixelsPerInch",
                      "ShowCmd=1\r\nPixelsPerInch=120\r\nNormPos=1200,900,1895,1461\r\n", "0", "1",
                      "120", "-1,-1,-1,-1", "1200,900,1895,1461"},
        // The key of this screen size wins, as in the restore, and goes under both.
        WriteBackCase{"ScreenSizeKey",
                      "PixelsPerInch=96\r\nNormPos(1024x768)=10,20,566,469\r\nNormPos=5,5,9,9\r\n",
                      "0", "1", "96", "-1,-1,-1,-1", "10,20,566,469"},
        // A rectangle the restore does not apply is still the one stored.
        WriteBackCase{"EmptyRectangle", "PixelsPerInch=96\r\nNormPos=300,200,300,200\r\n", "0", "1",
                      "96", "-1,-1,-1,-1", "300,200,300,200"},
        WriteBackCase{"MinimisedStaysMinimised", "ShowCmd=2\r\nPixelsPerInch=96\r\n", "0", "2",
                      "96", "-1,-1,-1,-1", "191,107,747,556"},
        // Nothing stored: the window's designed place, nothing the window system said.
        WriteBackCase{"NoFile", "", "0", "1", "96", "-1,-1,-1,-1", "191,107,747,556"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShowCmdCase {
  const char* name;
  const char* value;
  WindowState state;
  int minimizes;
};

void PrintTo(const ShowCmdCase& c, std::ostream* os) { *os << c.name; }

class ShowCmd : public Settings, public testing::WithParamInterface<ShowCmdCase> {};

TEST_P(ShowCmd, MapsToTheWindowState) {
  File(std::string("ShowCmd=") + GetParam().value + "\r\n");
  Restore();
  EXPECT_EQ(host.statesSet, std::vector<WindowState>{GetParam().state});
  EXPECT_EQ(host.minimizePosted, GetParam().minimizes);
}

// 1, 5 and 9 are normal, 2, 6 and 7 minimised, 3 maximised, anything else normal.
INSTANTIATE_TEST_SUITE_P(
    Values, ShowCmd,
    testing::Values(ShowCmdCase{"ZeroIsNormal", "0", WindowState::Normal, 0},
                    ShowCmdCase{"OneNormal", "1", WindowState::Normal, 0},
                    ShowCmdCase{"TwoMinimised", "2", WindowState::Normal, 1},
                    ShowCmdCase{"ThreeMaximised", "3", WindowState::Maximized, 0},
                    ShowCmdCase{"FourIsNormal", "4", WindowState::Normal, 0},
                    ShowCmdCase{"FiveNormal", "5", WindowState::Normal, 0},
                    ShowCmdCase{"SixMinimised", "6", WindowState::Normal, 1},
                    ShowCmdCase{"SevenMinimised", "7", WindowState::Normal, 1},
                    ShowCmdCase{"NineNormal", "9", WindowState::Normal, 0},
                    ShowCmdCase{"NegativeIsNormal", "-2", WindowState::Normal, 0},
                    ShowCmdCase{"HexadecimalThreeMaximised", "$3", WindowState::Maximized, 0},
                    ShowCmdCase{"WordIsNormal", "two", WindowState::Normal, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct HintsCase {
  const char* name;
  const char* value;  // nullptr: no key
  bool before, after;
};

void PrintTo(const HintsCase& c, std::ostream* os) { *os << c.name; }

class HintsSetting : public Settings, public testing::WithParamInterface<HintsCase> {};

TEST_P(HintsSetting, IsReadWithoutRegardToCaseAndBlanks) {
  File(GetParam().value ? std::string("NHints_Checked=") + GetParam().value + "\r\n" : "");
  hints = GetParam().before;
  Restore();
  EXPECT_EQ(hints, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Spellings, HintsSetting,
                         testing::Values(HintsCase{"False", "False", true, false},
                                         HintsCase{"SmallLetters", "false", true, false},
                                         HintsCase{"CapitalsAndBlanks", "  TRUE  ", false, true},
                                         HintsCase{"QuotedMixedCase", "\" fAlSe \"", true, false},
                                         HintsCase{"True", "True", false, true},
                                         HintsCase{"OtherWordKeepsTrue", "no", true, true},
                                         HintsCase{"OtherWordKeepsFalse", "no", false, false},
                                         HintsCase{"NumberKeepsTrue", "0", true, true},
                                         HintsCase{"EmptyKeepsTrue", "", true, true},
                                         HintsCase{"EmptyKeepsFalse", "", false, false},
                                         HintsCase{"LongerWordKeepsFalse", "Truex", false, false},
                                         HintsCase{"NoKeyKeepsFalse", nullptr, false, false},
                                         HintsCase{"NoKeyKeepsTrue", nullptr, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Moments ---------------------------------------------------------------------

TEST_F(Settings, NothingIsSavedBeforeARestore) {
  storage.SaveFormPlacement(host, true);
  storage.FormCloseGranted(host, true);
  storage.FormDestroy(host, true);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Settings, InactiveStorageSavesOnlyWhenAskedAndWithoutARestore) {
  storage.Active = false;
  storage.FormShow(host, hints);
  storage.FormCloseGranted(host, hints);
  storage.FormDestroy(host, hints);
  EXPECT_TRUE(host.statesSet.empty());
  EXPECT_FALSE(fs::exists(path));
  storage.SaveFormPlacement(host, hints);
  EXPECT_EQ(Read("Visible"), "0");
}

TEST_F(Settings, ShowRestoresAgain) {
  File("ShowCmd=3\r\n");
  Restore();
  storage.FormShow(host, hints);
  EXPECT_EQ(host.statesSet,
            (std::vector<WindowState>{WindowState::Maximized, WindowState::Maximized}));
}

TEST_F(Settings, DestroyAfterACloseWritesNothing) {
  Restore();
  storage.FormCloseGranted(host, hints);
  const std::string afterClose = ReadBytes(path);
  host.placement.NormalPosition = {1, 2, 557, 451};
  storage.FormDestroy(host, hints);
  EXPECT_EQ(ReadBytes(path), afterClose);
  EXPECT_EQ(Read("Visible"), "0");
}

TEST_F(Settings, DestroyWithoutASaveSinceTheRestoreWritesVisibleOne) {
  Restore();
  storage.FormCloseGranted(host, hints);
  storage.FormShow(host, hints);  // a restore: what was saved before no longer counts
  storage.FormDestroy(host, hints);
  EXPECT_EQ(Read("Visible"), "1");
  storage.FormCloseGranted(host, hints);
  EXPECT_EQ(Read("Visible"), "0") << "\"1\" only while the window is being destroyed";
}

TEST_F(Settings, FailedWritesAreShownAndTriedAgainAtDestroy) {
  fs::create_directory(path);  // nothing can be written there
  Restore();
  const std::string message = "Unable to write to " + path;
  EXPECT_THROW(storage.SaveFormPlacement(host, hints), core::IniWriteError);
  storage.FormCloseGranted(host, hints);
  EXPECT_EQ(host.errors, std::vector<std::string>{message});
  storage.FormDestroy(host, hints);  // nothing was saved since the restore: once more
  EXPECT_EQ(host.errors, (std::vector<std::string>{message, message}));
  EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(Settings, DamagedFileNeitherStopsTheRestoreNorLosesTheOtherSection) {
  std::string junk = "[SAVED GAME]\r\n1_1=5\r\n";
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) & 0xFF);
  junk +=
      "\r\n[SETTINGS\r\n[SETTINGS]\r\nFormVersion=abc\r\nNormPos=\0\0,12\r\nShowCmd=99999999999\r\n"s;
  junk += "NHints_Checked=" + std::string(5000, 'T') + "\r\n[SETTINGS]\r\nNHints_Checked=False\r\n";
  WriteBytes(path, junk);
  Restore();
  EXPECT_EQ(host.statesSet, std::vector<WindowState>{WindowState::Normal});
  EXPECT_TRUE(hints) << "the first section counts, and its value is no Boolean";
  storage.SaveFormPlacement(host, hints);
  EXPECT_EQ(core::IniFile(path).ReadString("SAVED GAME", "1_1", ""), "5");
  EXPECT_EQ(ReadBytes(path).substr(0, junk.find("[SETTINGS]\r\n")),
            junk.substr(0, junk.find("[SETTINGS]\r\n")));
}

// ---- Moments of the game's window ------------------------------------------------

// The whole game against a scripted host: its window's life reads and writes the
// settings at these moments.
class WindowLife : public testing::Test {
 protected:
  WindowLife() { game.FormCreate(folder.Dir(), kBeside); }

  const std::string& Path() const { return game.IniFileName; }

  TempFolder folder;
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
};

TEST_F(WindowLife, StoredHintsSettingIsThereBeforeTheFirstRefresh) {
  WriteBytes(Path(), "[SETTINGS]\r\nNHints_Checked=False\r\n");
  test::ScriptedHost otherHost;
  core::Game next(otherHost, random);
  next.FormCreate(folder.Dir(), kBeside);
  EXPECT_FALSE(next.NHintsChecked);
  EXPECT_TRUE(next.NSolveEnabled) << "only the tick is restored";
  EXPECT_EQ(next.SelectedButton, core::SpeedButton0);
}

TEST_F(WindowLife, ExitSavesBeforeClosingAndTheGrantedCloseSavesTheSame) {
  game.NHintsClick();  // hints off
  game.N2Click();
  EXPECT_EQ(host.closeRequests, 1);
  const std::string afterExit = ReadBytes(Path());
  EXPECT_NE(afterExit.find("\r\nNHints_Checked=False\r\n"), std::string::npos);
  EXPECT_NE(afterExit.find("\r\nVisible=0\r\n"), std::string::npos);
  game.FormClose();  // the close that Exit asked for
  EXPECT_EQ(ReadBytes(Path()), afterExit);
  game.FormDestroy();
  EXPECT_EQ(ReadBytes(Path()), afterExit) << "saved since the restore: nothing at destroy";
}

TEST_F(WindowLife, FailedExitKeepsTheWindowOpen) {
  fs::create_directory(Path());
  game.N2Click();
  EXPECT_EQ(host.errors, std::vector<std::string>{"Unable to write to " + Path()});
  EXPECT_EQ(host.closeRequests, 0);
}

TEST_F(WindowLife, CloseBoxThatFailsIsShownAndDestroyTriesOnceMore) {
  fs::create_directory(Path());
  game.FormClose();
  game.FormDestroy();
  EXPECT_EQ(host.errors, (std::vector<std::string>{"Unable to write to " + Path(),
                                                   "Unable to write to " + Path()}));
}

TEST_F(WindowLife, DestroyWithoutACloseWritesVisibleOne) {
  game.FormShow();
  game.FormDestroy();
  EXPECT_EQ(core::IniFile(Path()).ReadString("SETTINGS", "Visible", ""), "1");
}

}  // namespace
