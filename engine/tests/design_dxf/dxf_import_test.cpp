// Inspection and import of DXF drawings built from literal tag text, so each
// case shows the groups that make it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "design/dxf/dxf_import.hpp"
#include "dxf_writer.hpp"

namespace carvolane {
namespace {

using dxf_testing::ascii;
using dxf_testing::drawing;

// The default header gives a version but no $INSUNITS, and blocks may stay empty, so a test spells
// out just the groups it is about.
std::string file(std::string_view entities, std::string_view header = "9 $ACADVER\n1 AC1009",
                 std::string_view blocks = "") {
  return ascii(drawing(entities, header, blocks));
}

// Success becomes a fixed text, so one string comparison in a table covers both outcomes.
std::string error_of(const Result<SvgGeometry>& r) { return r.ok() ? "(geometry)" : r.error(); }

// Largest distance of the path's points from the circle about c with radius r.
double off_circle(const SvgPath& p, Point2D c, double r) {
  // A path without points gives 0. Points are measured, not the chords between them, and how much
  // of the circle they cover is not checked.
  double worst = 0;
  for (const Point2D& q : p.points) worst = std::max(worst, std::fabs(std::hypot(q.x - c.x, q.y - c.y) - r));
  return worst;
}

// The limit is inclusive, and inspect_dxf and parse_dxf must agree on it.
TEST(DxfImport, FilesUpToTheSizeLimitAreReadAndOneByteMoreIsRefusedUnread) {
  std::string bytes = file("0 LINE\n8 A\n10 0\n20 0\n11 1\n21 0");
  // What follows EOF is never read, so the padding need not be DXF.
  bytes.resize(kDxfMaxBytes, 'x');
  EXPECT_TRUE(inspect_dxf(bytes).ok());
  EXPECT_TRUE(parse_dxf(bytes, 1, {"A"}).ok());
  bytes.assign(kDxfMaxBytes + 1, 'x');  // not DXF at all: the size is checked first
  EXPECT_EQ(inspect_dxf(bytes).error(), "DXF exceeds the 64 MB import limit");
  EXPECT_EQ(error_of(parse_dxf(bytes, 1, {"A"})), "DXF exceeds the 64 MB import limit");
}

// The scale is millimetres per drawing unit: code 4 (millimetres) gives 1, 1 (inches) 25.4 and 14
// (decimetres) 100. A code without a mapping, such as 3 or -2, and a header without the variable
// give an empty scale, not an error.
TEST(DxfImport, InsunitsGiveTheUnitScale) {
  struct Row {
    const char* header;
    std::optional<double> scale;
  };
  const Row rows[] = {
      {"9 $INSUNITS\n70 4", 1.0},           {"9 $INSUNITS\n70 1", 25.4},
      {"9 $INSUNITS\n70 3", std::nullopt},  {"9 $INSUNITS\n70 0", std::nullopt},
      {"9 $INSUNITS\n70 15", std::nullopt}, {"9 $INSUNITS\n70 -2", std::nullopt},
      {"9 $INSUNITS\n70 14", 100.0},        {"9 $ACADVER\n1 AC1009", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.header);
    const auto info = inspect_dxf(file("", row.header));
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->unitScale, row.scale);
    EXPECT_TRUE(info->layers.empty());
  }
}

// Some rows are wrong in several ways at once, and the sentence shows which check ran first: the
// first row has a zero scale, no layers and a broken file, and must report the units.
TEST(DxfImport, ChecksRunInOrderUnitsThenLayersThenTheFile) {
  const std::string good = file("0 LINE\n8 A\n10 0\n20 0\n11 1\n21 0");
  const std::string broken = "0\nSECTION\n2";
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    const std::string& bytes;
    double scale;
    std::vector<std::string> layers;
    const char* error;
  };
  // The upper bound is inclusive: 1,000,000 imports and 1,000,000.5 does not. NaN needs its own
  // row because it compares false with every number, so a check of the form scale <= 0 would let
  // it through.
  const Row rows[] = {
      {"zero scale, no layers, broken file", broken, 0, {}, "Invalid DXF units"},
      {"negative scale", good, -1, {"A"}, "Invalid DXF units"},
      {"infinite scale", good, inf, {"A"}, "Invalid DXF units"},
      {"NaN scale", good, std::nan(""), {"A"}, "Invalid DXF units"},
      {"scale just over a million", good, 1'000'000.5, {"A"}, "Invalid DXF units"},
      {"no layers before a broken file", broken, 1, {}, "Select at least one DXF layer"},
      {"broken file", broken, 1, {"A"}, "Invalid DXF: group code 2 has no value line at line 3"},
      {"no entities on the layer", good, 1, {"B"}, "No supported model-space geometry in selected DXF layers"},
      {"a million is allowed", good, 1'000'000, {"A"}, "(geometry)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(error_of(parse_dxf(row.bytes, row.scale, row.layers)), row.error);
  }
  EXPECT_EQ(error_of(parse_dxf(file(""), 1, {"0"})), "No supported model-space geometry in selected DXF layers");
}

TEST(DxfImport, LayersAreSortedByBytesFromEntitiesAndBlocksOutsidePaperSpace) {
  // B occurs twice and is listed once. Paper has just a paper-space line (67 1) and drops out,
  // while Z has one line in each space and stays. Byte order puts capitals before small letters,
  // so Z (0x5A) comes before a (0x61).
  const std::string bytes = file(
      "0 LINE\n8 B\n0 LINE\n8 A\n0 LINE\n8 B\n0 LINE\n8 Paper\n67 1\n0 LINE\n8 a\n"
      "0 LINE\n8 Z\n67 1\n0 LINE\n8 Z",
      "9 $ACADVER\n1 AC1009",
      // A block no insert uses still counts.
      "0 BLOCK\n2 unused\n70 0\n10 0\n20 0\n0 LINE\n8 0\n0 ENDBLK");
  const auto info = inspect_dxf(bytes);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->layers, (std::vector<std::string>{"0", "A", "B", "Z", "a"}));
}

TEST(DxfImport, OneLineIsMovedToTheOriginAndFlippedToYDown) {
  // The import shifts x by the smallest x and turns y over against the largest y: x' = x - 10 and
  // y' = 20 - y take (10, 20) and (30, 20) to (0, 0) and (20, 0).
  const auto g = parse_dxf(file("0 LINE\n8 A\n10 10\n20 20\n11 30\n21 20"), 1, {"A"});
  ASSERT_TRUE(g.ok()) << g.error();
  ASSERT_EQ(g->paths.size(), 1u);
  EXPECT_EQ(g->paths[0], (SvgPath{{{0, 0}, {20, 0}}, false}));
  EXPECT_EQ(g->width, 20);
  // A level line has no height, so the size is raised to 0.001; the upright line below gets the
  // same as its width.
  EXPECT_EQ(g->height, 0.001);

  // The factor applies to the coordinates: 10 units at 25.4 make 254. The start (0, 0) is the
  // bottom of the drawing, so after the flip it lies at y = 254 and the end at y = 0.
  const auto inches = parse_dxf(file("0 LINE\n8 A\n10 0\n20 0\n11 0\n21 10"), 25.4, {"A"});
  ASSERT_TRUE(inches.ok()) << inches.error();
  EXPECT_EQ(inches->paths[0], (SvgPath{{{0, 254}, {0, 0}}, false}));
  EXPECT_EQ(inches->width, 0.001);
  EXPECT_EQ(inches->height, 254);
}

// Block "B": one circle of radius 1 at the block origin.
constexpr const char* kCircleBlock = "0 BLOCK\n2 B\n70 0\n10 0\n20 0\n0 CIRCLE\n8 0\n10 0\n20 0\n40 1\n0 ENDBLK";

TEST(DxfImport, ArrayInsertPlacesCellsAlongTheInsertsRotatedAxes) {
  // Group 70 counts columns and 71 rows, with 44 and 45 as their spacing; 50 is the rotation, 41
  // and 42 the scale. The scale of 2 enlarges the circle but not the spacing, so columns stay 10
  // apart and not 20.
  const auto g = parse_dxf(file("0 INSERT\n8 Cut\n2 B\n10 100\n20 100\n50 90\n70 4\n71 3\n44 10\n45 20\n41 2\n42 2",
                                "9 $ACADVER\n1 AC1009", kCircleBlock),
                           1, {"Cut"});
  ASSERT_TRUE(g.ok()) << g.error();
  ASSERT_EQ(g->paths.size(), 12u);
  // Before normalising, cell (r, c) sits at (100, 100) + Rot90·(10c, 20r) with
  // radius 2: columns go up, rows go left. The box starts at x = 100-40-2 and
  // tops out at y = 100+30+2; normalised y = 132 - y.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
      // Cells come out row by row, with the column running fastest: row 1, column 2 is path 1 * 4
      // + 2 = 6.
      const SvgPath& p = g->paths[static_cast<std::size_t>(r) * 4 + static_cast<std::size_t>(c)];
      EXPECT_TRUE(p.closed);
      // For row 1, column 2 the circle stands at (80, 120) in the drawing. Taking off the left
      // edge 58 and turning y over against 132 gives (22, 12).
      const Point2D centre{100 - 20.0 * r - 58, 132 - (100 + 10.0 * c)};
      EXPECT_LT(off_circle(p, centre, 2), 0.021);
    }
  }
}

// The transform scales first, then rotates, then moves: the block line's end (1, 0) becomes (2,
// 0), then (0, 2), then (5, 7). Rotating before scaling would use the y factor 1 and end at (5,
// 6).
TEST(DxfImport, RotatedScaledInsertTurnsTheUnitLineIntoFiveFiveToFiveSeven) {
  // A second line at the origin keeps the box from moving the first one.
  const auto g = parse_dxf(
      file("0 INSERT\n8 A\n2 L\n10 5\n20 5\n41 2\n42 1\n50 90\n0 LINE\n8 A\n10 0\n20 0\n11 0\n21 7",
           "9 $ACADVER\n1 AC1009", "0 BLOCK\n2 L\n70 0\n10 0\n20 0\n0 LINE\n8 A\n10 0\n20 0\n11 1\n21 0\n0 ENDBLK"),
      1, {"A"});
  ASSERT_TRUE(g.ok()) << g.error();
  ASSERT_EQ(g->paths.size(), 2u);
  const auto& p = g->paths[0].points;
  ASSERT_EQ(p.size(), 2u);
  // The cosine of 90 degrees is not exactly 0 in floating point, so these coordinates are compared
  // with a tolerance.
  EXPECT_NEAR(p[0].x, 5, 1e-12);
  EXPECT_NEAR(p[0].y, 2, 1e-12);  // y = 7 - 5
  EXPECT_NEAR(p[1].x, 5, 1e-12);
  EXPECT_NEAR(p[1].y, 0, 1e-12);
}

TEST(DxfImport, BlockEntitiesOnLayerZeroTakeTheInsertsLayer) {
  // The block's line on layer 0 counts as being on the insert's layer Cut, while the one on
  // Engrave keeps its own. Selecting Engrave alone still finds a line, so an insert cannot be
  // skipped just because its own layer is not selected.
  const std::string bytes = file("0 INSERT\n8 Cut\n2 B\n10 0\n20 0", "9 $ACADVER\n1 AC1009",
                                 "0 BLOCK\n2 B\n70 0\n10 0\n20 0\n"
                                 "0 LINE\n8 0\n10 0\n20 0\n11 1\n21 0\n"
                                 "0 LINE\n8 Engrave\n10 0\n20 5\n11 1\n21 5\n0 ENDBLK");
  struct Row {
    std::vector<std::string> layers;
    std::size_t paths;
  };
  for (const Row& row : {Row{{"Cut"}, 1}, Row{{"Engrave"}, 1}, Row{{"Cut", "Engrave"}, 2}}) {
    SCOPED_TRACE(row.layers.front());
    const auto g = parse_dxf(bytes, 1, row.layers);
    ASSERT_TRUE(g.ok()) << g.error();
    EXPECT_EQ(g->paths.size(), row.paths);
  }
  // The insert's layer has replaced 0, so selecting 0 finds nothing, even though inspection lists
  // the layer 0 of a block's entities.
  EXPECT_EQ(error_of(parse_dxf(bytes, 1, {"0"})), "No supported model-space geometry in selected DXF layers");
}

struct GeometryCase {
  // Doubles as the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::string entities;
  std::string blocks;
  std::string error;  // empty: geometry expected
};

class DxfEntityErrors : public testing::TestWithParam<GeometryCase> {};

TEST_P(DxfEntityErrors, GiveTheirSentence) {
  const GeometryCase& c = GetParam();
  // Layers A and 0 are selected, so an unsupported entity on A is an error while one on Other is
  // skipped.
  const auto g = parse_dxf(file(c.entities, "9 $ACADVER\n1 AC1009", c.blocks), 1, {"A", "0"});
  if (c.error.empty()) {
    EXPECT_TRUE(g.ok()) << g.error();
  } else {
    EXPECT_EQ(error_of(g), c.error);
  }
}

// Starts with the quote that closes the layer name. When the entity has a handle, the message puts
// it between that quote and the full stop, so that case writes the quote itself and takes the rest
// with substr(1).
const std::string kUnsupported =
    "'. Export selected geometry as 2D lines, arcs, circles, ellipses or polylines (text, "
    "dimensions, hatches, splines and solids are not supported).";

// Shapes without extent are dropped, and the no-geometry sentence comes because nothing else is
// left. A handle is reported in capitals: 1f becomes 1F. An array of 100 by 101 is 10,100 cells
// and refused; 100 by 100 is 10,000 and accepted. Nesting multiplies: 10,000 inserts of a block
// that places 10,000 circles ask for 100 million, so a limit per insert is not enough and the
// total has to be bounded as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, DxfEntityErrors,
    testing::Values(
        GeometryCase{"TextOnSelectedLayer", "0 TEXT\n8 A\n10 0\n20 0\n1 hi", "",
                     "Unsupported DXF entity TEXT on layer 'A" + kUnsupported},
        GeometryCase{"UnsupportedNamesItsHandle", "0 SPLINE\n5 1f\n8 A", "",
                     "Unsupported DXF entity SPLINE on layer 'A' (handle 1F)" + kUnsupported.substr(1)},
        GeometryCase{"SplineOnOtherLayerIsSkipped", "0 SPLINE\n8 Other\n0 LINE\n8 A\n10 0\n20 0\n11 1\n21 0", "", ""},
        GeometryCase{"PaperSpaceIsSkipped", "0 TEXT\n8 A\n67 1\n0 LINE\n8 A\n10 0\n20 0\n11 1\n21 0", "", ""},
        GeometryCase{"Elevation", "0 LINE\n8 A\n38 5\n10 0\n20 0\n11 1\n21 0", "",
                     "Nonzero elevation on DXF layer A: LINE on layer 'A'"},
        GeometryCase{"LineThickness", "0 LINE\n8 A\n39 1\n10 0\n20 0\n11 1\n21 0", "",
                     "3D LINE thickness is unsupported: LINE on layer 'A'"},
        GeometryCase{"LineOffThePlane", "0 LINE\n5 2A\n8 A\n10 0\n20 0\n30 1\n11 1\n21 0", "",
                     "Only finite XY-plane DXF geometry at Z=0 is supported: LINE on layer 'A' (handle 2A)"},
        // Zero-length entities are passed over: with nothing else, nothing is left.
        GeometryCase{"ZeroSweepArc", "0 ARC\n8 A\n10 0\n20 0\n40 1\n50 30\n51 30", "",
                     "No supported model-space geometry in selected DXF layers"},
        GeometryCase{"TiltedArc", "0 ARC\n8 A\n10 0\n20 0\n40 1\n50 0\n51 90\n210 0.01", "",
                     "Tilted or invalid DXF extrusion planes are not supported: ARC on layer 'A'"},
        GeometryCase{"ZeroRadiusCircle", "0 CIRCLE\n8 A\n10 0\n20 0\n40 0", "",
                     "No supported model-space geometry in selected DXF layers"},
        GeometryCase{"NegativeRadiusCircle", "0 CIRCLE\n8 A\n10 0\n20 0\n40 -1", "",
                     "No supported model-space geometry in selected DXF layers"},
        GeometryCase{"NegativeRadiusArc", "0 ARC\n8 A\n10 0\n20 0\n40 -1\n50 0\n51 90", "",
                     "No supported model-space geometry in selected DXF layers"},
        GeometryCase{"CoordinateBeyondTheLimit", "0 LINE\n8 A\n10 0\n20 0\n11 2e7\n21 0", "",
                     "Invalid or oversized transformed DXF geometry: LINE on layer 'A'"},
        GeometryCase{"Polyline3D", "0 POLYLINE\n8 A\n70 8\n0 VERTEX\n10 0\n20 0\n0 VERTEX\n10 1\n20 0\n0 SEQEND", "",
                     "3D, mesh, or fitted DXF polylines are unsupported; export 2D polylines: POLYLINE on layer 'A'"},
        GeometryCase{"PolylineVertexOffThePlane",
                     "0 POLYLINE\n8 A\n70 0\n0 VERTEX\n10 0\n20 0\n30 1\n0 VERTEX\n10 1\n20 0\n0 SEQEND", "",
                     "Only finite XY-plane DXF geometry at Z=0 is supported: POLYLINE on layer 'A'"},
        GeometryCase{"OneVertexPolyline", "0 LWPOLYLINE\n8 A\n90 1\n10 0\n20 0", "",
                     "No supported model-space geometry in selected DXF layers"},
        GeometryCase{"ThreeEqualVerticesWithBulge", "0 LWPOLYLINE\n8 A\n70 1\n10 1\n20 1\n42 1\n10 1\n20 1\n10 1\n20 1",
                     "", "No supported model-space geometry in selected DXF layers"},
        GeometryCase{"ThreeEqualVertices", "0 LWPOLYLINE\n8 A\n70 1\n10 1\n20 1\n10 1\n20 1\n10 1\n20 1", "",
                     "No supported model-space geometry in selected DXF layers"},
        GeometryCase{"LwpolylineThickness", "0 LWPOLYLINE\n8 A\n39 2\n10 0\n20 0\n10 1\n20 0", "",
                     "3D polyline thickness is unsupported: LWPOLYLINE on layer 'A'"},
        GeometryCase{"MissingBlock", "0 INSERT\n8 A\n2 Nowhere\n10 0\n20 0", "",
                     "Missing DXF block Nowhere: INSERT on layer 'A'"},
        GeometryCase{"ExternalBlock", "0 INSERT\n8 A\n2 X\n10 0\n20 0", "0 BLOCK\n2 X\n70 4\n10 0\n20 0\n0 ENDBLK",
                     "External DXF block references are unsupported: INSERT on layer 'A'"},
        GeometryCase{"ZeroInsertScale", "0 INSERT\n8 A\n2 B\n10 0\n20 0\n41 0", kCircleBlock,
                     "Invalid DXF block transform: INSERT on layer 'A'"},
        GeometryCase{"MirroredInsertIsFine", "0 INSERT\n8 A\n2 B\n10 0\n20 0\n41 -1", kCircleBlock, ""},
        GeometryCase{"Array101By100", "0 INSERT\n8 A\n2 B\n10 0\n20 0\n70 100\n71 101", kCircleBlock,
                     "DXF block array exceeds import limit: INSERT on layer 'A'"},
        GeometryCase{"Array100By100", "0 INSERT\n8 A\n2 B\n10 0\n20 0\n70 100\n71 100\n44 3\n45 3", kCircleBlock, ""},
        GeometryCase{"SelfInsert", "0 INSERT\n8 A\n2 S\n10 0\n20 0",
                     "0 BLOCK\n2 S\n70 0\n10 0\n20 0\n0 LINE\n8 A\n10 0\n20 0\n11 1\n21 0\n"
                     "0 INSERT\n8 A\n2 S\n10 1\n20 0\n0 ENDBLK",
                     "DXF block nesting or entity limit exceeded"},
        // Hostile sizes: each would build billions of cubics or hang if the
        // arc were tessellated before its size was known.
        GeometryCase{"CircleRadius1e42", "0 CIRCLE\n8 A\n10 0\n20 0\n40 1e42", "",
                     "Invalid or oversized transformed DXF geometry: CIRCLE on layer 'A'"},
        GeometryCase{"CircleRadius1e300", "0 CIRCLE\n8 A\n10 0\n20 0\n40 1e300", "",
                     "Invalid or oversized transformed DXF geometry: CIRCLE on layer 'A'"},
        GeometryCase{"Bulge1e150", "0 LWPOLYLINE\n8 A\n10 0\n20 0\n42 1e150\n10 1\n20 0", "",
                     "Invalid or oversized transformed DXF geometry: LWPOLYLINE on layer 'A'"},
        GeometryCase{"EllipseRatio1e300",
                     "0 ELLIPSE\n8 A\n10 0\n20 0\n11 1\n21 0\n40 1e300\n41 0\n42 6.283185307179586", "",
                     "Invalid or oversized transformed DXF geometry: ELLIPSE on layer 'A'"},
        GeometryCase{"NestedInsertsScaled1e200", "0 INSERT\n8 A\n2 Outer\n10 0\n20 0\n41 1e200\n42 1e200",
                     std::string("0 BLOCK\n2 Outer\n70 0\n10 0\n20 0\n"
                                 "0 INSERT\n8 A\n2 B\n10 0\n20 0\n41 1e200\n42 1e200\n0 ENDBLK\n") +
                         kCircleBlock,
                     // The circle is on layer "0" of its block: it takes the insert's.
                     "Invalid or oversized transformed DXF geometry: CIRCLE on layer 'A'"},
        GeometryCase{"ArraysOfALargeBlock", "0 INSERT\n8 A\n2 Big\n10 0\n20 0\n70 100\n71 100\n44 1\n45 1",
                     "0 BLOCK\n2 Big\n70 0\n10 0\n20 0\n0 INSERT\n8 A\n2 B\n10 0\n20 0\n70 100\n"
                     "71 100\n44 3\n45 3\n0 ENDBLK\n" +
                         std::string(kCircleBlock),
                     "DXF geometry exceeds coordinate or point limits: CIRCLE on layer 'A'"}),
    [](const testing::TestParamInfo<GeometryCase>& p) { return std::string(p.param.name); });

TEST(DxfImport, ArcsAndCirclesLandWhereTheDrawingPutsThem) {
  // ARC 350 to 10 degrees about (0, 0): a 20 degree sweep through angle 0.
  const auto arc = parse_dxf(file("0 ARC\n8 A\n10 0\n20 0\n40 10\n50 350\n51 10"), 1, {"A"});
  ASSERT_TRUE(arc.ok()) << arc.error();
  const auto& pts = arc->paths[0].points;
  EXPECT_FALSE(arc->paths[0].closed);
  // Normalised: x from 10·cos 10° to 10, y from 0 (top, +10·sin 10°) down.
  EXPECT_NEAR(arc->width, 10 - 10 * std::cos(10 * std::numbers::pi / 180), 1e-9);
  // 2 * 10 * sin 10 degrees is about 3.47. An arc taken the long way round, 340 degrees, would
  // fill a box about 20 wide and 20 high.
  EXPECT_NEAR(arc->height, 20 * std::sin(10 * std::numbers::pi / 180), 1e-9);
  // Arcs run counter-clockwise, so the first point is the one at 350 degrees and y falls to 0 at
  // the end.
  EXPECT_NEAR(pts.front().y, arc->height, 1e-9);  // starts at -10°, the bottom
  EXPECT_NEAR(pts.back().y, 0, 1e-9);

  // A circle seen from below: its centre (10, 0) maps to (-10, 0). A line
  // from (0, 0) keeps the box honest: the circle must lie left of it.
  const auto below = parse_dxf(
      file("0 CIRCLE\n8 A\n10 10\n20 0\n40 1\n210 0\n220 0\n230 -1\n0 LINE\n8 A\n10 0\n20 0\n11 0\n21 1"), 1, {"A"});
  ASSERT_TRUE(below.ok()) << below.error();
  EXPECT_TRUE(below->paths[0].closed);
  // Box x from -11 to 0, y from -1 to 1: the centre normalises to (1, 1).
  EXPECT_LT(off_circle(below->paths[0], {1, 1}, 1), 0.021);
  // A closed path repeats its first point as its last, and the two have to be equal, not just
  // close.
  EXPECT_EQ(below->paths[0].points.front(), below->paths[0].points.back());

  // Groups 11 and 21 give the end of the major axis, (4, 0), and 40 the ratio of the minor to it,
  // so the half axes are 4 and 2. Groups 41 and 42 span a full turn, which makes the path closed.
  const auto ellipse =
      parse_dxf(file("0 ELLIPSE\n8 A\n10 0\n20 0\n11 4\n21 0\n40 0.5\n41 0\n42 6.283185307179586"), 1, {"A"});
  ASSERT_TRUE(ellipse.ok()) << ellipse.error();
  EXPECT_TRUE(ellipse->paths[0].closed);
  // Extreme points are vertices: the box is the ellipse's own, to the 1e-7
  // accuracy of its cubics.
  EXPECT_NEAR(ellipse->width, 8, 1e-6);
  EXPECT_NEAR(ellipse->height, 4, 1e-6);
}

// LWPOLYLINE carries its vertices in its own groups, POLYLINE in VERTEX records up to SEQEND. The
// point that the POLYLINE itself carries is not a vertex.
TEST(DxfImport, PolylinesKeepTheirShapeAndClosure) {
  // A square with one bulged side: bulge 1 bends counter-clockwise, out below y = 0.
  const auto g = parse_dxf(file("0 LWPOLYLINE\n8 A\n70 1\n10 0\n20 0\n42 1\n10 10\n20 0\n10 10\n20 10\n10 0\n20 10\n"
                                "0 POLYLINE\n8 A\n70 1\n10 0\n20 0\n0 VERTEX\n10 20\n20 0\n0 VERTEX\n10 30\n20 0\n"
                                "0 VERTEX\n10 30\n20 10\n0 SEQEND"),
                           1, {"A"});
  ASSERT_TRUE(g.ok()) << g.error();
  ASSERT_EQ(g->paths.size(), 2u);
  EXPECT_TRUE(g->paths[0].closed);
  EXPECT_TRUE(g->paths[1].closed);
  EXPECT_EQ(g->paths[1].points.size(), 4u);  // three vertices and the repeated first
  // A bulge is the tangent of a quarter of the arc's angle, so 1 is a half circle. On a side 10
  // long its radius is 5, which takes the square down to y = -5 and the height to 15.
  EXPECT_NEAR(g->height, 15, 1e-6);          // y from -5 to 10
  EXPECT_NEAR(g->width, 30, 1e-9);
}

}  // namespace
}  // namespace carvolane
