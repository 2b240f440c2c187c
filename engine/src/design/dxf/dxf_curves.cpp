/*
 * Turns DXF arcs, ellipses and bulged polylines into paths of lines and cubics, and such paths
 * into point lists. The builders work in drawing units and use the map to millimetres only to
 * refuse arcs that would reach too far. Applying that map is the job of map_path, and it must come
 * before flatten_dxf_path, whose tolerance and limits are in millimetres. A path element stores no
 * start point, so its meaning depends on the element before it. No state outlives a call; the
 * running point total is passed in.
 */
#include "design/dxf/dxf_curves.hpp"

#include <2geom/bezier-curve.h>
#include <2geom/pathvector.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "curves/flatten.hpp"

namespace carvolane::dxf {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// In drawing units, since dxf_arc_points sets it against radii that are not mapped yet.
constexpr double kArcAccuracy = 1e-7;

const char* const kOversized = "Invalid or oversized transformed DXF geometry";

// Largest factor by which the linear part of `m` stretches a vector.
double stretch(const Geom::Affine& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  // s is the sum of the squared singular values and det their product, so the larger one solves a
  // quadratic. Scaling by 3 and 2 gives s = 13, det = 6, then sqrt((13 + 5) / 2) = 3. The max
  // keeps rounding from putting a negative number under the root.
  const double s = a * a + b * b + c * c + d * d;
  const double det = a * d - b * c;
  return std::sqrt((s + std::sqrt(std::max(0.0, s * s - 4 * det * det))) / 2);
}

// Puts the points of all subpaths into one list, with no mark where one ends and the next begins.
class CollectSink final : public curves::FlattenSink {
 public:
  explicit CollectSink(std::vector<Point2D>& out) : out_(out) {}
  void move_to(Point2D p) override { out_.push_back(p); }
  void line_to(Point2D p) override { out_.push_back(p); }
  void close() override {}

 private:
  std::vector<Point2D>& out_;
};

bool in_limit(Geom::Point p) {
  return std::isfinite(p[Geom::X]) && std::isfinite(p[Geom::Y]) && std::fabs(p[Geom::X]) <= kCoordinateLimit &&
         std::fabs(p[Geom::Y]) <= kCoordinateLimit;
}

// Parameters strictly inside (0, 1) where the cubic with these coordinates
// turns: the roots of its derivative, a quadratic.
std::size_t cubic_extrema(double p0, double p1, double p2, double p3, double out[2]) {
  // Coefficients of the derivative divided by 3. For 0, 1, 1, 0 they are a = 0, b = -2, c = 1,
  // which takes the linear branch below and turns at t = 0.5.
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  std::size_t n = 0;
  const auto keep = [&](double t) {
    // A cut at either end would split off a piece without length.
    if (t > 1e-9 && t < 1 - 1e-9) out[n++] = t;
  };
  const double scale = std::max({std::fabs(a), std::fabs(b), std::fabs(c)});
  if (!(scale > 0)) return 0;
  // Measured against the largest coefficient, so the test does not depend on the drawing's size.
  // The quadratic formula below divides by a.
  if (std::fabs(a) <= 1e-12 * scale) {
    if (std::fabs(b) > 1e-12 * scale) keep(-c / b);
    return n;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return 0;
  // The stable pair of roots: no cancellation between b and the square root.
  const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
  keep(q / a);
  // q is zero only when b and disc are; then c is zero too, and both roots lie at 0, which keep
  // drops anyway.
  if (q != 0) keep(c / q);
  if (n == 2 && out[0] == out[1]) n = 1;
  return n;
}

}  // namespace

// An affine map of a Bézier curve is the curve of its mapped control points, so this is exact,
// even for maps that would turn a circle into an ellipse.
CurvePath map_path(const CurvePath& path, const Geom::Affine& m) {
  CurvePath out = path;
  for (PathElement& e : out) {
    e.c1 *= m;
    e.c2 *= m;
    e.p *= m;
  }
  return out;
}

// Each resulting cubic runs one way in x and in y, so its end points alone give its bounding box.
CurvePath split_at_extrema(const CurvePath& path) {
  CurvePath out;
  out.reserve(path.size() * 2);
  Geom::Point current;
  for (const PathElement& e : path) {
    if (e.kind != PathElement::Kind::cubic) {
      out.push_back(e);
      if (e.kind != PathElement::Kind::close) current = e.p;
      continue;
    }
    const Geom::Point p[4] = {current, e.c1, e.c2, e.p};
    // Up to two extrema per axis; the curve's own library would allocate for
    // every one of them, which a drawing of millions of arcs notices.
    std::array<double, 4> cuts = {2, 2, 2, 2};  // 2: no cut
    std::size_t count = 0;
    for (const Geom::Dim2 d : {Geom::X, Geom::Y}) {
      double t[2];
      const std::size_t n = cubic_extrema(p[0][d], p[1][d], p[2][d], p[3][d], t);
      for (std::size_t k = 0; k < n; ++k) cuts[count++] = t[k];
    }
    // Sorting moves the unused 2s behind the real cuts, so the first `count` entries are the cuts
    // in rising order.
    std::sort(cuts.begin(), cuts.end());
    double from = 0;
    Geom::Point rest[4] = {p[0], p[1], p[2], p[3]};
    for (std::size_t k = 0; k < count; ++k) {
      // x and y may turn at the same parameter; one cut serves both.
      if (cuts[k] - from < 1e-9) continue;
      // Split what is left of the curve at the cut, in its own parameter.
      const double u = (cuts[k] - from) / (1 - from);
      // De Casteljau's construction: a, ab, mid finish the piece before the cut, and mid, bc, c
      // begin the rest. With cuts at 0.25 and 0.625, the second u is 0.375 / 0.75 = 0.5.
      const Geom::Point a = Geom::lerp(u, rest[0], rest[1]), b = Geom::lerp(u, rest[1], rest[2]),
                        c = Geom::lerp(u, rest[2], rest[3]);
      const Geom::Point ab = Geom::lerp(u, a, b), bc = Geom::lerp(u, b, c);
      const Geom::Point mid = Geom::lerp(u, ab, bc);
      out.push_back({PathElement::Kind::cubic, a, ab, mid});
      rest[0] = mid, rest[1] = bc, rest[2] = c;
      from = cuts[k];
    }
    // A cubic without cuts comes out here unchanged.
    out.push_back({PathElement::Kind::cubic, rest[1], rest[2], e.p});
    current = e.p;
  }
  return out;
}

Result<Geom::Affine> check_dxf_extrusion(Vec3 n) {
  const bool finite = std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z);
  // The normal must have unit length as well: (0, 0, 2) is refused.
  if (!finite || std::fabs(n.x) > 1e-9 || std::fabs(n.y) > 1e-9 || std::fabs(std::fabs(n.z) - 1) > 1e-9) {
    return fail("Tilted or invalid DXF extrusion planes are not supported");
  }
  if (n.z > 0) return Geom::Affine::identity();
  // DXF's arbitrary axis rule gives this plane the x axis (-1, 0, 0) and keeps y. The mirror
  // reverses the direction in which arcs run.
  return Geom::Affine(-1, 0, 0, 1, 0, 0);
}

Result<Geom::Point> check_dxf_elevation(Vec3 p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || std::fabs(p.z) > 1e-9) {
    return fail("Only finite XY-plane DXF geometry at Z=0 is supported");
  }
  return Geom::Point(p.x, p.y);
}

// Every check comes before the first push, so a failure leaves `path` untouched. A non-empty path
// must already end at the arc's start, because nothing is added to join them.
Status dxf_arc_points(CurvePath& path, double cx, double cy, double rx, double ry, double start, double sweep,
                      double rotation, const Geom::Affine& to_mm) {
  for (double v : {cx, cy, rx, ry, start, sweep, rotation}) {
    if (!std::isfinite(v)) return fail("Invalid DXF arc or ellipse");
  }
  if (!(rx > 0) || !(ry > 0)) return fail("Invalid DXF arc or ellipse");

  // The cubic count grows with the radius in drawing units, so a hostile
  // radius must be refused here, before the count is taken.
  const Geom::Point centre_mm = Geom::Point(cx, cy) * to_mm;
  // Bounds the whole ellipse, not just the swept part.
  const double reach = stretch(to_mm) * std::max(rx, ry);
  if (!(std::fabs(centre_mm[Geom::X]) + reach <= kCoordinateLimit) ||
      !(std::fabs(centre_mm[Geom::Y]) + reach <= kCoordinateLimit)) {
    return fail(kOversized);
  }

  // The error of a cubic falls with the sixth power of the count, hence the sixth root. A radius
  // of 100 gives about 32.2 per turn, so a quarter turn takes ceil(8.05) = 9. The floor sits just
  // under 4 so that rounding cannot push a tiny quarter arc from one cubic to two.
  const double per_turn = std::max(std::pow(1.1163 * std::max(rx, ry) / kArcAccuracy, 1.0 / 6.0), 3.999999);
  const double wanted = std::ceil(per_turn * std::fabs(sweep) / kTwoPi);
  // Clamped before the cast, as converting a double beyond int's range is undefined. A zero sweep
  // still gets one cubic.
  const int n = static_cast<int>(std::clamp(wanted, 1.0, kMaxArcCubics));

  const double cr = std::cos(rotation), sr = std::sin(rotation);
  const auto rot = [&](double x, double y) { return Geom::Point(cr * x - sr * y, sr * x + cr * y); };
  const auto at = [&](double t) { return Geom::Point(cx, cy) + rot(rx * std::cos(t), ry * std::sin(t)); };
  const auto tangent = [&](double t) { return rot(-rx * std::sin(t), ry * std::cos(t)); };
  const double step = sweep / n;
  // Handle length as a multiple of the tangent, about 0.5523 for a quarter turn. The tangent
  // already contains the radii, so the same factor fits ellipses.
  const double h = (4.0 / 3.0) * std::tan(step / 4);  // carries the sign of the sweep

  if (path.empty()) path.push_back({PathElement::Kind::move, {}, {}, at(start)});
  for (int k = 0; k < n; ++k) {
    const double t0 = start + k * step;
    const double t1 = t0 + step;
    PathElement e;
    e.kind = PathElement::Kind::cubic;
    e.c1 = at(t0) + h * tangent(t0);
    e.c2 = at(t1) - h * tangent(t1);
    e.p = at(t1);
    path.push_back(e);
  }
  return ok_status();
}

Result<CurvePath> dxf_polyline_points(const std::vector<Vertex>& v, bool closed, const Geom::Affine& to_mm) {
  const std::size_t n = v.size();
  if (n < 2) return fail("DXF polyline has fewer than two vertices");
  CurvePath path;
  path.push_back({PathElement::Kind::move, {}, {}, Geom::Point(v[0].x, v[0].y)});
  const std::size_t segments = closed ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    // A vertex's bulge shapes the segment that leaves it, so the last one of an open polyline is
    // not used.
    const double b = v[i].bulge;
    const Geom::Point p(v[i].x, v[i].y);
    const Geom::Point q(v[(i + 1) % n].x, v[(i + 1) % n].y);
    if (!std::isfinite(b)) return fail("Non-finite DXF bulge");
    // Handled as straight because the centre formula divides by the bulge.
    if (std::fabs(b) < 1e-12) {
      path.push_back({PathElement::Kind::line, {}, {}, q});
      continue;
    }
    const Geom::Point c = q - p;
    if (Geom::L2(c) < 1e-12) {
      // A bulge between two vertices at one point bends nothing: the
      // segment has no length, like a straight one between them.
      path.push_back({PathElement::Kind::line, {}, {}, q});
      continue;
    }
    // The bulge is the tangent of a quarter of the arc's angle. From (0, 0) to (2, 0) with b = 0.5
    // the factor is 0.375, the centre (1, 0.75) and the radius 1.25. A negative bulge puts the
    // centre on the other side and reverses the sweep.
    const Geom::Point centre = 0.5 * (p + q) + ((1 - b * b) / (4 * b)) * Geom::Point(-c[Geom::Y], c[Geom::X]);
    const Geom::Point from_centre = p - centre;
    const double r = Geom::L2(from_centre);
    const double start = std::atan2(from_centre[Geom::Y], from_centre[Geom::X]);
    if (Status s = dxf_arc_points(path, centre[Geom::X], centre[Geom::Y], r, r, start, 4 * std::atan(b), 0, to_mm);
        !s.ok()) {
      return s.failure();
    }
  }
  if (closed) path.push_back({PathElement::Kind::close, {}, {}, {}});
  return path;
}

Flattened flatten_dxf_path(const CurvePath& path, std::size_t points_before) {
  Flattened out;
  Geom::PathVector paths;
  bool have_current = false;
  for (const PathElement& e : path) {
    switch (e.kind) {
      case PathElement::Kind::move:
        paths.push_back(Geom::Path(e.p));
        have_current = true;
        break;
      case PathElement::Kind::line:
      case PathElement::Kind::cubic:
        // Checked before the library builds a curve from them; the points of moves are checked
        // after the loop.
        if (!in_limit(e.p) || (e.kind == PathElement::Kind::cubic && (!in_limit(e.c1) || !in_limit(e.c2)))) {
          out.overflow = true;
          return out;
        }
        if (!have_current) {
          // Without a current point a segment only sets it.
          paths.push_back(Geom::Path(e.p));
          have_current = true;
          break;
        }
        if (e.kind == PathElement::Kind::line) {
          paths.back().appendNew<Geom::LineSegment>(e.p);
        } else {
          paths.back().appendNew<Geom::CubicBezier>(e.c1, e.c2, e.p);
        }
        break;
      // Adds no segment: dxf_polyline_points has already drawn the one back to the first vertex.
      case PathElement::Kind::close: have_current = false; break;
    }
  }
  for (const Geom::Path& p : paths) {
    if (!in_limit(p.initialPoint())) {
      out.overflow = true;
      return out;
    }
  }
  curves::FlattenBudget budget;
  budget.max_points = kPointLimit;
  // Earlier polylines use up the same limit, so it holds for their sum.
  budget.points_used = points_before;
  budget.max_coordinate = kCoordinateLimit;
  CollectSink sink(out.points);
  if (!curves::flatten_paths(paths, Geom::Affine::identity(), kFlattenTolerance, budget, sink).ok()) {
    // Drops the partial result, so an overflow comes with no points, as in the early returns
    // above.
    out.points.clear();
    out.overflow = true;
  }
  return out;
}

}  // namespace carvolane::dxf
