// V-carving the 20-letter sign: whole toolpaths at 60 and 90 degrees on 1, 2
// and 8 workers from a cold geometry cache, each stage on its own (skeleton,
// chains, gouge-checked moves, flats, piece ordering), the sign's concentric
// 3 mm pocket as a peer, 100 depth levels, route ordering on large random
// graphs, and a large flat floor.

#include <benchmark/benchmark.h>

#include <numeric>
#include <random>
#include <vector>

#include "cam/vcarve/flats.hpp"
#include "cam/vcarve/generator.hpp"
#include "cam/vcarve/graph.hpp"
#include "cam/vcarve/ordering.hpp"
#include "cam/vcarve/pipeline.hpp"
#include "geometry/prepared_geometry.hpp"
#include "geometry/skeleton.hpp"
#include "parallel/parallel_map.hpp"
#include "ring_fixtures.hpp"
#include "routing/dispatch.hpp"

namespace carvolane {
namespace {

// Negating y mirrors each ring, which also reverses its winding.
SvgGeometry sign() {
  SvgGeometry design;
  for (const Ring& ring : fixtures::sign_rings()) {
    SvgPath path;
    path.closed = true;
    for (const Point2D& p : ring) path.points.push_back({p.x, -p.y});
    design.paths.push_back(std::move(path));
  }
  design.width = 300;
  design.height = 200;
  return design;
}

// The shared base job, with the angle in degrees. Fields not set here keep the value from
// generator_settings_default, so a change to those defaults can shift the timings. Callers
// override single fields afterwards.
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
    // Clearing inside the timed loop makes each iteration pay for preparing the geometry again.
    // Without it, later iterations could reuse the first one's work and the average would depend
    // on the iteration count.
    clear_prepared_geometry_cache();
    auto moves = generate_vcarve_toolpath_on_workers(design, s, static_cast<std::size_t>(state.range(1)));
    if (!moves) state.SkipWithError(moves.error().c_str());
    benchmark::DoNotOptimize(moves);
  }
}
// Wall time is used because the default CPU time covers only the calling thread and would miss
// work done on the other workers.
BENCHMARK(BM_SignVcarve)->ArgsProduct({{60, 90}, {1, 2, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SignVcarveHundredLevels(benchmark::State& state) {
  const SvgGeometry design = sign();
  GeneratorSettings s = vbit(90);
  s.engraveDepth = 3;
  // 3 mm in steps of 0.03 mm makes the 100 levels, so this value and engraveDepth have to change
  // together.
  s.maxDepthPerPass = 0.03;
  for (auto _ : state) {
    auto moves = generate_vcarve_toolpath(design, s);  // skeletons cached after the first run
    if (!moves) state.SkipWithError(moves.error().c_str());
    benchmark::DoNotOptimize(moves);
  }
}
BENCHMARK(BM_SignVcarveHundredLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the same outlines with the V-bit swapped for a flat tool, and clears the cache in each
// iteration as BM_SignVcarve does, so both times include the geometry work. The stepover is set on
// the tool and on the job, since vbit has already given pocketStepover another value.
void BM_SignConcentricPocketPeer(benchmark::State& state) {
  const SvgGeometry design = sign();
  GeneratorSettings s = vbit(90);
  s.profileType = ProfileType::pocket;
  s.pocketStrategy = PocketStrategy::concentric;
  s.tool.toolType = ToolType::flat;
  s.tool.diameter = 3;
  s.tool.stepover = 1.2;
  s.pocketStepover = 1.2;
  for (auto _ : state) {
    clear_prepared_geometry_cache();
    auto routed = generate_routed_toolpath(design, s, PathRouting{});
    if (!routed) state.SkipWithError(routed.error().c_str());
    benchmark::DoNotOptimize(routed);
  }
}
BENCHMARK(BM_SignConcentricPocketPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sign carried up to each stage once, so a stage's benchmark times only
// its own work over every region.
struct SignStages {
  GeneratorSettings settings;
  // Shared ownership keeps the regions and their bvhs alive for the stages, even after a benchmark
  // clears the geometry cache.
  std::shared_ptr<const PreparedGeometry> geometry;
  VcarveDepthParams params;
  RouteCostRates rates;
  // Holds 0 to n - 1, so an entry serves both as a work item for parallel_map_capped and as an
  // index into graphs, chains and the geometry's regions.
  std::vector<std::uint64_t> regions;
  // Entry r belongs to region r, as does entry r of chains. Both are filled by push_back in region
  // order, so skipping a region would shift all later ones.
  std::vector<CenterlineGraph> graphs;
  std::vector<std::vector<CenterlineChain>> chains;
  // One flat list over all regions, in which each piece carries its region number.
  std::vector<PassPiece> pieces;
};

// Runs the stages in the order they depend on each other: geometry, skeleton, vertex depths,
// graph, chains. The pieces come from a separate carve_vcarve_region call for the same region, not
// from the graph and chains stored here.
SignStages sign_stages(double angle) {
  SignStages st;
  st.settings = vbit(angle);
  clear_prepared_geometry_cache();
  st.geometry = get_prepared_geometry(sign(), st.settings)->geometry;
  st.params = *make_vcarve_depth_params(st.settings);
  st.rates = RouteCostRates{st.settings.tool.feedRate, st.settings.tool.plungeRate, kVcarveRapidRate,
                            st.settings.material.safeZ};
  st.regions.resize(st.geometry->regions.size());
  std::iota(st.regions.begin(), st.regions.end(), 0);
  for (std::uint64_t r : st.regions) {
    Skeleton skeleton = *region_skeleton(st.geometry, r, 0.5);
    // The skeleton is requested without any angle, so the depths for this bit are filled in here,
    // before the graph takes the skeleton over. The limit is negated, which puts cuts below zero.
    for (SkeletonVertex& v : skeleton.vertices) v.depth = -vcarve_depth_limit(v.radius, st.params).depth;
    st.graphs.push_back(*build_centerline_graph(std::move(skeleton)));
    st.chains.push_back(*order_centerline_chains(st.graphs.back(), st.rates));
    auto moves = carve_vcarve_region(st.geometry, r, st.params, st.settings, st.rates);
    for (CutRun& run : moves_to_cut_runs(*moves, st.settings.material.safeZ)) {
      st.pieces.push_back(PassPiece{std::move(run), r, 0});
    }
  }
  return st;
}

// The values double as benchmark arguments and appear in the reported names, so renumbering them
// changes which stage a result name refers to.
enum Stage : int { kSkeleton, kChains, kGougeChecks, kFlats };

// Everything a stage reads is prepared before the loop and held const, so the workers share it and
// each iteration starts from the same input.
void BM_SignStage(benchmark::State& state) {
  const auto stage = static_cast<Stage>(state.range(0));
  const SignStages st = sign_stages(static_cast<double>(state.range(1)));
  const auto workers = static_cast<std::size_t>(state.range(2));
  const SvgGeometry design = sign();
  // Declared outside the loop so that the previous iteration's geometry is let go at the next
  // assignment, while the timer is paused, and not inside the measured time.
  std::shared_ptr<const PreparedGeometry> cold;
  for (auto _ : state) {
    switch (stage) {
      case kSkeleton: {
        // Each iteration needs geometry that has no skeletons yet, or it could time a cache
        // lookup. The pause keeps the clearing and rebuilding out of the result.
        state.PauseTiming();
        clear_prepared_geometry_cache();
        cold = get_prepared_geometry(design, st.settings)->geometry;
        state.ResumeTiming();
        auto out = parallel_map_capped(
            st.regions, [&](std::uint64_t r) { return region_skeleton(cold, r, 0.5); }, workers);
        benchmark::DoNotOptimize(out);
        break;
      }
      case kChains: {
        auto out = parallel_map_capped(
            st.regions, [&](std::uint64_t r) { return order_centerline_chains(st.graphs[r], st.rates); }, workers);
        benchmark::DoNotOptimize(out);
        break;
      }
      // Each region gets its own context on the worker's stack. The depth callback holds it by
      // reference, which works because the context lives until centerline_chains_to_moves has
      // returned. The bvh pointer inside does not own anything; st.geometry keeps its target
      // alive.
      case kGougeChecks: {
        auto out = parallel_map_capped(
            st.regions,
            [&](std::uint64_t r) {
              const VcarveRegionContext context{st.geometry->bvhs[r].get(), st.params};
              return centerline_chains_to_moves(
                  st.graphs[r], st.chains[r], st.settings, st.params.userDepthLimit,
                  [&context](double x, double y) { return vcarve_allowed_depth_at(context, x, y); });
            },
            workers);
        benchmark::DoNotOptimize(out);
        break;
      }
      // Works from the region outline and the bit's shape alone, without the graphs or chains of
      // the earlier stages.
      case kFlats: {
        auto out = parallel_map_capped(
            st.regions,
            [&](std::uint64_t r) {
              return clear_vcarve_flats(st.geometry->regions[r], st.params.includedAngle, st.params.tipDiameter,
                                        st.params.userDepthLimit, st.settings);
            },
            workers);
        benchmark::DoNotOptimize(out);
        break;
      }
    }
  }
}
// Stages: 0 skeleton (the angle does not enter it), 1 chains, 2 gouge checks, 3 flats.
BENCHMARK(BM_SignStage)
    ->ArgNames({"stage", "angle", "workers"})
    ->ArgsProduct({{kSkeleton, kChains, kGougeChecks, kFlats}, {60, 90}, {1, 2, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Piece ordering runs on the calling thread after the regions are joined.
void BM_SignPieceOrdering(benchmark::State& state) {
  const SignStages st = sign_stages(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    // st is const, so each iteration orders the same list and never one that an earlier iteration
    // has already sorted.
    auto out = order_pass_pieces(st.pieces, st.regions.size(), 1, st.settings.depthPassOrder);
    benchmark::DoNotOptimize(out);
  }
  // The angle can change how many pieces there are, so the count is reported beside the time.
  state.counters["pieces"] = static_cast<double>(st.pieces.size());
}
BENCHMARK(BM_SignPieceOrdering)->ArgName("angle")->Arg(60)->Arg(90)->Unit(benchmark::kMillisecond);

// A 300 mm square with a 100 mm hole, 90 degrees, 6 mm bit, 1 mm deep: almost
// all of it is floor cleared in offset loops.
void BM_FlatStress(benchmark::State& state) {
  SvgGeometry design;
  design.paths.push_back(SvgPath{{{0, 0}, {300, 0}, {300, 300}, {0, 300}, {0, 0}}, true});
  // The hole is wound opposite to the outer square. Both paths repeat their first point at the end
  // as well as being marked closed.
  design.paths.push_back(SvgPath{{{100, 100}, {100, 200}, {200, 200}, {200, 100}, {100, 100}}, true});
  design.width = 300;
  design.height = 300;
  GeneratorSettings s = vbit(90);
  s.tool.diameter = 6;
  // With a pointed 90 degree bit, a 1 mm deep cut slopes 1 mm inwards from each edge. The floor is
  // then about 298 x 298 - 102 x 102 = 78,400 of the 80,000 square millimetres.
  s.engraveDepth = 1;
  s.material.width = 300;
  s.material.height = 300;
  std::uint64_t moves = 0;
  for (auto _ : state) {
    clear_prepared_geometry_cache();
    auto out = generate_vcarve_toolpath(design, s);
    if (!out) state.SkipWithError(out.error().c_str());
    // A failed result has no move list to measure, so it counts as zero. The counter shows the
    // last iteration's number.
    moves = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.counters["moves"] = static_cast<double>(moves);
}
BENCHMARK(BM_FlatStress)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RouteOrdering(benchmark::State& state) {
  // The number of edges; the graph has one vertex more.
  const std::uint64_t m = static_cast<std::uint64_t>(state.range(0));
  std::mt19937_64 random(3);
  Skeleton skeleton;
  // A long random tree with a few extra chords, like a cleaned centre line.
  // Neighbours lie a fraction of a millimetre apart, as along a real centre line.
  for (std::uint64_t i = 0; i <= m; ++i) {
    // Vertices fill rows of 1000, spaced 0.1 apart with up to 0.09 of jitter in x. Vertex 2500
    // lies at x = 50.00 to 50.09, y = 2.
    skeleton.vertices.push_back(
        SkeletonVertex{static_cast<double>(i % 1000) * 0.1 + static_cast<double>(random() % 10) * 0.01,
                       static_cast<double>(i / 1000), 1, -1, false});
  }
  // Links each vertex to one of the four before it, or to one of the i that exist when i is
  // smaller. For i = 10 the partner is 6 to 9; for i = 1 it can only be 0. The modulus never
  // exceeds i, so the unsigned subtraction cannot wrap, and since each vertex joins an earlier one
  // the graph is connected.
  for (std::uint64_t i = 1; i <= m; ++i)
    skeleton.edges.emplace_back(i, i - 1 - random() % std::min<std::uint64_t>(i, 4));
  const CenterlineGraph g = CenterlineGraph::from_skeleton(std::move(skeleton));
  // Positional, in the same order as in sign_stages: feed, plunge, rapid, safe height. Feed and
  // plunge match what vbit sets.
  const RouteCostRates rates{1000, 300, kVcarveRapidRate, 5};
  for (auto _ : state) {
    auto chains = optimize_centerline_route(g, rates);
    if (!chains) state.SkipWithError(chains.error().c_str());
    benchmark::DoNotOptimize(chains);
  }
}
// The tenfold step between the two sizes shows how the time grows with the graph.
BENCHMARK(BM_RouteOrdering)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane
