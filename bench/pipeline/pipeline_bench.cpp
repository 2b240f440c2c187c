// The statistics bar's figures over a long toolpath, and what the generation
// pipeline adds on top of the engine calls it makes (its 400 ms of overlay
// waits taken out by a clock that jumps).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <fstream>
#include <random>
#include <sstream>

#include "bindings/engine_api.hpp"
#include "bindings/engine_lib.hpp"
#include "controllers/dashboard_coordinator.hpp"
#include "controllers/pipeline_backend.hpp"
#include "fake_machine_clock.hpp"

namespace carvolane::app {
namespace {

// Times the toolpath metrics alone, then compares a full coordinator run with the bare engine
// calls beneath it. Both generation benchmarks import the same drawing and set the same pocket
// job, so the difference between their times is what the pipeline adds; a change to one setup must
// be made in the other. Completion arrives through the Qt event loop, which the benchmarks pump by
// hand until a flag flips. The engine has to be initialised before any of them runs, which main
// sees to.
void BM_ToolpathMetrics(benchmark::State& state) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(0, 300), depth(-6, 2);
  std::vector<Move> moves;
  moves.reserve(static_cast<std::size_t>(state.range(0)));
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    moves.push_back(i % 50 == 0 ? Move::rapid(coordinate(random), coordinate(random))
                                : Move::linear(coordinate(random), coordinate(random), depth(random), 1200));
  }
  for (auto _ : state) benchmark::DoNotOptimize(ToolpathMetrics::calculate(moves, 5, 2));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ToolpathMetrics)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

std::string lettering() {
  std::ifstream in(std::string(CARVOLANE_BENCH_DATA_DIR) + "/cncjs-jsdc.svg");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Blocks the caller while still delivering events, since the callbacks that clear busy need the
// loop to run. Each turn also moves the fake clock on by 50, so waits on that clock end without
// real time passing. There is no timeout: busy must turn false eventually.
void spinWhile(const std::function<bool()>& busy, machine::testing::FakeMachineClock* clock) {
  while (busy()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (clock) clock->advance(50);
  }
}

// The coordinator's run, its waits skipped by the jumping clock.
void BM_GenerationRun(benchmark::State& state) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  bool imported = false;
  // The callback writes to a local by reference, so the spin below must finish before this
  // function can return. The import stays outside the timing.
  coordinator->importSvg("jsdc.svg", lettering()).then([&](DesignImportResult) { imported = true; });
  spinWhile([&] { return !imported; }, clock.get());
  GeneratorSettings s = coordinator->document().settings();
  s.profileType = ProfileType::pocket;
  s.engraveDepth = 1;
  coordinator->updateSettings(s);
  for (auto _ : state) {
    bool ended = false;
    coordinator->generateToolpathAndGCode().then([&] { ended = true; });
    spinWhile([&] { return !ended; }, clock.get());
    // The end of a run does not prove it succeeded, so the published result is checked as well.
    if (!coordinator->generation().result()) state.SkipWithError("the run published nothing");
  }
  coordinator->dispose();
}
// Wall time is used so that work done away from the main thread is counted too.
BENCHMARK(BM_GenerationRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same engine calls made directly: routing, G-code, simulation session.
void BM_DirectEngineCalls(benchmark::State& state) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  bool imported = false;
  coordinator->importSvg("jsdc.svg", lettering()).then([&](DesignImportResult) { imported = true; });
  spinWhile([&] { return !imported; }, clock.get());
  GeneratorSettings s = coordinator->document().settings();
  s.profileType = ProfileType::pocket;
  s.engraveDepth = 1;
  coordinator->updateSettings(s);
  // Geometry and settings are copied out by value because the coordinator is disposed of before
  // the timed loop uses them.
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
    // The text goes no further; it is generated so that its cost is included, as in the
    // coordinator's run.
    EngineResult<std::string> gcode = app::generateGcode(routed->toolpath, settings);
    benchmark::DoNotOptimize(gcode);
    bool done = false;
    simulation.createSession(settings, 128, routed->toolpath)
        .then([&](EngineResult<SimulationContractPtr> session) -> QCoro::Task<> {
          if (session && *session) {
            EngineResult<SimulationScene> scene = co_await (*session)->getSceneDetails();
            EngineResult<double> duration = co_await (*session)->getTotalDuration();
            benchmark::DoNotOptimize(scene);
            benchmark::DoNotOptimize(duration);
          }
          // Set last, and also when no session came back, so the spin below ends either way and
          // covers both awaited queries.
          done = true;
        });
    // No fake clock takes part in these direct calls, hence the null.
    spinWhile([&] { return !done; }, nullptr);
  }
}
BENCHMARK(BM_DirectEngineCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace carvolane::app

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The library location must be set before init() is called. Initialisation reports back through
  // a callback, so events are pumped until it has run, and a failed engine exits with 1 before any
  // benchmark starts.
  carvolane::app::EngineLib::setLocations(carvolane::app::EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
  bool finished = false, ready = false;
  carvolane::app::EngineLib::instance().init().then([&](carvolane::app::EngineStatus status) {
    ready = status.ok();
    finished = true;
  });
  while (!finished) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (!ready) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
