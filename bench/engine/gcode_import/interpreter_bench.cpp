// Reading programs at the sizes users meet at the limits: the writer's
// million-line program and an arc-heavy program, and 200k and 1M lines both
// direct and through the built library's synchronous call entry (decoded
// arguments, interpretation and the encoded reply). Set
// CARVOLANE_BENCH_DUMP_DIR to keep the programs (for timing another reader on
// the same files), and CARVOLANE_BENCH_ENGINE to time another build of the
// library through the same entry.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "bench_toolpath.hpp"
#include "carvolane_engine.h"
#include "gcode/writer.hpp"
#include "gcode_import/interpreter.hpp"
#include "wire/writer.hpp"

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

// The writer's program of about `lines` lines; a million stands for the
// largest program the reader takes.
const std::string& program_of_lines(std::size_t lines) {
  if (lines >= 1'000'000) return million_line_program();
  static std::map<std::size_t, std::string> texts;
  auto found = texts.find(lines);
  if (found == texts.end()) {
    // The writer adds a header and footer of a few dozen lines.
    auto r = write_gcode_program(bench_moves(lines - 50), bench_settings());
    found = texts.emplace(lines, r.ok() ? *r : std::string()).first;
  }
  return found->second;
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

void BM_InterpretLines(benchmark::State& state) {
  const auto lines = static_cast<std::size_t>(state.range(0));
  interpret_bench(state, program_of_lines(lines), lines == 200'000 ? "lines_200k.ngc" : "lines_1m.ngc");
}
BENCHMARK(BM_InterpretLines)->Arg(200'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

struct EngineEntry {
  decltype(&engine_buffer_alloc) alloc = nullptr;
  decltype(&engine_call_sync) call = nullptr;
  decltype(&engine_reply_free) release = nullptr;
};

const EngineEntry* engine_entry() {
  static const EngineEntry entry = [] {
    EngineEntry e;
    const char* path = std::getenv("CARVOLANE_BENCH_ENGINE");
    void* lib = dlopen(path ? path : CARVOLANE_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return e;
    e.alloc = reinterpret_cast<decltype(&engine_buffer_alloc)>(dlsym(lib, "engine_buffer_alloc"));
    e.call = reinterpret_cast<decltype(&engine_call_sync)>(dlsym(lib, "engine_call_sync"));
    e.release = reinterpret_cast<decltype(&engine_reply_free)>(dlsym(lib, "engine_reply_free"));
    return e;
  }();
  return entry.alloc && entry.call && entry.release ? &entry : nullptr;
}

// interpret_gcode (function 34) as the application calls it: the text and no
// start position in, the whole program's reply out.
void BM_InterpretLinesSync(benchmark::State& state) {
  const EngineEntry* engine = engine_entry();
  if (!engine) {
    state.SkipWithError("the engine library could not be opened");
    return;
  }
  wire::WireWriter w;
  w.write_text(program_of_lines(static_cast<std::size_t>(state.range(0))));
  w.write_bool(false);
  const std::vector<std::uint8_t> args = std::move(w).take();
  const auto size = static_cast<std::int32_t>(args.size());
  std::int64_t reply_bytes = 0;
  std::uint64_t hash = 0;
  for (auto _ : state) {
    std::uint8_t* buffer = engine->alloc(size);
    std::memcpy(buffer, args.data(), args.size());
    const EngineReply reply = engine->call(34, buffer, size, size);
    if (reply.len < 1 || reply.ptr[0] != 0) state.SkipWithError("interpret_gcode failed");
    reply_bytes = reply.len;
    state.PauseTiming();
    // FNV-1a of the reply, to compare builds byte for byte.
    hash = 1469598103934665603ull;
    for (std::int32_t i = 0; i < reply.len; ++i) hash = (hash ^ reply.ptr[i]) * 1099511628211ull;
    state.ResumeTiming();
    engine->release(reply.ptr, reply.len);
  }
  state.SetBytesProcessed(static_cast<int64_t>(args.size()) * state.iterations());
  state.SetItemsProcessed(state.range(0) * state.iterations());
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
  char label[32];
  std::snprintf(label, sizeof label, "reply %016llx", static_cast<unsigned long long>(hash));
  state.SetLabel(label);
}
BENCHMARK(BM_InterpretLinesSync)->Arg(200'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
