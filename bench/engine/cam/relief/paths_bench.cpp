// The relief path steps on a 150 x 150 mm panel: the lift of the finishing
// rasters (1 mm stepover, 0.5 mm points, a 3 mm ball) onto the height grid
// at 0.5 mm on 1 and 8 workers, and one level of cutting those lifted rasters
// through the stock model and the path writer.

#include <benchmark/benchmark.h>

#include "cam/relief/planner.hpp"
#include "cam/relief/schema.hpp"

namespace carvolane {
namespace {

constexpr double kPanel = 150;
constexpr double kSpacing = 0.5;
constexpr double kStepover = 1;
constexpr double kRadius = 1.5;

struct Fixture {
  ReliefHeightGrid grid;
  std::vector<ReliefPath> rasters;
  std::size_t points = 0;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture out;
    ReliefSpec spec = read_relief_spec_json(*relief_default_definition("waves")).value();
    spec.width = spec.height = kPanel;
    out.grid = relief_height_grid(spec, kSpacing).value();
    out.rasters = raster_lines(kPanel, kPanel, 0, kStepover, kSpacing).value();
    for (const ReliefPath& path : out.rasters) out.points += path.size();
    return out;
  }();
  return f;
}

void BM_LiftFinishingRasters(benchmark::State& state) {
  const Fixture& f = fixture();
  const auto workers = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ReliefPath> paths = f.rasters;
    state.ResumeTiming();
    lift_paths_onto_surface(paths, f.grid, kRadius, kSpacing, ReliefCutter::ball(), workers);
    benchmark::DoNotOptimize(paths.data());
  }
  state.counters["points"] = static_cast<double>(f.points);
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(f.points), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LiftFinishingRasters)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CutFinishingLevel(benchmark::State& state) {
  const Fixture& f = fixture();
  std::vector<ReliefPath> lifted = f.rasters;
  lift_paths_onto_surface(lifted, f.grid, kRadius, kSpacing, ReliefCutter::ball());
  GeneratorSettings settings;
  settings.material.safeZ = 5;
  settings.tool.feedRate = 1500;
  settings.tool.plungeRate = 500;
  settings.maxDepthPerPass = 10;  // one level over the whole relief depth
  std::size_t moves = 0;
  for (auto _ : state) {
    ReliefStock stock(f.grid);
    ReliefPathWriter writer(settings, settings.tool.feedRate, kPanel, kPanel);
    const Status cut = cut_paths_in_levels(lifted, 0, 6, writer, stock, kRadius, kSpacing);
    if (!cut) {
      state.SkipWithError(cut.error().c_str());
      return;
    }
    moves = writer.moves().size();
    benchmark::DoNotOptimize(writer.moves().data());
  }
  state.counters["moves"] = static_cast<double>(moves);
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(f.points), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CutFinishingLevel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane
