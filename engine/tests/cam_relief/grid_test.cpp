// The relief height grid: its size and index order, its cell bounds, and the
// cutter-contact query against a scan of every cell.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <numbers>
#include <random>

#include "cam/relief/grid.hpp"
#include "cam/relief/schema.hpp"
#include "cam/relief/textures.hpp"

namespace carvolane {
namespace {

// Checks the sampled height grid from the bottom up: its layout, the bounds kept for cells and for
// blocks of 8 by 8 cells, the cutter profiles, and then the two contact queries that combine them.
// Throughout, x goes with the column j and y with the row i, and a grid has one cell fewer than it
// has points along each axis. The queries are held to slow scans written here, which look at every
// cell or at closely spaced points. Random cases use fixed seeds, so a failure can be repeated.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ReliefSpec spec_for(const char* pattern) { return read_relief_spec_json(*relief_default_definition(pattern)).value(); }

// ---- Size and order ----------------------------------------------------------

TEST(ReliefHeightGrid, Sizes) {
  // The cell count is the side over the spacing, rounded up, and the spacing then shrinks to fit:
  // 150 / 0.7 is 214.3, so 215 cells, 216 points and a dx of 150 / 215, about 0.698. Blocks round
  // up as well: 215 / 8 gives 27, the last one partly filled.
  struct Row {
    double width, height, spacing;
    std::uint64_t columns, rows, blocks_per_row, block_rows;
    double dx, dy;
  } const rows[] = {
      {150, 150, 0.5, 301, 301, 38, 38, 0.5, 0.5},
      {150, 150, 0.7, 216, 216, 27, 27, 150.0 / 215, 150.0 / 215},
      {150, 100, 0.5, 301, 201, 38, 25, 0.5, 0.5},
      {12, 40, 5, 4, 9, 1, 1, 4, 5},
      {10, 10, 50, 2, 2, 1, 1, 10, 10},  // a spacing wider than the panel: one cell
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << " x " << row.height << " at " << row.spacing);
    ReliefSpec spec = spec_for("waves");
    spec.width = row.width, spec.height = row.height;
    const ReliefHeightGrid grid = relief_height_grid(spec, row.spacing).value();
    EXPECT_EQ(grid.columns, row.columns);
    EXPECT_EQ(grid.rows, row.rows);
    EXPECT_EQ(grid.cell_max.size(), (row.columns - 1) * (row.rows - 1));
    EXPECT_EQ(grid.blocks_per_row, row.blocks_per_row);
    EXPECT_EQ(grid.block_max.size(), row.blocks_per_row * row.block_rows);
    EXPECT_DOUBLE_EQ(grid.dx, row.dx);
    EXPECT_DOUBLE_EQ(grid.dy, row.dy);
    // Rounding the count up can only tighten the spacing, so the grid is never coarser than was
    // asked for.
    EXPECT_LE(grid.dx, row.spacing);
    EXPECT_LE(grid.dy, row.spacing);
  }
}

TEST(ReliefHeightGrid, PointBudget) {
  ReliefSpec spec = spec_for("flutes");
  spec.width = 499.5, spec.height = 749.5;  // 1000 x 1500 points
  const Result<ReliefHeightGrid> at_cap = relief_height_grid(spec, 0.5);
  ASSERT_TRUE(at_cap.ok()) << at_cap.error();
  // The budget is inclusive: 499.5 / 0.5 + 1 = 1000 by 749.5 / 0.5 + 1 = 1500 is exactly the cap
  // and still passes, while the next size tried is one point over.
  EXPECT_EQ(at_cap->columns * at_cap->rows, kReliefGridMaxPoints);

  spec.width = 278, spec.height = 1346;  // 557 x 2693 = 1,500,001 points
  EXPECT_EQ(relief_height_grid(spec, 0.5).error(), kReliefGridTooLarge);
  // Counts that overflow a product, or a conversion, fail the same way.
  for (const double spacing : {1e-300, 1e-20, std::numeric_limits<double>::denorm_min()}) {
    // At 1e-20 the width alone needs 2.78e22 columns, more than a 64-bit integer holds; at 1e-300
    // the counts are finite but their product is not; at the smallest denormal the division itself
    // gives infinity. The budget therefore has to be tested on doubles before any conversion.
    EXPECT_EQ(relief_height_grid(spec, spacing).error(), kReliefGridTooLarge) << spacing;
  }
}

// Without image or crest terms a cell's bound is its highest corner. On a
// panel twice as wide as it is tall, with a turned texture, a row/column swap
// anywhere would put other corners under a cell.
TEST(ReliefHeightGrid, CellsAreRowByRowOnANonSquarePanel) {
  ReliefSpec spec = spec_for("dunes");
  spec.width = 60, spec.height = 30, spec.direction = 30;
  const ReliefHeightGrid grid = relief_height_grid(spec, 1.3).value();
  ASSERT_NE(grid.columns, grid.rows);
  const ReliefTextureFrame frame = relief_texture_frame(spec);
  // Forms each coordinate as index times spacing. The comparison below is exact, so adding up
  // steps instead could differ in the last bit and fail.
  auto z = [&](std::uint64_t i, std::uint64_t j) {
    return relief_surface_height(frame, static_cast<double>(j) * grid.dx, static_cast<double>(i) * grid.dy);
  };
  for (std::uint64_t i = 0; i + 1 < grid.rows; ++i) {
    for (std::uint64_t j = 0; j + 1 < grid.columns; ++j) {
      const double corners = std::max({z(i, j), z(i, j + 1), z(i + 1, j), z(i + 1, j + 1)});
      ASSERT_EQ(grid.cell_max[i * (grid.columns - 1) + j], corners) << i << ", " << j;
    }
  }
  for (std::uint64_t bi = 0; bi < grid.block_max.size() / grid.blocks_per_row; ++bi) {
    for (std::uint64_t bj = 0; bj < grid.blocks_per_row; ++bj) {
      double expected = -kInf;
      // The last block of a row is cut short: 60 / 1.3 gives 47 cells, so block 5 covers columns
      // 40 to 46. Without the clamp the scan would run on into the next row's cells.
      for (std::uint64_t i = 8 * bi; i < std::min(8 * bi + 8, grid.rows - 1); ++i) {
        for (std::uint64_t j = 8 * bj; j < std::min(8 * bj + 8, grid.columns - 1); ++j) {
          expected = std::max(expected, grid.cell_max[i * (grid.columns - 1) + j]);
        }
      }
      ASSERT_EQ(grid.block_max[bi * grid.blocks_per_row + bj], expected) << bi << ", " << bj;
    }
  }
}

TEST(ReliefHeightGrid, TheSameOnOneAndEightWorkers) {
  for (const char* pattern : {"scallop", "current"}) {
    ReliefSpec spec = spec_for(pattern);
    spec.width = 90, spec.height = 50;
    const ReliefHeightGrid one = relief_height_grid(spec, 0.5, 1).value();
    const ReliefHeightGrid eight = relief_height_grid(spec, 0.5, 8).value();
    // Compared bit for bit, so a height must not depend on how the rows are shared out among
    // workers. A NaN cell would fail here too, since NaN never equals itself.
    EXPECT_EQ(one.cell_max, eight.cell_max) << pattern;
    EXPECT_EQ(one.block_max, eight.block_max) << pattern;
  }
}

// ---- Cell bounds -------------------------------------------------------------

TEST(ReliefHeightGrid, NaNCornersAreSkipped) {
  const ReliefSpec spec = spec_for("waves");
  const ReliefTextureFrame frame = relief_texture_frame(spec);
  struct Row {
    std::vector<double> corners;  // 2 x 2 points, row by row
    double bound;
  } const rows[] = {
      {{-1, -2, -3, -0.5}, -0.5},
      {{kNaN, -2, -1, kNaN}, -1},
      {{kNaN, kNaN, kNaN, -2.5}, -2.5},
  };
  for (const Row& row : rows) {
    // A single cell of 1 by 1 between 2 x 2 points. The samples hold pointers to the spec and the
    // frame, so both must outlive them.
    const ReliefGridSamples samples{&spec, &frame, row.corners, 2, 1, 1};
    EXPECT_EQ(relief_cell_upper_bound(samples, 0, 0), row.bound);
  }
  // With no corner left to take a maximum of, the bound is NaN itself, not -inf; code that reads
  // cell bounds has to cope with that.
  const std::vector<double> none = {kNaN, kNaN, kNaN, kNaN};
  EXPECT_TRUE(std::isnan(relief_cell_upper_bound({&spec, &frame, none, 2, 1, 1}, 0, 0)));
}

// The surface at points inside a cell never rises above the cell's bound
// where the grid bounds it exactly: scallop crests and image cells.
void expect_cells_bound_the_surface(const ReliefSpec& spec, const ReliefHeightGrid& grid) {
  const ReliefTextureFrame frame = relief_texture_frame(spec);
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(0, 1);
  const std::uint64_t cells = grid.columns - 1;
  for (std::size_t k = 0; k < grid.cell_max.size(); ++k) {
    // k counts cells row by row, so the remainder gives the column and the quotient the row. The
    // divisor is the number of cells in a row, not of points.
    const double x0 = static_cast<double>(k % cells) * grid.dx, y0 = static_cast<double>(k / cells) * grid.dy;
    for (int n = 0; n < 6; ++n) {
      const double x = x0 + unit(random) * grid.dx, y = y0 + unit(random) * grid.dy;
      // The 1e-12 is for rounding alone. A failed ASSERT returns from this helper but not from the
      // test that called it.
      ASSERT_LE(relief_surface_height(frame, x, y), grid.cell_max[k] + 1e-12) << x << ", " << y;
    }
  }
}

TEST(ReliefHeightGrid, ScallopCellsCoverTheirCornersAndCrests) {
  ReliefSpec spec = spec_for("scallop");
  // A scale of 2.5 is below the 5 the definition check accepts, but the grid is built here without
  // that check. It makes the 2.5 mm cells as wide as the texture's features, so that crests fall
  // inside cells.
  spec.width = 40, spec.height = 25, spec.scale = 2.5, spec.border = 3;
  const ReliefHeightGrid grid = relief_height_grid(spec, 2.5).value();
  const ReliefTextureFrame frame = relief_texture_frame(spec);
  // Half the cell's diagonal in texture units, the farthest any point of the cell lies from its
  // centre: 3.536 / 5, about 0.707.
  const double h = std::hypot(grid.dx, grid.dy) / (2 * spec.scale);
  const std::uint64_t cells = grid.columns - 1;
  std::size_t at_stock_top = 0;
  for (std::size_t k = 0; k < grid.cell_max.size(); ++k) {
    const std::uint64_t i = k / cells, j = k % cells;
    const double x0 = static_cast<double>(j) * grid.dx, y0 = static_cast<double>(i) * grid.dy;
    const std::initializer_list<std::pair<double, double>> corners = {
        {x0, y0}, {x0 + grid.dx, y0}, {x0, y0 + grid.dy}, {x0 + grid.dx, y0 + grid.dy}};
    for (const auto& [x, y] : corners) {
      // At least, not equal: a crest between the points may lift the bound above the four corners.
      ASSERT_GE(grid.cell_max[k], relief_surface_height(frame, x, y)) << i << ", " << j;
    }
    const auto [u, v] = relief_texture_coordinates(frame, x0 + grid.dx / 2, y0 + grid.dy / 2);
    // When the half diagonal reaches f2 at the centre, the cell's bound must be the stock top, 0,
    // whatever its corners are.
    if (h >= relief_cell_distances(frame, u, v).f2) {
      EXPECT_EQ(grid.cell_max[k], 0.0) << i << ", " << j;
      ++at_stock_top;
    }
  }
  // Without a count the check above could pass by never running.
  EXPECT_GT(at_stock_top, 0u) << "the panel has cells wider than their crest distance";
  expect_cells_bound_the_surface(spec, grid);
}

TEST(ReliefHeightGrid, ImageCellsBoundTheSampledImage) {
  ReliefSpec spec = spec_for("waves");
  spec.pattern = ReliefPattern::heightmap;
  spec.width = 30, spec.height = 20, spec.border = 2;
  auto image = std::make_shared<HeightmapImage>();
  image->columns = 7, image->rows = 5;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0, 1);
  // Heights and background each take one entry per pixel, 7 * 5 = 35, so these counts must change
  // along with the image's size.
  for (int n = 0; n < 35; ++n) image->heights.push_back(unit(random));
  image->background.assign(35, 0);
  Heightmap heightmap;
  heightmap.columns = 7, heightmap.rows = 5, heightmap.rotation = 1;
  heightmap.image = image;
  spec.heightmap = heightmap;
  // Cells a little coarser than the pixels, so most peaks fall between points.
  const ReliefHeightGrid grid = relief_height_grid(spec, 3.7).value();
  expect_cells_bound_the_surface(spec, grid);
}

// ---- Cutters -----------------------------------------------------------------

TEST(ReliefCutterProfile, Shapes) {
  const ReliefCutter tapered = ReliefCutter::tapered_ball(6, 0.5, 10);
  const double a = 10 * std::numbers::pi / 180;
  // For a ball the height is r - sqrt(r^2 - d^2): at 1.8 on a radius of 3 that is 3 - 2.4 = 0.6.
  // On the tapered cutter the ball gives way to the cone at 0.5 * cos(10°), about 0.492, at a
  // height of 0.413; from there the cone rises 1 / tan(10°), about 5.67 mm per mm, which makes
  // about 8.96 at d = 2. Past its radius a ball keeps its last height, but a tapered cutter
  // returns infinity.
  struct Row {
    ReliefCutter cutter;
    double radius, d, height;
  } const rows[] = {
      {ReliefCutter::ball(), 3, 0, 0},
      {ReliefCutter::ball(), 3, 3, 3},
      {ReliefCutter::ball(), 3, 4, 3},  // beyond the ball its side
      {ReliefCutter::ball(), 3, 1.8, 3 - 2.4},
      {ReliefCutter::flat(), 3, 2.9, 0},
      {tapered, 3, 0, 0},
      {tapered, 3, 0.5 * std::cos(a), 0.5 * (1 - std::sin(a))},  // where ball meets cone
      {tapered, 3, 2, (2 - 0.5 * std::cos(a)) / std::tan(a) + 0.5 * (1 - std::sin(a))},
      {tapered, 3, 3, (3 - 0.5 * std::cos(a)) / std::tan(a) + 0.5 * (1 - std::sin(a))},
      {tapered, 3, 3.0001, kInf},
  };
  for (const Row& row : rows) {
    const double height = relief_cutter_profile(row.cutter, row.radius, row.d);
    // Infinity is compared exactly, because the difference of two infinities is NaN and tells
    // nothing about closeness.
    if (std::isinf(row.height)) {
      EXPECT_EQ(height, row.height) << row.d;
    } else {
      EXPECT_NEAR(height, row.height, 1e-12) << static_cast<int>(row.cutter.kind) << " at " << row.d;
    }
  }
}

// ---- Contact -----------------------------------------------------------------

// A grid of arbitrary cell values (some NaN) with its block maxima.
ReliefHeightGrid random_grid(std::mt19937_64& random, std::uint64_t columns, std::uint64_t rows, double dx, double dy) {
  // Fills just what the cell contact query is tested on. heights and cell_sag stay empty, so this
  // grid must not be given to facet_height or to the surface contact.
  ReliefHeightGrid grid;
  grid.columns = columns, grid.rows = rows, grid.dx = dx, grid.dy = dy;
  grid.blocks_per_row = (columns - 1 + 7) / 8;
  std::uniform_real_distribution<double> z(-3, 0);
  // A draw of 0 out of 0 to 60 makes the cell NaN, about one cell in 61.
  std::uniform_int_distribution<int> one_in(0, 60);
  for (std::uint64_t k = 0; k < (columns - 1) * (rows - 1); ++k)
    grid.cell_max.push_back(one_in(random) ? z(random) : kNaN);
  grid.block_max.assign(grid.blocks_per_row * ((rows - 1 + 7) / 8), -kInf);
  for (std::uint64_t k = 0; k < grid.cell_max.size(); ++k) {
    const std::uint64_t i = k / (columns - 1), j = k % (columns - 1);
    double& block = grid.block_max[(i / 8) * grid.blocks_per_row + j / 8];
    // A comparison with NaN is false, so NaN cells leave the block's maximum alone and a block of
    // nothing but NaN stays at -inf. std::max with the arguments the wrong way round could let the
    // NaN in.
    if (grid.cell_max[k] > block) block = grid.cell_max[k];
  }
  return grid;
}

// The reference answer: the highest tip position at which the cutter touches some cell. A cell at
// -1 whose nearest point lies 1.8 from the axis of a ball of radius 3 holds the tip at -1 - 0.6 =
// -1.6. It shares the distance and profile functions with the query, so it checks the search over
// cells and blocks, not those two.
double contact_by_scan(const ReliefHeightGrid& grid, double x, double y, double radius, double margin,
                       const ReliefCutter& cutter) {
  double result = -kInf;
  for (std::uint64_t i = 0; i + 1 < grid.rows; ++i) {
    for (std::uint64_t j = 0; j + 1 < grid.columns; ++j) {
      const double xa = static_cast<double>(j) * grid.dx, ya = static_cast<double>(i) * grid.dy;
      const double d = relief_grid_rect_distance(x, y, xa, xa + grid.dx, ya, ya + grid.dy, margin);
      if (d > radius) continue;
      const double z = grid.cell_max[i * (grid.columns - 1) + j] - relief_cutter_profile(cutter, radius, d);
      // Also drops NaN cells, as the comparison is then false. With no cell in reach the result
      // stays -inf.
      if (z > result) result = z;
    }
  }
  return result;
}

TEST(ReliefGridContact, EqualsAScanOfEveryCell) {
  std::mt19937_64 random(23);
  std::uniform_real_distribution<double> unit(0, 1);
  const ReliefCutter cutters[] = {ReliefCutter::ball(), ReliefCutter::flat(), ReliefCutter::tapered_ball(5, 0.4, 12),
                                  ReliefCutter::tapered_ball(3, 0.2, 40)};
  std::size_t finite = 0, total = 0;
  for (int g = 0; g < 6; ++g) {
    const std::uint64_t columns = 2 + random() % 60, rows = 2 + random() % 45;
    const double dx = 0.2 + unit(random), dy = 0.2 + unit(random);
    const ReliefHeightGrid grid = random_grid(random, columns, rows, dx, dy);
    const double w = static_cast<double>(columns - 1) * dx, h = static_cast<double>(rows - 1) * dy;
    for (int q = 0; q < 300; ++q) {
      // The cutters take turns by q % 4 and the zero margin comes by q % 3, so every cutter is
      // tried both with and without a margin. A tapered ball is used at half its own diameter,
      // while the others get a random radius from 0.1 to 4.1.
      const ReliefCutter& cutter = cutters[q % 4];
      const double radius =
          cutter.kind == ReliefCutter::Kind::tapered_ball ? cutter.diameter / 2 : 0.1 + 4 * unit(random);
      const double margin = q % 3 == 0 ? 0 : 2 * unit(random);
      // Points fall up to 6 mm outside the panel on every side, so some queries reach it from
      // outside and others miss it. The two counts at the end make sure that both kinds occur.
      const double x = -6 + (w + 12) * unit(random), y = -6 + (h + 12) * unit(random);
      const double scanned = contact_by_scan(grid, x, y, radius, margin, cutter);
      // Exact equality: leaving out a block is allowed only if none of its cells could have given
      // a higher contact.
      ASSERT_EQ(relief_grid_tool_contact(grid, x, y, radius, margin, cutter), scanned)
          << "grid " << g << " query " << q << " at " << x << ", " << y << " r " << radius << " e " << margin;
      // A wider margin reaches more cells and never lowers the contact.
      ASSERT_GE(relief_grid_tool_contact(grid, x, y, radius, margin + 0.5, cutter), scanned);
      finite += std::isfinite(scanned) ? 1 : 0;
      ++total;
    }
  }
  EXPECT_GT(finite, total / 2) << "most queries touch the grid";
  EXPECT_LT(finite, total) << "some lie wholly off the panel";
}

TEST(ReliefGridContact, FlatCutterTakesTheHighestCellUnderIt) {
  ReliefSpec spec = spec_for("ripples");
  spec.width = 40, spec.height = 30;
  const ReliefHeightGrid grid = relief_height_grid(spec, 0.5).value();
  double highest = -kInf;
  // Cells within 2 mm of (20.1, 15.2): columns 36 to 44, rows 26 to 34, corners trimmed.
  for (std::uint64_t i = 25; i <= 35; ++i) {
    for (std::uint64_t j = 35; j <= 45; ++j) {
      const double xa = static_cast<double>(j) * 0.5, ya = static_cast<double>(i) * 0.5;
      const double d = relief_grid_rect_distance(20.1, 15.2, xa, xa + 0.5, ya, ya + 0.5, 0);
      // A row has 40 / 0.5 = 80 cells. The loops run one cell wider than the reach on each side
      // and leave the trimming to the distance test.
      if (d <= 2) highest = std::max(highest, grid.cell_max[i * 80 + j]);
    }
  }
  EXPECT_EQ(relief_grid_tool_contact(grid, 20.1, 15.2, 2, 0, ReliefCutter::flat()), highest);
  // The cell under the axis is always in contact.
  EXPECT_GE(relief_grid_tool_contact(grid, 20.2, 15.3, 2, 0, ReliefCutter::ball()), grid.cell_max[30 * 80 + 40]);
}

// Queries anywhere, with any radius, are defined: nothing in reach gives
// -inf, a radius over the whole panel finds its highest cell.
TEST(ReliefGridContact, QueriesFarOffThePanel) {
  ReliefSpec spec = spec_for("waves");
  spec.width = 20, spec.height = 10;
  const ReliefHeightGrid grid = relief_height_grid(spec, 0.5).value();
  // The first two rows miss by 0.01: 3.01 mm off the left edge with a reach of 3, and 3.01 off the
  // right one with 2 plus a margin of 1. NaN in any argument and a negative radius find nothing
  // either. 1e300 and -1e19 do not fit a 64-bit cell index, so the range has to be limited before
  // it is converted.
  struct Row {
    double x, y, radius, margin;
  } const outside[] = {
      {-3.01, 5, 3, 0}, {23.01, 5, 2, 1}, {10, -1e300, 3, 0},      {1e300, 1e300, 3, 0},
      {-kInf, 5, 3, 0}, {kNaN, 5, 3, 0},  {5, kNaN, 3, 0},         {5, 5, kNaN, 0},
      {5, 5, 3, kNaN},  {5, 5, -1, 0},    {-1e19, -1e19, 1e18, 0},
  };
  for (const Row& row : outside) {
    for (const ReliefCutter& cutter :
         {ReliefCutter::ball(), ReliefCutter::flat(), ReliefCutter::tapered_ball(6, 1, 10)}) {
      EXPECT_EQ(relief_grid_tool_contact(grid, row.x, row.y, row.radius, row.margin, cutter), -kInf)
          << row.x << ", " << row.y << " r " << row.radius;
    }
  }
  const double highest = *std::max_element(grid.cell_max.begin(), grid.cell_max.end());
  // Uses a flat cutter because its profile is 0 all the way out, so the contact is the highest
  // cell itself with nothing taken off for distance.
  EXPECT_EQ(relief_grid_tool_contact(grid, 10, 5, 1e300, 0, ReliefCutter::flat()), highest);
  EXPECT_EQ(relief_grid_tool_contact(grid, -1e6, 5, 1e7, 0, ReliefCutter::flat()), highest);
}

// ---- Surface contact ------------------------------------------------------------

// The sampled surface at (x, y): the plane of the facet over the point, each
// cell split along its diagonal from its lowest corner, raised by its sag.
double facet_height(const ReliefHeightGrid& grid, double x, double y) {
  const double fx = x / grid.dx, fy = y / grid.dy;
  // Keeps a point on the far edge in the last cell: with 25 points at 0.5 mm, x = 12 gives fx =
  // 24, which is held to cell 23 with u = 1. The point must lie on the panel, since a negative
  // value would not convert to an index.
  const auto j = static_cast<std::uint64_t>(std::min(std::floor(fx), static_cast<double>(grid.columns - 2)));
  const auto i = static_cast<std::uint64_t>(std::min(std::floor(fy), static_cast<double>(grid.rows - 2)));
  const double u = fx - static_cast<double>(j), v = fy - static_cast<double>(i);
  // Heights are indexed by points, columns to a row, but sags by cells, columns - 1 to a row.
  // Mixing the two strides would read a neighbour's values.
  const std::size_t k = i * grid.columns + j;
  const double sag = grid.cell_sag[i * (grid.columns - 1) + j];
  const double h00 = grid.heights[k], h01 = grid.heights[k + 1];
  const double h10 = grid.heights[k + grid.columns], h11 = grid.heights[k + grid.columns + 1];
  // Below the diagonal the facet runs through h00, h01 and h11, above it through h00, h10 and h11.
  // On the diagonal both give h00 + u * (h11 - h00), so the halves meet. The sag lifts the whole
  // cell, so the surface may step where cells of different sag touch.
  if (v <= u) return sag + h00 + u * (h01 - h00) + v * (h11 - h01);
  return sag + h00 + u * (h11 - h10) + v * (h10 - h00);
}

// The exact contact against the sampled surface agrees with a dense scan of
// that surface under the cutter (every 0.01 mm): never below it, and above it
// by no more than what the scan's own spacing can miss. Ball, flat and
// tapered balls with the cone steeper and shallower than the slopes, on a
// steep texture, over the whole panel and at its edges.
TEST(ReliefSurfaceContact, AgreesWithADenseScanOfTheFacets) {
  ReliefSpec spec = spec_for("dimples");
  spec.width = 12, spec.height = 9, spec.depth = 3, spec.scale = 8, spec.border = 1;
  const ReliefHeightGrid grid = relief_height_grid(spec, 0.5).value();
  const double largest_sag = *std::max_element(grid.cell_sag.begin(), grid.cell_sag.end());
  const double w = spec.width, h = spec.height;
  const struct {
    const char* name;
    ReliefCutter cutter;
    double radius;
    double scan_miss;  // the scan's step (diagonal half) times the steepest of surface and cutter
  } cutters[] = {
      {"ball 1", ReliefCutter::ball(), 1, 0.02},
      {"ball 3", ReliefCutter::ball(), 3, 0.02},
      {"flat 1.5", ReliefCutter::flat(), 1.5, 0.02},
      // The 10 degree cone rises 5.7 mm per mm where it touches.
      {"tapered 0.25 tip, 10 degrees", ReliefCutter::tapered_ball(3.175, 0.25, 10), 1.5875, 0.045},
      {"tapered 0.5 tip, 40 degrees", ReliefCutter::tapered_ball(3, 0.5, 40), 1.5, 0.02},
  };
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> unit(0, 1);
  // No point of the surface is more than half a step's diagonal, 0.0071 mm, from a scanned one in
  // plan. Times the 10 degree cone's slope of 5.67 that is 0.040, which is why its row allows
  // 0.045.
  constexpr double step = 0.01;
  for (const auto& c : cutters) {
    SCOPED_TRACE(c.name);
    double worst_above = 0;
    for (int q = 0; q < 40; ++q) {
      // Starts up to 0.5 mm outside the panel. Even at a corner that is 0.71 mm away, less than
      // the smallest radius of 1, so the scan always finds some surface and stays finite.
      const double x = -0.5 + (w + 1) * unit(random), y = -0.5 + (h + 1) * unit(random);
      double scanned = -kInf;
      for (double py = std::max(0.0, y - c.radius); py <= std::min(h, y + c.radius); py += step) {
        for (double px = std::max(0.0, x - c.radius); px <= std::min(w, x + c.radius); px += step) {
          const double d = std::hypot(px - x, py - y);
          if (d > c.radius) continue;
          scanned = std::max(scanned, facet_height(grid, px, py) - relief_cutter_profile(c.cutter, c.radius, d));
        }
      }
      const double exact = relief_grid_surface_contact(grid, x, y, c.radius, c.cutter);
      // The scan sees part of the surface, so it can only come out too low. An exact contact below
      // it would let the cutter into the surface; the 1e-9 covers rounding.
      ASSERT_GE(exact, scanned - 1e-9) << "at " << x << ", " << y;
      worst_above = std::max(worst_above, exact - scanned);
      // The bounds, raised by the largest sag, are an upper bound of it.
      ASSERT_LE(exact, relief_grid_tool_contact(grid, x, y, c.radius, 0, c.cutter) + largest_sag + 1e-12);
    }
    EXPECT_LT(worst_above, c.scan_miss) << "the scan misses at most its step times the steepest slope";
  }
}

}  // namespace
}  // namespace carvolane
