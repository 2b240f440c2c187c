#include "geometry/segment_bvh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <span>

#include "ring_helpers.hpp"

namespace carvolane {
namespace {

std::vector<Segment> ring_segments(const Ring& closed_ring) {
  std::vector<Segment> out;
  const std::size_t n = closed_ring.size();
  for (std::size_t j = 0; j < n; ++j) out.push_back(Segment{closed_ring[j], closed_ring[(j + 1) % n]});
  return out;
}

Ring closed(Ring r) {
  r.push_back(r.front());
  return r;
}

// A 20 x 20 square around the origin with a 6 x 6 hole, rings repeating their first point.
SegmentBvh square_with_hole() {
  std::vector<Segment> s = ring_segments(closed(testing::square(0, 0, 20)));
  std::vector<Segment> h = ring_segments(closed(testing::square(0, 0, 6, true)));
  s.insert(s.end(), h.begin(), h.end());
  return build_segment_bvh(std::move(s));
}

struct QueryCase {
  const char* name;
  Point2D p;
  bool inside;
  double distance;
};

class BoundaryQueries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(BoundaryQueries, InsideAndDistance) {
  const QueryCase& c = GetParam();
  const SegmentBvh tree = square_with_hole();
  EXPECT_EQ(count_ray_crossings(c.p, *tree) % 2 == 1, c.inside);
  const double d2 = boundary_distance_squared(*tree, c.p, std::numeric_limits<double>::infinity());
  EXPECT_NEAR(std::sqrt(d2), c.distance, 1e-12);
  const NearestBoundary nearest = nearest_boundary_point(*tree, c.p, NearestBoundary{});
  ASSERT_TRUE(nearest.found);
  EXPECT_NEAR(std::sqrt(nearest.distance_squared), c.distance, 1e-12);
  EXPECT_NEAR(std::hypot(nearest.point.x - c.p.x, nearest.point.y - c.p.y), c.distance, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Table, BoundaryQueries,
                         ::testing::Values(QueryCase{"BetweenHoleAndOuter", {6, 0}, true, 3},
                                           QueryCase{"InsideTheHole", {0, 0}, false, 3},
                                           QueryCase{"OutsideBeyondACorner", {13, 14}, false, 5},
                                           // At a vertex's height: the vertex is counted once.
                                           QueryCase{"AtHoleCornerHeight", {-6, 3}, true, 3},
                                           QueryCase{"OnTheOuterEdgeHeightOfACorner", {-12, 10}, false, 2}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(BoundaryQueries, NearestAgreesWithBruteForceOnAJaggedRing) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> radius(5, 10);
  Ring ring;
  for (int i = 0; i < 200; ++i) {
    const double a = 2 * 3.141592653589793 * i / 200;
    const double r = radius(rng);
    ring.push_back({r * std::cos(a), r * std::sin(a)});
  }
  const std::vector<Segment> segments = ring_segments(closed(ring));
  const SegmentBvh tree = build_segment_bvh(segments);
  std::uniform_real_distribution<double> coord(-12, 12);
  for (int k = 0; k < 300; ++k) {
    const Point2D p{coord(rng), coord(rng)};
    double best = std::numeric_limits<double>::infinity();
    for (const Segment& s : segments) {
      const double dx = s.end.x - s.start.x, dy = s.end.y - s.start.y;
      const double len2 = dx * dx + dy * dy;
      double t = len2 < 1e-9 ? 0 : std::clamp(((p.x - s.start.x) * dx + (p.y - s.start.y) * dy) / len2, 0.0, 1.0);
      const double qx = s.start.x + t * dx - p.x, qy = s.start.y + t * dy - p.y;
      best = std::min(best, qx * qx + qy * qy);
    }
    EXPECT_EQ(count_ray_crossings(p, *tree) % 2 == 1, ring_contains_point(p, ring));
    EXPECT_DOUBLE_EQ(boundary_distance_squared(*tree, p, std::numeric_limits<double>::infinity()), best);
    EXPECT_DOUBLE_EQ(nearest_boundary_point(*tree, p, NearestBoundary{}).distance_squared, best);
  }
}

TEST(BoundaryQueries, BestBoundsAreRespected) {
  const SegmentBvh tree = square_with_hole();
  EXPECT_EQ(boundary_distance_squared(*tree, {6, 0}, 1.0), 1.0);  // nothing nearer than 1
  NearestBoundary prior{true, {6, 0.5}, 0.25};
  const NearestBoundary kept = nearest_boundary_point(*tree, {6, 0}, prior);
  EXPECT_EQ(kept.point.y, 0.5);
}

struct CrossingCase {
  const char* name;
  Point2D a;
  Point2D b;
  bool crosses;
};

class SegmentCrossesBoundary : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(SegmentCrossesBoundary, ProperCrossingsOnly) {
  const CrossingCase& c = GetParam();
  const SegmentBvh tree = square_with_hole();
  EXPECT_EQ(segment_crosses_boundary(*tree, c.a, c.b), c.crosses);
}

INSTANTIATE_TEST_SUITE_P(Table, SegmentCrossesBoundary,
                         ::testing::Values(CrossingCase{"StaysInside", {5, 5}, {8, -8}, false},
                                           CrossingCase{"LeavesThroughAnEdge", {5, 5}, {15, 5}, true},
                                           CrossingCase{"CrossesTheHole", {-6, 0}, {6, 0}, true},
                                           // Vertex to vertex inside: shared ends within 1e-5 never count.
                                           CrossingCase{"CornerToCorner", {-10, -10}, {-3, -3}, false},
                                           CrossingCase{"NearlyAtACorner", {-10 + 5e-6, -10}, {-3, -3 + 5e-6}, false},
                                           // An end exactly on an edge's line counts as on its non-positive side, so
                                           // touching from inside (the positive side) counts and from outside does not.
                                           CrossingCase{"TouchingFromThePositiveSideCounts", {5, 5}, {10, 5}, true},
                                           CrossingCase{"TouchingFromTheOtherSideDoesNot", {15, 5}, {10, 5}, false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(SegmentsCross, StrictTests) {
  EXPECT_TRUE(segments_cross({0, -1}, {0, 1}, {-1, 0}, {1, 0}));
  EXPECT_FALSE(segments_cross({0, -1}, {0, 1}, {1, 0}, {2, 0}));
  // An end point on the other line lies on its non-positive side.
  EXPECT_TRUE(segments_cross({0, 0}, {0, 1}, {-1, 0}, {1, 0}));
  EXPECT_FALSE(segments_cross({0, 0}, {0, -1}, {-1, 0}, {1, 0}));
}

TEST(DiscIsClear, RadiusAndBoundary) {
  const SegmentBvh tree = square_with_hole();
  EXPECT_TRUE(disc_is_clear(*tree, {6, 0}, 3));  // touches, not strictly closer
  EXPECT_FALSE(disc_is_clear(*tree, {6, 0}, 3.01));
  EXPECT_TRUE(disc_is_clear(*tree, {10, 0}, 0));  // on the boundary, r = 0
  EXPECT_TRUE(disc_is_clear(*tree, {10, 0}, -1));
  EXPECT_FALSE(disc_is_clear(*tree, {10, 0}, 0.001));
}

TEST(PathKeepsClearance, SamplesTheWholePolyline) {
  const SegmentBvh tree = square_with_hole();
  EXPECT_TRUE(path_keeps_clearance(*tree, {}, 5));
  EXPECT_TRUE(path_keeps_clearance(*tree, {{6, -6}, {6, 6}}, 3));
  EXPECT_FALSE(path_keeps_clearance(*tree, {{6, -6}, {6, 6}}, 3.1));
  // Slack of 0.01: a clearance of 3.005 still passes at distance 3.
  EXPECT_TRUE(path_keeps_clearance(*tree, {{6, -6}, {6, 6}}, 3.005));
  // Through the hole: a middle sample is outside.
  EXPECT_FALSE(path_keeps_clearance(*tree, {{-6, 0}, {6, 0}}, 0.5));
  // r = 0.005 needs only that every sample lies inside.
  EXPECT_TRUE(path_keeps_clearance(*tree, {{9.999, -9.999}, {9.999, 9.999}}, 0.005));
  EXPECT_FALSE(path_keeps_clearance(*tree, {{9.999, -9.999}, {10.001, 9.999}}, 0.005));
  // A single point.
  EXPECT_TRUE(path_keeps_clearance(*tree, {{6, 0}}, 3));
  EXPECT_FALSE(path_keeps_clearance(*tree, {{0, 0}}, 0.1));
  // A move that no stock could hold keeps no clearance, and returns at once.
  EXPECT_FALSE(path_keeps_clearance(*tree, {{6, 0}, {std::numeric_limits<double>::infinity(), 0}}, 1));
}

TEST(PathKeepsClearance, SingleLeafTreeUsesTheRayRule) {
  const SegmentBvh leaf = build_segment_bvh({Segment{{1, -1}, {1, 1}}});
  EXPECT_TRUE(path_keeps_clearance(*leaf, {{0, 0}}, 0.5));  // one crossing: "inside"
  EXPECT_FALSE(path_keeps_clearance(*leaf, {{2, 0}}, 0.5));
}

TEST(BuildSegmentBvh, ShapeAndSplitRule) {
  EXPECT_EQ(build_segment_bvh({}), nullptr);
  // Square box: width equals height, so the split sorts by the y of the centres.
  const std::vector<Segment> segs{Segment{{0, 10}, {10, 10}}, Segment{{0, 0}, {10, 0}}, Segment{{10, 0}, {10, 10}},
                                  Segment{{0, 0}, {0, 10}}};
  const SegmentBvh tree = build_segment_bvh(segs);
  ASSERT_EQ(tree->kind, BvhNodeKind::internal);
  EXPECT_EQ(count_bvh_nodes(*tree), 7u);
  EXPECT_EQ(tree->box_min.x, 0);
  EXPECT_EQ(tree->box_max.y, 10);
  // Left half: the bottom segment (centre y 0) and, of the two centre-y-5 ties,
  // the earlier one in input order (the right edge).
  const BvhNode& left = *tree->left;
  ASSERT_EQ(left.kind, BvhNodeKind::internal);
  EXPECT_EQ(left.box_max.y, 10);
  EXPECT_EQ(left.box_min.x, 0);
  // The left half's box is 10 x 10 again: sorted by y, the bottom edge first.
  EXPECT_EQ(left.left->segment_start.y, 0);
  EXPECT_EQ(left.left->segment_end.y, 0);
  EXPECT_EQ(left.right->segment_start.x, 10);
  EXPECT_EQ(tree->right->right->segment_start.y, 10);  // the top edge comes last
}

// The tree as the plain rule builds it: at every level the library's stable
// sort by centre along the longer side (y on a square), then halves.
SegmentBvh reference_tree(std::span<Segment> segments) {
  auto node = std::make_unique<BvhNode>();
  if (segments.size() == 1) {
    node->segment_start = segments[0].start;
    node->segment_end = segments[0].end;
    return node;
  }
  double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
  for (const Segment& seg : segments) {
    for (const Point2D& q : {seg.start, seg.end}) {
      lo_x = std::min(lo_x, q.x);
      lo_y = std::min(lo_y, q.y);
      hi_x = std::max(hi_x, q.x);
      hi_y = std::max(hi_y, q.y);
    }
  }
  const bool by_x = hi_x - lo_x > hi_y - lo_y;
  std::stable_sort(segments.begin(), segments.end(), [by_x](const Segment& a, const Segment& b) {
    return by_x ? (a.start.x + a.end.x) / 2 < (b.start.x + b.end.x) / 2
                : (a.start.y + a.end.y) / 2 < (b.start.y + b.end.y) / 2;
  });
  node->kind = BvhNodeKind::internal;
  node->left = reference_tree(segments.first(segments.size() / 2));
  node->right = reference_tree(segments.subspan(segments.size() / 2));
  return node;
}

void expect_same_tree(const BvhNode& a, const BvhNode& b) {
  ASSERT_EQ(a.kind, b.kind);
  if (a.kind == BvhNodeKind::leaf) {
    EXPECT_TRUE(a.segment_start == b.segment_start && a.segment_end == b.segment_end);
    return;
  }
  expect_same_tree(*a.left, *b.left);
  expect_same_tree(*a.right, *b.right);
}

TEST(BuildSegmentBvh, EverySizeKeepsTheStableOrderOfTiedCentres) {
  // Coordinates on a coarse grid, so many centres tie and only a stable
  // order decides which half a segment goes to.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> coordinate(0, 6);
  for (std::size_t n : {1u, 2u, 3u, 7u, 16u, 31u, 32u, 33u, 64u, 65u, 200u}) {
    SCOPED_TRACE(n);
    std::vector<Segment> segments;
    for (std::size_t i = 0; i < n; ++i) {
      segments.push_back({{static_cast<double>(coordinate(rng)), static_cast<double>(coordinate(rng))},
                          {static_cast<double>(coordinate(rng)), static_cast<double>(coordinate(rng))}});
    }
    std::vector<Segment> copy = segments;
    const SegmentBvh expected = reference_tree(std::span<Segment>(copy));
    const SegmentBvh built = build_segment_bvh(segments);
    expect_same_tree(*built, *expected);
  }
}

TEST(BuildSegmentBvh, ZeroLengthSegmentsActAsPoints) {
  const SegmentBvh tree = build_segment_bvh({Segment{{1, 1}, {1, 1}}, Segment{{5, 5}, {5, 5}}});
  EXPECT_EQ(count_ray_crossings({0, 1}, *tree), 0u);
  EXPECT_DOUBLE_EQ(boundary_distance_squared(*tree, {1, 2}, std::numeric_limits<double>::infinity()), 1);
}

TEST(BuildSegmentBvh, StaysBalanced) {
  std::vector<Segment> segs;
  for (int i = 0; i < 1000; ++i) segs.push_back(Segment{{double(i), 0}, {double(i) + 1, 0}});
  const SegmentBvh tree = build_segment_bvh(segs);
  std::function<int(const BvhNode&)> depth = [&](const BvhNode& n) {
    return n.kind == BvhNodeKind::leaf ? 1 : 1 + std::max(depth(*n.left), depth(*n.right));
  };
  EXPECT_EQ(count_bvh_nodes(*tree), 1999u);
  EXPECT_LE(depth(*tree), 11);
}

}  // namespace
}  // namespace carvolane
