// Where kvadrel.ini lives: beside the executable when its folder takes the file, else in
// the player's configuration folder; the checks and folders behind that choice; and the
// whole game on a folder it cannot write.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Boards.h"
#include "Files.h"
#include "Game.h"
#include "IniFile.h"
#include "IniLocation.h"
#include "NativeFile.h"
#include "ReadOnlyFolder.h"
#include "ScriptedHost.h"

namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

const bool kRoot = ::geteuid() == 0;

// Sets HOME and XDG_CONFIG_HOME for one test (nullopt: unset) and puts them back after.
class Environment {
 public:
  Environment(std::optional<std::string> xdg, std::optional<std::string> home)
      : oldXdg_(Get("XDG_CONFIG_HOME")), oldHome_(Get("HOME")) {
    Set("XDG_CONFIG_HOME", xdg);
    Set("HOME", home);
  }
  ~Environment() {
    Set("XDG_CONFIG_HOME", oldXdg_);
    Set("HOME", oldHome_);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  static std::optional<std::string> Get(const char* name) {
    const char* v = ::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::optional<std::string> oldXdg_, oldHome_;
};

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool Contains(const std::string& text, const std::string& part) {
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
  const Environment env(GetParam().xdg, GetParam().home);
  EXPECT_EQ(core::UserIniFileName(), GetParam().expected);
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

TEST(UserConfigHome, HasNoTrailingSeparator) {
  const Environment env("/srv/cfg/", "/home/p");
  EXPECT_EQ(core::native::UserConfigHome(), "/srv/cfg");
}

TEST(UserConfigHome, WithoutHomeTheAccountsFolderServes) {
  const passwd* account = ::getpwuid(::geteuid());
  if (!account || !account->pw_dir || account->pw_dir[0] != '/')
    GTEST_SKIP() << "this account has no home folder in the user database";
  const std::string home = account->pw_dir;
  const Environment env(std::nullopt, std::nullopt);
  EXPECT_EQ(core::native::UserConfigHome(), (home == "/" ? "" : home) + "/.config");
}

// ---- Making its folder ---------------------------------------------------------

TEST(EnsureFolderOf, MakesEveryMissingLevelPrivateAndNotTheFile) {
  const TempDir dir;
  const std::string path = dir.File("a/b/kvadrel.ini");
  ASSERT_TRUE(core::native::EnsureFolderOf(path));
  for (const char* level : {"a", "a/b"}) {
    SCOPED_TRACE(level);
    ASSERT_TRUE(fs::is_directory(dir.File(level)));
    EXPECT_EQ(fs::status(dir.File(level)).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(EnsureFolderOf, LeavesAnExistingFolderAsItIs) {
  const TempDir dir;
  fs::create_directory(dir.File("kept"));
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir.File("kept"), open);
  EXPECT_TRUE(core::native::EnsureFolderOf(dir.File("kept/kvadrel.ini")));
  EXPECT_EQ(fs::status(dir.File("kept")).permissions() & fs::perms::all, open);
  EXPECT_TRUE(Entries(dir.File("kept")).empty());
}

TEST(EnsureFolderOf, FailsWhereAFileStandsInTheWay) {
  const TempDir dir;
  WriteBytes(dir.File("f"), "x");
  EXPECT_FALSE(core::native::EnsureFolderOf(dir.File("f/x/kvadrel.ini")));
  EXPECT_EQ(ReadBytes(dir.File("f")), "x");
}

TEST(IniFile, MakesTheFolderOfThePerUserFileOnItsFirstWrite) {
  const TempDir dir;
  const Environment env(dir.File("config"), "/nonexistent-home");
  const std::string path = dir.File("config/kvadrel/kvadrel.ini");
  ASSERT_EQ(core::UserIniFileName(), path);
  core::IniFile ini(path);
  EXPECT_FALSE(fs::exists(dir.File("config"))) << "reading makes nothing";
  ini.WriteString("SETTINGS", "FormVersion", "0");
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(path), "[SETTINGS]\r\nFormVersion=0\r\n");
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
                   ".", false, true},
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
        FolderCase{"MissingFolder", [](const TempDir&) {}, "no/such", false, false},
        FolderCase{"FolderIsAFile", [](const TempDir& d) { WriteBytes(d.File("file"), "x"); },
                   "file", false, false}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// On a read-only mount, for root too. Each line: the folder's name, then what
// CanCreateOrReplace answered and whether ReplaceFile then did it.
TEST(CanCreateOrReplace, ReadOnlyMount) {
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
}

// ---- The game's choice ---------------------------------------------------------

const test::Rows kPlayed = {"5........", ".........", ".........", ".........", "....7....",
                            ".........", ".........", ".........", "........9"};

// A run of the game: creation, hints off, a board saved with "Сохранить", a close.
// Returns the errors shown.
std::vector<std::string> PlayAndClose(const std::string& exeDir, std::string* iniFileName) {
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
  game.FormCreate(exeDir);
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
std::string RestoreAndOpen(const std::string& exeDir) {
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
  game.FormCreate(exeDir);
  const bool hints = game.NHintsChecked;
  game.N5Click();
  return std::string(hints ? "hints on" : "hints off") + ", board " + test::CaptionRows(game);
}

TEST(IniLocation, AFolderThatTakesTheFileKeepsItBesideTheExecutable) {
  const TempDir exe, home;
  const Environment env(home.File("config"), home.Dir());
  EXPECT_EQ(core::IniFileNameFor(exe.Dir()), exe.Dir() + "/kvadrel.ini");
  EXPECT_EQ(core::IniFileNameFor(exe.Dir() + "/"), exe.Dir() + "/kvadrel.ini");

  std::string name;
  EXPECT_TRUE(PlayAndClose(exe.Dir(), &name).empty());
  EXPECT_EQ(name, exe.Dir() + "/kvadrel.ini");
  const std::string bytes = ReadBytes(exe.File("kvadrel.ini"));
  EXPECT_TRUE(Contains(bytes, "NHints_Checked=False\r\n")) << bytes;
  EXPECT_TRUE(Contains(bytes, "1_1=5\r\n")) << bytes;
  EXPECT_EQ(RestoreAndOpen(exe.Dir()), "hints off, board " + test::Join(kPlayed));
  EXPECT_TRUE(Entries(home.Path()).empty()) << "nothing in the per-user folder";
}

TEST(IniLocation, ChosenOnceAtCreation) {
  const TempDir exe, home;
  const Environment env(home.File("config"), home.Dir());
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
  game.FormCreate(exe.Dir());
  fs::create_directory(exe.File("kvadrel.ini"));  // the folder no longer takes the file
  game.FormClose();
  EXPECT_EQ(host.errors,
            std::vector<std::string>{"Unable to write to " + exe.Dir() + "/kvadrel.ini"});
  EXPECT_TRUE(Entries(home.Path()).empty());
}

// A folder that is gone serves as one that takes no file; no mount is needed for it.
TEST(IniLocation, AMissingFolderSendsTheFileToThePlayersFolder) {
  const TempDir exe, home;
  const Environment env(home.File("config"), "/nonexistent-home");
  const std::string gone = exe.File("gone");
  const std::string perUser = home.File("config/kvadrel/kvadrel.ini");
  EXPECT_EQ(core::IniFileNameFor(gone), perUser);
  std::string name;
  EXPECT_TRUE(PlayAndClose(gone, &name).empty());
  EXPECT_EQ(name, perUser);
  EXPECT_TRUE(fs::is_regular_file(perUser));
  EXPECT_EQ(RestoreAndOpen(gone), "hints off, board " + test::Join(kPlayed));
  EXPECT_FALSE(fs::exists(gone));
}

// The installed game: its folder is a read-only mount. Settings and the saved game go
// to $XDG_CONFIG_HOME/kvadrel/kvadrel.ini, whose folder the first write makes, and come
// back from there on the next start; nothing is written beside the executable.
TEST(IniLocation, AReadOnlyFolderSendsTheFileToThePlayersFolder) {
  const TempDir exe, home;
  WriteBytes(exe.File("kvadrel"), "the program");
  const Environment env(home.File("config"), "/nonexistent-home");
  const std::string perUser = home.File("config/kvadrel/kvadrel.ini");

  const test::ReadOnlyRun run = test::WithReadOnlyFolder(exe.Dir(), [&] {
    std::vector<std::string> lines;
    lines.push_back("chosen " + core::IniFileNameFor(exe.Dir()));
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
  EXPECT_EQ(Entries(exe.Path()), std::vector<std::string>{"kvadrel"});
}

// The per-user folder cannot be made: the same error box as beside the executable, with
// the per-user path.
TEST(IniLocation, AFailedWriteOfThePerUserFileNamesIt) {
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
  EXPECT_TRUE(Entries(exe.Path()).empty());
}

}  // namespace
