// Profile and inlay contours of the 300 x 200 mm sign of 20 letters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include "cam/inlay/inlay_geometry.hpp"
#include "cam/profile/profile_contours.hpp"
#include "cam/profile/region_groups.hpp"
#include "geometry/regions.hpp"
#include "ring_fixtures.hpp"
#include "routing/dispatch.hpp"

namespace carvolane {
namespace {

// Times profile contours, a complete routed profile, the grouping of close parts and inlay
// regions. The contour and inlay benchmarks read one prepared sign, built on first use and shared
// from then on, while the routed one starts from the raw rings as design paths and has its
// geometry prepared inside the routing call. The grouping benchmark builds its own synthetic
// column. Counters hold the result size of the last round.
Rings load_sign_rings() { return fixtures::sign_rings(); }

const PreparedGeometry& sign() {
  static const PreparedGeometry geometry = [] {
    auto built = build_prepared_geometry(load_sign_rings(), 0, "sign", std::chrono::steady_clock::now());
    if (!built) throw std::runtime_error(built.error());
    // The move takes the geometry out of the result that wraps it, without copying the prepared
    // data.
    return std::move(*built);
  }();
  return geometry;
}

// Arguments: profile kind (1 outside, 2 inside), tool diameter, finishing with one spring pass.
void BM_ProfileContours(benchmark::State& state) {
  GeneratorSettings s;
  // The argument is cast straight to the enum, so renumbering ProfileType would silently change
  // which kind is measured.
  s.profileType = static_cast<ProfileType>(state.range(0));
  s.tool.diameter = static_cast<double>(state.range(1));
  s.engraveDepth = 6;
  s.finishPass = state.range(2) != 0;
  // Set even when finishing is off, so the two cases differ in the finishPass flag alone.
  s.finishStockAllowance = 0.3;
  s.finishSpringPasses = 1;
  std::size_t count = 0;
  for (auto _ : state) {
    auto out = profile_contours(sign(), {}, s);
    if (!out) state.SkipWithError(out.error().c_str());
    count = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.counters["contours"] = static_cast<double>(count);
}
BENCHMARK(BM_ProfileContours)
    ->ArgNames({"kind", "tool", "finish"})
    ->Args({1, 6, 0})
    ->Args({1, 3, 0})
    ->Args({2, 6, 0})
    ->Args({2, 3, 0})
    ->Args({1, 6, 1})
    ->Args({2, 3, 1})
    ->Unit(benchmark::kMillisecond);

// The whole routed outside profile of the sign, letters as design paths, with
// finishing, leads and tabs: letters set closer than the tool diameter are
// profiled together.
void BM_RoutedOutsideProfile(benchmark::State& state) {
  SvgGeometry design;
  for (const Ring& ring : load_sign_rings()) {
    SvgPath path;
    path.points = ring;
    path.closed = true;
    design.paths.push_back(std::move(path));
  }
  design.width = 300;
  design.height = 200;
  GeneratorSettings s = generator_settings_default();
  s.profileType = ProfileType::outside;
  s.tool.diameter = static_cast<double>(state.range(0));
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  // The stock is 20 mm larger than the design both ways, and its 10 mm thickness exceeds the 6 mm
  // depth, so the profile does not cut through.
  s.material.width = 320;
  s.material.height = 220;
  s.material.thickness = 10;
  s.engraveDepth = 6;
  s.maxDepthPerPass = 2;
  s.finishPass = true;
  s.finishStockAllowance = 0.3;
  s.useLeadIn = true;
  s.leadInLength = 4;
  s.useTabs = true;
  s.tabCount = 2;
  s.tabWidth = 4;
  s.tabHeight = 2;
  std::size_t moves = 0;
  for (auto _ : state) {
    // Cleared in every round so that no round can start from geometry an earlier one left in the
    // cache; the clearing is timed as well.
    clear_prepared_geometry_cache();
    auto routed = generate_routed_toolpath(design, s, PathRouting{});
    if (!routed) state.SkipWithError(routed.error().c_str());
    moves = routed ? routed->toolpath.moves.size() : 0;
    benchmark::DoNotOptimize(routed);
  }
  state.counters["moves"] = static_cast<double>(moves);
}
BENCHMARK(BM_RoutedOutsideProfile)->ArgName("tool")->Arg(6)->Arg(3)->Unit(benchmark::kMillisecond);

// Grouping close parts when every part's box overlaps every other along one
// axis: a tall column of small parts, a few close pairs among them.
void BM_RegionGroupsColumn(benchmark::State& state) {
  Rings rings;
  for (std::int64_t k = 0; k < state.range(0); ++k) {
    // Odd parts move down by 4, which pairs them with the part below: the first four span 0 to 8,
    // 12 to 20, 32 to 40 and 44 to 52. Gaps are therefore 4 mm within a pair and 12 mm between
    // pairs.
    const double y = static_cast<double>(k) * 16 + (k % 2 == 0 ? 0 : -4);
    rings.push_back({{0, y}, {8, y}, {8, y + 8}, {0, y + 8}});
  }
  auto built = build_prepared_geometry(rings, 0, "column", std::chrono::steady_clock::now());
  if (!built) {
    state.SkipWithError(built.error().c_str());
    return;
  }
  std::size_t groups = 0;
  for (auto _ : state) {
    // The 6.3 mm limit lies between those two gaps, so only the partners of a pair are close
    // enough to join directly.
    const auto out = regions_closer_than(*built, 6.3);
    groups = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_RegionGroupsColumn)->ArgName("parts")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_InlayRegions(benchmark::State& state) {
  GeneratorSettings s;
  s.tool.diameter = static_cast<double>(state.range(0));
  s.inlayClearance = 0.15;
  for (auto _ : state) {
    // The prepared sign does not depend on these settings, so the runs for the two tools differ
    // only in the diameter passed here.
    auto out = inlay_regions(sign(), s);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_InlayRegions)->ArgName("tool")->Arg(6)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane
