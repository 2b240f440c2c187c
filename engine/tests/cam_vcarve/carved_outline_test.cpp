// What a V-carve leaves of an outline, measured by the cutter's own shape and
// not by the engine's depth model: every cutting position of the toolpath is a
// cone (a V-bit) or a cone with a flat tip (a chamfer cutter) whose circle at
// the stock top is the groove it leaves. Two checks follow from that:
// - at a convex corner, material the grooves do not reach at the stock top,
//   or do not reach down to the depth the corner's width asks for, is uncut;
// - a groove circle reaching past the outline cuts outside the design.
// Distances are taken from the outline's segments by brute force.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "cam/vcarve/generator.hpp"
#include "design/svg/svg_import.hpp"
#include "geometry/prepared_geometry.hpp"
#include "outline_measures.hpp"
#include "ring_fixtures.hpp"

namespace carvolane {
namespace {

SvgGeometry design_of(const Rings& rings, double width, double height) {
  SvgGeometry design;
  for (const Ring& ring : rings) {
    SvgPath path;
    path.closed = true;
    for (const Point2D& p : ring) path.points.push_back({p.x, height - p.y});  // the design's y runs down
    design.paths.push_back(std::move(path));
  }
  design.width = width;
  design.height = height;
  return design;
}

struct Cutter {
  const char* name;
  ToolType type;
  double angle;
  double diameter;
  double flat;  // flat tip diameter of a chamfer cutter
};

GeneratorSettings job(const Cutter& cutter, double width, double height, double depth) {
  GeneratorSettings s = generator_settings_default();
  s.profileType = ProfileType::vCarve;
  s.tool.toolType = cutter.type;
  s.tool.name = cutter.name;
  s.tool.angle = cutter.angle;
  s.tool.diameter = cutter.diameter;
  if (cutter.type == ToolType::chamfer) s.tool.flatDiameter = cutter.flat;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.tool.spindleSpeed = 18000;
  s.material.width = width;
  s.material.height = height;
  s.material.thickness = 10;
  s.material.safeZ = 5;
  s.engraveDepth = depth;
  s.maxDepthPerPass = 0;
  s.pocketStepover = 1;
  return s;
}

// The outline as the engine placed it on the stock: every region's rings.
Rings placed_outline(const SvgGeometry& design, const GeneratorSettings& s) {
  auto lookup = get_prepared_geometry(design, s);
  EXPECT_TRUE(lookup.ok());
  Rings rings;
  if (!lookup.ok()) return rings;
  for (const Region& region : lookup->geometry->regions) {
    rings.push_back(region.outer);
    rings.insert(rings.end(), region.holes.begin(), region.holes.end());
  }
  return rings;
}

using outline_testing::Position;
using outline_testing::shallow_area;
using outline_testing::Shape;
using outline_testing::signed_distance;
using outline_testing::uncut_at_top;

// Positions along every cut below the stock top, closer where the groove is
// small so that the discs overlap as the swept groove does.
std::vector<Position> cutting_positions(const std::vector<Move>& moves, const Shape& shape, double safe_z) {
  std::vector<Position> out;
  double x = 0, y = 0, z = safe_z;
  for (const Move& m : moves) {
    if (m.is_rapid()) {
      x = m.x, y = m.y;
      continue;
    }
    const double len = std::hypot(m.x - x, m.y - y);
    const double small = shape.groove(std::max(0.0, -std::max(z, m.z)));
    const double step = std::clamp(0.25 * small, 0.002, 0.05);
    const int n = std::max(1, static_cast<int>(std::ceil(len / step)));
    for (int i = 0; i <= n; ++i) {
      const double f = static_cast<double>(i) / n;
      const double pz = z + f * (m.z - z);
      if (pz < 0) out.push_back({x + f * (m.x - x), y + f * (m.y - y), -pz});
    }
    x = m.x, y = m.y, z = m.z;
  }
  return out;
}

struct Overcut {
  double worst = 0;  // mm past the outline
  double at_depth = 0;
  Point2D at{0, 0};
};

Overcut worst_overcut(const std::vector<Position>& positions, const Shape& shape, const Rings& outline) {
  Overcut out;
  for (const Position& c : positions) {
    const double over = shape.groove(c.depth) - signed_distance(outline, {c.x, c.y});
    if (over > out.worst) out = {over, c.depth, {c.x, c.y}};
  }
  return out;
}

Shape shape_of(const Cutter& cutter) {
  return Shape{std::tan(cutter.angle / 2 * M_PI / 180), cutter.type == ToolType::chamfer ? cutter.flat / 2 : 0.0};
}

const Cutter kVbit60{"60 degree V-bit", ToolType::vBit, 60, 6.35, 0};
const Cutter kVbit90{"90 degree V-bit", ToolType::vBit, 90, 6.35, 0};
const Cutter kChamfer90{"90 degree chamfer, 1 mm flat", ToolType::chamfer, 90, 6.35, 1.0};
const Cutter kChamfer60{"60 degree chamfer, 0.5 mm flat", ToolType::chamfer, 60, 6.35, 0.5};

struct RectangleCase {
  double height;
  const Cutter* cutter;
};

class RectangleCorners : public ::testing::TestWithParam<RectangleCase> {};

TEST_P(RectangleCorners, AreCarvedToTheirVertices) {
  const RectangleCase& c = GetParam();
  const double w = 60, h = c.height;
  const SvgGeometry design = design_of({Ring{{10, 10}, {10 + w, 10}, {10 + w, 10 + h}, {10, 10 + h}}}, 100, 100);
  const GeneratorSettings s = job(*c.cutter, 100, 100, 3);
  auto moves = generate_vcarve_toolpath(design, s);
  ASSERT_TRUE(moves.ok()) << moves.error();
  const Rings outline = placed_outline(design, s);
  ASSERT_EQ(outline.size(), 1u);
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const Point2D& p : outline[0]) {
    min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
  }
  ASSERT_NEAR(max_x - min_x, w, 1e-9);
  ASSERT_NEAR(max_y - min_y, h, 1e-9);

  const Shape shape = shape_of(*c.cutter);
  const std::vector<Position> positions = cutting_positions(*moves, shape, s.material.safeZ);
  const double saturation = std::min({3.0, (s.tool.diameter / 2 - shape.tip_radius) / shape.tan_half});
  const double box = std::min(4.0, h / 2);
  const Point2D corners[4] = {{min_x, min_y}, {max_x - box, min_y}, {max_x - box, max_y - box}, {min_x, max_y - box}};
  for (const Point2D& corner : corners) {
    const double top = uncut_at_top(positions, shape, outline, corner.x, corner.y, box);
    const double shallow = shallow_area(positions, shape, outline, saturation, corner.x, corner.y, box);
    std::cout << c.cutter->name << " 60 x " << h << " corner box at " << corner.x << ", " << corner.y
              << ": uncut at the top " << top << " mm², too shallow " << shallow << " mm²\n";
    EXPECT_LT(top, 0.01) << "corner box at " << corner.x << ", " << corner.y;
    EXPECT_LT(shallow, 0.01) << "corner box at " << corner.x << ", " << corner.y;
  }
  const Overcut over = worst_overcut(positions, shape, outline);
  EXPECT_LE(over.worst, 0.01) << "at " << over.at.x << ", " << over.at.y << " depth " << over.at_depth;
}

std::vector<RectangleCase> rectangle_cases() {
  std::vector<RectangleCase> out;
  for (const Cutter* cutter : {&kVbit60, &kVbit90}) {
    for (double h : {10.0, 20.0, 30.0, 40.0, 50.0, 60.0}) out.push_back({h, cutter});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(VBits, RectangleCorners, ::testing::ValuesIn(rectangle_cases()), [](const auto& c) {
  return std::string(c.param.cutter->angle == 60 ? "Deg60" : "Deg90") + "_60x" +
         std::to_string(static_cast<int>(c.param.height));
});

// A five-pointed star whose points are 36 degrees sharp.
Ring star(double cx, double cy, double outer) {
  Ring ring;
  const double inner = outer * std::sin(18 * M_PI / 180) / std::sin(126 * M_PI / 180);
  for (int k = 0; k < 10; ++k) {
    const double a = M_PI / 2 + k * M_PI / 5;
    const double r = k % 2 == 0 ? outer : inner;
    ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return ring;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

SvgGeometry traced_lettering() {
  auto parsed = parse_svg(read_text(std::string(CARVOLANE_VCARVE_TEST_DATA) + "/cncjs-jsdc.svg"), 0.1);
  EXPECT_TRUE(parsed.ok());
  return parsed.ok() ? *parsed : SvgGeometry{};
}

struct OutlineCase {
  const char* name;
  SvgGeometry (*design)();
  const Cutter* cutter;
  double depth;
};
void PrintTo(const OutlineCase& c, std::ostream* out) { *out << c.name; }

class GrooveEdges : public ::testing::TestWithParam<OutlineCase> {};

// No groove circle reaches past the outline by more than 0.01 mm, whatever
// the cutter's tip: a flat tip is as wide as it is at the stock top.
TEST_P(GrooveEdges, StayInsideTheOutline) {
  const OutlineCase& c = GetParam();
  const SvgGeometry design = c.design();
  ASSERT_FALSE(design.paths.empty());
  const GeneratorSettings s = job(*c.cutter, design.width, design.height, c.depth);
  auto moves = generate_vcarve_toolpath(design, s);
  ASSERT_TRUE(moves.ok()) << moves.error();
  const Rings outline = placed_outline(design, s);
  const Shape shape = shape_of(*c.cutter);
  const std::vector<Position> positions = cutting_positions(*moves, shape, s.material.safeZ);
  EXPECT_GT(positions.size(), 1000u);
  const Overcut over = worst_overcut(positions, shape, outline);
  std::cout << c.name << ": " << positions.size() << " cutting positions, worst groove edge " << over.worst
            << " mm outside at " << over.at.x << ", " << over.at.y << " depth " << over.at_depth << "\n";
  EXPECT_LE(over.worst, 0.01) << "at " << over.at.x << ", " << over.at.y << " depth " << over.at_depth;
}

SvgGeometry stars() { return design_of({star(20, 20, 15), star(55, 20, 6), star(80, 20, 2.5)}, 100, 40); }
SvgGeometry glyphs() { return design_of(fixtures::glyph_rings(), 200, 60); }

INSTANTIATE_TEST_SUITE_P(Cutters, GrooveEdges,
                         ::testing::Values(OutlineCase{"StarsVbit60", stars, &kVbit60, 3},
                                           OutlineCase{"StarsVbit90", stars, &kVbit90, 3},
                                           OutlineCase{"StarsChamfer90", stars, &kChamfer90, 3},
                                           OutlineCase{"StarsChamfer60", stars, &kChamfer60, 3},
                                           OutlineCase{"GlyphsVbit60", glyphs, &kVbit60, 3},
                                           OutlineCase{"GlyphsChamfer90", glyphs, &kChamfer90, 3},
                                           OutlineCase{"GlyphsChamfer60", glyphs, &kChamfer60, 3},
                                           OutlineCase{"LetteringVbit90", traced_lettering, &kVbit90, 3},
                                           OutlineCase{"LetteringChamfer90", traced_lettering, &kChamfer90, 3},
                                           OutlineCase{"LetteringChamfer60", traced_lettering, &kChamfer60, 3}),
                         [](const auto& c) { return std::string(c.param.name); });

// Every convex corner of every region, not only a rectangle's, is carved to
// its vertex along its own branch: a triangle's three, a frame's four outer
// ones. The vertices are given in the design's coordinates (y up here).
struct CornerCase {
  const char* name;
  Rings rings;
  std::vector<Point2D> corners;
  const Cutter* cutter;
};
void PrintTo(const CornerCase& c, std::ostream* out) { *out << c.name; }

class ConvexCorners : public ::testing::TestWithParam<CornerCase> {};

TEST_P(ConvexCorners, AreCarvedToTheirVertices) {
  const CornerCase& c = GetParam();
  const SvgGeometry design = design_of(c.rings, 100, 100);
  const GeneratorSettings s = job(*c.cutter, 100, 100, 3);
  auto moves = generate_vcarve_toolpath(design, s);
  ASSERT_TRUE(moves.ok()) << moves.error();
  const Rings outline = placed_outline(design, s);
  // Where the design's corners landed: the placement only shifts it.
  double dmin_x = INFINITY, dmin_y = INFINITY, pmin_x = INFINITY, pmin_y = INFINITY;
  for (const Ring& ring : c.rings) {
    for (const Point2D& p : ring) dmin_x = std::min(dmin_x, p.x), dmin_y = std::min(dmin_y, p.y);
  }
  for (const Ring& ring : outline) {
    for (const Point2D& p : ring) pmin_x = std::min(pmin_x, p.x), pmin_y = std::min(pmin_y, p.y);
  }
  const Shape shape = shape_of(*c.cutter);
  const std::vector<Position> positions = cutting_positions(*moves, shape, s.material.safeZ);
  constexpr double kBox = 3;
  for (const Point2D& corner : c.corners) {
    const Point2D at{corner.x - dmin_x + pmin_x, corner.y - dmin_y + pmin_y};
    const double top = uncut_at_top(positions, shape, outline, at.x - kBox / 2, at.y - kBox / 2, kBox);
    EXPECT_LT(top, 0.01) << "corner at " << at.x << ", " << at.y << ": " << top << " mm² uncut";
  }
  const Overcut over = worst_overcut(positions, shape, outline);
  EXPECT_LE(over.worst, 0.01) << "at " << over.at.x << ", " << over.at.y << " depth " << over.at_depth;
}

Ring triangle() { return {{20, 20}, {70, 20}, {40, 65}}; }

std::vector<CornerCase> corner_cases() {
  std::vector<CornerCase> out;
  for (const Cutter* cutter : {&kVbit60, &kVbit90}) {
    const std::string tag = cutter->angle == 60 ? "Deg60" : "Deg90";
    out.push_back({nullptr, {triangle()}, {{20, 20}, {70, 20}, {40, 65}}, cutter});
    out.push_back({nullptr,
                   {Ring{{20, 20}, {80, 20}, {80, 80}, {20, 80}}, Ring{{25, 25}, {25, 75}, {75, 75}, {75, 25}}},
                   {{20, 20}, {80, 20}, {80, 80}, {20, 80}},
                   cutter});
    // Two crossing squares: even-odd leaves two L shapes meeting at the
    // crossings, each convex there as well as at its outer corners.
    out.push_back({nullptr,
                   {Ring{{20, 20}, {60, 20}, {60, 60}, {20, 60}}, Ring{{40, 40}, {80, 40}, {80, 80}, {40, 80}}},
                   {{20, 20}, {60, 20}, {20, 60}, {80, 40}, {80, 80}, {40, 80}, {60, 40}, {40, 60}},
                   cutter});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Shapes, ConvexCorners, ::testing::ValuesIn(corner_cases()), [](const auto& c) {
  const bool crossing = c.param.rings.size() == 2 && c.param.rings[1].front().x == 40;
  return std::string(c.param.cutter->angle == 60 ? "Deg60" : "Deg90") + (c.param.rings.size() == 1 ? "_Triangle"
                                                                         : crossing                ? "_CrossingSquares"
                                                                                                   : "_SquareFrame");
});

}  // namespace
}  // namespace carvolane
