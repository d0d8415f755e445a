// SPDX-License-Identifier: MIT
// Candidate strings. The text path is the rule itself; the counting paths in
// DigitCounts give the same strings wherever CountsApply/RemovesAsDigit say so.
#include <bit>

#include "DigitCounts.h"
#include "Game.h"

namespace core {
namespace detail {

bool CountsApply(const Board& board) {
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c)
      if (!RemovesAsDigit(board(r, c).Caption)) return false;
  return true;
}

std::string CandidateString(std::uint16_t candidates) {
  std::string s;
  s.reserve(18);
  for (int d = 1; d <= 9; ++d)
    if (candidates & (1u << d)) {
      s.push_back(static_cast<char>('0' + d));
      s.push_back(' ');
    }
  return s;
}

std::string CompactText(std::uint16_t candidates) {
  std::string s;
  for (int d = 1; d <= 9; ++d)
    if (candidates & (1u << d)) s.push_back(static_cast<char>('0' + d));
  return s;
}

DigitCounts::DigitCounts(const Board& board) {
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c)
      if (int d = DigitOf(board(r, c).Caption)) Add(r, c, d);
}

void DigitCounts::Change(int row, int col, int digit, int delta) {
  for (int unit : {row - 1, 8 + col, Box(row, col)}) {
    auto& n = count_[unit][digit];
    n = static_cast<std::uint8_t>(n + delta);
    if (n)
      mask_[unit] |= static_cast<std::uint16_t>(1u << digit);
    else
      mask_[unit] &= static_cast<std::uint16_t>(~(1u << digit));
  }
}

std::uint16_t DigitCounts::SeenByPeers(int row, int col, int own) const {
  std::uint16_t seen = mask_[row - 1] | mask_[8 + col] | mask_[Box(row, col)];
  if (own && !Repeats(row, col, own)) seen &= static_cast<std::uint16_t>(~(1u << own));
  return seen;
}

bool DigitCounts::Repeats(int row, int col, int digit) const {
  return count_[row - 1][digit] > 1 || count_[8 + col][digit] > 1 ||
         count_[Box(row, col)][digit] > 1;
}

}  // namespace detail

namespace {

void RemoveEvery(std::string& text, const std::string& what) {
  std::string::size_type at = 0;
  std::string kept;
  bool found = false;
  while (true) {
    auto hit = text.find(what, at);
    if (hit == std::string::npos) break;
    found = true;
    kept.append(text, at, hit - at);
    at = hit + what.size();
  }
  if (!found) return;
  kept.append(text, at, std::string::npos);
  text = std::move(kept);
}

}  // namespace

void Game::GetCandidates(int row, int col, std::string& result) const {
  if (Candidates == CandidatePath::Fast) {
    std::uint16_t seen = 0;
    bool digitsOnly = true;
    ForEachPeer(row, col, [&](int r, int c) {
      const std::string& caption = Cells(r, c).Caption;
      if (!detail::RemovesAsDigit(caption))
        digitsOnly = false;
      else
        seen |= static_cast<std::uint16_t>(1u << detail::DigitOf(caption));
    });
    if (digitsOnly) {
      result = detail::CandidateString(detail::kAllDigits & ~seen);
      return;
    }
  }
  result = "1 2 3 4 5 6 7 8 9 ";
  ForEachPeer(row, col, [&](int r, int c) {
    const std::string& caption = Cells(r, c).Caption;
    if (!caption.empty()) RemoveEvery(result, caption + " ");
  });
}

std::string Game::CompactCandidates(int row, int col) const {
  std::string candidates;
  GetCandidates(row, col, candidates);
  std::erase(candidates, ' ');
  return candidates;
}

}  // namespace core
