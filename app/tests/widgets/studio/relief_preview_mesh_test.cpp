/*
 * Checks the mesh that turns a height grid into drawable triangles, without a display. Small
 * synthetic grids with known slopes or corners go in, and the tests compare sampling, shading,
 * depth order and screen points with values worked out by hand. Construction fixes the samples,
 * colours and base triangles, while project() derives the screen points and drawing order for one
 * view. Much of what is checked is reuse: counters on the mesh show when a call to project()
 * sorted or projected again and when it kept earlier work.
 */
#include "widgets/studio/relief_preview_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace carvolane::app {
namespace {

// Samples the function row by row, with x running from 0 to the full width and y to the full
// depth, both ends included. With one column x becomes 0/0, a NaN, so such a grid needs a function
// that ignores it, as the one in flat() does.
ReliefPreview grid(std::uint32_t columns, std::uint32_t rows, const std::function<double(double x, double y)>& height,
                   double width = 100, double depth = 50) {
  ReliefPreview p;
  p.columns = columns;
  p.rows = rows;
  p.heights.resize(std::size_t(columns) * rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < columns; ++c) {
      p.heights[std::size_t(r) * columns + c] = height(c * width / (columns - 1), r * depth / (rows - 1));
    }
  }
  return p;
}

ReliefPreview flat(std::uint32_t columns, std::uint32_t rows, double z = -3) {
  return grid(columns, rows, [z](double, double) { return z; });
}

TEST(ReliefPreviewMesh, OneCellIsTwoTrianglesAtAnyResolution) {
  // The resolution is an upper limit on cells per side: two samples make one cell, however high it
  // is set.
  for (int resolution : {1, 2, 32, 240, 1000}) {
    ReliefPreviewMesh mesh(flat(2, 2), resolution, 100, 50);
    EXPECT_EQ(mesh.vertexCount(), 4u) << resolution;
    ASSERT_EQ(mesh.triangleCount(), 2u) << resolution;
    const std::vector<std::uint16_t> base(mesh.baseIndices().begin(), mesh.baseIndices().end());
    // Vertices are numbered row by row, so 0 and 1 are the first row and 2 and 3 the second. Both
    // triangles share the diagonal from 0 to 3.
    EXPECT_EQ(base, (std::vector<std::uint16_t>{0, 1, 3, 0, 3, 2})) << resolution;
  }
}

TEST(ReliefPreviewMesh, LargeGridsAreSampledAtRoundedEvenSteps) {
  ReliefPreviewMesh mesh(flat(1000, 500), 240, 100, 50);
  // 240 cells need 241 vertices per side. The 58081 in total still fit the 16-bit indices.
  EXPECT_EQ(mesh.vertexCount(), 241u * 241u);
  EXPECT_EQ(mesh.triangleCount(), 2u * 240u * 240u);
  const auto& columns = mesh.sampledColumns();
  const auto& rows = mesh.sampledRows();
  ASSERT_EQ(columns.size(), 241u);
  ASSERT_EQ(rows.size(), 241u);
  EXPECT_EQ((std::vector<std::uint32_t>(columns.begin(), columns.begin() + 4)),
            (std::vector<std::uint32_t>{0, 4, 8, 12}));  // 4.1625 rounds to 4
  EXPECT_EQ(columns.back(), 999u);
  // 499 / 240 is about 2.08, so the first steps round to 2 and 4.
  EXPECT_EQ((std::vector<std::uint32_t>(rows.begin(), rows.begin() + 3)), (std::vector<std::uint32_t>{0, 2, 4}));
  EXPECT_EQ(rows.back(), 499u);
  for (std::size_t j = 0; j < columns.size(); ++j) {
    // Each position is rounded from the exact product, so rounding errors do not add up: column 4
    // is 16.65 and becomes 17, not 16.
    EXPECT_EQ(columns[j], std::uint32_t(std::floor(999.0 * double(j) / 240 + 0.5))) << j;
  }
  // The positions span the panel, centred on it.
  const auto xyz = mesh.positions();
  // Three numbers per vertex: entry 0 is the first x, 3 * 240 the x at the end of the first row,
  // and the last check reads the y of the last vertex.
  EXPECT_DOUBLE_EQ(xyz[0], -50);
  EXPECT_DOUBLE_EQ(xyz[1], -25);
  EXPECT_DOUBLE_EQ(xyz[3 * 240], 50);
  EXPECT_DOUBLE_EQ(xyz[std::size_t{3} * (241 * 241 - 1) + 1], 25);
  // A grid smaller than the resolution keeps every sample.
  ReliefPreviewMesh small(flat(7, 3), 240, 10, 10);
  EXPECT_EQ(small.cellsAcross(), 6);
  EXPECT_EQ(small.cellsDown(), 2);
}

// The expected shades follow (1 - 0.7 * sx - 0.9 * sy) / (1.52 * sqrt(1 + sx² + sy²)) for slopes
// sx and sy, with 0 as the lower limit. A slope of 0.5 along x gives 0.65 on top; a slope of 3
// gives 1 - 2.1 = -1.1, hence 0.
TEST(ReliefPreviewMesh, PlanesShadeUniformlyFromTheirSlope) {
  struct Case {
    const char* name;
    std::function<double(double, double)> height;
    double shade;
  } cases[] = {
      {"flat at -3 mm", [](double, double) { return -3.0; }, 1 / 1.52},
      {"rising along x", [](double x, double) { return 0.5 * x - 10; }, 0.65 / (1.52 * std::sqrt(1.25))},
      {"rising along y", [](double, double y) { return -0.25 * y; }, 1.225 / (1.52 * std::sqrt(1.0625))},
      {"steep towards the light", [](double x, double) { return 3 * x; }, 0},
  };
  for (const Case& c : cases) {
    // Edges use one-sided differences, interior points two-sided: on a plane
    // both give the same slope, so every vertex has the one colour.
    ReliefPreviewMesh mesh(grid(41, 21, c.height), 240, 100, 50);
    const render::Argb expected = ReliefPreviewMesh::woodColor(c.shade);
    for (render::Argb colour : mesh.colors()) ASSERT_EQ(colour, expected) << c.name;
  }
  EXPECT_NEAR(ReliefPreviewMesh::shade(0, 0), 0.658, 0.0005);
  // Shade 0 starts 15% of the way up the colour ramp, so even an unlit face is lighter than the
  // dark end.
  EXPECT_EQ(ReliefPreviewMesh::woodColor(0), render::lerpColor(0xFF49301Fu, 0xFFDEB98Au, 0.15));
  EXPECT_EQ(ReliefPreviewMesh::woodColor(1), 0xFFDEB98Au);
}

TEST(ReliefPreviewMesh, RadixOrderIsAStableSortWithNegativeZeroFirst) {
  std::mt19937 random(45);
  std::uniform_real_distribution<float> spread(-1000, 1000);
  std::vector<float> depths(20000);
  for (float& d : depths) d = spread(random);
  // Ties, both zeros, tiny and huge magnitudes.
  for (std::size_t i = 0; i < depths.size(); i += 7) depths[i] = 3.5f;
  // Starting at 3 in steps of 11, the index alternates between odd and even, which mixes both
  // zeros through the list. These writes come after the 3.5 ties and replace some of them.
  for (std::size_t i = 3; i < depths.size(); i += 11) depths[i] = (i % 2) ? -0.0f : 0.0f;
  depths[5] = -1e30f;
  depths[6] = 1e-40f;  // subnormal
  depths[8] = -1e-40f;
  // The caller supplies the work buffers, here one entry per depth and 256 counters. The result is
  // a permutation of indices in order; the test reads nothing else back.
  std::vector<std::uint32_t> keys(depths.size()), order(depths.size()), scratch(depths.size());
  std::array<std::uint32_t, 256> counts{};
  radixSortByDepth(depths, keys, order, scratch, counts);

  std::vector<std::uint32_t> expected(depths.size());
  std::iota(expected.begin(), expected.end(), 0u);
  std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
    const float x = depths[a], y = depths[b];
    // The two zeros compare equal as floats, so they need the sign test below. Other ties return
    // false both ways, and the stable sort keeps them by rising index.
    if (x != y) return x < y;
    return std::signbit(x) && !std::signbit(y);  // -0 before +0
  });
  EXPECT_EQ(order, expected);
}

TEST(ReliefPreviewMesh, OnlyANewAngleSortsAgain) {
  ReliefPreviewMesh mesh(grid(60, 40, [](double x, double y) { return -std::sin(x / 9) * std::cos(y / 7) - 2; }), 240,
                         100, 50);
  auto first = mesh.project(400, 300, -0.5, 0.8, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(mesh.sortCount(), 1u);
  // This compares the returned pointers: the very same set must come back, not an equal one.
  EXPECT_EQ(mesh.project(400, 300, -0.5, 0.8, 1), first) << "an unchanged view keeps its drawable set";
  EXPECT_EQ(mesh.projectionCount(), 1u);

  // Copies, because the next project() overwrites what screen() returns.
  const std::vector<float> before(mesh.screen().begin(), mesh.screen().end());
  const std::vector<std::uint16_t> sorted(mesh.indices().begin(), mesh.indices().end());
  auto zoomed = mesh.project(400, 300, -0.5, 0.8, 2);
  EXPECT_NE(zoomed, first);
  EXPECT_EQ(mesh.sortCount(), 1u) << "zoom alone keeps the order";
  EXPECT_EQ(std::vector<std::uint16_t>(mesh.indices().begin(), mesh.indices().end()), sorted);
  // Twice the scale about the area's centre.
  EXPECT_NEAR(mesh.screen()[0] - 200, 2 * (before[0] - 200), 1e-3);
  EXPECT_NEAR(mesh.screen()[1] - 150, 2 * (before[1] - 150), 1e-3);
  mesh.project(640, 480, -0.5, 0.8, 2);
  EXPECT_EQ(mesh.sortCount(), 1u) << "nor does a new area";

  mesh.project(640, 480, 0.3, 0.8, 2);
  EXPECT_EQ(mesh.sortCount(), 2u);
  mesh.project(640, 480, 0.3, 1.1, 2);
  EXPECT_EQ(mesh.sortCount(), 3u);

  // The drawing order: every triangle once, farthest first.
  const auto order = mesh.order();
  const auto depths = mesh.depths();
  // A smaller depth is farther away, so rising depths paint the near triangles last, over the far
  // ones.
  for (std::size_t i = 1; i < order.size(); ++i) ASSERT_LE(depths[order[i - 1]], depths[order[i]]) << i;
  std::vector<std::uint32_t> seen(order.begin(), order.end());
  std::sort(seen.begin(), seen.end());
  // Once sorted, the order must read 0, 1, 2 and so on, which rules out a triangle drawn twice.
  for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
  for (std::size_t t = 0; t < order.size(); ++t) {
    // Triangles move as whole groups of three; the corner order inside each one stays that of the
    // base indices.
    for (int k = 0; k < 3; ++k) ASSERT_EQ(mesh.indices()[3 * t + k], mesh.baseIndices()[3 * order[t] + k]);
  }
  // The drawable set carries the screen points, colours and drawing order.
  auto drawn = mesh.project(640, 480, 0.3, 1.1, 2);
  EXPECT_EQ(drawn->vertexCount(), mesh.vertexCount());
  EXPECT_TRUE(std::equal(drawn->indices().begin(), drawn->indices().end(), mesh.indices().begin()));
  // Releasing drops the drawable set but not the sorted order, so the same view needs a new set
  // and no third change of angle.
  mesh.dispose();
  EXPECT_NE(mesh.project(640, 480, 0.3, 1.1, 2), nullptr);
  EXPECT_EQ(mesh.sortCount(), 3u) << "a released set is made again without sorting";
}

TEST(ReliefPreviewMesh, ProjectionFollowsTheOrbit) {
  // One cell, 100 x 50 mm: the diagonal is sqrt(12500); the area 200 x 100.
  ReliefPreviewMesh mesh(grid(2, 2, [](double x, double) { return x == 0 ? 0.0 : -10.0; }), 240, 100, 50);
  // Pixels per mm at zoom 1: 75 / 111.8, about 0.671. The first vertex then lands at (66.5, 33.2).
  const double k = 100 * 0.75 / std::sqrt(12500.0);
  mesh.project(200, 100, 0, 0, 1);
  auto s = mesh.screen();
  EXPECT_NEAR(s[0], -50 * k + 100, 1e-4);  // vertex (0, 0) at x -50, y -25
  EXPECT_NEAR(s[1], -25 * k + 50, 1e-4);
  // Seen from straight above (pitch 0) the height does not move a point;
  // tilted by 90 degrees the height is all that moves it.
  mesh.project(200, 100, 0, M_PI / 2, 1);
  s = mesh.screen();
  EXPECT_NEAR(s[1], 50, 1e-4);
  // Screen y grows downwards, so a point 10 mm below the surface appears lower, at about 56.7.
  EXPECT_NEAR(s[3], 10 * k + 50, 1e-4);  // vertex (0, 1) lies at z -10
  // A quarter turn of yaw swaps the axes.
  mesh.project(200, 100, M_PI / 2, 0, 1);
  s = mesh.screen();
  // The corner (-50, -25) turns to (25, -50), which puts it at about (116.8, 16.5).
  EXPECT_NEAR(s[0], 25 * k + 100, 1e-4);
  EXPECT_NEAR(s[1], -50 * k + 50, 1e-4);
}

TEST(ReliefPreviewMesh, GridsThatCannotBeDrawnGiveAnEmptyMesh) {
  ReliefPreview mismatched = flat(10, 10);
  mismatched.heights.pop_back();
  ReliefPreview withNan = flat(4, 4);
  // Entry 5 is an interior sample, row 1 and column 1, so a check of the edges alone would miss
  // it.
  withNan.heights[5] = NAN;
  struct Case {
    const char* name;
    ReliefPreview preview;
    int resolution;
    double width, height;
  } cases[] = {
      {"one column", flat(1, 5), 240, 10, 10},
      {"count mismatch", mismatched, 240, 10, 10},
      {"no width", flat(3, 3), 240, 0, 10},
      {"negative height", flat(3, 3), 240, 10, -1},
      {"no resolution", flat(3, 3), 0, 10, 10},
      {"not a number", withNan, 240, 10, 10},
      {"infinite width", flat(3, 3), 240, INFINITY, 10},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReliefPreviewMesh::accepts(c.preview, c.resolution, c.width, c.height)) << c.name;
    // Building a mesh from refused input is allowed: it comes out empty, and project() then
    // returns null.
    ReliefPreviewMesh mesh(c.preview, c.resolution, c.width, c.height);
    EXPECT_TRUE(mesh.empty()) << c.name;
    EXPECT_EQ(mesh.project(300, 200, 0, 0.8, 1), nullptr) << c.name;
  }
  // The mesh itself is good here, so the null results come from the view arguments alone.
  ReliefPreviewMesh mesh(flat(3, 3), 240, 10, 10);
  EXPECT_EQ(mesh.project(0, 200, 0, 0.8, 1), nullptr) << "an empty area draws nothing";
  EXPECT_EQ(mesh.project(300, 200, 0, 0.8, NAN), nullptr);
}

}  // namespace
}  // namespace carvolane::app
