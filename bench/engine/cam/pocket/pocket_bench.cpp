// Pocket clearing of a 300 x 200 mm sign: the background around twenty raised
// capitals (the letters are its islands; their counters are pockets of their
// own), per strategy and tool, on 1, 2 and 8 workers. Then concentric, spiral
// and profile contours of one 100 mm circle flattened to 256 ... 16,384
// vertices (the concentric routine to 65,536), as real SVG circles and traced
// outlines arrive: the time should grow about linearly with the vertex count.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>

#include "cam/pocket/concentric.hpp"
#include "cam/pocket/pocket.hpp"
#include "cam/profile/profile_contours.hpp"
#include "geometry/regions.hpp"
#include "pocket_fixtures.hpp"

namespace carvolane {
namespace {

// Two groups of benchmarks share this code. The sign group goes through run, which prepares the
// geometry before the timed loop and passes it whole to the pocket routine; its argument is a
// worker count. The circle group works on one ring, through run_circle or the ring routines
// directly, and its argument is a vertex count. Function-local statics carry input between
// benchmarks: the sign keeps only its drawing and is prepared anew for the given settings, while
// each circle is kept fully prepared. An error from the timed call marks the benchmark as skipped
// and ends it.
std::shared_ptr<const PreparedGeometry> sign_geometry(const GeneratorSettings& s) {
  static const SvgGeometry design = [] {
    SvgGeometry d = pocket_testing::sign_glyphs(POCKET_SIGN_FIXTURE);
    d.paths.push_back(pocket_testing::rectangle_path(5, 5, 290, 190));
    return d;
  }();
  return pocket_testing::prepare(design, s);
}

// previous_tool is 0 except in the two Rest benchmarks, which pass 10 with a 3 mm tool.
void run(benchmark::State& state, PocketStrategy strategy, double tool, double previous_tool) {
  // The stepover follows the tool, 2.4 mm for the 6 mm one and 1.2 mm for the 3 mm one, so times
  // for the two diameters differ by both radius and stepover.
  GeneratorSettings s = pocket_testing::pocket_settings(tool, 0.4 * tool);
  s.pocketStrategy = strategy;
  s.pocketPreviousToolDiameter = previous_tool;
  // The raster angle, finish pass and floor allowance are set whatever the strategy, so that
  // strategies are compared under the same settings.
  s.pocketRasterAngle = 30;
  s.pocketFinishPass = true;
  s.pocketFloorAllowance = 0.2;
  const auto geometry = sign_geometry(s);
  if (!geometry) {
    state.SkipWithError("sign geometry");
    return;
  }
  const auto workers = static_cast<std::size_t>(state.range(0));
  std::size_t contours = 0;
  for (auto _ : state) {
    auto out = pocket_regions_on_workers(*geometry, s, workers);
    if (!out) {
      state.SkipWithError(out.error().c_str());
      return;
    }
    // Overwritten in each round, not summed, so the counter does not depend on how many iterations
    // the library chooses.
    contours = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["contours"] = static_cast<double>(contours);
}

void Workers(benchmark::internal::Benchmark* b) {
  // Wall time is what shows a gain from more workers; the processor time of the benchmark's own
  // thread would leave out work done on other threads.
  b->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_Concentric6(benchmark::State& st) { run(st, PocketStrategy::concentric, 6, 0); }
void BM_Concentric3(benchmark::State& st) { run(st, PocketStrategy::concentric, 3, 0); }
void BM_Spiral6(benchmark::State& st) { run(st, PocketStrategy::spiral, 6, 0); }
void BM_Spiral3(benchmark::State& st) { run(st, PocketStrategy::spiral, 3, 0); }
void BM_Morph6(benchmark::State& st) { run(st, PocketStrategy::morph, 6, 0); }
void BM_Morph3(benchmark::State& st) { run(st, PocketStrategy::morph, 3, 0); }
void BM_Raster6(benchmark::State& st) { run(st, PocketStrategy::raster, 6, 0); }
void BM_Raster3(benchmark::State& st) { run(st, PocketStrategy::raster, 3, 0); }
void BM_RestConcentric3After10(benchmark::State& st) { run(st, PocketStrategy::concentric, 3, 10); }
void BM_RestRaster3After10(benchmark::State& st) { run(st, PocketStrategy::raster, 3, 10); }

BENCHMARK(BM_Concentric6)->Apply(Workers);
BENCHMARK(BM_Concentric3)->Apply(Workers);
BENCHMARK(BM_Spiral6)->Apply(Workers);
BENCHMARK(BM_Spiral3)->Apply(Workers);
BENCHMARK(BM_Morph6)->Apply(Workers);
BENCHMARK(BM_Morph3)->Apply(Workers);
BENCHMARK(BM_Raster6)->Apply(Workers);
BENCHMARK(BM_Raster3)->Apply(Workers);
BENCHMARK(BM_RestConcentric3After10)->Apply(Workers);
BENCHMARK(BM_RestRaster3After10)->Apply(Workers);

// A circle of diameter 100 mm centred on the stock, counter-clockwise.
const PreparedGeometry& circle_geometry(std::size_t vertices) {
  // Callers hold references into this map while later sizes are added. A std::map leaves its
  // elements in place on insertion; a container that moves them would leave those references
  // dangling.
  static std::map<std::size_t, PreparedGeometry> built;
  auto found = built.find(vertices);
  if (found == built.end()) {
    Ring ring;
    for (std::size_t i = 0; i < vertices; ++i) {
      // The index stops short of a full turn, so the first vertex is not repeated at the end. With
      // 256 vertices, number 64 lies at a quarter turn, (150, 150).
      const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(vertices);
      ring.push_back({150 + 50 * std::cos(a), 100 + 50 * std::sin(a)});
    }
    auto geometry = build_prepared_geometry({ring}, 0, "circle", std::chrono::steady_clock::now());
    // The function returns a reference and has no State to mark as skipped, so a failed build can
    // only leave by exception.
    if (!geometry) throw std::runtime_error(geometry.error());
    found = built.emplace(vertices, std::move(*geometry)).first;
  }
  return found->second;
}

void run_circle(benchmark::State& state, ProfileType kind, PocketStrategy strategy) {
  const auto vertices = static_cast<std::size_t>(state.range(0));
  const PreparedGeometry& geometry = circle_geometry(vertices);
  GeneratorSettings s = pocket_testing::pocket_settings(6, 1.2);
  s.profileType = kind;
  s.pocketStrategy = strategy;
  std::size_t points = 0;
  for (auto _ : state) {
    // Pocket kinds run on a single worker, so the curve over vertex counts shows the cost of the
    // geometry and not of sharing it out.
    auto out =
        kind == ProfileType::pocket ? pocket_regions_on_workers(geometry, s, 1) : profile_contours(geometry, {}, s);
    if (!out) {
      state.SkipWithError(out.error().c_str());
      return;
    }
    points = 0;
    for (const CutContour& c : *out) points += c.points.size();
    benchmark::DoNotOptimize(out);
  }
  // Read only by benchmarks registered with Complexity(); for the others it has no effect on the
  // report.
  state.SetComplexityN(state.range(0));
  state.counters["points"] = static_cast<double>(points);
}

// The concentric routine alone: the offset levels and their cutting order.
void BM_CircleConcentricLevels(benchmark::State& state) {
  const PreparedGeometry& geometry = circle_geometry(static_cast<std::size_t>(state.range(0)));
  const GeneratorSettings s = pocket_testing::pocket_settings(6, 1.2);
  const Rings rings{geometry.regions.front().outer};
  std::size_t count = 0;
  for (auto _ : state) {
    // The 3 and 1.2 repeat the settings above, half the 6 mm tool and its stepover; change them
    // together.
    auto levels = inward_offset_rings(rings, 3, 1.2, s);
    if (!levels) {
      state.SkipWithError(levels.error().c_str());
      return;
    }
    // Linking consumes the levels and lies inside the timed loop, so the reported time covers both
    // steps.
    const Rings ordered = link_offset_rings(std::move(*levels), 1.2);
    count = ordered.size();
    benchmark::DoNotOptimize(ordered);
  }
  state.SetComplexityN(state.range(0));
  state.counters["rings"] = static_cast<double>(count);
}

void CircleSizes(benchmark::internal::Benchmark* b) {
  // Gives 256, 1024, 4096 and 16,384 vertices, without a fitted growth curve.
  b->ArgName("vertices")->RangeMultiplier(4)->Range(256, 16384)->Unit(benchmark::kMillisecond);
}

void BM_CircleConcentric(benchmark::State& st) { run_circle(st, ProfileType::pocket, PocketStrategy::concentric); }
void BM_CircleSpiral(benchmark::State& st) { run_circle(st, ProfileType::pocket, PocketStrategy::spiral); }
void BM_CircleProfileOutside(benchmark::State& st) { run_circle(st, ProfileType::outside, PocketStrategy::concentric); }
void BM_CircleProfileInside(benchmark::State& st) { run_circle(st, ProfileType::inside, PocketStrategy::concentric); }

void DenseCircleSizes(benchmark::internal::Benchmark* b) {
  // One more factor of four than CircleSizes, and Complexity() fits a growth curve over the five
  // sizes.
  b->ArgName("vertices")->RangeMultiplier(4)->Range(256, 65536)->Unit(benchmark::kMillisecond)->Complexity();
}

BENCHMARK(BM_CircleConcentricLevels)->Apply(DenseCircleSizes);
BENCHMARK(BM_CircleConcentric)->Apply(DenseCircleSizes);
BENCHMARK(BM_CircleSpiral)->Apply(CircleSizes);
BENCHMARK(BM_CircleProfileOutside)->Apply(CircleSizes);
BENCHMARK(BM_CircleProfileInside)->Apply(CircleSizes);

}  // namespace
}  // namespace carvolane
