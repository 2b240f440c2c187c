// Relief generation from the definition text to moves, on 1 and 8 workers:
// one ball nose over a 150 mm scallop at stepover 0.69 (parallel) and at the
// application's first settings (pattern), a flat rougher with a ball finisher
// (parallel and pattern finishing), and a one-tool job just under the work
// estimate. Counters: moves and the peak resident memory of the call (MiB);
// memory an earlier
// benchmark of the same process kept from the system counts in it, so run
// one benchmark a process (--benchmark_filter) for the peak of one plan.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cam/relief/generate.hpp"
#include "cam/relief/schema.hpp"
#include "support/peak_memory.hpp"

namespace carvolane {
namespace {

using bench::peak_mib;

// The high-water mark restarts from the current resident size, so the
// memory an earlier benchmark freed is handed back to the system first.
void reset_peak() {
  malloc_trim(0);
  bench::reset_peak();
}

GeneratorSettings settings(ToolType type, double diameter, double stepover, double pass_depth) {
  GeneratorSettings s;
  s.tool.name = "bench";
  s.tool.toolType = type;
  s.tool.diameter = diameter;
  s.tool.feedRate = 1500;
  s.tool.plungeRate = 500;
  s.tool.spindleSpeed = 18000;
  s.tool.fluteLength = 25;
  s.material.width = 150;
  s.material.height = 150;
  s.material.thickness = 12;
  s.material.safeZ = 5;
  s.maxDepthPerPass = pass_depth;
  s.pocketStepover = stepover;
  return s;
}

const std::string& scallop() {
  static const std::string text = *relief_default_definition("scallop");
  return text;
}

void report(benchmark::State& state, std::size_t moves) {
  state.counters["moves"] = static_cast<double>(moves);
  state.counters["peak_MiB"] = peak_mib();
}

std::string with_strategy(std::string definition, const char* strategy) {
  definition.replace(definition.find("\"parallel\""), 10, std::string("\"") + strategy + "\"");
  return definition;
}

void one_tool(benchmark::State& state, double stepover, double pass_depth, const char* strategy = "parallel",
              double diameter = 6) {
  const GeneratorSettings s = settings(ToolType::ballNose, diameter, stepover, pass_depth);
  const std::string definition = with_strategy(scallop(), strategy);
  std::size_t moves = 0;
  reset_peak();
  for (auto _ : state) {
    Result<RoutedToolpath> routed = generate_relief_toolpath(definition, s, static_cast<std::size_t>(state.range(0)));
    if (!routed) {
      state.SkipWithError(routed.error().c_str());
      return;
    }
    moves = routed->toolpath.moves.size();
    benchmark::DoNotOptimize(routed);
  }
  report(state, moves);
}

void BM_OneToolParallelScallop(benchmark::State& state) { one_tool(state, 0.69, 1.5); }
BENCHMARK(BM_OneToolParallelScallop)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

// The application's first relief job: pattern finishing with a 6.35 mm
// ball at stepover 1.5 and 1.5 mm passes (contours sampled at 0.1875 mm).
void BM_OneToolPatternScallop(benchmark::State& state) { one_tool(state, 1.5, 1.5, "pattern", 6.35); }
BENCHMARK(BM_OneToolPatternScallop)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

// 9 levels and the finishing one: 10 x 182,551 = 1,825,513 of 2,000,000.
void BM_OneToolJustUnderTheEstimate(benchmark::State& state) { one_tool(state, 0.5, 3.0 / 9 + 1e-6); }
BENCHMARK(BM_OneToolJustUnderTheEstimate)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

// A 6 mm flat roughs, a 3 mm ball finishes at stepover 1 on a 0.3 mm
// allowance. Pattern finishing at stepover 1 samples its contours at 0.125 mm,
// 1201 x 1201 nodes, just inside the contour grid's 1,500,000.
void two_tool(benchmark::State& state, const char* strategy) {
  const GeneratorSettings s = settings(ToolType::flat, 6, 1, 1.5);
  std::string definition = with_strategy(scallop(), strategy);
  definition.insert(definition.size() - 1,
                    R"(,"finishing":{"diameter":3,"taper_angle":0,"tip_radius":0,"flute_length":20,"feed_rate":1500,)"
                    R"("plunge_rate":500,"spindle_speed":18000,"spindle_delay":0,"stepover":1,"pass_depth":3,)"
                    R"("angle":0,"allowance":0.3})");
  std::size_t moves = 0;
  reset_peak();
  for (auto _ : state) {
    Result<std::vector<ReliefOperation>> operations =
        generate_relief_operations(definition, s, static_cast<std::size_t>(state.range(0)));
    if (!operations) {
      state.SkipWithError(operations.error().c_str());
      return;
    }
    moves = operations->at(0).toolpath.moves.size() + operations->at(1).toolpath.moves.size();
    benchmark::DoNotOptimize(operations);
  }
  report(state, moves);
}

void BM_TwoToolParallelFlatAndBall(benchmark::State& state) { two_tool(state, "parallel"); }
BENCHMARK(BM_TwoToolParallelFlatAndBall)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TwoToolPatternFlatAndBall(benchmark::State& state) { two_tool(state, "pattern"); }
BENCHMARK(BM_TwoToolPatternFlatAndBall)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

// The estimate Cut Settings shows for the application's first relief job,
// against its generation above: a job seen for the first time (each round
// a feed the estimate has not seen, which changes nothing in the plan but
// the time), and the same job asked for again.
void estimate(benchmark::State& state, bool repeated) {
  // Feeds no benchmark of this process used before.
  static double unseen_feed = 1500;
  GeneratorSettings s = settings(ToolType::ballNose, 6.35, 1.5, 1.5);
  s.tool.feedRate = ++unseen_feed;
  const std::string definition = with_strategy(scallop(), "pattern");
  if (repeated) benchmark::DoNotOptimize(estimate_relief_job(definition, s));
  std::size_t moves = 0;
  for (auto _ : state) {
    if (!repeated) s.tool.feedRate = ++unseen_feed;
    Result<ReliefEstimate> estimated = estimate_relief_job(definition, s, static_cast<std::size_t>(state.range(0)));
    if (!estimated) {
      state.SkipWithError(estimated.error().c_str());
      return;
    }
    moves = estimated->moves;
    benchmark::DoNotOptimize(estimated);
  }
  state.counters["moves"] = static_cast<double>(moves);
}

void BM_EstimateOneToolPatternScallop(benchmark::State& state) { estimate(state, false); }
BENCHMARK(BM_EstimateOneToolPatternScallop)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EstimateOneToolPatternScallopAgain(benchmark::State& state) { estimate(state, true); }
BENCHMARK(BM_EstimateOneToolPatternScallopAgain)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace carvolane
