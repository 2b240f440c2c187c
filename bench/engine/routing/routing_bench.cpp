// Contour routing of many separate contours against their design order, the
// linking of a large pocket with many depth levels, whole pocket operations
// over thousands of separate small parts, and the whole adaptive clearing
// operation on a pocket with two islands.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "cam/pocket/pocket.hpp"
#include "move_hash.hpp"
#include "pocket_fixtures.hpp"

#include "geometry/prepared_geometry.hpp"
#include "routing/contour_routing.hpp"
#include "routing/dispatch.hpp"
#include "routing/operation_contours.hpp"
#include "routing/pocket_linking.hpp"

namespace carvolane {
namespace {

GeneratorSettings bench_settings() {
  GeneratorSettings s = generator_settings_default();
  s.tool.diameter = 3;
  s.tool.stepover = 1.2;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.material.width = 600;
  s.material.height = 600;
  s.material.thickness = 20;
  s.engraveDepth = 1;
  s.maxDepthPerPass = 1;
  return s;
}

// Small circles scattered over the stock, in a random design order.
SvgGeometry scattered_circles(int count) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> coord(0, 580);
  SvgGeometry design;
  for (int i = 0; i < count; ++i) {
    const double cx = coord(rng), cy = coord(rng);
    SvgPath path;
    path.closed = true;
    for (int k = 0; k <= 24; ++k) {
      const double a = 2 * std::numbers::pi * (k % 24) / 24;
      path.points.push_back({cx + 4 * std::cos(a), cy + 4 * std::sin(a)});
    }
    design.paths.push_back(std::move(path));
  }
  return design;
}

void BM_RouteContours(benchmark::State& state) {
  const SvgGeometry design = scattered_circles(static_cast<int>(state.range(0)));
  const GeneratorSettings s = bench_settings();
  double shortest = 0, in_design_order = 0;
  for (auto _ : state) {
    auto routed = generate_routed_toolpath(design, s, PathRouting{});
    if (!routed.ok()) state.SkipWithError(routed.error().c_str());
    shortest = routed->rapidLength;
    benchmark::DoNotOptimize(routed);
  }
  auto by_design = generate_routed_toolpath(design, s, PathRouting{PathOrderMode::designOrder, {}, std::nullopt});
  in_design_order = by_design.ok() ? by_design->rapidLength : 0;
  state.counters["rapid_mm"] = shortest;
  state.counters["design_order_rapid_mm"] = in_design_order;
  state.counters["saved_percent"] = in_design_order > 0 ? 100 * (1 - shortest / in_design_order) : 0;
}
BENCHMARK(BM_RouteContours)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A 300 x 300 mm pocket, 10 mm deep in 10 levels: the clearing contours are
// made once, the linking of both variants is timed.
void BM_LinkPocket(benchmark::State& state) {
  SvgGeometry design;
  design.paths.push_back({{{0, 0}, {300, 0}, {300, 300}, {0, 300}, {0, 0}}, true});
  GeneratorSettings s = bench_settings();
  s.tool.diameter = 6;
  s.profileType = ProfileType::pocket;
  s.pocketStepover = 2.4;
  s.engraveDepth = 10;
  s.maxDepthPerPass = 1;
  s.pocketEntry = PocketEntry::helix;
  s.pocketStrategy = static_cast<PocketStrategy>(state.range(0));
  auto whole = generate_routed_toolpath(design, s, PathRouting{});
  if (!whole.ok()) {
    state.SkipWithError(whole.error().c_str());
    return;
  }
  auto prepared = get_prepared_geometry(design, s);
  auto built = build_operation_contours(design, s);
  if (!built.ok()) {
    state.SkipWithError(built.error().c_str());
    return;
  }
  const std::vector<CutContour>& contours = *built;
  LinkRegions regions;
  for (const SegmentBvh& tree : prepared->geometry->bvhs) regions.push_back(tree.get());
  std::size_t retracts = 0, moves = 0;
  for (auto _ : state) {
    auto given = link_pocket_toolpath(contours, s, regions, LinkVariant::givenOrder);
    auto nearest = link_pocket_toolpath(contours, s, regions, LinkVariant::nearestNext);
    const auto& kept = rapid_travel_length(given) > rapid_travel_length(nearest) ? nearest : given;
    retracts = 0;
    for (const Move& m : kept) retracts += (!m.is_rapid() && m.z == s.material.safeZ) ? 1 : 0;
    moves = kept.size();
    benchmark::DoNotOptimize(kept);
  }
  state.counters["retracts"] = static_cast<double>(retracts);
  state.counters["moves"] = static_cast<double>(moves);
  state.counters["contours"] = static_cast<double>(contours.size());
}
BENCHMARK(BM_LinkPocket)
    ->Arg(static_cast<int>(PocketStrategy::concentric))
    ->Arg(static_cast<int>(PocketStrategy::raster))
    ->Unit(benchmark::kMillisecond);

// `count` separate circles of the radius on a grid of the pitch, in a shuffled
// design order, on a stock just large enough: every circle is its own pocket
// region.
SvgGeometry circle_grid(int count, GeneratorSettings& s, double radius = 4, double pitch = 10) {
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  std::vector<int> cells(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) cells[static_cast<std::size_t>(i)] = i;
  std::shuffle(cells.begin(), cells.end(), std::mt19937(7));
  SvgGeometry design;
  for (int cell : cells) {
    const double cx = pitch * (cell % side + 0.5), cy = pitch * (cell / side + 0.5);
    SvgPath path;
    path.closed = true;
    for (int k = 0; k <= 24; ++k) {
      const double a = 2 * std::numbers::pi * (k % 24) / 24;
      path.points.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    design.paths.push_back(std::move(path));
  }
  s.material.width = s.material.height = pitch * side;
  return design;
}

GeneratorSettings circle_pocket_settings() {
  GeneratorSettings s = bench_settings();
  s.profileType = ProfileType::pocket;
  s.pocketStepover = 1.2;
  s.engraveDepth = 2;
  s.maxDepthPerPass = 1;
  return s;
}

// The moves' hash as a label, to compare runs and builds.
std::string move_hash(const std::vector<Move>& moves) {
  char text[24];
  std::snprintf(text, sizeof text, "moves %016llx", static_cast<unsigned long long>(testing_support::move_hash(moves)));
  return text;
}

// CPU seconds of every thread of the process so far: on a shared, loaded
// machine the wall time of a parallel run says little, the CPU time it
// needed does.
double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Holds the process to its first `count` allowed processors while alive.
struct HeldToProcessors {
  explicit HeldToProcessors(int count) {
    if (sched_getaffinity(0, sizeof before, &before) != 0) return;
    cpu_set_t held;
    CPU_ZERO(&held);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
      if (CPU_ISSET(cpu, &before)) {
        CPU_SET(cpu, &held);
        ++taken;
      }
    }
    ok = taken == count && sched_setaffinity(0, sizeof held, &held) == 0;
  }
  ~HeldToProcessors() {
    if (ok) sched_setaffinity(0, sizeof before, &before);
  }
  HeldToProcessors(const HeldToProcessors&) = delete;
  HeldToProcessors& operator=(const HeldToProcessors&) = delete;
  cpu_set_t before{};
  bool ok = false;
};

// The whole operation as the engine runs it, on every available worker.
void run_whole_operation(benchmark::State& state, const SvgGeometry& design, const GeneratorSettings& s) {
  std::string hash;
  double moves = 0;
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    auto routed = generate_routed_toolpath(design, s, PathRouting{});
    if (!routed.ok()) {
      state.SkipWithError(routed.error().c_str());
      return;
    }
    hash = move_hash(routed->toolpath.moves);
    moves = static_cast<double>(routed->toolpath.moves.size());
    benchmark::DoNotOptimize(routed);
  }
  state.counters["moves"] = moves;
  state.counters["process_cpu_s"] =
      benchmark::Counter(process_cpu_seconds() - cpu_before, benchmark::Counter::kAvgIterations);
  state.SetLabel(hash);
}

void BM_RoutedCirclePockets(benchmark::State& state) {
  GeneratorSettings s = circle_pocket_settings();
  const SvgGeometry design = circle_grid(static_cast<int>(state.range(0)), s);
  run_whole_operation(state, design, s);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RoutedCirclePockets)
    ->ArgName("circles")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity();

// 10,000 separate circles pocketed as a user's first Generate after the
// import makes it: the whole operation from a cold prepared-geometry cache,
// the process held to the given number of processors, which the engine
// sizes its workers by, as on a machine with that many. The label is the
// moves' hash, which must not change with the processors.
void BM_ManyPockets(benchmark::State& state) {
  GeneratorSettings s = circle_pocket_settings();
  const SvgGeometry design = circle_grid(10000, s);
  const HeldToProcessors held(static_cast<int>(state.range(0)));
  if (!held.ok) {
    state.SkipWithError("the process could not be held to those processors");
    return;
  }
  std::string hash;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    clear_prepared_geometry_cache();
    state.ResumeTiming();
    const double cpu_before = process_cpu_seconds();
    auto routed = generate_routed_toolpath(design, s, PathRouting{});
    cpu += process_cpu_seconds() - cpu_before;
    if (!routed.ok()) {
      state.SkipWithError(routed.error().c_str());
      return;
    }
    // The label's hash is the benchmark's own work, not the call's.
    state.PauseTiming();
    hash = move_hash(routed->toolpath.moves);
    state.ResumeTiming();
    benchmark::DoNotOptimize(routed);
  }
  state.counters["process_cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.SetLabel(hash);
}
BENCHMARK(BM_ManyPockets)->ArgName("cores")->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Outside profiles around the circles of the grid, the whole operation: the
// routing's nearest-next order and the match of each offset contour to its
// circle must stay near linear in the number of parts.
void BM_RoutedCircleOutsideProfiles(benchmark::State& state) {
  GeneratorSettings s = bench_settings();
  s.profileType = ProfileType::outside;
  const SvgGeometry design = circle_grid(static_cast<int>(state.range(0)), s);
  run_whole_operation(state, design, s);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RoutedCircleOutsideProfiles)
    ->ArgName("circles")
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity();

// The same profiles cut level by level, four levels: the order of the depth
// passes over all parts.
void BM_RoutedCircleOutsideProfilesByLevel(benchmark::State& state) {
  GeneratorSettings s = bench_settings();
  s.profileType = ProfileType::outside;
  s.engraveDepth = 2;
  s.maxDepthPerPass = 0.5;
  s.depthPassOrder = DepthPassOrder::levelFirst;
  const SvgGeometry design = circle_grid(static_cast<int>(state.range(0)), s);
  run_whole_operation(state, design, s);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RoutedCircleOutsideProfilesByLevel)
    ->ArgName("circles")
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity();

// Up to 100,000 parts: 4 mm circles on a 5 mm grid at a 1.5 mm stepover, so
// that the clearing path stays within the operation's bound on its length.
void BM_RoutedSmallPartPockets(benchmark::State& state) {
  GeneratorSettings s = circle_pocket_settings();
  s.pocketStepover = 1.5;
  const SvgGeometry design = circle_grid(static_cast<int>(state.range(0)), s, 2, 5);
  run_whole_operation(state, design, s);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RoutedSmallPartPockets)
    ->ArgName("parts")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity();

// The operation's stages with the clearing paths made on a given number of
// workers: the regions' clearing, then both linking orders, keeping the
// shorter as the operation does.
void run_pockets_on_workers(benchmark::State& state, const SvgGeometry& design, const GeneratorSettings& s,
                            int workers_arg = 1) {
  const auto workers = static_cast<std::size_t>(state.range(workers_arg));
  std::string hash;
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    auto prepared = get_prepared_geometry(design, s);
    if (!prepared) {
      state.SkipWithError(prepared.error().c_str());
      return;
    }
    auto contours = pocket_regions_on_workers(*prepared->geometry, s, workers);
    if (!contours) {
      state.SkipWithError(contours.error().c_str());
      return;
    }
    LinkRegions regions;
    for (const SegmentBvh& tree : prepared->geometry->bvhs) regions.push_back(tree.get());
    auto given = link_pocket_toolpath(*contours, s, regions, LinkVariant::givenOrder, workers);
    auto nearest = link_pocket_toolpath(*contours, s, regions, LinkVariant::nearestNext, workers);
    const auto& kept = rapid_travel_length(given) > rapid_travel_length(nearest) ? nearest : given;
    hash = move_hash(kept);
    benchmark::DoNotOptimize(kept);
  }
  state.counters["process_cpu_s"] =
      benchmark::Counter(process_cpu_seconds() - cpu_before, benchmark::Counter::kAvgIterations);
  state.SetLabel(hash);
}

// Circles, workers.
void BM_RoutedCirclePocketsOnWorkers(benchmark::State& state) {
  GeneratorSettings s = circle_pocket_settings();
  const SvgGeometry design = circle_grid(static_cast<int>(state.range(0)), s);
  run_pockets_on_workers(state, design, s);
}
BENCHMARK(BM_RoutedCirclePocketsOnWorkers)
    ->ArgNames({"circles", "workers"})
    ->ArgsProduct({{1000, 10000}, {1, 2, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Parts, workers: the small parts of BM_RoutedSmallPartPockets, up to 100,000.
void BM_RoutedSmallPartPocketsOnWorkers(benchmark::State& state) {
  GeneratorSettings s = circle_pocket_settings();
  s.pocketStepover = 1.5;
  const SvgGeometry design = circle_grid(static_cast<int>(state.range(0)), s, 2, 5);
  run_pockets_on_workers(state, design, s);
}
BENCHMARK(BM_RoutedSmallPartPocketsOnWorkers)
    ->ArgNames({"parts", "workers"})
    ->ArgsProduct({{1000, 10000, 100000}, {1, 2, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The 200 x 200 mm pocket with a round and a square island of
// cam_adaptive_bench, cleared adaptively with a 6 mm tool at 1.2 mm stepover
// and 3 mm deep: the whole operation (boundary, clearing, linking, levels).
GeneratorSettings adaptive_settings(SvgGeometry& design) {
  design = {{pocket_testing::rectangle_path(50, 0, 200, 200)}, 300, 200};
  design.paths.push_back(pocket_testing::circle_path(110, 70, 25));
  design.paths.push_back(pocket_testing::rectangle_path(160, 110, 50, 40));
  GeneratorSettings s = pocket_testing::pocket_settings(6, 1.2);
  s.material.height = 210;
  s.pocketStrategy = PocketStrategy::adaptive;
  return s;
}

void BM_RoutedAdaptiveTwoIslands(benchmark::State& state) {
  SvgGeometry design;
  const GeneratorSettings s = adaptive_settings(design);
  run_whole_operation(state, design, s);
}
BENCHMARK(BM_RoutedAdaptiveTwoIslands)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RoutedAdaptiveTwoIslandsOnWorkers(benchmark::State& state) {
  SvgGeometry design;
  const GeneratorSettings s = adaptive_settings(design);
  run_pockets_on_workers(state, design, s, 0);
}
BENCHMARK(BM_RoutedAdaptiveTwoIslandsOnWorkers)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One pocket on a 100 mm circle flattened to 4,096 ... 65,536 vertices, the
// whole operation.
void BM_RoutedDenseCirclePocket(benchmark::State& state) {
  GeneratorSettings s = circle_pocket_settings();
  s.tool.diameter = 6;
  s.material.width = s.material.height = 200;
  const auto vertices = static_cast<int>(state.range(0));
  SvgGeometry design;
  SvgPath path;
  path.closed = true;
  for (int k = 0; k < vertices; ++k) {
    const double a = 2 * std::numbers::pi * k / vertices;
    path.points.push_back({100 + 50 * std::cos(a), 100 + 50 * std::sin(a)});
  }
  design.paths.push_back(std::move(path));
  std::string hash;
  for (auto _ : state) {
    auto routed = generate_routed_toolpath(design, s, PathRouting{});
    if (!routed.ok()) {
      state.SkipWithError(routed.error().c_str());
      return;
    }
    hash = move_hash(routed->toolpath.moves);
    benchmark::DoNotOptimize(routed);
  }
  state.SetComplexityN(state.range(0));
  state.SetLabel(hash);
}
BENCHMARK(BM_RoutedDenseCirclePocket)
    ->ArgName("vertices")
    ->RangeMultiplier(4)
    ->Range(4096, 65536)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity();

}  // namespace

}  // namespace carvolane
