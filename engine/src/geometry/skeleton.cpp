/*
 * Builds the centre line and the triangulation edges of single regions on demand and keeps each in
 * a slot belonging to the prepared geometry. A centre line is triangulated from the boundary,
 * centred, cleaned, filtered and given radii, then validated before it is stored. The slot's mutex
 * covers the lookup, the build and the store as one step, and callers get copies. Regions above
 * the sample limit are refused before any sampling. The build counter and the hook are atomics
 * shared by the whole process.
 */
#include "geometry/skeleton.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "common/cancellation.hpp"
#include "geometry/skeleton_cleanup.hpp"
#include "geometry/triangulation.hpp"

namespace carvolane {
namespace {

constexpr double kNarrowRadius = 0.05;
constexpr double kOnBoundary = 1e-9;  // mm: on the outline itself, up to rounding

std::atomic<std::uint64_t> build_count{0};
std::atomic<SkeletonBuildHook> build_hook{nullptr};

const char* const kTooManySamples =
    "Region boundary is too long for a centre line: more than 500 m of boundary in one region";

bool sampling_fits(const Region& region) {
  return region_sample_count(region.outer, region.holes) <= kMaxRegionSamples;
}

// Edge and vertex filters and the radii: the invariants of a stored skeleton.
Skeleton finish_skeleton(Skeleton skeleton, const BvhNode& boundary) {
  const std::size_t n = skeleton.vertices.size();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
  kept.reserve(skeleton.edges.size());
  for (const auto& [a, b] : skeleton.edges) {
    check_cancelled();
    // Tested before either vertex is read. An edge out of range is quietly dropped here, whereas
    // validate_skeleton_edges reports it as a failure.
    if (a >= n || b >= n) continue;
    const SkeletonVertex& p = skeleton.vertices[a];
    const SkeletonVertex& q = skeleton.vertices[b];
    if (segment_crosses_boundary(boundary, Point2D{p.x, p.y}, Point2D{q.x, q.y})) continue;
    // An edge that touches the boundary only at its ends can still run
    // outside, across a gap narrower than the way to the region's own vertices.
    const Point2D mid{(p.x + q.x) / 2, (p.y + q.y) / 2};
    if (!region_contains(boundary, mid)) continue;
    // A region thinner than the sampling spacing triangulates into an edge
    // along its own outline; the tool would trace the boundary at zero depth
    // and the region would never count as too narrow to cut.
    if (boundary_distance_squared(boundary, mid, kOnBoundary * kOnBoundary) < kOnBoundary * kOnBoundary) continue;
    kept.emplace_back(a, b);
  }
  skeleton.edges = std::move(kept);
  // Done before the radii, so that vertices left without an edge by the filters cost no distance
  // search.
  skeleton = compact_skeleton(std::move(skeleton));
  for (SkeletonVertex& v : skeleton.vertices) {
    check_cancelled();
    // Starting from infinity yields the true distance; a finite start would cap the radius.
    v.radius =
        std::sqrt(boundary_distance_squared(boundary, Point2D{v.x, v.y}, std::numeric_limits<double>::infinity()));
  }
  return skeleton;
}

// Centring comes before cleaning because pruning compares lengths and radii at the vertices' final
// positions.
Result<Skeleton> build_region_skeleton(const Region& region, const BvhNode& boundary, double min_branch_length) {
  Skeleton skeleton = triangulate_region_skeleton(region.outer, region.holes, boundary);
  skeleton = center_skeleton_vertices(std::move(skeleton), boundary);
  skeleton = clean_skeleton(std::move(skeleton), region.outer, region.holes, boundary, min_branch_length);
  skeleton = finish_skeleton(std::move(skeleton), boundary);
  // Repeats the crossing test that finish_skeleton has just filtered by, so a failure here points
  // to that filter or to the renumbering after it.
  if (Status valid = validate_skeleton_edges(skeleton, boundary); !valid) return valid.failure();
  return skeleton;
}

}  // namespace

Result<Skeleton> region_skeleton(const std::shared_ptr<const PreparedGeometry>& prepared, std::uint64_t region_index,
                                 double min_branch_length) {
  // A null geometry breaks the caller's contract, while a bad index is an ordinary failure
  // returned to the caller.
  CARVOLANE_INVARIANT(prepared != nullptr);
  const PreparedGeometry& geometry = *prepared;
  if (region_index >= geometry.regions.size()) return fail("Region index out of bounds");
  // One index serves the regions, trees and slots, so the three lists must run in parallel.
  CARVOLANE_INVARIANT(geometry.skeletons.size() == geometry.regions.size() &&
                      geometry.bvhs.size() == geometry.regions.size());
  const Region& region = geometry.regions[region_index];
  const BvhNode& boundary = *geometry.bvhs[region_index];
  // The geometry is const but its slots are not: they are the part that changes while it is
  // shared, so the contents may be touched only under the slot's lock.
  SkeletonSlot& slot = *geometry.skeletons[region_index];

  // Held over the whole build so a second caller waits for the first one's
  // result instead of building the same skeleton again.
  const std::lock_guard<std::mutex> lock(slot.lock);
  // The copy is made before the guard is released, so no reference into the slot gets out.
  if (slot.skeleton) return *slot.skeleton;
  if (!sampling_fits(region)) return fail(kTooManySamples);

  // Counted after the early returns: stored results and refused regions add nothing, but a build
  // that later fails does.
  build_count.fetch_add(1);
  // The pointer is read once, so clearing the hook between the test and the call cannot lead to a
  // null call. The hook runs with the lock held and must not ask for this region's skeleton
  // itself, as the mutex is not recursive.
  if (const SkeletonBuildHook hook = build_hook.load()) hook(region_index);
  Result<Skeleton> built = build_region_skeleton(region, boundary, min_branch_length);
  if (!built) return built;
  // Only a finished skeleton enters the cell; a throw above leaves it empty.
  slot.skeleton = *built;
  return built;
}

Result<std::vector<Segment>> region_triangulation_edges(const std::shared_ptr<const PreparedGeometry>& prepared,
                                                        std::uint64_t region_index) {
  CARVOLANE_INVARIANT(prepared != nullptr);
  const PreparedGeometry& geometry = *prepared;
  if (region_index >= geometry.regions.size()) return fail("Region index out of bounds");
  CARVOLANE_INVARIANT(geometry.triangulation_edges.size() == geometry.regions.size());
  const Region& region = geometry.regions[region_index];
  // This slot has its own lock, so a caller here does not wait for a skeleton build of the same
  // region.
  TriangulationSlot& slot = *geometry.triangulation_edges[region_index];

  const std::lock_guard<std::mutex> lock(slot.lock);
  if (slot.edges) return *slot.edges;
  if (!sampling_fits(region)) return fail(kTooManySamples);

  const std::vector<Point2D> samples = sample_region_boundary(region.outer, region.holes);
  const Triangulation mesh = delaunay_triangulate(samples);
  std::vector<Segment> edges;
  edges.reserve(mesh.triangles.size());
  // Each three indices into the samples make one triangle. Two triangles that share a side give
  // six segments, the shared side among them twice.
  for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    const Point2D& a = samples[mesh.triangles[t]];
    const Point2D& b = samples[mesh.triangles[t + 1]];
    const Point2D& c = samples[mesh.triangles[t + 2]];
    edges.push_back(Segment{a, b});
    edges.push_back(Segment{b, c});
    edges.push_back(Segment{c, a});
  }
  slot.edges = edges;
  return edges;
}

Status validate_skeleton_edges(const Skeleton& skeleton, const BvhNode& boundary) {
  const std::size_t n = skeleton.vertices.size();
  for (const auto& [a, b] : skeleton.edges) {
    check_cancelled();
    if (a >= n || b >= n) return fail("Skeleton Validation: Edge index out of bounds");
    const SkeletonVertex& p = skeleton.vertices[a];
    const SkeletonVertex& q = skeleton.vertices[b];
    if (segment_crosses_boundary(boundary, Point2D{p.x, p.y}, Point2D{q.x, q.y})) {
      return fail("Skeleton Validation: Edge crosses region boundary");
    }
  }
  return ok_status();
}

bool region_is_too_narrow(const Ring& outer, const Rings& holes, const BvhNode& boundary) {
  if (region_sample_count(outer, holes) > kMaxRegionSamples) return false;
  // Works on the uncleaned skeleton, so branch pruning has no say in the verdict, and bypasses the
  // region's slot, so each call triangulates again.
  const Skeleton raw = center_skeleton_vertices(triangulate_region_skeleton(outer, holes, boundary), boundary);
  for (const SkeletonVertex& v : raw.vertices) {
    check_cancelled();
    const double r =
        std::sqrt(boundary_distance_squared(boundary, Point2D{v.x, v.y}, std::numeric_limits<double>::infinity()));
    // One vertex with enough room settles it. A straight strip 0.08 mm wide has centre radii near
    // 0.04 and is too narrow; one 0.12 mm wide reaches 0.06 and is not. A skeleton without
    // vertices also counts as too narrow.
    if (r >= kNarrowRadius) return false;
  }
  return true;
}

std::uint64_t skeleton_build_count() { return build_count.load(); }

// A build that has already loaded the previous hook still runs that one.
void set_skeleton_build_hook(SkeletonBuildHook hook) { build_hook.store(hook); }

}  // namespace carvolane
