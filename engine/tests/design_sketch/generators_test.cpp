/*
 * Calls the pattern generators without the compiler and checks the shape of their paths: how many
 * there are, how many elements each has, and where key points fall. Coordinates are relative to
 * the canvas centre with y pointing down, so straight up is negative y. In these calls the first
 * number after the kind is the shorter canvas side, and ratios such as a strap of 0.06 are
 * multiplied by it. Element indices matter throughout, because a path opens with a move and closed
 * figures end with a separate close element.
 */
#include "sketch_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace carvolane::sketch {
namespace {

using testing::count;
using testing::generate;
using K = Element::Kind;
constexpr double kPi = std::numbers::pi;

// The tolerance applies to each axis separately, not to the distance between the points.
void expect_point(Point got, Point want, double tol = 1e-9) {
  EXPECT_NEAR(got[Geom::X], want[Geom::X], tol);
  EXPECT_NEAR(got[Geom::Y], want[Geom::Y], tol);
}

// The end point is the last one an element stores: index 2 for a cubic, 1 for a quadratic,
// otherwise 0. Callers pass elements that come before the close.
Point end_of(const Element& e) { return e.kind == K::cubic ? e.p[2] : e.kind == K::quad ? e.p[1] : e.p[0]; }

TEST(Rosettes, RadialDefaultsOnTwoHundredByOneHundred) {
  const SketchPaths paths = generate("radial", 100, 200, 100);
  ASSERT_EQ(paths.size(), 12u);
  for (const SketchPath& p : paths) EXPECT_EQ(p.size(), 4u);
  expect_point(paths[0][0].p[0], {8, 0});
  expect_point(paths[0][1].p[2], {35, 0});  // the first tip points along +x
}

TEST(Rosettes, StarVerticesAndGirihRing) {
  const SketchPaths star = generate("star", 100, 100, 100, {{"points", 24}});
  ASSERT_EQ(star.size(), 1u);
  // 24 points give 48 vertices, alternating outer and inner: one move, 47 lines and the close make
  // 49.
  EXPECT_EQ(star[0].size(), 49u);
  EXPECT_EQ(count(star[0], K::line), 47u);
  const SketchPaths three = generate("star", 100, 100, 100, {{"points", 3}});
  expect_point(three[0][0].p[0], {0, -35});
  // Half of a 120 degree step past straight up is -30 degrees, where the first inner vertex sits
  // at radius 14.
  expect_point(three[0][1].p[0], polar(14, -kPi / 2 + kPi / 3));

  EXPECT_EQ(generate("girih", 100, 100, 100, {{"ring", 0}}).size(), 1u);
  const SketchPaths girih = generate("girih", 100, 100, 100, {{"strap", 0.06}});
  ASSERT_EQ(girih.size(), 9u);
  EXPECT_EQ(girih[0].size(), 17u);                 // 16 vertices and the close
  // The strap is 0.06 × 100 = 6, so half of it is 3 beyond the core radius of 15.
  expect_point(girih[1][0].p[0], {0, -(15 + 3)});  // kites start half a strap outside, straight up
}

TEST(Rosettes, InnerNotBelowOuterFails) {
  for (const auto& [kind, message] : {std::pair{"radial", "Inner radius must be smaller than outer radius."},
                                      std::pair{"star", "Inner radius must be smaller than outer radius."},
                                      std::pair{"girih", "Star core must be smaller than rosette envelope."},
                                      std::pair{"tracery", "Cusp radius must be smaller than lobe radius."},
                                      std::pair{"palmette", "Base radius must be smaller than apex radius."},
                                      std::pair{"spiral", "Inner radius must be smaller than outer radius."}}) {
    const std::string k = kind;
    const double r = k == "spiral" || k == "palmette" ? 0.2 : 0.35;
    // Inner and outer are equal, so equality must fail as well as a larger inner radius. The value
    // has to be one that resolving accepts for both parameters; otherwise the range check would
    // stop the test before the generator compares them.
    Component c{"a", "M", kind, {{"inner", r}, {"outer", r}}, {}};
    const Result<ResolvedParameters> resolved = resolve_component_parameters(c);
    ASSERT_TRUE(resolved) << kind;
    const std::vector<std::string> none;
    const Result<SketchPaths> paths = find_generator(kind)({*resolved, 100, 100, 100, none});
    ASSERT_FALSE(paths) << kind;
    EXPECT_EQ(paths.error(), message);
  }
}

TEST(LobedFigures, TraceryPalmetteAndKnot) {
  const SketchPaths tracery = generate("tracery", 100, 100, 100);
  ASSERT_EQ(tracery.size(), 1u);
  ASSERT_EQ(tracery[0].size(), 10u);
  expect_point(tracery[0][0].p[0], polar(10, -3 * kPi / 4));
  // Element 8 is the last before the close and must already end on the start, so the close adds no
  // visible line.
  expect_point(tracery[0][8].p[2], tracery[0][0].p[0]);

  const SketchPaths palmette = generate("palmette", 100, 100, 100);
  ASSERT_EQ(palmette.size(), 7u);
  const auto tip = [](const SketchPath& p) { return p[1].p[2]; };
  expect_point(tip(palmette[3]), {0, -36});  // the middle leaf points straight up, longest
  for (std::size_t k = 0; k < 7; ++k) {
    if (k != 3) {
      EXPECT_LT(Geom::L2(tip(palmette[k])), 36) << k;
    }
  }
  // With a spread of 180 degrees the outermost leaves lie flat to the left and right, at 0.65 of
  // the middle leaf: 23.4 instead of 36.
  const SketchPaths flat = generate("palmette", 100, 100, 100, {{"spread", 180}});
  expect_point(tip(flat[0]), {-0.65 * 36, 0});
  expect_point(tip(flat[6]), {0.65 * 36, 0});

  const SketchPaths knot = generate("celticknot", 100, 100, 100, {{"lobes", 3}});
  ASSERT_EQ(knot.size(), 3u);
  for (const SketchPath& p : knot) EXPECT_EQ(p.size(), 5u);
  // A strand wider than the inner radius keeps its corners 0.1 mm off the centre.
  const SketchPaths wide = generate("celticknot", 100, 100, 100, {{"inner", 0.01}, {"width", 0.1}});
  EXPECT_NEAR(Geom::L2(wide[0][0].p[0]), 0.1, 1e-12);
}

TEST(GridMotifs, RepeatCellsAndStagger) {
  const SketchPaths paths = generate("repeat", 100, 100, 100);
  ASSERT_EQ(paths.size(), 16u);
  for (std::size_t k = 0; k < 16; ++k) {
    ASSERT_EQ(paths[k].size(), 4u);
    const Point centre = paths[k][0].p[0] + Point(0, 3);  // the seed's top is hs above its centre
    // Cells run row by row and k / 4 is an integer division: k = 6 is column 2, row 1, so its
    // centre is (10, -10).
    expect_point(centre, {-30 + 20.0 * (k % 4), -30 + 20.0 * (k / 4)});
  }
  // The pitch is 20, so full stagger moves the rows 5 each way and leaves them half a pitch apart.
  // A single row has no neighbour to be offset from and stays in place.
  const SketchPaths staggered = generate("repeat", 100, 100, 100, {{"rows", 2}, {"stagger", 1}});
  EXPECT_NEAR(staggered[0][0].p[0][Geom::X], -30 - 5, 1e-9);  // first row a quarter pitch left
  EXPECT_NEAR(staggered[4][0].p[0][Geom::X], -30 + 5, 1e-9);  // second a quarter pitch right
  const SketchPaths single = generate("repeat", 100, 100, 100, {{"rows", 1}, {"stagger", 1}});
  EXPECT_NEAR(single[0][0].p[0][Geom::X], -30, 1e-9);
}

TEST(GridMotifs, KumikoStylesAndSeigaihaBands) {
  const SketchPaths stars = generate("kumiko", 100, 100, 100, {{"rows", 10}, {"columns", 10}, {"style", 2}});
  // Style 2 draws six paths in each of the 100 cells, with four elements apiece.
  EXPECT_EQ(stars.size(), 600u);
  std::size_t elements = 0;
  for (const SketchPath& p : stars) elements += p.size();
  EXPECT_EQ(elements, 2400u);
  const SketchPaths one = generate("kumiko", 100, 100, 100, {{"rows", 1}, {"columns", 1}});
  ASSERT_EQ(one.size(), 1u);
  expect_point(one[0][0].p[0], {0, -4});
  expect_point(one[0][1].p[0], {0.7 * 4, 0});  // the diamond is narrower than tall

  // One ring: the band runs from 0.6 R to R; five rings: each 0.4 R / 5 wide.
  const SketchPaths ring = generate("seigaiha", 100, 100, 100, {{"rings", 1}, {"rows", 1}, {"columns", 1}});
  ASSERT_EQ(ring.size(), 1u);
  const double x = ring[0][0].p[0][Geom::X] + 6;  // cell centre: start is at x − r, r = R = 6
  // Unlike the repeat pattern, this one shifts even when there is a single row: a quarter of the
  // 14 pitch is 3.5.
  EXPECT_NEAR(x, -0.25 * 14, 1e-9);               // all cells a quarter pitch left
  EXPECT_NEAR(ring[0][3].p[0][Geom::X] - x, 0.6 * 6, 1e-9);
  // Each cell lists its rings from the inside out. Ring 0 has outer radius 6 / 5 = 1.2 and inner
  // 0.72; ring 4 has 6 and 5.52, and both bands are 0.48 wide. Index 5 is therefore the first ring
  // of the second row.
  const SketchPaths five = generate("seigaiha", 100, 100, 100, {{"rings", 5}, {"rows", 2}, {"columns", 1}});
  ASSERT_EQ(five.size(), 10u);
  const double cx = five[0][0].p[0][Geom::X] + 6.0 / 5;
  EXPECT_NEAR(five[0][3].p[0][Geom::X] - cx, 0.6 * 6 / 5, 1e-9);
  EXPECT_NEAR(five[4][3].p[0][Geom::X] - (five[4][0].p[0][Geom::X] + 6), 6 - 0.4 * 6 / 5, 1e-9);
  // Odd rows sit half a pitch to the right.
  EXPECT_NEAR(five[5][0].p[0][Geom::X] - five[0][0].p[0][Geom::X], 7, 1e-9);
}

TEST(Spiral, DefaultsAndArms) {
  const SketchPaths one = generate("spiral", 100, 100, 100);
  ASSERT_EQ(one.size(), 1u);
  // One outline holds both edges of the ribbon: the move, elements 1 to 48 outward, one across the
  // end, 50 to 97 back, and the close.
  EXPECT_EQ(one[0].size(), 99u);
  expect_point(one[0][0].p[0], {4, 0});
  expect_point(end_of(one[0][97]), one[0][0].p[0]);  // back at the start before the close
  // The outer edge ends at ro + hw in the start direction after whole turns.
  expect_point(end_of(one[0][48]), {38 + 1.25, 0}, 1e-9);
  const SketchPaths two = generate("spiral", 100, 100, 100, {{"arms", 2}});
  ASSERT_EQ(two.size(), 2u);
  expect_point(two[1][0].p[0], {-4, 0});
  const SketchPaths big = generate("spiral", 100, 100, 100, {{"arms", 6}, {"turns", 8}});
  // Taking away the move, the end piece and the close leaves 256, or 128 for each edge, which is
  // 16 per turn over eight turns.
  EXPECT_EQ(big[0].size(), 259u);
}

TEST(Frames, BorderFrameAndBeads) {
  const SketchPaths plain = generate("border", 200, 300, 200, {{"size", 0.15}, {"spacing", 0.02}});
  ASSERT_EQ(plain.size(), 1u);
  const Geom::Rect box = *segment_bounds(plain[0]);
  // The outer edge is 16 in from the canvas halves of 150 and 100. The 100 mm canvas below has an
  // inset of 8, the same 0.08 of the shorter side.
  EXPECT_NEAR(box.left(), -134, 1e-9);
  EXPECT_NEAR(box.top(), -84, 1e-9);
  EXPECT_NEAR(box.right(), 134, 1e-9);
  EXPECT_NEAR(box.bottom(), 84, 1e-9);

  const SketchPaths beads = generate("border", 100, 100, 100, {{"ornaments", 1}});
  ASSERT_EQ(beads.size(), 1u + 28u);
  EXPECT_EQ(beads[1].size(), 6u);  // four arcs between move and close
  // A bead starts at the right of its circle: radius 1.25 from a centre at (-30, -39.5).
  expect_point(beads[1][0].p[0], {-30 + 1.25, -(50 - 8 - 2.5)});

  Component c{"a", "Frame", "border", {{"ornaments", 1}, {"inset", 0.01}, {"radius", 0}, {"spacing", 0.02}}, {}};
  const ResolvedParameters resolved = *resolve_component_parameters(c);
  const std::vector<std::string> none;
  // Sizes follow the shorter side of 20 while the frame runs along 2000, so very many small beads
  // would be needed. The generator is called directly because generate() hands back bare paths and
  // this call must return an error.
  const Result<SketchPaths> dense = generate_border({resolved, 20, 2000, 20, none});
  ASSERT_FALSE(dense);
  EXPECT_EQ(dense.error(), "Border is too dense.");
}

TEST(Frames, MeanderFoldsAndThicknessFloor) {
  const SketchPaths three = generate("meander", 100, 100, 100, {{"cycles", 1}, {"turns", 3}});
  ASSERT_EQ(three.size(), 3u);
  // Nested 1.5 ribbon thicknesses further in each fold, never below 2 thicknesses.
  const double half_heights[] = {6, 6 - 2.25, 3};
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_EQ(three[k].size(), 9u);
    EXPECT_NEAR(three[k][0].p[0][Geom::Y], -half_heights[k], 1e-9);
  }
  const SketchPaths thin = generate("meander", 50, 50, 50, {{"thickness", 0.005}, {"cycles", 1}, {"turns", 1}});
  // The ribbon is 0.5 mm, not 0.25: the inner box starts half a millimetre in.
  EXPECT_NEAR(thin[0][3].p[0][Geom::X] - thin[0][0].p[0][Geom::X], 0.5, 1e-9);
}

}  // namespace
}  // namespace carvolane::sketch
