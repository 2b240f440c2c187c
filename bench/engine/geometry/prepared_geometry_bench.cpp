/*
 * Times fetching prepared geometry for a synthetic design in the two states of its cache. Both
 * benchmarks build the same kind of design and settings before timing. One empties the cache
 * before each request, the other fills it once and then repeats the request, and both check
 * cache_hit so that a figure can't come from the wrong state.
 */
#include <benchmark/benchmark.h>

#include "bench_fixtures.hpp"
#include "geometry/prepared_geometry.hpp"

namespace carvolane {
namespace {

GeneratorSettings settings_for(const SvgGeometry& design) {
  GeneratorSettings s;
  s.scaleFactor = 1.0;
  // The material is 20 larger than the design each way.
  s.material.width = design.width + 20;
  s.material.height = design.height + 20;
  s.material.thickness = 18;
  s.profileType = ProfileType::pocket;
  return s;
}

// Cache miss: placement, union, nesting, orientation, regions and trees.
void BM_PreparedGeometryMiss(benchmark::State& state) {
  const SvgGeometry design = bench::synthetic_design(static_cast<int>(state.range(0)), 20);
  const GeneratorSettings settings = settings_for(design);
  for (auto _ : state) {
    // Without this, passes after the first could be answered from the cache. The clearing is timed
    // too.
    clear_prepared_geometry_cache();
    auto g = get_prepared_geometry(design, settings);
    if (!g.ok() || g->cache_hit) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(g);
  }
  state.counters["points"] = static_cast<double>(state.range(0) * 20);
}
BENCHMARK(BM_PreparedGeometryMiss)->Arg(5'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Cache hit: the design hash over every point plus the key scan.
void BM_PreparedGeometryHit(benchmark::State& state) {
  const SvgGeometry design = bench::synthetic_design(static_cast<int>(state.range(0)), 20);
  const GeneratorSettings settings = settings_for(design);
  clear_prepared_geometry_cache();
  // This untimed request fills the cache for the loop.
  if (!get_prepared_geometry(design, settings).ok()) state.SkipWithError("build failed");
  for (auto _ : state) {
    auto g = get_prepared_geometry(design, settings);
    if (!g.ok() || !g->cache_hit) state.SkipWithError("not a hit");
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_PreparedGeometryHit)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane
