#include "geometry/regions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "geometry/topology.hpp"
#include "ring_helpers.hpp"

namespace carvolane {
namespace {

using testing::explicitly_closed;
using testing::square;

Result<PreparedGeometry> build(const Rings& rings) {
  return build_prepared_geometry(rings, 123, "key", std::chrono::steady_clock::now());
}

void expect_well_formed(const PreparedGeometry& g) {
  ASSERT_EQ(g.bvhs.size(), g.regions.size());
  ASSERT_EQ(g.skeletons.size(), g.regions.size());
  ASSERT_EQ(g.triangulation_edges.size(), g.regions.size());
  for (const Region& r : g.regions) {
    EXPECT_TRUE(explicitly_closed(r.outer));
    EXPECT_GT(signed_area(r.outer), 0);
    for (const Ring& h : r.holes) {
      EXPECT_TRUE(explicitly_closed(h));
      EXPECT_LT(signed_area(h), 0);
    }
  }
}

TEST(BuildPreparedGeometry, NestedSquaresMakeTwoRegionsWithOneHoleEach) {
  // Drawn in mixed directions: the kernel fixes the orientation.
  auto g = build({square(0, 0, 100, true), square(0, 0, 80), square(0, 0, 60), square(0, 0, 40, true)});
  ASSERT_TRUE(g.ok()) << g.error();
  expect_well_formed(*g);
  ASSERT_EQ(g->regions.size(), 2u);
  std::vector<double> outer_areas, hole_areas;
  for (const Region& r : g->regions) {
    ASSERT_EQ(r.holes.size(), 1u);
    EXPECT_TRUE(r.extra_rings.empty());
    outer_areas.push_back(signed_area(r.outer));
    hole_areas.push_back(-signed_area(r.holes[0]));
  }
  std::sort(outer_areas.begin(), outer_areas.end());
  std::sort(hole_areas.begin(), hole_areas.end());
  EXPECT_NEAR(outer_areas[0], 3600, 1e-6);
  EXPECT_NEAR(outer_areas[1], 10000, 1e-6);
  EXPECT_NEAR(hole_areas[0], 1600, 1e-6);
  EXPECT_NEAR(hole_areas[1], 6400, 1e-6);
  // The 60 square's region holds the 40 hole, not the 80 one.
  for (const Region& r : g->regions) {
    EXPECT_GT(signed_area(r.outer), -signed_area(r.holes[0]));
  }
  const KernelStats& s = g->stats;
  EXPECT_EQ(s.rawVertexCount, 123u);
  EXPECT_EQ(s.regionCount, 2u);
  EXPECT_EQ(s.holeCount, 2u);
  EXPECT_EQ(s.cleanVertexCount, 20u);  // four rings of 4 corners + closing point
  EXPECT_EQ(s.cacheKey, "key");
  EXPECT_GE(s.buildTimeMs, 0.0);
  EXPECT_EQ(g->loops.size(), 4u);
}

TEST(BuildPreparedGeometry, EvenOddOverlapRemovesTheCommonPart) {
  auto g = build({square(0, 0, 10), square(5, 0, 10)});
  ASSERT_TRUE(g.ok());
  expect_well_formed(*g);
  double area = 0;
  for (const Region& r : g->regions) {
    area += signed_area(r.outer);
    for (const Ring& h : r.holes) area += signed_area(h);
    EXPECT_FALSE(ring_contains_point({2.5, 0}, r.outer));  // the overlap is outside
  }
  EXPECT_NEAR(area, 100, 1e-6);
  EXPECT_EQ(g->regions.size(), 2u);
}

TEST(BuildPreparedGeometry, ASquareDrawnTwiceVanishes) {
  auto g = build({square(0, 0, 10), square(0, 0, 10, true)});
  ASSERT_TRUE(g.ok());
  EXPECT_TRUE(g->regions.empty());
  EXPECT_TRUE(g->loops.empty());
}

TEST(BuildPreparedGeometry, RingsThatMeetOnlyOnceRoundedAreUnitedAsOne) {
  // A gap below the union's resolution of 1e-4 mm closes.
  auto g = build({square(5, 5, 10), square(15.00001, 5, 10)});
  ASSERT_TRUE(g.ok());
  ASSERT_EQ(g->regions.size(), 1u);
  EXPECT_NEAR(signed_area(g->regions[0].outer), 200, 1e-3);
}

TEST(BuildPreparedGeometry, ManySeparateAndChainedRingsKeepTheirEvenOddMeaning) {
  // Forty separate squares, a chain of twenty overlapping ones and a frame
  // around everything: the frame holds all of them as holes or islands.
  Rings rings;
  for (int i = 0; i < 40; ++i) rings.push_back(square(i * 3.0, 0, 2));
  for (int i = 0; i < 20; ++i) rings.push_back(square(i * 1.5, 20, 2));
  rings.push_back(square(60, 10, 200));
  auto g = build(rings);
  ASSERT_TRUE(g.ok());
  expect_well_formed(*g);
  double area = 0;
  for (const Region& r : g->regions) {
    area += signed_area(r.outer);
    for (const Ring& h : r.holes) area += signed_area(h);
  }
  // Inside the frame, cover by one more ring is a hole and by two more is
  // filled: the separate squares (160) and the chain's singly covered part
  // (61 - 19 overlaps of 0.5 x 2) are holes; the overlaps reach the chain's
  // top and bottom, so they join the frame and cut the chain into 20 holes.
  EXPECT_NEAR(area, 200.0 * 200.0 - 160 - 42, 1e-6);
  EXPECT_EQ(g->stats.regionCount, 1u);
  EXPECT_EQ(g->stats.holeCount, 40u + 20u);
}

TEST(BuildPreparedGeometry, EveryRegionOfManyGetsTheTreeOfItsOwnBoundary) {
  // Enough separate parts for the trees to be built side by side; each tree
  // must be the one its region's rings give, in the regions' order.
  Rings rings;
  for (int i = 0; i < 600; ++i) rings.push_back(square((i % 30) * 3.0, (i / 30) * 3.0, 1 + 0.001 * i));
  auto g = build(rings);
  ASSERT_TRUE(g.ok());
  ASSERT_EQ(g->regions.size(), 600u);
  for (std::size_t k = 0; k < g->regions.size(); ++k) {
    std::vector<Segment> expected;
    const Ring& outer = g->regions[k].outer;
    for (std::size_t j = 0; j < outer.size(); ++j) expected.push_back({outer[j], outer[(j + 1) % outer.size()]});
    const SegmentBvh tree = build_segment_bvh(expected);
    std::vector<const BvhNode*> a{g->bvhs[k].get()}, b{tree.get()};
    while (!a.empty()) {
      const BvhNode* x = a.back();
      const BvhNode* y = b.back();
      a.pop_back();
      b.pop_back();
      ASSERT_EQ(x->kind, y->kind) << "region " << k;
      if (x->kind == BvhNodeKind::leaf) {
        ASSERT_TRUE(x->segment_start == y->segment_start && x->segment_end == y->segment_end) << "region " << k;
        continue;
      }
      a.push_back(x->left.get());
      a.push_back(x->right.get());
      b.push_back(y->left.get());
      b.push_back(y->right.get());
    }
  }
}

Ring polygon(double cx, double cy, double radius, int sides, bool clockwise = false) {
  Ring ring;
  for (int k = 0; k < sides; ++k) {
    const double a = 6.283185307179586 * (clockwise ? sides - k : k) / sides;
    ring.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  return ring;
}

std::uint64_t loops_hash(const Rings& loops) {
  std::uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](double v) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&v);
    for (std::size_t i = 0; i < sizeof v; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  };
  for (const Ring& ring : loops) {
    mix(static_cast<double>(ring.size()));
    for (const Point2D& p : ring) {
      mix(p.x);
      mix(p.y);
    }
  }
  return h;
}

// Made before the union's batches went to the workers: loops, their points
// and their order must stay as one batch after another gave them, with
// clusters of single rings, overlapping pairs, rings with holes and a chain
// longer than a batch, in a shuffled design order.
TEST(UnionClosedPaths, LoopsOfManySeparateClustersKeepTheirBitsAndOrder) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  Rings rings;
  for (int i = 0; i < 400; ++i) {
    const double x = jitter(rng);
    const double y = jitter(rng);
    const double cx = 10.0 * (i % 20) + 5 + x;
    const double cy = 10.0 * (i / 20) + 5 + y;
    switch (i % 4) {
      case 0: rings.push_back(polygon(cx, cy, 3.1, 24)); break;
      case 1:
        rings.push_back(polygon(cx - 1, cy, 2.2, 17));
        rings.push_back(polygon(cx + 1, cy, 2.2, 17, true));
        break;
      case 2:
        rings.push_back(polygon(cx, cy, 3.3, 30));
        rings.push_back(polygon(cx, cy, 1.7, 12, true));
        break;
      default: rings.push_back(square(cx, cy, 4.4)); break;
    }
  }
  for (int i = 0; i < 24; ++i) rings.push_back(square(1.5 * i + 0.25, 210.5, 2));
  std::shuffle(rings.begin(), rings.end(), rng);
  auto loops = union_closed_paths(rings, kDesignUnionPrecision);
  ASSERT_TRUE(loops.ok()) << loops.error();
  EXPECT_EQ(loops->size(), 624u);
  EXPECT_EQ(loops_hash(*loops), 0x1d10449de70812afull) << std::hex << "0x" << loops_hash(*loops);
}

TEST(BuildPreparedGeometry, NoRingsIsAnEmptySuccess) {
  auto g = build({});
  ASSERT_TRUE(g.ok());
  EXPECT_TRUE(g->regions.empty());
  EXPECT_EQ(g->stats.rawVertexCount, 123u);
  EXPECT_EQ(g->stats.cleanVertexCount, 0u);
  EXPECT_EQ(g->stats.bvhNodeCount, 0u);
}

TEST(BuildPreparedGeometry, TinyRingsAreDropped) {
  // Perimeter 0.008 mm after the union: dropped. 0.02 mm: kept.
  auto g = build({square(0, 0, 0.002), square(10, 10, 0.005)});
  ASSERT_TRUE(g.ok());
  ASSERT_EQ(g->regions.size(), 1u);
  EXPECT_NEAR(g->regions[0].bounds.min_x, 10 - 0.0025, 1e-4);
}

TEST(BuildPreparedGeometry, TriangleHasFourPointsAndFourSegments) {
  auto g = build({Ring{{0, 0}, {10, 0}, {0, 10}}});
  ASSERT_TRUE(g.ok());
  ASSERT_EQ(g->regions.size(), 1u);
  EXPECT_EQ(g->regions[0].outer.size(), 4u);
  EXPECT_EQ(g->stats.bvhNodeCount, 7u);  // 4 leaves, 3 internal nodes
  const Bounds& b = g->regions[0].bounds;
  EXPECT_DOUBLE_EQ(b.min_x, 0);
  EXPECT_DOUBLE_EQ(b.max_y, 10);
}

TEST(BuildPreparedGeometry, RefusesNonFiniteRings) {
  auto g = build({Ring{{0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0, 10}}});
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error(), "The design contains a coordinate that is not a finite number");
}

TEST(GroupLoopsIntoRegions, HolesJoinTheSmallestContainingOuter) {
  // Depths as nesting would give them: 0 (100), 1 (80), 2 (60), 3 (10 inside 60).
  const Rings loops{square(0, 0, 100), square(0, 0, 80, true), square(0, 0, 60), square(0, 0, 10, true)};
  auto regions = group_loops_into_regions(loops, loop_nesting_depths(loops));
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].holes.size(), 1u);
  EXPECT_NEAR(signed_area(regions[0].holes[0]), -6400, 1e-9);
  ASSERT_EQ(regions[1].holes.size(), 1u);
  EXPECT_NEAR(signed_area(regions[1].holes[0]), -100, 1e-9);
}

TEST(GroupLoopsIntoRegions, EqualAreasPreferTheEarlierRegionAndOrphanHolesAreDropped) {
  const Rings loops{square(0, 0, 10), square(0, 0, 10), square(0, 0, 2, true), square(50, 50, 2, true)};
  auto regions = group_loops_into_regions(loops, {0, 0, 1, 1});
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].holes.size(), 1u);
  EXPECT_EQ(regions[1].holes.size(), 0u);
}

TEST(LoopNestingDepths, CountsContainingLoops) {
  const Rings loops{square(0, 0, 100), square(0, 0, 80), square(0, 0, 60), square(200, 0, 5)};
  EXPECT_EQ(loop_nesting_depths(loops), (std::vector<std::uint64_t>{0, 1, 2, 0}));
}

TEST(LoopNestingDepths, LoopsTouchingAtTheirFirstPointNestByTheirInside) {
  // Each loop starts on the square's boundary, where the crossing rule
  // counts the left edge as inside and the right edge as outside.
  const Ring square10{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  struct Case {
    std::string name;
    Ring loop;
    std::uint64_t depth;
  };
  const std::vector<Case> cases{
      {"outside, touching the left edge", {{0, 5}, {-5, 0}, {-5, 10}, {0, 5}}, 0},
      {"inside, touching the right edge", {{10, 5}, {5, 8}, {5, 2}, {10, 5}}, 1},
      {"inside, touching a corner", {{0, 0}, {4, 1}, {1, 4}, {0, 0}}, 1},
      {"outside, touching a corner", {{10, 10}, {14, 11}, {11, 14}, {10, 10}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loop_nesting_depths({square10, c.loop}), (std::vector<std::uint64_t>{0, c.depth}));
  }
}

TEST(GroupLoopsIntoRegions, AHoleTouchingItsOuterAtItsFirstPointJoinsIt) {
  // The hole starts on the outer's right edge; an island inside the hole is
  // smaller than the hole and never taken for its container.
  const Rings loops{square(0, 0, 20), Ring{{10, 0}, {-5, 6}, {-5, -6}, {10, 0}}, square(-2, 0, 2)};
  const std::vector<std::uint64_t> depths = loop_nesting_depths(loops);
  EXPECT_EQ(depths, (std::vector<std::uint64_t>{0, 1, 2}));
  auto regions = group_loops_into_regions(loops, depths);
  ASSERT_EQ(regions.size(), 2u);
  ASSERT_EQ(regions[0].holes.size(), 1u);
  EXPECT_TRUE(regions[1].holes.empty());
}

TEST(RingInteriorPoint, LiesStrictlyInsideAwayFromTheVertices) {
  const std::vector<Ring> rings{
      square(0, 0, 10),
      Ring{{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}, {0, 0}},  // an L, closed explicitly
      Ring{{0, 0}, {10, 0}, {5, 0.001}},                                     // a sliver
  };
  for (const Ring& ring : rings) {
    const Point2D p = ring_interior_point(ring);
    EXPECT_TRUE(ring_contains_point(p, ring)) << p.x << ", " << p.y;
    for (const Point2D& v : ring) EXPECT_NE(p.y, v.y);
  }
}

TEST(ValidateCleanLoops, ReportsTheFirstProblem) {
  EXPECT_EQ(validate_clean_loops({Ring{{0, 0}, {1, 0}}}).error(),
            "Geometry Cleanup Validation: Loop must have at least 3 vertices");
  ::testing::internal::CaptureStdout();
  auto dup = validate_clean_loops({Ring{{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 0}}});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(dup.error(), "Geometry Cleanup Validation: Sequential duplicate vertices found");
  EXPECT_EQ(out, "          [Validation Error] Duplicate found at index 1: p1 = (1, 0), p2 = (1, 0), dist = 0\n");
  // The closing pair (last to first) is not checked.
  EXPECT_TRUE(validate_clean_loops({Ring{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}).ok());
}

TEST(ValidateRegions, OuterBeforeHoles) {
  std::vector<Region> regions{make_region(Ring{{0, 0}, {1, 0}}, {}), make_region(square(0, 0, 1), {Ring{{0, 0}}})};
  EXPECT_EQ(validate_regions(regions).error(), "Regions Validation: Outer boundary must have at least 3 vertices");
  regions.erase(regions.begin());
  EXPECT_EQ(validate_regions(regions).error(), "Regions Validation: Hole must have at least 3 vertices");
}

TEST(RingContainsPoint, EvenOddRule) {
  const Ring r = square(0, 0, 10);
  EXPECT_TRUE(ring_contains_point({0, 0}, r));
  EXPECT_FALSE(ring_contains_point({6, 0}, r));
  EXPECT_FALSE(ring_contains_point({0, 0}, Ring{{0, 0}, {1, 1}}));
}

}  // namespace
}  // namespace carvolane
