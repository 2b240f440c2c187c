// Pocket clearing of a 300 x 200 mm sign: the background around twenty raised
// capitals (the letters are its islands; their counters are pockets of their
// own), per strategy and tool, on 1, 2 and 8 workers.

#include <benchmark/benchmark.h>

#include "cam/pocket/pocket.hpp"
#include "pocket_fixtures.hpp"

namespace carvolane {
namespace {

// Times pocket_regions_on_workers on one fixed sign for different strategies, tool diameters and
// worker counts. Each benchmark function just picks a strategy, a tool and a previous tool, and
// run does the rest: it completes the settings, obtains the prepared geometry, and then repeats
// the clearing in the timed loop. The drawing is loaded once per process and shared, whereas
// preparation is requested for the settings of each run. A failure in either step ends that run
// with an error instead of a time.
std::shared_ptr<const PreparedGeometry> sign_geometry(const GeneratorSettings& s) {
  // A function-local static: the fixture is read on the first call, and later calls reuse the same
  // design.
  static const SvgGeometry design = [] {
    SvgGeometry d = pocket_testing::sign_glyphs(POCKET_SIGN_FIXTURE);
    // This frame around the glyphs gives the background an outer boundary; without it there would
    // be no region surrounding the letters.
    d.paths.push_back(pocket_testing::rectangle_path(5, 5, 290, 190));
    return d;
  }();
  return pocket_testing::prepare(design, s);
}

void run(benchmark::State& state, PocketStrategy strategy, double tool, double previous_tool) {
  // The second argument scales with the tool, 2.4 for a diameter of 6 and 1.2 for 3.
  GeneratorSettings s = pocket_testing::pocket_settings(tool, 0.4 * tool);
  s.pocketStrategy = strategy;
  s.pocketPreviousToolDiameter = previous_tool;
  s.pocketRasterAngle = 30;
  s.pocketFinishPass = true;
  s.pocketFloorAllowance = 0.2;
  // Prepared after the settings are complete and before the loop, so the loop times the clearing
  // alone.
  const auto geometry = sign_geometry(s);
  if (!geometry) {
    state.SkipWithError("sign geometry");
    return;
  }
  const auto workers = static_cast<std::size_t>(state.range(0));
  std::size_t contours = 0;
  for (auto _ : state) {
    auto out = pocket_regions_on_workers(*geometry, s, workers);
    if (!out) {
      // SkipWithError does not leave the loop by itself, so the return is needed before `out` is
      // dereferenced.
      state.SkipWithError(out.error().c_str());
      return;
    }
    contours = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["contours"] = static_cast<double>(contours);
}

void Workers(benchmark::internal::Benchmark* b) {
  // Wall-clock time is used because the default CPU time covers the main thread and would miss
  // work done on other threads.
  b->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_Concentric6(benchmark::State& st) { run(st, PocketStrategy::concentric, 6, 0); }
void BM_Concentric3(benchmark::State& st) { run(st, PocketStrategy::concentric, 3, 0); }
void BM_Spiral6(benchmark::State& st) { run(st, PocketStrategy::spiral, 6, 0); }
void BM_Spiral3(benchmark::State& st) { run(st, PocketStrategy::spiral, 3, 0); }
void BM_Morph6(benchmark::State& st) { run(st, PocketStrategy::morph, 6, 0); }
void BM_Morph3(benchmark::State& st) { run(st, PocketStrategy::morph, 3, 0); }
void BM_Raster6(benchmark::State& st) { run(st, PocketStrategy::raster, 6, 0); }
void BM_Raster3(benchmark::State& st) { run(st, PocketStrategy::raster, 3, 0); }
// Differs from BM_Concentric3 in the previous tool diameter alone, 10 instead of 0, so the two can
// be compared directly.
void BM_RestConcentric3After10(benchmark::State& st) { run(st, PocketStrategy::concentric, 3, 10); }
void BM_RestRaster3After10(benchmark::State& st) { run(st, PocketStrategy::raster, 3, 10); }

BENCHMARK(BM_Concentric6)->Apply(Workers);
BENCHMARK(BM_Concentric3)->Apply(Workers);
BENCHMARK(BM_Spiral6)->Apply(Workers);
BENCHMARK(BM_Spiral3)->Apply(Workers);
BENCHMARK(BM_Morph6)->Apply(Workers);
BENCHMARK(BM_Morph3)->Apply(Workers);
BENCHMARK(BM_Raster6)->Apply(Workers);
BENCHMARK(BM_Raster3)->Apply(Workers);
BENCHMARK(BM_RestConcentric3After10)->Apply(Workers);
BENCHMARK(BM_RestRaster3After10)->Apply(Workers);

}  // namespace
}  // namespace carvolane
