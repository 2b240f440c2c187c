/*
 * Checks RepeatPatternSpec, which fills a canvas with tiles and writes them as SVG, mostly by
 * comparing exact text. The tests build specs through one helper, strip the document down to its
 * drawing and compare path data or the tile corners recovered from it. They cover the motifs'
 * geometry, placement in the four modes, the order of validation messages and the repetition of a
 * foreign drawing. Sizes are chosen so that margins and centres come out as short decimals, which
 * lets most results be checked by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/design/repeat_pattern.hpp"
#include "domain/shapes/cnc_shape_svg_generator.hpp"

namespace carvolane::app {
namespace {

using Mode = RepeatPatternMode;
using Motif = RepeatPatternMotif;

// The sizes go canvas first, then tile, each as width and height; gap is a percentage of the tile.
// The braces fill the fields by position, so this order must follow the struct.
RepeatPatternSpec spec(Motif motif, Mode mode, double W, double H, double tw, double th, double gap = 0,
                       bool border = false) {
  return RepeatPatternSpec{motif, mode, W, H, tw, th, gap, border};
}

// Returns what stands between the opening tag of the outer group and the closing "</g></svg>". The
// tail is cut off by its length, not searched for.
std::string group_content(const std::string& svg) {
  const std::string open = "stroke-linejoin=\"round\">";
  const auto at = svg.find(open);
  EXPECT_NE(at, std::string::npos);
  return svg.substr(at + open.size(), svg.size() - at - open.size() - std::string("</g></svg>").size());
}

// The top-left corners the tiles were drawn at, read from the diamonds' left
// vertices (a diamond at gap 0 has its left vertex at (x, y + th / 2)).
std::vector<std::pair<double, double>> diamond_corners(const std::string& svg, double th) {
  std::vector<std::pair<double, double>> corners;
  // Only the last vertex of a diamond is followed by Z, so each tile matches once. " L 0 10 Z"
  // with th 20 yields the corner (0, 10 - 10) = (0, 0).
  static const std::regex left(" L ([-0-9.]+) ([-0-9.]+) Z");
  const std::string content = group_content(svg);
  // The match iterators point into content, which therefore has to be a named string that outlives
  // the loop.
  for (auto it = std::sregex_iterator(content.begin(), content.end(), left); it != std::sregex_iterator(); ++it) {
    corners.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]) - th / 2);
  }
  return corners;
}

// In each case one tile fills the whole canvas, so there is no margin and the coordinates are
// those of the motif itself.
TEST(RepeatPattern, MotifGoldens) {
  EXPECT_EQ(group_content(*spec(Motif::diamondLattice, Mode::grid, 20, 20, 20, 20).toSvg()),
            "<path d=\"M 10 0 L 20 10 L 10 20 L 0 10 Z\"/>");
  // Ten percent of the 20 mm tile is 2 mm, shared by two sides: each vertex moves 1 mm inwards,
  // from 0 to 1 and from 20 to 19.
  EXPECT_EQ(group_content(*spec(Motif::diamondLattice, Mode::grid, 20, 20, 20, 20, 10).toSvg()),
            "<path d=\"M 10 1 L 19 10 L 10 19 L 1 10 Z\"/>");
  EXPECT_EQ(group_content(*spec(Motif::chevron, Mode::grid, 30, 30, 30, 30).toSvg()),
            "<path d=\"M 0 15 L 15 4.5 L 30 15\"/>");
  // The path starts at the right-hand vertex, 8.4 from the centre at 10, and goes round by way of
  // the lower ones. Heights are rounded to four decimals.
  EXPECT_EQ(group_content(*spec(Motif::hexagon, Mode::grid, 20, 20, 20, 20).toSvg()),
            "<path d=\"M 18.4 10 L 14.2 17.7942 L 5.8 17.7942 L 1.6 10 L 5.8 2.2058 L 14.2 2.2058 Z\"/>");
  // The curve enters and leaves at mid-height, so waves in neighbouring tiles of a row join. The
  // control points lie 8.4 above and below that line.
  EXPECT_EQ(group_content(*spec(Motif::wave, Mode::grid, 20, 20, 20, 20).toSvg()),
            "<path d=\"M 0 10 C 5 1.6, 15 18.4, 20 10\"/>");
  // The tile is not square, yet the circles must stay round: the first has radius 2.2 in both
  // directions about (10, 5). It is drawn as two arcs, since one SVG arc cannot close a full
  // circle, and each of the seven ends in one Z.
  const std::string seed = group_content(*spec(Motif::seedOfLife, Mode::grid, 20, 10, 20, 10).toSvg());
  EXPECT_EQ(std::count(seed.begin(), seed.end(), 'Z'), 7);
  EXPECT_EQ(seed.rfind("<path d=\"M 12.2 5 A 2.2 2.2 0 1 0 7.8 5 A 2.2 2.2 0 1 0 12.2 5 Z\"/>", 0), 0u);
  EXPECT_EQ(spec(Motif::chevron, Mode::grid, 30, 30, 30, 30)
                .toSvg()
                ->rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"30\" viewBox=\"0 0 30 30\">"
                        "<g fill=\"none\" stroke=\"#000\" stroke-width=\"0.1\" stroke-linecap=\"round\" "
                        "stroke-linejoin=\"round\">",
                        0),
            0u);
}

TEST(RepeatPattern, PlacementByMode) {
  // Three whole tiles of 30 fit in 100, and the 10 left over is split into margins of 5. Tiles are
  // drawn row by row, so number 4 is the middle one, at 5 + 30 = 35.
  const auto grid = spec(Motif::diamondLattice, Mode::grid, 100, 100, 30, 30);
  EXPECT_EQ(grid.tileCount(), 9u);
  EXPECT_EQ(*grid.placedTileCount(), 9u);
  const auto corners = diamond_corners(*grid.toSvg(), 30);
  ASSERT_EQ(corners.size(), 9u);
  EXPECT_EQ(corners[0], (std::pair<double, double>{5, 5}));
  EXPECT_EQ(corners[4], (std::pair<double, double>{35, 35}));
  EXPECT_EQ(corners[8], (std::pair<double, double>{65, 65}));

  // The middle row shifts by half a tile and starts at 20, 50 and 80. The last would end at 110,
  // outside the canvas, and is dropped. tileCount still reports the full 3 by 3, while
  // placedTileCount gives the 3 + 2 + 3 drawn.
  const auto brick = spec(Motif::diamondLattice, Mode::brick, 100, 100, 30, 30);
  EXPECT_EQ(brick.tileCount(), 9u);
  EXPECT_EQ(*brick.placedTileCount(), 8u);
  const auto bricks = diamond_corners(*brick.toSvg(), 30);
  ASSERT_EQ(bricks.size(), 8u);
  EXPECT_EQ(bricks[3], (std::pair<double, double>{20, 35}));
  EXPECT_EQ(bricks[4], (std::pair<double, double>{50, 35}));

  // The same by columns, without margins: a column moved down by 15 has its third tile at 75,
  // ending at 105 on a 90 mm canvas.
  const auto drop = spec(Motif::diamondLattice, Mode::halfDrop, 90, 90, 30, 30);
  EXPECT_EQ(*drop.placedTileCount(), 8u);
  EXPECT_EQ(diamond_corners(*drop.toSvg(), 30).size(), 8u);

  EXPECT_EQ(*spec(Motif::wave, Mode::grid, 30, 30, 30, 30).placedTileCount(), 1u);
}

TEST(RepeatPattern, MirroredTilesAreWrappedAndTheBorderComesFirst) {
  const auto mirrored = spec(Motif::chevron, Mode::mirrored, 60, 60, 30, 30, 0, true);
  const std::string content = group_content(*mirrored.toSvg());
  EXPECT_EQ(content.rfind("<rect x=\"0\" y=\"0\" width=\"60\" height=\"60\"/><path d=\"M 0 15 ", 0), 0u);
  // The tile is mirrored about its own centre: moving by -45, flipping and moving back sends x to
  // 90 - x, which swaps the edges 30 and 60 and keeps the tile in its cell.
  EXPECT_NE(content.find("<g transform=\"translate(45 0) scale(-1,1) translate(-45 0)\"><path d=\"M 30 15 "),
            std::string::npos);
  // In the second row the first tile is the mirrored one, so flips alternate like a chessboard.
  EXPECT_NE(content.find("<g transform=\"translate(15 0) scale(-1,1) translate(-15 0)\"><path d=\"M 0 45 "),
            std::string::npos);
  // The outer group was stripped already, so these are the wrappers of mirrored tiles alone: two
  // out of four.
  std::size_t groups = 0;
  for (auto at = content.find("<g "); at != std::string::npos; at = content.find("<g ", at + 1)) ++groups;
  EXPECT_EQ(groups, 2u);
}

TEST(RepeatPattern, ValidationInOrder) {
  struct Case {
    RepeatPatternSpec s;
    const char* message;
  };
  const Motif m = Motif::ogee;
  // The first row has several faults at once, and its sentence shows which rule is tested first.
  // The density limit is inclusive: 32 by 32 = 1024 passes, 33 by 32 = 1056 does not. A quotient
  // of 1e300 / 1e-300 overflows to infinity and must still meet the ordinary sentence.
  const Case cases[] = {
      {spec(m, Mode::grid, 0, 0, 0, 0), "Canvas width must be greater than zero."},
      {spec(m, Mode::grid, 10, NAN, 1, 1), "Canvas height must be greater than zero."},
      {spec(m, Mode::grid, 10, 10, -1, 1), "Tile width must be greater than zero."},
      {spec(m, Mode::grid, 10, 10, 1, INFINITY), "Tile height must be greater than zero."},
      {spec(m, Mode::grid, 10, 10, 1, 1, 45), "Gap must be between 0 and 44 percent."},
      {spec(m, Mode::grid, 10, 10, 1, 1, -0.1), "Gap must be between 0 and 44 percent."},
      {spec(m, Mode::grid, 10, 10, 10.1, 10), "A tile must fit within the canvas."},
      {spec(m, Mode::grid, 33, 32, 1, 1), "Pattern is too dense. Use fewer than 1024 tiles."},
      {spec(m, Mode::grid, 1e300, 1e300, 1e-300, 1e-300), "Pattern is too dense. Use fewer than 1024 tiles."},
      {spec(m, Mode::grid, 32, 32, 1, 1, 44.9), nullptr},
      {spec(m, Mode::grid, 10, 10, 10, 10), nullptr},
  };
  for (const Case& c : cases) {
    const Status v = c.s.validate();
    if (c.message == nullptr) {
      EXPECT_TRUE(v.ok()) << v.error();
      EXPECT_TRUE(c.s.toSvg().ok());
    } else {
      // Stops on a spec that was wrongly accepted, as there is no error to read then.
      ASSERT_FALSE(v.ok()) << c.message;
      EXPECT_EQ(v.error(), c.message);
      EXPECT_EQ(c.s.toSvg().error(), c.message);
      EXPECT_EQ(c.s.placedTileCount().error(), c.message);
    }
  }
  // tileCount answers without validating. The infinite quotient is capped at 2^53, because
  // converting infinity to an integer is undefined in C++.
  EXPECT_EQ(spec(m, Mode::grid, 1e300, 1e300, 1e-300, 1e-300).tileCount(), 9007199254740992u);
}

TEST(RepeatPattern, CustomRepeatScalesMirrorsAndRefuses) {
  CncShapeParameters p;
  p.diameter = 20;
  const auto circle = CncShapeSvgGenerator::generateGeometry(CncShapeType::circle, p);
  ASSERT_TRUE(circle.ok());
  // Only the outer svg element goes; the group with the stroke settings stays, so the copies keep
  // their line style.
  const std::string inner = RepeatPatternSpec::extractSvgInner(circle->svg);
  EXPECT_EQ(inner, "<g fill=\"none\" stroke=\"#000\" stroke-width=\"0.1\"><circle cx=\"10\" cy=\"10\" r=\"10\"/></g>");
  // A missing opening tag is tolerated, and whitespace at both ends is trimmed.
  EXPECT_EQ(RepeatPatternSpec::extractSvgInner("  <circle/></svg> \n"), "<circle/>");

  const auto mirrored = spec(Motif::ogee, Mode::mirrored, 60, 30, 30, 30);
  // The last argument set to true keeps the drawing at its own size. The four numbers before it
  // are its width, height and origin.
  const auto kept_result = mirrored.toCustomSvg(circle->svg, 20, 20, 0, 0, true);
  ASSERT_TRUE(kept_result.ok()) << kept_result.error();
  const std::string& kept = *kept_result;
  // Read from right to left, the transform moves the drawing's centre (10, 10) to the origin,
  // scales it, then puts it on the cell's centre (15, 15).
  EXPECT_NE(kept.find("<g transform=\"translate(15 15) scale(1 1) translate(-10 -10)\">" + inner + "</g>"),
            std::string::npos);
  EXPECT_NE(kept.find("<g transform=\"translate(45 15) scale(-1 1) translate(-10 -10)\">"), std::string::npos);
  // With false the drawing is scaled to its cell: 10 / 20 = 0.5.
  const std::string fitted =
      *spec(Motif::ogee, Mode::grid, 10, 10, 10, 10).toCustomSvg(circle->svg, 20, 20, 0, 0, false);
  EXPECT_NE(fitted.find("scale(0.5 0.5)"), std::string::npos);
  // 10 / 1e8 = 1e-7 must survive in exponent form; rounded to four decimals it would be 0 and the
  // drawing would vanish.
  const std::string tiny =
      *spec(Motif::ogee, Mode::grid, 10, 10, 10, 10).toCustomSvg(circle->svg, 1e8, 1e8, 0, 0, false);
  EXPECT_NE(tiny.find("scale(1e-7 1e-7)"), std::string::npos);

  const auto cell = spec(Motif::ogee, Mode::grid, 30, 30, 30, 30);
  // 40 mm is wider than the 30 mm cell, which matters only when the size is kept. The next line
  // scales the same drawing down and succeeds.
  EXPECT_EQ(cell.toCustomSvg(circle->svg, 40, 20, 0, 0, true).error(), "The design must fit inside a repeat cell.");
  EXPECT_TRUE(cell.toCustomSvg(circle->svg, 40, 20, 0, 0, false).ok());
  EXPECT_EQ(cell.toCustomSvg(circle->svg, 0, 20, 0, 0, false).error(), "Invalid source dimensions.");
  EXPECT_EQ(cell.toCustomSvg(circle->svg, 20, 20, NAN, 0, false).error(), "Invalid source dimensions.");
  // 1024 copies of a 100 kB drawing would be 100 MB: refused before building.
  std::string big = "<svg>";
  for (int i = 0; i < 5000; ++i) big += "<path d=\"M 0 0 L 1 1\"/>";
  big += "</svg>";
  // 1024 tiles pass the density rule, so the refusal comes from the total size: 5000 paths of 23
  // characters, times 1024.
  EXPECT_EQ(spec(Motif::ogee, Mode::grid, 32, 32, 1, 1).toCustomSvg(big, 1, 1, 0, 0, false).error(),
            "The design is too large to repeat this many times. Use a simpler design or fewer tiles.");
}

TEST(RepeatPattern, EqualityHashAndJson) {
  // 0.0 and -0.0 compare equal but differ in their bits. Equal specs must hash alike, so the hash
  // cannot be taken from the raw bytes.
  auto a = spec(Motif::ogee, Mode::brick, 0.0, 10, 1, 1);
  auto b = spec(Motif::ogee, Mode::brick, -0.0, 10, 1, 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  b.includeBorder = true;
  EXPECT_NE(a, b);
  EXPECT_EQ(
      a.toJson().dump(),
      R"({"motif":"ogee","mode":"brick","width":0.0,"height":10.0,"tileWidth":1.0,"tileHeight":1.0,"gapPercent":0.0,"includeBorder":false})");
  // toString puts the type name in front, whereas the JSON above and the lookup by name below use
  // the bare enumerator.
  EXPECT_EQ(toString(Mode::halfDrop), "RepeatPatternMode.halfDrop");
  EXPECT_EQ(displayLabel(Motif::artDecoFan), "Art deco fan");
  EXPECT_EQ(repeatPatternMotifFromName("basketWeave"), Motif::basketWeave);
}

}  // namespace
}  // namespace carvolane::app
