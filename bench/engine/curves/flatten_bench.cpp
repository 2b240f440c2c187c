// Reading and flattening path data at the size of a traced drawing: rows of
// cubic and quadratic curves and elliptical arcs, flattened at the SVG
// reader's usual tolerances into a sink that only counts.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "curves/flatten.hpp"
#include "curves/path_data.hpp"

namespace {

using namespace carvolane;

class CountingSink final : public curves::FlattenSink {
 public:
  void move_to(Point2D) override { ++points; }
  void line_to(Point2D) override { ++points; }
  void close() override {}
  std::size_t points = 0;
};

// `rows` closed paths of 100 wavy segments each, a third of them arcs.
std::string traced_path_data(int rows) {
  std::string d;
  for (int r = 0; r < rows; ++r) {
    const int y = r * 3;
    d += "M0 " + std::to_string(y);
    for (int k = 0; k < 100; ++k) {
      switch (k % 3) {
        case 0: d += " c1 -2 2 2 3 0"; break;
        case 1: d += " q1.5 1.5 3 0"; break;
        default: d += " a1.5 1 15 0 1 3 0"; break;
      }
    }
    d += " v2 H0 Z";
  }
  return d;
}

void BM_ReadPathData(benchmark::State& state) {
  const std::string d = traced_path_data(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto read = curves::read_path_data(d);
    benchmark::DoNotOptimize(read.paths.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(d.size()) * state.iterations());
}
BENCHMARK(BM_ReadPathData)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Arguments: path rows, tolerance in thousandths of a unit.
void BM_FlattenPaths(benchmark::State& state) {
  const auto read = curves::read_path_data(traced_path_data(static_cast<int>(state.range(0))));
  const double tolerance = static_cast<double>(state.range(1)) / 1000.0;
  std::size_t points = 0;
  for (auto _ : state) {
    curves::FlattenBudget budget;
    CountingSink sink;
    if (Status s = curves::flatten_paths(read.paths, Geom::identity(), tolerance, budget, sink); !s.ok()) {
      state.SkipWithError(s.error().c_str());
      return;
    }
    points = sink.points;
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_FlattenPaths)
    ->ArgNames({"rows", "tol_um"})
    ->Args({1000, 10})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
