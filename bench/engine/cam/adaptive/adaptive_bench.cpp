// Adaptive clearing of a 200 x 200 mm pocket with two islands: a 6 mm tool at
// 1.2 mm stepover, and a 3 mm tool resting after a 10 mm one, on 1, 2 and 8
// workers, beside the adaptive routine alone on the same region and the
// concentric pocket of it. Reports path length, a hash of every point's bits
// (the moves must stay the same on any worker count and across speed-ups)
// and the process's peak resident memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cam/pocket/adaptive.hpp"
#include "cam/pocket/pocket.hpp"
#include "geometry/polygon_ops.hpp"
#include "pocket_fixtures.hpp"

namespace carvolane {
namespace {

SvgGeometry two_island_pocket() {
  SvgGeometry d{{pocket_testing::rectangle_path(50, 0, 200, 200)}, 300, 200};
  d.paths.push_back(pocket_testing::circle_path(110, 70, 25));
  d.paths.push_back(pocket_testing::rectangle_path(160, 110, 50, 40));
  return d;
}

// FNV-1a over the bits of every coordinate, folded to 32 bits so that a
// counter (a double) holds it exactly.
struct PointHash {
  std::uint64_t h = 1469598103934665603ull;
  void add(const Point2D& p) {
    for (const double v : {p.x, p.y}) {
      h ^= std::bit_cast<std::uint64_t>(v);
      h *= 1099511628211ull;
    }
  }
  double counter() const { return static_cast<double>(static_cast<std::uint32_t>(h ^ (h >> 32))); }
};

// Processor time of the calling thread, which runs a lone region: on a
// loaded machine its wall time also counts the waits for a processor.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double peak_resident_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void run(benchmark::State& state, double tool, double previous_tool,
         PocketStrategy strategy = PocketStrategy::adaptive) {
  GeneratorSettings s = pocket_testing::pocket_settings(tool, 1.2);
  s.material.height = 210;
  s.pocketStrategy = strategy;
  s.pocketPreviousToolDiameter = previous_tool;
  const auto geometry = pocket_testing::prepare(two_island_pocket(), s);
  if (!geometry) {
    state.SkipWithError("pocket geometry");
    return;
  }
  const auto workers = static_cast<std::size_t>(state.range(0));
  double length = 0.0;
  PointHash hash;
  for (auto _ : state) {
    auto out = pocket_regions_on_workers(*geometry, s, workers);
    if (!out) {
      state.SkipWithError(out.error().c_str());
      return;
    }
    length = 0.0;
    hash = {};
    for (const CutContour& c : *out) {
      for (std::size_t i = 0; i + 1 < c.points.size(); ++i) {
        length += std::hypot(c.points[i + 1].x - c.points[i].x, c.points[i + 1].y - c.points[i].y);
      }
      for (const Point2D& p : c.points) hash.add(p);
    }
    benchmark::DoNotOptimize(out);
  }
  state.counters["path_m"] = length / 1000.0;
  state.counters["moves_hash"] = hash.counter();
  state.counters["peak_rss_mb"] = peak_resident_mb();
}

// The adaptive routine alone on the region, without the pocket's boundary,
// swept-area and clean-up work around it.
void BM_AdaptiveRegionOnly6(benchmark::State& state) {
  GeneratorSettings s = pocket_testing::pocket_settings(6, 1.2);
  s.material.height = 210;
  const auto geometry = pocket_testing::prepare(two_island_pocket(), s);
  if (!geometry) {
    state.SkipWithError("pocket geometry");
    return;
  }
  const Region& region = geometry->regions.at(0);
  Rings rings{region.outer};
  rings.insert(rings.end(), region.holes.begin(), region.holes.end());
  const Rings centre = *offset_closed_paths(rings, -3);
  const Rings reachable = *offset_closed_paths(centre, 3);
  const AdaptiveContext context{geometry->bvhs.at(0).get(), 3, 1.2, 3, true};
  std::size_t points = 0;
  PointHash hash;
  for (auto _ : state) {
    auto out = adaptive_clear_region(context, reachable, {}, centre);
    if (!out) {
      state.SkipWithError(out.error().c_str());
      return;
    }
    points = 0;
    hash = {};
    for (const auto& path : *out) {
      points += path.size();
      for (const Point2D& p : path) hash.add(p);
    }
    benchmark::DoNotOptimize(out);
  }
  state.counters["points"] = static_cast<double>(points);
  state.counters["moves_hash"] = hash.counter();
  state.counters["peak_rss_mb"] = peak_resident_mb();
}

// One region on 1, 2 and 8 workers in turn within each round, so that the
// machine's load falls on all three alike: the medians' ratios are what a
// second worker gains, in wall time and in the region thread's processor
// time (the critical path where the machine has processors to spare). Each
// count's moves must hash the same.
void BM_AdaptiveRegionWorkersPaired(benchmark::State& state) {
  GeneratorSettings s = pocket_testing::pocket_settings(6, 1.2);
  s.material.height = 210;
  s.pocketStrategy = PocketStrategy::adaptive;
  const auto geometry = pocket_testing::prepare(two_island_pocket(), s);
  if (!geometry || geometry->regions.size() != 1) {
    state.SkipWithError("one pocket region");
    return;
  }
  constexpr std::size_t kCounts[] = {1, 2, 8};
  std::vector<double> seconds[3];
  std::vector<double> cpu[3];
  double hashes[3] = {};
  for (auto _ : state) {
    for (std::size_t k = 0; k < 3; ++k) {
      const auto begin = std::chrono::steady_clock::now();
      const double cpu_begin = thread_seconds();
      auto out = pocket_regions_on_workers(*geometry, s, kCounts[k]);
      cpu[k].push_back(thread_seconds() - cpu_begin);
      seconds[k].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
      if (!out) {
        state.SkipWithError(out.error().c_str());
        return;
      }
      PointHash hash;
      for (const CutContour& c : *out) {
        for (const Point2D& p : c.points) hash.add(p);
      }
      hashes[k] = hash.counter();
    }
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["ms_1"] = 1e3 * median(seconds[0]);
  state.counters["gain_2"] = median(seconds[0]) / median(seconds[1]);
  state.counters["gain_8"] = median(seconds[0]) / median(seconds[2]);
  state.counters["cpu_ms_1"] = 1e3 * median(cpu[0]);
  state.counters["cpu_gain_2"] = median(cpu[0]) / median(cpu[1]);
  state.counters["cpu_gain_8"] = median(cpu[0]) / median(cpu[2]);
  state.counters["same_moves"] = hashes[0] == hashes[1] && hashes[0] == hashes[2] ? 1 : 0;
  state.counters["moves_hash"] = hashes[0];
}

void Workers(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

void BM_Adaptive6(benchmark::State& st) { run(st, 6, 0); }
void BM_AdaptiveRest3After10(benchmark::State& st) { run(st, 3, 10); }
void BM_Concentric6(benchmark::State& st) { run(st, 6, 0, PocketStrategy::concentric); }

BENCHMARK(BM_AdaptiveRegionOnly6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_AdaptiveRegionWorkersPaired)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_Adaptive6)->Apply(Workers);
BENCHMARK(BM_AdaptiveRest3After10)->Apply(Workers);
BENCHMARK(BM_Concentric6)->Apply(Workers);

}  // namespace
}  // namespace carvolane
