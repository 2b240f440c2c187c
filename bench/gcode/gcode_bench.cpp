// Writing and reading programs at the sizes users meet at the limits: a
// million-move toolpath written as G-code, a million-line program and an
// arc-heavy program read back. Set CARVOLANE_BENCH_DUMP_DIR to keep the
// programs (for timing another reader on the same files).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gcode/writer.hpp"
#include "gcode_import/interpreter.hpp"

namespace {

using namespace carvolane;

// Times G-code in both directions: a generated move list is written as text, and two generated
// programs are interpreted. The programs are built on first use and then shared, and the
// interpreter benchmarks run through one common routine. Inputs are prepared, and dumped if asked
// for, before the timed loops. A failed write or an invalid program ends its benchmark with an
// error instead of reporting a time.
GeneratorSettings bench_settings() {
  GeneratorSettings s;
  s.tool.name = "Flat 6 mm";
  s.tool.diameter = 6;
  s.tool.feedRate = 1500;
  s.tool.plungeRate = 400;
  s.tool.spindleSpeed = 18000;
  s.tool.spindleDelay = 2;
  s.material.width = 600;
  s.material.height = 400;
  s.material.thickness = 18;
  s.material.safeZ = 5;
  s.engraveDepth = 6;
  s.coolant = CoolantType::mist;
  return s;
}

// Pocket-like passes: a rapid and plunge every 1000 moves, a wavy cut between.
std::vector<Move> bench_moves(std::size_t count) {
  std::vector<Move> moves;
  moves.reserve(count);
  std::size_t i = 0;
  while (moves.size() < count) {
    // Rows run from 10 to 389 and then repeat, which keeps them inside the 400 mm material height.
    const double row = static_cast<double>(i / 1000 % 380) + 10.0;
    const double t = static_cast<double>(i % 1000);
    if (i % 1000 == 0) {
      moves.push_back(Move::rapid(10.0, row));
      // A row start pushes two moves for one step of i, so a full row is 1001 moves; the second
      // size check keeps the list at exactly count. Here t is 0, so the plunge goes to -2.
      if (moves.size() < count) moves.push_back(Move::linear(10.0, row, -2.0 - 0.001 * t, 400));
    } else {
      // At t = 999 x reaches 589.42, inside the 600 mm width. The depth cycles through seven
      // values from -2 to -5, above the 6 mm engrave depth.
      moves.push_back(Move::linear(10.0 + t * 0.58, row + 0.3 * std::sin(t * 0.05), -2.0 - std::fmod(t, 7.0) * 0.5,
                                   1500, t > 400 && t < 420, false));
    }
    ++i;
  }
  return moves;
}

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
        // I5 puts the centre 5 mm to the right of the start, so k = 0 arcs from X0 to X10 around
        // X5. Alternating G2 and G3 bulges the arcs to either side of the row; with rows 12 mm
        // apart, neighbouring ones stay 2 mm clear.
        t += (k % 2 ? "G3 X" : "G2 X") + std::to_string((k + 1) * 10) + " Y" + std::to_string(y) + " I5 J0\n";
      }
    }
    t += "G0 Z5\nM5\nM30\n";
    return t;
  }();
  return text;
}

void BM_WriteMillionMoves(benchmark::State& state) {
  const std::vector<Move> moves = bench_moves(1'000'000);
  const GeneratorSettings settings = bench_settings();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = write_gcode_program(moves, settings);
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      // SkipWithError does not leave the loop by itself, so the return is needed before r is read.
      return;
    }
    bytes = r->size();
    benchmark::DoNotOptimize(r->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["lines"] = 1'000'000;
}
BENCHMARK(BM_WriteMillionMoves)->Unit(benchmark::kMillisecond);

void interpret_bench(benchmark::State& state, const std::string& text, const char* name) {
  dump(name, text);
  std::size_t motions = 0;
  for (auto _ : state) {
    const ImportedProgram p = interpret_gcode(text, std::nullopt);
    if (!p.valid) {
      state.SkipWithError(p.diagnostics.front().message.c_str());
      return;
    }
    // The program is destroyed at the end of each pass, inside the timing, so the count is copied
    // out for the counter.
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
