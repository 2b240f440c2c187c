// The import rules: which outlines are closed, how points are emitted, and
// the document size and error texts.

#include "design/svg/svg_import.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "svg_test_support.hpp"

namespace carvolane {
namespace {

using svg_test::document;

// point_counts and closed run in parallel: entry i of both describes the i-th path, so a case must
// give them equal lengths.
struct ClosureCase {
  std::string name;
  std::string data;
  double threshold;
  std::vector<std::size_t> point_counts;
  std::vector<bool> closed;
};

class PathClosure : public testing::TestWithParam<ClosureCase> {};

TEST_P(PathClosure, FollowsTheThresholdAndTheCloseCommand) {
  const ClosureCase& c = GetParam();
  const auto geometry = parse_svg(document("<path d=\"" + c.data + "\"/>"), c.threshold);
  ASSERT_TRUE(geometry) << geometry.error();
  // This has to stop the test on a mismatch, because the loop below indexes the paths by the
  // expected count.
  ASSERT_EQ(geometry->paths.size(), c.point_counts.size());
  for (std::size_t i = 0; i < c.point_counts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(geometry->paths[i].points.size(), c.point_counts[i]);
    EXPECT_EQ(geometry->paths[i].closed, c.closed[i]);
  }
}

// The last point of the first two cases lies 0.05 from the start: under 0.1 the outline is closed,
// under 0.01 it stays open, and it keeps its 4 points either way. A threshold of 0 closes nothing,
// even with a gap of exactly 0, and an outline of two points needs the Z. A Z appends the start,
// so three corners give 4 points, unless the last point is already there: 0.0000001 away, the
// count stays 3.
INSTANTIATE_TEST_SUITE_P(
    Import, PathClosure,
    testing::Values(ClosureCase{"gap_below_threshold", "M0 0 L10 0 L10 10 L0 0.05", 0.1, {4}, {true}},
                    ClosureCase{"gap_above_threshold", "M0 0 L10 0 L10 10 L0 0.05", 0.01, {4}, {false}},
                    ClosureCase{"zero_threshold_never_closes", "M0 0 L10 0 L10 10 L0 0", 0, {4}, {false}},
                    ClosureCase{"two_points_never_close_by_threshold", "M0 0 L0 0.01", 0.1, {2}, {false}},
                    ClosureCase{"close_adds_the_first_point", "M0 0 L10 0 L10 10 Z", 0.1, {4}, {true}},
                    ClosureCase{"close_on_two_points", "M0 0 L10 0 Z", 0.1, {3}, {true}},
                    ClosureCase{"close_within_a_micron_adds_nothing", "M0 0 L10 0 L0 0.0000001 Z", 0.1, {3}, {true}},
                    ClosureCase{"lone_move", "M5 5", 0.1, {1}, {false}},
                    ClosureCase{"move_then_close", "M5 5 Z", 0.1, {1}, {true}},
                    ClosureCase{"two_moves_then_line", "M5 5 M6 6 L7 7", 0.1, {1, 2}, {false, false}},
                    ClosureCase{"subpaths_in_order", "M0 0 L10 0 L10 10 Z M20 20 L30 20", 0.1, {4, 2}, {true, false}}),
    [](const auto& param_info) { return param_info.param.name; });

// The comparison is exact on purpose: the closing point has to be the same value as the first, not
// one recomputed close to it.
TEST(Import, CloseCommandRepeatsTheFirstPointExactly) {
  const auto g = parse_svg(document(R"(<path d="M0 0 L10 0 L10 10 Z"/>)"), 0.1);
  ASSERT_TRUE(g);
  const auto& p = g->paths.at(0).points;
  EXPECT_EQ(p.front(), p.back());
  EXPECT_EQ(p.back(), (Point2D{0, 0}));
}

// Drives the sink without a document. The second move must bring out the lone (5,5) as a path of
// its own, ahead of the outline that starts at (6,6). No move follows that outline, so finish()
// has to come before the checks.
TEST(Import, SinkEmitsOnePointPathBeforeTheNextMove) {
  std::vector<SvgPath> out;
  svg::SvgPolylineSink sink(out, 0.1);
  sink.move_to({5, 5});
  sink.move_to({6, 6});
  sink.line_to({7, 7});
  sink.finish();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (SvgPath{{{5, 5}}, false}));
  EXPECT_EQ(out[1], (SvgPath{{{6, 6}, {7, 7}}, false}));
}

// Vertices must lie on the circle itself and chord midpoints, where a chord strays furthest, at
// most 0.1 inside it. For radius 10 that allows about 0.283 radians a chord, so a full turn takes
// at least 23 chords.
TEST(Import, CircleStaysWithinTheToleranceAndRepeatsItsFirstPoint) {
  const auto g = parse_svg(document(R"(<circle cx="50" cy="60" r="10"/>)"), 0.1);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->paths.size(), 1u);
  const SvgPath& circle = g->paths[0];
  EXPECT_TRUE(circle.closed);
  EXPECT_EQ(circle.points.front(), circle.points.back());
  EXPECT_GE(circle.points.size(), 9u);
  // Since the first point is repeated at the end, this walk over neighbouring pairs covers the
  // closing chord too.
  for (std::size_t i = 0; i + 1 < circle.points.size(); ++i) {
    const Point2D a = circle.points[i], b = circle.points[i + 1];
    EXPECT_NEAR(std::hypot(a.x - 50, a.y - 60), 10, 1e-9);
    const double mid = std::hypot((a.x + b.x) / 2 - 50, (a.y + b.y) / 2 - 60);
    EXPECT_LE(10 - mid, 0.1);
  }
  // Clockwise on screen, like the drawing.
  EXPECT_NEAR(svg_test::area(circle), M_PI * 100, 0.1 * 2 * M_PI * 10);
  // The area is signed, so this holds the direction of travel. The allowance above is the
  // tolerance times the circumference, about 6.28 on an area of about 314.
  EXPECT_GT(svg_test::area(circle), 0);
}

TEST(Import, GroupTransformsReachTheCorners) {
  // The raw string needs the x delimiter because the transform itself contains a parenthesis
  // followed by a quote, which would end a plain one.
  const auto g = parse_svg(document(R"x(<g transform="translate(10,20) scale(2)">
      <rect x="1" y="2" width="3" height="4"/></g>)x"),
                           0.1);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->paths.size(), 1u);
  // The scale acts before the translation: corner (1,2) becomes (2,4), then (12,24). The other
  // order would give (22,44). All values are small whole numbers, so exact comparison holds.
  const std::vector<Point2D> expected = {{12, 24}, {18, 24}, {18, 32}, {12, 32}, {12, 24}};
  EXPECT_EQ(g->paths[0].points, expected);
  EXPECT_TRUE(g->paths[0].closed);
}

struct NothingCase {
  std::string name;
  std::string body;
};

class DrawsNothing : public testing::TestWithParam<NothingCase> {};

// Content that draws nothing is not an error: the parse succeeds and the list of paths is empty.
TEST_P(DrawsNothing, GivesNoPaths) {
  const auto g = parse_svg(document(GetParam().body), 0.1);
  ASSERT_TRUE(g) << g.error();
  EXPECT_TRUE(g->paths.empty());
}

// Containers such as defs, clipPath and symbol hold shapes that are not drawn where they stand. A
// hidden or foreign parent takes its children with it, although the inner rect carries no such
// mark. Shapes without extent, a negative radius, a single-point polyline and a matrix that maps
// every corner to one point are dropped silently.
INSTANTIATE_TEST_SUITE_P(
    Import, DrawsNothing,
    testing::Values(
        NothingCase{"hidden_path", R"(<path visibility="hidden" d="M0 0 L10 10"/>)"},
        NothingCase{"collapsed_path", R"(<path style="visibility:collapse" d="M0 0 L10 10"/>)"},
        NothingCase{"text", R"(<text x="10" y="10">Hello</text>)"},
        NothingCase{"image", R"(<image x="0" y="0" width="10" height="10" href="a.png"/>)"},
        NothingCase{"defs", R"(<defs><rect width="10" height="10"/></defs>)"},
        NothingCase{"clip_mask_marker_pattern",
                    R"(<clipPath id="c"><rect width="10" height="10"/></clipPath>
                       <mask id="m"><rect width="10" height="10"/></mask>
                       <marker id="k"><path d="M0 0 L5 5"/></marker>
                       <pattern id="p"><circle r="3"/></pattern>)"},
        NothingCase{"unused_symbol", R"(<symbol id="s"><rect width="10" height="10"/></symbol>)"},
        NothingCase{"display_none_subtree", R"(<g style="display:none"><g><rect width="10" height="10"/></g></g>)"},
        NothingCase{"foreign_namespace", R"(<x:layer xmlns:x="urn:other"><rect width="10" height="10"/></x:layer>)"},
        NothingCase{"zero_size_shapes",
                    R"(<rect width="0" height="10"/><circle r="0"/><ellipse rx="-1" ry="2"/>
                       <polyline points="1 1"/>)"},
        NothingCase{"collapsed_transform",
                    R"x(<g transform="matrix(0 0 0 0 0 0)"><rect width="10" height="10"/></g>)x"}),
    [](const auto& param_info) { return param_info.param.name; });

struct SizeCase {
  std::string name;
  std::string root_attrs;
  double width;
  double height;
};

class DocumentSize : public testing::TestWithParam<SizeCase> {};

TEST_P(DocumentSize, FollowsTheSizeRules) {
  const SizeCase& c = GetParam();
  const auto g = parse_svg(document("", c.root_attrs), 0.1);
  ASSERT_TRUE(g) << g.error();
  EXPECT_TRUE(g->paths.empty());
  // Reported in single precision.
  EXPECT_NEAR(g->width, c.width, 1e-4);
  EXPECT_NEAR(g->height, c.height, 1e-4);
  // A cast to float leaves a double unchanged only if it already held a float's value; 100 mm
  // computed in double precision, 377.9527..., would fail here.
  EXPECT_EQ(g->width, static_cast<double>(static_cast<float>(g->width)));
}

// Lengths come out at 96 units an inch, so 72pt gives 96. A missing side follows the view box's
// aspect: width 60 with a 30 by 40 box gives 60 * 40 / 30 = 80. With no view box it falls back to
// 100. Percentages are taken of the view box, so 50% of 30 is 15.
INSTANTIATE_TEST_SUITE_P(
    Import, DocumentSize,
    testing::Values(SizeCase{"plain", R"(width="10" height="20")", 10, 20}, SizeCase{"none_given", "", 100, 100},
                    SizeCase{"view_box_only", R"(viewBox="0 0 30 40")", 30, 40},
                    SizeCase{"width_and_view_box_aspect", R"(width="60" viewBox="0 0 30 40")", 60, 80},
                    SizeCase{"height_and_view_box_aspect", R"(height="20" viewBox="5 5 30 40")", 15, 20},
                    SizeCase{"millimetres", R"(width="100mm" height="50mm" viewBox="0 0 100 50")", 100 * 96 / 25.4,
                             50 * 96 / 25.4},
                    SizeCase{"inches_and_points", R"(width="2in" height="72pt")", 192, 96},
                    SizeCase{"percent_of_view_box", R"(width="50%" height="100%" viewBox="0 0 30 40")", 15, 40},
                    SizeCase{"width_only", R"(width="300")", 300, 100}),
    [](const auto& param_info) { return param_info.param.name; });

// The size is converted from millimetres but the points are not: the rectangle keeps its 100 by
// 50, without the factor of about 3.78 between view box and size.
TEST(Import, ViewBoxMappingIsNotApplied) {
  const auto g = parse_svg(
      document(R"(<rect x="0" y="0" width="100" height="50"/>)", R"(width="100mm" height="50mm" viewBox="0 0 100 50")"),
      0.1);
  ASSERT_TRUE(g);
  const auto box = svg_test::box_of(g->paths);
  EXPECT_EQ(box.max_x, 100);
  EXPECT_EQ(box.max_y, 50);
  EXPECT_NEAR(g->width, 377.95, 0.01);
  EXPECT_NEAR(g->height, 188.98, 0.01);
}

struct ErrorCase {
  std::string name;
  std::string text;
  std::string message;
};

class ParseError : public testing::TestWithParam<ErrorCase> {};

TEST_P(ParseError, GivesTheReadersErrorText) {
  const auto g = parse_svg(GetParam().text, 0.1);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Import, ParseError,
    testing::Values(ErrorCase{"mismatched_tags", "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<g></svg>",
                              "Failed to parse SVG: ParsingFailed (Start-end tags mismatch at line 2, column 6)"},
                    ErrorCase{"empty_text", "",
                              "Failed to parse SVG: ParsingFailed (No document element found at line 1, column 1)"},
                    ErrorCase{"unclosed_attribute", "<svg width=\"10></svg>",
                              "Failed to parse SVG: ParsingFailed (Error parsing element attribute at line 1, "
                              "column 13)"},
                    ErrorCase{"not_svg", "<html/>", "Failed to parse SVG: ParsingFailed (the root element is not svg)"},
                    ErrorCase{"zero_size", R"(<svg width="0" height="0"/>)", "Failed to parse SVG: InvalidSize"},
                    ErrorCase{"negative_width", R"(<svg width="-5" height="10"/>)", "Failed to parse SVG: InvalidSize"},
                    ErrorCase{"infinite_size", R"(<svg width="1e400" height="10"/>)",
                              "Failed to parse SVG: InvalidSize"}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace carvolane
