// What the reader resolves: styles, visibility, references, viewports, units,
// shapes, and the limits that keep hostile files harmless.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "design/svg/svg_import.hpp"
#include "svg_test_support.hpp"

namespace carvolane {
namespace {

using svg_test::Box;
using svg_test::box_of;
using svg_test::document;

// The box is compared only when paths are expected, so cases that draw nothing leave it empty.
// root_attrs comes last with a default so that a case can omit it; the percentage case overrides
// it.
struct BoxCase {
  std::string name;
  std::string body;
  std::size_t paths;
  Box box;  // of all paths together
  std::string root_attrs = R"(width="200" height="200")";
};

// One test body serves all the groups of rules below; the prefix of each instantiation keeps their
// names apart.
class ResolvedGeometry : public testing::TestWithParam<BoxCase> {};

TEST_P(ResolvedGeometry, HasTheExpectedPathsAndExtent) {
  const BoxCase& c = GetParam();
  const auto g = parse_svg(document(c.body, c.root_attrs), 0.1);
  ASSERT_TRUE(g) << g.error();
  ASSERT_EQ(g->paths.size(), c.paths);
  // With no paths there is no extent to compare, and the count has already been checked.
  if (c.paths == 0) return;
  const Box b = box_of(g->paths);
  // The 1e-6 leaves room for rounding, not for flattening. Cases with circles therefore also
  // require the flattened outline to have vertices at the circle's extreme points, such as 45 and
  // 55 for a centre of 50 and radius 5.
  EXPECT_NEAR(b.min_x, c.box.min_x, 1e-6);
  EXPECT_NEAR(b.min_y, c.box.min_y, 1e-6);
  EXPECT_NEAR(b.max_x, c.box.max_x, 1e-6);
  EXPECT_NEAR(b.max_y, c.box.max_y, 1e-6);
}

// Gives no x or y, so a rect with these attributes covers 0 to 10 both ways unless a case moves
// it. It is a std::string so that literals can be joined to it with +.
const std::string square = R"(width="10" height="10")";

// The box tells which shape survived: with the rect at 0 hidden and the one at x=20 drawn, it is
// 20 to 30. Together the cases fix the order of precedence: a presentation attribute yields to the
// style attribute, which beats a sheet rule but loses to !important. An id outweighs a class even
// when the class rule comes later. In the last case the sheet follows the shapes it styles, and
// taking the @media rule as a plain one would hide both rects.
INSTANTIATE_TEST_SUITE_P(
    Styles, ResolvedGeometry,
    testing::Values(BoxCase{"class_rule_hides",
                            "<style>.off { display: none }</style><rect class=\"a off\" " + square +
                                "/><rect x=\"20\" " + square + "/>",
                            1,
                            {20, 0, 30, 10}},
                    BoxCase{"type_rule_hides",
                            "<style>circle{display:none}</style><circle r=\"5\"/><rect " + square + "/>",
                            1,
                            {0, 0, 10, 10}},
                    BoxCase{"id_beats_class",
                            "<style>#keep { display: inline } .off { display: none }</style>"
                            "<rect id=\"keep\" class=\"off\" " +
                                square + "/>",
                            1,
                            {0, 0, 10, 10}},
                    BoxCase{"later_rule_of_equal_weight_wins",
                            "<style>rect { display: none } rect { display: inline }</style><rect " + square + "/>",
                            1,
                            {0, 0, 10, 10}},
                    BoxCase{"style_attribute_beats_sheet",
                            "<style>rect { display: none }</style><rect style=\"display:inline\" " + square + "/>",
                            1,
                            {0, 0, 10, 10}},
                    BoxCase{"important_rule_beats_style_attribute",
                            "<style>rect { display: none !important }</style>"
                            "<rect style=\"display:inline\" " +
                                square + "/>",
                            0,
                            {}},
                    BoxCase{"presentation_attribute_is_weakest",
                            "<rect display=\"none\" style=\"/* on */ display: inline\" " + square + "/>",
                            1,
                            {0, 0, 10, 10}},
                    BoxCase{"compound_selector",
                            "<style>rect.off{display:none} g.off{display:none}</style>"
                            "<rect class=\"off\" " +
                                square + "/><circle class=\"off\" cx=\"50\" r=\"5\"/>",
                            1,
                            {45, -5, 55, 5}},
                    BoxCase{
                        "unsupported_selectors_are_ignored",
                        "<style>g > rect, rect:first-child, [x] { display: none }</style><g><rect " + square + "/></g>",
                        1,
                        {0, 0, 10, 10}},
                    BoxCase{"sheet_in_cdata_after_use_with_at_rules",
                            "<rect class=\"off\" " + square + "/><rect x=\"20\" " + square +
                                "/><style><![CDATA[@import url(x.css); @media print { rect { display:none } }"
                                " .off { display:none }]]></style>",
                            1,
                            {20, 0, 30, 10}}),
    [](const auto& param_info) { return param_info.param.name; });

// Visibility is inherited but can be turned back on, unlike display:none, which removes the whole
// subtree. In the first case the child marked visible is drawn inside a hidden group, so only the
// rect at x=20 remains.
INSTANTIATE_TEST_SUITE_P(
    Visibility, ResolvedGeometry,
    testing::Values(BoxCase{"inherited_from_group",
                            "<g visibility=\"hidden\"><rect " + square + "/><rect x=\"20\" visibility=\"visible\" " +
                                square + "/></g>",
                            1,
                            {20, 0, 30, 10}},
                    BoxCase{"sheet_sets_visibility",
                            "<style>.layer{visibility:hidden}</style><g class=\"layer\"><rect " + square + "/></g>",
                            0,
                            {}},
                    BoxCase{"inherit_keeps_parent",
                            "<g style=\"visibility:hidden\"><rect visibility=\"inherit\" " + square + "/></g>",
                            0,
                            {}}),
    [](const auto& param_info) { return param_info.param.name; });

// The offset of a use applies inside its transform: with x=5 and scale(2) the rect starts at
// (0+5)*2 = 10 and ends at (10+5)*2 = 30. A reference back to an element still being expanded is
// dropped without an error and the rest is kept: in the indirect cycle, a leads to b, b draws its
// rect, and its use of a adds nothing. A symbol's view box of 10 units stretched to a width of 50
// scales by 5, so the square runs from 10 to 60.
INSTANTIATE_TEST_SUITE_P(
    References, ResolvedGeometry,
    testing::Values(BoxCase{"use_offsets_and_transforms",
                            "<defs><rect id=\"r\" " + square +
                                "/></defs>"
                                "<use href=\"#r\" x=\"5\" y=\"6\" transform=\"scale(2)\"/>",
                            1,
                            {10, 12, 30, 32}},
                    BoxCase{"xlink_href_and_original_drawn",
                            "<rect id=\"r\" " + square + "/><use xlink:href=\"#r\" x=\"100\"/>",
                            2,
                            {0, 0, 110, 10}},
                    BoxCase{"href_wins_over_xlink",
                            "<defs><rect id=\"a\" " + square + "/><rect id=\"b\" x=\"50\" " + square +
                                "/></defs><use href=\"#a\" xlink:href=\"#b\"/>",
                            1,
                            {0, 0, 10, 10}},
                    BoxCase{"first_duplicate_id_wins",
                            "<defs><rect id=\"r\" " + square + "/><rect id=\"r\" x=\"50\" " + square +
                                "/></defs><use href=\"#r\"/>",
                            1,
                            {0, 0, 10, 10}},
                    BoxCase{"nested_uses",
                            "<defs><rect id=\"r\" " + square +
                                "/><g id=\"two\"><use href=\"#r\"/>"
                                "<use href=\"#r\" x=\"20\"/></g></defs><use href=\"#two\" y=\"30\"/>",
                            2,
                            {0, 30, 30, 40}},
                    BoxCase{"use_forward_reference",
                            "<use href=\"#later\" x=\"1\"/><defs><rect id=\"later\" " + square + "/></defs>",
                            1,
                            {1, 0, 11, 10}},
                    BoxCase{"use_passes_visibility_on",
                            "<defs><rect id=\"r\" " + square + "/></defs><use href=\"#r\" visibility=\"hidden\"/>",
                            0,
                            {}},
                    BoxCase{"self_reference_draws_nothing", "<use id=\"u\" href=\"#u\"/>", 0, {}},
                    BoxCase{"reference_to_ancestor_draws_nothing",
                            "<g id=\"g\"><rect " + square + "/><use href=\"#g\" x=\"50\"/></g>",
                            1,
                            {0, 0, 10, 10}},
                    BoxCase{"indirect_cycle_stops",
                            "<defs><g id=\"a\"><use href=\"#b\"/></g><g id=\"b\"><rect " + square +
                                "/><use href=\"#a\"/></g></defs><use href=\"#a\"/>",
                            1,
                            {0, 0, 10, 10}},
                    BoxCase{"missing_and_external_targets", "<use href=\"#none\"/><use href=\"other.svg#r\"/>", 0, {}},
                    BoxCase{"symbol_view_box_scales_to_use_size",
                            "<symbol id=\"s\" viewBox=\"0 0 10 10\"><rect " + square +
                                "/></symbol><use href=\"#s\" x=\"10\" y=\"20\" width=\"50\" height=\"50\"/>",
                            1,
                            {10, 20, 60, 70}},
                    BoxCase{"symbol_without_view_box",
                            "<symbol id=\"s\"><circle cx=\"5\" cy=\"5\" r=\"5\"/></symbol><use href=\"#s\" "
                            "x=\"10\"/>",
                            1,
                            {10, 0, 20, 10}}),
    [](const auto& param_info) { return param_info.param.name; });

// Meet takes the smaller scale, min(100/10, 50/10) = 5; the square is 50 wide, and half of the
// spare 50 plus the offset of 10 puts it at 35. Slice takes the larger, 10, and the part below the
// viewport is not clipped, hence 100. In the percentage case the radius is 10% of sqrt((400*400 +
// 200*200) / 2), about 31.6, and the root's width in millimetres plays no part.
INSTANTIATE_TEST_SUITE_P(
    Viewports, ResolvedGeometry,
    testing::Values(BoxCase{"nested_svg_offset_and_view_box",
                            "<svg x=\"10\" y=\"10\" width=\"100\" height=\"50\" viewBox=\"0 0 10 10\">"
                            "<rect " +
                                square + "/></svg>",
                            // meet: scale 5, centred horizontally in the 100 wide viewport.
                            1,
                            {35, 10, 85, 60}},
                    BoxCase{"nested_svg_aspect_none",
                            "<svg width=\"100\" height=\"50\" viewBox=\"0 0 10 10\" "
                            "preserveAspectRatio=\"none\"><rect " +
                                square + "/></svg>",
                            1,
                            {0, 0, 100, 50}},
                    BoxCase{"nested_svg_x_min_slice",
                            "<svg width=\"100\" height=\"50\" viewBox=\"0 0 10 10\" "
                            "preserveAspectRatio=\"xMinYMin slice\"><rect " +
                                square + "/></svg>",
                            1,
                            {0, 0, 100, 100}},
                    BoxCase{"nested_svg_of_zero_size", "<svg width=\"0\"><rect " + square + "/></svg>", 0, {}},
                    BoxCase{"percentages_follow_the_root_view_box",
                            "<rect width=\"50%\" height=\"25%\"/><circle cx=\"100%\" cy=\"0\" r=\"10%\"/>",
                            2,
                            {0, -10 * std::sqrt(0.5 * (400 * 400 + 200 * 200)) / 100,
                             400 + 10 * std::sqrt(0.5 * (400 * 400 + 200 * 200)) / 100, 50},
                            R"(width="100mm" viewBox="0 0 400 200")"}),
    [](const auto& param_info) { return param_info.param.name; });

// Bad data costs as little as possible: a polyline loses its unpaired last number, a polygon keeps
// the points before the bad token, and an unreadable transform counts as none. The rotation by 90
// degrees about (10,10) takes (x,y) to (20-y, x), so the square lands on 10 to 20 across and 0 to
// 10 down. The unexpanded entity is no number, so that rect is not drawn while its neighbour is.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ResolvedGeometry,
    testing::Values(
        BoxCase{"absolute_units", R"(<rect x="1in" width="10mm" height="2pc"/>)", 1, {96, 0, 96 + 960 / 25.4, 32}},
        BoxCase{"ellipse_with_one_radius", R"(<ellipse cx="50" cy="50" rx="20"/>)", 1, {30, 30, 70, 70}},
        BoxCase{"line", R"(<line x1="1" y1="2" x2="30" y2="40"/>)", 1, {1, 2, 30, 40}},
        BoxCase{"polyline_drops_odd_coordinate", R"(<polyline points="0,0 10,10 20,0 30"/>)", 1, {0, 0, 20, 10}},
        BoxCase{"polygon_stops_at_bad_data", R"(<polygon points="0,0 10,0 10,10 x 50,50"/>)", 1, {0, 0, 10, 10}},
        BoxCase{"invalid_transform_is_ignored", "<rect transform=\"qwe\" " + square + "/>", 1, {0, 0, 10, 10}},
        BoxCase{"rotate_about_a_point", "<rect transform=\"rotate(90 10 10)\" " + square + "/>", 1, {10, 0, 20, 10}},
        BoxCase{"switch_draws_its_first_child",
                "<switch><rect " + square + "/><rect x=\"50\" " + square + "/></switch>",
                1,
                {0, 0, 10, 10}},
        BoxCase{"prefixed_svg_elements",
                R"(<s:g xmlns:s="http://www.w3.org/2000/svg"><s:rect width="10" height="10"/></s:g>)",
                1,
                {0, 0, 10, 10}},
        BoxCase{"anchor_is_a_group", "<a href=\"#x\"><rect " + square + "/></a>", 1, {0, 0, 10, 10}},
        BoxCase{"entities_are_not_expanded",
                "<rect width=\"&w;\" height=\"10\"/><rect x=\"20\" " + square + "/>",
                1,
                {20, 0, 30, 10}}),
    [](const auto& param_info) { return param_info.param.name; });

// Gives only rx, so the vertical radius has to follow it.
TEST(Shapes, RoundedRectangleHasRoundedCorners) {
  const auto g = parse_svg(document(R"(<rect width="40" height="20" rx="5"/>)"), 0.1);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->paths.size(), 1u);
  const SvgPath& p = g->paths[0];
  EXPECT_TRUE(p.closed);
  // Rounding removes (4 - pi) * 25, about 21.5, from the 800 of the full rectangle. The allowance
  // is the tolerance times the circumference of a corner circle, about 3.1, so square corners
  // would fail.
  EXPECT_NEAR(svg_test::area(p), 800 - (4 - M_PI) * 25, 0.1 * 2 * M_PI * 5);
  for (const Point2D& q : p.points) {
    // Looks at the top left corner alone: points there must stay within 5 of the arc's centre
    // (5,5). A sharp corner at (0,0) would be about 7.07 away.
    EXPECT_FALSE(q.x < 4.9 && q.y < 4.9 && std::hypot(q.x - 5, q.y - 5) > 5 + 1e-9);
  }
}

TEST(Entities, DoctypeIsSkippedAndNothingIsExpanded) {
  // A nested entity bomb: read as plain text, never expanded.
  std::string doctype = "<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\">";
  // Each entity is ten references to the one before, so its length grows tenfold: a holds 10
  // characters, a1 would hold 100, and a11 a million million.
  for (int i = 1; i < 12; ++i) {
    doctype += "<!ENTITY a" + std::to_string(i) + " \"";
    // The innermost entity is named without a number, so the first level has to refer to it
    // separately.
    for (int k = 0; k < 10; ++k) doctype += i == 1 ? "&a;" : "&a" + std::to_string(i - 1) + ";";
    doctype += "\">";
  }
  doctype += "]>";
  // The text element refers to the largest entity, so expansion would be triggered here. Text
  // draws no outline, which leaves the rect as the one path.
  const auto g = parse_svg(doctype + document("<text>&a11;</text><rect width=\"10\" height=\"10\"/>"), 0.1);
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->paths.size(), 1u);
}

// Unlike in BoxCase, text is the complete document, not a body to be wrapped.
struct HostileCase {
  std::string name;
  std::string text;
  std::string message;
};

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, FailsWithAMessage) {
  const auto g = parse_svg(GetParam().text, 0.1);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error(), GetParam().message);
}

// Opens and closes the same number of levels, so the result stays well formed as long as the two
// tags match; zero levels give the inner text alone.
std::string nested(const std::string& open, const std::string& close, int levels, const std::string& inner) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  s += inner;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

// About a hundred elements as written, but each level draws the one below ten times, so l9 stands
// for 10^9 rects. The limit therefore has to count what the references expand to, not just the
// elements in the text.
std::string use_fan_out() {
  std::string defs = "<defs><rect id=\"l0\" width=\"1\" height=\"1\"/>";
  for (int level = 1; level <= 9; ++level) {
    defs += "<g id=\"l" + std::to_string(level) + "\">";
    // The references point strictly one level down. A cycle would be dropped quietly and never
    // reach the limit.
    for (int k = 0; k < 10; ++k) defs += "<use href=\"#l" + std::to_string(level - 1) + "\"/>";
    defs += "</g>";
  }
  return document(defs + "</defs><use href=\"#l9\"/>");
}

// One sentence covers both kinds of refusal: 1e20 is finite but too large, while 1e400 does not
// fit a double at all.
const std::string refused_coordinate =
    "Failed to parse SVG: a coordinate is not a finite number or lies beyond 1000000000000 units";

// The point budget case keeps its radii below the coordinate bound so that the budget is what
// refuses it. At a tolerance of 0.1 a circle of radius 9e11 takes about 6.7 million points and one
// of 8e11 about 6.3 million: each fits in 10 million, the two together do not. In the arc case the
// numbers are finite but their squares are not. The nested scales overflow once two of them are
// multiplied. Nesting 100000 levels deep gets the same text as too many elements.
INSTANTIATE_TEST_SUITE_P(
    Limits, Hostile,
    testing::Values(
        HostileCase{"huge_circle", document(R"(<circle r="1e20"/>)"), refused_coordinate},
        HostileCase{"infinite_radius", document(R"(<circle r="1e400"/>)"), refused_coordinate},
        HostileCase{"infinite_path_coordinate", document(R"(<path d="M 0 0 L 1e400 0"/>)"), refused_coordinate},
        HostileCase{"infinite_polygon_point", document(R"(<polygon points="0,0 1e400,0 5,5"/>)"), refused_coordinate},
        HostileCase{"huge_arc_radius", document(R"(<path d="M 0 0 A 1e308 1e308 0 0 1 1e308 1e308"/>)"),
                    refused_coordinate},
        HostileCase{"nested_huge_scales",
                    document(nested("<g transform=\"scale(1e308)\">", "</g>", 3, "<rect width=\"1\" height=\"1\"/>")),
                    refused_coordinate},
        HostileCase{"point_budget",
                    document("<path d=\"M -9e11 0 A 9e11 9e11 0 1 1 9e11 0 A 9e11 9e11 0 1 1 "
                             "-9e11 0 M -8e11 0 A 8e11 8e11 0 1 1 8e11 0 A 8e11 8e11 0 1 1 "
                             "-8e11 0\"/>"),
                    "Failed to parse SVG: the curves need more than 10000000 points to stay "
                    "within the flattening tolerance"},
        HostileCase{"use_fan_out", use_fan_out(), "Failed to parse SVG: ElementsLimitReached"},
        HostileCase{"deep_nesting", document(nested("<g>", "</g>", 100000, "<rect width=\"1\" height=\"1\"/>")),
                    "Failed to parse SVG: ElementsLimitReached"}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(Limits, ElementCountIsBounded) {
  std::string body;
  for (int i = 0; i < 20; ++i) body += "<g/>";
  svg::SvgReadOptions options;
  options.max_elements = 10;
  const auto tree = svg::read_svg_tree(document(body), options);
  ASSERT_FALSE(tree);
  // The tree reader gives the bare reason; the errors from parse_svg carry the "Failed to parse
  // SVG: " prefix in front of it.
  EXPECT_EQ(tree.error(), "ElementsLimitReached");
  // The root counts as well: 20 groups and the root make 21, and a document exactly at the limit
  // is accepted.
  options.max_elements = 21;
  EXPECT_TRUE(svg::read_svg_tree(document(body), options));
}

}  // namespace
}  // namespace carvolane
