// The studio rebuilds a repeat on every edit: the densest lattice and the
// largest custom repeat against one 60 Hz frame.

#include <benchmark/benchmark.h>

#include "domain/design/repeat_pattern.hpp"
#include "domain/shapes/cnc_shape_svg_generator.hpp"

namespace {

using namespace carvolane::app;

void BM_SeedOfLife1024Tiles(benchmark::State& state) {
  const RepeatPatternSpec spec{RepeatPatternMotif::seedOfLife, RepeatPatternMode::mirrored, 320, 320, 10, 10, 5, true};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto svg = spec.toSvg();
    bytes = svg->size();
    benchmark::DoNotOptimize(svg);
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SeedOfLife1024Tiles)->Unit(benchmark::kMillisecond);

void BM_CustomRepeat200Elements1024Tiles(benchmark::State& state) {
  // A 16 x 12 hole grid plus its plate: about 200 elements in one shape document.
  CncShapeParameters p;
  p.rowCount = 12, p.columnCount = 16, p.holeDiameter = 4, p.spacing = 6;
  const auto shape = CncShapeSvgGenerator::generateGeometry(CncShapeType::holeGrid, p);
  const RepeatPatternSpec spec{RepeatPatternMotif::ogee, RepeatPatternMode::brick, 3200, 3200, 100, 100, 4, false};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto svg = spec.toCustomSvg(shape->svg, shape->width, shape->height, 0, 0, false);
    bytes = svg->size();
    benchmark::DoNotOptimize(svg);
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CustomRepeat200Elements1024Tiles)->Unit(benchmark::kMillisecond);

}  // namespace
