/*
 * Checks how a loop's start is chosen and moved, and how a position along a loop is found.
 * nearest_path_point gives a distance, an index and a point; rotate_loop_start takes that index
 * and point and reorders the path in place, so the two must agree on what the index means. Small
 * tables pin the corner cases, and a dense sample and a plain full search serve as independent
 * answers. The arc length tests first build a table from the points and then look up distances in
 * it, wrapping past either end.
 */
#include "routing/loop_geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace carvolane {
namespace {

using Points = std::vector<Point2D>;

// A 10 x 10 square, counter-clockwise, without a repeated first point.
const Points kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// For a closed path, index names the segment that runs from points[index] to the next point, with
// the last segment closing the loop. For an open path it is the index of the end point chosen.
struct NearestCase {
  std::string name;
  Points points;
  bool closed;
  Point2D query;
  double distance;
  std::uint64_t index;
  Point2D point;
};

TEST(NearestPathPoint, Table) {
  // Beyond a corner: (13, -4) projects past the end of segment 0, is clamped to (10, 0), and lies
  // hypot(3, 4) = 5 away. Segment 1 starts at the same corner and ties, but the earlier index
  // stays. With the first point repeated, segment 4 has no length, so (-1, 2) must report segment
  // 3.
  const std::vector<NearestCase> cases{
      {"on the first vertex", kSquare, true, {0, 0}, 0, 0, {0, 0}},
      {"on a later vertex keeps the segment ending there", kSquare, true, {10, 10}, 0, 1, {10, 10}},
      {"closing segment", kSquare, true, {-3, 5}, 3, 3, {0, 5}},
      {"inside, nearest the top edge", kSquare, true, {4, 9}, 1, 2, {4, 10}},
      {"outside beyond a corner clamps to it", kSquare, true, {13, -4}, 5, 0, {10, 0}},
      {"equidistant edges keep the earlier", kSquare, true, {5, 5}, 5, 0, {5, 0}},
      {"one point", {{2, 2}}, true, {5, 6}, 5, 0, {2, 2}},
      {"repeated first point skips the zero segment",
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
       true,
       {-1, 2},
       1,
       3,
       {0, 2}},
      {"open path: the nearer end", {{0, 0}, {5, 5}, {10, 0}}, false, {9, 0}, 1, 2, {10, 0}},
      {"open path: only the ends count", {{0, 0}, {5, 5}, {10, 0}}, false, {5, 6}, std::hypot(5, 6), 0, {0, 0}},
      {"open path: a tie keeps the first", {{0, 0}, {10, 0}}, false, {5, 3}, std::hypot(5, 3), 0, {0, 0}},
  };
  for (const NearestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const NearestPathPoint got = nearest_path_point(c.points, c.closed, c.query);
    EXPECT_NEAR(got.distance, c.distance, 1e-12);
    // Distances and points may differ by rounding, but the index is exact: it shows which of
    // several equal segments was kept.
    EXPECT_EQ(got.index, c.index);
    EXPECT_NEAR(got.point.x, c.point.x, 1e-12);
    EXPECT_NEAR(got.point.y, c.point.y, 1e-12);
  }
}

TEST(NearestPathPoint, AgreesWithADenseSampleOfTheLoop) {
  const Points star{{0, 0}, {8, 2}, {12, -3}, {14, 6}, {9, 5}, {4, 11}, {3, 4}};
  for (double qx = -4; qx <= 18; qx += 1.7) {
    for (double qy = -6; qy <= 14; qy += 1.3) {
      double sampled = 1e300;
      for (std::size_t i = 0; i < star.size(); ++i) {
        const Point2D a = star[i];
        const Point2D b = star[(i + 1) % star.size()];
        // The longest edge is about 9.22, so samples lie at most about 0.0046 apart and the best
        // one is within about 0.0023 of the true nearest point. That is well inside the 0.02
        // allowed below.
        for (int k = 0; k <= 2000; ++k) {
          const double t = k / 2000.0;
          sampled = std::min(sampled, std::hypot(a.x + t * (b.x - a.x) - qx, a.y + t * (b.y - a.y) - qy));
        }
      }
      const NearestPathPoint got = nearest_path_point(star, true, {qx, qy});
      // Samples lie on the loop, so none can be nearer than the true answer beyond rounding.
      EXPECT_LE(got.distance, sampled + 1e-12);
      EXPECT_GE(got.distance, sampled - 0.02);
      // The distance has to belong to the point returned with it, not to another candidate.
      EXPECT_NEAR(std::hypot(got.point.x - qx, got.point.y - qy), got.distance, 1e-12);
    }
  }
}

// Every segment measured with hypot, the nearest and the first of equals
// kept: what linking's orders were pinned on. Segments that are plainly
// farther may be passed over unmeasured, but on rings full of equal and
// nearly equal distances (a regular polygon about its centre), at any scale,
// the answer must be this one to the bit.
NearestPathPoint every_segment_measured(const Points& points, const Point2D& q) {
  // Starting from the first vertex gives a one-point path its answer, since its only segment has
  // no length and is skipped below.
  NearestPathPoint best{std::hypot(points.front().x - q.x, points.front().y - q.y), 0, points.front()};
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point2D& a = points[i];
    const Point2D& b = points[(i + 1) % points.size()];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length_squared = dx * dx + dy * dy;
    // A repeated point would make the projection 0 / 0.
    if (length_squared == 0) continue;
    const double t = std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / length_squared, 0.0, 1.0);
    const Point2D p{a.x + t * dx, a.y + t * dy};
    const double d = std::hypot(p.x - q.x, p.y - q.y);
    // Strictly less, so the first of equal segments stays.
    if (d < best.distance) best = {d, i, p};
  }
  return best;
}

TEST(NearestPathPoint, EqualAndNearlyEqualDistancesGiveTheFullMeasuresAnswer) {
  // Squared edge lengths run from about 1e-241 at the smallest scale to about 1e299 at the
  // largest, still within a double's range, so the full measure stays valid as the reference.
  for (const double scale : {1e-120, 1e-9, 1.0, 4.0, 1e6, 1e150}) {
    Points ring;
    for (int k = 0; k < 24; ++k) {
      const double a = 2 * 3.14159265358979323846 * k / 24;
      ring.push_back({scale * std::cos(a), scale * std::sin(a)});
    }
    // From the centre all 24 edges are equally far but for rounding, and the tiny offsets tip that
    // balance slightly. ring[3] lies on a vertex shared by two edges, where the distance is 0.
    for (const Point2D q : {Point2D{0, 0}, Point2D{scale * 1e-12, 0}, Point2D{0, scale * 1e-15},
                            Point2D{scale * 0.3, scale * 0.3}, Point2D{scale * 5, -scale * 7}, ring[3]}) {
      SCOPED_TRACE(std::to_string(scale) + ": " + std::to_string(q.x / scale) + "," + std::to_string(q.y / scale));
      const NearestPathPoint want = every_segment_measured(ring, q);
      const NearestPathPoint got = nearest_path_point(ring, true, q);
      // Exact comparisons on purpose: a tolerance would hide a different choice among near ties.
      EXPECT_EQ(got.index, want.index);
      EXPECT_EQ(got.distance, want.distance);
      EXPECT_EQ(got.point, want.point);
    }
  }
}

// index and point have the meaning nearest_path_point gives them. A closed result carries the
// point at both ends.
struct RotateCase {
  std::string name;
  Points points;
  bool closed;
  std::uint64_t index;
  Point2D point;
  Points expected;
};

TEST(RotateLoopStart, Table) {
  // Mid-segment: (4, 10) lies on segment 2, so the loop starts there, goes on from vertex 3 at (0,
  // 10), comes round to vertex 2 at (10, 10) and closes at (4, 10). When the point equals the
  // segment's end vertex, that vertex already serves as the start.
  const std::vector<RotateCase> cases{
      {"at a vertex: nothing inserted in front, appended once",
       kSquare,
       true,
       1,
       {10, 10},
       {{10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}}},
      {"at the first vertex", kSquare, true, 3, {0, 0}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
      {"mid-segment: inserted at both ends",
       kSquare,
       true,
       2,
       {4, 10},
       {{4, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {4, 10}}},
      {"on the closing segment", kSquare, true, 3, {0, 5}, {{0, 5}, {0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}}},
      {"repeated first point is dropped first",
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
       true,
       0,
       {5, 0},
       {{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {5, 0}}},
      {"open path entered at its last end is reversed",
       {{0, 0}, {1, 1}, {2, 0}},
       false,
       2,
       {2, 0},
       {{2, 0}, {1, 1}, {0, 0}}},
      {"open path entered at its first end is kept",
       {{0, 0}, {1, 1}, {2, 0}},
       false,
       0,
       {0, 0},
       {{0, 0}, {1, 1}, {2, 0}}},
  };
  for (const RotateCase& c : cases) {
    SCOPED_TRACE(c.name);
    Points p = c.points;
    rotate_loop_start(p, c.closed, c.index, c.point);
    EXPECT_EQ(p, c.expected);
  }
}

TEST(RotateLoopStart, FollowsNearestPathPointOnEveryQuery) {
  // Whatever the query, the rotated loop starts and ends at the nearest point
  // and keeps the loop's direction (same signed area).
  const auto area = [](const Points& p) {
    // Shoelace sum. The repeated last point adds nothing, as the step from it to the first has
    // zero cross product.
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const Point2D& u = p[i];
      const Point2D& v = p[(i + 1) % p.size()];
      a += u.x * v.y - v.x * u.y;
    }
    return a / 2;
  };
  for (const Point2D q : {Point2D{-2, 3}, Point2D{11, 11}, Point2D{5, 5}, Point2D{7, -1}, Point2D{0, 0}}) {
    SCOPED_TRACE(std::to_string(q.x) + "," + std::to_string(q.y));
    Points p = kSquare;
    const NearestPathPoint n = nearest_path_point(p, true, q);
    rotate_loop_start(p, true, n.index, n.point);
    EXPECT_EQ(p.front(), n.point);
    EXPECT_EQ(p.back(), n.point);
    // A reversed loop would give -100.
    EXPECT_NEAR(area(p), 100, 1e-9);
  }
}

TEST(PointAtArcLength, Table) {
  const ArcLengthTable table = build_arc_length_table({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
  // The rows below count on a turn of 40: 45 wraps to 5 on the first edge, and -5 wraps to 35,
  // halfway down the last edge at (0, 5).
  ASSERT_DOUBLE_EQ(table.total, 40);
  struct Case {
    std::string name;
    double s;
    Point2D expected;
  };
  const std::vector<Case> cases{
      {"start", 0, {0, 0}},
      {"inside the first segment", 4, {4, 0}},
      {"on a vertex", 10, {10, 0}},
      {"one whole turn lands on the last point", 40, {0, 0}},
      {"two turns", 80, {0, 0}},
      {"past a turn", 45, {5, 0}},
      {"negative wraps backwards", -5, {0, 5}},
      {"just below a turn", 40 - 1e-6, {0, 1e-6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Point2D p = point_at_arc_length(table, c.s);
    EXPECT_NEAR(p.x, c.expected.x, 1e-9);
    EXPECT_NEAR(p.y, c.expected.y, 1e-9);
  }
}

TEST(PointAtArcLength, ZeroLengthLoopAndRepeatedVertices) {
  // Two equal points give a total of 0, so there is no turn to wrap 7 into and the single position
  // is the answer.
  const ArcLengthTable dot = build_arc_length_table({{3, 4}, {3, 4}});
  EXPECT_EQ(point_at_arc_length(dot, 7), (Point2D{3, 4}));
  // A repeated vertex gives a zero-length step that must not divide by zero.
  const ArcLengthTable stutter = build_arc_length_table({{0, 0}, {5, 0}, {5, 0}, {5, 5}});
  // 5 along the first edge, nothing for the repeated vertex, then 2 up the last edge: (5, 2).
  const Point2D p = point_at_arc_length(stutter, 7);
  EXPECT_NEAR(p.x, 5, 1e-12);
  EXPECT_NEAR(p.y, 2, 1e-12);
}

}  // namespace
}  // namespace carvolane
