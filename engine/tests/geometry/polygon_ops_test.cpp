/*
 * Checks offsetting, buffering, boolean operations, ring closing and point tests on polygons,
 * mostly through areas that can be worked out by hand. The inputs are squares given by centre and
 * side length, with a flag for clockwise holes. Areas are compared with a tolerance because round
 * corners are made of short chords. Input that is not finite or is far too large must come back as
 * an error, whereas empty input gives an empty result.
 */
#include "geometry/polygon_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "ring_helpers.hpp"

namespace carvolane {
namespace {

using testing::explicitly_closed;
using testing::square;
using testing::total_area;

struct OffsetCase {
  const char* name;
  Rings input;
  double delta;
  std::size_t rings;
  // Net area: a clockwise hole counts against the outer ring that contains it.
  double area;
  double tolerance;
};

class OffsetClosedPaths : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(OffsetClosedPaths, GivesTheExpectedAreaAndRingCount) {
  const OffsetCase& c = GetParam();
  auto out = offset_closed_paths(c.input, c.delta);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->size(), c.rings);
  EXPECT_NEAR(total_area(*out), c.area, c.tolerance);
  for (const Ring& r : *out) EXPECT_TRUE(explicitly_closed(r));
}

const double kPi = std::numbers::pi;

// An offset moves each side, so the side length changes by twice the delta: shrinking 10 by 4
// leaves 2, shrinking by 6 leaves nothing, and 2000 shrunk by 0.5 leaves 1999. Growth with round
// corners has the looser tolerance of 0.02, since chords cut slightly inside the true arc.
INSTANTIATE_TEST_SUITE_P(
    Table, OffsetClosedPaths,
    ::testing::Values(
        OffsetCase{"ShrinkPastTheMiddleLeavesNothing", {square(0, 0, 10)}, -6, 0, 0, 0},
        OffsetCase{"ShrinkByFourLeavesTwoByTwo", {square(0, 0, 10)}, -4, 1, 4, 1e-6},
        // Round joins: 100 + 4 sides of 10 x 1 + a full unit circle at the corners.
        OffsetCase{"GrowByOneHasRoundCorners", {square(0, 0, 10)}, 1, 1, 140 + kPi, 0.02},
        OffsetCase{"ZeroReturnsTheInput", {square(0, 0, 10)}, 0, 1, 100, 1e-12},
        OffsetCase{"EmptyInput", {}, 3, 0, 0, 0},
        // Outer grown by 1 (140 + pi), hole of 4 shrunk to 2 (area 4 removed).
        OffsetCase{"GrowingShrinksHoles", {square(0, 0, 10), square(0, 0, 4, true)}, 1, 2, 140 + kPi - 4, 0.02},
        // The library takes the orientation of the lowest ring as outer, so a lone
        // clockwise ring still grows.
        OffsetCase{"LoneClockwiseRingIsTakenAsOuter", {square(0, 0, 10, true)}, 1, 1, 140 + kPi, 0.02},
        OffsetCase{"LargeSquareSmallOffset", {square(5000, -3000, 2000)}, -0.5, 1, 1999.0 * 1999.0, 1e-3}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(OffsetClosedPaths, ResultsAreOrientedOuterCounterClockwiseHolesClockwise) {
  // A negative delta shrinks the outer square from 20 to 18 and widens the hole from 6 to about 8,
  // so both rings survive.
  auto out = offset_closed_paths({square(0, 0, 20), square(0, 0, 6, true)}, -1);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->size(), 2u);
  int outers = 0, holes = 0;
  // Positive signed area means counter-clockwise, so the sign selects which counter is
  // incremented.
  for (const Ring& r : *out) (signed_area(r) > 0 ? outers : holes)++;
  EXPECT_EQ(outers, 1);
  EXPECT_EQ(holes, 1);
}

TEST(OffsetClosedPaths, RoundJoinsFollowTheChordTolerance) {
  // With a chord tolerance of 0.002 x delta the corner arcs of a 50 mm offset
  // lie within 0.1 mm of the true circle, and never outside it.
  auto out = offset_closed_paths({square(0, 0, 10)}, 50);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->size(), 1u);
  const Ring& r = out->front();
  for (const Point2D& p : r) {
    // Clamping gives the nearest point of the original square, which spans -5 to 5. The distance
    // from there should be 50 along the straight sides as well as around the corners, so one check
    // serves for each vertex.
    const double cx = std::clamp(p.x, -5.0, 5.0);
    const double cy = std::clamp(p.y, -5.0, 5.0);
    const double d = std::hypot(p.x - cx, p.y - cy);
    EXPECT_LE(d, 50.0 + 0.002);
    EXPECT_GE(d, 50.0 - 0.1 - 0.002);
  }
  // At radius 50 a chord may stray 0.1 from the arc, which allows a step of about 0.126 radians,
  // or some 50 steps per full turn.
  EXPECT_LT(r.size(), 400u);  // a fixed step per turn, not thousands of points
}

struct RefusedCase {
  const char* name;
  Rings input;
  double delta;
  const char* message_start;
};

class OffsetRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(OffsetRefuses, WithAClearMessage) {
  const RefusedCase& c = GetParam();
  auto out = offset_closed_paths(c.input, c.delta);
  ASSERT_FALSE(out.ok());
  // rfind with position 0 matches only at the start of the text, so a row may give just the
  // beginning of a message.
  EXPECT_EQ(out.error().rfind(c.message_start, 0), 0u) << out.error();
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The infinite coordinate is refused even at delta 0, so the input is examined before the shortcut
// that returns it unchanged. A distance of 1e12 is finite but gets the same message as NaN.
INSTANTIATE_TEST_SUITE_P(
    Table, OffsetRefuses,
    ::testing::Values(
        RefusedCase{"NaNDistance", {square(0, 0, 10)}, kNaN, "Offset distance must be a finite number"},
        RefusedCase{"InfiniteDistance", {square(0, 0, 10)}, -kInf, "Offset distance must be a finite number"},
        RefusedCase{"AbsurdDistance", {square(0, 0, 10)}, 1e12, "Offset distance must be a finite number"},
        RefusedCase{"NaNCoordinate",
                    {Ring{{0, 0}, {kNaN, 0}, {1, 1}}},
                    1,
                    "An offset ring contains a coordinate that is not a finite number"},
        RefusedCase{"InfiniteCoordinateAtZeroDelta",
                    {Ring{{0, 0}, {kInf, 0}, {1, 1}}},
                    0,
                    "An offset ring contains a coordinate"},
        RefusedCase{"AbsurdCoordinate", {square(1e15, 0, 10)}, 1, "An offset ring reaches beyond"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(BufferOpenPaths, GrowsASegmentIntoAStadium) {
  auto out = buffer_open_paths({Ring{{0, 0}, {10, 0}}}, 1);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->size(), 1u);
  // The straight part is 10 long and 2 wide, and the two half-circle ends together make one unit
  // circle.
  EXPECT_NEAR(total_area(*out), 20 + kPi, 0.02);
  EXPECT_TRUE(explicitly_closed(out->front()));
  EXPECT_NEAR(testing::max_distance_from(*out, {5, 0}), 6.0, 1e-3);  // round ends reach 1 beyond
}

TEST(BufferOpenPaths, NothingForZeroOrNegativeDistanceOrNoPaths) {
  EXPECT_TRUE(buffer_open_paths({Ring{{0, 0}, {10, 0}}}, 0)->empty());
  EXPECT_TRUE(buffer_open_paths({Ring{{0, 0}, {10, 0}}}, -2)->empty());
  EXPECT_TRUE(buffer_open_paths({}, 2)->empty());
  // NaN is an error rather than an empty result, so it must not be handled like a distance of zero
  // or less.
  EXPECT_FALSE(buffer_open_paths({Ring{{0, 0}, {10, 0}}}, kNaN).ok());
}

TEST(BooleanOperations, DifferenceAndIntersectionAreas) {
  // The squares span x from -5 to 5 and from 0 to 10, so they share a strip 5 wide and 10 high.
  // Both the difference and the intersection are therefore 50.
  const Rings a{square(0, 0, 10)};
  const Rings b{square(5, 0, 10)};
  auto diff = difference_paths(a, b);
  ASSERT_TRUE(diff.ok());
  EXPECT_NEAR(total_area(*diff), 50, 1e-9);
  auto both = intersect_paths(a, b);
  ASSERT_TRUE(both.ok());
  EXPECT_NEAR(total_area(*both), 50, 1e-9);
  for (const Ring& r : *both) EXPECT_TRUE(explicitly_closed(r));
}

TEST(BooleanOperations, EmptySetsFollowTheirRules) {
  // An empty clip still runs the library: the subject comes back cleaned and closed.
  auto diff = difference_paths({Ring{{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}}, {});
  ASSERT_TRUE(diff.ok());
  ASSERT_EQ(diff->size(), 1u);
  // The repeated corner is dropped, which leaves four corners plus the closing point.
  EXPECT_EQ(diff->front().size(), 5u);
  EXPECT_NEAR(total_area(*diff), 100, 1e-9);
  EXPECT_TRUE(difference_paths({}, {square(0, 0, 1)})->empty());
  EXPECT_TRUE(intersect_paths({square(0, 0, 1)}, {})->empty());
  EXPECT_TRUE(intersect_paths({}, {square(0, 0, 1)})->empty());
}

TEST(BooleanOperations, NonZeroFillCountsOverlapsOnce) {
  // The two subjects together span x from -5 to 8, which gives 13 x 10 = 130. Adding them
  // separately would give 200, and an even-odd fill would cut out the overlap and leave 60. The
  // clip square lies far away, so it removes nothing.
  auto out = difference_paths({square(0, 0, 10), square(3, 0, 10)}, {square(100, 0, 1)});
  ASSERT_TRUE(out.ok());
  EXPECT_NEAR(total_area(*out), 130, 1e-9);
}

TEST(BooleanOperations, RefuseNonFiniteInput) {
  // The bad value is in the clip set, which shows that the second argument is examined as well as
  // the first.
  auto out = intersect_paths({square(0, 0, 10)}, {Ring{{0, 0}, {1, kNaN}, {1, 1}}});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "A clipping boundary contains a coordinate that is not a finite number");
}

TEST(CloseClippedRings, DropsShortPathsAndClosesTheRest) {
  // A path of two points has no area and is dropped. The triangle gains a closing point and grows
  // from 3 to 4, while the last ring keeps its 4 points.
  const Rings out = close_clipped_rings(
      {Ring{{0, 0}, {1, 0}}, Ring{{0, 0}, {1, 0}, {1, 1}}, Ring{{0, 0}, {1, 0}, {1, 1}, {0, 5e-7}}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].size(), 4u);
  EXPECT_EQ(out[1].size(), 4u);  // ends within 1e-6 already count as closed
}

TEST(PointsInRings, HoleMakesAPointOutside) {
  const Rings rings{square(0, 0, 10), square(0, 0, 4, true)};
  // The result has one entry per point in the same order. The origin lies in the hole, which
  // reaches from -2 to 2, x = 3 lies between the hole and the outer edge at 5, and x = 20 is
  // outside both.
  const std::vector<bool> inside = points_in_rings({{0, 0}, {3, 0}, {20, 0}}, rings);
  EXPECT_EQ(inside, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(points_in_rings({}, rings).empty());
}

}  // namespace
}  // namespace carvolane
