/*
 * Checks the grid that serves nearest-point queries: how its cells are laid out, and that a query
 * returns the points by increasing distance. The drain helper runs a query to its end, so the
 * tests see the complete order and would notice a lost or repeated point. Special inputs are no
 * points, points on a line, ties, points beyond the bounds, and coordinates that are not finite.
 */
#include "geometry/point_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace carvolane {
namespace {

// The query keeps its progress between calls, and an empty result ends the loop, so the output
// holds what the grid can still deliver in order.
std::vector<GridCandidate> drain(const PointGrid& grid, const Point2D& q) {
  NearestQuery query = start_nearest_query(grid, q);
  std::vector<GridCandidate> out;
  while (auto next = point_grid_next_nearest(query)) out.push_back(*next);
  return out;
}

TEST(PointGrid, EmptyGridIsOneTinyCellAndFindsNothing) {
  const PointGrid grid = build_point_grid({});
  EXPECT_EQ(grid.columns, 1u);
  EXPECT_EQ(grid.rows, 1u);
  EXPECT_DOUBLE_EQ(grid.cell_size, 1e-6);
  EXPECT_EQ(grid.origin.x, 0);
  EXPECT_TRUE(drain(grid, {3, 4}).empty());
}

TEST(PointGrid, CollinearPointsGetOneRow) {
  const PointGrid grid = build_point_grid({{0, 0}, {10, 0}, {20, 0}, {30, 0}});
  // The bounding box has no height, so an area-based size would be 0. The width gives 30 / 4 = 7.5
  // instead, and x = 30 falls on the boundary at 30 / 7.5 = 4, which takes a fifth column.
  EXPECT_DOUBLE_EQ(grid.cell_size, 7.5);  // W / n
  EXPECT_EQ(grid.rows, 1u);
  EXPECT_EQ(grid.columns, 5u);
}

TEST(PointGrid, EqualDistancesComeOutInIndexOrder) {
  // The four tied points surround the query on different sides, so neither angle nor cell order
  // would give 0, 1, 2, 3 by chance.
  const PointGrid grid = build_point_grid({{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {5, 5}});
  const auto out = drain(grid, {0, 0});
  ASSERT_EQ(out.size(), 5u);
  for (std::uint64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].index, i);
    EXPECT_DOUBLE_EQ(out[i].distance, 1);
  }
  EXPECT_EQ(out[4].index, 4u);
}

TEST(PointGrid, PointsOutsideTheBoundsAndQueriesOutsideTheGridAreFound) {
  PointGrid grid = build_point_grid({{0, 0}, {1, 1}}, std::make_pair(Point2D{0, 0}, Point2D{2, 2}));
  const std::uint64_t far = point_grid_insert(grid, 50, -50);  // clamped into an edge cell
  EXPECT_EQ(far, 2u);
  const auto out = drain(grid, {100, -100});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].index, 2u);
  // The distances are sqrt(20000), about 141.421, and sqrt(20002), about 141.428.
  EXPECT_EQ(out[1].index, 0u);  // (0, 0) is a little nearer than (1, 1)
}

TEST(PointGrid, NonFinitePointsDoNotBreakTheGrid) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const PointGrid grid = build_point_grid({{0, 0}, {inf, 3}, {nan, 1}, {2, 2}});
  // An infinite extent must not turn into a huge cell count.
  EXPECT_LE(grid.columns * grid.rows, 16u);
  const auto out = drain(grid, {0, 0});
  ASSERT_EQ(out.size(), 4u);  // every point exactly once, NaN distances last
  EXPECT_EQ(out[0].index, 0u);
  EXPECT_EQ(out[1].index, 3u);
}

TEST(PointGrid, AgreesWithASortedBruteForce) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> x(-50, 150), y(0, 20);
  std::vector<Point2D> pts;
  for (int i = 0; i < 400; ++i) pts.push_back({x(rng), y(rng)});
  // The copy gets index 400 and ties exactly with index 17, so 17 must come out first.
  pts.push_back(pts[17]);  // an exact duplicate
  const PointGrid grid = build_point_grid(pts);
  // The last query lies far outside the grid, where the search has to cross empty space before it
  // meets a point.
  for (const Point2D q : {Point2D{0, 0}, Point2D{75, 10}, Point2D{-500, 300}}) {
    std::vector<GridCandidate> expected;
    for (std::uint64_t i = 0; i < pts.size(); ++i) {
      expected.push_back({std::hypot(pts[i].x - q.x, pts[i].y - q.y), i});
    }
    // The list is built in index order, and a stable sort keeps that order among equal distances,
    // matching the tie rule of the grid.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const GridCandidate& a, const GridCandidate& b) { return a.distance < b.distance; });
    const auto got = drain(grid, q);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].index, expected[i].index) << i;
    }
  }
}

}  // namespace
}  // namespace carvolane
