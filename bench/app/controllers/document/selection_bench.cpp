// A region drag as the viewport drives it: one update per pointer move over a
// design of 10,000 small closed paths. A frame at 60 Hz is 16.7 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "controllers/selection_controller.hpp"

namespace carvolane::app {
namespace {

GeometryPtr gridOfSquares(int perSide, double pitch, double size) {
  auto g = std::make_shared<SvgGeometry>();
  g->paths.reserve(static_cast<std::size_t>(perSide) * perSide);
  for (int row = 0; row < perSide; ++row) {
    for (int column = 0; column < perSide; ++column) {
      const double x = column * pitch, y = row * pitch;
      g->paths.push_back(SvgPath{{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}}, true});
    }
  }
  g->width = g->height = perSide * pitch;
  return g;
}

void BM_RegionDragPerPointerMove(benchmark::State& state) {
  DocumentController document;
  SelectionController selection(document);
  LoadedDesign design;
  design.filename = "grid.svg";
  design.geometry = gridOfSquares(100, 2.9, 2.0);  // 10,000 paths on a 290 mm square
  design.resetFitAndSelection = true;
  if (!document.commitLoadedGeometry(design).ok()) state.SkipWithError("design not committed");
  selection.enterRegionSelectionMode();
  selection.startRegionSelection({20, 20});
  selection.updateRegionSelection({21, 21});  // builds the world paths and the grid once
  int step = 0;
  std::size_t selected = 0;
  for (auto _ : state) {
    // The drag grows and shrinks diagonally over most of the stock.
    const double t = 20 + std::fabs(std::fmod(step++ * 3.7, 520.0) - 260.0);
    selection.updateRegionSelection({t, t});
    selected = selection.regionSelectedPathIndices().size();
    benchmark::DoNotOptimize(selected);
  }
  state.counters["paths"] = 10000;
  state.counters["lastSelected"] = static_cast<double>(selected);
}
BENCHMARK(BM_RegionDragPerPointerMove)->Unit(benchmark::kMillisecond);

// A tap on one open path of 2 million points drawn on a 10 x 10 lattice (its
// segments cross the whole design, so no run of them can be passed over) and
// on a random walk of as many points (its runs lie apart), both scaled to
// about 270 mm; cutting on the path.
void BM_TapOnALongPath(benchmark::State& state) {
  const bool walk = state.range(0) != 0;
  std::mt19937 random(3);
  std::uniform_int_distribution<int> lattice(0, 9), step(-1, 1);
  SvgPath path;
  constexpr std::size_t kPoints = 2'000'000;
  path.points.reserve(kPoints);
  Point2D at{0, 0};
  for (std::size_t i = 0; i < kPoints; ++i) {
    at = walk ? Point2D{at.x + 0.01 * step(random), at.y + 0.01 * step(random)}
              : Point2D{1.0 * lattice(random), 1.0 * lattice(random)};
    path.points.push_back(at);
  }
  const std::vector<SvgPath> paths = {std::move(path)};
  const WorldPlacement placement = SelectionGeometryHelper::placement(false, paths, 300, 300, 30);
  const SelectionIndex index = SelectionGeometryHelper::indexPaths(placement, paths);
  const Point2D tap = placement(walk ? paths[0].points[kPoints / 2] : Point2D{4.5, 4.5});
  std::size_t hits = 0;
  for (auto _ : state) {
    hits += SelectionGeometryHelper::hitTest(true, paths, index, {0}, placement, tap, 3.175).has_value();
  }
  benchmark::DoNotOptimize(hits);
  state.counters["points"] = kPoints;
}
BENCHMARK(BM_TapOnALongPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane::app
