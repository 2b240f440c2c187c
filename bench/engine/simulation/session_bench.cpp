// Session creation with the jump to the end that cuts the whole program and
// takes its checkpoints, 60 Hz time playback and detail patches on a 600 x
// 300 mm board at tile resolution 128.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "bench_programs.hpp"
#include "simulation/session.hpp"

namespace carvolane {
namespace {

std::shared_ptr<SimulationSession> bench_session(std::size_t moves) {
  GeneratorSettings settings;
  settings.tool = bench::bench_tool(ToolType::flat);
  auto s = SimulationSession_new(Toolpath{bench::raster_program(moves)}, settings, bench::kStockW, bench::kStockH,
                                 bench::kStockT, 5, 128);
  if (!s) throw std::runtime_error(s.error());
  return *s;
}

void session_creation(benchmark::State& state) {
  const auto moves = bench::raster_program(static_cast<std::size_t>(state.range(0)));
  GeneratorSettings settings;
  settings.tool = bench::bench_tool(ToolType::flat);
  std::uint64_t bytes = 0, checkpoints = 0;
  for (auto _ : state) {
    auto s = SimulationSession_new(Toolpath{moves}, settings, bench::kStockW, bench::kStockH, bench::kStockT, 5, 128);
    benchmark::DoNotOptimize(SimulationSession_seek(**s, static_cast<std::uint32_t>(moves.size()), 0));
    bytes = (*s)->engine.checkpointBytes;
    checkpoints = (*s)->engine.checkpoints.size();
  }
  state.counters["checkpoint_MiB"] = static_cast<double>(bytes) / 1048576.0;
  state.counters["checkpoints"] = static_cast<double>(checkpoints);
}
BENCHMARK(session_creation)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One frame per 1/60 s of wall time, the program played `speed` times faster
// than real time; per-frame median and 99th percentile in ms.
void playback_60hz(benchmark::State& state) {
  const double speed = static_cast<double>(state.range(0));
  auto s = bench_session(100000);
  const double total = *SimulationSession_get_total_duration(*s);
  std::vector<double> frames;
  double t = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto u = SimulationSession_advance_to_time(*s, t);
    benchmark::DoNotOptimize(u);
    frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    t += speed / 60;
    if (t > total) t = 0;
  }
  std::sort(frames.begin(), frames.end());
  state.counters["median_ms"] = frames[frames.size() / 2];
  state.counters["p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
  state.counters["max_ms"] = frames.back();
}
BENCHMARK(playback_60hz)->Arg(1)->Arg(60)->Arg(600)->Iterations(3000)->Unit(benchmark::kMicrosecond);

void detail_patch(benchmark::State& state) {
  const auto columns = static_cast<std::uint32_t>(state.range(0));
  const auto rows = static_cast<std::uint32_t>(state.range(1));
  auto s = bench_session(100000);
  if (!SimulationSession_seek(*s, 100000, 0).ok()) throw std::runtime_error("seek");
  // The 4096-wide patch spans the whole board; the 1024 one a 150 mm square.
  const double texel = columns == 4096 ? bench::kStockW / 4096 : 150.0 / 1024;
  for (auto _ : state) {
    auto d = SimulationSession_render_detail(*s, 0, 0, texel, columns, rows);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(detail_patch)->Args({1024, 1024})->Args({4096, 2048})->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane
