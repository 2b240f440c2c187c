// The bindings' own costs: decoding the two largest replies, and what running
// a heavy call on a background worker adds to the engine's own time.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "carvolane_engine.h"
#include "ground/bindings/engine_calls.hpp"
#include "ground/bindings/engine_cam_backend.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "ground/bindings/reply_memory.hpp"
#include "wire/codec.hpp"

namespace {

using namespace carvolane;
using namespace carvolane::app;

template <class T>
std::vector<std::uint8_t> successReply(const T& value) {
  wire::WireWriter w;
  w.write_u8(0);
  wire::encode(w, value);
  return std::move(w).take();
}

RoutedToolpath routedOf(std::size_t moves) {
  RoutedToolpath r;
  r.toolpath.moves.reserve(moves);
  for (std::size_t i = 0; i < moves; ++i) {
    // NOLINTNEXTLINE(bugprone-integer-division): a point's row is the whole quotient
    const double x = static_cast<double>(i % 1000) * 0.1, y = static_cast<double>(i / 1000) * 0.1;
    r.toolpath.moves.push_back(i % 50 == 0 ? Move::rapid(x, y) : Move::linear(x, y, -1.5, 1200));
  }
  r.curveOrder.resize(moves / 50);
  return r;
}

// Half the elements as contour points (100 per contour), a quarter each as
// skeleton nodes and edges.
GeometryDiagnostics diagnosticsOf(std::size_t elements) {
  GeometryDiagnostics d;
  const std::size_t points = elements / 2, nodes = elements / 4, edges = elements / 4;
  for (std::size_t c = 0; c < points / 100; ++c) {
    Contour contour;
    for (std::size_t i = 0; i < 100; ++i) contour.points.push_back(Point2D{double(i), double(c)});
    d.cleanContours.push_back(std::move(contour));
  }
  for (std::size_t i = 0; i < nodes; ++i) {
    d.nodes.push_back(DiagnosticNode{Point2D{double(i), 1}, "junction", 1.5, -2, 3, "geometry"});
  }
  for (std::size_t i = 0; i < edges; ++i) d.skeletonEdges.push_back(DiagnosticEdge{{0, 0}, {double(i), 1}});
  return d;
}

template <class T>
void decodeReply(benchmark::State& state, const T& value) {
  const std::vector<std::uint8_t> reply = successReply(value);
  for (auto _ : state) {
    EngineResult<T> decoded = calls::readReply<T>(reply.data(), reply.size(), true, "bench");
    if (!decoded) state.SkipWithError(decoded.text().c_str());
    benchmark::DoNotOptimize(decoded);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
}

void BM_DecodeRoutedToolpath(benchmark::State& state) {
  decodeReply(state, routedOf(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_DecodeRoutedToolpath)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The first decode of a run: a forked child, whose heap has never held a
// block that size, makes the reply and decodes it once. The encoded value
// stays alive, as the engine's own copy may, so the decode cannot simply take
// back its memory. The time is the decoding thread's CPU time.
double threadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_FirstDecodeRoutedToolpathInFreshProcess(benchmark::State& state) {
  const auto moves = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      const RoutedToolpath value = routedOf(moves);
      const std::vector<std::uint8_t> reply = successReply(value);
      const double start = threadCpuSeconds();
      EngineResult<RoutedToolpath> decoded =
          calls::readReply<RoutedToolpath>(reply.data(), reply.size(), true, "bench");
      double spent = threadCpuSeconds() - start;
      if (!decoded || decoded->toolpath.moves.size() != moves) spent = -1;
      benchmark::DoNotOptimize(decoded);
      const bool sent = write(fds[1], &spent, sizeof spent) == sizeof spent;
      _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    double spent = -1;
    const bool got = child > 0 && read(fds[0], &spent, sizeof spent) == sizeof spent;
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    if (!got || spent < 0) {
      state.SkipWithError("the child did not decode the reply");
      return;
    }
    state.SetIterationTime(spent);
  }
}
BENCHMARK(BM_FirstDecodeRoutedToolpathInFreshProcess)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_DecodeGeometryDiagnostics(benchmark::State& state) {
  decodeReply(state, diagnosticsOf(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_DecodeGeometryDiagnostics)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

std::string designSvg() {
  std::ifstream in(CARVOLANE_BINDINGS_SVG, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The engine's own cost: parse_svg straight through engine_call_sync.
void BM_ParseSvgDirectSync(benchmark::State& state) {
  void* lib = dlopen(CARVOLANE_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
  auto alloc = reinterpret_cast<decltype(&engine_buffer_alloc)>(dlsym(lib, "engine_buffer_alloc"));
  auto call = reinterpret_cast<decltype(&engine_call_sync)>(dlsym(lib, "engine_call_sync"));
  auto release = reinterpret_cast<decltype(&engine_reply_free)>(dlsym(lib, "engine_reply_free"));
  wire::WireWriter w;
  w.write_text(designSvg());
  w.write_f64(0.1);
  const std::vector<std::uint8_t> args = std::move(w).take();
  const auto size = static_cast<std::int32_t>(args.size());
  for (auto _ : state) {
    std::uint8_t* buffer = alloc(size);
    std::memcpy(buffer, args.data(), args.size());
    const EngineReply reply = call(36, buffer, size, size);
    if (reply.len < 1 || reply.ptr[0] != 0) state.SkipWithError("parse_svg failed");
    release(reply.ptr, reply.len);
  }
}
BENCHMARK(BM_ParseSvgDirectSync)->Unit(benchmark::kMicrosecond);

// The same parse as the application makes it: a pool worker, the decoded
// value copied back, awaited on this thread's event loop.
void BM_ParseSvgBackground(benchmark::State& state) {
  EngineCamBackend backend(1);
  const std::string svg = designSvg();
  for (auto _ : state) {
    const EngineResult<SvgGeometry> parsed = QCoro::waitFor(backend.parseSvg(svg, 0.1));
    if (!parsed) state.SkipWithError(parsed.text().c_str());
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseSvgBackground)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // As the program does, so large replies decode as they do there.
  keepLargeRepliesOnTheHeap();
  QCoreApplication app(argc, argv);
  EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
  const EngineStatus ready = QCoro::waitFor(EngineLib::instance().init());
  if (!ready) {
    std::fprintf(stderr, "%s\n", ready.text().c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
