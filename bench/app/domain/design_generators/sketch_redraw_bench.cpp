// The sketch sheet redraws on every pointer move while a stroke is drawn.
// A finished 9,900-point zig-zag whose amplitude grows along it makes the
// reduction split off one point per pass (its quadratic worst case); the
// active stroke holds the remaining 100 points of the 10,000 allowed.
// Without the cache a redraw simplifies everything twice (document, then
// count); with it, only the active stroke once.

#include <benchmark/benchmark.h>

#include "domain/design/sketch_svg_spec.hpp"

namespace {

using namespace carvolane::app;

SketchSvgSpec adversarialSketch() {
  SketchStroke zigzag;
  constexpr int n = 9900;
  for (int i = 0; i < n; ++i) {
    const double amplitude = 0.01 + 0.44 * i / n;
    zigzag.push_back({static_cast<double>(i) / n, 0.5 + ((i % 2) ? amplitude : -amplitude)});
  }
  SketchStroke active;
  for (int i = 0; i < 100; ++i) active.push_back({0.1 + i * 0.008, 0.2 + 0.05 * ((i % 3) - 1)});
  return SketchSvgSpec{{zigzag, active}, 120, 120, 0.35};
}

void BM_SketchRedrawUncached(benchmark::State& state) {
  const SketchSvgSpec spec = adversarialSketch();
  for (auto _ : state) {
    auto svg = spec.toSvg();
    auto count = spec.outputPointCount();
    benchmark::DoNotOptimize(svg);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_SketchRedrawUncached)->Unit(benchmark::kMillisecond);

void BM_SketchRedrawCached(benchmark::State& state) {
  const SketchSvgSpec spec = adversarialSketch();
  SketchSimplificationCache cache;
  (void)cache.build(spec, 1);
  for (auto _ : state) {
    auto out = cache.build(spec, 1);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SketchRedrawCached)->Unit(benchmark::kMillisecond);

}  // namespace
