// A region drag as the viewport drives it: one update per pointer move over a
// design of 10,000 small closed paths. A frame at 60 Hz is 16.7 ms.
#include <benchmark/benchmark.h>

#include <cmath>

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

}  // namespace
}  // namespace carvolane::app
