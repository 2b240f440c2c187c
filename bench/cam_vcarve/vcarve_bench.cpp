// V-carving the 20-letter sign: whole toolpaths at 60 and 90 degrees on 1, 2
// and 8 workers from a cold geometry cache, the sign's concentric 3 mm pocket
// as a peer, 100 depth levels, and route ordering on large random graphs.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "cam/vcarve/generator.hpp"
#include "cam/vcarve/ordering.hpp"
#include "geometry/prepared_geometry.hpp"
#include "ring_fixtures.hpp"
#include "routing/dispatch.hpp"

namespace carvolane {
namespace {

// Times complete toolpath generation for a V-carved sign and for a pocket on the same sign, and
// route ordering by itself on synthetic graphs. sign supplies the drawing and vbit the base
// settings, which the depth-level and pocket benchmarks then adjust. Where the prepared geometry
// cache is cleared inside the loop, every iteration pays for preparation again; the depth-level
// benchmark leaves it filled. A generator error marks the run as skipped.
SvgGeometry sign() {
  SvgGeometry design;
  for (const Ring& ring : fixtures::sign_rings()) {
    SvgPath path;
    path.closed = true;
    // SVG measures y downwards, so the ring's y is negated here.
    for (const Point2D& p : ring) path.points.push_back({p.x, -p.y});
    design.paths.push_back(std::move(path));
  }
  design.width = 300;
  design.height = 200;
  return design;
}

GeneratorSettings vbit(double angle) {
  GeneratorSettings s = generator_settings_default();
  s.profileType = ProfileType::vCarve;
  s.tool.toolType = ToolType::vBit;
  s.tool.angle = angle;
  s.tool.diameter = 12;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.material.width = 400;
  s.material.height = 300;
  s.material.thickness = 10;
  s.engraveDepth = 3;
  s.pocketStepover = 1;
  return s;
}

void BM_SignVcarve(benchmark::State& state) {
  const SvgGeometry design = sign();
  const GeneratorSettings s = vbit(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    // Has to be inside the loop: cleared once before it, the cache would be cold for the first
    // iteration and warm for the rest.
    clear_prepared_geometry_cache();
    auto moves = generate_vcarve_toolpath_on_workers(design, s, static_cast<std::size_t>(state.range(1)));
    if (!moves) state.SkipWithError(moves.error().c_str());
    benchmark::DoNotOptimize(moves);
  }
}
// Six runs, each of the two angles with 1, 2 and 8 workers. Real time is reported so that work on
// other threads shows in the result.
BENCHMARK(BM_SignVcarve)->ArgsProduct({{60, 90}, {1, 2, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SignVcarveHundredLevels(benchmark::State& state) {
  const SvgGeometry design = sign();
  GeneratorSettings s = vbit(90);
  s.engraveDepth = 3;
  // 3 / 0.03 gives the hundred levels, so this must change together with the engrave depth above.
  s.maxDepthPerPass = 0.03;
  for (auto _ : state) {
    auto moves = generate_vcarve_toolpath(design, s);  // skeletons cached after the first run
    if (!moves) state.SkipWithError(moves.error().c_str());
    benchmark::DoNotOptimize(moves);
  }
}
BENCHMARK(BM_SignVcarveHundredLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SignConcentricPocketPeer(benchmark::State& state) {
  const SvgGeometry design = sign();
  // Starts from the V-bit settings to share stock size, feeds and depth with the carving, then
  // replaces the profile type, tool shape, diameter and both stepovers.
  GeneratorSettings s = vbit(90);
  s.profileType = ProfileType::pocket;
  s.pocketStrategy = PocketStrategy::concentric;
  s.tool.toolType = ToolType::flat;
  s.tool.diameter = 3;
  s.tool.stepover = 1.2;
  s.pocketStepover = 1.2;
  for (auto _ : state) {
    // Keeps the comparison with BM_SignVcarve even, as both then start from a cold cache.
    clear_prepared_geometry_cache();
    auto routed = generate_routed_toolpath(design, s, PathRouting{});
    if (!routed) state.SkipWithError(routed.error().c_str());
    benchmark::DoNotOptimize(routed);
  }
}
BENCHMARK(BM_SignConcentricPocketPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RouteOrdering(benchmark::State& state) {
  const std::uint64_t m = static_cast<std::uint64_t>(state.range(0));
  // A fixed seed, so each run with the same size orders the same graph.
  std::mt19937_64 random(3);
  Skeleton skeleton;
  // A long random tree with a few extra chords, like a cleaned centre line.
  // Neighbours lie a fraction of a millimetre apart, as along a real centre line.
  for (std::uint64_t i = 0; i <= m; ++i) {
    // Lays the m + 1 vertices in rows of 1000, 0.1 apart with up to 0.09 of jitter in x. Vertex
    // 2345 lies at y = 2 with x between 34.5 and 34.59.
    skeleton.vertices.push_back(SkeletonVertex{static_cast<double>(i % 1000) * 0.1 +
                                                   static_cast<double>(random() % 10) * 0.01,
                                               static_cast<double>(i / 1000), 1, -1, false});
  }
  // Links each vertex to one of the up to four before it, which keeps the graph connected with m
  // edges. The min stops the unsigned subtraction from wrapping: vertex 1 can reach just 0, while
  // vertex 10 reaches 6 to 9.
  for (std::uint64_t i = 1; i <= m; ++i) skeleton.edges.push_back({i, i - 1 - random() % std::min<std::uint64_t>(i, 4)});
  const CenterlineGraph g = CenterlineGraph::from_skeleton(std::move(skeleton));
  // The first two rates repeat the feed and plunge rates set in vbit, so routes are weighed as for
  // the carved sign.
  const RouteCostRates rates{1000, 300, kVcarveRapidRate, 5};
  for (auto _ : state) {
    auto chains = optimize_centerline_route(g, rates);
    if (!chains) state.SkipWithError(chains.error().c_str());
    benchmark::DoNotOptimize(chains);
  }
}
BENCHMARK(BM_RouteOrdering)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane
