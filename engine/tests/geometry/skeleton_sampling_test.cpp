// Boundary samples, the raw graph from their triangles, and the centring that
// moves its vertices onto the medial axis.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/skeleton.hpp"
#include "geometry/skeleton_sampling.hpp"
#include "ring_helpers.hpp"
#include "skeleton_checks.hpp"

namespace carvolane {
namespace {

struct DensifyCase {
  const char* name;
  Ring ring;
  std::vector<Point2D> expected;
};

void PrintTo(const DensifyCase& c, std::ostream* out) { *out << c.name; }

class Densify : public ::testing::TestWithParam<DensifyCase> {};

TEST_P(Densify, CutsEveryEdgeIntoEqualPiecesOnce) {
  const DensifyCase& c = GetParam();
  std::vector<Point2D> samples{{-7, -7}};  // appends, never replaces
  densify_loop(0.5, c.ring, samples);
  ASSERT_EQ(samples.size(), c.expected.size() + 1);
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_NEAR(samples[i + 1].x, c.expected[i].x, 1e-12) << i;
    EXPECT_NEAR(samples[i + 1].y, c.expected[i].y, 1e-12) << i;
  }
  EXPECT_EQ(ring_sample_count(0.5, c.ring, kMaxRegionSamples), c.expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rings, Densify,
    ::testing::Values(
        DensifyCase{"UnitSquare",
                    {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                    {{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.5}}},
        DensifyCase{"EdgeOfExactlyTheSpacingStaysWhole",
                    {{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}},
                    {{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}}},
        DensifyCase{"EdgeJustOverTheSpacingSplitsInTwo",
                    {{0, 0}, {0.5000001, 0}, {0.5000001, 0.5}, {0, 0.5}},
                    {{0, 0}, {0.25000005, 0}, {0.5000001, 0}, {0.5000001, 0.5}, {0.25000005, 0.5}, {0, 0.5}}},
        DensifyCase{"ClosingDuplicateWithinAMicronIsOnePoint",
                    {{0, 0}, {0.4, 0}, {0.4, 0.4}, {0.0000005, 0}},
                    {{0, 0}, {0.4, 0}, {0.4, 0.4}, {0.2, 0.2}}},
        // Three points repeating the first: two distinct, there and back.
        DensifyCase{
            "ThreePointsRepeatingTheFirstGiveTwoEdges", {{0, 0}, {1, 0}, {0, 0}}, {{0, 0}, {0.5, 0}, {1, 0}, {0.5, 0}}},
        DensifyCase{"TwoPointsGiveNothing", {{0, 0}, {3, 0}}, {}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(SampleRegionBoundary, OuterRingThenHolesInOrder) {
  const Ring outer = testing::square(0, 0, 4);
  const Rings holes{testing::square(0, 0, 1, true), testing::square(1.5, 1.5, 0.4, true)};
  const std::vector<Point2D> samples = sample_region_boundary(outer, holes);
  ASSERT_EQ(samples.size(), 32u + 8u + 4u);
  EXPECT_EQ(samples[0], outer[0]);
  EXPECT_EQ(samples[32], holes[0][0]);
  EXPECT_EQ(samples[40], holes[1][0]);
  EXPECT_EQ(region_sample_count(outer, holes), samples.size());
}

TEST(SampleRegionBoundary, CountSaturatesPastTheBoundWithoutSampling) {
  // 800 m of boundary from four points, and an edge too long for any count.
  const Ring huge = testing::square(0, 0, 200'000);
  EXPECT_EQ(region_sample_count(huge, {}), kMaxRegionSamples + 1);
  const Ring endless{{0, 0}, {1e300, 0}, {0, 1e300}};
  EXPECT_EQ(region_sample_count(endless, {}), kMaxRegionSamples + 1);
  // Four edges of 250,000 samples each: exactly at the bound, and one over.
  EXPECT_EQ(region_sample_count(testing::square(0, 0, 125'000), {}), kMaxRegionSamples);
  EXPECT_EQ(region_sample_count(testing::square(0, 0, 125'000.4), {}), kMaxRegionSamples + 1);
  EXPECT_EQ(region_sample_count(huge, {testing::square(0, 0, 1, true)}), kMaxRegionSamples + 1);
}

struct RawCase {
  const char* name;
  Ring ring;
};
void PrintTo(const RawCase& c, std::ostream* out) { *out << c.name; }

class RawSkeleton : public ::testing::TestWithParam<RawCase> {};

// Every raw vertex stands in the region (or on its boundary): triangles whose
// centroid is outside give none, and a circumcentre outside is replaced.
TEST_P(RawSkeleton, EveryVertexIsInsideTheRegion) {
  const Ring& ring = GetParam().ring;
  const SegmentBvh tree = testing::tree_of(ring);
  const std::vector<Segment> boundary = testing::ring_segments(ring);
  const Skeleton raw = triangulate_region_skeleton(ring, {}, *tree);
  ASSERT_FALSE(raw.vertices.empty());
  for (const SkeletonVertex& v : raw.vertices) {
    const bool inside = region_contains(*tree, testing::at(v)) || testing::distance_to(boundary, testing::at(v)) < 1e-9;
    EXPECT_TRUE(inside) << v.x << ", " << v.y;
    EXPECT_EQ(v.radius, 0.0);
    EXPECT_FALSE(v.corner);
  }
  for (const auto& [a, b] : raw.edges) {
    ASSERT_LT(a, raw.vertices.size());
    ASSERT_LT(b, raw.vertices.size());
  }
}

const Ring kU{{0, 0}, {9, 0}, {9, 9}, {6, 9}, {6, 3}, {3, 3}, {3, 9}, {0, 9}};

INSTANTIATE_TEST_SUITE_P(Shapes, RawSkeleton,
                         ::testing::Values(
                             // Concave: the hull triangles over the gap between the arms lie outside.
                             RawCase{"UShape", kU},
                             // 0.1 mm thick with the top samples shifted against the bottom ones:
                             // obtuse triangles whose circumcentres fall below the bottom side.
                             RawCase{"SlantedSliver", Ring{{0, 0}, {30, 0}, {30.1, 0.1}, {0.1, 0.1}}}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(RawSkeleton, TrianglesAcrossTheOutsideOfAConcaveRegionAreNotJoined) {
  const SegmentBvh tree = testing::tree_of(kU);
  const Skeleton raw = triangulate_region_skeleton(kU, {}, *tree);
  ASSERT_FALSE(raw.edges.empty());
  for (const auto& [a, b] : raw.edges) {
    const Point2D p = testing::at(raw.vertices[a]);
    const Point2D q = testing::at(raw.vertices[b]);
    const bool across = (p.x < 3 && q.x > 6) || (p.x > 6 && q.x < 3);
    EXPECT_FALSE(across && p.y > 3 && q.y > 3) << p.x << "," << p.y << " - " << q.x << "," << q.y;
  }
}

TEST(CenterSkeletonVertices, VertexOnTheBoundaryAndCornersStay) {
  const Ring ring{{0, 0}, {40, 0}, {40, 10}, {0, 10}};
  const SegmentBvh tree = testing::tree_of(ring);
  Skeleton s;
  s.vertices.push_back(SkeletonVertex{20, 5e-7, 0, 0, false});  // nearer than 1e-6 to the boundary
  s.vertices.push_back(SkeletonVertex{20, 2, 0, 0, true});      // corner vertices never move
  s.vertices.push_back(SkeletonVertex{20, 2, 0, 0, false});     // moves onto y = 5
  s.vertices.push_back(SkeletonVertex{-3, 2, 0, 0, false});     // outside: stays
  s.edges = {{0, 2}, {1, 2}};
  const Skeleton moved = center_skeleton_vertices(s, *tree);
  EXPECT_EQ(moved.vertices[0].y, 5e-7);
  EXPECT_EQ(moved.vertices[1].y, 2.0);
  EXPECT_NEAR(moved.vertices[2].y, 5.0, 1e-4);
  EXPECT_LE(moved.vertices[2].y, 5.0);  // the lower bound never passes the true radius
  EXPECT_EQ(moved.vertices[2].x, 20.0);
  EXPECT_EQ(moved.vertices[3].x, -3.0);
  EXPECT_EQ(moved.edges, s.edges);
}

}  // namespace
}  // namespace carvolane
