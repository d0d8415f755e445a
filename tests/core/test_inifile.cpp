// SPDX-License-Identifier: MIT
// The ini file: reading as the Windows profile functions read, writing that touches
// only the lines it must, one replacement of the whole file per update, and the
// damaged files a hand edit or a crash can leave.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Files.h"
#include "IniFile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using core::IniFile;
using core::IniWriteError;
using test::FileSizeLimit;
using test::FolderEntries;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// ---- Reading -------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string file;
  std::string section, key;
  std::string expected;  // the default is "<default>"
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniRead : public testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, ReadsAsTheProfileFunctions) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, GetParam().file);
  const IniFile ini(path);
  EXPECT_EQ(ini.ReadString(GetParam().section, GetParam().key, "<default>"), GetParam().expected);
}

const std::string k2047(2047, 'v');

INSTANTIATE_TEST_SUITE_P(
    Rules, IniRead,
    testing::Values(
        ReadCase{"SectionIgnoresCase", "[saved game]\r\n1_1=5\r\n", "SAVED GAME", "1_1", "5"},
        ReadCase{"KeyIgnoresCase", "[SETTINGS]\r\nformversion=3\r\n", "SETTINGS", "FormVersion",
                 "3"},
        ReadCase{"BlanksInsideBrackets", "[  SAVED GAME\t]\r\n1_1=5\r\n", "SAVED GAME", "1_1", "5"},
        ReadCase{"BlanksAroundKeyAndValue", "[S]\r\n  \t key \t=  two words \t\r\n", "S", "key",
                 "two words"},
        ReadCase{"IndentedHeader", "  [S]\r\nk=v\r\n", "S", "k", "v"},
        ReadCase{"TextAfterBracketIgnored", "[S] junk\r\nk=v\r\n", "S", "k", "v"},
        ReadCase{"LastBracketClosesName", "[a]b]\r\nk=v\r\n", "a]b", "k", "v"},
        ReadCase{"DoubleQuotesRemoved", "[S]\r\nk=\" padded \"\r\n", "S", "k", " padded "},
        ReadCase{"SingleQuotesRemoved", "[S]\r\nk='x'\r\n", "S", "k", "x"},
        ReadCase{"OnlyOnePairRemoved", "[S]\r\nk=\"\"x\"\"\r\n", "S", "k", "\"x\""},
        ReadCase{"MismatchedQuotesKept", "[S]\r\nk=\"x'\r\n", "S", "k", "\"x'"},
        ReadCase{"LoneQuoteKept", "[S]\r\nk=\"\r\n", "S", "k", "\""},
        ReadCase{"EmptyQuotes", "[S]\r\nk=\"\"\r\n", "S", "k", ""},
        ReadCase{"CommentLine", "[S]\r\n;k=1\r\nk=2\r\n", "S", "k", "2"},
        ReadCase{"IndentedComment", "[S]\r\n   ;k=1\r\n", "S", "k", "<default>"},
        ReadCase{"NoInlineComments", "[S]\r\nk=b ; c\r\n", "S", "k", "b ; c"},
        ReadCase{"EqualsInValue", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
        ReadCase{"LineWithoutEqualsIsNoKey", "[S]\r\nk\r\n", "S", "k", "<default>"},
        ReadCase{"EmptyValueIsNotDefault", "[S]\r\nk=\r\n", "S", "k", ""},
        ReadCase{"FirstDuplicateKeyWins", "[S]\r\nk=1\r\nK=2\r\n", "S", "k", "1"},
        ReadCase{"FirstDuplicateSectionWins", "[S]\r\na=1\r\n[s]\r\nk=2\r\n", "S", "k",
                 "<default>"},
        ReadCase{"KeyBeforeAnySection", "k=1\r\n[S]\r\n", "S", "k", "<default>"},
        ReadCase{"KeyOfAnotherSection", "[A]\r\nk=1\r\n[S]\r\nj=2\r\n", "S", "k", "<default>"},
        ReadCase{"LongValueCut", "[S]\r\nk=" + k2047 + "tail\r\n", "S", "k", k2047},
        ReadCase{"LfEndings", "[A]\nk=1\n[S]\nk=2\n", "S", "k", "2"},
        ReadCase{"CrEndings", "[A]\rk=1\r[S]\rk=2\r", "S", "k", "2"},
        ReadCase{"MixedEndings", "[A]\r\nk=1\n[S]\rk=2", "S", "k", "2"},
        ReadCase{"LastLineWithoutBreak", "[S]\r\nk=2", "S", "k", "2"},
        ReadCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF[S]\r\nk=2\r\n", "S", "k", "2"},
        ReadCase{"EightBitBytesKept", "[S]\r\nk=\xCF\xF0\xE8\r\n", "S", "k", "\xCF\xF0\xE8"},
        ReadCase{"MissingSection", "[A]\r\nk=1\r\n", "S", "k", "<default>"},
        ReadCase{"MissingKey", "[S]\r\nj=1\r\n", "S", "k", "<default>"},
        ReadCase{"EmptyFile", "", "S", "k", "<default>"},
        ReadCase{"HeaderWithoutBracketIsNoHeader", "[A]\r\nx=1\r\n[S\r\nk=2\r\n", "A", "k", "2"},
        ReadCase{"NulEndsAValue", "[S]\r\nk=5\0junk\r\n"s, "S", "k", "5"},
        ReadCase{"NulInKeyMakesAnotherKey", "[S]\r\nk\0=5\r\n"s, "S", "k", "<default>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, MissingFileGivesDefaults) {
  TempDir dir;
  const IniFile ini(dir.File("absent.ini"));
  EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("S", "k", -7), -7);
}

struct IntegerCase {
  const char* name;
  const char* text;
  int expected;  // with the default 4242
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }

class IniInteger : public testing::TestWithParam<IntegerCase> {};

TEST_P(IniInteger, ReadsAsTheIniClass) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, std::string("[S]\r\nk=") + GetParam().text + "\r\n");
  EXPECT_EQ(IniFile(path).ReadInteger("S", "k", 4242), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, IniInteger,
    testing::Values(IntegerCase{"Zero", "0", 0}, IntegerCase{"Decimal", "17", 17},
                    IntegerCase{"Negative", "-17", -17}, IntegerCase{"PlusSign", "+17", 17},
                    IntegerCase{"LeadingZeros", "007", 7}, IntegerCase{"BlanksAround", " 96 ", 96},
                    IntegerCase{"Quoted", "'96'", 96}, IntegerCase{"DollarHex", "$1F", 31},
                    IntegerCase{"DollarHexSmallLetters", "$1f", 31},
                    IntegerCase{"ZeroXHex", "0x1F", 31}, IntegerCase{"CapitalX", "0X1f", 31},
                    IntegerCase{"NegativeHex", "-$10", -16},
                    IntegerCase{"Largest", "2147483647", 2147483647},
                    IntegerCase{"Smallest", "-2147483648", -2147483647 - 1},
                    IntegerCase{"HexAllOnesIsMinusOne", "$FFFFFFFF", -1},
                    IntegerCase{"HexTopBitIsSmallest", "0x80000000", -2147483647 - 1},
                    IntegerCase{"AboveLargest", "2147483648", 4242},
                    IntegerCase{"BelowSmallest", "-2147483649", 4242},
                    IntegerCase{"HexAbove32Bits", "$100000000", 4242},
                    IntegerCase{"FarTooLong", "99999999999999999999999999", 4242},
                    IntegerCase{"Empty", "", 4242}, IntegerCase{"Letters", "abc", 4242},
                    IntegerCase{"TrailingLetter", "12a", 4242},
                    IntegerCase{"BlankInside", "1 2", 4242}, IntegerCase{"Fraction", "1.5", 4242},
                    IntegerCase{"DollarAlone", "$", 4242}, IntegerCase{"ZeroXAlone", "0x", 4242},
                    IntegerCase{"MinusAlone", "-", 4242}, IntegerCase{"TwoMinuses", "--1", 4242},
                    IntegerCase{"DollarNotHex", "$G", 4242}, IntegerCase{"Exponent", "1e3", 4242}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, WritesIntegersAsPlainDecimal) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  IniFile ini(path);
  ini.WriteInteger("S", "a", -2147483647 - 1);
  ini.WriteInteger("S", "b", 0);
  ini.WriteInteger("S", "c", 96);
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(path), "[S]\r\na=-2147483648\r\nb=0\r\nc=96\r\n");
}

// ---- Writing -------------------------------------------------------------------

struct Write {
  std::string section, key, value;
};

struct WriteCase {
  const char* name;
  const char* before;  // nullptr: no file
  std::vector<Write> writes;
  std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, ChangesOnlyTheLinesItMust) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  if (GetParam().before) WriteBytes(path, GetParam().before);
  IniFile ini(path);
  for (const Write& w : GetParam().writes) ini.WriteString(w.section, w.key, w.value);
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(path), GetParam().after);
  EXPECT_EQ(FolderEntries(dir.Path()), test::WithLockFile({"kvadrel.ini"}))
      << "no temporary file is left behind";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rules, IniWrite,
    testing::Values(
        WriteCase{"NewFileGetsCrLf", nullptr, {{"S", "a", "1"}, {"S", "b", "2"}},
                  "[S]\r\na=1\r\nb=2\r\n"},
        WriteCase{"EmptyFileGetsCrLf", "", {{"S", "a", "1"}}, "[S]\r\na=1\r\n"},
        WriteCase{"ReplacedOnItsLineKeepingSpelling", "[s]\r\n  KEY  = old ; x\r\nz=1\r\n",
                  {{"S", "key", "new"}}, "[s]\r\n  KEY  =new\r\nz=1\r\n"},
        WriteCase{"ReplacedWithEmpty", "[S]\r\nk=5\r\n", {{"S", "k", ""}}, "[S]\r\nk=\r\n"},
        WriteCase{"NewKeyAfterLastNonBlankLine",
                  "[A]\r\na=1\r\n\r\n; note\r\n  \r\n\r\n[B]\r\nb=1\r\n", {{"A", "n", "2"}},
                  "[A]\r\na=1\r\n\r\n; note\r\nn=2\r\n  \r\n\r\n[B]\r\nb=1\r\n"},
        WriteCase{"NewKeyInEmptySection", "[A]\r\n\r\n[B]\r\n", {{"A", "n", "2"}},
                  "[A]\r\nn=2\r\n\r\n[B]\r\n"},
        WriteCase{"NewKeysInWriteOrder", "[A]\r\nz=0\r\n", {{"A", "b", "1"}, {"A", "a", "2"}},
                  "[A]\r\nz=0\r\nb=1\r\na=2\r\n"},
        WriteCase{"NewSectionAtEndWithoutBlankLine", "[A]\r\na=1\r\n\r\n\r\n", {{"B", "x", "1"}},
                  "[A]\r\na=1\r\n\r\n\r\n[B]\r\nx=1\r\n"},
        WriteCase{"LastLineWithoutBreakGetsOne", "[A]\r\na=1", {{"B", "x", "1"}},
                  "[A]\r\na=1\r\n[B]\r\nx=1\r\n"},
        WriteCase{"NewKeyAfterLastLineWithoutBreak", "[A]\na=1", {{"A", "b", "2"}},
                  "[A]\na=1\nb=2\n"},
        WriteCase{"ReplacedLastLineKeepsMissingBreak", "[A]\na=1", {{"A", "a", "2"}},
                  "[A]\na=2"},
        WriteCase{"HeaderOnlyFile", "[A]", {{"A", "k", "v"}}, "[A]\r\nk=v\r\n"},
        WriteCase{"CrBeforeAnEmptyLfLineKeepsTheLine", "[A]\ra=1\n\n[B]\r", {{"A", "b", "2"}},
                  "[A]\ra=1\nb=2\r\n\n[B]\r"},
        WriteCase{"LfFileStaysLf", "[A]\na=1\n", {{"A", "b", "2"}, {"B", "c", "3"}},
                  "[A]\na=1\nb=2\n[B]\nc=3\n"},
        WriteCase{"CrFileStaysCr", "[A]\ra=1\r", {{"A", "a", "9"}, {"B", "c", "3"}},
                  "[A]\ra=9\r[B]\rc=3\r"},
        WriteCase{"OtherLinesByteForByte",
                  "; kept\r\n[SAVED GAME]\r\n1_1 = 5\r\n\tjunk line\r\n[SETTINGS]\r\n"
                  "NormPos(800x600)=1,2,3,4\r\n  FormVersion =  7  \r\n",
                  {{"SETTINGS", "FormVersion", "0"}, {"SETTINGS", "NormPos(1024x768)", "5,6,7,8"}},
                  "; kept\r\n[SAVED GAME]\r\n1_1 = 5\r\n\tjunk line\r\n[SETTINGS]\r\n"
                  "NormPos(800x600)=1,2,3,4\r\n  FormVersion =0\r\nNormPos(1024x768)=5,6,7,8\r\n"},
        WriteCase{"FirstDuplicateKeyReplaced", "[A]\r\nk=1\r\nk=2\r\n", {{"A", "k", "9"}},
                  "[A]\r\nk=9\r\nk=2\r\n"},
        WriteCase{"FirstDuplicateSectionTakesNewKey", "[A]\r\na=1\r\n[B]\r\n[a]\r\nb=1\r\n",
                  {{"A", "n", "2"}}, "[A]\r\na=1\r\nn=2\r\n[B]\r\n[a]\r\nb=1\r\n"},
        WriteCase{"SameKeyTwiceLastValueWins", nullptr, {{"S", "k", "1"}, {"s", "K", "2"}},
                  "[S]\r\nk=2\r\n"},
        WriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[A]\na=1\n", {{"A", "a", "2"}},
                  "\xEF\xBB\xBF[A]\na=2\n"},
        WriteCase{"ByteOrderMarkOnly", "\xEF\xBB\xBF", {{"A", "a", "2"}},
                  "\xEF\xBB\xBF[A]\r\na=2\r\n"},
        WriteCase{"EightBitValueNotReencoded", nullptr, {{"S", "k", "\xC0\xFF\x98"}},
                  "[S]\r\nk=\xC0\xFF\x98\r\n"},
        WriteCase{"LineBreakInValueCut", nullptr, {{"S", "k", "1\r\n[X]"}}, "[S]\r\nk=1\r\n"},
        WriteCase{"HeaderWithoutBracketIsNoSection", "[A\r\nk=1\r\n", {{"A", "k", "2"}},
                  "[A\r\nk=1\r\n[A]\r\nk=2\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(IniFile, ReadsSeePendingWritesBeforeTheUpdate) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[S]\r\nk=old\r\n");
  IniFile ini(path);
  ini.WriteString("s", "K", " \"new\" ");
  EXPECT_EQ(ini.ReadString("S", "k", "d"), "new");
  EXPECT_EQ(ReadBytes(path), "[S]\r\nk=old\r\n") << "nothing is written before UpdateFile";
  ini.UpdateFile();
  EXPECT_EQ(IniFile(path).ReadString("S", "k", "d"), "new");
}

TEST(IniFile, UpdateRereadsTheFileSoAnotherWritersSectionSurvives) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  IniFile settings(path);  // opened while there is no file yet
  {
    IniFile game(path);
    game.WriteString("SAVED GAME", "1_1", "5");
    game.UpdateFile();
  }
  settings.WriteString("SETTINGS", "FormVersion", "0");
  settings.UpdateFile();
  EXPECT_EQ(ReadBytes(path), "[SAVED GAME]\r\n1_1=5\r\n[SETTINGS]\r\nFormVersion=0\r\n");
  EXPECT_EQ(settings.ReadString("SAVED GAME", "1_1", ""), "5");
}

TEST(IniFile, KeepsTheFilesPermissionsAndFollowsALink) {
#ifdef _WIN32
  GTEST_SKIP() << "file modes and symbolic links as here are POSIX's";
#endif
  TempDir dir;
  const std::string real = dir.File("real.ini");
  const std::string link = dir.File("kvadrel.ini");
  WriteBytes(real, "[S]\r\nk=1\r\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(real, link);
  IniFile ini(link);
  ini.WriteString("S", "k", "2");
  ini.UpdateFile();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), "[S]\r\nk=2\r\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// ---- Failing writes ------------------------------------------------------------

TEST(IniFile, DirectoryWhereTheFileShouldBeReadsEmptyAndFailsToWrite) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  fs::create_directory(path);
  WriteBytes(path + "/inside", "[S]\r\nk=1\r\n");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
  ini.WriteString("S", "k", "2");
  try {
    ini.UpdateFile();
    FAIL() << "the write must fail";
  } catch (const IniWriteError& e) {
    EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
  }
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(ReadBytes(path + "/inside"), "[S]\r\nk=1\r\n");
  EXPECT_EQ(FolderEntries(dir.Path()), test::WithLockFile({"kvadrel.ini"}));
}

TEST(IniFile, FailedWriteLeavesTheOldFileWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no per-process file size limit to make the write fail";
#endif
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  const std::string old = "[SAVED GAME]\r\n1_1=5\r\n1_2=\r\n[SETTINGS]\r\nFormVersion=0\r\n";
  WriteBytes(path, old);
  IniFile ini(path);
  for (int c = 1; c <= 9; ++c) ini.WriteString("SAVED GAME", "1_" + std::to_string(c), "7");
  {
    // Room for the old file, not for the new one.
    FileSizeLimit limit(old.size() + 8);
    EXPECT_THROW(
        {
          try {
            ini.UpdateFile();
          } catch (const IniWriteError& e) {
            EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
            throw;
          }
        },
        IniWriteError);
  }
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kvadrel.ini"});
  // The pending writes are kept: the same update succeeds once there is room.
  ini.UpdateFile();
  EXPECT_EQ(IniFile(path).ReadString("SAVED GAME", "1_9", ""), "7");
}

#ifdef _WIN32
TEST(IniFile, ReadOnlyFileIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  fs::permissions(path, fs::perms::owner_read);
  IniFile ini(path);
  ini.WriteString("A", "a", "2");
  EXPECT_THROW(ini.UpdateFile(), IniWriteError);
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=1\r\n");
}
#else
// Whether the write is taken away by the file's mode or by a read-only mount, the update
// fails with the path and the file keeps its bytes.
class IniReadOnly : public testing::TestWithParam<test::ReadOnlyBy> {};

TEST_P(IniReadOnly, FileIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[A]\r\na=1\r\n");
  const test::ForkedRun run = test::WithReadOnlyFile(path, GetParam(), [&] {
    std::vector<std::string> faults;
    IniFile ini(path);
    ini.WriteString("A", "a", "2");
    try {
      ini.UpdateFile();
      faults.push_back("the write to a read-only file did not fail");
    } catch (const IniWriteError& e) {
      if (e.what() != "Unable to write to " + path)
        faults.push_back(std::string("message ") + e.what());
    }
    if (ReadBytes(path) != "[A]\r\na=1\r\n")
      faults.push_back("the file now holds " + ReadBytes(path));
    return faults;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.lines, std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(path), "[A]\r\na=1\r\n");
}

INSTANTIATE_TEST_SUITE_P(Ways, IniReadOnly,
                         testing::Values(test::ReadOnlyBy::Mode, test::ReadOnlyBy::Mount),
                         [](const auto& info) {
                           return info.param == test::ReadOnlyBy::Mode ? "Mode" : "Mount";
                         });
#endif

TEST(IniFile, MissingFolderFailsWithThePath) {
  TempDir dir;
  const std::string path = dir.File("no/such/folder/kvadrel.ini");
  IniFile ini(path);
  ini.WriteString("A", "a", "1");
  try {
    ini.UpdateFile();
    FAIL() << "the write must fail";
  } catch (const IniWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
}

// ---- Damaged files -------------------------------------------------------------

std::string SavedGameSection() {
  std::string s = "[SAVED GAME]\r\n";
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c)
      s +=
          std::to_string(r) + "_" + std::to_string(c) + "=" + std::to_string((r + c) % 10) + "\r\n";
  return s;
}

std::string Junk(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char& ch : s) ch = static_cast<char>(gen() & 0xFF);
  return s;
}

struct DamagedCase {
  const char* name;
  std::function<std::string()> file;
  // Reads that must give these values (a value "<default>" means the default).
  std::vector<Write> reads;
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class IniDamaged : public testing::TestWithParam<DamagedCase> {};

// Whatever the damage: reading gives what the profile functions would give, and a
// write of the settings keeps every byte of the rest of the file.
TEST_P(IniDamaged, ReadsAndWritesWithoutLosingTheOtherSection) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  const std::string before = GetParam().file();
  WriteBytes(path, before);

  IniFile ini(path);
  for (const Write& r : GetParam().reads)
    EXPECT_EQ(ini.ReadString(r.section, r.key, "<default>"), r.value) << r.section << "/" << r.key;
  std::vector<std::string> game;
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c)
      game.push_back(
          ini.ReadString("SAVED GAME", std::to_string(r) + "_" + std::to_string(c), "?"));
  for (const char* key : {"FormVersion", "Flags", "ShowCmd", "PixelsPerInch"})
    (void)ini.ReadInteger("SETTINGS", key, 0);

  ini.WriteString("SETTINGS", "FormVersion", "0");
  ini.WriteString("SETTINGS", "NHints_Checked", "True");
  ini.UpdateFile();

  const IniFile again(path);
  EXPECT_EQ(again.ReadString("SETTINGS", "FormVersion", "?"), "0");
  EXPECT_EQ(again.ReadString("SETTINGS", "NHints_Checked", "?"), "True");
  std::size_t i = 0;
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c, ++i)
      EXPECT_EQ(again.ReadString("SAVED GAME", std::to_string(r) + "_" + std::to_string(c), "?"),
                game[i]);
  const std::string after = ReadBytes(path);
  if (before.find("[SETTINGS]") == std::string::npos) {
    // The new section is appended: the old bytes are all there, unchanged, in front.
    ASSERT_GE(after.size(), before.size());
    EXPECT_TRUE(after.compare(0, before.size(), before) == 0);
  }
}

const std::string k1MB(1 << 20, 'x');

INSTANTIATE_TEST_SUITE_P(
    BadInput, IniDamaged,
    testing::Values(
        DamagedCase{"BinaryBytes",
                    [] { return Junk(1 << 16, 1) + "\r\n" + SavedGameSection(); },
                    {{"SAVED GAME", "1_1", "2"}, {"SAVED GAME", "9_9", "8"}}},
        DamagedCase{"NulBytes",
                    [] { return "[SAVED GAME]\r\n1_1=5\0\0\r\n\0\0\0\r\n1_2\0=3\r\n1_3=4\r\n"s; },
                    {{"SAVED GAME", "1_1", "5"},
                     {"SAVED GAME", "1_2", "<default>"},
                     {"SAVED GAME", "1_3", "4"}}},
        DamagedCase{"FiftyMegabytesOfLines",
                    [] {
                      std::string s = "[JUNK]\r\n";
                      std::string line = "key=value value value value value value value\r\n";
                      while (s.size() < (50u << 20)) s += line;
                      return s + SavedGameSection() + "[SETTINGS]\r\nShowCmd=3\r\n";
                    },
                    {{"SAVED GAME", "5_5", "0"}, {"SETTINGS", "ShowCmd", "3"}}},
        DamagedCase{"MegabytesOfBinary",
                    [] { return SavedGameSection() + Junk(4u << 20, 2); },
                    {{"SAVED GAME", "1_1", "2"}}},
        DamagedCase{"MegabyteLines",
                    [] {
                      return "[SAVED GAME]\r\n" + k1MB + "\r\n1_1=" + k1MB + "\r\n[" + k1MB +
                             "\r\n" + std::string(1 << 20, ' ') + "\r\n" + k1MB + "=1\r\n1_2=3\r\n";
                    },
                    {{"SAVED GAME", "1_1", std::string(2047, 'x')}, {"SAVED GAME", "1_2", "3"}}},
        DamagedCase{"MegabyteLineWithoutBreak",
                    [] { return SavedGameSection() + "[SETTINGS]\r\nNormPos=" + k1MB; },
                    {{"SETTINGS", "NormPos", std::string(2047, 'x')}}},
        DamagedCase{"DuplicateSectionsAndKeys",
                    [] {
                      return "[SAVED GAME]\r\n1_1=1\r\n1_1=2\r\n[SETTINGS]\r\nShowCmd=1\r\n"
                             "[SAVED GAME]\r\n1_2=3\r\n[SETTINGS]\r\nShowCmd=2\r\n";
                    },
                    {{"SAVED GAME", "1_1", "1"},
                     {"SAVED GAME", "1_2", "<default>"},
                     {"SETTINGS", "ShowCmd", "1"}}},
        DamagedCase{"KeysWithoutEquals",
                    [] { return std::string("[SAVED GAME]\r\n1_1\r\n1_2 5\r\n1_3=6\r\n"); },
                    {{"SAVED GAME", "1_1", "<default>"},
                     {"SAVED GAME", "1_2", "<default>"},
                     {"SAVED GAME", "1_3", "6"}}},
        DamagedCase{"HeaderWithoutBracket",
                    [] { return std::string("[SAVED GAME]\r\n1_1=4\r\n[SETTINGS\r\n1_2=5\r\n"); },
                    {{"SAVED GAME", "1_2", "5"}, {"SETTINGS", "1_2", "<default>"}}},
        DamagedCase{"HugeNumbers",
                    [] {
                      return SavedGameSection() +
                             "[SETTINGS]\r\nFormVersion=99999999999999999999\r\nFlags=abc\r\n"
                             "ShowCmd=-\r\nPixelsPerInch=$FFFFFFFFF\r\n";
                    },
                    {{"SETTINGS", "Flags", "abc"}}},
        DamagedCase{
            "EmptyFile", [] { return std::string(); }, {{"SAVED GAME", "1_1", "<default>"}}},
        DamagedCase{"OnlyLineBreaks",
                    [] { return std::string(1 << 20, '\n'); },
                    {{"SAVED GAME", "1_1", "<default>"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of 16-bit characters, with either byte order mark: its keys read as the
// defaults, and a write fails with its error rather than add 8-bit lines to it.
TEST(IniFile, A16BitFileIsNotWrittenOver) {
  for (const bool bigEndian : {false, true}) {
    TempDir dir;
    const std::string path = dir.File("kvadrel.ini");
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : std::string("[SETTINGS]\r\nFormVersion=0\r\n")) {
      bytes += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    }
    WriteBytes(path, bytes);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("SETTINGS", "FormVersion", "<default>"), "<default>") << bigEndian;
    ini.WriteString("SETTINGS", "FormVersion", "1");
    try {
      ini.UpdateFile();
      ADD_FAILURE() << "written, big-endian " << bigEndian;
    } catch (const IniWriteError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
    EXPECT_EQ(ReadBytes(path), bytes) << bigEndian;
  }
}

TEST(IniFile, HugeNumbersReadAsTheDefault) {
  TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  WriteBytes(path, "[S]\r\na=99999999999999999999\r\nb=" + k1MB + "\r\nc=$FFFFFFFFF\r\n");
  const IniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("S", "a", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "b", 6), 6);
  EXPECT_EQ(ini.ReadInteger("S", "c", 7), 7);
}

}  // namespace
