/*
 * Runs whole designs through pocket_regions and checks what comes back: the order, depth, flags
 * and direction of the contours, the effect of rest machining, the refusal of a tiny stepover, and
 * clearance and coverage on dense outlines. The fixture's run helper prepares a design and hands
 * it on; a failure there becomes a test failure plus an empty list, so tests check sizes before
 * they index. Several tests cut the same rectangle twice and compare runs that differ in a setting
 * or two. The expected order is clearing contours, then finishing rings, then the floor pass, with
 * regions in rising order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cam/pocket/pocket.hpp"
#include "geometry/polygon_ops.hpp"
#include "geometry/segment_bvh.hpp"
#include "geometry/topology.hpp"
#include "pocket_fixtures.hpp"

namespace carvolane {
namespace {

using pocket_testing::pocket_settings;
using pocket_testing::rectangle_path;

class PocketRegionTest : public ::testing::Test {
 protected:
  // Clearing before and after means a test neither starts from geometry that an earlier test
  // prepared nor leaves its own behind.
  void SetUp() override { clear_prepared_geometry_cache(); }
  void TearDown() override { clear_prepared_geometry_cache(); }

  // Uses EXPECT rather than ASSERT because the ASSERT macros return without a value and cannot
  // stand in a function that returns one. The caller gets an empty vector after a failure and goes
  // on running.
  static std::vector<CutContour> run(const SvgGeometry& design, const GeneratorSettings& s) {
    auto geometry = pocket_testing::prepare(design, s);
    EXPECT_TRUE(geometry);
    if (!geometry) return {};
    auto out = pocket_regions(*geometry, s);
    EXPECT_TRUE(out.ok()) << out.error();
    return out.ok() ? *out : std::vector<CutContour>{};
  }

  // 30 x 20 mm, so a 6 mm tool has a centre area of 24 x 14 mm: room for several rings at a 2 mm
  // stepover.
  static SvgGeometry rectangle() { return SvgGeometry{{rectangle_path(10, 10, 30, 20)}, 300, 200}; }
};

// One row of settings with the contours it must give. The depth is the signed setting, while
// roughing is the positive depth expected of the clearing contours.
struct DepthCase {
  const char* name;
  bool finishing;
  double depth;
  double floor_allowance;
  std::uint32_t spring_passes;
  double roughing;  // NaN: no roughing copies
  bool floor_pass;
};

// Walks the output with a single index i through the expected groups, so a group that is missing,
// too long or out of place makes a later check fail.
TEST_F(PocketRegionTest, DepthStructureTable) {
  const double none = std::nan("");
  const DepthCase cases[] = {
      {"off, depth 3", false, 3, 0, 0, 3, false},
      {"off, depth -3 uses the magnitude", false, -3, 0, 0, 3, false},
      {"off, depth 0 cuts nothing", false, 0, 0, 0, none, false},
      {"on, floor allowance 0.5", true, 5, 0.5, 0, 4.5, true},
      {"on, allowance deeper than the cut", true, 0.3, 0.5, 0, none, true},
      {"on, no floor allowance", true, 5, 0, 0, 5, false},
      {"on, negligible floor allowance", true, 5, 1e-7, 0, 5 - 1e-7, false},
      {"on, negative depth keeps its sign for finishing", true, -5, 0.5, 0, 4.5, true},
      {"on, two spring passes", true, 5, 0, 2, 5, false},
  };
  GeneratorSettings plain = pocket_settings(6, 2);
  // The number of clearing contours is measured, not written down, so the table does not depend on
  // how many rings the strategy makes.
  const std::size_t clearing = run(rectangle(), plain).size();
  ASSERT_GT(clearing, 2u);
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = pocket_settings(6, 2);
    s.pocketFinishPass = c.finishing;
    s.engraveDepth = c.depth;
    s.pocketFloorAllowance = c.floor_allowance;
    s.finishSpringPasses = c.spring_passes;
    const std::vector<CutContour> out = run(rectangle(), s);
    std::size_t i = 0;
    // Roughing stops above the floor by the allowance: 5 less 0.5 gives 4.5. With depth 0.3 and
    // allowance 0.5 nothing is left to rough, so i stays 0 and the finishing ring must come first.
    if (!std::isnan(c.roughing)) {
      for (; i < clearing; ++i) {
        ASSERT_LT(i, out.size());
        EXPECT_DOUBLE_EQ(out[i].depth, c.roughing);
        EXPECT_FALSE(out[i].finish_pass);
      }
    }
    if (c.finishing) {
      // Spring passes come on top of the first finishing pass, hence <=: two spring passes make
      // three rings. Stepping back by pass lands on the first of them, whose points the others
      // must repeat.
      for (std::uint32_t pass = 0; pass <= c.spring_passes; ++pass, ++i) {
        ASSERT_LT(i, out.size());
        EXPECT_TRUE(out[i].finish_pass);
        EXPECT_TRUE(out[i].closed);
        EXPECT_DOUBLE_EQ(out[i].depth, c.depth);
        EXPECT_EQ(out[i].points, out[i - pass].points);
      }
    }
    // The floor pass cuts the clearing contours once more at full depth, marked as finishing. An
    // allowance of 1e-7 is still taken off the roughing depth but is too small to earn this pass.
    if (c.floor_pass) {
      for (std::size_t j = 0; j < clearing; ++j, ++i) {
        ASSERT_LT(i, out.size());
        EXPECT_TRUE(out[i].finish_pass);
        EXPECT_DOUBLE_EQ(out[i].depth, c.depth);
      }
    }
    // Nothing may follow the expected groups; for depth 0 this says that the output is empty.
    EXPECT_EQ(out.size(), i);
    for (const CutContour& contour : out) {
      EXPECT_EQ(contour.source, 0u);
      EXPECT_FALSE(contour.tabs_allowed);
      EXPECT_EQ(contour.lead_in_side, LeadInSide::none);
    }
  }
}

TEST_F(PocketRegionTest, ConventionalMillingReversesClearingButNotFinishingRings) {
  for (const PocketStrategy strategy : {PocketStrategy::concentric, PocketStrategy::raster}) {
    SCOPED_TRACE(static_cast<int>(strategy));
    GeneratorSettings climb = pocket_settings(6, 2);
    climb.pocketStrategy = strategy;
    // Finishing is switched on so that both kinds of contour appear in one run and the exception
    // for finishing rings is really exercised.
    climb.pocketFinishPass = true;
    GeneratorSettings conventional = climb;
    conventional.pocketClimbMilling = false;
    const std::vector<CutContour> a = run(rectangle(), climb);
    const std::vector<CutContour> b = run(rectangle(), conventional);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Only the points within a contour are turned round; the contours keep their places, so
      // index i pairs the same path in both runs. Reversing involves no arithmetic, so the points
      // can be compared exactly.
      std::vector<Point2D> reversed(a[i].points.rbegin(), a[i].points.rend());
      EXPECT_EQ(b[i].points, a[i].finish_pass ? a[i].points : reversed) << i;
    }
  }
}

TEST_F(PocketRegionTest, RestMachiningSwitchesOnOnlyForALargerPreviousTool) {
  GeneratorSettings s = pocket_settings(6, 2);
  const std::size_t full = run(rectangle(), s).size();
  // A radius only 1e-6 mm above the current tool's 3 mm counts as the same size, so the full
  // pocket is still cut.
  s.pocketPreviousToolDiameter = 2 * (3 + 1e-6);
  EXPECT_EQ(run(rectangle(), s).size(), full);
  s.pocketPreviousToolDiameter = 10;
  const std::vector<CutContour> rest = run(rectangle(), s);
  ASSERT_FALSE(rest.empty());
  // The bounds come from the prepared region, not from the design, so that they are in the same
  // coordinates as the contours.
  const Bounds box = pocket_testing::prepare(rectangle(), s)->regions[0].bounds;
  // Only the four corners are cut again: every point lies near a corner of the centre area.
  for (const CutContour& c : rest) {
    for (const Point2D& p : c.points) {
      // dx and dy are the distances to the nearer upright and level side of the centre area, which
      // lies 3 mm inside the region; together they give the distance to its nearest corner. The
      // middle of a long side is 12 mm from a corner and would fail the 4.5 mm limit.
      const double dx = std::min(std::fabs(p.x - (box.min_x + 3)), std::fabs(p.x - (box.max_x - 3)));
      const double dy = std::min(std::fabs(p.y - (box.min_y + 3)), std::fabs(p.y - (box.max_y - 3)));
      EXPECT_LT(std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)), 4.5) << p.x << " " << p.y;
    }
  }
}

TEST_F(PocketRegionTest, RestMachiningClipsRingsInsteadOfLinkingThem) {
  for (const PocketStrategy strategy : {PocketStrategy::concentric, PocketStrategy::spiral, PocketStrategy::morph}) {
    SCOPED_TRACE(static_cast<int>(strategy));
    GeneratorSettings s = pocket_settings(3, 1);
    s.pocketStrategy = strategy;
    s.pocketPreviousToolDiameter = 10;
    const std::vector<CutContour> out = run(rectangle(), s);
    ASSERT_FALSE(out.empty());
    std::size_t open_runs = 0;
    // Spiral and morph would otherwise join rings into long paths. Inside a rest area each
    // strategy must give open runs instead, where a ring leaves the area.
    for (const CutContour& c : out) open_runs += c.closed ? 0 : 1;
    EXPECT_GE(open_runs, 4u);  // at least one clipped run per corner
  }
}

TEST_F(PocketRegionTest, SpiralOfACircleIsOnePath) {
  GeneratorSettings s = pocket_settings(6, 2);
  s.pocketStrategy = PocketStrategy::spiral;
  const std::vector<CutContour> out = run(SvgGeometry{{pocket_testing::circle_path(50, 50, 20)}, 300, 200}, s);
  ASSERT_FALSE(out.empty());
  // The rings of a circle nest without splitting, so one open path can take them all, and it has
  // to come first.
  EXPECT_FALSE(out[0].closed);
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_TRUE(out[i].closed);  // clean-up rings only
}

TEST_F(PocketRegionTest, IslandRingsArePassedInStoredOrderAndSourcesFollowRegions) {
  // Region 0 with two islands, region 1 a plain square.
  SvgGeometry design{{rectangle_path(0, 0, 60, 30), rectangle_path(10, 10, 10, 10), rectangle_path(40, 10, 10, 10),
                      rectangle_path(100, 0, 20, 20)},
                     300,
                     200};
  // With a 2 mm tool radius the 10 mm gaps between islands and walls stay open, so the finishing
  // rings do not merge and can be counted one by one.
  GeneratorSettings s = pocket_settings(4, 1.5);
  s.pocketFinishPass = true;
  auto geometry = pocket_testing::prepare(design, s);
  ASSERT_TRUE(geometry);
  ASSERT_EQ(geometry->regions.size(), 2u);
  auto out = pocket_regions(*geometry, s);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(geometry->regions[0].holes.size(), 2u);
  std::size_t finishing_rings_of_region0 = 0;
  std::uint32_t last_source = 0;
  for (const CutContour& c : *out) {
    ASSERT_TRUE(c.source);
    // Sources may repeat but not fall: the contours of region 0 all come before those of region 1.
    EXPECT_GE(*c.source, last_source);
    last_source = *c.source;
    // A floor pass would be marked as finishing too, so the count of three also relies on these
    // settings making none.
    if (c.finish_pass && c.closed && *c.source == 0 && c.depth == s.engraveDepth) ++finishing_rings_of_region0;
  }
  EXPECT_EQ(last_source, 1u);
  EXPECT_EQ(finishing_rings_of_region0, 3u);  // outer ring and both islands
}

TEST_F(PocketRegionTest, TinyStepoverOnALargePocketIsRefusedBeforeClearing) {
  // The centre area is 184 mm high, which at 0.01 mm would take some 18,400 raster lines.
  GeneratorSettings s = pocket_settings(6, 0.01);
  s.pocketStrategy = PocketStrategy::raster;
  SvgGeometry big{{rectangle_path(0, 0, 280, 190)}, 300, 200};
  auto geometry = pocket_testing::prepare(big, s);
  auto out = pocket_regions(*geometry, s);
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().find("The pocket stepover of 0.01 mm is too small"), std::string::npos) << out.error();
}

// A wavy outline of `vertices` points around (cx, cy), bumps of 2 mm.
SvgPath wavy_path(double cx, double cy, double radius, int vertices) {
  std::vector<Point2D> points;
  for (int i = 0; i < vertices; ++i) {
    const double a = 2 * M_PI * i / vertices;
    // Twelve waves per turn: a radius of 45 swings between 43 and 47 mm.
    const double rho = radius + 2 * std::sin(12 * a);
    points.push_back({cx + rho * std::cos(a), cy + rho * std::sin(a)});
  }
  return pocket_testing::closed_path(std::move(points));
}

double total_area(const Rings& rings) {
  double area = 0;
  // The signed areas are added before the absolute value is taken, so holes, which wind the other
  // way, are subtracted.
  for (const Ring& ring : rings) area += signed_area(ring);
  return std::fabs(area);
}

struct DenseCase {
  const char* name;
  SvgGeometry design;
  PocketStrategy strategy;
  double stock;
  // What the paths made from the outline as given did, before outlines were
  // simplified: their nearest approach to the wall (mm, rounded down) and the
  // reachable area they left uncut (mm², rounded up).
  double nearest_before;
  double uncut_before;
};

// The index wraps round to include the closing edge. A ring that already repeats its first point
// only adds a length of zero.
double outline_length(const Rings& rings) {
  double length = 0;
  for (const Ring& ring : rings) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const Point2D& a = ring[i];
      const Point2D& b = ring[(i + 1) % ring.size()];
      length += std::hypot(b.x - a.x, b.y - a.y);
    }
  }
  return length;
}

// Outlines flattened to thousands of vertices are simplified before they are
// offset. The paths may come nearer the true wall by the simplification's
// tolerance only, and the reachable area left standing may grow by no more
// than a band of that width along the wall.
TEST_F(PocketRegionTest, DenseOutlinesKeepClearanceAndCoverageWithinTheTolerance) {
  const double t = kOutlineSimplifyTolerance;
  std::vector<DenseCase> cases;
  cases.push_back({"circle of 16,384 vertices, concentric",
                   SvgGeometry{{pocket_testing::circle_path(150, 100, 50, 16384)}, 300, 200},
                   PocketStrategy::concentric, 0, 2.997561, 0.0717});
  cases.push_back(
      {"wavy outline of 8,192 vertices round a hole of 4,096, raster",
       SvgGeometry{{wavy_path(150, 100, 45, 8192), pocket_testing::circle_path(150, 100, 12, 4096)}, 300, 200},
       PocketStrategy::raster, 0.5, 3.497955, 0.0013});
  // The braces build a whole temporary case, design copy included, before push_back can move the
  // vector's storage.
  cases.push_back({"the same, spiral", cases.back().design, PocketStrategy::spiral, 0, 2.997797, 0.0721});
  for (const DenseCase& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = pocket_settings(6, 1.2);
    s.pocketStrategy = c.strategy;
    s.pocketStockAllowance = c.stock;
    const double r = 3;
    auto geometry = pocket_testing::prepare(c.design, s);
    ASSERT_TRUE(geometry);
    ASSERT_EQ(geometry->regions.size(), 1u);
    auto out = pocket_regions(*geometry, s);
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_FALSE(out->empty());

    const BvhNode& wall = *geometry->bvhs.front();
    double nearest = INFINITY;
    Rings tracks;
    for (const CutContour& contour : *out) {
      const std::vector<Point2D>& p = contour.points;
      for (std::size_t i = 0; i < p.size(); ++i) {
        // On an open contour the last point is paired with itself, so its middle is the same point
        // and no closing edge is made up.
        const Point2D& q = contour.closed ? p[(i + 1) % p.size()] : p[std::min(i + 1, p.size() - 1)];
        for (const Point2D& sample : {p[i], Point2D{(p[i].x + q.x) / 2, (p[i].y + q.y) / 2}}) {
          // Distance alone cannot tell inside from outside; an odd number of crossings shows that
          // the sample is inside the wall.
          EXPECT_EQ(count_ray_crossings(sample, wall) % 2, 1u);
          nearest = std::min(nearest, std::sqrt(boundary_distance_squared(wall, sample, INFINITY)));
        }
      }
      Ring track = p;
      // The tracks are swept as open paths, so a closed contour needs its first point again or its
      // last edge would count as uncut.
      if (contour.closed) track.push_back(p.front());
      tracks.push_back(std::move(track));
    }
    EXPECT_GE(nearest, c.nearest_before - t);

    Rings outline{geometry->regions.front().outer};
    outline.insert(outline.end(), geometry->regions.front().holes.begin(), geometry->regions.front().holes.end());
    // Shrinking by radius plus stock and growing back by the radius gives what the round tool can
    // reach. Corners it cannot enter drop out and do not count as uncut.
    auto centre = offset_closed_paths(outline, -(r + c.stock));
    ASSERT_TRUE(centre.ok());
    auto reach = offset_closed_paths(*centre, r);
    auto swept = buffer_open_paths(tracks, r);
    ASSERT_TRUE(reach.ok() && swept.ok());
    auto uncut = difference_paths(*reach, *swept);
    ASSERT_TRUE(uncut.ok());
    // The circle's wall is about 314 mm long, so there the uncut area may grow by about 314 times
    // the tolerance.
    EXPECT_LE(total_area(*uncut), c.uncut_before + t * outline_length(outline));
  }
}

}  // namespace
}  // namespace carvolane
