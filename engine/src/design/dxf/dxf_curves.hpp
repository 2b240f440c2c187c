#pragma once

// Building blocks of the DXF import: the plane checks that keep it
// two-dimensional, arcs and bulged polylines as cubic Bézier paths, and the
// flattening of a mapped path into points within the import's limits.

#include <2geom/affine.h>
#include <2geom/point.h>

#include <cstddef>
#include <vector>

#include "common/result.hpp"
#include "design/dxf/dxf_drawing.hpp"
#include "types/design.hpp"

namespace carvolane::dxf {

// ---- Limits, in millimetres after mapping ----
inline constexpr double kFlattenTolerance = 0.02;
inline constexpr double kCoordinateLimit = 10'000'000;
inline constexpr std::size_t kPointLimit = 2'000'000;
// No arc needs more cubics than this within the coordinate limit; it only
// binds arcs given in absurdly small drawing units.
inline constexpr double kMaxArcCubics = 1024;

// ---- Curve paths ----
struct PathElement {
  enum class Kind { move, line, cubic, close } kind = Kind::move;
  Geom::Point c1, c2;  // cubic control points
  Geom::Point p;       // end point (move, line, cubic)
};
using CurvePath = std::vector<PathElement>;

// Maps every point, control points included.
CurvePath map_path(const CurvePath& path, const Geom::Affine& m);
// Splits every cubic at the parameters of its x and y extrema.
CurvePath split_at_extrema(const CurvePath& path);

// ---- Plane checks ----
// Identity for the normal (0, 0, 1), the mirror x' = -x for (0, 0, -1);
// anything else: "Tilted or invalid DXF extrusion planes are not supported".
Result<Geom::Affine> check_dxf_extrusion(Vec3 normal);
// (x, y) when z is 0 within 1e-9; else "Only finite XY-plane DXF geometry at Z=0 is supported".
Result<Geom::Point> check_dxf_elevation(Vec3 p);

// ---- Builders ----
// Appends the arc centre + Rot(rotation)·(rx·cos t, ry·sin t), t from `start`
// over `sweep` (radians, negative runs clockwise), as cubics; a non-empty
// path continues from its current point. `to_mm` is the map the path will go
// through: an arc that would reach beyond the coordinate limit is refused
// before any cubic is built.
Status dxf_arc_points(CurvePath& path, double cx, double cy, double rx, double ry, double start, double sweep,
                      double rotation, const Geom::Affine& to_mm);
// Lines and bulge arcs through the vertices; closed adds the segment back to
// the first vertex and a close.
Result<CurvePath> dxf_polyline_points(const std::vector<Vertex>& vertices, bool closed, const Geom::Affine& to_mm);

// ---- Flattening ----
struct Flattened {
  std::vector<Point2D> points;
  bool overflow = false;  // a coordinate beyond the limit, or the point limit reached
};
// Flattens a mapped path at the import's tolerance into one list of points;
// `points_before` is what earlier polylines of the import hold.
Flattened flatten_dxf_path(const CurvePath& path, std::size_t points_before);

}  // namespace carvolane::dxf
