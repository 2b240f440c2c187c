// Pattern finishing paths: the distance-field contours, the iso-line tracer,
// simplification, nearest ordering and the grouping by texture feature.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cam/relief/planner/budget.hpp"
#include "cam/relief/planner/features.hpp"
#include "cam/relief/planner/paths.hpp"
#include "cam/relief/schema.hpp"
#include "cam/relief/textures.hpp"

namespace carvolane {
namespace {

ReliefJob scallop_job(double width, double height, double stepover) {
  ReliefJob job;
  static_cast<ReliefSpec&>(job) = read_relief_spec_json(*relief_default_definition("scallop")).value();
  job.width = width;
  job.height = height;
  job.resolution = 0.5;
  job.job_stepover = stepover;
  return job;
}

double edge_distance(const ReliefPoint& p, double w, double h) { return std::min({p.x, w - p.x, p.y, h - p.y}); }

TEST(PatternContours, FlatTextureGivesNestedRectangles) {
  ReliefJob job = scallop_job(20, 10, 1);
  job.depth = 0;  // every height the same: only the panel edge seeds the field
  const Result<std::vector<ReliefPath>> paths = plan_pattern_contours(job, 0.5);
  ASSERT_TRUE(paths) << paths.error();
  // Levels 0.325, 0.975, ... 4.875 (D = 5 mm), then the edge, then small loops
  // where the rectangles' corners leave nodes just beyond the cover radius.
  ASSERT_GT(paths->size(), 9u);
  for (std::size_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const ReliefPath& path = (*paths)[k];
    ASSERT_GE(path.size(), 4u);
    EXPECT_EQ(path.front(), path.back());  // closed
    const double level = 0.325 + 0.65 * static_cast<double>(k);
    double nearest = 1e9, farthest = 0;
    for (const ReliefPoint& p : path) {
      EXPECT_EQ(p.z, 0);
      nearest = std::min(nearest, edge_distance(p, 20, 10));
      farthest = std::max(farthest, edge_distance(p, 20, 10));
    }
    // On the sides exactly at the level; the corners cut by at most a grid diagonal.
    EXPECT_NEAR(farthest, level, 1e-9);
    EXPECT_GE(nearest, level - 0.125);
  }
  const ReliefPath edge{{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  EXPECT_EQ((*paths)[8], edge);
  for (std::size_t k = 9; k < paths->size(); ++k) {
    SCOPED_TRACE(k);
    const ReliefPath& loop = (*paths)[k];
    EXPECT_EQ(loop.front(), loop.back());
    for (const ReliefPoint& p : loop) {
      // On a corner's bisector: as far from the nearest side as from the nearest end.
      EXPECT_LT(std::fabs(std::min(p.x, 20 - p.x) - std::min(p.y, 10 - p.y)), 0.5) << p.x << ", " << p.y;
    }
  }
}

TEST(PatternContours, SameAtOneAndEightWorkers) {
  const ReliefJob job = scallop_job(40, 30, 1.5);
  const Result<std::vector<ReliefPath>> one = plan_pattern_contours(job, 0.4, 1);
  const Result<std::vector<ReliefPath>> eight = plan_pattern_contours(job, 0.4, 8);
  ASSERT_TRUE(one) << one.error();
  ASSERT_TRUE(eight) << eight.error();
  EXPECT_GT(one->size(), 9u);
  EXPECT_EQ(*one, *eight);
}

TEST(PatternContours, GridBudgetBeforeAnyWork) {
  const ReliefJob job = scallop_job(2000, 2000, 0.5);  // h = 0.0625: 32001^2 nodes
  const Result<std::vector<ReliefPath>> paths = plan_pattern_contours(job, 0.5);
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error(), kReliefBudgetMessage);
}

TEST(IsoContours, LevelEqualToTheNodesDoesNotCross) {
  EXPECT_TRUE(trace_iso_contours(std::vector<double>(9, 0.5), 3, 3, 1, 1, 0, 1, 0.5)->empty());
  std::vector<double> bump(9, 0.0);
  bump[4] = 1;
  const Result<std::vector<ReliefPath>> ring = trace_iso_contours(bump, 3, 3, 1, 1, 0, 10, 0.5);
  ASSERT_TRUE(ring);
  ASSERT_EQ(ring->size(), 1u);
  const ReliefPath& path = ring->front();
  EXPECT_EQ(path.front(), path.back());
  for (const ReliefPoint& p : path) EXPECT_NEAR(std::max(std::fabs(p.x - 1), std::fabs(p.y - 1)), 0.5, 1e-12);
}

// A checkerboard crosses the level on every row and column edge, and its
// cells' diagonals join equal nodes: open lines between diagonal stripes, one
// point per crossing: 2 n (n - 1) of them on n x n nodes. 1001 x 1001 give
// 2,002,000, more points than one call may give.
TEST(IsoContours, PointBudgetOfOneCall) {
  const auto checkerboard = [](std::size_t side) {
    std::vector<double> values(side * side);
    for (std::size_t n = 0; n < values.size(); ++n) values[n] = static_cast<double>((n % side + n / side) % 2);
    return values;
  };
  const Result<std::vector<ReliefPath>> within = trace_iso_contours(checkerboard(100), 100, 100, 1, 1, 0, 10, 0.5);
  ASSERT_TRUE(within) << within.error();
  std::size_t points = 0;
  for (const ReliefPath& path : *within) points += path.size();
  EXPECT_EQ(points, 2u * 100u * 99u);
  const Result<std::vector<ReliefPath>> over = trace_iso_contours(checkerboard(1001), 1001, 1001, 1, 1, 0, 10, 0.5);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), kReliefBudgetMessage);
}

TEST(SimplifyPaths, CollinearPointsReduceToTheEndsAndResample) {
  ReliefPath line;
  for (int i = 0; i <= 1000; ++i) line.push_back({0.01 * i, 0, -1});
  std::vector<ReliefPath> paths{line};
  ASSERT_TRUE(simplify_and_resample_paths(paths, 0.3));
  ASSERT_EQ(paths[0].size(), 35u);  // ceil(10 / 0.3) = 34 equal steps
  for (std::size_t i = 0; i < paths[0].size(); ++i) {
    EXPECT_NEAR(paths[0][i].x, 10.0 * static_cast<double>(i) / 34, 1e-12);
    EXPECT_EQ(paths[0][i].z, 0);
  }
}

TEST(NearestOrder, ReversesAndLooksAtMost512Ahead) {
  const ReliefPath start{{0, 0, 0}, {1, 0, 0}};
  const ReliefPath near{{5, 0, 0}, {1.5, 0, 0}};  // its end is nearer than its start
  for (const std::size_t far_count : {1u, 511u, 512u}) {
    SCOPED_TRACE(far_count);
    std::vector<ReliefPath> paths{start};
    for (std::size_t k = 0; k < far_count; ++k) paths.push_back({{1000.0 + static_cast<double>(k), 1000, 0}});
    paths.push_back(near);
    order_paths_nearest(paths);
    EXPECT_EQ(paths[0], start);
    const ReliefPath reversed{{1.5, 0, 0}, {5, 0, 0}};
    if (far_count < 512) {
      EXPECT_EQ(paths[1], reversed);
    } else {
      EXPECT_NE(paths[1], reversed);  // 513 positions down: out of the window
    }
  }
}

TEST(FeatureGroups, AcrossAndBackGivesThreePieces) {
  const ReliefJob job = scallop_job(150, 150, 1);
  const ReliefTextureFrame frame = relief_texture_frame(job);
  const auto key = [&](double x, double y) {
    const auto [u, v] = relief_texture_coordinates(frame, x, y);
    return relief_staggered_cell(frame, u, v);
  };
  // The first cell boundary along y = 75 from x = 60.
  const double y = 75;
  double change = 60;
  while (key(change + 0.01, y) == key(60, y)) change += 0.01;
  ReliefPath there;
  for (int i = -20; i <= 20; ++i) there.push_back({change + 0.025 * i, y, -0.5});
  ReliefPath path = there;
  path.insert(path.end(), there.rbegin() + 1, there.rend());  // and back
  ASSERT_NE(key(change - 0.5, y), key(change + 0.5, y));
  ASSERT_EQ(key(change - 0.5, y), key(change - 0.02, y));

  const Result<std::vector<std::vector<ReliefPath>>> groups =
      group_paths_by_feature({path, {{1, 1, 0}}}, job);  // one-point paths add nothing
  ASSERT_TRUE(groups) << groups.error();
  ASSERT_EQ(groups->size(), 2u);
  const std::vector<ReliefPath>& a = (*groups)[0];
  const std::vector<ReliefPath>& b = (*groups)[1];
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].front(), path.front());
  EXPECT_EQ(a[0].back(), b[0].front());  // the pieces meet where the feature changes
  EXPECT_EQ(b[0].back(), a[1].front());
  EXPECT_EQ(a[1].back(), path.back());
  EXPECT_EQ(a[0].size() + a[1].size() + b[0].size(), path.size() + 2);
  EXPECT_EQ(a[0].front().z, -0.5);
}

TEST(FeatureGroups, LabelGridBudget) {
  ReliefJob job = scallop_job(2000, 2000, 1);
  job.pattern = ReliefPattern::waves;
  const Result<std::vector<std::vector<ReliefPath>>> groups = group_paths_by_feature({}, job);
  ASSERT_FALSE(groups);
  EXPECT_EQ(groups.error(), kReliefBudgetMessage);
}

}  // namespace
}  // namespace carvolane
