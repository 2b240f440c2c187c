/*
 * Times parallel_map_capped as it insets one fixed set of polygon regions under worker caps of 1,
 * 2 and 8.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "geometry/polygon_ops.hpp"
#include "parallel/parallel_map.hpp"

namespace carvolane {
namespace {

// 2,000 small regions (a 48-point ring with a square hole), each inset by 0.3 mm.
std::vector<Rings> small_regions() {
  std::vector<Rings> regions;
  for (int i = 0; i < 2000; ++i) {
    const double cx = (i % 50) * 6.0;
    const double cy = (i / 50) * 6.0;
    Ring outer;
    for (int k = 0; k < 48; ++k) {
      const double a = 2 * 3.141592653589793 * k / 48;
      // The radius swings between 2.2 and 2.8, so a region is at most 5.6 wide and never touches
      // its neighbour on the 6 mm grid.
      const double r = 2.5 + 0.3 * std::sin(5 * a);
      outer.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    // Wound clockwise, against the counterclockwise outer ring.
    const Ring hole{{cx - 0.5, cy - 0.5}, {cx - 0.5, cy + 0.5}, {cx + 0.5, cy + 0.5}, {cx + 0.5, cy - 0.5}};
    regions.push_back(Rings{outer, hole});
  }
  return regions;
}

void BM_ParallelMapRegions(benchmark::State& state) {
  const std::vector<Rings> regions = small_regions();
  const auto workers = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto out = parallel_map_capped(
        regions, [](const Rings& r) { return offset_closed_paths(r, -0.3); }, workers);
    benchmark::DoNotOptimize(out);
  }
  // Reports the cap that can take effect: asking for 8 where available_parallelism() gives 4 shows
  // at most 4.
  state.counters["workers"] = static_cast<double>(std::min({workers, available_parallelism(), MAX_WORKERS}));
}
BENCHMARK(BM_ParallelMapRegions)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace carvolane
