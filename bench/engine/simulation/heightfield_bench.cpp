// cut_segment cost per segment on a 600 x 300 mm board at tile resolution 128,
// for four cutter kinds and three segment lengths. Segments advance over the
// board like a raster pocket at 2 mm stepover, so most texels a cut touches
// are still uncut; the board is reset (untimed) when the raster wraps.

#include <benchmark/benchmark.h>

#include "bench_programs.hpp"
#include "simulation/heightfield.hpp"

namespace carvolane {
namespace {

void cut_segment_bench(benchmark::State& state, ToolType type) {
  const double length = static_cast<double>(state.range(0));
  const TileGrid grid = stock_tile_grid(bench::kStockW, bench::kStockH, 128);
  StockHeightfield field(bench::kStockW, bench::kStockH, bench::kStockT, grid.tilesX, grid.tilesY, 128);
  const Cutter cutter = bench::bench_cutter(type);
  double x = 5, y = 5;
  for (auto _ : state) {
    field.cut_segment({x, y, -3}, {x + length, y, -3}, cutter);
    x += length;
    if (x + length > bench::kStockW - 5) {
      x = 5;
      y += 2;
      if (y > bench::kStockH - 5) {
        state.PauseTiming();
        field.reset();
        y = 5;
        state.ResumeTiming();
      }
    }
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(cut_segment_bench, flat, ToolType::flat)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK_CAPTURE(cut_segment_bench, ball, ToolType::ballNose)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK_CAPTURE(cut_segment_bench, vbit60, ToolType::vBit)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK_CAPTURE(cut_segment_bench, tapered_ball, ToolType::taperedBallNose)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
}  // namespace carvolane
