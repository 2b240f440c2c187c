// The remaining-stock model: its contact query against a scan of every cell,
// which cells a cut may lower and by how much, one index order on a
// non-square panel, and the work budget counted before each query and cut.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "cam/relief/planner/budget.hpp"
#include "cam/relief/planner/stock.hpp"

namespace carvolane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Only the counts and spacings of a grid shape the stock model.
ReliefHeightGrid grid_shape(std::uint64_t columns, std::uint64_t rows, double dx, double dy) {
  ReliefHeightGrid grid;
  grid.columns = columns;
  grid.rows = rows;
  grid.dx = dx;
  grid.dy = dy;
  grid.blocks_per_row = (columns - 1 + 7) / 8;
  return grid;
}

const ReliefCutter kCutters[] = {ReliefCutter::ball(), ReliefCutter::tapered_ball(3, 0.4, 12), ReliefCutter::flat()};

// The contact height by the definition: every cell within the radius of the
// widened cutter, its height less the profile there.
double scan_contact(const ReliefStock& stock, double x, double y, double r, double s) {
  double result = -kInf;
  for (std::uint64_t i = 0; i < stock.cell_rows(); ++i) {
    for (std::uint64_t j = 0; j < stock.cell_columns(); ++j) {
      const double xa = j * stock.dx(), ya = i * stock.dy();
      const double xb = xa + stock.dx(), yb = ya + stock.dy();
      const double gx = std::max({xa - x, x - xb, 0.0});
      const double gy = std::max({ya - y, y - yb, 0.0});
      const double g = std::max(std::sqrt(gx * gx + gy * gy) - s, 0.0);
      if (g > r) continue;
      result = std::max(result, stock.cell(i, j) - relief_cutter_profile(stock.cutter(), r, g));
    }
  }
  return result;
}

TEST(ReliefStock, FreshStockIsTheStockTopUnderEveryCutter) {
  const ReliefHeightGrid grid = grid_shape(41, 17, 0.5, 0.75);
  for (const ReliefCutter& cutter : kCutters) {
    ReliefStock stock(grid);
    stock.set_cutter(cutter);
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {20.0, 12.0}, {7.3, 5.1}, {19.9, 0.1}}) {
      EXPECT_EQ(stock.top_at({x, y, 0}, 1.5, 0.5).value(), 0.0) << x << " " << y;
    }
    // Beyond its reach of the panel nothing is there, and such a query still counts.
    const std::uint64_t before = stock.work();
    EXPECT_EQ(stock.top_at({-10, 5, 0}, 1.5, 0.5).value(), -kInf);
    EXPECT_EQ(stock.top_at({1e300, -1e300, 0}, 1.5, 0.5).value(), -kInf);
    EXPECT_EQ(stock.top_at({std::nan(""), 5, 0}, 1.5, 0.5).value(), -kInf);
    EXPECT_EQ(stock.work(), before + 3);
  }
}

// After random cuts the branch-and-bound query must equal a scan of every
// cell, for the three cutters, random margins and thresholds; the panel is
// wider than tall and the spacings differ, so a swapped index shows.
TEST(ReliefStock, ContactEqualsAScanOfEveryCellAfterCuts) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> along_x(-2, 22), along_y(-2, 11), depth(-3, 0.5), unit(0, 1);
  const ReliefHeightGrid grid = grid_shape(41, 19, 0.5, 0.5);
  for (const ReliefCutter& cutter : kCutters) {
    ReliefStock stock(grid);
    stock.set_cutter(cutter);
    for (int n = 0; n < 40; ++n) {
      const ReliefPoint a{along_x(rng), along_y(rng), depth(rng)};
      const ReliefPoint b{a.x + 4 * unit(rng) - 2, a.y + 4 * unit(rng) - 2, depth(rng)};
      ASSERT_TRUE(stock.cut_segment(a, b, 0.6 + 1.2 * unit(rng)).ok());
    }
    for (int n = 0; n < 300; ++n) {
      const double x = along_x(rng), y = along_y(rng), r = 0.3 + 1.5 * unit(rng), s = 0.6 * unit(rng);
      const double expected = scan_contact(stock, x, y, r, s);
      EXPECT_EQ(stock.top_at({x, y, 0}, r, s).value(), expected) << x << " " << y << " " << r << " " << s;
      const double threshold = expected + (unit(rng) - 0.5);
      EXPECT_EQ(stock.is_clear_at({x, y, 0}, r, s, threshold).value(), expected <= threshold);
    }
    // Every block still holds the maximum of its cells.
    for (std::uint64_t i = 0; i < stock.cell_rows(); ++i) {
      for (std::uint64_t j = 0; j < stock.cell_columns(); ++j) {
        EXPECT_LE(stock.cell(i, j), stock.blocks()[(i / 8) * ((stock.cell_columns() + 7) / 8) + j / 8]);
      }
    }
  }
}

// A plunge lowers exactly the cells wholly under the cutter, each to the tip
// plus the profile at its farthest corner; cell (row i, column j) covers
// [j dx, (j + 1) dx] x [i dy, (i + 1) dy] and is stored at i (columns - 1) + j.
TEST(ReliefStock, APlungeLowersTheCellsWhollyUnderTheCutter) {
  const ReliefHeightGrid grid = grid_shape(31, 11, 0.5, 0.4);
  struct Row {
    ReliefCutter cutter;
    double radius;
  } const rows[] = {{ReliefCutter::ball(), 1.5},
                    {ReliefCutter::flat(), 1.5},
                    // Passed the ball radius 3, but the taper ends at half its diameter, 2.
                    {ReliefCutter::tapered_ball(4, 0.5, 40), 3}};
  const double x = 11.3, y = 1.9, z = -2;
  for (const Row& row : rows) {
    ReliefStock stock(grid);
    stock.set_cutter(row.cutter);
    ASSERT_TRUE(stock.cut_segment({x, y, z}, {x, y, z}, row.radius).ok());
    const double reach = row.cutter.kind == ReliefCutter::Kind::tapered_ball ? row.cutter.diameter / 2 : row.radius;
    int lowered = 0;
    for (std::uint64_t i = 0; i < stock.cell_rows(); ++i) {
      for (std::uint64_t j = 0; j < stock.cell_columns(); ++j) {
        const double xa = j * grid.dx, ya = i * grid.dy;
        const double xb = xa + grid.dx, yb = ya + grid.dy;
        const double u =
            std::hypot(std::max(std::abs(x - xa), std::abs(x - xb)), std::max(std::abs(y - ya), std::abs(y - yb)));
        const double expected = u <= reach ? std::min(0.0, z + relief_cutter_profile(row.cutter, row.radius, u)) : 0.0;
        EXPECT_DOUBLE_EQ(stock.cells()[i * stock.cell_columns() + j], expected) << i << " " << j;
        lowered += expected < 0;
      }
    }
    EXPECT_GT(lowered, 4);
    // The cut is centred near column 22 and row 4: a swapped order would lower other cells.
    EXPECT_LT(stock.cell(4, 22), -1);
    EXPECT_EQ(stock.cell(4, 10), 0);
  }
}

TEST(ReliefStock, CutsOnlyGoDownAndNeverAboveTheTip) {
  ReliefStock stock(grid_shape(21, 21, 0.5, 0.5));
  ASSERT_TRUE(stock.cut_segment({2, 5, -3}, {8, 5, -3}, 1).ok());
  const std::vector<double> deep = stock.cells();
  // A shallower pass over the same place leaves every cell as it was.
  ASSERT_TRUE(stock.cut_segment({2, 5, -1}, {8, 5, -1}, 1).ok());
  EXPECT_EQ(stock.cells(), deep);
  for (const double h : deep) EXPECT_TRUE(h == 0 || h >= -3) << h;
}

TEST(ReliefStock, SegmentsFarOffThePanelCutNothingAndCostNothing) {
  ReliefStock stock(grid_shape(21, 11, 0.5, 0.5));
  for (const auto& [a, b] : {std::pair{ReliefPoint{-50, 2, -1}, ReliefPoint{-40, 3, -1}},
                             {ReliefPoint{1e300, 1e300, -1}, ReliefPoint{-1e300, 1e300, -1}},
                             {ReliefPoint{std::nan(""), 2, -1}, ReliefPoint{3, 2, -1}}}) {
    EXPECT_TRUE(stock.cut_segment(a, b, 1.5).ok());
  }
  EXPECT_EQ(stock.work(), 0u);
  EXPECT_EQ(stock.cells(), std::vector<double>(std::size_t{20} * 10, 0.0));
}

// Cell ranges of any query convert through saturating steps: a spacing so
// tiny that every point lies past the last cell, or so huge that one cell
// covers everything, is answered without an undefined conversion.
TEST(ReliefStock, SpacingsAtTheEndsOfTheRange) {
  struct Row {
    double spacing;
    double top;
    std::uint64_t work;
  } const rows[] = {{1e-300, -kInf, 1}, {std::numeric_limits<double>::denorm_min(), -kInf, 1}, {1e300, 0, 1}};
  for (const Row& row : rows) {
    ReliefStock stock(grid_shape(21, 11, row.spacing, row.spacing));
    EXPECT_EQ(stock.top_at({5, 5, 0}, 1.5, 0.5).value(), row.top) << row.spacing;
    EXPECT_EQ(stock.work(), row.work) << row.spacing;
    EXPECT_TRUE(stock.cut_segment({5, 5, -1}, {6, 5, -1}, 1.5).ok());
  }
}

// Each query adds its window to the counter before it runs; the query that
// takes the plan past 2,000,000,000 fails, and so does every one after it.
TEST(ReliefStock, TheWorkBudgetIsCountedBeforeEachQueryAndCut) {
  ReliefStock stock(grid_shape(1001, 1001, 1, 1));  // a window of the whole panel is 1,000,000 cells
  for (int n = 0; n < 2000; ++n) {
    ASSERT_TRUE(stock.is_clear_at({500, 500, 0}, 2000, 0, -kInf).ok()) << n;
  }
  EXPECT_EQ(stock.work(), kReliefStockWorkBudget);
  EXPECT_EQ(stock.is_clear_at({500, 500, 0}, 1, 0, 0).error(), kReliefBudgetMessage);
  EXPECT_EQ(stock.top_at({500, 500, 0}, 1, 0).error(), kReliefBudgetMessage);
  EXPECT_EQ(stock.cut_segment({500, 500, -1}, {501, 500, -1}, 1).error(), kReliefBudgetMessage);
  EXPECT_EQ(stock.cell(500, 500), 0.0);  // the refused cut changed nothing
}

}  // namespace
}  // namespace carvolane
