// Cutting lifted paths in depth levels and along the surface: the levels'
// floors and walking directions, the two skips, and the skip-check flag.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "cam/relief/planner.hpp"

namespace carvolane {
namespace {

constexpr double kRadius = 1.5;
constexpr double kSpacing = 0.5;

ReliefHeightGrid grid_shape() {
  ReliefHeightGrid grid;
  grid.columns = 61, grid.rows = 41, grid.dx = 0.5, grid.dy = 0.5;
  return grid;
}

GeneratorSettings settings_with_pass(double pass_depth) {
  GeneratorSettings settings;
  settings.material.safeZ = 5;
  settings.tool.plungeRate = 300;
  settings.tool.feedRate = 1000;
  settings.maxDepthPerPass = pass_depth;
  return settings;
}

ReliefPath line_at(double y, double z, double from = 5, double to = 25) {
  ReliefPath path;
  for (double x = from; x <= to + 1e-9; x += kSpacing) path.push_back({x, y, z});
  return path;
}

struct Cut {
  ReliefStock stock{grid_shape()};
  std::vector<Move> moves;
  Status status = ok_status();
};

Cut cut_in_levels(const std::vector<ReliefPath>& paths, double allowance, double depth, double pass_depth) {
  Cut cut;
  ReliefPathWriter writer(settings_with_pass(pass_depth), 1000, 30, 20);
  cut.status = cut_paths_in_levels(paths, allowance, depth, writer, cut.stock, kRadius, kSpacing);
  cut.moves = writer.take_moves();
  return cut;
}

TEST(ReliefLevels, FloorsWalkForwardsThenBackwards) {
  struct Row {
    double depth, pass;
    std::vector<double> levels;
  } const rows[] = {
      {3, 1, {-1, -2, -3}},
      {2.5, 1, {-1, -2, -2.5}},
      // 1.05 / 0.35 is 3.0000000000000004 in doubles: still three levels, the last at the full depth.
      {1.05, 0.35, {-0.35, -0.7, -1.05}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.depth);
    const Cut cut = cut_in_levels({line_at(10, -5)}, 0, row.depth, row.pass);
    ASSERT_TRUE(cut.status.ok()) << cut.status.error();
    std::set<double> zs;
    for (const Move& m : cut.moves) {
      if (!m.is_rapid()) zs.insert(m.z);
    }
    EXPECT_EQ(*zs.begin(), row.levels.back());
    // Each level ends where the next begins: level 0 at x = 25, level 1 back at x = 5.
    for (std::size_t k = 0; k < row.levels.size(); ++k) {
      const auto end = std::find_if(cut.moves.rbegin(), cut.moves.rend(), [&](const Move& m) {
        return !m.is_rapid() && m.z == row.levels[k] && m.y == 10 && (m.x == 5 || m.x == 25);
      });
      ASSERT_NE(end, cut.moves.rend()) << k;
      EXPECT_EQ(end->x, k % 2 == 0 ? 25 : 5) << k;
    }
  }
}

TEST(ReliefLevels, TooManyLevelsAreRefused) {
  const Cut cut = cut_in_levels({line_at(10, -5)}, 0, 3, 0.005);
  EXPECT_EQ(cut.status.error(), kReliefTooManyLevels);
  EXPECT_TRUE(cut.moves.empty());
}

// A surface at or above the stock top (plus allowance) is clear on fresh stock.
TEST(ReliefLevels, TargetsAtTheStockTopCutNothing) {
  for (const auto& [z, allowance] : {std::pair{0.3, 0.0}, {-0.2, 0.5}, {0.0, 0.0}}) {
    const Cut cut = cut_in_levels({line_at(10, z)}, allowance, 3, 1);
    ASSERT_TRUE(cut.status.ok());
    EXPECT_TRUE(cut.moves.empty()) << z << " " << allowance;
  }
}

// Below the first level's floor nothing is left to cut on a surface at -0.5:
// the second level skips the whole path without asking the stock.
TEST(ReliefLevels, ALevelThatTheLastAlreadyReachedIsSkippedWithoutAQuery) {
  const Cut one_level = cut_in_levels({line_at(10, -0.5)}, 0, 1, 1);
  const Cut two_levels = cut_in_levels({line_at(10, -0.5)}, 0, 2, 1);
  ASSERT_TRUE(two_levels.status.ok());
  EXPECT_EQ(two_levels.moves, one_level.moves);
  EXPECT_EQ(two_levels.stock.work(), one_level.stock.work());
}

TEST(ReliefLevels, TheAllowanceLiftsEveryTarget) {
  const Cut cut = cut_in_levels({line_at(10, -2)}, 0.3, 3, 1);
  ASSERT_TRUE(cut.status.ok());
  double lowest = 0;
  for (const Move& m : cut.moves) lowest = std::min(lowest, m.is_rapid() ? 0.0 : m.z);
  EXPECT_DOUBLE_EQ(lowest, -1.7);
}

// Dense lines cut to -3 leave no material around (15, 10) above -1: a
// surface pass there at -1 finds every pair clear, unless the skip-check flag is set.
TEST(ReliefSurfacePass, TheSkipCheckFlagCutsWhatTheStockShowsAsClear) {
  std::vector<ReliefPath> dense;
  for (double y = 4; y <= 16; y += 0.5) dense.push_back(line_at(y, -3));
  Cut cut = cut_in_levels(dense, 0, 3, 1);
  ASSERT_TRUE(cut.status.ok());
  const std::vector<ReliefPath> spring{line_at(10, -1, 10, 20)};
  for (const bool skip : {false, true}) {
    ReliefPathWriter writer(settings_with_pass(1), 1000, 30, 20);
    ASSERT_TRUE(cut_paths_at_surface(spring, writer, cut.stock, kRadius, kSpacing, skip).ok());
    if (!skip) {
      EXPECT_TRUE(writer.moves().empty());
    } else {
      ASSERT_FALSE(writer.moves().empty());
      EXPECT_EQ(writer.moves().front(), Move::rapid(10, 10));
      EXPECT_EQ(writer.moves().back(), Move::linear(20, 10, -1, 1000));
    }
  }
}

}  // namespace
}  // namespace carvolane
