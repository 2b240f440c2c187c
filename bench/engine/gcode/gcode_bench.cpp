// Writing a program at the size users meet at the limits: a million-move
// toolpath written as G-code.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench_toolpath.hpp"
#include "gcode/writer.hpp"

namespace {

using namespace carvolane;
using bench::bench_moves;
using bench::bench_settings;

void BM_WriteMillionMoves(benchmark::State& state) {
  const std::vector<Move> moves = bench_moves(1'000'000);
  const GeneratorSettings settings = bench_settings();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = write_gcode_program(moves, settings);
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    bytes = r->size();
    benchmark::DoNotOptimize(r->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["lines"] = 1'000'000;
}
BENCHMARK(BM_WriteMillionMoves)->Unit(benchmark::kMillisecond);

}  // namespace
