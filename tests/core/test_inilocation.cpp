// SPDX-License-Identifier: MIT
// Where kvadrel.ini lives: beside the executable when its folder takes the file, else in
// the player's configuration folder; the checks and folders behind that choice; and the
// whole game on a folder it cannot write. The same cases on POSIX and on Windows; a case
// that can only be made on one of them skips on the other and says why.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Boards.h"
#include "Env.h"
#include "Files.h"
#include "Game.h"
#include "IniFile.h"
#include "IniLocation.h"
#include "NativeFile.h"
#include "ScriptedHost.h"
#ifndef _WIN32
#include "Forked.h"
#include "ReadOnlyFolder.h"
#endif

namespace {

namespace fs = std::filesystem;
using core::native::UserConfigHome;
using test::FolderEntries;
using test::ReadBytes;
using test::ScopedEnv;
using test::TempDir;
using test::WriteBytes;
// The cases of the program's own choice: beside its executable unless that folder takes
// no file. The per-user build's choice has cases of its own, named as such.
constexpr core::IniPlacement kBeside = core::IniPlacement::BesideExecutable;

#ifdef _WIN32
const bool kRoot = false;
#else
const bool kRoot = ::geteuid() == 0;
#endif

// XDG_CONFIG_HOME and HOME for one test (nullopt: unset).
struct Environment {
  Environment(const std::optional<std::string>& xdg, const std::optional<std::string>& home)
      : xdg_("XDG_CONFIG_HOME", xdg), home_("HOME", home) {}
  ScopedEnv xdg_, home_;
};

[[maybe_unused]] bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- The per-user folder -------------------------------------------------------

struct EnvCase {
  const char* name;
  std::optional<std::string> xdg, home;
  std::string expected;
};

void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }

class UserIniFile : public testing::TestWithParam<EnvCase> {};

TEST_P(UserIniFile, FollowsTheXdgRules) {
#ifdef _WIN32
  GTEST_SKIP() << "the XDG variables are POSIX's; Windows's folder is UserConfigHome's case";
#else
  const Environment env(GetParam().xdg, GetParam().home);
  EXPECT_EQ(core::UserIniFileName(), GetParam().expected);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Variables, UserIniFile,
    testing::Values(
        EnvCase{"XdgSet", "/srv/cfg", "/home/p", "/srv/cfg/kvadrel/kvadrel.ini"},
        EnvCase{"XdgTrailingSlashes", "/srv/cfg//", "/home/p", "/srv/cfg/kvadrel/kvadrel.ini"},
        EnvCase{"XdgEmpty", "", "/home/p", "/home/p/.config/kvadrel/kvadrel.ini"},
        EnvCase{"XdgUnset", std::nullopt, "/home/p/", "/home/p/.config/kvadrel/kvadrel.ini"},
        EnvCase{"XdgRelativeIsIgnored", "cfg", "/home/p", "/home/p/.config/kvadrel/kvadrel.ini"},
        EnvCase{"HomeIsTheRoot", std::nullopt, "/", "/.config/kvadrel/kvadrel.ini"},
        EnvCase{"XdgIsTheRoot", "/", "/home/p", "/kvadrel/kvadrel.ini"}),
    [](const testing::TestParamInfo<EnvCase>& info) { return std::string(info.param.name); });

// With the variable set, its value without the last separator.
TEST(UserConfigHome, IsTheSystemsPerUserFolder) {
#ifdef _WIN32
  const char* variable = "APPDATA";
  const std::string set = "C:\\Users\\Игрок\\AppData\\Roaming";
  const std::string withSeparator = set + "\\";
#else
  const char* variable = "XDG_CONFIG_HOME";
  const std::string set = "/home/игрок/.config";
  const std::string withSeparator = set + "/";
#endif
  {
    ScopedEnv env(variable, set.c_str());
    EXPECT_EQ(UserConfigHome(), set);
  }
  {
    ScopedEnv env(variable, withSeparator.c_str());
    EXPECT_EQ(UserConfigHome(), set) << "without the last separator";
  }
}

TEST(UserConfigHome, WithoutTheVariableTheShellKnowsTheFolder) {
#ifndef _WIN32
  GTEST_SKIP() << "the shell's known folders are Windows's";
#else
  for (const char* value : {static_cast<const char*>(nullptr), "relative\\folder"}) {
    ScopedEnv env("APPDATA", value);
    const std::string home = UserConfigHome();
    EXPECT_FALSE(home.empty()) << (value ? value : "unset");
    EXPECT_TRUE(fs::path(home).is_absolute()) << home;
    EXPECT_NE(home.back(), '\\');
    EXPECT_TRUE(fs::is_directory(
        fs::path(std::u8string(reinterpret_cast<const char8_t*>(home.data()), home.size()))))
        << home;
  }
#endif
}

// ---- Making its folder ---------------------------------------------------------

// Every missing level is made, private to its user on POSIX (as the XDG rules ask of
// configuration folders), and not the file.
TEST(EnsureFolderOf, MakesEveryMissingLevelPrivateAndNotTheFile) {
  const TempDir dir;
#ifdef _WIN32
  const std::string path = dir.Dir() + "\\a/b\\c/kvadrel.ini";  // Windows takes both
#else
  const std::string path = dir.Dir() + "/a/b/c/kvadrel.ini";
#endif
  ASSERT_TRUE(core::native::EnsureFolderOf(path));
  for (const char* level : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(level);
    ASSERT_TRUE(fs::is_directory(dir.Path() / level));
#ifndef _WIN32
    EXPECT_EQ(fs::status(dir.Path() / level).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "a" / "b" / "c" / "kvadrel.ini")) << "only folders";
  EXPECT_TRUE(core::native::EnsureFolderOf(path)) << "there already";
}

TEST(EnsureFolderOf, LeavesAnExistingFolderAsItIs) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's mode is POSIX's";
#else
  const TempDir dir;
  fs::create_directory(dir.File("kept"));
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir.File("kept"), open);
  EXPECT_TRUE(core::native::EnsureFolderOf(dir.File("kept/kvadrel.ini")));
  EXPECT_EQ(fs::status(dir.File("kept")).permissions() & fs::perms::all, open);
  EXPECT_TRUE(FolderEntries(dir.File("kept")).empty());
#endif
}

TEST(EnsureFolderOf, FailsWhereAFileStandsInTheWay) {
  const TempDir dir;
  WriteBytes(dir.File("a"), "not a folder");
  EXPECT_FALSE(core::native::EnsureFolderOf(dir.File("a") + "/b/kvadrel.ini"));
  EXPECT_FALSE(core::native::EnsureFolderOf(dir.File("a") + "/kvadrel.ini"));
  EXPECT_EQ(ReadBytes(dir.File("a")), "not a folder");
}

TEST(IniFile, MakesTheFolderOfThePerUserFileOnItsFirstWrite) {
#ifdef _WIN32
  GTEST_SKIP() << "the XDG variables are POSIX's";
#else
  const TempDir dir;
  const Environment env(dir.File("config"), "/nonexistent-home");
  const std::string path = dir.File("config/kvadrel/kvadrel.ini");
  ASSERT_EQ(core::UserIniFileName(), path);
  core::IniFile ini(path);
  EXPECT_FALSE(fs::exists(dir.File("config"))) << "reading makes nothing";
  ini.WriteString("SETTINGS", "FormVersion", "0");
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(path), "[SETTINGS]\r\nFormVersion=0\r\n");
#endif
}

// ---- May the file be created or replaced there? --------------------------------

struct FolderCase {
  const char* name;
  std::function<void(const TempDir&)> setUp;  // in a fresh folder; the file is its kvadrel.ini
  std::string dir;                            // relative to the fresh folder
  bool asUser, asRoot;                        // root writes through permission bits
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class CanCreateOrReplace : public testing::TestWithParam<FolderCase> {};

TEST_P(CanCreateOrReplace, AnswersWhatTheReplacementWillDo) {
#ifdef _WIN32
  GTEST_SKIP() << "modes and links as POSIX has them";
#else
  const FolderCase& c = GetParam();
  const TempDir dir;
  c.setUp(dir);
  const std::string folder = dir.File(c.dir);
  const bool expected = kRoot ? c.asRoot : c.asUser;
  const bool answer = core::native::CanCreateOrReplace(folder, "kvadrel.ini");
  EXPECT_EQ(answer, expected);
  const std::string path = folder + "/kvadrel.ini";
  std::string old;
  core::native::ReadWholeFile(path, old);
  EXPECT_EQ(core::native::ReplaceFile(path, old, "[A]\r\na=1\r\n"), answer)
      << "the answer must foretell the replacement";
  std::error_code ec;
  fs::permissions(dir.Path(), fs::perms::owner_all, ec);  // for the clean-up
#endif
}

const fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
const fs::perms kNoWriteFolder =
    kReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

INSTANTIATE_TEST_SUITE_P(
    Folders, CanCreateOrReplace,
    testing::Values(
        FolderCase{"EmptyFolder", [](const TempDir&) {}, ".", true, true},
        FolderCase{"WritableFile", [](const TempDir& d) { WriteBytes(d.File("kvadrel.ini"), "x"); },
                   ".", true, true},
        FolderCase{"ReadOnlyFile",
                   [](const TempDir& d) {
                     WriteBytes(d.File("kvadrel.ini"), "x");
                     fs::permissions(d.File("kvadrel.ini"), kReadOnly);
                   },
                   ".", false, false},  // root too: no write bit is the owner's word
        FolderCase{"FolderWithoutWriteBit",
                   [](const TempDir& d) { fs::permissions(d.Path(), kNoWriteFolder); }, ".", false,
                   true},
        FolderCase{"FolderWithoutWriteBitHoldingAWritableFile",
                   [](const TempDir& d) {
                     WriteBytes(d.File("kvadrel.ini"), "x");
                     fs::permissions(d.Path(), kNoWriteFolder);
                   },
                   ".", true, true},
        FolderCase{"NameTakenByAFolder",
                   [](const TempDir& d) { fs::create_directory(d.File("kvadrel.ini")); }, ".",
                   false, false},
        FolderCase{"DanglingLink",
                   [](const TempDir& d) {
                     fs::create_symlink(d.File("missing.ini"), d.File("kvadrel.ini"));
                   },
                   ".", true, true},
        // Its target's folder is missing: no file is made, and the link is not replaced.
        FolderCase{"DanglingLinkIntoAMissingFolder",
                   [](const TempDir& d) {
                     fs::create_symlink(d.File("missing/real.ini"), d.File("kvadrel.ini"));
                   },
                   ".", false, false},
        FolderCase{"MissingFolder", [](const TempDir&) {}, "no/such", false, false},
        FolderCase{"FolderIsAFile", [](const TempDir& d) { WriteBytes(d.File("file"), "x"); },
                   "file", false, false}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// On a read-only mount, for root too. Each line: the folder's name, then what
// CanCreateOrReplace answered and whether ReplaceFile then did it.
TEST(CanCreateOrReplace, ReadOnlyMount) {
#ifdef _WIN32
  GTEST_SKIP() << "mounts are POSIX's";
#else
  const TempDir dir;
  const std::string ro = dir.File("ro");
  fs::create_directories(ro + "/empty");
  fs::create_directories(ro + "/withfile");
  fs::create_directories(ro + "/linkout");
  fs::create_directories(dir.File("rw/linkin"));
  WriteBytes(ro + "/withfile/kvadrel.ini", "x");
  fs::permissions(ro + "/withfile/kvadrel.ini", fs::perms::all);
  WriteBytes(dir.File("rw/target.ini"), "x");
  fs::create_symlink(dir.File("rw/target.ini"), ro + "/linkout/kvadrel.ini");
  fs::create_symlink(ro + "/withfile/kvadrel.ini", dir.File("rw/linkin/kvadrel.ini"));

  const std::vector<std::string> folders = {ro + "/empty", ro + "/withfile", ro + "/linkout",
                                            dir.File("rw/linkin")};
  const test::ReadOnlyRun run = test::WithReadOnlyFolder(ro, [&] {
    std::vector<std::string> lines;
    for (const std::string& f : folders) {
      const bool answer = core::native::CanCreateOrReplace(f, "kvadrel.ini");
      std::string old;
      core::native::ReadWholeFile(f + "/kvadrel.ini", old);
      const bool replaced = core::native::ReplaceFile(f + "/kvadrel.ini", old, "[A]\r\na=1\r\n");
      lines.push_back(fs::path(f).filename().string() + (answer ? " may" : " may not") +
                      (replaced ? ", replaced" : ", not replaced"));
    }
    return lines;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "empty may not, not replaced", "withfile may not, not replaced",
                           "linkout may, replaced",         // the link leads out of the mount
                           "linkin may not, not replaced",  // and this one into it
                       }));
  EXPECT_EQ(ReadBytes(ro + "/withfile/kvadrel.ini"), "x");
#endif
}

TEST(CanCreateOrReplace, AWritableFolderTakesANewFileAndLeavesNoTrace) {
  TempDir dir;
  EXPECT_TRUE(core::native::CanCreateOrReplace(dir.Dir(), "kvadrel.ini"));
  EXPECT_TRUE(fs::is_empty(dir.Path())) << "the check leaves nothing behind";
  WriteBytes(dir.File("kvadrel.ini"), "[A]\r\n");
  EXPECT_TRUE(core::native::CanCreateOrReplace(dir.Dir(), "kvadrel.ini"));
  EXPECT_EQ(test::ReadBytes(dir.File("kvadrel.ini")), "[A]\r\n");
}

TEST(CanCreateOrReplace, NotWhereNoFileCanBe) {
  TempDir dir;
  EXPECT_FALSE(core::native::CanCreateOrReplace(dir.File("missing"), "kvadrel.ini"));
  fs::create_directory(dir.File("kvadrel.ini"));
  EXPECT_FALSE(core::native::CanCreateOrReplace(dir.Dir(), "kvadrel.ini"))
      << "a folder of that name";
  WriteBytes(dir.File("plain"), "");
  EXPECT_FALSE(core::native::CanCreateOrReplace(dir.File("plain"), "kvadrel.ini"))
      << "a file for a folder";
}

#ifndef _WIN32
// The answer for kvadrel.ini in dir, as a child reports it.
std::vector<std::string> AnswerFor(const std::string& dir) {
  return {core::native::CanCreateOrReplace(dir, "kvadrel.ini") ? "may" : "may not"};
}
#endif

TEST(CanCreateOrReplace, NotAReadOnlyFile) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\n");
#ifdef _WIN32
  // On Windows the attribute and the access list are apart, and the attribute's own
  // check refuses the file. Wine keeps the attribute as the file's mode, which its
  // access check reads as well, so under Wine the access check would refuse it too and
  // the attribute's check cannot be caught missing here.
  fs::permissions(path, fs::perms::owner_read);  // the read-only attribute
  EXPECT_FALSE(core::native::CanCreateOrReplace(dir.Dir(), "kvadrel.ini"));
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
#else
  // Root writes any file: the child is the owner, whom the mode shuts out (no write bit
  // at all, then write bits for the others only).
  const test::ForkedRun run = test::WithReadOnlyFile(path, test::ReadOnlyBy::Mode, [&] {
    std::vector<std::string> lines = AnswerFor(dir.Dir());
    ::chmod(path.c_str(), 0466);
    for (const std::string& line : AnswerFor(dir.Dir())) lines.push_back(line);
    return lines;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.lines, (std::vector<std::string>{"may not", "may not"}));
#endif
}

TEST(CanCreateOrReplace, NotAFolderThatTakesNoNewFile) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder refusing new files needs an access list Wine does not keep";
#else
  // Root writes in any folder: a read-only mount stops everyone.
  TempDir dir;
  const test::ReadOnlyRun run =
      test::WithReadOnlyFolder(dir.Dir(), [&] { return AnswerFor(dir.Dir()); });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.lines, std::vector<std::string>{"may not"});
#endif
}

// ---- The game's choice ---------------------------------------------------------

const test::Rows kPlayed = {"5........", ".........", ".........", ".........", "....7....",
                            ".........", ".........", ".........", "........9"};

// A run of the game (the Windows build skips the cases that use it): creation, hints off, a board
// saved with "Сохранить", a close. Returns the errors shown.
[[maybe_unused]] std::vector<std::string> PlayAndClose(const std::string& exeDir,
                                                       std::string* iniFileName,
                                                       core::IniPlacement placement = kBeside) {
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
  game.FormCreate(exeDir, placement);
  if (iniFileName) *iniFileName = game.IniFileName;
  game.FormShow();
  game.NHintsClick();
  test::SetCaptions(game, kPlayed);
  game.N4Click();  // the host answers Yes
  game.FormClose();
  game.FormDestroy();
  return host.errors;
}

// The next run: what it restores, as a line.
[[maybe_unused]] std::string RestoreAndOpen(const std::string& exeDir,
                                            core::IniPlacement placement = kBeside) {
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
  game.FormCreate(exeDir, placement);
  const bool hints = game.NHintsChecked;
  game.N5Click();
  return std::string(hints ? "hints on" : "hints off") + ", board " + test::CaptionRows(game);
}

TEST(IniLocation, AFolderThatTakesTheFileKeepsItBesideTheExecutable) {
#ifdef _WIN32
  GTEST_SKIP() << "the per-user folder of these cases is XDG's";
#else
  const TempDir exe, home;
  const Environment env(home.File("config"), home.Dir());
  EXPECT_EQ(core::IniLocationFor(exe.Dir(), kBeside).fileName, exe.Dir() + "/kvadrel.ini");
  EXPECT_EQ(core::IniLocationFor(exe.Dir() + "/", kBeside).fileName, exe.Dir() + "/kvadrel.ini");

  std::string name;
  EXPECT_TRUE(PlayAndClose(exe.Dir(), &name).empty());
  EXPECT_EQ(name, exe.Dir() + "/kvadrel.ini");
  const std::string bytes = ReadBytes(exe.File("kvadrel.ini"));
  EXPECT_TRUE(Contains(bytes, "NHints_Checked=False\r\n")) << bytes;
  EXPECT_TRUE(Contains(bytes, "1_1=5\r\n")) << bytes;
  EXPECT_EQ(RestoreAndOpen(exe.Dir()), "hints off, board " + test::Join(kPlayed));
  EXPECT_TRUE(FolderEntries(home.Path()).empty()) << "nothing in the per-user folder";
#endif
}

TEST(IniLocation, ChosenOnceAtCreation) {
#ifdef _WIN32
  GTEST_SKIP() << "the per-user folder of these cases is XDG's";
#else
  const TempDir exe, home;
  const Environment env(home.File("config"), home.Dir());
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
  game.FormCreate(exe.Dir(), kBeside);
  fs::create_directory(exe.File("kvadrel.ini"));  // the folder no longer takes the file
  game.FormClose();
  EXPECT_EQ(host.errors,
            std::vector<std::string>{"Unable to write to " + exe.Dir() + "/kvadrel.ini"});
  EXPECT_TRUE(FolderEntries(home.Path()).empty());
#endif
}

// A folder that is gone serves as one that takes no file; no mount is needed for it.
TEST(IniLocation, AMissingFolderSendsTheFileToThePlayersFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "the per-user folder of these cases is XDG's";
#else
  const TempDir exe, home;
  const Environment env(home.File("config"), "/nonexistent-home");
  const std::string gone = exe.File("gone");
  const std::string perUser = home.File("config/kvadrel/kvadrel.ini");
  EXPECT_EQ(core::IniLocationFor(gone, kBeside).fileName, perUser);
  std::string name;
  EXPECT_TRUE(PlayAndClose(gone, &name).empty());
  EXPECT_EQ(name, perUser);
  EXPECT_TRUE(fs::is_regular_file(perUser));
  EXPECT_EQ(RestoreAndOpen(gone), "hints off, board " + test::Join(kPlayed));
  EXPECT_FALSE(fs::exists(gone));
#endif
}

// The installed game: its folder is a read-only mount. Settings and the saved game go
// to $XDG_CONFIG_HOME/kvadrel/kvadrel.ini, whose folder the first write makes, and come
// back from there on the next start; nothing is written beside the executable.
TEST(IniLocation, AReadOnlyFolderSendsTheFileToThePlayersFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "the per-user folder of these cases is XDG's";
#else
  const TempDir exe, home;
  WriteBytes(exe.File("kvadrel"), "the program");
  const Environment env(home.File("config"), "/nonexistent-home");
  const std::string perUser = home.File("config/kvadrel/kvadrel.ini");

  const test::ReadOnlyRun run = test::WithReadOnlyFolder(exe.Dir(), [&] {
    std::vector<std::string> lines;
    lines.push_back("chosen " + core::IniLocationFor(exe.Dir(), kBeside).fileName);
    lines.emplace_back(fs::exists(home.File("config")) ? "folder made early" : "no folder yet");
    std::string name;
    for (const std::string& e : PlayAndClose(exe.Dir(), &name)) lines.push_back("error " + e);
    lines.push_back("used " + name);
    lines.push_back("next start " + RestoreAndOpen(exe.Dir()));
    return lines;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "chosen " + perUser,
                           "no folder yet",
                           "used " + perUser,
                           "next start hints off, board " + test::Join(kPlayed),
                       }));
  const std::string bytes = ReadBytes(perUser);
  EXPECT_TRUE(Contains(bytes, "[SETTINGS]\r\nFormVersion=0\r\n")) << bytes;
  EXPECT_TRUE(Contains(bytes, "NHints_Checked=False\r\n")) << bytes;
  EXPECT_TRUE(Contains(bytes, "[SAVED GAME]\r\n1_1=5\r\n")) << bytes;
  EXPECT_TRUE(Contains(bytes, "9_9=9\r\n")) << bytes;
  EXPECT_EQ(fs::status(home.File("config/kvadrel")).permissions() & fs::perms::all,
            fs::perms::owner_all);
  EXPECT_EQ(FolderEntries(exe.Path()), std::vector<std::string>{"kvadrel"});
#endif
}

// The per-user folder cannot be made: the same error box as beside the executable, with
// the per-user path.
TEST(IniLocation, AFailedWriteOfThePerUserFileNamesIt) {
#ifdef _WIN32
  GTEST_SKIP() << "the per-user folder of these cases is XDG's";
#else
  const TempDir exe, home;
  WriteBytes(home.File("config"), "a file where the folder should be");
  const Environment env(home.File("config"), "/nonexistent-home");
  const std::string perUser = home.File("config/kvadrel/kvadrel.ini");

  const test::ReadOnlyRun run = test::WithReadOnlyFolder(exe.Dir(), [&] {
    std::vector<std::string> lines;
    for (const std::string& e : PlayAndClose(exe.Dir(), nullptr)) lines.push_back(e);
    return lines;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  ASSERT_EQ(run.failure, "");
  ASSERT_FALSE(run.lines.empty());
  for (const std::string& line : run.lines) EXPECT_EQ(line, "Unable to write to " + perUser);
  EXPECT_TRUE(FolderEntries(exe.Path()).empty());
#endif
}

// ---- What decides: the folder, not the file -------------------------------------

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// The per-user folder of one test, home's "config": XDG_CONFIG_HOME, or APPDATA.
struct PerUserFolder {
  explicit PerUserFolder(const TempDir& home)
      : config_(home.File("config")),
#ifdef _WIN32
        appData_("APPDATA", config_),
#else
        xdg_("XDG_CONFIG_HOME", config_),
        home_("HOME", home.Dir()),
#endif
        file(config_ + kSep + "kvadrel" + kSep + "kvadrel.ini") {
  }
  std::string config_;
#ifdef _WIN32
  ScopedEnv appData_;
#else
  ScopedEnv xdg_, home_;
#endif
  std::string file;  // the per-user kvadrel.ini
};

const char kOldBytes[] = "[SAVED GAME]\r\n1_1=3\r\n";

// Its bytes and its permission bits; or "a folder".
std::string BytesAndMode(const std::string& path) {
  std::error_code ec;
  const fs::path p = test::PathOf(path);
  if (fs::is_directory(p, ec)) return "a folder holding " + ReadBytes(path + kSep + "inside");
  const fs::perms mode = fs::status(p, ec).permissions() & fs::perms::all;
  fs::permissions(p, fs::perms::owner_read, fs::perm_options::add, ec);  // to look in
  std::string text = ReadBytes(path) + " mode " + std::to_string(static_cast<unsigned>(mode));
  fs::permissions(p, mode, ec);
  return text;
}

// Sets or clears the immutable flag of a file (Linux; root only); why not, or nothing.
std::string SetImmutable(const std::string& path, bool on) {
#ifdef _WIN32
  (void)path;
  return on ? "immutable files are Linux's" : "";
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot open: ") + std::strerror(errno);
  int flags = 0;
  std::string why;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    why = std::string("no file flags here: ") + std::strerror(errno);
  } else {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
      why = std::string("cannot set the immutable flag: ") + std::strerror(errno);
  }
  ::close(fd);
  return why;
#endif
}

// Another user's link, to a file of the user running the game (root's, through sudo):
// neither followed nor replaced. Why it cannot be made here, or nothing.
std::string AnotherUsersLink(const std::string& ini) {
#ifdef _WIN32
  (void)ini;
  return "links of other users as POSIX has them";
#else
  if (!kRoot) return "giving a link away takes root";
  WriteBytes(ini + ".target", kOldBytes);
  fs::create_symlink(ini + ".target", ini);
  if (::lchown(ini.c_str(), 4242, 4242) != 0) return "cannot give the link away";
  return {};
#endif
}

// A file or folder in the way, in a folder that takes new files: the file stays beside
// the executable, every write shows the error box with its path ("Сохранить", the
// close, the retry at destruction), and what stands there is left as it was. Root
// writes through permission bits, but not into a folder nor into a file without a
// write bit; a file that cannot be read is POSIX's alone.
struct InTheWayCase {
  const char* name;
  std::function<std::string(const std::string& ini)> setUp;  // why it cannot be made here
  bool failsAsRoot, failsOnWindows;
};

void PrintTo(const InTheWayCase& c, std::ostream* os) { *os << c.name; }

class InTheWay : public testing::TestWithParam<InTheWayCase> {};

TEST_P(InTheWay, KeepsTheFileBesideTheExecutableWithItsErrorBox) {
  const InTheWayCase& c = GetParam();
  const TempDir exe, home;
  const PerUserFolder perUser(home);
  const std::string ini = exe.Dir() + kSep + "kvadrel.ini";
  const std::string why = c.setUp(ini);
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string before = BytesAndMode(ini);
  const core::IniLocation location = core::IniLocationFor(exe.Dir(), kBeside);
  EXPECT_EQ(location.fileName, ini);
  EXPECT_EQ(location.seedFileName, "");
  std::string name;
  const std::vector<std::string> errors = PlayAndClose(exe.Dir(), &name);
  EXPECT_EQ(name, ini);
#ifdef _WIN32
  const bool fails = c.failsOnWindows;
#else
  const bool fails = !kRoot || c.failsAsRoot;
#endif
  if (fails) {
    const std::string box = "Unable to write to " + ini;
    EXPECT_EQ(errors, (std::vector<std::string>{box, box, box}));
    EXPECT_EQ(BytesAndMode(ini), before) << "nothing lost";
  } else {
    EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
  }
  EXPECT_TRUE(FolderEntries(home.Path()).empty()) << "nothing in the per-user folder";
  std::error_code ec;
  fs::permissions(test::PathOf(ini), fs::perms::owner_all, ec);
  SetImmutable(ini, false);
}

INSTANTIATE_TEST_SUITE_P(
    Files, InTheWay,
    testing::Values(InTheWayCase{"AFolderNamedLikeTheFile",
                                 [](const std::string& ini) {
                                   fs::create_directory(test::PathOf(ini));
                                   WriteBytes(ini + kSep + "inside", "x");
                                   return std::string();
                                 },
                                 true, true},
                    // The read-only attribute on Windows.
                    InTheWayCase{"AReadOnlyFile",
                                 [](const std::string& ini) {
                                   WriteBytes(ini, kOldBytes);
                                   fs::permissions(test::PathOf(ini), fs::perms::owner_read |
                                                                          fs::perms::group_read |
                                                                          fs::perms::others_read);
                                   return std::string();
                                 },
                                 true, true},
                    InTheWayCase{"AWriteOnlyFile",
                                 [](const std::string& ini) {
                                   WriteBytes(ini, kOldBytes);
                                   fs::permissions(test::PathOf(ini), fs::perms::owner_write);
                                   return std::string();
                                 },
                                 false, false},
                    // Another user's link, to a file of the user running the game
                    // (root's, through sudo): neither followed nor replaced.
                    InTheWayCase{"AnotherUsersLink", AnotherUsersLink, true, true},
                    // Written by nobody, root included.
                    InTheWayCase{"AnImmutableFile",
                                 [](const std::string& ini) {
                                   WriteBytes(ini, kOldBytes);
                                   return SetImmutable(ini, true);
                                 },
                                 true, true}),
    [](const testing::TestParamInfo<InTheWayCase>& info) { return std::string(info.param.name); });

// The build for a distribution's package: the per-user file, also where the folder
// would take one (root may write /usr/games), and the file beside the executable read
// until the per-user one exists.
TEST(IniLocation, ThePerUserBuildNeverWritesBesideTheExecutable) {
  const TempDir exe, home;
  const PerUserFolder perUser(home);
  const std::string beside = exe.Dir() + kSep + "kvadrel.ini";
  const core::IniLocation none = core::IniLocationFor(exe.Dir(), core::IniPlacement::PerUser);
  EXPECT_EQ(none.fileName, perUser.file);
  EXPECT_EQ(none.seedFileName, "");

  WriteBytes(beside, kOldBytes);
  const core::IniLocation old = core::IniLocationFor(exe.Dir(), core::IniPlacement::PerUser);
  EXPECT_EQ(old.fileName, perUser.file);
  EXPECT_EQ(old.seedFileName, beside);
  core::IniFile ini(old.fileName, old.seedFileName);
  EXPECT_EQ(ini.ReadString("SAVED GAME", "1_1", ""), "3");
  ini.WriteString("SETTINGS", "FormVersion", "0");
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(perUser.file), "[SAVED GAME]\r\n1_1=3\r\n[SETTINGS]\r\nFormVersion=0\r\n");
  EXPECT_EQ(FolderEntries(exe.Path()), std::vector<std::string>{"kvadrel.ini"});
  EXPECT_EQ(ReadBytes(beside), kOldBytes);
  // Once the per-user file exists, the old one is read no more.
  WriteBytes(beside, "[SAVED GAME]\r\n1_1=8\r\n");
  EXPECT_EQ(core::IniFile(old.fileName, old.seedFileName).ReadString("SAVED GAME", "1_1", ""), "3");
}

// A game that names no placement takes the build's: the per-user file in the package's
// build (KVADREL_INI_LOCATION=user), even beside a folder that would take the file; the
// file beside the executable in the others.
TEST(IniLocation, TheGameTakesThePlacementTheBuildChose) {
  const TempDir exe, home;
  const PerUserFolder perUser(home);
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
  game.FormCreate(exe.Dir());
  game.FormClose();
  EXPECT_EQ(host.errors, std::vector<std::string>{});
#ifdef KVADREL_TEST_INI_PER_USER
  EXPECT_EQ(game.IniFileName, perUser.file);
  EXPECT_TRUE(fs::is_regular_file(perUser.file));
  EXPECT_TRUE(FolderEntries(exe.Path()).empty());
#else
  EXPECT_EQ(game.IniFileName, exe.Dir() + kSep + "kvadrel.ini");
  EXPECT_EQ(FolderEntries(exe.Path()), test::WithLockFile({"kvadrel.ini"}));
  EXPECT_TRUE(FolderEntries(home.Path()).empty());
#endif
}

// The player's file beside an executable whose folder takes no new file, and which
// cannot be written there: its saved game and placement are read until the per-user
// file exists, and the first write there starts from it.
TEST(IniLocation, AnOldFileThatCannotBeWrittenSeedsThePerUserFile) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder refusing new files needs an access list Wine does not keep";
#else
  const TempDir exe, home;
  const PerUserFolder perUser(home);
  const std::string beside = exe.File("kvadrel.ini");
  std::string old = "[SETTINGS]\r\nFormVersion=0\r\nNHints_Checked=False\r\n[SAVED GAME]\r\n";
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      const char digit = kPlayed[r - 1][c - 1];
      old += std::to_string(r) + "_" + std::to_string(c) + "=" +
             (digit == '.' ? std::string() : std::string(1, digit)) + "\r\n";
    }
  old += "[OTHER]\r\nkept=1\r\n";
  WriteBytes(beside, old);

  const test::ReadOnlyRun run = test::WithReadOnlyFolder(exe.Dir(), [&] {
    std::vector<std::string> lines;
    const core::IniLocation at = core::IniLocationFor(exe.Dir(), kBeside);
    lines.push_back("file " + at.fileName + ", seed " + at.seedFileName);
    lines.push_back("first start " + RestoreAndOpen(exe.Dir()));
    test::ScriptedHost host;
    core::MersenneRandom random;
    core::Game game{host, random};
    game.FormCreate(exe.Dir(), kBeside);
    game.FormShow();
    game.FormClose();  // the settings only
    game.FormDestroy();
    for (const std::string& e : host.errors) lines.push_back("error " + e);
    lines.push_back("next start " + RestoreAndOpen(exe.Dir()));
    return lines;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "file " + perUser.file + ", seed " + beside,
                           "first start hints off, board " + test::Join(kPlayed),
                           "next start hints off, board " + test::Join(kPlayed),
                       }));
  const std::string bytes = ReadBytes(perUser.file);
  EXPECT_TRUE(Contains(bytes, "[OTHER]\r\nkept=1\r\n")) << bytes;
  EXPECT_TRUE(Contains(bytes, "5_5=7\r\n")) << bytes;
  EXPECT_TRUE(Contains(bytes, "Visible=0\r\n")) << bytes;
  EXPECT_EQ(ReadBytes(beside), old) << "the old file is left as it was";
#endif
}

// A file beside the executable that can be written but not read, in a folder that
// takes no new file: not chosen, since every update must read it first (it gave an
// error box at each write). Root reads it, and may write the folder.
TEST(IniLocation, AnOldFileThatCannotBeReadIsNotChosen) {
#ifdef _WIN32
  GTEST_SKIP() << "a file without read access needs an access list Wine does not keep";
#else
  const TempDir exe, home;
  const PerUserFolder perUser(home);
  const std::string beside = exe.File("kvadrel.ini");
  WriteBytes(beside, kOldBytes);
  fs::permissions(beside, fs::perms::owner_write);
  fs::permissions(exe.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  const core::IniLocation at = core::IniLocationFor(exe.Dir(), kBeside);
  const std::vector<std::string> errors = PlayAndClose(exe.Dir(), nullptr);
  fs::permissions(exe.Path(), fs::perms::owner_all);
  fs::permissions(beside, fs::perms::owner_all);
  EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
  if (kRoot) {
    EXPECT_EQ(at.fileName, beside);
    return;
  }
  EXPECT_EQ(at.fileName, perUser.file);
  EXPECT_EQ(at.seedFileName, "");
  EXPECT_EQ(ReadBytes(beside), kOldBytes);
#endif
}

// ---- No per-user folder ----------------------------------------------------------

#ifndef _WIN32
// For the child of RunForked: a private mount namespace (the read-only bind of folder
// comes with it), then the test's own account database bound over /etc/passwd there,
// read through files alone; the machine's files are not touched. The files are written
// in dir by PrepareAccounts beforehand. Returns why not, or nothing.
void PrepareAccounts(const TempDir& dir, const std::string& homeOfThisUser) {
  std::string passwd;
  if (!homeOfThisUser.empty()) passwd = "player:x:0:0::" + homeOfThisUser + ":/bin/sh\n";
  passwd += "other:x:4242:4242::/srv/other:/bin/sh\n";
  WriteBytes(dir.File("passwd"), passwd);
  WriteBytes(dir.File("nsswitch.conf"), "passwd: files\ngroup: files\n");
}

std::string UseAccounts(const TempDir& dir, const std::string& readOnlyFolder) {
  const std::string why = test::detail::MakeReadOnly(readOnlyFolder);
  if (!why.empty()) return why;
  // As root, or as root of the user namespace MakeReadOnly made.
  if (::geteuid() != 0) return "not root in the child";
  for (const char* name : {"passwd", "nsswitch.conf"})
    if (::mount(dir.File(name).c_str(), (std::string("/etc/") + name).c_str(), nullptr, MS_BIND,
                nullptr) != 0)
      return std::string("cannot bind over /etc/") + name + ": " + std::strerror(errno);
  return {};
}
#endif

// The home folder of the account, from the user database, where HOME is not set.
struct AccountCase {
  const char* name;
  std::string home;      // of this user's account; none when empty
  std::string expected;  // UserConfigHome() with neither variable set
};

void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.name; }

class AccountHome : public testing::TestWithParam<AccountCase> {};

TEST_P(AccountHome, ServesWithoutHome) {
#ifdef _WIN32
  GTEST_SKIP() << "the user database is POSIX's; Windows's is WithoutTheVariable...";
#else
  const TempDir accounts, unused;
  PrepareAccounts(accounts, GetParam().home);
  const test::ForkedRun run =
      test::RunForked([&] { return UseAccounts(accounts, unused.Dir()); },
                      [] {
                        const Environment env(std::nullopt, std::nullopt);
                        return std::vector<std::string>{"home " + UserConfigHome()};
                      });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.lines, std::vector<std::string>{"home " + GetParam().expected});
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, AccountHome,
    testing::Values(AccountCase{"AFolder", "/srv/player", "/srv/player/.config"},
                    AccountCase{"TrailingSlashes", "/srv/player//", "/srv/player/.config"},
                    AccountCase{"TheRoot", "/", "/.config"},
                    AccountCase{"RelativeIsIgnored", "srv/player", ""},
                    AccountCase{"NoAccount", "", ""}),
    [](const testing::TestParamInfo<AccountCase>& info) { return std::string(info.param.name); });

// No per-user folder at all (no variable, no account) and a folder that takes no file:
// the file stays beside the executable, in either build, so the error box names a file.
TEST(IniLocation, WithNoPerUserFolderTheErrorBoxNamesTheFileBesideTheExecutable) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows always knows the roaming folder";
#else
  const TempDir exe, accounts;
  PrepareAccounts(accounts, "");
  const test::ForkedRun run = test::RunForked(
      [&] { return UseAccounts(accounts, exe.Dir()); },
      [&] {
        const Environment env(std::nullopt, std::nullopt);
        std::vector<std::string> lines;
        for (const core::IniPlacement placement :
             {core::IniPlacement::BesideExecutable, core::IniPlacement::PerUser})
          lines.push_back("chosen " + core::IniLocationFor(exe.Dir(), placement).fileName);
        for (const std::string& e : PlayAndClose(exe.Dir(), nullptr)) lines.push_back(e);
        return lines;
      });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  ASSERT_EQ(run.failure, "");
  const std::string beside = exe.File("kvadrel.ini");
  const std::string box = "Unable to write to " + beside;
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{"chosen " + beside, "chosen " + beside, box, box, box}));
#endif
}

}  // namespace
