/*
 * Times polygon offsetting on the sign's regions, one region per call. The geometry is prepared
 * once, untimed, and each region is flattened into a ring list with the outer ring first and its
 * holes after. The timed loop then offsets each list by the same distance and adds up the points
 * that come out.
 */
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_fixtures.hpp"
#include "geometry/polygon_ops.hpp"
#include "geometry/regions.hpp"

namespace carvolane {
namespace {

// Each region of the sign offset on its own, as pocket clearing and profiles do.
void BM_OffsetSignRegions(benchmark::State& state) {
  // Benchmark arguments are integers, so the distance is passed in tenths: -15 means -1.5.
  const double delta = static_cast<double>(state.range(0)) / 10.0;
  auto geometry = build_prepared_geometry(bench::load_sign_rings(), 0, "", std::chrono::steady_clock::now());
  if (!geometry.ok() || geometry->regions.size() < 20) {
    state.SkipWithError("sign fixture did not give its regions");
    return;
  }
  std::vector<Rings> regions;
  for (const Region& r : geometry->regions) {
    Rings rings{r.outer};
    rings.insert(rings.end(), r.holes.begin(), r.holes.end());
    regions.push_back(std::move(rings));
  }
  std::size_t out_points = 0;
  for (auto _ : state) {
    // Restarted on each pass, so the counter describes one pass.
    out_points = 0;
    for (const Rings& rings : regions) {
      auto out = offset_closed_paths(rings, delta);
      for (const Ring& ring : *out) out_points += ring.size();
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["regions"] = static_cast<double>(regions.size());
  state.counters["out_points"] = static_cast<double>(out_points);
}
BENCHMARK(BM_OffsetSignRegions)->Arg(-15)->Arg(-30)->Arg(15)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace carvolane
