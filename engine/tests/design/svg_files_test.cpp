// Files written by other programs, as users bring them.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "design/svg/svg_import.hpp"
#include "svg_test_support.hpp"

namespace carvolane {
namespace {

using svg_test::Box;
using svg_test::box_of;

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(CARVOLANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ExpectedPath {
  bool closed;
  Box box;
};

struct FileCase {
  std::string name;
  std::string file;
  double width, height;  // document size in pixels
  std::vector<ExpectedPath> paths;
  double box_tolerance;
};

class SvgFile : public testing::TestWithParam<FileCase> {};

TEST_P(SvgFile, GivesTheExpectedPaths) {
  const FileCase& c = GetParam();
  const std::string text = read_file(c.file);
  ASSERT_FALSE(text.empty()) << c.file;
  const auto g = parse_svg(text, 0.1);
  ASSERT_TRUE(g) << g.error();
  EXPECT_NEAR(g->width, c.width, 1e-3);
  EXPECT_NEAR(g->height, c.height, 1e-3);
  ASSERT_EQ(g->paths.size(), c.paths.size());
  for (std::size_t i = 0; i < c.paths.size(); ++i) {
    SCOPED_TRACE("path " + std::to_string(i));
    EXPECT_EQ(g->paths[i].closed, c.paths[i].closed);
    const Box b = box_of(g->paths[i]);
    EXPECT_NEAR(b.min_x, c.paths[i].box.min_x, c.box_tolerance);
    EXPECT_NEAR(b.min_y, c.paths[i].box.min_y, c.box_tolerance);
    EXPECT_NEAR(b.max_x, c.paths[i].box.max_x, c.box_tolerance);
    EXPECT_NEAR(b.max_y, c.paths[i].box.max_y, c.box_tolerance);
  }
  // The call interface's reading, which frees the text as it goes, gives the
  // very same design.
  const auto owned = parse_owned_svg(text, 0.1);
  ASSERT_TRUE(owned) << owned.error();
  EXPECT_TRUE(*owned == *g);
}

const double mm = 96 / 25.4;

// Page 120 x 80 mm; the second layer is moved down by 40; the hidden layer's
// frame (0..120 x 0..80) and the text never appear.
const std::vector<ExpectedPath> inkscape_shapes = {
    {true, {5, 5, 55, 35}},      // rounded rectangle
    {true, {22, 12, 38, 28}},    // circle r 8 at (30, 20)
    {false, {75, 20, 105, 30}},  // lower half of an ellipse 15 x 10
    // star in a group rotated by 30 degrees about (20, 20)
    {true, {5.70577, 47.00962, 34.12436, 75.75833}},
    {true, {46, 45, 74, 73}},      // clone: the star path itself, moved by 40
    {true, {83, 52.5, 97, 66.5}},  // clone scaled by a half
};

std::vector<ExpectedPath> with_text_paths() {
  std::vector<ExpectedPath> all = inkscape_shapes;
  // "Carve" at 6 px as glyph outlines: C, a (two), r, v, e (two).
  const Box glyphs[] = {{60.3369, 70.5469, 63.8643, 75.0850}, {65.0889, 73.3506, 66.7822, 74.6338},
                        {64.5498, 71.6397, 67.3213, 75.0850}, {68.4111, 71.6396, 70.3330, 75.0},
                        {70.5117, 71.7188, 73.7051, 75.0},    {74.2148, 71.6396, 77.2559, 75.0850},
                        {74.7949, 72.0967, 76.7168, 73.0693}};
  for (const Box& b : glyphs) all.push_back({true, b});
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SvgFile,
    testing::Values(
        FileCase{"inkscape_svg", "inkscape-layers.svg", 120 * mm, 80 * mm, inkscape_shapes, 1e-4},
        FileCase{"inkscape_plain_svg", "inkscape-layers-plain.svg", 120 * mm, 80 * mm, inkscape_shapes, 1e-4},
        // Inkscape writes arcs as cubic Béziers and splits the open arc
        // elsewhere, so the flattened extremes move by up to the tolerance.
        FileCase{"inkscape_objects_to_paths", "inkscape-paths.svg", 120 * mm, 80 * mm, with_text_paths(), 0.1},
        // Traced lettering "JSDC"; the D has a hole. 300 x 225 pt.
        FileCase{"potrace_lettering",
                 "cncjs-jsdc.svg",
                 400,
                 300,
                 {{true, {87, 75.19, 141, 154.44}},
                  {true, {218.24, 75.98, 272, 153.5}},
                  {true, {25.9, 77, 69, 154.36}},
                  {true, {152, 76.8, 209.86, 153}},
                  {true, {167, 89, 194.4, 141.3}}},
                 0.01},
        FileCase{"hidden_group_visible_child",
                 "resvg-painting-visibility-hidden-on-group.svg",
                 200,
                 200,
                 {{true, {20, 20, 180, 180}}, {true, {1, 1, 199, 199}}},
                 1e-9},
        // Close, then an arc from the subpath's start with radii scaled up.
        FileCase{"arc_after_close",
                 "resvg-shapes-path-M-L-Z-A.svg",
                 200,
                 200,
                 {{true, {10, 10, 50, 50}}, {false, {10, 13.98, 165.93, 150}}, {true, {1, 1, 199, 199}}},
                 0.01},
        // The circle of radius 120 in a 200 box shown at 50 x 50: radius 30.
        FileCase{"nested_viewport",
                 "resvg-structure-svg-nested-svg-with-rect-and-viewBox-1.svg",
                 200,
                 200,
                 {{true, {70, 70, 130, 130}}, {true, {1, 1, 199, 199}}},
                 1e-9},
        FileCase{"symbol",
                 "resvg-structure-symbol-simple-case.svg",
                 200,
                 200,
                 {{true, {20, 20, 180, 180}}, {true, {1, 1, 199, 199}}},
                 1e-9},
        FileCase{"recursive_uses",
                 "resvg-structure-use-nested-recursive-1.svg",
                 200,
                 200,
                 {{true, {1, 1, 199, 199}}},
                 1e-9}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(SvgFiles, InkscapeSavesGiveTheSameGeometry) {
  const auto a = parse_svg(read_file("inkscape-layers.svg"), 0.1);
  const auto b = parse_svg(read_file("inkscape-layers-plain.svg"), 0.1);
  const auto source = parse_svg(read_file("inkscape-source.svg"), 0.1);
  ASSERT_TRUE(a && b && source);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *source);
}

TEST(SvgFiles, ObjectToPathKeepsTheAreas) {
  // Exact arcs against Inkscape's cubic Béziers: the areas agree closely.
  const auto shapes = parse_svg(read_file("inkscape-layers.svg"), 0.1);
  const auto paths = parse_svg(read_file("inkscape-paths.svg"), 0.1);
  ASSERT_TRUE(shapes && paths);
  for (std::size_t i : {0u, 1u, 3u, 4u, 5u}) {
    SCOPED_TRACE(i);
    const double expected = svg_test::area(shapes->paths[i]);
    EXPECT_NEAR(svg_test::area(paths->paths[i]), expected, 0.01 * std::fabs(expected));
  }
  // The circle: pi r^2 within the flattening tolerance along its rim.
  EXPECT_NEAR(svg_test::area(shapes->paths[1]), M_PI * 64, 0.1 * 2 * M_PI * 8);
}

}  // namespace
}  // namespace carvolane
