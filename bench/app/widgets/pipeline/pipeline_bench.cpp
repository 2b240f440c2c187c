// The statistics bar's figures over a long toolpath, and what the generation
// pipeline adds on top of the engine calls it makes (its 400 ms of overlay
// waits taken out by a clock that jumps).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/pipeline_backend.hpp"
#include "fake_machine_clock.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "ground/utils/json.hpp"
#include "support/engine_bench_main.hpp"
#include "widgets/dashboard/toolpath_stats_bar.hpp"

namespace carvolane::app {
namespace {

void BM_ToolpathMetrics(benchmark::State& state) {
  // The fixed seed repeats the same toolpath from run to run, so timings stay comparable.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(0, 300), depth(-6, 2);
  std::vector<Move> moves;
  moves.reserve(static_cast<std::size_t>(state.range(0)));
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    // One move in 50 is a rapid, which takes no depth: 20,000 of the 1,000,000.
    moves.push_back(i % 50 == 0 ? Move::rapid(coordinate(random), coordinate(random))
                                : Move::linear(coordinate(random), coordinate(random), depth(random), 1200));
  }
  for (auto _ : state) benchmark::DoNotOptimize(ToolpathMetrics::calculate(moves, 5, 2));
  // Adds a rate in moves per second to the report.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ToolpathMetrics)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

std::string lettering() {
  // A file that can't be opened gives an empty string here, not an error.
  std::ifstream in(std::string(CARVOLANE_BENCH_DATA_DIR) + "/cncjs-jsdc.svg");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the event loop on the calling thread until busy() turns false. There is no time limit, so
// the awaited work has to finish, on failure too. Callers' callbacks set local flags by reference,
// and spinning here keeps those locals alive until the callback has run. With a clock, each pass
// moves it on by 50, so waits measured on it end after a few passes; with null, time is left
// alone.
void spinWhile(const std::function<bool()>& busy, machine::testing::FakeMachineClock* clock) {
  while (busy()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (clock) clock->advance(50);
  }
}

// The coordinator's run, its waits skipped by the jumping clock.
void BM_GenerationRun(benchmark::State& state) {
  // The coordinator and spinWhile must share this clock: if the one advanced were not the one
  // waited on, the run's waits would not be skipped.
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  bool imported = false;
  coordinator->importSvg("jsdc.svg", lettering()).then([&](const DesignImportResult&) { imported = true; });
  spinWhile([&] { return !imported; }, clock.get());
  GeneratorSettings s = coordinator->document().settings();
  s.profileType = ProfileType::pocket;
  s.engraveDepth = 1;
  coordinator->updateSettings(s);
  for (auto _ : state) {
    bool ended = false;
    coordinator->generateToolpathAndGCode().then([&] { ended = true; });
    spinWhile([&] { return !ended; }, clock.get());
    if (!coordinator->generation().result()) state.SkipWithError("the run published nothing");
  }
  coordinator->dispose();
}
// By default the library goes by the CPU time of the main thread, which leaves out work done on
// other threads; wall time includes it.
BENCHMARK(BM_GenerationRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same engine calls made directly: routing, G-code, simulation session.
void BM_DirectEngineCalls(benchmark::State& state) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  bool imported = false;
  coordinator->importSvg("jsdc.svg", lettering()).then([&](const DesignImportResult&) { imported = true; });
  spinWhile([&] { return !imported; }, clock.get());
  GeneratorSettings s = coordinator->document().settings();
  s.profileType = ProfileType::pocket;
  s.engraveDepth = 1;
  coordinator->updateSettings(s);
  // Geometry and settings are copied out before the coordinator is disposed, so the loop uses the
  // same import and settings as the coordinator's run without depending on it.
  const SvgGeometry geometry = *coordinator->document().geometry();
  const GeneratorSettings settings = coordinator->document().settings();
  coordinator->dispose();
  EngineSimulationBackend simulation;
  for (auto _ : state) {
    EngineResult<RoutedToolpath> routed = generateRoutedToolpath(geometry, settings, PathRouting{});
    if (!routed) {
      state.SkipWithError(routed.text().c_str());
      break;
    }
    EngineResult<std::string> gcode = app::generateGcode(routed->toolpath, settings);
    benchmark::DoNotOptimize(gcode);
    bool done = false;
    // The session is taken by value, so the coroutine holds it across both co_awaits. The flag is
    // set after the if, so a failed session also ends the spin below.
    simulation.createSession(settings, 128, routed->toolpath)
        .then([&](EngineResult<SimulationContractPtr> session) -> QCoro::Task<> {
          if (session && *session) {
            EngineResult<SimulationScene> scene = co_await (*session)->getSceneDetails();
            EngineResult<double> duration = co_await (*session)->getTotalDuration();
            benchmark::DoNotOptimize(scene);
            benchmark::DoNotOptimize(duration);
          }
          done = true;
        });
    // No clock was given to these calls, so there is none to advance.
    spinWhile([&] { return !done; }, nullptr);
  }
}
BENCHMARK(BM_DirectEngineCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

// Standard base64: three bytes become four characters of six bits each, so "Man" gives "TWFu". A
// remainder is padded with "=": "Ma" gives "TWE=" and "M" gives "TQ==". Empty input gives an empty
// string. The casts to uint8_t matter where char is signed, since a PNG byte of 0x80 or more would
// otherwise spread its sign bits over the other bytes. Testing i + 2 < size, not i < size - 2,
// avoids unsigned wrap-around on inputs shorter than two bytes.
std::string base64(const std::string& bytes) {
  static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v =
        (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += alphabet[(v >> k) & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (two ? std::uint8_t(bytes[i + 1]) << 8 : 0);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += two ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A 150 x 150 x 8 mm cone from the estimate tests' 64 x 64 height map, as a
// new relief job sets it up: one tool (Arg 0), or with the finishing tool
// the sidebar adds (Arg 1); Arg 2 is the image inverted, a bowl, one tool. The whole run, generation to program; the
// counters are the lines of its programs and the strip's estimated minutes.
void BM_ReliefConeAtTheDefaults(benchmark::State& state) {
  // Binary mode keeps the PNG bytes unchanged on platforms that translate line endings.
  std::ifstream in(std::string(CARVOLANE_RELIEF_DATA_DIR) + "/cone.png", std::ios::binary);
  const std::string png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Base64 contains no quotes or backslashes, so the image goes into the JSON without escaping.
  // The definition is itself a JSON object, set into the hint below as the value of "definition".
  const std::string design =
      R"({"version":1,"pattern":"heightmap","width":150,"height":150,"depth":8,"scale":10,"distortion":0,)"
      R"("direction":0,"seed":1,"border":0,"parameters":{},"heightmap":{"png":")" +
      base64(png) + R"(","name":"cone.png","columns":64,"rows":64,"invert":)" +
      std::string(state.range(0) == 2 ? "true" : "false") +
      R"(,"rotation":0,"flip_x":false,)"
      R"("flip_y":false,"lock_aspect":true}})";
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  std::optional<DesignImportResult> loaded;
  auto hint = json::parse(R"({"version":1,"source":{"kind":"relief","definition":)" + design + "}}");
  coordinator
      ->loadGeneratedDesign("cone.svg", "<svg width='150mm' height='150mm'><rect width='150' height='150'/></svg>",
                            std::move(hint).value(), "studio", std::nullopt, 150.0, 150.0)
      .then([&](const DesignImportResult& r) { loaded = r; });
  spinWhile([&] { return !loaded; }, clock.get());
  // The SVG passed along is a plain 150 mm rectangle that could load as an ordinary design.
  // Success alone is therefore not enough: the document must also be a relief, or the wrong job
  // would be timed.
  if (loaded->status != DesignImportStatus::success || !coordinator->document().relief().isRelief()) {
    state.SkipWithError("the cone did not load");
    coordinator->dispose();
    return;
  }
  if (state.range(0) == 1) coordinator->document().relief().setSeparateReliefFinishing(true);
  double lines = 0, minutes = 0;
  for (auto _ : state) {
    bool ended = false;
    coordinator->generateToolpathAndGCode().then([&] { ended = true; });
    spinWhile([&] { return !ended; }, clock.get());
    const auto& result = coordinator->generation().result();
    // An error message fails the run even when a result is present. The break still reaches the
    // counters and dispose() below.
    if (!result || coordinator->activity().errorMessage()) {
      state.SkipWithError(coordinator->activity().errorMessage().value_or("the run published nothing").c_str());
      break;
    }
    const auto count = [](const std::string& text) {
      return static_cast<double>(std::count(text.begin(), text.end(), '\n'));
    };
    // Reset on each pass so that iterations don't add up. A result with operations has a program
    // in each, and their lines are summed; without operations the single program is counted. The
    // count is of newlines, so a last line without one is left out.
    lines = 0;
    for (const ReliefOperation& op : result->operationList()) lines += count(op.gcode);
    if (result->operationList().empty()) lines = count(*result->gcode);
    minutes = ToolpathStats::fromGeneration(coordinator->generation(), result->settings.profileType).estimatedMinutes;
  }
  state.counters["lines"] = lines;
  state.counters["minutes"] = minutes;
  coordinator->dispose();
}
// Each argument is run once, so the time is a single sample of the whole job.
BENCHMARK(BM_ReliefConeAtTheDefaults)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace carvolane::app

int main(int argc, char** argv) { return carvolane::bench::runWithEngine(argc, argv); }
