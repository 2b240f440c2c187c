// Clean-up of the centred graph: pruning passes, the near-boundary trim and
// corner connection, on hand-made graphs whose vertex radii come from a few
// obstacle points, and on small regions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "geometry/skeleton.hpp"
#include "geometry/skeleton_cleanup.hpp"
#include "ring_helpers.hpp"
#include "skeleton_checks.hpp"

namespace carvolane {
namespace {

using testing::at;

// Boundary points only: a vertex's radius is its distance to the nearest one.
SegmentBvh obstacles(const std::vector<Point2D>& points) {
  std::vector<Segment> segments;
  for (const Point2D& p : points) segments.push_back(Segment{p, p});
  return build_segment_bvh(std::move(segments));
}

std::uint64_t add_vertex(Skeleton& s, double x, double y, bool corner = false) {
  s.vertices.push_back(SkeletonVertex{x, y, 0, 0, corner});
  return s.vertices.size() - 1;
}

// A chain of vertices from `from` (already in the graph) to (x, y), at most `step` apart.
std::uint64_t add_chain(Skeleton& s, std::uint64_t from, double x, double y, double step) {
  const Point2D a = at(s.vertices[from]);
  const int pieces = static_cast<int>(std::ceil(std::hypot(x - a.x, y - a.y) / step));
  std::uint64_t previous = from;
  for (int i = 1; i <= pieces; ++i) {
    const double t = static_cast<double>(i) / pieces;
    const std::uint64_t v = add_vertex(s, a.x + t * (x - a.x), a.y + t * (y - a.y));
    s.edges.emplace_back(previous, v);
    previous = v;
  }
  return previous;
}

// A 40 mm centre line through a junction at the origin whose radius is 1 mm.
struct Spine {
  Skeleton skeleton;
  std::uint64_t junction = 0;
};
Spine spine() {
  Spine s;
  const std::uint64_t left = add_vertex(s.skeleton, -20, 0);
  s.junction = add_chain(s.skeleton, left, 0, 0, 1.0);
  add_chain(s.skeleton, s.junction, 20, 0, 1.0);
  return s;
}

struct SpurCase {
  const char* name;
  double length;
  double tip_radius;
  bool kept;
};
void PrintTo(const SpurCase& c, std::ostream* out) { *out << c.name; }

class SpurAtAJunction : public ::testing::TestWithParam<SpurCase> {};

TEST_P(SpurAtAJunction, StaysOnlyWhenItReachesOutAndHasATip) {
  const SpurCase& c = GetParam();
  Spine s = spine();
  const std::size_t spine_edges = s.skeleton.edges.size();
  add_chain(s.skeleton, s.junction, 0, c.length, 0.3);
  const std::size_t all_edges = s.skeleton.edges.size();
  const SegmentBvh tree = obstacles({{0, -1}, {0, c.length + c.tip_radius}});

  const Skeleton pruned = prune_skeleton_branches(s.skeleton, *tree, 0.5);
  EXPECT_EQ(pruned.vertices.size(), s.skeleton.vertices.size());  // pruning only drops edges
  EXPECT_EQ(pruned.edges.size(), c.kept ? all_edges : spine_edges);
  // The centre line itself always survives, in its original order.
  for (std::size_t e = 0; e < spine_edges; ++e) EXPECT_EQ(pruned.edges[e], s.skeleton.edges[e]);
}

INSTANTIATE_TEST_SUITE_P(Spurs, SpurAtAJunction,
                         ::testing::Values(SpurCase{"LongerThanTheDiameterStaysWithAThinTip", 3.0, 0.25, true},
                                           SpurCase{"ShortWithAThinTipGoes", 1.5, 0.25, false},
                                           SpurCase{"ShortWithAThickTipStays", 1.5, 0.35, true},
                                           SpurCase{"InsideTheJunctionCircleGoes", 0.9, 0.35, false},
                                           SpurCase{"ShorterThanTheMinimumGoes", 0.3, 0.35, false}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(PruneSkeletonBranches, APassThatWouldTakeEverythingIsDiscarded) {
  // First pass: a lone short edge.
  Skeleton lone;
  add_vertex(lone, 0, 0);
  add_chain(lone, 0, 0.3, 0, 1.0);
  const SegmentBvh far = obstacles({{0, -5}});
  EXPECT_EQ(prune_skeleton_branches(lone, *far, 0.5).edges, lone.edges);

  // Later pass: the short arm goes first; then the remaining chain B-J-C is
  // weak (its tip at B is thin next to the wide end at C) and would go too,
  // so the graph the first pass left stays.
  Skeleton y;
  const std::uint64_t b = add_vertex(y, -1, 0);
  const std::uint64_t j = add_vertex(y, 0, 0);
  const std::uint64_t c = add_vertex(y, 1, 0);
  const std::uint64_t arm = add_vertex(y, 0, 0.2);
  y.edges = {{b, j}, {j, c}, {j, arm}};
  const SegmentBvh tree = obstacles({{0, -0.3}, {-1, -0.1}});
  const Skeleton pruned = prune_skeleton_branches(y, *tree, 0.5);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected{{b, j}, {j, c}};
  EXPECT_EQ(pruned.edges, expected);
}

TEST(PruneSkeletonBranches, ALongBarsCentreLineIsNotPruned) {
  Skeleton bar;
  add_vertex(bar, 2, 5);
  add_chain(bar, 0, 38, 5, 0.5);
  const SegmentBvh tree = testing::tree_of(Ring{{0, 0}, {40, 0}, {40, 10}, {0, 10}});
  EXPECT_EQ(prune_skeleton_branches(bar, *tree, 0.5).edges, bar.edges);
}

TEST(CompactSkeleton, KeepsEdgeEndsAndCornersAndRenumbers) {
  Skeleton s;
  add_vertex(s, 0, 0);
  add_vertex(s, 1, 0);        // no edge: goes
  add_vertex(s, 2, 0, true);  // corner without edge: stays
  add_vertex(s, 3, 0);
  s.edges = {{3, 0}};
  const Skeleton c = compact_skeleton(s);
  ASSERT_EQ(c.vertices.size(), 3u);
  EXPECT_EQ(c.vertices[1].x, 2.0);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected{{2, 0}};
  EXPECT_EQ(c.edges, expected);
}

class NearBoundaryTrim : public ::testing::TestWithParam<double> {};

// A chain across a 40 x 10 bar that dips towards the bottom side at x = 20.
TEST_P(NearBoundaryTrim, CutsVerticesCloserThanFiveHundredthsOfAMillimetre) {
  const double dip = GetParam();
  const Ring ring{{0, 0}, {40, 0}, {40, 10}, {0, 10}};
  const SegmentBvh tree = testing::tree_of(ring);
  Skeleton s;
  add_vertex(s, 5, 5);
  add_vertex(s, 20, dip);
  add_vertex(s, 35, 5);
  s.edges = {{0, 1}, {1, 2}};
  const Skeleton cleaned = clean_skeleton(s, ring, {}, *tree, 0.5);
  bool dip_kept = false;
  for (const SkeletonVertex& v : cleaned.vertices) dip_kept = dip_kept || (v.x == 20 && v.y == dip);
  EXPECT_EQ(dip_kept, dip >= 0.05);
}

INSTANTIATE_TEST_SUITE_P(Dips, NearBoundaryTrim, ::testing::Values(0.049, 0.05));

TEST(CleanSkeleton, NoVerticesStaysEmptyEvenWithSharpCorners) {
  const Ring ring = testing::square(0, 0, 10);
  const SegmentBvh tree = testing::tree_of(ring);
  const Skeleton cleaned = clean_skeleton(Skeleton{}, ring, {}, *tree, 0.5);
  EXPECT_TRUE(cleaned.vertices.empty());
  EXPECT_TRUE(cleaned.edges.empty());
}

// Corner connection -------------------------------------------------------------

struct CornerCase {
  const char* name;
  Ring outer;
  Rings holes;
  std::vector<Point2D> skeleton_points;
  std::vector<Point2D> expected_corners;  // in ring order, outer ring first
  std::size_t edges_out_of_sight = 0;
};
void PrintTo(const CornerCase& c, std::ostream* out) { *out << c.name; }

Ring circle(double r, int points) {
  Ring ring;
  for (int i = 0; i < points; ++i) {
    const double a = 2 * 3.141592653589793 * i / points;
    ring.push_back(Point2D{r * std::cos(a), r * std::sin(a)});
  }
  return ring;
}

class ConnectCorners : public ::testing::TestWithParam<CornerCase> {};

TEST_P(ConnectCorners, SharpConvexCornersGetAVertexAndAnEdge) {
  const CornerCase& c = GetParam();
  const SegmentBvh tree = testing::tree_of(c.outer, c.holes);
  Skeleton s;
  for (const Point2D& p : c.skeleton_points) add_vertex(s, p.x, p.y);
  PointGrid grid = build_point_grid(c.skeleton_points, std::make_pair(tree->box_min, tree->box_max));
  CornerContext context{*tree, grid, s};
  connect_corners_to_skeleton(context, c.outer);
  for (const Ring& hole : c.holes) connect_corners_to_skeleton(context, hole);

  const std::size_t first = c.skeleton_points.size();
  ASSERT_EQ(s.vertices.size(), first + c.expected_corners.size());
  ASSERT_EQ(s.edges.size(), c.expected_corners.size());
  ASSERT_EQ(grid.points.size(), s.vertices.size());
  for (std::size_t i = 0; i < c.expected_corners.size(); ++i) {
    const SkeletonVertex& v = s.vertices[first + i];
    EXPECT_TRUE(v.corner);
    EXPECT_EQ(at(v), c.expected_corners[i]);
    EXPECT_EQ(s.edges[i].first, first + i);
    EXPECT_LT(s.edges[i].second, first + i);
  }
  std::vector<Segment> boundary = testing::ring_segments(c.outer);
  for (const Ring& hole : c.holes) {
    const auto more = testing::ring_segments(hole);
    boundary.insert(boundary.end(), more.begin(), more.end());
  }
  std::size_t hidden = 0;
  for (const auto& [a, b] : s.edges) hidden += testing::leaves_region(boundary, at(s.vertices[a]), at(s.vertices[b]));
  EXPECT_EQ(hidden, c.edges_out_of_sight);
}

const Ring kL{{0, 0}, {20, 0}, {20, 6}, {6, 6}, {6, 20}, {0, 20}};

INSTANTIATE_TEST_SUITE_P(
    Rings, ConnectCorners,
    ::testing::Values(
        CornerCase{"Square", testing::square(5, 5, 10), {}, {{5, 5}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        CornerCase{"SquareWithClosingDuplicate",
                   Ring{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0.0000004}},
                   {},
                   {{5, 5}},
                   {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        CornerCase{"HalfMillimetreSquare",
                   testing::square(0.25, 0.25, 0.5),
                   {},
                   {{0.25, 0.25}},
                   {{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}}},
        // (0, 0) is convex although the middle of its neighbours' chord,
        // (10, 10), lies outside both arms.
        CornerCase{"LShapeReflexCornerGetsNone",
                   kL,
                   {},
                   {{3, 3}, {13, 3}, {3, 13}},
                   {{0, 0}, {20, 0}, {20, 6}, {6, 20}, {0, 20}}},
        // Each corner's neighbours are the ends of the opposite side: the
        // chord between them is the boundary itself.
        CornerCase{
            "TriangleGetsAllThree", Ring{{0, 0}, {50, 0}, {20, 45}}, {}, {{23, 15}}, {{0, 0}, {50, 0}, {20, 45}}},
        // The middle of an outer corner's chord lies in the hole.
        CornerCase{"FrameOuterCorners",
                   testing::square(30, 30, 60),
                   {testing::square(30, 30, 50, true)},
                   {{2.5, 2.5}, {57.5, 2.5}, {57.5, 57.5}, {2.5, 57.5}},
                   {{0, 0}, {60, 0}, {60, 60}, {0, 60}}},
        CornerCase{"HoleCornersGetNone",
                   testing::square(10, 10, 20),
                   {testing::square(14, 14, 2, true)},
                   {{3, 3}, {17, 17}},
                   {{0, 0}, {20, 0}, {20, 20}, {0, 20}}},
        CornerCase{"ArcOfOneAndAHalfDegreeStepsGetsNone", circle(10, 240), {}, {{0, 0}}, {}},
        // A single vertex at the far end of the horizontal arm: the top corners
        // of the vertical arm cannot see it, nor the corner across the notch
        // that is nearer, and still get their edge.
        // The ring starts there, so that the elbow's corner, which they would
        // see, is not yet added.
        CornerCase{"CornersSeeingNoVertexStillConnect",
                   Ring{{6, 20}, {0, 20}, {0, 0}, {20, 0}, {20, 6}, {6, 6}},
                   {},
                   {{18, 3}},
                   {{6, 20}, {0, 20}, {0, 0}, {20, 0}, {20, 6}},
                   2}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(BoundaryTangent, AFourPointSquareReachesTheNeighbouringCornerInOneStep) {
  const Ring square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const auto back = boundary_tangent(square, 4, 0, -1);
  const auto ahead = boundary_tangent(square, 4, 0, +1);
  ASSERT_TRUE(back && ahead);
  EXPECT_EQ(*back, (Point2D{0, 1}));
  EXPECT_EQ(*ahead, (Point2D{1, 0}));
  // Short segments: the walk goes on until about 0.5 mm, or half the ring.
  const Ring fine{{0, 0}, {0.2, 0}, {0.4, 0}, {0.6, 0}, {0.6, 0.6}, {0, 0.6}};
  const auto walked = boundary_tangent(fine, 6, 0, +1);
  ASSERT_TRUE(walked);
  EXPECT_EQ(*walked, (Point2D{1, 0}));
}

// Whole regions -----------------------------------------------------------------

std::vector<SkeletonVertex> corners_of(const Skeleton& s) {
  std::vector<SkeletonVertex> out;
  for (const SkeletonVertex& v : s.vertices) {
    if (v.corner) out.push_back(v);
  }
  return out;
}

struct CornerShape {
  const char* name;
  Ring ring;
};
void PrintTo(const CornerShape& c, std::ostream* out) { *out << c.name; }

class EveryConvexCorner : public ::testing::TestWithParam<CornerShape> {};

// A V-bit reaches a convex corner only along that corner's own branch: the
// ends of a bar keep both their corners, and a blunt corner whose branch
// joins the middle of the centre line keeps it too.
TEST_P(EveryConvexCorner, KeepsItsBranchJoinedToTheCentreLine) {
  const CornerShape& c = GetParam();
  const auto geometry = testing::prepare({c.ring});
  ASSERT_TRUE(geometry);
  const auto skeleton = region_skeleton(geometry, 0, 0.5);
  ASSERT_TRUE(skeleton.ok()) << skeleton.error();
  std::vector<Point2D> corners;
  for (const SkeletonVertex& v : corners_of(*skeleton)) corners.push_back(at(v));
  std::vector<Point2D> expected(c.ring.begin(), c.ring.end());
  const auto by_xy = [](const Point2D& a, const Point2D& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
  std::sort(corners.begin(), corners.end(), by_xy);
  std::sort(expected.begin(), expected.end(), by_xy);
  EXPECT_EQ(corners, expected);

  // One connected graph, each corner a leaf of it.
  std::vector<std::vector<std::uint64_t>> adjacent(skeleton->vertices.size());
  for (const auto& [a, b] : skeleton->edges) {
    adjacent[a].push_back(b);
    adjacent[b].push_back(a);
  }
  std::vector<bool> seen(skeleton->vertices.size(), false);
  std::vector<std::uint64_t> stack{0};
  seen[0] = true;
  while (!stack.empty()) {
    const std::uint64_t v = stack.back();
    stack.pop_back();
    for (std::uint64_t w : adjacent[v]) {
      if (!seen[w]) seen[w] = true, stack.push_back(w);
    }
  }
  for (std::size_t v = 0; v < skeleton->vertices.size(); ++v) {
    EXPECT_TRUE(seen[v]) << v << " at " << skeleton->vertices[v].x << ", " << skeleton->vertices[v].y;
    if (skeleton->vertices[v].corner) {
      EXPECT_EQ(adjacent[v].size(), 1u) << v;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EveryConvexCorner,
                         ::testing::Values(CornerShape{"Bar40x10", Ring{{0, 0}, {40, 0}, {40, 10}, {0, 10}}},
                                           CornerShape{"Rectangle60x30", Ring{{0, 0}, {60, 0}, {60, 30}, {0, 30}}},
                                           CornerShape{"Bar60x2", Ring{{0, 0}, {60, 0}, {60, 2}, {0, 2}}},
                                           CornerShape{"HexagonalBar",
                                                       Ring{{0, 5}, {5, 0}, {35, 0}, {40, 5}, {35, 10}, {5, 10}}}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(CornerBranches, ASquareKeepsFourBranchesMeetingAtItsCentre) {
  const auto geometry = testing::prepare({testing::square(5, 5, 10)});
  ASSERT_TRUE(geometry);
  const auto skeleton = region_skeleton(geometry, 0, 0.5);
  ASSERT_TRUE(skeleton.ok()) << skeleton.error();
  const auto corners = corners_of(*skeleton);
  ASSERT_EQ(corners.size(), 4u);
  for (const SkeletonVertex& c : corners) {
    EXPECT_TRUE((c.x == 0 || c.x == 10) && (c.y == 0 || c.y == 10)) << c.x << ", " << c.y;
  }
  // Every corner reaches the centre along the graph.
  const auto degree = testing::degrees(*skeleton);
  std::vector<std::vector<std::uint64_t>> adjacent(skeleton->vertices.size());
  for (const auto& [a, b] : skeleton->edges) {
    adjacent[a].push_back(b);
    adjacent[b].push_back(a);
  }
  std::uint64_t centre = 0;
  double best = 1e9;
  for (std::size_t v = 0; v < skeleton->vertices.size(); ++v) {
    const double d = std::hypot(skeleton->vertices[v].x - 5, skeleton->vertices[v].y - 5);
    if (d < best) best = d, centre = v;
  }
  EXPECT_LT(best, 0.1);
  std::vector<bool> seen(skeleton->vertices.size(), false);
  std::vector<std::uint64_t> stack{centre};
  seen[centre] = true;
  while (!stack.empty()) {
    const std::uint64_t v = stack.back();
    stack.pop_back();
    for (std::uint64_t w : adjacent[v]) {
      if (!seen[w]) seen[w] = true, stack.push_back(w);
    }
  }
  for (std::size_t v = 0; v < skeleton->vertices.size(); ++v) {
    if (skeleton->vertices[v].corner) {
      EXPECT_TRUE(seen[v]);
      EXPECT_EQ(degree[v], 1u);
    }
  }
}

}  // namespace
}  // namespace carvolane
