// The relief height grid: construction at the planning spacing of a 150 mm
// panel and at the 1.5M-point cap (scallop with its crest bounds, current,
// and a 4096 x 4096 image with its exact cell minima) on 1 and 8 workers, and
// cutter-contact queries per second for each cutter shape.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cam/relief/grid.hpp"
#include "cam/relief/schema.hpp"

namespace carvolane {
namespace {

ReliefSpec spec_for(const char* pattern) { return read_relief_spec_json(*relief_default_definition(pattern)).value(); }

// A smooth image with fine noise, as a scanned relief is.
ReliefSpec image_spec(std::uint32_t side) {
  ReliefSpec spec = spec_for("waves");
  spec.pattern = ReliefPattern::heightmap;
  auto image = std::make_shared<HeightmapImage>();
  image->columns = image->rows = side;
  image->heights.resize(std::size_t{side} * side);
  image->background.assign(image->heights.size(), 0);
  std::mt19937 random(3);
  std::uniform_real_distribution<double> noise(0, 0.02);
  for (std::uint32_t r = 0; r < side; ++r) {
    for (std::uint32_t c = 0; c < side; ++c) {
      image->heights[std::size_t{r} * side + c] =
          0.49 + 0.49 * std::sin(c * 0.01) * std::cos(r * 0.013) + noise(random);
    }
  }
  Heightmap heightmap;
  heightmap.columns = heightmap.rows = side;
  heightmap.image = image;
  spec.heightmap = heightmap;
  return spec;
}

// 1224 x 1224 = 1,498,176 points on 150 mm: the largest square grid under the cap.
constexpr double kCapSpacing = 150.0 / 1223;

void run_grid(benchmark::State& state, const ReliefSpec& spec, double spacing, bool heights_only = false) {
  const auto workers = static_cast<std::size_t>(state.range(0));
  std::uint64_t points = 0;
  for (auto _ : state) {
    Result<ReliefHeightGrid> grid = relief_height_grid(spec, spacing, workers, heights_only);
    if (!grid) {
      state.SkipWithError(grid.error().c_str());
      return;
    }
    points = grid->columns * grid->rows;
    benchmark::DoNotOptimize(grid->cell_max.data());
    benchmark::DoNotOptimize(grid->heights.data());
  }
  state.counters["points"] = static_cast<double>(points);
  state.counters["points_per_s"] =
      benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GridScallopHalfMillimetre(benchmark::State& state) { run_grid(state, spec_for("scallop"), 0.5); }
void BM_GridScallopAtCap(benchmark::State& state) { run_grid(state, spec_for("scallop"), kCapSpacing); }
void BM_GridCurrentAtCap(benchmark::State& state) { run_grid(state, spec_for("current"), kCapSpacing); }
void BM_GridImage4096AtCap(benchmark::State& state) {
  static const ReliefSpec spec = image_spec(4096);
  run_grid(state, spec, kCapSpacing);
}
BENCHMARK(BM_GridScallopHalfMillimetre)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
// The estimate's grid: the sample heights alone, without cell bounds and sags.
void BM_GridScallopHalfMillimetreHeightsOnly(benchmark::State& state) {
  run_grid(state, spec_for("scallop"), 0.5, true);
}
BENCHMARK(BM_GridScallopHalfMillimetreHeightsOnly)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridScallopAtCap)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridCurrentAtCap)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridImage4096AtCap)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Queries at random points of a 150 mm scallop grid at 0.5 mm with a 6 mm
// cutter, as a finishing pass asks them.
void BM_Contact(benchmark::State& state) {
  static const ReliefHeightGrid grid = relief_height_grid(spec_for("scallop"), 0.5).value();
  const ReliefCutter cutters[] = {ReliefCutter::ball(), ReliefCutter::tapered_ball(6, 0.5, 10), ReliefCutter::flat()};
  const char* names[] = {"ball", "tapered ball", "flat"};
  const ReliefCutter& cutter = cutters[state.range(0)];
  std::mt19937_64 random(9);
  std::uniform_real_distribution<double> along(0, 150);
  std::vector<std::pair<double, double>> points(4096);
  for (auto& p : points) p = {along(random), along(random)};
  std::size_t n = 0;
  for (auto _ : state) {
    const auto& [x, y] = points[n++ & 4095];
    benchmark::DoNotOptimize(relief_grid_tool_contact(grid, x, y, 3, 0.5, cutter));
  }
  state.SetLabel(names[state.range(0)]);
  state.counters["queries_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Contact)->DenseRange(0, 2);

}  // namespace
}  // namespace carvolane
