// Raster lines: where the lines lie and which way each runs, the spacing
// rules at any angle, and the budget that comes before any line is built;
// and the lift of paths onto the height grid.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "cam/relief/planner/budget.hpp"
#include "cam/relief/planner/paths.hpp"
#include "cam/relief/schema.hpp"

namespace carvolane {
namespace {

// Unwraps raster_lines for tests that expect success. A refusal is recorded as a non-fatal failure
// with its message and gives an empty vector, which the caller's own size checks then catch.
std::vector<ReliefPath> lines_of(double w, double h, double angle, double spacing, double point_spacing) {
  Result<std::vector<ReliefPath>> lines = raster_lines(w, h, angle, spacing, point_spacing);
  EXPECT_TRUE(lines.ok()) << lines.error();
  return lines.ok() ? std::move(lines).value() : std::vector<ReliefPath>{};
}

TEST(ReliefRaster, AlongXTheLinesSitOnWholeMillimetresAndAlternate) {
  const auto lines = lines_of(100, 50, 0, 1, 0.75);
  ASSERT_EQ(lines.size(), 51u);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const ReliefPath& line = lines[k];
    ASSERT_EQ(line.size(), 135u) << k;  // ceil(100 / 0.75) steps
    for (const ReliefPoint& p : line) {
      EXPECT_DOUBLE_EQ(p.y, static_cast<double>(k));
      EXPECT_EQ(p.z, 0.0);
    }
    EXPECT_EQ(line.front().x, k % 2 == 0 ? 0.0 : 100.0) << k;
    EXPECT_EQ(line.back().x, k % 2 == 0 ? 100.0 : 0.0) << k;
  }
}

TEST(ReliefRaster, AlongYTheFirstLineIsTheFarEdgeRunningUp) {
  const auto lines = lines_of(100, 50, 90, 1, 0.75);
  ASSERT_EQ(lines.size(), 101u);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const double x = 100.0 - static_cast<double>(k);
    for (const ReliefPoint& p : lines[k]) EXPECT_NEAR(p.x, x, 1e-12) << k;
    EXPECT_EQ(lines[k].front().y, k % 2 == 0 ? 0.0 : 50.0) << k;
    EXPECT_EQ(lines[k].back().y, k % 2 == 0 ? 50.0 : 0.0) << k;
  }
}

TEST(ReliefRaster, OppositeAngleReversesOrderAndDirection) {
  const auto forward = lines_of(100, 50, 0, 1, 0.75);
  const auto back = lines_of(100, 50, 180, 1, 0.75);
  ASSERT_EQ(back.size(), forward.size());
  for (std::size_t k = 0; k < back.size(); ++k) {
    const ReliefPath& mirrored = forward[forward.size() - 1 - k];
    ASSERT_EQ(back[k].size(), mirrored.size());
    for (std::size_t i = 0; i < back[k].size(); ++i) {
      EXPECT_NEAR(back[k][i].x, mirrored[mirrored.size() - 1 - i].x, 1e-9);
      EXPECT_NEAR(back[k][i].y, mirrored[mirrored.size() - 1 - i].y, 1e-9);
    }
  }
}

TEST(ReliefRaster, DiagonalCornerLinesAreSkippedButKeepTheirNumber) {
  const auto lines = lines_of(40, 40, 45, 1, 0.5);
  // Offsets run over 40 √2 in ceil(56.57) = 57 steps; lines 0 and 57 only
  // touch a corner.
  ASSERT_EQ(lines.size(), 56u);
  const double c = std::cos(std::numbers::pi / 4);
  const ReliefPath& first = lines.front();
  // Line 1 is odd, so it runs against the angle: towards -X and -Y.
  EXPECT_LT((first.back().x - first.front().x) * c + (first.back().y - first.front().y) * c, 0);
  const ReliefPath& second = lines[1];
  EXPECT_GT((second.back().x - second.front().x) * c + (second.back().y - second.front().y) * c, 0);
}

TEST(ReliefRaster, ASpacingWiderThanThePanelGivesBothEdges) {
  const auto lines = lines_of(30, 20, 0, 25, 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].front().y, 0.0);
  EXPECT_EQ(lines[1].front().y, 20.0);
  EXPECT_EQ(lines[1].front().x, 30.0);
}

// At any angle: every point on the panel, neighbours on a line no farther
// apart than the point spacing, neighbouring lines no farther apart than the
// line spacing, and each line's direction set by the parity of its number.
TEST(ReliefRaster, InvariantsAtAnyAngle) {
  const double w = 37, h = 23, spacing = 1.3, point_spacing = 0.4;
  for (const double angle : {0.0, 17.0, 30.0, 45.0, 90.0, 135.0, 180.0, 200.0, 270.0, -45.0, 725.0}) {
    SCOPED_TRACE(angle);
    const auto lines = lines_of(w, h, angle, spacing, point_spacing);
    ASSERT_FALSE(lines.empty());
    const double a = angle * std::numbers::pi / 180, s = std::sin(a), c = std::cos(a);
    // The offsets of the four corners, measured across the lines. The smallest and largest bound
    // where a line can meet the panel.
    const double offsets[] = {0, -w * s, h * c, h * c - w * s};
    const double low = *std::min_element(std::begin(offsets), std::end(offsets));
    const double high = *std::max_element(std::begin(offsets), std::end(offsets));
    // The spacing is narrowed until a whole number of steps spans the corners. At 0 degrees 23 /
    // 1.3 = 17.7 gives 18 steps of about 1.278 mm.
    const double step = (high - low) / relief_ceil_whole((high - low) / spacing);
    EXPECT_LE(step, spacing * (1 + 1e-9));
    double previous_offset = -std::numeric_limits<double>::infinity();
    for (const ReliefPath& line : lines) {
      ASSERT_GE(line.size(), 2u);
      for (std::size_t i = 0; i < line.size(); ++i) {
        EXPECT_GE(line[i].x, 0.0);
        EXPECT_LE(line[i].x, w);
        EXPECT_GE(line[i].y, 0.0);
        EXPECT_LE(line[i].y, h);
        if (i > 0) {
          EXPECT_LE(std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y), point_spacing + 1e-9);
        }
      }
      const double offset = line.front().y * c - line.front().x * s;
      const auto number = static_cast<long>(std::lround((offset - low) / step));
      EXPECT_NEAR(offset, low + static_cast<double>(number) * step, 1e-7);
      // Strictly rising offsets rule out duplicate lines as well as a wrong order; starting from
      // minus infinity lets the first line pass.
      EXPECT_GT(offset, previous_offset);
      previous_offset = offset;
      const double along = (line.back().x - line.front().x) * c + (line.back().y - line.front().y) * s;
      EXPECT_EQ(along > 0, number % 2 == 0) << number;
    }
  }
}

TEST(ReliefRaster, TheBudgetIsJudgedFromTheDiagonalBeforeAnyLine) {
  struct Row {
    double w, h, angle, spacing, point_spacing;
    bool fits;
  };
  // 2000 x 2000 at point spacing 0.75: (2828.4 / 0.75 + 2) = 3773.2 per line.
  const Row rows[] = {
      {2000, 2000, 0, 4, 0.75, true},      // 501 lines: 1.89M
      {2000, 2000, 0, 3.7, 0.75, false},   // 542 lines: 2.05M
      {2000, 2000, 45, 5.2, 0.75, false},  // the diagonal's 545 lines, though clipping shortens most
      {100, 100, 0, 1e-300, 0.5, false},
      {100, 100, 0, 1, 1e-300, false},
      {100, 100, 0, 0, 0.5, false},
      {100, 100, 0, 1, 0, false},
      {100, 100, 0, std::numeric_limits<double>::quiet_NaN(), 0.5, false},
      {100, 100, std::numeric_limits<double>::quiet_NaN(), 1, 0.5, false},
      {1e300, 1e300, 0, 1, 0.5, false},
  };
  // Zero, tiny and NaN values must end in the same budget message as a plain excess. NaN is the
  // awkward one: it compares false with any limit, so a test of the form "count > limit" alone
  // would let it through.
  for (const Row& row : rows) {
    const auto lines = raster_lines(row.w, row.h, row.angle, row.spacing, row.point_spacing);
    EXPECT_EQ(lines.ok(), row.fits) << row.w << " " << row.spacing << " " << row.point_spacing;
    if (!row.fits && !lines.ok()) {
      EXPECT_EQ(lines.error(), kReliefBudgetMessage);
    }
  }
}

// A panel without area is a success with no lines, not a refusal: lines_of would record a failure
// if raster_lines returned an error.
TEST(ReliefRaster, AnEmptyPanelHasNoLines) { EXPECT_TRUE(lines_of(0, 0, 0, 1, 0.5).empty()); }

// ---- Lift ---------------------------------------------------------------------

const ReliefCutter kCutters[] = {ReliefCutter::ball(), ReliefCutter::tapered_ball(3, 0.5, 15), ReliefCutter::flat()};

TEST(ReliefLift, KeepsEveryPointInPlaceAndGivesItTheContactHeight) {
  ReliefSpec spec = read_relief_spec_json(*relief_default_definition("dimples")).value();
  spec.width = 40, spec.height = 25;
  const ReliefHeightGrid grid = relief_height_grid(spec, 0.5).value();
  // The size repeats the spec's 40 x 25 so the points lie over the grid, and the 30 degree slant
  // puts points between its nodes.
  const std::vector<ReliefPath> flat = lines_of(40, 25, 30, 1.5, 0.5);
  for (const ReliefCutter& cutter : kCutters) {
    // The lift writes into the vector it is given, so both calls get a copy and flat stays as the
    // reference.
    std::vector<ReliefPath> one = flat, eight = flat;
    lift_paths_onto_surface(one, grid, 1.5, 0.5, cutter, 1);
    lift_paths_onto_surface(eight, grid, 1.5, 0.5, cutter, 8);
    EXPECT_EQ(one, eight);
    ASSERT_EQ(one.size(), flat.size());
    for (std::size_t k = 0; k < one.size(); ++k) {
      ASSERT_EQ(one[k].size(), flat[k].size());
      for (std::size_t i = 0; i < one[k].size(); ++i) {
        const ReliefPoint& p = one[k][i];
        EXPECT_EQ(p.x, flat[k][i].x);
        EXPECT_EQ(p.y, flat[k][i].y);
        EXPECT_EQ(p.z, relief_grid_tool_contact(grid, p.x, p.y, 1.5, 0.5, cutter));
      }
    }
  }
  std::vector<ReliefPath> none;
  lift_paths_onto_surface(none, grid, 1.5, 0.5, ReliefCutter::ball());
  EXPECT_TRUE(none.empty());
}

// Every profile is 0 on the cutter's axis, so over cells all at one height
// each cutter stands at that height.
TEST(ReliefLift, OverALevelSurfaceEveryCutterStandsOnIt) {
  ReliefHeightGrid grid;
  // A grid built by hand over 20 x 10 mm: 41 x 21 nodes enclose 40 x 20 cells. The block counts
  // fit blocks of 8 cells a side, 40 / 8 = 5 across and 20 / 8 rounded up to 3 down.
  grid.columns = 41, grid.rows = 21, grid.dx = 0.5, grid.dy = 0.5, grid.blocks_per_row = 5;
  grid.cell_max.assign(std::size_t{40} * 20, -1.25);
  grid.block_max.assign(std::size_t{5} * 3, -1.25);
  for (const ReliefCutter& cutter : kCutters) {
    // The first and last lines run along the panel's edges, where part of the cutter hangs past
    // the grid; the height must stay -1.25 there too.
    std::vector<ReliefPath> paths = lines_of(20, 10, 0, 2, 0.5);
    lift_paths_onto_surface(paths, grid, 1.5, 0.5, cutter);
    for (const ReliefPath& path : paths) {
      for (const ReliefPoint& p : path) EXPECT_EQ(p.z, -1.25) << p.x << " " << p.y;
    }
  }
}

}  // namespace
}  // namespace carvolane
