// SPDX-License-Identifier: MIT
// Benchmarks of the game core: the board refresh, one generation per level (with the
// per-run median and 95th percentile, since runs differ a lot), the solver on a hard
// puzzle, the two candidate paths side by side, and one save into the ini file.
//
// Run: kvadrel_bench [--benchmark_filter=Generate]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "CountedRandom.h"
#include "Files.h"
#include "Game.h"
#include "IniFile.h"
#include "NativeFile.h"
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

// One save as "Сохранить" makes it: the 81 keys into a file that holds the settings
// too, through the update lock, the re-read and the replacement, whose flush to the
// disk is most of the time. Counters: the median and 95th percentile of single saves.
void BM_IniUpdateFile(benchmark::State& state) {
  const test::TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  test::WriteBytes(path,
                   "[SETTINGS]\r\nFormVersion=0\r\nFlags=0\r\nShowCmd=1\r\nPixelsPerInch=96\r\n"
                   "MinMaxPos(1024x768)=-1,-1,-1,-1\r\nMinMaxPos=-1,-1,-1,-1\r\n"
                   "NormPos(1024x768)=191,107,737,559\r\nNormPos=191,107,737,559\r\n"
                   "Visible=0\r\nNHints_Checked=True\r\n");
  std::vector<double> micros;
  int save = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    core::IniFile ini(path);
    for (int r = 1; r <= 9; ++r)
      for (int c = 1; c <= 9; ++c)
        ini.WriteString("SAVED GAME", std::to_string(r) + "_" + std::to_string(c),
                        std::to_string((r + c + save) % 10));
    ini.UpdateFile();
    const auto stop = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    ++save;
  }
  state.counters["median_us"] = Quantile(micros, 0.5);
  state.counters["p95_us"] = Quantile(micros, 0.95);
}
BENCHMARK(BM_IniUpdateFile)->Unit(benchmark::kMicrosecond);

// The update lock alone, taken and let go, with nobody else holding it.
void BM_UpdateLock(benchmark::State& state) {
  const test::TempDir dir;
  const std::string path = dir.File("kvadrel.ini");
  test::WriteBytes(path, "[SETTINGS]\r\nFormVersion=0\r\n");
  for (auto _ : state) {
    const core::native::UpdateLock lock(path, std::chrono::seconds(1));
    benchmark::DoNotOptimize(lock.Held());
  }
}
BENCHMARK(BM_UpdateLock)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
