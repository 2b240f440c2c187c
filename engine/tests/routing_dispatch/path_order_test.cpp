/*
 * Checks that order_paths arranges contours for short travel between cuts, going on from the point
 * where the last cut ended. It may turn an open contour round or move the start of a closed one,
 * but it must keep each contour that has points and the direction of closed ones. The depth field
 * doubles as an identity tag, so that contours can be recognised after sorting.
 */
#include "routing/path_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "routing_fixtures.hpp"

namespace carvolane {
namespace {

using testing::closed_contour;
using testing::open_contour;

// Adds up just the jumps between contours, not the cutting itself. Each contour must have at least
// one point, since front and back are read unchecked.
double travel(const std::vector<CutContour>& contours, Point2D start) {
  double sum = 0;
  Point2D p = start;
  for (const CutContour& c : contours) {
    sum += std::hypot(c.points.front().x - p.x, c.points.front().y - p.y);
    p = c.points.back();
  }
  return sum;
}

TEST(PathOrder, EmptyContoursAreDropped) {
  EXPECT_TRUE(order_paths({}, {0, 0}).empty());
  EXPECT_TRUE(order_paths({open_contour({}, 1), closed_contour({}, 1)}, {0, 0}).empty());
}

// Both contours start 5 mm from the origin, so the result must follow list order and not chance.
TEST(PathOrder, EqualDistanceTakesTheEarlierContour) {
  auto ordered = order_paths({open_contour({{0, 5}, {0, 9}}, 1), open_contour({{5, 0}, {9, 0}}, 2)}, {0, 0});
  ASSERT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered[0].depth, 1);
}

// The nearest point lies in the middle of the bottom edge, so it becomes a new vertex that both
// opens and closes the ring.
TEST(PathOrder, ClosedContourStartsAtItsNearestOutlinePoint) {
  auto ordered = order_paths({closed_contour(testing::square(10, 10, 10), 1)}, {15, 0});
  ASSERT_EQ(ordered.size(), 1u);
  EXPECT_EQ(ordered[0].points.front(), (Point2D{15, 10}));
  EXPECT_EQ(ordered[0].points.back(), (Point2D{15, 10}));
}

TEST(PathOrder, OpenContourIsCutFromItsNearerEnd) {
  auto ordered = order_paths({open_contour({{50, 0}, {1, 0}}, 1)}, {0, 0});
  EXPECT_EQ(ordered[0].points.front(), (Point2D{1, 0}));
}

TEST(PathOrder, ReorderingKeepsEveryContourAndBeatsDesignOrder) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(0, 200);
  std::vector<CutContour> contours;
  for (int i = 0; i < 60; ++i) {
    const double x = coord(rng), y = coord(rng);
    if (i % 3 == 0) {
      contours.push_back(closed_contour(testing::square(x, y, 4), i));
    } else {
      contours.push_back(open_contour({{x, y}, {coord(rng), coord(rng)}}, i));
    }
  }
  const double before = travel(contours, {0, 0});
  auto ordered = order_paths(contours, {0, 0});
  ASSERT_EQ(ordered.size(), contours.size());
  std::vector<double> ids;
  for (const CutContour& c : ordered) {
    ids.push_back(c.depth);
    // Closed contours keep their direction: still counter-clockwise.
    if (c.closed) {
      double area = 0;
      for (std::size_t k = 0; k + 1 < c.points.size(); ++k) {
        // The shoelace sum is twice the signed area: +32 for a 4 mm square running
        // counter-clockwise, negative if it was reversed.
        area += c.points[k].x * c.points[k + 1].y - c.points[k + 1].x * c.points[k].y;
      }
      EXPECT_GT(area, 0);
      EXPECT_EQ(c.points.front(), c.points.back());
    }
  }
  std::sort(ids.begin(), ids.end());
  // Sorted tags that run 0 to 59 without a gap show that nothing was lost or duplicated.
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], static_cast<double>(i));
  EXPECT_LT(travel(ordered, {0, 0}), before / 3);
}

}  // namespace
}  // namespace carvolane
