// A refit of a large design: a fit change on a drawing of 1,000,000 points,
// with the aspect kept (bounds only) and stretched (bounds plus the stretched
// copy that the next read of the geometry builds).
#include <benchmark/benchmark.h>

#include <cmath>

#include "controllers/document_controller.hpp"

namespace carvolane::app {
namespace {

GeometryPtr millionPoints() {
  auto g = std::make_shared<SvgGeometry>();
  constexpr int kPaths = 1000;
  constexpr int kPointsPerPath = 1000;
  g->paths.reserve(kPaths);
  for (int p = 0; p < kPaths; ++p) {
    SvgPath path;
    path.closed = true;
    path.points.reserve(kPointsPerPath);
    for (int i = 0; i < kPointsPerPath; ++i) {
      const double a = 2 * M_PI * i / kPointsPerPath;
      // NOLINTNEXTLINE(bugprone-integer-division): a path's row is the whole quotient
      path.points.push_back({(p % 40) * 10 + 4 * std::cos(a), (p / 40) * 10 + 4 * std::sin(a)});
    }
    g->paths.push_back(std::move(path));
  }
  g->width = 400;
  g->height = 250;
  return g;
}

void BM_RefitMillionPoints(benchmark::State& state) {
  const bool stretched = state.range(0) != 0;
  DocumentController document;
  LoadedDesign design;
  design.filename = "big.svg";
  design.geometry = millionPoints();
  design.resetFitAndSelection = true;
  if (!document.commitLoadedGeometry(design).ok()) state.SkipWithError("design not committed");
  double margin = 4;
  for (auto _ : state) {
    margin = margin == 4 ? 5 : 4;
    document.updateSvgFit(margin, SvgFitMode::both, !stretched);
    benchmark::DoNotOptimize(document.geometry());
  }
  state.SetLabel(stretched ? "stretched" : "aspect kept");
}
BENCHMARK(BM_RefitMillionPoints)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane::app
