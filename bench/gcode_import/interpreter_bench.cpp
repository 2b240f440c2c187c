// Reading programs at the sizes users meet at the limits: the writer's
// million-line program and an arc-heavy program. Set CARVOLANE_BENCH_DUMP_DIR
// to keep the programs (for timing another reader on the same files).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_toolpath.hpp"
#include "gcode/writer.hpp"
#include "gcode_import/interpreter.hpp"

namespace {

using namespace carvolane;
using bench::bench_moves;
using bench::bench_settings;

void dump(const char* name, const std::string& text) {
  if (const char* dir = std::getenv("CARVOLANE_BENCH_DUMP_DIR")) {
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << text;
  }
}

const std::string& million_line_program() {
  static const std::string text = [] {
    auto r = write_gcode_program(bench_moves(998'950), bench_settings());
    return r.ok() ? *r : std::string();
  }();
  return text;
}

// Half circles of radius 5 along rows: about 32 segments per block, 30,000 blocks.
const std::string& arc_program() {
  static const std::string text = [] {
    std::string t = "G21 G90 G17\nG0 X0 Y0 Z5\nM3 S18000\nG1 Z-1 F1200\n";
    for (int row = 0; row < 300; ++row) {
      const int y = row * 12;
      t += "G0 Z5\nG0 X0 Y" + std::to_string(y) + "\nG1 Z-1\n";
      for (int k = 0; k < 100; ++k) {
        t += (k % 2 ? "G3 X" : "G2 X") + std::to_string((k + 1) * 10) + " Y" + std::to_string(y) + " I5 J0\n";
      }
    }
    t += "G0 Z5\nM5\nM30\n";
    return t;
  }();
  return text;
}

void interpret_bench(benchmark::State& state, const std::string& text, const char* name) {
  dump(name, text);
  std::size_t motions = 0;
  for (auto _ : state) {
    const ImportedProgram p = interpret_gcode(text, std::nullopt);
    if (!p.valid) {
      state.SkipWithError(p.diagnostics.front().message.c_str());
      return;
    }
    motions = p.motions.size();
    benchmark::DoNotOptimize(p.totalDuration);
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
  state.counters["motions"] = static_cast<double>(motions);
}

void BM_InterpretMillionLines(benchmark::State& state) {
  interpret_bench(state, million_line_program(), "million_lines.ngc");
}
BENCHMARK(BM_InterpretMillionLines)->Unit(benchmark::kMillisecond);

void BM_InterpretArcs(benchmark::State& state) { interpret_bench(state, arc_program(), "arcs.ngc"); }
BENCHMARK(BM_InterpretArcs)->Unit(benchmark::kMillisecond);

}  // namespace
