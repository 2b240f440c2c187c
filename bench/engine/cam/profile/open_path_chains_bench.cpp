// Chaining of open strokes: the indexed walk against the full scan it replaced.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "cam/profile/open_path_chains.hpp"
#include "reference_chaining.hpp"

namespace carvolane {
namespace {

// A hatch drawing: `n` strokes of 1 mm cut from polylines of 10 strokes each,
// shuffled, some reversed, as a plotter-style export leaves them.
std::vector<OpenPath> strokes(int n) {
  std::vector<OpenPath> paths;
  for (int i = 0; i < n; ++i) {
    const double y = 2.0 * (i / 10);
    const double x = i % 10;
    paths.push_back({static_cast<std::uint32_t>(i), {{x, y}, {x + 0.5, y + 0.3}, {x + 1, y}}});
  }
  std::mt19937 rng(3);
  std::shuffle(paths.begin(), paths.end(), rng);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    paths[i].source = static_cast<std::uint32_t>(i);
    if (i % 3 == 0) std::reverse(paths[i].points.begin(), paths[i].points.end());
  }
  return paths;
}

void BM_ChainIndexed(benchmark::State& state) {
  const auto paths = strokes(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(chain_open_paths(paths));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ChainIndexed)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ChainScanning(benchmark::State& state) {
  const auto paths = strokes(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(fixtures::chain_by_scanning(paths));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ChainScanning)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace carvolane
