/*
 * Checks the steps a pocket is built from, one at a time: inward levels and their order, raster
 * lines, resampling and clipping, the rest area, spiral and morph chains, and clean-up rings.
 * Hand-made rings repeat their first point at the end, and the helpers that walk edges depend on
 * it. Expected values are either worked out from simple shapes or computed a plainer, slower way,
 * such as chained offsets or a full sweep. The last two tests run whole pockets and compare
 * hashes, so a changed coordinate bit or a changed contour order fails them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "cam/pocket/cleanup.hpp"
#include "cam/pocket/concentric.hpp"
#include "cam/pocket/pocket.hpp"
#include "cam/pocket/raster.hpp"
#include "cam/pocket/rest_area.hpp"
#include "cam/pocket/spiral.hpp"
#include "geometry/polygon_ops.hpp"
#include "pocket_fixtures.hpp"

namespace carvolane {
namespace {

using pocket_testing::pocket_settings;

// The clockwise form keeps corner (x0, y0) first and visits the others in reverse. Tests use it
// for islands, whose rings must wind against the outer one.
Ring rect(double x0, double y0, double x1, double y1, bool clockwise = false) {
  Ring r{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (clockwise) r = Ring{r[0], r[3], r[2], r[1]};
  r.push_back(r.front());
  return r;
}

// Gives segments + 1 points. The vertices lie on the circle, so the edges run slightly inside it:
// by about 0.006 mm for radius 20 and 128 segments.
Ring circle(double cx, double cy, double radius, int segments = 128) {
  Ring r;
  for (int i = 0; i < segments; ++i) {
    const double a = 2 * M_PI * i / segments;
    r.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  r.push_back(r.front());
  return r;
}

// Makes one segment for each pair of neighbouring points and adds no closing edge, so a ring that
// does not repeat its first point would leave a gap in the boundary. Writing i + 1 < size also
// keeps an empty ring from wrapping the unsigned count.
SegmentBvh tree_of(const Rings& rings) {
  std::vector<Segment> segments;
  for (const Ring& ring : rings) {
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) segments.push_back({ring[i], ring[i + 1]});
  }
  return build_segment_bvh(std::move(segments));
}

Bounds bounds_of(const Ring& r) { return ring_bounds(r); }

// The sum stays signed: islands wind the other way and take their area off the total.
double polyline_area(const Rings& rings) {
  double a = 0;
  for (const Ring& r : rings) a += signed_area(r);
  return a;
}

// ---- Concentric levels and their order ----

TEST(InwardOffsetRings, RectangleLevelsStopWhenTheOffsetIsEmpty) {
  // The levels lie 3 and 4.5 mm inside a 20 x 10 rectangle, which leaves 14 x 4 and 11 x 1. At 6
  // mm the height would be negative, so there is no third level.
  auto levels = inward_offset_rings({rect(0, 0, 20, 10)}, 3, 1.5, pocket_settings(6, 1.5));
  ASSERT_TRUE(levels.ok());
  ASSERT_EQ(levels->size(), 2u);
  const Bounds first = bounds_of((*levels)[0].at(0));
  const Bounds second = bounds_of((*levels)[1].at(0));
  EXPECT_NEAR(first.max_x - first.min_x, 14, 1e-3);
  EXPECT_NEAR(first.max_y - first.min_y, 4, 1e-3);
  EXPECT_NEAR(second.max_x - second.min_x, 11, 1e-3);
  EXPECT_NEAR(second.max_y - second.min_y, 1, 1e-3);
}

// Levels are offset one from another and simplified in between; neither may
// let a ring drift toward the boundary. Every vertex and every segment middle
// keeps the first level's clearance (less the kernel's slack), and level k
// lies start + k x stepover from the region's own boundary within the chord
// tolerance that one offset by that whole distance allows.
struct LevelDistanceCase {
  // Becomes part of the test's name through the generator below, so it can hold only letters,
  // digits and underscores.
  std::string name;
  Rings rings;
  double start;
  double stepover;
};

class LevelDistance : public ::testing::TestWithParam<LevelDistanceCase> {};

TEST_P(LevelDistance, EveryLevelKeepsItsDistanceFromTheOriginalBoundary) {
  const LevelDistanceCase& c = GetParam();
  // The tool is twice the start distance wide, so the first level is one tool radius from the
  // wall.
  const GeneratorSettings settings = pocket_settings(2 * c.start, c.stepover);
  auto levels = inward_offset_rings(c.rings, c.start, c.stepover, settings);
  ASSERT_TRUE(levels.ok()) << levels.error();
  // From the second level on a ring is offset from another ring, so at least three levels are
  // needed for drift to build up over more than one step.
  ASSERT_GE(levels->size(), 3u);
  const SegmentBvh boundary = tree_of(c.rings);
  for (std::size_t k = 0; k < levels->size(); ++k) {
    // For the dense circle, level 2 should lie 3 + 2 x 1.2 = 5.4 mm from the boundary.
    const double wanted = c.start + static_cast<double>(k) * c.stepover;
    ASSERT_FALSE((*levels)[k].empty());
    for (const Ring& ring : (*levels)[k]) {
      for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        // Simplifying replaces a run of vertices by a straight chord, and a chord strays furthest
        // from a curve near its middle. Vertices alone would not show it.
        const Point2D middle{(ring[i].x + ring[i + 1].x) / 2, (ring[i].y + ring[i + 1].y) / 2};
        for (const Point2D& p : {ring[i], middle}) {
          const double d = std::sqrt(boundary_distance_squared(*boundary, p, 1e18));
          // The tolerance grows with the whole distance from the boundary, not with the stepover,
          // so errors may not add up from one level to the next beyond this.
          const double chord = kChordToleranceFraction * wanted;
          ASSERT_GE(d, c.start - 0.01) << "level " << k << " at (" << p.x << ", " << p.y << ")";
          ASSERT_GE(d, wanted - chord - 0.01) << "level " << k << " at (" << p.x << ", " << p.y << ")";
          ASSERT_LE(d, wanted + chord + 0.01) << "level " << k << " at (" << p.x << ", " << p.y << ")";
        }
      }
    }
  }
}

// Has four reflex corners, such as (10, 10). Points at equal distance from such a corner form an
// arc, so an offset with a sharp corner there would be about 1.41 times too far away and break the
// upper limit.
Ring plus_shape() {
  Ring r{{10, 0},  {20, 0},  {20, 10}, {30, 10}, {30, 20}, {20, 20},
         {20, 30}, {10, 30}, {10, 20}, {0, 20},  {0, 10},  {10, 10}};
  r.push_back(r.front());
  return r;
}

// Takes the ring by value and turns its winding round; the repeated end point keeps it closed.
Ring reversed(Ring r) {
  std::reverse(r.begin(), r.end());
  return r;
}

// The shapes stress different things: very many tiny edges, an island ring that grows while the
// outer ring shrinks, and reflex corners that need arcs.
INSTANTIATE_TEST_SUITE_P(
    Shapes, LevelDistance,
    ::testing::Values(LevelDistanceCase{"dense_circle", {circle(0, 0, 50, 16384)}, 3, 1.2},
                      LevelDistanceCase{
                          "square_with_round_island", {rect(0, 0, 60, 60), reversed(circle(30, 30, 8, 2048))}, 3, 1.2},
                      LevelDistanceCase{"reflex_corners", {plus_shape()}, 1, 0.7}),
    [](const auto& shape) { return shape.param.name; });

TEST(InwardOffsetRings, LevelsEqualOffsettingEachLevelUntilNothingIsLeft) {
  // The levels as plain chained offsets give them, each simplified as the
  // levels are, until an offset comes back empty.
  const auto chained = [](const Rings& rings, double start, double stepover) {
    // The slow reference: it makes every offset in turn and finds the end only by coming upon an
    // empty result.
    std::vector<RingLevel> levels;
    for (double d = start;; d += stepover) {
      // Only the first level is offset from the region itself, by the start distance. Later ones
      // move the previous, already simplified level in by one stepover.
      auto offset = levels.empty() ? offset_closed_paths(rings, -d) : offset_closed_paths(levels.back(), -stepover);
      // The simplifying tolerance follows the total distance d, not the step just taken. With
      // start 1.5 and stepover 1.2 it is scaled by 1.5, 2.7, 3.9 and so on.
      auto level = simplify_closed_paths(*offset, 0.25 * kChordToleranceFraction * d);
      if (level->empty()) break;
      levels.push_back(std::move(*level));
    }
    return levels;
  };
  struct Case {
    const char* name;
    Rings rings;
    double start;
    double stepover;
  };
  // The cases differ in how the levels end. The strip is 2.5 mm high, so it has levels at 1 and
  // 1.2 mm and none at 1.4. Of the two lobes the smaller vanishes first, while the larger goes on
  // alone.
  const Case cases[] = {
      {"8 mm circle", {circle(5, 5, 4, 24)}, 1.5, 1.2},
      {"circle whose last level is a speck", {circle(0, 0, 3.0005, 48)}, 1, 1},
      {"thin strip", {rect(0, 0, 40, 2.5)}, 1, 0.2},
      {"frame around an island", {rect(0, 0, 30, 20), rect(10, 8, 20, 12, true)}, 1.5, 1.2},
      {"two lobes", {circle(0, 0, 6, 64), circle(20, 0, 2.5, 32)}, 1, 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto levels = inward_offset_rings(c.rings, c.start, c.stepover, pocket_settings(2 * c.start, c.stepover));
    ASSERT_TRUE(levels.ok());
    const std::vector<RingLevel> expected = chained(c.rings, c.start, c.stepover);
    ASSERT_EQ(levels->size(), expected.size());
    // The rings are compared with ==, without a tolerance: the same points in the same order.
    for (std::size_t l = 0; l < expected.size(); ++l) EXPECT_TRUE((*levels)[l] == expected[l]) << "level " << l;
  }
}

TEST(InwardOffsetRings, RestMachiningStopsPastThePreviousToolsReach) {
  GeneratorSettings s = pocket_settings(2, 1);
  s.pocketPreviousToolDiameter = 6;  // P = 3, flat radius 1: stop once d > 4
  auto levels = inward_offset_rings({rect(0, 0, 100, 100)}, 1, 1, s);
  ASSERT_TRUE(levels.ok());
  // The distances 1, 2, 3 and 4 pass the limit and 5 does not.
  EXPECT_EQ(levels->size(), 4u);
  // A previous diameter of 0 means that there was no earlier tool, so the levels run on to the
  // middle of the square.
  s.pocketPreviousToolDiameter = 0;
  levels = inward_offset_rings({rect(0, 0, 100, 100)}, 1, 1, s);
  EXPECT_EQ(levels->size(), 49u);  // the offset at 50 mm is a point
}

TEST(InwardOffsetRings, InsideOutPutsTheDeepestLevelFirst) {
  GeneratorSettings s = pocket_settings(6, 1.5);
  s.pocketDirection = PocketDirection::insideOut;
  auto levels = inward_offset_rings({rect(0, 0, 20, 10)}, 3, 1.5, s);
  ASSERT_EQ(levels->size(), 2u);
  const Bounds first = bounds_of((*levels)[0].at(0));
  EXPECT_NEAR(first.max_y - first.min_y, 1, 1e-3);
  // link_offset_rings is given no direction. It starts from the first level in the list, so the
  // reversed levels alone make the cut run from the inside out.
  const Rings order = link_offset_rings(*levels, 1.5);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_NEAR(bounds_of(order[0]).max_y - bounds_of(order[0]).min_y, 1, 1e-3);
}

TEST(InwardOffsetRings, RefusesAStepoverThatNeedsTooManyLevels) {
  // The middle is 200 mm from the walls, so a step of 0.01 mm would need about 20,000 levels.
  auto levels = inward_offset_rings({rect(0, 0, 400, 400)}, 0.01, 0.01, pocket_settings(0.02, 0.01));
  ASSERT_FALSE(levels.ok());
  EXPECT_NE(levels.error().find("stepover of 0.01 mm is too small"), std::string::npos) << levels.error();
}

// Every ring of level k + 1 that lies within 1.5 stepovers of a ring of level
// k comes after it, checked against the plain definition of adjacency.
void expect_adjacent_rings_in_level_order(const std::vector<RingLevel>& levels, const Rings& order, double stepover) {
  // The reach is one and a half stepovers, because rings of neighbouring levels lie about one
  // stepover apart and further at corners. The small extra absorbs rounding.
  const double e = 1.5 * stepover + 1e-6;
  // Finds a ring by comparing its points. A ring that is not in the order gets order.size(), past
  // every real place, and the count at the end catches a dropped ring.
  auto position = [&](const Ring& ring) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i] == ring) return i;
    }
    return order.size();
  };
  std::size_t total = 0;
  for (std::size_t l = 0; l < levels.size(); ++l) {
    total += levels[l].size();
    if (l == 0) continue;
    for (const Ring& deeper : levels[l]) {
      for (const Ring& shallower : levels[l - 1]) {
        bool adjacent = false;
        // Distances are measured from the vertices of both rings. A corner of one may lie close to
        // the middle of a long edge of the other, which the other's own vertices would not reveal.
        for (const Point2D& v : shallower) adjacent = adjacent || point_ring_distance(v, deeper) <= e;
        for (const Point2D& v : deeper) adjacent = adjacent || point_ring_distance(v, shallower) <= e;
        if (adjacent) {
          EXPECT_LT(position(shallower), position(deeper));
        }
      }
    }
  }
  // Without this the order checks could pass although a ring of the deepest level had been
  // dropped.
  EXPECT_EQ(order.size(), total);
}

TEST(LinkOffsetRings, IslandFamiliesWaitForTheirNeighbours) {
  // The outer ring shrinks while the island's ring grows. Above and below the island the gap is 10
  // mm, so the two families meet there 5 mm in.
  const Rings rings{rect(0, 0, 40, 30), rect(15, 10, 25, 20, true)};
  auto levels = inward_offset_rings(rings, 1, 1, pocket_settings(2, 1));
  ASSERT_TRUE(levels.ok());
  ASSERT_GE(levels->size(), 3u);
  EXPECT_EQ((*levels)[0].size(), 2u);
  const Rings order = link_offset_rings(*levels, 1);
  expect_adjacent_rings_in_level_order(*levels, order, 1);
  EXPECT_EQ(order.front(), (*levels)[0][0]);
}

TEST(LinkOffsetRings, TwoLobesAreClearedLobeByLobe) {
  // Two 20 mm squares joined by a 4 mm neck: deeper levels split in two.
  const Ring dumbbell{{0, 0},   {20, 0},  {20, 8},  {30, 8},  {30, 0}, {50, 0}, {50, 20},
                      {30, 20}, {30, 12}, {20, 12}, {20, 20}, {0, 20}, {0, 0}};
  // The neck is 4 mm high: 2 mm of it are left at the first level and none at the second, so the
  // rings split after level 0.
  auto levels = inward_offset_rings({dumbbell}, 1, 1, pocket_settings(2, 1));
  ASSERT_TRUE(levels.ok());
  const Rings order = link_offset_rings(*levels, 1);
  expect_adjacent_rings_in_level_order(*levels, order, 1);
  // Once the lobes split, each lobe's rings are cut together: the side of the
  // ring centres changes only once after the split.
  int changes = 0;
  // 0 until the first ring of a single lobe is seen, so that this one does not count as a change
  // of side.
  int side = 0;
  for (const Ring& ring : order) {
    const Bounds b = bounds_of(ring);
    // The ring round both lobes is 48 mm wide at the first level, while a single lobe's ring is at
    // most about 16 mm.
    if (b.max_x - b.min_x > 25) continue;  // rings around both lobes
    // The lobes are centred at x = 10 and x = 40, on either side of the middle at 25.
    const int here = (b.min_x + b.max_x) / 2 < 25 ? -1 : 1;
    if (side != 0 && here != side) ++changes;
    side = here;
  }
  EXPECT_EQ(changes, 1);
}

TEST(LinkOffsetRings, EqualDistancesGoToTheLowerRingNumber) {
  // Two separate level-0 rings at the same distance from the first ring's start.
  std::vector<RingLevel> levels{{rect(0, 0, 2, 2), rect(10, 0, 12, 2), rect(-12, 0, -10, 2)}};
  // The first ring starts at (0, 0), and the nearest corners of the others are (10, 0) and (-10,
  // 0). A fixed rule for such ties keeps the order the same from run to run.
  const Rings order = link_offset_rings(levels, 1);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[1], levels[0][1]);  // 10 mm away, as is the third, which has the higher number
}

// ---- Raster lines ----

struct RasterCase {
  // One row of the line table. The angle is in degrees, and the direction decides whether the list
  // of lines is handed back reversed.
  const char* name;
  double angle;
  bool bidirectional;
  PocketDirection direction;
};

TEST(RasterScanlines, RectangleLinesAndAlternation) {
  const RasterCase cases[] = {
      {"bidirectional", 0, true, PocketDirection::outsideIn},
      {"one way", 0, false, PocketDirection::outsideIn},
      {"inside out", 0, true, PocketDirection::insideOut},
      {"ninety degrees", 90, true, PocketDirection::outsideIn},
  };
  for (const RasterCase& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = pocket_settings(6, 2);
    s.pocketRasterAngle = c.angle;
    s.pocketRasterBidirectional = c.bidirectional;
    s.pocketDirection = c.direction;
    // At 90 degrees the rotated height carries a rounding error of cos(90)
    // and would round up to one line more, so that area is 9 mm wide.
    const Ring area = c.angle == 90 ? rect(0, 0, 9, 20) : rect(0, 0, 20, 10);
    auto lines = raster_scanlines({area}, 2, s);
    ASSERT_TRUE(lines.ok());
    // Lines lie between equal strips, not on the edges. A height of 10 at stepover 2 makes five
    // strips and four lines; 9 rounds up to five strips of 1.8 mm, which also gives four.
    ASSERT_EQ(lines->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      const CutContour& line = (*lines)[i];
      ASSERT_EQ(line.points.size(), 2u);
      EXPECT_FALSE(line.closed);
      // Inside out returns the same lines last to first, so the first line in the list is the one
      // made as number 3.
      const std::size_t generated = c.direction == PocketDirection::insideOut ? 3 - i : i;
      const bool backwards = c.bidirectional && generated % 2 == 1;
      const Point2D& a = line.points[0];
      const Point2D& b = line.points[1];
      if (c.angle == 90) {
        EXPECT_NEAR(a.x, b.x, 1e-9);
        EXPECT_NEAR(std::fabs(b.y - a.y), 20, 1e-9);
        EXPECT_NEAR(a.x, 9 - 1.8 * (generated + 1), 1e-9);  // the rotated frame runs along -x
        EXPECT_EQ(b.y > a.y, !backwards);
      } else {
        EXPECT_NEAR(a.y, 2.0 * (generated + 1), 1e-9);
        EXPECT_NEAR(a.y, b.y, 1e-12);
        EXPECT_NEAR(std::fabs(b.x - a.x), 20, 1e-9);
        EXPECT_EQ(b.x > a.x, !backwards);
      }
    }
  }
}

TEST(RasterScanlines, AlternationCountsSegmentsAcrossAUShape) {
  // A U: two 5 mm arms over a 4 mm base; a line through the arms gives two segments.
  const Ring u{{0, 0}, {15, 0}, {15, 20}, {10, 20}, {10, 4}, {5, 4}, {5, 20}, {0, 20}, {0, 0}};
  GeneratorSettings s = pocket_settings(6, 2);
  auto lines = raster_scanlines({u}, 2, s);
  ASSERT_TRUE(lines.ok());
  // The direction turns after every segment, not after every line, so the two arms on one line are
  // cut in opposite directions.
  bool expected_forward = true;
  int two_segment_lines = 0;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    const CutContour& l = (*lines)[i];
    EXPECT_EQ(l.points[1].x > l.points[0].x, expected_forward) << i;
    expected_forward = !expected_forward;
    // Both segments of one line share the same y, so comparing each segment with the next counts a
    // line through both arms once.
    if (i + 1 < lines->size() && (*lines)[i + 1].points[0].y == l.points[0].y) ++two_segment_lines;
  }
  EXPECT_EQ(two_segment_lines, 8);  // y = 4 .. 18 cross both arms (y = 4 lies on the base's top)
}

TEST(RasterScanlines, ThinAreaGetsNoLineAndTinyStepoverIsRefused) {
  GeneratorSettings s = pocket_settings(6, 2);
  // An area 1.5 mm high is a single strip at stepover 2, and a line is placed only between two
  // strips. An empty list is a valid result here, not an error.
  auto lines = raster_scanlines({rect(0, 0, 20, 1.5)}, 2, s);
  ASSERT_TRUE(lines.ok());
  EXPECT_TRUE(lines->empty());
  // 2000 mm at 0.01 mm would mean about 200,000 lines.
  lines = raster_scanlines({rect(0, 0, 2000, 2000)}, 0.01, s);
  ASSERT_FALSE(lines.ok());
  EXPECT_NE(lines.error().find("raster lines"), std::string::npos);
}

TEST(RasterScanlines, SweepMatchesEveryEdgeOnEveryLine) {
  const std::string file = std::string(CARVOLANE_TEST_DATA_DIR) + "/sign_glyph_rings.txt";
  Rings area;
  for (const SvgPath& p : pocket_testing::sign_glyphs(file).paths) {
    Ring r = p.points;
    // The paths read from the file do not repeat their first point, so it is added to close each
    // ring.
    r.push_back(r.front());
    area.push_back(r);
  }
  for (const double angle : {0.0, 17.0, 90.0, 135.0}) {
    SCOPED_TRACE(angle);
    GeneratorSettings s = pocket_settings(6, 1.3);
    s.pocketRasterAngle = angle;
    auto lines = raster_scanlines(area, 1.3, s);
    ASSERT_TRUE(lines.ok());
    // Keeps the midpoint check below from passing on an empty or nearly empty result.
    ASSERT_GT(lines->size(), 500u);
    // Each segment's midpoint lies inside the area (even-odd) and its ends on it.
    std::vector<Point2D> mids;
    for (const CutContour& l : *lines) {
      // The middle is tested rather than the ends, since the ends lie on the outline, where
      // rounding decides whether a point counts as inside. A segment joined across a gap would
      // tend to have its middle outside.
      mids.push_back({(l.points[0].x + l.points[1].x) / 2, (l.points[0].y + l.points[1].y) / 2});
    }
    const std::vector<bool> inside = points_in_rings(mids, area);
    for (std::size_t i = 0; i < inside.size(); ++i) EXPECT_TRUE(inside[i]) << i;
  }
}

// ---- Ring clipping and resampling ----

TEST(ResamplePolyline, EqualStepsAndDistances) {
  // The spacing is an upper limit: 1 / 0.3 is 3.33, rounded up to four equal steps of 0.25 mm, so
  // there are five points with both ends kept.
  auto r = resample_polyline({{0, 0}, {1, 0}}, 0.3);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->points.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(r->points[i].x, 0.25 * i);
    EXPECT_DOUBLE_EQ(r->distances[i], 0.25 * i);
  }
  // A million mm at 0.05 mm would need 20 million points, which must be refused and not allocated.
  r = resample_polyline({{0, 0}, {1e6, 0}}, 0.05);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("points"), std::string::npos);
}

TEST(ClipRingsToArea, WholeRingsStayClosedAndCrossingRingsBecomeRuns) {
  const Rings area{rect(0, 0, 20, 20)};
  const Ring inside = rect(2, 2, 8, 8);
  // Leaves the area by only 0.04 mm, within the slack of 0.05 mm that the check on x below also
  // grants, so it has to stay whole and closed.
  const Ring just_outside = rect(-0.04, 2, 8, 8);
  const Ring crossing = rect(10, 5, 30, 15);  // starts inside, leaves and comes back
  auto out = clip_rings_to_area({inside, just_outside, crossing}, area, 0.5);
  ASSERT_TRUE(out.ok());
  // The crossing ring must come back as one run. Its inside part goes through the ring's first
  // point, and cutting it there would give a fourth contour.
  ASSERT_EQ(out->size(), 3u);
  EXPECT_TRUE((*out)[0].closed);
  EXPECT_EQ((*out)[0].points, inside);
  EXPECT_TRUE((*out)[1].closed);
  EXPECT_FALSE((*out)[2].closed);
  for (const Point2D& p : (*out)[2].points) EXPECT_LE(p.x, 20.05 + 1e-9);
  // The run passes the ring's first point (10, 5): it holds about 10 + 10 + 10 mm of the ring.
  EXPECT_GT((*out)[2].points.size(), 55u);

  // An empty area lets nothing through, whereas no area at all, given as nullopt below, means no
  // clipping.
  auto none = clip_rings_to_area({inside}, Rings{}, 0.5);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  auto whole = clip_rings_to_area({crossing}, std::nullopt, 0.5);
  ASSERT_EQ(whole->size(), 1u);
  EXPECT_TRUE((*whole)[0].closed);
}

TEST(RingParityIndex, AnswersExactlyAsThePlainTest) {
  const std::string file = std::string(CARVOLANE_TEST_DATA_DIR) + "/sign_glyph_rings.txt";
  Rings rings;
  std::vector<Point2D> points;
  for (const SvgPath& p : pocket_testing::sign_glyphs(file).paths) {
    rings.push_back(p.points);
    points.insert(points.end(), p.points.begin(), p.points.end());  // vertices: the hard cases
  }
  // The fixed seed repeats the same points on every run with the same standard library, so a
  // failing index can be looked at again.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(0, 310), y(40, 170);
  for (int i = 0; i < 20000; ++i) points.push_back({x(random), y(random)});
  // The list starts with the outline's vertices, so these points share a y with one. A level ray
  // from them can pass exactly through a vertex, where two edges meet and a crossing is easily
  // counted twice or missed.
  for (int i = 0; i < 200; ++i) points.push_back({x(random), points[i].y});  // level with vertices
  const std::vector<bool> plain = points_in_rings(points, rings);
  const RingParityIndex index(rings);
  std::size_t inside = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    ASSERT_EQ(index.contains(points[i]), plain[i]) << i;
    inside += plain[i] ? 1 : 0;
  }
  // Two tests that both answered "outside" everywhere would agree, so a fair number of points must
  // be inside.
  EXPECT_GT(inside, 1000u);
}

// ---- Rest machining area ----

TEST(RestMachiningArea, RectangleLeavesFourCornerPatches) {
  const Rings rings{rect(0, 0, 40, 20)};
  // The centre area of the 4 mm tool runs from (2, 2) to (38, 18). The earlier tool, of radius 5,
  // could not get into the corners of the region.
  auto centre = offset_closed_paths(rings, -2);
  auto rest = rest_machining_area(rings, *centre, 2, 0, 5);
  ASSERT_TRUE(rest.ok());
  ASSERT_EQ(rest->size(), 4u);
  const Point2D corners[] = {{2, 2}, {38, 2}, {38, 18}, {2, 18}};
  for (const Point2D& corner : corners) {
    int near = 0;
    for (const Ring& patch : *rest) {
      const Bounds b = ring_bounds(patch);
      // Measured from the middle of a patch's box to the centre area's corner. Exactly one patch
      // must be near each corner, so two patches in one corner and none in another would fail.
      if (std::hypot((b.min_x + b.max_x) / 2 - corner.x, (b.min_y + b.max_y) / 2 - corner.y) < 4) ++near;
      EXPECT_LT(b.max_x - b.min_x, 6);
    }
    EXPECT_EQ(near, 1);
  }
  // The first three points lie 0.01 mm inside the centre area at the middle of a wall, where
  // rounding could leave thin slivers; the last is the middle of the region.
  const std::vector<bool> on_walls = points_in_rings({{20, 2.01}, {20, 17.99}, {2.01, 10}, {20, 10}}, *rest);
  for (const bool inside : on_walls) EXPECT_FALSE(inside);
}

// The earlier 10 mm tool does not fit into a slot 8 mm high.
TEST(RestMachiningArea, SlotTooNarrowForThePreviousToolIsClearedWhole) {
  const Rings rings{rect(0, 0, 60, 8)};
  auto centre = offset_closed_paths(rings, -3);
  auto rest = rest_machining_area(rings, *centre, 3, 0, 5);
  ASSERT_TRUE(rest.ok());
  // Nothing was cut before, so the rest area has to equal the whole centre area: 54 x 2 mm, or 108
  // square mm.
  EXPECT_NEAR(polyline_area(*rest), polyline_area(*centre), 0.01);
}

TEST(RestMachiningArea, AllowanceKeepsStraightWallsEmpty) {
  const Rings rings{rect(0, 0, 40, 20)};
  // The inset is the 2 mm radius plus 0.5 mm of stock, and the probe at y = 2.51 lies 0.01 mm
  // inside it. A strip left along the straight wall would be found there.
  auto centre = offset_closed_paths(rings, -2.5);
  auto rest = rest_machining_area(rings, *centre, 2, 0.5, 5);
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(rest->size(), 4u);
  const std::vector<bool> wall = points_in_rings({{20, 2.51}}, *rest);
  EXPECT_FALSE(wall[0]);
}

// ---- Spiral chains and morph paths ----

TEST(ChainOffsetRings, CircleGivesOneChainStartingNearEachEnd) {
  const Rings rings{circle(0, 0, 20)};
  const SegmentBvh tree = tree_of(rings);
  auto levels = inward_offset_rings(rings, 3, 2, pocket_settings(6, 2));
  ASSERT_TRUE(levels.ok());
  const std::size_t level_count = levels->size();
  // The 4 is two stepovers and the 3 is the tool radius. The levels run from 3 to 19 mm in steps
  // of 2, so the chain should hold nine rings.
  const std::vector<RingChain> chains = chain_offset_rings(*levels, 4, *tree, 3);
  ASSERT_EQ(chains.size(), 1u);
  ASSERT_EQ(chains[0].rings.size(), level_count);
  for (std::size_t i = 1; i < chains[0].rings.size(); ++i) {
    const Ring& ring = chains[0].rings[i];
    const Point2D end = chains[0].rings[i - 1].back();
    // Each ring is turned to start at a new vertex, and it must still end where it starts after
    // that.
    EXPECT_EQ(ring.front(), ring.back());
    double nearest = INFINITY;
    for (const Point2D& v : ring) nearest = std::min(nearest, std::hypot(v.x - end.x, v.y - end.y));
    // The start has to be the vertex nearest to where the ring before ended, which keeps the link
    // between two laps short.
    EXPECT_DOUBLE_EQ(std::hypot(ring.front().x - end.x, ring.front().y - end.y), nearest);
  }
}

TEST(ChainOffsetRings, IslandAndNeckStartChainsOfTheirOwn) {
  const Rings rings{rect(0, 0, 40, 30), rect(15, 10, 25, 20, true)};
  const SegmentBvh tree = tree_of(rings);
  auto levels = inward_offset_rings(rings, 1, 1, pocket_settings(2, 1));
  const std::vector<RingChain> chains = chain_offset_rings(*levels, 2, *tree, 1);
  ASSERT_GE(chains.size(), 2u);
  for (const RingChain& chain : chains) {
    for (std::size_t i = 1; i < chain.rings.size(); ++i) {
      // The straight link from the end of one ring to the start of the next is itself cut, so it
      // must keep the 1 mm tool radius from walls and island. Where that is impossible a new chain
      // has to begin.
      EXPECT_TRUE(path_keeps_clearance(*tree, {chain.rings[i - 1].back(), chain.rings[i].front()}, 1));
    }
  }
}

TEST(MorphRingChain, CloseRingsBlendFarRingsStepAcross) {
  const Rings outer_only{circle(0, 0, 12)};
  const SegmentBvh tree = tree_of(outer_only);
  const Ring outer = circle(0, 0, 10);
  const Ring inner = circle(0, 0, 9);
  // The rings are 1 mm apart, which is less than 1.8, so the path is blended from one to the
  // other; with the limit at 0.5 further down it is not.
  auto blended = morph_ring_chain({outer, inner}, 1.8, 0.5, *tree, 1);
  ASSERT_TRUE(blended.ok());
  // Outer lap, then a blending lap whose radius falls steadily, then the inner lap.
  double longest_step = 0;
  for (std::size_t i = 1; i < blended->size(); ++i) {
    longest_step = std::max(longest_step,
                            std::hypot((*blended)[i].x - (*blended)[i - 1].x, (*blended)[i].y - (*blended)[i - 1].y));
  }
  // The edges of the outer ring are about 0.49 mm long. A direct jump across the 1 mm gap would be
  // longer than 0.6 and show here.
  EXPECT_LT(longest_step, 0.6);
  EXPECT_NEAR(std::hypot(blended->back().x, blended->back().y), 9, 1e-9);

  auto stepped = morph_ring_chain({outer, inner}, 0.5, 0.5, *tree, 1);
  ASSERT_TRUE(stepped.ok());
  // A step across adds no points: the two rings simply follow each other, 129 points each.
  EXPECT_EQ(stepped->size(), outer.size() + inner.size());
  // With no second ring there is nothing to blend into, and the ring comes back unchanged.
  auto single = morph_ring_chain({outer}, 1.8, 0.5, *tree, 1);
  EXPECT_EQ(*single, outer);
}

// ---- Clean-up rings ----

TEST(LeftoverCleanupRings, CoverWhatWasNotSweptAndOnlyThat) {
  const Rings rings{rect(0, 0, 30, 20)};
  // An empty sweep means that nothing has been cut, so the whole region is left over and has to
  // get rings.
  auto nothing_swept = leftover_cleanup_rings(rings, 2, 0, 2, false, 0, {});
  ASSERT_TRUE(nothing_swept.ok());
  EXPECT_FALSE(nothing_swept->empty());

  auto all = offset_closed_paths(rings, 1);  // more than the whole region
  auto swept_all = leftover_cleanup_rings(rings, 2, 0, 2, false, 0, *all);
  ASSERT_TRUE(swept_all.ok());
  EXPECT_TRUE(swept_all->empty());

  // The 4 mm tool does not fit into 3 mm, so there is no centre area. Although nothing was swept,
  // no ring may be made.
  auto narrow = leftover_cleanup_rings({rect(0, 0, 30, 3)}, 2, 0, 2, false, 0, {});
  ASSERT_TRUE(narrow.ok());
  EXPECT_TRUE(narrow->empty());
}

TEST(LeftoverCleanupRings, SeedsComeOnlyFromTheToolCentreArea) {
  // After a 10 mm tool the 4 mm tool's leftover lies in the corners, outside
  // its own centre area: no seeds, no rings (the rest area's rings cut it).
  const Rings rings{rect(0, 0, 40, 20)};
  auto corners = leftover_cleanup_rings(rings, 2, 0, 2, true, 5, {});
  ASSERT_TRUE(corners.ok());
  EXPECT_TRUE(corners->empty());

  // A boundary pass alone leaves the middle, which clean-up rings then fill
  // from inside the centre area.
  auto centre = offset_closed_paths(rings, -2);
  // One lap of the tool along the centre ring clears the outer 4 mm and leaves a block of 32 x 12
  // mm in the middle.
  auto swept = buffer_open_paths(*centre, 2);
  auto middle = leftover_cleanup_rings(rings, 2, 0, 2, false, 0, *swept);
  ASSERT_TRUE(middle.ok());
  ASSERT_FALSE(middle->empty());
  for (const CutContour& c : *middle) {
    EXPECT_TRUE(c.closed);
    for (const Point2D& p : c.points) {
      // The smallest of the four wall distances, each less the 2 mm tool radius, so a point too
      // near any wall gives a negative number.
      EXPECT_GE(std::min({p.x - 2, 38 - p.x, p.y - 2, 18 - p.y}), -1e-3);
    }
  }
}

// Measures to the edges, not just to the points. Closed contours must repeat their first point,
// since no closing edge is added, and an empty list gives infinity.
double distance_to_contours(const Point2D& p, const std::vector<CutContour>& contours) {
  double best = INFINITY;
  for (const CutContour& c : contours) {
    for (std::size_t i = 0; i + 1 < c.points.size(); ++i) {
      const Point2D& a = c.points[i];
      const Point2D& b = c.points[i + 1];
      const double ux = b.x - a.x;
      const double uy = b.y - a.y;
      const double l2 = ux * ux + uy * uy;
      // The position along the edge is clamped to its two ends. An edge of length zero, from a
      // repeated point, would divide by zero and uses its first end instead.
      const double t = l2 > 0 ? std::clamp(((p.x - a.x) * ux + (p.y - a.y) * uy) / l2, 0.0, 1.0) : 0.0;
      best = std::min(best, std::hypot(p.x - a.x - t * ux, p.y - a.y - t * uy));
    }
  }
  return best;
}

// The clearing paths the concentric strategy gives a region: every level's rings.
Rings concentric_paths(const Rings& rings, double r, double stock, double stepover) {
  GeneratorSettings s = pocket_settings(2 * r, stepover);
  s.finishStockAllowance = stock;
  auto levels = inward_offset_rings(rings, r + stock, stepover, s);
  // An EXPECT, because this function returns a value; after a failure it hands back an empty list.
  EXPECT_TRUE(levels.ok());
  Rings out;
  if (levels.ok()) {
    for (const RingLevel& level : *levels) out.insert(out.end(), level.begin(), level.end());
  }
  return out;
}

void expect_same_contours(const std::vector<CutContour>& a, const std::vector<CutContour>& b) {
  // ASSERT stops only this helper, not the test that called it, but it keeps the loop from reading
  // past the shorter list.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].closed, b[i].closed);
    EXPECT_TRUE(a[i].points == b[i].points) << "contour " << i;
  }
}

// Compares the full way, which sweeps all paths and looks for what is left, with the quick way,
// which may first decide from the paths alone that nothing can be left. Both must give the same
// contours.
TEST(LeftoverCleanupRings, SkippingTheSweepGivesExactlyTheSweptResult) {
  struct Case {
    const char* name;
    Rings rings;
    double r;
    double stock;
    double stepover;
    bool raster;
    double previous_radius;
    // Whether the quick check should be sure that nothing is left. It may say no although the full
    // way then finds nothing either, so both this and expect_rings can be false.
    bool expect_skipped;
    bool expect_rings;
  };
  Ring eight_mm = circle(5, 5, 4, 24);
  Ring four_mm = circle(2.5, 2.5, 2, 24);
  // In the rectangle at stepover 4 the rings lie 2 and 6 mm from the wall and sweep up to 8 mm, so
  // a strip 4 mm high stays uncut in the middle and needs clean-up rings.
  const Case cases[] = {
      {"8 mm circle, 3 mm tool", {eight_mm}, 1.5, 0, 1.2, false, 0, true, false},
      {"4 mm circle, 3 mm tool, wide stepover", {four_mm}, 1.5, 0, 1.5, false, 0, true, false},
      {"8 mm circle with stock left on the wall", {eight_mm}, 1.5, 0.3, 1.2, false, 0, true, false},
      {"frame around an island", {rect(0, 0, 30, 20), rect(10, 8, 20, 12, true)}, 1.5, 0, 1.2, false, 0, true, false},
      {"raster across a circle", {circle(10, 10, 8, 48)}, 1.5, 0, 1.2, true, 0, true, false},
      {"rectangle at the widest stepover", {rect(0, 0, 30, 20)}, 2, 0, 4, false, 0, false, true},
      {"raster at the widest stepover", {rect(0, 0, 30, 20)}, 2, 0, 4, true, 0, false, false},
      {"corners after a larger tool", {rect(0, 0, 40, 20)}, 2, 0, 2, false, 5, false, false},
      {"a tool too large for the bounds", {circle(20, 20, 18, 96)}, 5, 0, 2, false, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto centre = offset_closed_paths(c.rings, -(c.r + c.stock));
    ASSERT_TRUE(centre.ok());
    Rings paths;
    if (c.raster) {
      auto lines = raster_scanlines(*centre, c.stepover, pocket_settings(2 * c.r, c.stepover));
      ASSERT_TRUE(lines.ok());
      for (const CutContour& line : *lines) paths.push_back(line.points);
      // The ring round the centre area is added because the lines end on it and leave scallops
      // along the wall between them.
      paths.insert(paths.end(), centre->begin(), centre->end());
    } else {
      paths = concentric_paths(c.rings, c.r, c.stock, c.stepover);
    }
    const bool rest = c.previous_radius > 0;
    auto swept = buffer_open_paths(paths, c.r);
    ASSERT_TRUE(swept.ok());
    auto full = leftover_cleanup_rings(c.rings, c.r, c.stock, c.stepover, rest, c.previous_radius, *swept);
    // Takes the centre area and the bare paths, not the swept area that the call above needs.
    auto quick =
        leftover_cleanup_rings_after(c.rings, *centre, c.r, c.stock, c.stepover, rest, c.previous_radius, paths);
    ASSERT_TRUE(full.ok()) << full.error();
    ASSERT_TRUE(quick.ok()) << quick.error();
    EXPECT_EQ(sweep_leaves_nothing_to_clean(*centre, c.r, paths), c.expect_skipped);
    EXPECT_EQ(!full->empty(), c.expect_rings);
    expect_same_contours(*quick, *full);
  }
}

// Whenever the sweep is said to leave nothing, sweeping it really leaves no
// clean-up ring: circles, ellipses and rectangles of many sizes under tools
// and stepovers from fine to the widest.
TEST(LeftoverCleanupRings, NothingToCleanIsOnlySaidWhereTheSweepLeavesNothing) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  int said = 0, not_said = 0;
  for (int i = 0; i < 300; ++i) {
    const double r = 0.4 + 2.6 * unit(rng);
    // Runs from 0.3 to 2.1 times the radius and is cut off at the full tool width, so a share of
    // the cases sits exactly on the widest stepover.
    const double stepover = std::min(2 * r, (0.3 + 1.8 * unit(rng)) * r);
    // At least 0.2 mm more than the tool's width. Multiplying two random numbers favours small
    // shapes, where the last rings are close to vanishing.
    const double size = 2 * r + 0.2 + 20 * unit(rng) * unit(rng);
    const double aspect = 0.3 + 0.7 * unit(rng);
    Ring outline;
    const int shape = i % 3;
    if (shape == 2) {
      // Adding the tool's diameter keeps even a flat rectangle high enough for the tool to enter.
      outline = rect(0, 0, size, size * aspect + 2 * r);
    } else {
      const int segments = 12 + static_cast<int>(60 * unit(rng));
      for (int k = 0; k < segments; ++k) {
        const double a = 2 * M_PI * k / segments;
        // Shape 0 is a circle and shape 1 an ellipse, whose shorter radius gets the tool radius
        // added so that the tool still fits.
        outline.push_back({size * std::cos(a), (shape == 0 ? size : size * aspect + r) * std::sin(a)});
      }
      outline.push_back(outline.front());
    }
    const Rings rings{outline};
    auto centre = offset_closed_paths(rings, -r);
    ASSERT_TRUE(centre.ok());
    if (centre->empty()) continue;
    const Rings paths = concentric_paths(rings, r, 0, stepover);
    // A "no" needs no further check: it only means that the sweep has to be done. A wrong "yes"
    // would leave material standing, and that is what the rest of the loop looks for.
    if (!sweep_leaves_nothing_to_clean(*centre, r, paths)) {
      ++not_said;
      continue;
    }
    ++said;
    auto swept = buffer_open_paths(paths, r);
    ASSERT_TRUE(swept.ok());
    auto full = leftover_cleanup_rings(rings, r, 0, stepover, false, 0, *swept);
    ASSERT_TRUE(full.ok());
    EXPECT_TRUE(full->empty()) << "case " << i << ": r " << r << ", stepover " << stepover << ", size " << size;
  }
  // Both answers have to turn up often enough, or the loop could pass without having tested
  // anything.
  EXPECT_GT(said, 50);
  EXPECT_GT(not_said, 10);
}

// Here the leftover is handed in as measured rings instead of being worked out from a sweep, and
// it must be cut down to what this tool can and should still reach.
TEST(LeftoverCleanupRings, MeasuredLeftoverIsCoveredWithinTheReachOnly) {
  struct Case {
    const char* name;
    Rings uncut;
    double previous_radius;
    bool expect_rings;
  };
  // A block given as rows of cells that touch edge to edge, the way a grid reports it.
  const Rings block{rect(12, 6, 18, 8), rect(12, 8, 18, 12), rect(11.5, 12, 18, 14)};
  // The second block lies beyond the 40 x 20 region. The third is in its middle, where a tool of
  // radius 5 had plenty of room.
  const Case cases[] = {
      {"block in the middle", block, 0, true},
      {"outside the region", {rect(50, 50, 60, 60)}, 0, false},
      {"where the larger tool already cut", {rect(18, 8, 22, 12)}, 5, false},
  };
  const Rings rings{rect(0, 0, 40, 20)};
  const auto centre = offset_closed_paths(rings, -2);
  ASSERT_TRUE(centre.ok()) << centre.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = leftover_cleanup_rings_over(rings, *centre, 2, 0, 2, c.previous_radius > 0, c.previous_radius, c.uncut);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(!out->empty(), c.expect_rings);
    if (!c.expect_rings) continue;
    for (const CutContour& contour : *out) {
      EXPECT_TRUE(contour.closed);
      for (const Point2D& p : contour.points) EXPECT_GE(std::min({p.x - 2, 38 - p.x, p.y - 2, 18 - p.y}), -1e-3);
    }
    // Samples the middles of 0.25 mm cells, starting further left in the wider top row. Each must
    // be within the tool radius of a ring, which means that the tool passes over it.
    for (double y = 6.125; y < 14; y += 0.25) {
      for (double x = y > 12 ? 11.625 : 12.125; x < 18; x += 0.25) {
        EXPECT_LE(distance_to_contours({x, y}, *out), 2.0) << x << ", " << y;
      }
    }
  }
}

// ---- The clearing contours, bit for bit ----

// FNV-1a over every contour's flags, depth and point coordinates.
std::uint64_t contour_hash(const std::vector<CutContour>& contours) {
  std::uint64_t h = 1469598103934665603ull;
  // Each byte is mixed into the running value before it is multiplied, so the order of the bytes
  // counts. Raw bytes are used, so even 0.0 and -0.0 differ here although they compare equal.
  auto mix = [&](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  };
  for (const CutContour& c : contours) {
    // The fields are mixed one by one, not as a whole struct, whose padding bytes could hold
    // anything.
    mix(&c.closed, sizeof c.closed);
    mix(&c.finish_pass, sizeof c.finish_pass);
    mix(&c.depth, sizeof c.depth);
    // A contour without a source is hashed with a number that a real region index will not reach.
    const std::uint32_t source = c.source.value_or(0xffffffffu);
    mix(&source, sizeof source);
    for (const Point2D& p : c.points) {
      mix(&p.x, sizeof p.x);
      mix(&p.y, sizeof p.y);
    }
  }
  return h;
}

// Made before the offset and linking loops were tuned for speed: small parts
// (rings of a few dozen points) and large ones (glyphs, a dense circle) must
// come out as they did, on one worker and on eight.
TEST(PocketClearing, ContoursKeepTheirBits) {
  struct Case {
    const char* name;
    PocketStrategy strategy;
    double tool;
    int design;  // 0: sign glyphs, 1: 2,048-gon, 2: grid of 24-gons
    std::uint64_t hash;
  };
  const std::vector<Case> cases{
      {"sign, concentric 3", PocketStrategy::concentric, 3, 0, 0x032b15b01213b1cdull},
      {"sign, spiral 6", PocketStrategy::spiral, 6, 0, 0x14650fb0739d0383ull},
      {"sign, morph 3", PocketStrategy::morph, 3, 0, 0x743be4f3d27c8b11ull},
      {"dense circle, concentric 6", PocketStrategy::concentric, 6, 1, 0x6d7858326dcf911full},
      {"grid, concentric 3", PocketStrategy::concentric, 3, 2, 0xa32f39ee99b92553ull},
      {"grid, spiral 2", PocketStrategy::spiral, 2, 2, 0x3be46424b81a01b7ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stepover follows the tool: 1.2 mm for the 3 mm tool and 2.4 mm for the 6 mm tool.
    GeneratorSettings s = pocket_settings(c.tool, 0.4 * c.tool);
    s.pocketStrategy = c.strategy;
    SvgGeometry design;
    if (c.design == 0) {
      design = pocket_testing::sign_glyphs(std::string(CARVOLANE_TEST_DATA_DIR) + "/sign_glyph_rings.txt", 0, 8);
    } else if (c.design == 1) {
      design.paths.push_back(pocket_testing::circle_path(150, 100, 60, 2048));
    } else {
      // Eight rows of eight circles, 8 mm wide and 10 mm apart, so they stay separate regions and
      // give eight workers plenty to share.
      for (int i = 0; i < 64; ++i) {
        design.paths.push_back(pocket_testing::circle_path(10.0 * (i % 8) + 5, 10.0 * (i / 8) + 5, 4, 24));
      }
    }
    const auto geometry = pocket_testing::prepare(design, s);
    ASSERT_TRUE(geometry);
    auto one = pocket_regions_on_workers(*geometry, s, 1);
    ASSERT_TRUE(one.ok()) << one.error();
    auto eight = pocket_regions_on_workers(*geometry, s, 8);
    ASSERT_TRUE(eight.ok()) << eight.error();
    // On a mismatch the new hash is printed in the same form as the table's values, ready to be
    // compared with them.
    EXPECT_EQ(contour_hash(*one), c.hash) << std::hex << "0x" << contour_hash(*one);
    // Compared with the single worker's result, not with the table, so a fault in sharing out the
    // work can be told apart from a change in the geometry.
    EXPECT_EQ(contour_hash(*eight), contour_hash(*one));
  }
}

// Made before the finishing ring and the adaptive clean-up took the tool-centre
// ring the clearing had made: with and without a stock allowance, with
// finishing and with adaptive clearing, the contours must come out as before.
TEST(PocketClearing, FinishingAndAdaptiveContoursKeepTheirBits) {
  struct Case {
    const char* name;
    PocketStrategy strategy;
    bool finishing;
    double allowance;
    std::uint64_t hash;
  };
  const std::vector<Case> cases{
      {"concentric, finishing", PocketStrategy::concentric, true, 0, 0xa020c38a5f9ef989ull},
      {"concentric, finishing over 0.3 mm of stock", PocketStrategy::concentric, true, 0.3, 0x25d85b8a005918f1ull},
      {"adaptive", PocketStrategy::adaptive, false, 0, 0x7602173c37259b21ull},
      {"adaptive, finishing over 0.3 mm of stock", PocketStrategy::adaptive, true, 0.3, 0x22415e10fdeed048ull},
  };
  SvgGeometry design =
      pocket_testing::sign_glyphs(std::string(CARVOLANE_TEST_DATA_DIR) + "/sign_glyph_rings.txt", 0, 3);
  // Six circles of 14 mm, 20 mm apart, add simple round pockets beside the first three glyphs.
  for (int i = 0; i < 6; ++i) design.paths.push_back(pocket_testing::circle_path(20.0 * i + 20, 150, 7, 24));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = pocket_settings(3, 1.2);
    s.pocketStrategy = c.strategy;
    s.pocketFinishPass = c.finishing;
    // The allowance moves the clearing rings away from the wall, so the cases at 0.3 and at 0
    // cover finishing rings that differ from the clearing's outermost ring and ones that may
    // coincide with it.
    s.pocketStockAllowance = c.allowance;
    const auto geometry = pocket_testing::prepare(design, s);
    ASSERT_TRUE(geometry);
    auto contours = pocket_regions_on_workers(*geometry, s, 1);
    ASSERT_TRUE(contours.ok()) << contours.error();
    EXPECT_EQ(contour_hash(*contours), c.hash) << std::hex << "0x" << contour_hash(*contours);
  }
}

}  // namespace
}  // namespace carvolane
