// Benchmarks of the game core: the board refresh, one generation per level (with the
// per-run median and 95th percentile, since runs differ a lot), the solver on a hard
// puzzle, and the two candidate paths side by side.
//
// Run: kvadrel_bench [--benchmark_filter=Generate]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "CountedRandom.h"
#include "Game.h"
#include "ScriptedHost.h"

namespace {

using core::CandidatePath;

// Reseeds from a counter, so every benchmark run meets the same puzzles.
using test::CountedRandom;

const char* PathName(CandidatePath path) { return path == CandidatePath::Fast ? "fast" : "text"; }

int Givens(const core::Game& game) {
  int n = 0;
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c)
      n += game.Cells(r, c).Tag == 0 && !game.Cells(r, c).Caption.empty();
  return n;
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

void BM_RefreshFullBoard(benchmark::State& state) {
  test::ScriptedHost host;
  CountedRandom random;
  core::Game game{host, random};
  game.Candidates = static_cast<CandidatePath>(state.range(0));
  const char* solved =
      "123456789456789123789123456231564897564897231897231564312645978"
      "645978312978312645";
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) game.Cells(r, c).Caption.assign(1, solved[9 * (r - 1) + c - 1]);
  for (auto _ : state) {
    game.SpeedButtonClick(5);
    benchmark::DoNotOptimize(game.Cells);
  }
  state.SetLabel(PathName(game.Candidates));
}
BENCHMARK(BM_RefreshFullBoard)->Arg(0)->Arg(1);

void BM_RefreshEmptyBoard(benchmark::State& state) {
  test::ScriptedHost host;
  CountedRandom random;
  core::Game game{host, random};
  game.Candidates = static_cast<CandidatePath>(state.range(0));
  for (auto _ : state) {
    game.SpeedButtonClick(5);
    benchmark::DoNotOptimize(game.Cells);
  }
  state.SetLabel(PathName(game.Candidates));
}
BENCHMARK(BM_RefreshEmptyBoard)->Arg(0)->Arg(1);

// One "Новая" through the core, dialog answered OK at the level, host doing nothing.
// Counters: the median and 95th percentile of single runs, and the median of givens.
void BM_Generate(benchmark::State& state) {
  test::ScriptedHost host;
  host.level = static_cast<int>(state.range(0));
  CountedRandom random;
  core::Game game{host, random};
  game.Candidates = static_cast<CandidatePath>(state.range(1));
  std::vector<double> micros, givens;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    game.N1Click();
    const auto stop = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    givens.push_back(Givens(game));
  }
  state.counters["median_us"] = Quantile(micros, 0.5);
  state.counters["p95_us"] = Quantile(micros, 0.95);
  state.counters["givens_median"] = Quantile(givens, 0.5);
  state.SetLabel(std::string("level ") + std::to_string(host.level) + ", " +
                 PathName(game.Candidates));
}
BENCHMARK(BM_Generate)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Unit(benchmark::kMicrosecond);

// "Решить" on a hard puzzle from a fixed seed, hints on; each run starts from the
// givens again (copying the board is part of the time, about 1% of it).
void BM_SolveHardPuzzle(benchmark::State& state) {
  test::ScriptedHost host;
  host.level = 3;
  CountedRandom random;
  core::Game game{host, random};
  game.Candidates = static_cast<CandidatePath>(state.range(0));
  game.NHintsChecked = false;  // the puzzle without hint marks: the solver does it all
  game.N1Click();
  game.NHintsChecked = true;
  const core::Board puzzle = game.Cells;
  for (auto _ : state) {
    game.Cells = puzzle;
    game.NSolveClick();
    benchmark::DoNotOptimize(game.Cells);
  }
  int givens = 0;
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) givens += !puzzle(r, c).Caption.empty();
  state.counters["givens"] = givens;
  state.SetLabel(PathName(game.Candidates));
}
BENCHMARK(BM_SolveHardPuzzle)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
