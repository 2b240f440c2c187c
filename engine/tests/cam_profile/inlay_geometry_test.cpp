/*
 * Checks how a design's rings turn into the two outlines of an inlay, a pocket and a slightly
 * smaller plug, and when the design is refused instead. Rings go through prepare, then with a tool
 * diameter and clearance into inlay_regions, which yields either both outlines or an error
 * message, so the tests assert ok() before they read one or the other. Expected values come from
 * plain geometry: a round tool leaves its own radius in pocket corners, and the plug's corners are
 * tighter by the clearance. The mirrored plug layout and the double offset are also tested
 * directly.
 */
#include "cam/inlay/inlay_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "contour_helpers.hpp"
#include "geometry/polygon_ops.hpp"

namespace carvolane {
namespace {

using testing::load_glyph_rings;
using testing::prepare;
using testing::rectangle;
using testing::total_area;

GeneratorSettings inlay_settings(double diameter, double clearance) {
  GeneratorSettings s;
  s.profileType = ProfileType::inlayPocket;
  s.tool.diameter = diameter;
  s.inlayClearance = clearance;
  return s;
}

// An n-sided polygon with its vertices on the circle, counter-clockwise and without repeating the
// first point. Its area therefore falls slightly short of the true circle's.
Ring circle(double cx, double cy, double r, int n = 64) {
  Ring ring;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return ring;
}

// Area of a w x h rectangle whose corners are rounded to radius q.
double rounded_rectangle_area(double w, double h, double q) { return w * h - (4 - std::numbers::pi) * q * q; }

// points_in_rings answers for a batch of points, so a single point goes in as a list of one and
// its answer is the first element.
bool inside_rings(const Rings& rings, const Point2D& p) { return points_in_rings({p}, rings).front(); }

TEST(InlayRegions, RefusedInputs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    Rings design;
    double diameter, clearance;
    std::string error;
  };
  const std::string bad = "Inlays need a finite, positive tool diameter and finite clearance";
  // The bad numbers share one message, while designs that leave nothing to cut name the tool and
  // clearance. In the 30 x 4 rectangle the 1 mm tool itself fits, but an inset of 3 mm from both
  // long sides exceeds the half width of 2 mm, so no plug remains.
  const std::vector<Case> cases{
      {"zero diameter", {rectangle(0, 0, 30, 30)}, 0, 0.1, bad},
      {"NaN clearance", {rectangle(0, 0, 30, 30)}, 3, nan, bad},
      {"infinite clearance", {rectangle(0, 0, 30, 30)}, 3, -inf, bad},
      {"NaN diameter", {rectangle(0, 0, 30, 30)}, nan, 0.1, bad},
      {"3 mm circle, 6 mm tool",
       {circle(10, 10, 1.5)},
       6,
       0.1,
       "The inlay is too small for a 6.000 mm tool with 0.100 mm clearance"},
      {"clearance beyond the half width",
       {rectangle(0, 0, 30, 4)},
       1,
       3,
       "The inlay is too small for a 1.000 mm tool with 3.000 mm clearance"},
      {"no regions", {}, 3, 0.1, "The inlay is too small for a 3.000 mm tool with 0.100 mm clearance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // prepare throws when the geometry cannot be built, so a refusal seen here comes from
    // inlay_regions, even for the empty design.
    const auto got = inlay_regions(prepare(c.design), inlay_settings(c.diameter, c.clearance));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(InlayRegions, SquareSeatsWithRoundedCorners) {
  struct Case {
    std::string name;
    double clearance;
    double plug_corner;  // the plug's corner radius
  };
  // The plug's corner radius is the tool radius less the size of the clearance, and never below
  // zero: 1.5 - 0.1 = 1.4, while a clearance of 2.0 uses up the whole 1.5 and leaves sharp
  // corners.
  const std::vector<Case> cases{
      {"clearance 0.1", 0.1, 1.4},
      {"negative clearance counts as its size", -0.1, 1.4},
      {"clearance beyond the radius: no closing", 2.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = inlay_regions(prepare({rectangle(0, 0, 30, 30)}), inlay_settings(3, c.clearance));
    ASSERT_TRUE(got.ok()) << got.error();
    // The plug is inset by m on both sides, so each dimension loses 2m. With 0.1 that is a 29.8 mm
    // square of about 888.04 - 1.68 = 886.36 mm², against 898.07 mm² for the pocket.
    const double m = std::fabs(c.clearance);
    EXPECT_DOUBLE_EQ(got->tool_radius, 1.5);
    EXPECT_NEAR(total_area(got->pocket_rings), rounded_rectangle_area(30, 30, 1.5), 0.05);  // chords of the arcs
    EXPECT_NEAR(total_area(got->plug_rings), rounded_rectangle_area(30 - 2 * m, 30 - 2 * m, c.plug_corner), 0.05);
  }
}

TEST(InlayRegions, LShapeRoundsItsInsideCornerAndSeats) {
  const Ring l{{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}};
  const auto got = inlay_regions(prepare({l}), inlay_settings(3, 0.1));
  ASSERT_TRUE(got.ok()) << got.error();
  // The inside corner at (10, 10) is filled to radius 1.4 around (11.4, 11.4).
  struct Probe {
    std::string name;
    Point2D p;
    bool in_pocket;
  };
  // (10.2, 10.2) is 1.70 mm from the fillet's centre, outside its 1.4 mm arc and so part of the
  // pocket; (10.7, 10.7) is 0.99 mm away and stays uncut. At the outside corner the arc has radius
  // 1.5 around (1.5, 1.5), and (0.1, 0.1) lies 1.98 mm from it.
  const std::vector<Probe> probes{
      {"in the fillet, outside the L", {10.2, 10.2}, true},
      {"beyond the fillet", {10.7, 10.7}, false},
      {"deep inside the L", {5, 5}, true},
      {"rounded away at the outside corner", {0.1, 0.1}, false},
  };
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.name);
    EXPECT_EQ(inside_rings(got->pocket_rings, probe.p), probe.in_pocket);
  }
  // The plug lies in the pocket with the clearance to spare.
  auto outside = difference_paths(got->plug_rings, got->pocket_rings);
  ASSERT_TRUE(outside.ok());
  EXPECT_TRUE(outside->empty());
}

// Two rings of radius 1.6 whose centres lie 3.12 apart: their even-odd fill is
// two crescents that meet at two points, and the notches there are too tight
// for a 3 mm tool whichever way the design faces.
Rings touching_crescents(bool mirrored) {
  // The radii add up to 3.2, so the circles overlap in a lens only 0.08 mm wide, which the
  // even-odd fill leaves empty. The crescents meet at its tips, near (11.56, 10 ± 0.36).
  Rings rings{circle(10, 10, 1.6), circle(13.12, 10, 1.6)};
  if (mirrored) {
    for (Ring& r : rings)
      for (Point2D& p : r) p.x = -p.x;
  }
  return rings;
}

TEST(InlayRegions, NotchesTooTightForTheToolReportTheCollision) {
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "as drawn");
    const Rings design = touching_crescents(mirrored);
    const auto refused = inlay_regions(prepare(design), inlay_settings(3, 0));
    ASSERT_FALSE(refused.ok());
    double area = 0, width = 0, x = 0, y = 0;
    const int read =
        std::sscanf(refused.error().c_str(),
                    "Inlay plug would not seat: a 3.000 mm tool cannot cut a gap in the plug, leaving %lf mm² "
                    "of material up to %lf mm wide that overlaps the pocket near (%lf, %lf).",
                    &area, &width, &x, &y);
    ASSERT_EQ(read, 4) << refused.error();
    // The count from sscanf shows only that the text matched as far as the fourth number; what
    // follows that number needs its own check.
    EXPECT_TRUE(refused.error().ends_with("). Use a smaller tool, more clearance, or widen narrow features."));
    EXPECT_NEAR(area, 0.44, 0.02);
    EXPECT_GE(width, 0.02);
    EXPECT_LE(width, 3.0);
    // The bounds are those of the design as passed in, so for the mirrored one the reported x has
    // to be negative too.
    EXPECT_TRUE(bounds_contain(testing::bounds_of(design), {x, y}));
  }
}

TEST(InlayRegions, VerdictDoesNotDependOnWhichWayTheDesignFaces) {
  // The '&' of the glyph fixture was refused as drawn (a 0.45 mm² wedge grown
  // from a spike the clipping library left in the closing) yet seated when
  // mirrored; the glyph set, a 1 mm and a 3 mm tool, with and without clearance.
  const Rings glyphs = load_glyph_rings();
  // The character is picked by position: rings lying wholly between x = 70 and x = 98, inner ones
  // included. Moving glyphs in the fixture means adjusting these limits.
  Rings ampersand;
  for (const Ring& r : glyphs) {
    const Bounds b = ring_bounds(r);
    if (b.min_x > 70 && b.max_x < 98) ampersand.push_back(r);
  }
  ASSERT_FALSE(ampersand.empty());
  struct Case {
    std::string name;
    Rings design;
    double diameter, clearance;
    bool seats;
  };
  const std::vector<Case> cases{
      {"ampersand, 3 mm, no clearance", ampersand, 3, 0, true},
      {"ampersand, 3 mm, 0.1 mm", ampersand, 3, 0.1, true},
      {"glyphs, 1 mm, 0.2 mm", glyphs, 1, 0.2, true},
      {"glyphs, 3 mm, no clearance: too tight", glyphs, 3, 0, false},
      {"crescents, 3 mm, no clearance", touching_crescents(false), 3, 0, false},
      {"crescents, 3 mm, 0.1 mm", touching_crescents(false), 3, 0.1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reflects about x = 100, so 70 becomes 130. The point order is kept, which reverses each
    // ring's winding as well.
    Rings mirrored = c.design;
    for (Ring& r : mirrored)
      for (Point2D& p : r) p.x = 200 - p.x;
    const auto as_drawn = inlay_regions(prepare(c.design), inlay_settings(c.diameter, c.clearance));
    const auto flipped = inlay_regions(prepare(mirrored), inlay_settings(c.diameter, c.clearance));
    // Both verdicts are held against the expected one, since two equal but wrong answers would
    // pass a comparison with each other. The error is read only from a refused result.
    EXPECT_EQ(as_drawn.ok(), c.seats) << (as_drawn.ok() ? "" : as_drawn.error());
    EXPECT_EQ(flipped.ok(), c.seats) << (flipped.ok() ? "" : flipped.error());
  }
}

TEST(InlayPlugRegions, ArePocketSideOutlinesMirroredWithTheSameVerdict) {
  const Rings glyphs = load_glyph_rings();
  const PreparedGeometry placed = prepare(glyphs);
  const auto pocket = inlay_regions(placed, inlay_settings(1, 0.2));
  const auto plug = inlay_plug_regions(placed, inlay_settings(1, 0.2), 300);
  ASSERT_TRUE(pocket.ok()) << pocket.error();
  ASSERT_TRUE(plug.ok()) << plug.error();
  ASSERT_EQ(plug->plug_rings.size(), pocket->plug_rings.size());
  // Mirroring flips a ring's winding, and reversing the point order restores it, so point k of the
  // pocket-side ring matches the plug ring counted from its end. A first point at x = 40 becomes
  // the last point at x = 260.
  for (std::size_t i = 0; i < plug->plug_rings.size(); ++i) {
    const Ring& a = pocket->plug_rings[i];
    const Ring& b = plug->plug_rings[i];
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(b[a.size() - 1 - k].x, 300 - a[k].x);
      EXPECT_EQ(b[a.size() - 1 - k].y, a[k].y);
    }
  }
  // The areas are signed, so this would fail with opposite signs if the rings were mirrored
  // without being reversed.
  EXPECT_NEAR(total_area(plug->plug_rings), total_area(pocket->plug_rings), 1e-9);
  // A refusal names the place on the plug's stock.
  const auto refused_pocket = inlay_regions(prepare(touching_crescents(false)), inlay_settings(3, 0));
  const auto refused_plug = inlay_plug_regions(prepare(touching_crescents(false)), inlay_settings(3, 0), 100);
  ASSERT_FALSE(refused_pocket.ok());
  ASSERT_FALSE(refused_plug.ok());
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_EQ(
      std::sscanf(refused_pocket.error().c_str() + refused_pocket.error().find("near ("), "near (%lf, %lf)", &x1, &y1),
      2);
  ASSERT_EQ(
      std::sscanf(refused_plug.error().c_str() + refused_plug.error().find("near ("), "near (%lf, %lf)", &x2, &y2), 2);
  // The positions are read back from message text, so x and its mirror image may be rounded
  // differently; y is untouched by the mirroring and must agree exactly.
  EXPECT_NEAR(x2, 100 - x1, 0.051);
  EXPECT_EQ(y2, y1);
}

TEST(OffsetTwice, ASpikeLeftInTheFirstResultGrowsNoWedge) {
  // A square whose top edge runs out 4 mm past a vertex and straight back:
  // a feature of no width. Shrinking it must not turn the spike into a wedge.
  const Ring spiked{{0, 0}, {10, 0}, {10, 10}, {4, 10}, {7, 10.0005}, {0, 10}, {0, 0}};
  // Growing by 0.5 and shrinking by 2 is a net inset of 1.5, which leaves a 7 x 7 square of about
  // 49 mm². The plain square takes the same two steps and serves as the reference.
  auto plain = offset_twice({rectangle(0, 0, 10, 10)}, 0.5, -2);
  auto with_spike = offset_twice({spiked}, 0.5, -2);
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(with_spike.ok());
  EXPECT_NEAR(total_area(*with_spike), total_area(*plain), 0.01);
}

TEST(InlayRegions, GlyphPlugsFitTheirPockets) {
  const auto got = inlay_regions(prepare(load_glyph_rings()), inlay_settings(1, 0.2));
  ASSERT_TRUE(got.ok()) << got.error();
  // The order matters: plug minus pocket leaves the plug material that would not fit, whereas
  // pocket minus plug would leave the clearance gap.
  auto outside = difference_paths(got->plug_rings, got->pocket_rings);
  ASSERT_TRUE(outside.ok());
  EXPECT_TRUE(outside->empty());
  // Identical outlines would also give an empty difference, so the smaller area shows that the
  // clearance was really taken off.
  EXPECT_LT(total_area(got->plug_rings), total_area(got->pocket_rings));
}

TEST(OffsetTwice, ZeroSkipsAndAPairOpensOrCloses) {
  const Rings square{rectangle(0, 0, 10, 10)};
  auto copy = offset_twice(square, 0, 0);
  ASSERT_TRUE(copy.ok());
  // Exact equality, down to the starting point and order of each ring, holds only if zero offsets
  // leave the rings untouched.
  EXPECT_EQ(*copy, square);
  // Shrinking first and growing back rounds the outside corners to radius 2, giving about 100 -
  // 3.43 = 96.57 mm².
  auto opened = offset_twice(square, -2, 2);
  ASSERT_TRUE(opened.ok());
  EXPECT_NEAR(total_area(*opened), rounded_rectangle_area(10, 10, 2), 0.06);
  // Two squares 1 mm apart are joined by a closing of 0.6 mm.
  auto closed = offset_twice({rectangle(0, 0, 10, 10), rectangle(11, 0, 21, 10)}, 0.6, -0.6);
  ASSERT_TRUE(closed.ok());
  // Each square grows 0.6 mm into the 1 mm gap, so they overlap by 0.2 mm and merge, and shrinking
  // back leaves the bridge in place.
  EXPECT_EQ(closed->size(), 1u);
  EXPECT_FALSE(offset_twice(square, std::numeric_limits<double>::quiet_NaN(), 1).ok());
}

}  // namespace
}  // namespace carvolane
