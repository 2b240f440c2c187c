// The preview grid: its size per panel and pattern, its point order, and the
// checks that come before it.

#include <gtest/gtest.h>

#include "cam/relief/schema.hpp"
#include "cam/relief/surface.hpp"
#include "cam/relief/textures.hpp"

namespace carvolane {
namespace {

// Starts from a pattern's default JSON definition, changes a few fields and compares what
// relief_preview_grid returns with hand-worked sizes, single surface heights or an error text. A
// spec runs through the JSON reader first, and each test then overrides only what it needs. Size
// and point order are tested apart from the refusals, which expect an error in place of a grid.
ReliefSpec spec_for(const char* pattern) { return read_relief_spec_json(*relief_default_definition(pattern)).value(); }

struct SizeRow {
  const char* pattern;
  double width, height;
  std::uint32_t columns, rows;
};

TEST(ReliefPreview, Sizes) {
  // The longer side gets 100 steps, or 240 for scallop: 300 wide gives a spacing of 3, so 150 high
  // needs 50 steps and 51 rows. At 10 by 2000 the spacing is 20, yet the narrow side keeps two
  // columns.
  const SizeRow rows[] = {
      {"waves", 150, 150, 101, 101},
      {"waves", 300, 150, 101, 51},
      {"scallop", 150, 150, 241, 241},
      {"rope", 10, 2000, 2, 101},
  };
  for (const SizeRow& row : rows) {
    ReliefSpec s = spec_for(row.pattern);
    s.width = row.width, s.height = row.height, s.border = 0;
    const Result<ReliefPreview> grid = relief_preview_grid(s);
    ASSERT_TRUE(grid.ok()) << grid.error();
    EXPECT_EQ(grid->columns, row.columns) << row.pattern << " " << row.width;
    EXPECT_EQ(grid->rows, row.rows) << row.pattern << " " << row.width;
    EXPECT_EQ(grid->heights.size(), std::size_t{row.columns} * row.rows);
  }
}

TEST(ReliefPreview, RowsFromTheLowerEdgeAndTheSameOnAnyWorkerCount) {
  ReliefSpec s = spec_for("guilloche");
  s.width = 300, s.border = 0;
  const ReliefPreview grid = relief_preview_grid(s).value();
  EXPECT_EQ(grid.heights.front(), relief_surface_height(s, 0, 0));
  EXPECT_EQ(grid.heights.back(), relief_surface_height(s, 300, 150));
  // Index 101 * 10 + 7 is row 10, column 7, which at a spacing of 3 lies at x 21, y 30.
  EXPECT_EQ(grid.heights[grid.columns * 10 + 7], relief_surface_height(s, 3.0 * 7, 3.0 * 10));
  EXPECT_EQ(relief_preview_grid(s, 1).value(), grid);
}

TEST(ReliefPreview, ChecksComeFirst) {
  ReliefSpec s = spec_for("waves");
  s.depth = 60;
  EXPECT_EQ(relief_preview_grid(s).error(), "Relief depth must be between 0.1 and 50");
  s = spec_for("waves");
  s.pattern = ReliefPattern::heightmap;
  s.heightmap = Heightmap{};  // an image record that was never decoded
  EXPECT_EQ(relief_preview_grid(s).error(), kInvalidHeightmapImage);
}

}  // namespace
}  // namespace carvolane
