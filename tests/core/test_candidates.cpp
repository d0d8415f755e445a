// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "Boards.h"
#include "ScriptedHost.h"

namespace {

using core::CandidatePath;

struct CandidateCase {
  const char* name;
  test::Rows rows;
  int row, col;
  const char* expected;
};

void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.name; }

std::string PathSuffix(CandidatePath path) {
  return path == CandidatePath::Fast ? "_Fast" : "_Text";
}

class Candidates : public testing::TestWithParam<std::tuple<CandidateCase, CandidatePath>> {
 protected:
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
};

const test::Rows kEmpty = {".........", ".........", ".........", ".........", ".........",
                           ".........", ".........", ".........", "........."};

// clang-format off
const CandidateCase kCases[] = {
    {"EmptyBoard", kEmpty, 5, 5, "1 2 3 4 5 6 7 8 9 "},
    {"PeersShow259",
     {"2...5....", ".........", "........9", ".........", ".........", ".........", ".........",
      ".........", "........."},
     1, 9, "1 3 4 6 7 8 "},
    {"AllNineAmongPeers",
     {"1234.....", "....5....", ".........", "....6....", "....7....", "....8....", "....9....",
      ".........", "........."},
     1, 5, ""},
    {"OwnCaptionNotRead",
     {".........", ".........", ".........", ".........", "....5....", ".........", ".........",
      ".........", "........."},
     5, 5, "1 2 3 4 5 6 7 8 9 "},
    {"DigitTwiceRemovedOnce",
     {"3.......3", ".........", ".........", "3........", ".........", ".........", ".........",
      ".........", "........."},
     1, 2, "1 2 4 5 6 7 8 9 "},
    {"NonDigitRemovesNothing",
     {"0.a......", ".........", ".........", ".........", ".........", ".........", ".........",
      ".........", "........."},
     1, 5, "1 2 3 4 5 6 7 8 9 "},
    {"OutsidePeersIgnored",
     {".........", ".........", ".........", ".........", ".........", ".........", ".........",
      "....1....", "........2"},
     1, 1, "1 2 3 4 5 6 7 8 9 "},
    {"BoxPeersOnly",
     {".........", ".7.......", "..8......", ".........", ".........", ".........", ".........",
      ".........", "........."},
     1, 1, "1 2 3 4 5 6 9 "},
};
// clang-format on

TEST_P(Candidates, StringOfPeers) {
  const auto& [tc, path] = GetParam();
  game.Candidates = path;
  test::SetCaptions(game, tc.rows);
  std::string result = "junk that must go";
  game.GetCandidates(tc.row, tc.col, result);
  EXPECT_EQ(result, tc.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Candidates,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(CandidatePath::Fast,
                                                          CandidatePath::Text)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  PathSuffix(std::get<1>(info.param));
                         });

// Longer captions remove only exact occurrences of themselves followed by a blank, and
// a caption with blanks can cut across the candidate string; the order of the peers
// then matters.
struct TextCase {
  const char* name;
  std::vector<std::pair<std::pair<int, int>, std::string>> captions;  // cells around (1,1)
  const char* expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class CandidateText : public testing::TestWithParam<std::tuple<TextCase, CandidatePath>> {
 protected:
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
};

const TextCase kTextCases[] = {
    {"TwelveRemovesNothing", {{{1, 2}, "12"}}, "1 2 3 4 5 6 7 8 9 "},
    {"AllNineRemovesNothing", {{{1, 3}, "123456789"}}, "1 2 3 4 5 6 7 8 9 "},
    {"LeadingBlankCutsAcross", {{{1, 2}, " 2"}}, "13 4 5 6 7 8 9 "},
    {"TwoDigitsWithBlank", {{{2, 1}, "4 5"}}, "1 2 3 6 7 8 9 "},
    // " 2" first leaves "13 ...", so the later "1" (row peer visited before column peers
    // only if in the row) no longer finds "1 ".
    {"OrderMatters", {{{1, 2}, " 2"}, {{2, 1}, "1"}}, "13 4 5 6 7 8 9 "},
    {"OrderMattersOtherWay", {{{1, 2}, "1"}, {{2, 1}, " 2"}}, "2 3 4 5 6 7 8 9 "},
    {"LoneBlankRemovesNothing", {{{1, 2}, " "}}, "1 2 3 4 5 6 7 8 9 "},
    {"Cyrillic", {{{1, 2}, "\xC0"}}, "1 2 3 4 5 6 7 8 9 "},
    // "1 3" cuts nothing out of the full string, "2" then leaves "1 3 4 ...": a box walk
    // that visited the row and column peers again would now find "1 3 " and cut it out.
    {"BoxWalkSkipsRowAndColumnPeers", {{{1, 2}, "1 3"}, {{2, 1}, "2"}}, "1 3 4 5 6 7 8 9 "},
};

TEST_P(CandidateText, RemovesExactText) {
  const auto& [tc, path] = GetParam();
  game.Candidates = path;
  for (const auto& [cell, caption] : tc.captions)
    game.Cells(cell.first, cell.second).Caption = caption;
  std::string result;
  game.GetCandidates(1, 1, result);
  EXPECT_EQ(result, tc.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CandidateText,
                         testing::Combine(testing::ValuesIn(kTextCases),
                                          testing::Values(CandidatePath::Fast,
                                                          CandidatePath::Text)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  PathSuffix(std::get<1>(info.param));
                         });

TEST(CandidatesOfBoard, HintMarkRemovesLikeAnEntry) {
  test::ScriptedHost host;
  core::MersenneRandom random;
  core::Game game{host, random};
  game.Cells(1, 1).Caption = "4";
  game.Cells(1, 1).Tag = 1;
  game.Cells(1, 1).FontColor = test::clSilver;
  std::string result;
  game.GetCandidates(1, 9, result);
  EXPECT_EQ(result, "1 2 3 5 6 7 8 9 ");
}

}  // namespace
