// The preflight runs on the UI thread before every generation; it must stay
// far below a frame.

#include <benchmark/benchmark.h>

#include <limits>

#include "preflight/preflight.hpp"

namespace {

using namespace carvolane;

// Times the preflight check on a sound pocket job and on a copy of it with several fields spoiled,
// to compare the clean path with one that has problems to report. Settings are built once, outside
// the timed loops.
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
  // Ordered comparisons with NaN are false, so this value behaves differently from one merely out
  // of range.
  settings.material.safeZ = nan;
  settings.tool.toolType = ToolType::bullNose;
  settings.tool.feedRate = 0;
  settings.tool.plungeRate = -1;
  // 40 exceeds both the 12 mm material and the 20 mm flute length.
  settings.engraveDepth = 40;
  settings.pocketStepover = 9;
  for (auto _ : state) benchmark::DoNotOptimize(preflight_job(settings, std::nullopt));
}
BENCHMARK(BM_PreflightJobWithManyIssues);

}  // namespace
