// The plane checks, arc and bulge builders and the flattening step.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include <2geom/bezier-curve.h>
#include <2geom/transforms.h>

#include "design/dxf/dxf_curves.hpp"

namespace carvolane::dxf {
namespace {

constexpr double kPi = std::numbers::pi;
const Geom::Affine kIdentity = Geom::Affine::identity();

std::size_t cubics(const CurvePath& p) {
  std::size_t n = 0;
  for (const PathElement& e : p) n += e.kind == PathElement::Kind::cubic ? 1 : 0;
  return n;
}

// Bernstein weights at t = 1/2 are 1/8, 3/8, 3/8 and 1/8. An element stores no start point, so the
// caller passes the end of the one before.
Geom::Point at_half(const PathElement& e, Geom::Point from) {
  return 0.125 * from + 0.375 * e.c1 + 0.375 * e.c2 + 0.125 * e.p;
}

// Normals within 1e-10 of the unit Z axis pass, while an error of 0.001 in length or 0.01 in tilt
// is refused, as are NaN and the zero vector.
TEST(DxfPlanes, ExtrusionAndElevationAcceptOnlyTheXyPlane) {
  const double nan = std::nan("");
  struct Row {
    Vec3 normal;
    bool ok;
    bool mirror;
  };
  const Row rows[] = {{{0, 0, 1}, true, false},         {{0, 0, -1}, true, true},
                      {{0, 0, 1 + 1e-10}, true, false}, {{1e-10, -1e-10, 1}, true, false},
                      {{0, 0, 1.001}, false, false},    {{0.01, 0, 1}, false, false},
                      {{0, 0, nan}, false, false},      {{0, 0, 0}, false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.normal.x << " " << r.normal.y << " " << r.normal.z);
    const auto m = check_dxf_extrusion(r.normal);
    ASSERT_EQ(m.ok(), r.ok);
    // A refused row has no map to apply, so it stops after its error text.
    if (!r.ok) {
      EXPECT_EQ(m.error(), "Tilted or invalid DXF extrusion planes are not supported");
      continue;
    }
    // A normal pointing down negates x and keeps y, so (3,4) lands on (-3,4).
    EXPECT_EQ(Geom::Point(3, 4) * m.value(), Geom::Point(r.mirror ? -3 : 3, 4));
  }

  // A height of 1e-10 counts as zero and is dropped, leaving the plain 2D point. 0.001 is already
  // too high, and x and y must be finite too.
  EXPECT_EQ(check_dxf_elevation({1, 2, 1e-10}).value(), Geom::Point(1, 2));
  for (Vec3 p : {Vec3{1, 2, 0.001}, Vec3{nan, 2, 0}, Vec3{1, std::numeric_limits<double>::infinity(), 0}}) {
    EXPECT_EQ(check_dxf_elevation(p).error(), "Only finite XY-plane DXF geometry at Z=0 is supported");
  }
}

// A full circle of radius 10 takes 22 cubics, a half circle of radius 1 takes 8, and a full circle
// of radius 1e-6 still takes 4.
TEST(DxfArcs, CubicCountFollowsRadiusAndSweepAndEveryCubicHugsTheArc) {
  struct Row {
    double r, sweep;
    std::size_t cubics;
  };
  for (const Row& row : {Row{10, 2 * kPi, 22}, Row{1, kPi, 8}, Row{1e-6, 2 * kPi, 4}}) {
    SCOPED_TRACE(row.r);
    CurvePath path;
    ASSERT_TRUE(dxf_arc_points(path, 3, 4, row.r, row.r, 0.5, row.sweep, 0, kIdentity).ok());
    ASSERT_EQ(path.front().kind, PathElement::Kind::move);
    EXPECT_EQ(cubics(path), row.cubics);
    Geom::Point from = path.front().p;
    for (std::size_t k = 1; k < path.size(); ++k) {
      // The midpoint of each cubic must lie one radius from the centre (3,4). The relative part
      // shrinks to 1e-13 at radius 1e-6, so the small constant leaves room for rounding at
      // coordinates of this size.
      EXPECT_NEAR(Geom::L2(at_half(path[k], from) - Geom::Point(3, 4)), row.r, 1e-7 * row.r + 1e-15);
      from = path[k].p;
    }
  }
}

// Radii must be finite and positive before the map is considered. Size is judged after mapping:
// radius 1 scaled by 2e7 is refused just like an unscaled 1e42.
TEST(DxfArcs, BadArgumentsAndHostileSizesAreRefusedBeforeAnyCubic) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    double rx, ry;
    Geom::Affine map;
    const char* error;
  };
  const Row rows[] = {
      {"zero radius", 0, 1, kIdentity, "Invalid DXF arc or ellipse"},
      {"negative radius", -1, -1, kIdentity, "Invalid DXF arc or ellipse"},
      {"infinite radius", inf, 1, kIdentity, "Invalid DXF arc or ellipse"},
      {"radius 1e42", 1e42, 1e42, kIdentity, "Invalid or oversized transformed DXF geometry"},
      {"scaled past the limit", 1, 1, Geom::Scale(2e7), "Invalid or oversized transformed DXF geometry"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CurvePath path;
    EXPECT_EQ(dxf_arc_points(path, 0, 0, r.rx, r.ry, 0, kPi, 0, r.map).error(), r.error);
    // A refusal leaves nothing behind, not even the opening move.
    EXPECT_TRUE(path.empty());
  }
  // Absurdly small units make the drawing-unit radius huge; the count stays capped.
  CurvePath tiny_units;
  // The mapped radius is 1e300 * 1e-300 = 1, so this passes the size check that refuses 1e42.
  ASSERT_TRUE(dxf_arc_points(tiny_units, 0, 0, 1e300, 1e300, 0, 2 * kPi, 0, Geom::Scale(1e-300)).ok());
  EXPECT_EQ(cubics(tiny_units), static_cast<std::size_t>(kMaxArcCubics));
}

// A bulge is the tangent of a quarter of the sweep, so 1 means 4 * atan(1) = pi. Over the chord
// from (0,0) to (10,0) that is a circle of radius 5 about (5,0), and counter-clockwise travel
// takes it through (5,-5).
TEST(DxfPolylines, BulgeOneIsAHalfCircleBendingCounterClockwise) {
  // The last number of a vertex is the bulge of the segment that leaves it, so the second vertex
  // needs none here.
  const auto path = dxf_polyline_points({{0, 0, 0, 1}, {10, 0, 0, 0}}, false, kIdentity);
  ASSERT_TRUE(path.ok()) << path.error();
  const auto flat = flatten_dxf_path(split_at_extrema(path.value()), 0);
  ASSERT_FALSE(flat.overflow);
  EXPECT_EQ(flat.points.front(), (Point2D{0, 0}));
  EXPECT_NEAR(flat.points.back().x, 10, 1e-12);
  // Both ends lie at y = 0, so only points on the arc below the chord can lower this.
  double lowest = 0;
  for (Point2D p : flat.points) {
    EXPECT_NEAR(std::hypot(p.x - 5, p.y), 5, 0.02);
    lowest = std::min(lowest, p.y);
  }
  // Split at its extremum, the arc passes exactly through its lowest point.
  EXPECT_NEAR(lowest, -5, 1e-7);
}

// A closed polyline gets its closing edge as a line of its own, so the triangle counts 3 lines
// instead of 2. That holds even when the last vertex repeats the first and the edge has no length.
TEST(DxfPolylines, SegmentsClosureAndBulgeRules) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    std::vector<Vertex> v;
    bool closed;
    std::size_t lines, cubics;  // when no error
    // Null when the row must succeed. Otherwise the counts are not looked at.
    const char* error;
  };
  const Row rows[] = {
      {"open triangle", {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}, false, 2, 0, nullptr},
      {"closed triangle", {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}, true, 3, 0, nullptr},
      {"tiny bulge is straight", {{0, 0, 0, 1e-13}, {1, 0, 0, 0}}, false, 1, 0, nullptr},
      {"last bulge of an open polyline is unused", {{0, 0, 0, 0}, {1, 0, 0, inf}}, false, 1, 0, nullptr},
      {"closing onto a repeated first vertex", {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}, true, 3, 0, nullptr},
      // No arc between two vertices at one point: a segment of no length.
      {"bulge on the zero-length closing segment", {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0.5}}, true, 3, 0, nullptr},
      {"one vertex", {{0, 0, 0, 0}}, false, 0, 0, "DXF polyline has fewer than two vertices"},
      {"non-finite bulge", {{0, 0, 0, inf}, {1, 0, 0, 0}}, false, 0, 0, "Non-finite DXF bulge"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto path = dxf_polyline_points(r.v, r.closed, kIdentity);
    if (r.error != nullptr) {
      EXPECT_EQ(path.error(), r.error);
      continue;
    }
    ASSERT_TRUE(path.ok()) << path.error();
    std::size_t lines = 0;
    for (const PathElement& e : path.value()) lines += e.kind == PathElement::Kind::line ? 1 : 0;
    EXPECT_EQ(lines, r.lines);
    EXPECT_EQ(cubics(path.value()), r.cubics);
    // The close element comes in addition to the closing line, and an open path must not end in
    // one.
    EXPECT_EQ(path->back().kind == PathElement::Kind::close, r.closed);
  }
}

TEST(DxfFlatten, StaysWithinToleranceAndRaisesTheFlagAtTheLimits) {
  // A cubic spanning 1 mm: a handful of points within 0.02 of the curve.
  CurvePath cubic{{PathElement::Kind::move, {}, {}, {0, 0}},
                  {PathElement::Kind::cubic, {0.3, 0.5}, {0.7, 0.5}, {1, 0}}};
  const auto flat = flatten_dxf_path(cubic, 0);
  ASSERT_FALSE(flat.overflow);
  EXPECT_GE(flat.points.size(), 3u);
  EXPECT_LE(flat.points.size(), 12u);
  // The same control points as a lib2geom curve, so the distance is measured without the code
  // under test.
  const Geom::CubicBezier curve({0, 0}, {0.3, 0.5}, {0.7, 0.5}, {1, 0});
  for (Point2D p : flat.points) {
    EXPECT_LE(Geom::distance(Geom::Point(p.x, p.y), curve.pointAt(curve.nearestTime({p.x, p.y}))), 0.02);
  }

  // Two points are far below the point limit, so it is the coordinate beyond ten million that
  // raises the flag.
  const CurvePath far{{PathElement::Kind::move, {}, {}, {0, 0}}, {PathElement::Kind::line, {}, {}, {10'000'000.5, 0}}};
  EXPECT_TRUE(flatten_dxf_path(far, 0).overflow);
  const CurvePath line{{PathElement::Kind::move, {}, {}, {0, 0}}, {PathElement::Kind::line, {}, {}, {1, 0}}};
  // The second argument counts points already used. The line adds 2, which exactly fills the limit
  // from kPointLimit - 2 and passes it by one from kPointLimit - 1.
  EXPECT_FALSE(flatten_dxf_path(line, kPointLimit - 2).overflow);
  EXPECT_TRUE(flatten_dxf_path(line, kPointLimit - 1).overflow);
}

}  // namespace
}  // namespace carvolane::dxf
