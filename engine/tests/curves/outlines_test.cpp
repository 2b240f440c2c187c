/*
 * Checks the outline builders by flattening their result and comparing the signed area of the
 * polygon with the exact formula, which tests size and direction at once. Degenerate sizes must
 * give an empty path vector. A last test walks point lists both as built paths and as kept points,
 * and expects equal elements, segment counts and budget use.
 */
#include "curves/outlines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "curves/flatten.hpp"

namespace carvolane::curves {
namespace {

// Moves and lines go into one list, so the points form a single polygon only if a single subpath
// is fed.
class PolygonSink : public FlattenSink {
 public:
  void move_to(Point2D p) override { points.push_back(p); }
  void line_to(Point2D p) override { points.push_back(p); }
  void close() override { closed = true; }
  std::vector<Point2D> points;
  bool closed = false;
};

// Signed shoelace area; positive for clockwise on screen (y down).
double area(const std::vector<Point2D>& p) {
  double sum = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point2D& a = p[i];
    // The index wraps to the first point to add the closing edge, which the sink does not receive
    // as a point. An empty list never enters the loop and gives 0.
    const Point2D& b = p[(i + 1) % p.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2;
}

struct AreaCase {
  std::string name;
  Geom::PathVector outline;
  double expected_area;
  double tolerance;  // of the area, for flattening at 0.001
};

class OutlineArea : public testing::TestWithParam<AreaCase> {};

TEST_P(OutlineArea, FlattensToTheExpectedClockwiseArea) {
  const AreaCase& c = GetParam();
  // A second subpath would be joined to the first in the sink and spoil the area.
  ASSERT_EQ(c.outline.size(), 1u);
  FlattenBudget budget;
  PolygonSink sink;
  ASSERT_TRUE(flatten_paths(c.outline, Geom::identity(), 0.001, budget, sink));
  EXPECT_TRUE(sink.closed);
  // The sign counts: an outline drawn the other way round has a negative area and fails.
  EXPECT_NEAR(area(sink.points), c.expected_area, c.tolerance);
}

const double pi = std::numbers::pi;

// Four rounded corners remove (4 - pi) * rx * ry in total, hence the 8 for radii 4 and 2. Radii of
// 50 on a 40 by 10 rectangle are cut to half of each side, 20 and 5. Chords sag by up to 0.001,
// which costs the circle at most about 63 * 0.001 of area, within its 0.1.
INSTANTIATE_TEST_SUITE_P(
    Shapes, OutlineArea,
    testing::Values(AreaCase{"circle", circle_outline({5, 5}, 10), pi * 100, 0.1},
                    AreaCase{"ellipse", ellipse_outline({0, 0}, 20, 5), pi * 100, 0.2},
                    AreaCase{"sharp_rect", rounded_rect_outline(1, 2, 30, 10, 0, 0), 300, 1e-9},
                    AreaCase{"rounded_rect", rounded_rect_outline(0, 0, 30, 10, 4, 2), 300 - (4 - pi) * 8, 0.05},
                    AreaCase{"radii_clamped_to_a_stadium", rounded_rect_outline(0, 0, 40, 10, 50, 50),
                             40 * 10 - (4 - pi) * 20 * 5, 0.1},
                    AreaCase{"polygon", polyline_outline({{0, 0}, {10, 0}, {10, 10}}, true), 50, 1e-9}),
    [](const auto& param_info) { return param_info.param.name; });

// Zero, negative and NaN sizes are treated alike, so callers have to expect an empty result before
// indexing it.
TEST(Outlines, DegenerateSizesGiveNothing) {
  EXPECT_TRUE(circle_outline({0, 0}, 0).empty());
  EXPECT_TRUE(circle_outline({0, 0}, -1).empty());
  EXPECT_TRUE(ellipse_outline({0, 0}, 1, 0).empty());
  EXPECT_TRUE(rounded_rect_outline(0, 0, 0, 10, 0, 0).empty());
  EXPECT_TRUE(rounded_rect_outline(0, 0, 10, std::nan(""), 0, 0).empty());
  EXPECT_TRUE(polyline_outline({}, false).empty());
}

TEST(Outlines, CircleStartsAtItsRightmostPoint) {
  const auto c = circle_outline({5, 5}, 10);
  // The centre's x plus the radius, 5 + 10, compared exactly.
  EXPECT_EQ(c[0].initialPoint(), Geom::Point(15, 5));
  EXPECT_NEAR(Geom::L2(c.boundsExact()->dimensions() - Geom::Point(20, 20)), 0, 1e-9);
}

// Every element a sink is handed, in order.
class ElementSink final : public FlattenSink {
 public:
  void move_to(Point2D p) override { elements.push_back({'M', p.x, p.y}); }
  void line_to(Point2D p) override { elements.push_back({'L', p.x, p.y}); }
  void close() override { elements.push_back({'Z', 0, 0}); }
  struct Element {
    char kind;
    double x, y;
    // Coordinates are compared exactly, so both walks must arrive at the very same doubles. Closes
    // store zeros and thus compare equal.
    bool operator==(const Element&) const = default;
  };
  std::vector<Element> elements;
};

// A point list kept as its points walks as the path vector built from it:
// the same elements, the same budget, the same segment count for the
// reader's budget, whether it closes on its start or not.
TEST(PolylineCurves, WalkAsTheBuiltPolyline) {
  using P = Geom::Point;
  // The lists cover a point repeated at once, a list that ends on its own start, and one that
  // returns to its start and then repeats it.
  const std::vector<std::vector<P>> lists = {
      {P(0, 0), P(10, 0)},
      {P(0, 0), P(0, 0)},
      {P(0, 0), P(10, 0), P(10, 10)},
      {P(0, 0), P(10, 0), P(10, 10), P(0, 0)},
      {P(0, 0), P(10, 0), P(0, 0), P(0, 0)},
  };
  for (const auto& points : lists) {
    for (const bool closed : {false, true}) {
      SCOPED_TRACE(std::to_string(points.size()) + (closed ? " closed" : " open"));
      const Geom::PathVector built = polyline_outline(points, closed);
      const PolylineCurves kept(points, closed);
      std::size_t segments = 0;
      // The closing segment is counted even for open paths, with one more for each subpath.
      for (const Geom::Path& path : built) segments += path.size_closed() + 1;
      EXPECT_EQ(kept.segments(), segments);
      // Each walk has its own budget, so the two totals can be compared.
      FlattenBudget a, b;
      ElementSink from_built, from_points;
      ASSERT_TRUE(flatten_paths(built, Geom::identity(), 0.1, a, from_built));
      ASSERT_TRUE(flatten_curves(kept, Geom::identity(), 0.1, b, from_points));
      EXPECT_EQ(from_points.elements, from_built.elements);
      EXPECT_EQ(b.points_used, a.points_used);
    }
  }
}

}  // namespace
}  // namespace carvolane::curves
