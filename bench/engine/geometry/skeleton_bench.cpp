// Region centre lines of 100 letters (50 mm per em): each stage on its own,
// whole builds on the parallel map at 1, 2 and 8 workers, a cache hit, and
// the segment Voronoi diagram of the same boundaries as a peer.

#include <benchmark/benchmark.h>

#include <boost/polygon/voronoi.hpp>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "geometry/regions.hpp"
#include "geometry/skeleton.hpp"
#include "geometry/skeleton_cleanup.hpp"
#include "geometry/triangulation.hpp"
#include "parallel/parallel_map.hpp"
#include "ring_fixtures.hpp"

namespace carvolane::peer {
// Plain integer segment, declared in a named namespace so that the Boost specialisations below can
// refer to it.
struct VoronoiSegment {
  boost::polygon::point_data<int> p0;
  boost::polygon::point_data<int> p1;
};
}  // namespace carvolane::peer

namespace boost::polygon {
// Tells Boost.Polygon to treat the struct as a segment, which lets construct_voronoi take it
// without conversion.
template <>
struct geometry_concept<carvolane::peer::VoronoiSegment> {
  using type = segment_concept;
};
template <>
struct segment_traits<carvolane::peer::VoronoiSegment> {
  using coordinate_type = int;
  using point_type = point_data<int>;
  // The low direction converts to 0 and gives p0, the high one to 1 and gives p1.
  static point_type get(const carvolane::peer::VoronoiSegment& s, direction_1d dir) {
    return dir.to_int() ? s.p1 : s.p0;
  }
};
}  // namespace boost::polygon

namespace carvolane {
namespace {

using peer::VoronoiSegment;

// The rings are loaded once, but the geometry is built anew on each call, so the caller gets one
// whose skeleton cells no earlier benchmark has filled. A failed build gives a null pointer.
std::shared_ptr<const PreparedGeometry> fresh_letters() {
  static const Rings rings = fixtures::letter_rings();
  auto built = build_prepared_geometry(rings, 0, "bench", std::chrono::steady_clock::now());
  if (!built) return nullptr;
  return std::make_shared<const PreparedGeometry>(std::move(built).value());
}

// Inputs of every stage, computed once.
struct Stages {
  // Set by its initialiser before the constructor body runs, which relies on it. The vectors below
  // run parallel to its regions: entry r of each belongs to region r.
  std::shared_ptr<const PreparedGeometry> geometry = fresh_letters();
  std::vector<std::vector<Point2D>> samples;
  std::vector<Skeleton> raw;
  std::vector<Skeleton> centred;
  std::size_t sample_count = 0;

  // Runs the stages in order and keeps each result, so that a benchmark can time one stage on
  // ready input. Centring works from the raw skeleton just stored, and both use the region's own
  // tree.
  Stages() {
    for (std::size_t r = 0; r < geometry->regions.size(); ++r) {
      const Region& region = geometry->regions[r];
      const BvhNode& tree = *geometry->bvhs[r];
      samples.push_back(sample_region_boundary(region.outer, region.holes));
      sample_count += samples.back().size();
      raw.push_back(triangulate_region_skeleton(region.outer, region.holes, tree));
      centred.push_back(center_skeleton_vertices(raw.back(), tree));
    }
  }
};

// Built on the first call and then shared read-only by the stage benchmarks.
const Stages& stages() {
  static const Stages s;
  return s;
}

// Reports the size of the input beside each time. Benchmarks that build their own letters can use
// it too, since they start from the same rings.
void count_samples(benchmark::State& state) {
  state.counters["regions"] = static_cast<double>(stages().geometry->regions.size());
  state.counters["samples"] = static_cast<double>(stages().sample_count);
}

void BM_SkeletonSampling(benchmark::State& state) {
  const auto& g = *stages().geometry;
  for (auto _ : state) {
    for (const Region& region : g.regions) benchmark::DoNotOptimize(sample_region_boundary(region.outer, region.holes));
  }
  count_samples(state);
}
BENCHMARK(BM_SkeletonSampling)->Unit(benchmark::kMillisecond);

void BM_SkeletonTriangulation(benchmark::State& state) {
  for (auto _ : state) {
    // Takes the stored samples, so sampling is not part of this time.
    for (const auto& samples : stages().samples) benchmark::DoNotOptimize(delaunay_triangulate(samples));
  }
  count_samples(state);
}
BENCHMARK(BM_SkeletonTriangulation)->Unit(benchmark::kMillisecond);

// Sampling, triangulation and one vertex per inside triangle.
void BM_SkeletonRawGraph(benchmark::State& state) {
  const auto& g = *stages().geometry;
  for (auto _ : state) {
    for (std::size_t r = 0; r < g.regions.size(); ++r) {
      // Starts from the region's rings rather than the stored samples, so this time includes the
      // sampling measured on its own above.
      benchmark::DoNotOptimize(triangulate_region_skeleton(g.regions[r].outer, g.regions[r].holes, *g.bvhs[r]));
    }
  }
  count_samples(state);
}
BENCHMARK(BM_SkeletonRawGraph)->Unit(benchmark::kMillisecond);

void BM_SkeletonCentring(benchmark::State& state) {
  const auto& s = stages();
  for (auto _ : state) {
    for (std::size_t r = 0; r < s.raw.size(); ++r) {
      // The result is dropped and the stored raw skeleton stays as it was, so each pass does the
      // same work.
      benchmark::DoNotOptimize(center_skeleton_vertices(s.raw[r], *s.geometry->bvhs[r]));
    }
  }
  count_samples(state);
}
BENCHMARK(BM_SkeletonCentring)->Unit(benchmark::kMillisecond);

// The whole clean-up, corners included.
void BM_SkeletonCleanUp(benchmark::State& state) {
  const auto& s = stages();
  for (auto _ : state) {
    for (std::size_t r = 0; r < s.centred.size(); ++r) {
      const Region& region = s.geometry->regions[r];
      // Starts from centred skeletons and uses the same 0.5 as the region_skeleton calls below.
      benchmark::DoNotOptimize(clean_skeleton(s.centred[r], region.outer, region.holes, *s.geometry->bvhs[r], 0.5));
    }
  }
  count_samples(state);
}
BENCHMARK(BM_SkeletonCleanUp)->Unit(benchmark::kMillisecond);

// Times joining corners to the skeleton apart from the rest of the clean-up, together with the
// vertex copy and grid it needs.
void BM_SkeletonCornerConnection(benchmark::State& state) {
  const auto& s = stages();
  for (auto _ : state) {
    for (std::size_t r = 0; r < s.centred.size(); ++r) {
      // The stored stages are const, so each pass works on its own copy, and making it is timed.
      Skeleton k = s.centred[r];
      // With no vertices there is nothing to join a corner to.
      if (k.vertices.empty()) continue;
      const BvhNode& tree = *s.geometry->bvhs[r];
      std::vector<Point2D> positions;
      // Keeps the order of the vertices, so a position's index is also its vertex's index.
      for (const SkeletonVertex& v : k.vertices) positions.push_back(Point2D{v.x, v.y});
      // The grid's bounds come from the box of the region's tree, not from the vertices.
      PointGrid grid = build_point_grid(positions, std::make_pair(tree.box_min, tree.box_max));
      CornerContext context{tree, grid, k};
      connect_corners_to_skeleton(context, s.geometry->regions[r].outer);
      // Holes go through the same context as the outer ring, one after another.
      for (const Ring& hole : s.geometry->regions[r].holes) connect_corners_to_skeleton(context, hole);
      benchmark::DoNotOptimize(k);
    }
  }
  count_samples(state);
}
BENCHMARK(BM_SkeletonCornerConnection)->Unit(benchmark::kMillisecond);

// Every region's cell filled from empty, on the parallel map.
void BM_RegionSkeletons(benchmark::State& state) {
  const auto workers = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // Building new letters is kept off the clock. It has to happen on each pass, or later passes
    // would find the cells already filled.
    state.PauseTiming();
    const auto geometry = fresh_letters();
    std::vector<std::uint64_t> regions(geometry->regions.size());
    // The map's items are region numbers, and the lambda turns each into a skeleton request.
    for (std::size_t i = 0; i < regions.size(); ++i) regions[i] = i;
    state.ResumeTiming();
    auto skeletons = parallel_map_capped(
        regions, [&geometry](std::uint64_t r) { return region_skeleton(geometry, r, 0.5).ok(); }, workers);
    benchmark::DoNotOptimize(skeletons);
  }
  count_samples(state);
}
// Wall time is used because work done on other threads would not show in the calling thread's CPU
// time.
BENCHMARK(BM_RegionSkeletons)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Filled cells: each call is a copy out under the region's lock.
void BM_RegionSkeletonCacheHit(benchmark::State& state) {
  const auto geometry = fresh_letters();
  // Fills each cell before timing, with the same 0.5 that the loop asks for.
  for (std::size_t r = 0; r < geometry->regions.size(); ++r) (void)region_skeleton(geometry, r, 0.5);
  for (auto _ : state) {
    for (std::size_t r = 0; r < geometry->regions.size(); ++r)
      benchmark::DoNotOptimize(region_skeleton(geometry, r, 0.5));
  }
  count_samples(state);
}
BENCHMARK(BM_RegionSkeletonCacheHit)->Unit(benchmark::kMicrosecond);

// Peer: the segment Voronoi diagram of each region's boundary, on integer
// micrometres as the library requires.
std::vector<std::vector<VoronoiSegment>> voronoi_inputs() {
  std::vector<std::vector<VoronoiSegment>> out;
  const auto& g = *stages().geometry;
  const auto um = [](const Point2D& p) {
    // Scales millimetres by 1000 and rounds to the nearest integer: 12.3456 becomes 12346.
    return boost::polygon::point_data<int>(static_cast<int>(std::lround(p.x * 1000)),
                                           static_cast<int>(std::lround(p.y * 1000)));
  };
  for (const Region& region : g.regions) {
    std::vector<VoronoiSegment> segments;
    const auto add = [&](const Ring& ring) {
      // Writing i + 1 < size keeps an empty ring from wrapping the unsigned size; empty and
      // one-point rings add nothing.
      for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const auto a = um(ring[i]);
        const auto b = um(ring[i + 1]);
        // Distinct points can round to the same micrometre, as 1.0001 and 1.0004 both give 1000.
        // Such a pair would make a segment of no length and is left out.
        if (a != b) segments.push_back(VoronoiSegment{a, b});
      }
    };
    add(region.outer);
    // Holes join the outer ring's list, so that one diagram covers the region's whole boundary.
    for (const Ring& hole : region.holes) add(hole);
    out.push_back(std::move(segments));
  }
  return out;
}

// Builds one diagram per region, from segments rounded before timing starts. The segments counter
// is the total over the regions, not a count of diagram edges.
void BM_PeerSegmentVoronoi(benchmark::State& state) {
  const auto inputs = voronoi_inputs();
  std::size_t segments = 0;
  for (const auto& in : inputs) segments += in.size();
  for (auto _ : state) {
    for (const auto& in : inputs) {
      boost::polygon::voronoi_diagram<double> diagram;
      boost::polygon::construct_voronoi(in.begin(), in.end(), &diagram);
      benchmark::DoNotOptimize(diagram.num_edges());
    }
  }
  state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_PeerSegmentVoronoi)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane
