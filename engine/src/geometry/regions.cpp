/*
 * Turns raw rings into regions with boundary trees and statistics, and can rebuild the result with
 * hairline rings filled solid. The build runs in a fixed order: union, loop checks, nesting
 * depths, orientation, grouping, region checks, trees. Loops and depths are parallel arrays, so
 * loops must keep their positions from the depth count until grouping is done. The parallel steps
 * write to slots of their own index, and results that depend on order are gathered sequentially.
 * Hairline filling feeds a finished geometry's rings back through the same build.
 */
#include "geometry/regions.hpp"

#include <algorithm>
#include <cmath>

#include "common/cancellation.hpp"
#include "geometry/box_index.hpp"
#include "parallel/parallel_map.hpp"

namespace carvolane {

Region make_region(Ring outer, Rings holes) {
  Region region;
  // The bounds must be read before `outer` is moved from on the next line.
  region.bounds = ring_bounds(outer);
  region.outer = std::move(outer);
  region.holes = std::move(holes);
  return region;
}

// Even depths are outers and odd depths are holes. For a plate of area 400 with a hole of 100 and
// an island of 25 inside it, the depths are 0, 1, 2: the plate and the island become regions, and
// the hole goes to the plate because the island is smaller than the hole.
std::vector<Region> group_loops_into_regions(const Rings& loops, const std::vector<std::uint64_t>& depths) {
  CARVOLANE_INVARIANT(loops.size() == depths.size());
  std::vector<std::size_t> outer_loops;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    if (depths[i] % 2 == 0) outer_loops.push_back(i);
  }
  // Each loop's box, area and winning outer depend on that loop alone, so
  // designs of thousands of parts measure them side by side; the holes are
  // then handed to their outers in loop order, as one scan would.
  std::vector<Bounds> outer_boxes(outer_loops.size());
  std::vector<double> outer_areas(outer_loops.size());
  parallel_for_chunks(outer_boxes, [&](std::size_t r, Bounds& box) {
    box = ring_bounds(loops[outer_loops[r]]);
    outer_areas[r] = std::fabs(signed_area(loops[outer_loops[r]]));
  });
  const BoxIndex index(outer_boxes);
  // One past the last valid position in `outer_loops`, so it cannot be mistaken for a real outer.
  const std::size_t none = outer_loops.size();
  std::vector<std::size_t> winners(loops.size(), none);
  parallel_for_chunks(winners, [&](std::size_t i, std::size_t& winner) {
    check_cancelled();
    // Outers and empty loops keep `none` and are therefore not handed out as holes below.
    if (depths[i] % 2 == 0 || loops[i].empty()) return;
    // Kept per thread so that its storage is reused from one loop to the next.
    thread_local std::vector<std::uint32_t> candidates;
    // Judged inside the hole, not at a vertex that may touch an outer, and
    // only against outers larger than the hole: islands within it are smaller.
    const Point2D p = ring_interior_point(loops[i]);
    const double hole_area = std::fabs(signed_area(loops[i]));
    index.containing(p, candidates);  // ascending, as a scan over all regions
    for (const std::uint32_t r : candidates) {
      const Ring& outer = loops[outer_loops[r]];
      if (!(outer_areas[r] > hole_area)) continue;
      if (outer.size() <= 2 || !ring_contains_point(p, outer)) continue;
      // The smallest enclosing outer wins: between outers of 900 and 100 around a hole of 25, the
      // one of 100 takes it. The strict comparison with ascending candidates gives equal areas to
      // the lower index, which keeps the result independent of thread timing.
      if (winner == none || outer_areas[r] < outer_areas[winner]) winner = r;
    }
  });
  std::vector<Rings> holes(outer_loops.size());
  // Sequential because several holes may go to the same outer, and their order must follow the
  // loops. A hole that found no outer joins no region.
  for (std::size_t i = 0; i < loops.size(); ++i) {
    if (winners[i] != none) holes[winners[i]].push_back(loops[i]);
  }
  std::vector<Region> regions(outer_loops.size());
  parallel_for_chunks(regions, [&](std::size_t r, Region& region) {
    region.bounds = outer_boxes[r];
    region.outer = loops[outer_loops[r]];
    region.holes = std::move(holes[r]);
  });
  return regions;
}

// Stops at the first ring that is too short. The size counts stored points, so a repeated closing
// point is included.
Status validate_regions(const std::vector<Region>& regions) {
  for (const Region& region : regions) {
    if (region.outer.size() < 3) return fail("Regions Validation: Outer boundary must have at least 3 vertices");
    for (const Ring& hole : region.holes) {
      if (hole.size() < 3) return fail("Regions Validation: Hole must have at least 3 vertices");
    }
  }
  return ok_status();
}

namespace {

// Lists the outer ring's edges first, then those of the holes in order. The modulo joins the last
// point to the first, giving n segments for a ring of n points.
std::vector<Segment> region_segments(const Region& region) {
  std::vector<Segment> segments;
  const auto add_ring = [&segments](const Ring& ring) {
    const std::size_t n = ring.size();
    for (std::size_t j = 0; j < n; ++j) segments.push_back(Segment{ring[j], ring[(j + 1) % n]});
  };
  add_ring(region.outer);
  for (const Ring& hole : region.holes) add_ring(hole);
  return segments;
}

// Whole seconds and the remainder are converted separately: 1.25 s splits into 1 and 250,000,000
// ns, then 0.25 + 1 gives 1250 ms.
double elapsed_ms(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  const auto whole_seconds = elapsed.count() / 1'000'000'000;
  const auto nanos = elapsed.count() % 1'000'000'000;
  return (static_cast<double>(nanos) / 1e9 + static_cast<double>(whole_seconds)) * 1000.0;
}

}  // namespace

Result<PreparedGeometry> build_prepared_geometry(const Rings& rings, std::uint64_t raw_vertex_count,
                                                 std::string cache_key, std::chrono::steady_clock::time_point start) {
  check_cancelled();
  auto loops = union_closed_paths(rings, kDesignUnionPrecision);
  if (!loops) return loops.failure();
  check_cancelled();
  if (auto valid = validate_clean_loops(*loops); !valid) return valid.failure();
  const std::vector<std::uint64_t> depths = loop_nesting_depths(*loops);

  // A copy, because the geometry also stores the loops as they were before orientation. Reversing
  // a ring changes neither its position nor its nesting, so `depths` still applies.
  Rings oriented = *loops;
  parallel_for_chunks(oriented, [&](std::size_t i, Ring& ring) {
    if (ring.size() < 3) return;
    const bool counter_clockwise = signed_area(ring) > 0;
    const bool outer = depths[i] % 2 == 0;
    // Reverses a ring only when its direction disagrees with its depth: a loop at depth 1 with
    // positive area is a hole running counter-clockwise and gets turned.
    if (counter_clockwise != outer) std::reverse(ring.begin(), ring.end());
  });

  check_cancelled();
  std::vector<Region> regions = group_loops_into_regions(oriented, depths);
  if (auto valid = validate_regions(regions); !valid) return valid.failure();

  PreparedGeometry geometry;
  // Each region's tree depends on that region alone; designs of thousands of
  // parts build them side by side.
  geometry.bvhs.resize(regions.size());
  parallel_for_chunks(geometry.bvhs, [&](std::size_t i, SegmentBvh& tree) {
    check_cancelled();
    tree = build_segment_bvh(region_segments(regions[i]));
  });
  std::uint64_t node_count = 0;
  for (const SegmentBvh& tree : geometry.bvhs) {
    // Failing here upholds the promise that a finished geometry has no null tree.
    if (!tree) return fail("Failed to build spatial index (BVH) for region");
    node_count += count_bvh_nodes(*tree);
  }

  KernelStats& stats = geometry.stats;
  // Measured from the caller's start, so work done before this call, such as placement, is
  // included.
  stats.buildTimeMs = elapsed_ms(start);
  for (const Region& region : regions) {
    stats.cleanVertexCount += region.outer.size();
    for (const Ring& hole : region.holes) stats.cleanVertexCount += hole.size();
    stats.holeCount += region.holes.size();
  }
  stats.regionCount = regions.size();
  stats.bvhNodeCount = node_count;
  stats.rawVertexCount = raw_vertex_count;
  stats.cacheKey = std::move(cache_key);

  // Slots sit behind pointers because a mutex can be neither copied nor moved, while the geometry
  // itself is moved on return and into the cache. There is one of each per region, under the
  // region's index.
  for (std::size_t i = 0; i < regions.size(); ++i) {
    geometry.triangulation_edges.push_back(std::make_unique<TriangulationSlot>());
    geometry.skeletons.push_back(std::make_unique<SkeletonSlot>());
  }
  geometry.loops = std::move(*loops);
  geometry.regions = std::move(regions);
  return geometry;
}

namespace {

// Adds no closing edge, so the ring must repeat its first point at the end for the full perimeter
// to be counted.
double ring_length(const Ring& ring) {
  double length = 0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    length += std::hypot(ring[i + 1].x - ring[i].x, ring[i + 1].y - ring[i].y);
  }
  return length;
}

}  // namespace

double mean_region_width(const Region& region) {
  double area = std::fabs(signed_area(region.outer));
  double length = ring_length(region.outer);
  for (const Ring& hole : region.holes) {
    area -= std::fabs(signed_area(hole));
    length += ring_length(hole);
  }
  // Clamps the area in case the holes add up to more than the outer ring, and returns 0 for a
  // region without length instead of dividing by zero.
  return length > 0 ? 2 * std::max(area, 0.0) / length : 0.0;
}

// An empty optional means that no region qualified and the caller keeps its geometry; a failure
// comes from the rebuild alone.
Result<std::optional<PreparedGeometry>> fill_hairline_regions(const PreparedGeometry& prepared) {
  Rings rings;
  bool filled = false;
  for (const Region& region : prepared.regions) {
    rings.push_back(region.outer);
    // Without holes a thin region is just a thin part.
    if (!region.holes.empty() && mean_region_width(region) < kHairlineWidth) {
      // Skipping the holes is what fills the region: its outer ring is already in `rings` and goes
      // into the rebuild without them.
      filled = true;
      continue;
    }
    rings.insert(rings.end(), region.holes.begin(), region.holes.end());
  }
  if (!filled) return std::optional<PreparedGeometry>{};
  // Everything is rebuilt, not just the filled regions, because a new solid can change how the
  // remaining rings unite and nest. The raw count of 0 is a placeholder for the caller to replace.
  auto rebuilt = build_prepared_geometry(rings, 0, prepared.stats.cacheKey, std::chrono::steady_clock::now());
  if (!rebuilt) return rebuilt.failure();
  return std::optional<PreparedGeometry>{std::move(*rebuilt)};
}

}  // namespace carvolane
