// The preflight runs on the UI thread before every generation; it must stay
// far below a frame.

#include <benchmark/benchmark.h>

#include <limits>

#include "cam/relief/schema.hpp"
#include "preflight/preflight.hpp"

namespace {

using namespace carvolane;

GeneratorSettings valid_pocket_job() {
  GeneratorSettings s;
  s.tool.toolType = ToolType::flat;
  s.tool.diameter = 6;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.tool.spindleSpeed = 18000;
  s.tool.fluteLength = 20;
  s.material = Material{"birch ply", 300, 200, 12, 5};
  s.engraveDepth = 6;
  s.profileType = ProfileType::pocket;
  s.pocketStepover = 2.4;
  return s;
}

void BM_PreflightValidJob(benchmark::State& state) {
  const GeneratorSettings settings = valid_pocket_job();
  for (auto _ : state) benchmark::DoNotOptimize(preflight_job(settings, std::nullopt));
}
BENCHMARK(BM_PreflightValidJob);

void BM_PreflightJobWithManyIssues(benchmark::State& state) {
  GeneratorSettings settings = valid_pocket_job();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  settings.material.safeZ = nan;
  settings.tool.toolType = ToolType::bullNose;
  settings.tool.feedRate = 0;
  settings.tool.plungeRate = -1;
  settings.engraveDepth = 40;
  settings.pocketStepover = 9;
  for (auto _ : state) benchmark::DoNotOptimize(preflight_job(settings, std::nullopt));
}
BENCHMARK(BM_PreflightJobWithManyIssues);

// A relief job reads its definition and runs the relief checks on top:
// the default 150 mm scallop with a 6 mm ball nose.
GeneratorSettings relief_job(double stepover, double pass_depth) {
  GeneratorSettings s;
  s.tool.name = "6 mm ball";
  s.tool.toolType = ToolType::ballNose;
  s.tool.diameter = 6;
  s.tool.feedRate = 1500;
  s.tool.plungeRate = 500;
  s.tool.spindleSpeed = 18000;
  s.tool.fluteLength = 25;
  s.material = Material{"maple", 150, 150, 12, 5};
  s.maxDepthPerPass = pass_depth;
  s.pocketStepover = stepover;
  return s;
}

void relief_preflight(benchmark::State& state, const GeneratorSettings& settings) {
  const std::string definition = *relief_default_definition("scallop");
  std::size_t issues = 0;
  for (auto _ : state) {
    PreflightReport report = preflight_job(settings, definition);
    issues = report.issues.size();
    benchmark::DoNotOptimize(report);
  }
  state.counters["issues"] = static_cast<double>(issues);
}

void BM_PreflightReliefJob(benchmark::State& state) { relief_preflight(state, relief_job(0.69, 1.5)); }
BENCHMARK(BM_PreflightReliefJob)->Unit(benchmark::kMicrosecond);

// Fine stepover and shallow passes: over the work estimate, so the remedies
// search for the pass depth and stepover that would fit.
void BM_PreflightReliefJobOverTheBudget(benchmark::State& state) { relief_preflight(state, relief_job(0.3, 0.3)); }
BENCHMARK(BM_PreflightReliefJobOverTheBudget)->Unit(benchmark::kMicrosecond);

}  // namespace
