// Pattern finishing contours of a 150 x 150 mm scallop at 1 mm stepover and
// 0.5 mm points on 1 and 8 workers, their feature grouping, and the preflight
// of a two-tool relief job read from its definition text.

#include <benchmark/benchmark.h>

#include "cam/relief/planner/features.hpp"
#include "cam/relief/planner/paths.hpp"
#include "cam/relief/schema.hpp"
#include "preflight/preflight.hpp"

namespace carvolane {
namespace {

// Three timings are built around the default scallop definition. The contour and grouping
// benchmarks use the same job, made by reading the definition and then overriding its size,
// resolution and stepover; those overrides must come after the assignment, which replaces the
// whole ReliefSpec part of the job. The preflight benchmark skips that job and passes the
// definition on as text with its own settings.
ReliefJob scallop_job() {
  ReliefJob job;
  static_cast<ReliefSpec&>(job) = read_relief_spec_json(*relief_default_definition("scallop")).value();
  job.width = job.height = 150;
  job.resolution = 0.5;
  job.job_stepover = 1;
  return job;
}

void BM_PatternContours(benchmark::State& state) {
  const ReliefJob job = scallop_job();
  const auto workers = static_cast<std::size_t>(state.range(0));
  std::size_t points = 0;
  for (auto _ : state) {
    Result<std::vector<ReliefPath>> paths = plan_pattern_contours(job, 0.5, workers);
    // Reset in each round, so the counter is the point total of one plan.
    points = 0;
    for (const ReliefPath& p : *paths) points += p.size();
    benchmark::DoNotOptimize(paths);
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_PatternContours)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_GroupByFeature(benchmark::State& state) {
  const ReliefJob job = scallop_job();
  // Planning and resampling happen once, before the loop, so that the timing covers the grouping
  // alone.
  std::vector<ReliefPath> paths = plan_pattern_contours(job, 0.5).value();
  (void)simplify_and_resample_paths(paths, 0.5);
  std::size_t groups = 0;
  for (auto _ : state) {
    Result<std::vector<std::vector<ReliefPath>>> grouped = group_paths_by_feature(paths, job);
    groups = grouped->size();
    benchmark::DoNotOptimize(grouped);
  }
  state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_GroupByFeature)->Unit(benchmark::kMillisecond);

void BM_ReliefPreflight(benchmark::State& state) {
  GeneratorSettings s;
  s.tool.toolType = ToolType::flat;
  s.tool.diameter = 6;
  s.tool.feedRate = 1200;
  s.tool.plungeRate = 400;
  s.tool.spindleSpeed = 18000;
  s.tool.fluteLength = 20;
  s.material.width = s.material.height = 150;
  s.material.thickness = 10;
  s.material.safeZ = 5;
  s.maxDepthPerPass = 1;
  // The text is fetched once outside the loop, but it goes to preflight unparsed, so any reading
  // of it there is part of the measured time.
  std::string definition = *relief_default_definition("scallop");
  for (auto _ : state) benchmark::DoNotOptimize(preflight_job(s, definition));
}
BENCHMARK(BM_ReliefPreflight)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace carvolane
