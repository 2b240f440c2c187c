#include "design/dxf/dxf_curves.hpp"

#include <2geom/bezier-curve.h>
#include <2geom/bezier.h>
#include <2geom/pathvector.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "curves/flatten.hpp"

namespace carvolane::dxf {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kArcAccuracy = 1e-7;

const char* const kOversized = "Invalid or oversized transformed DXF geometry";

// Largest factor by which the linear part of `m` stretches a vector.
double stretch(const Geom::Affine& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  const double s = a * a + b * b + c * c + d * d;
  const double det = a * d - b * c;
  return std::sqrt((s + std::sqrt(std::max(0.0, s * s - 4 * det * det))) / 2);
}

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
  return std::isfinite(p[Geom::X]) && std::isfinite(p[Geom::Y]) &&
         std::fabs(p[Geom::X]) <= kCoordinateLimit && std::fabs(p[Geom::Y]) <= kCoordinateLimit;
}

}  // namespace

CurvePath map_path(const CurvePath& path, const Geom::Affine& m) {
  CurvePath out = path;
  for (PathElement& e : out) {
    e.c1 *= m;
    e.c2 *= m;
    e.p *= m;
  }
  return out;
}

CurvePath split_at_extrema(const CurvePath& path) {
  CurvePath out;
  out.reserve(path.size());
  Geom::Point current;
  for (const PathElement& e : path) {
    if (e.kind != PathElement::Kind::cubic) {
      out.push_back(e);
      if (e.kind != PathElement::Kind::close) current = e.p;
      continue;
    }
    const Geom::CubicBezier curve(current, e.c1, e.c2, e.p);
    std::vector<double> cuts;
    for (const Geom::Dim2 d : {Geom::X, Geom::Y}) {
      const Geom::Bezier speed = Geom::derivative(curve.fragment()[d]);
      bool moving = false;
      for (unsigned k = 0; k < speed.size(); ++k) moving = moving || speed[k] != 0;
      if (!moving) continue;
      for (double t : speed.roots()) {
        if (t > 1e-9 && t < 1 - 1e-9) cuts.push_back(t);
      }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end(), [](double a, double b) { return b - a < 1e-9; }),
               cuts.end());
    double from = 0;
    cuts.push_back(1);
    for (double to : cuts) {
      const Geom::D2<Geom::Bezier> piece = Geom::portion(curve.fragment(), from, to);
      PathElement part;
      part.kind = PathElement::Kind::cubic;
      part.c1 = Geom::Point(piece[Geom::X][1], piece[Geom::Y][1]);
      part.c2 = Geom::Point(piece[Geom::X][2], piece[Geom::Y][2]);
      // The last piece ends exactly where the curve does.
      part.p = to == 1 ? e.p : Geom::Point(piece[Geom::X][3], piece[Geom::Y][3]);
      out.push_back(part);
      from = to;
    }
    current = e.p;
  }
  return out;
}

Result<Geom::Affine> check_dxf_extrusion(Vec3 n) {
  const bool finite = std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z);
  if (!finite || std::fabs(n.x) > 1e-9 || std::fabs(n.y) > 1e-9 ||
      std::fabs(std::fabs(n.z) - 1) > 1e-9) {
    return fail("Tilted or invalid DXF extrusion planes are not supported");
  }
  if (n.z > 0) return Geom::Affine::identity();
  return Geom::Affine(-1, 0, 0, 1, 0, 0);
}

Result<Geom::Point> check_dxf_elevation(Vec3 p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || std::fabs(p.z) > 1e-9) {
    return fail("Only finite XY-plane DXF geometry at Z=0 is supported");
  }
  return Geom::Point(p.x, p.y);
}

Status dxf_arc_points(CurvePath& path, double cx, double cy, double rx, double ry, double start,
                      double sweep, double rotation, const Geom::Affine& to_mm) {
  for (double v : {cx, cy, rx, ry, start, sweep, rotation}) {
    if (!std::isfinite(v)) return fail("Invalid DXF arc or ellipse");
  }
  if (!(rx > 0) || !(ry > 0)) return fail("Invalid DXF arc or ellipse");

  // The cubic count grows with the radius in drawing units, so a hostile
  // radius must be refused here, before the count is taken.
  const Geom::Point centre_mm = Geom::Point(cx, cy) * to_mm;
  const double reach = stretch(to_mm) * std::max(rx, ry);
  if (!(std::fabs(centre_mm[Geom::X]) + reach <= kCoordinateLimit) ||
      !(std::fabs(centre_mm[Geom::Y]) + reach <= kCoordinateLimit)) {
    return fail(kOversized);
  }

  const double per_turn = std::max(std::pow(1.1163 * std::max(rx, ry) / kArcAccuracy, 1.0 / 6.0),
                                   3.999999);
  const double wanted = std::ceil(per_turn * std::fabs(sweep) / kTwoPi);
  const int n = static_cast<int>(std::clamp(wanted, 1.0, kMaxArcCubics));

  const double cr = std::cos(rotation), sr = std::sin(rotation);
  const auto rot = [&](double x, double y) { return Geom::Point(cr * x - sr * y, sr * x + cr * y); };
  const auto at = [&](double t) {
    return Geom::Point(cx, cy) + rot(rx * std::cos(t), ry * std::sin(t));
  };
  const auto tangent = [&](double t) { return rot(-rx * std::sin(t), ry * std::cos(t)); };
  const double step = sweep / n;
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

Result<CurvePath> dxf_polyline_points(const std::vector<Vertex>& v, bool closed,
                                      const Geom::Affine& to_mm) {
  const std::size_t n = v.size();
  if (n < 2) return fail("DXF polyline has fewer than two vertices");
  CurvePath path;
  path.push_back({PathElement::Kind::move, {}, {}, Geom::Point(v[0].x, v[0].y)});
  const std::size_t segments = closed ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const double b = v[i].bulge;
    const Geom::Point p(v[i].x, v[i].y);
    const Geom::Point q(v[(i + 1) % n].x, v[(i + 1) % n].y);
    if (!std::isfinite(b)) return fail("Non-finite DXF bulge");
    if (std::fabs(b) < 1e-12) {
      path.push_back({PathElement::Kind::line, {}, {}, q});
      continue;
    }
    const Geom::Point c = q - p;
    if (Geom::L2(c) < 1e-12) return fail("Degenerate DXF bulge arc");
    const Geom::Point centre = 0.5 * (p + q) + ((1 - b * b) / (4 * b)) * Geom::Point(-c[Geom::Y], c[Geom::X]);
    const Geom::Point from_centre = p - centre;
    const double r = Geom::L2(from_centre);
    const double start = std::atan2(from_centre[Geom::Y], from_centre[Geom::X]);
    if (Status s = dxf_arc_points(path, centre[Geom::X], centre[Geom::Y], r, r, start,
                                  4 * std::atan(b), 0, to_mm);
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
        if (!in_limit(e.p) ||
            (e.kind == PathElement::Kind::cubic && (!in_limit(e.c1) || !in_limit(e.c2)))) {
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
      case PathElement::Kind::close:
        have_current = false;
        break;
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
  budget.points_used = points_before;
  budget.max_coordinate = kCoordinateLimit;
  CollectSink sink(out.points);
  if (!curves::flatten_paths(paths, Geom::Affine::identity(), kFlattenTolerance, budget, sink).ok()) {
    out.points.clear();
    out.overflow = true;
  }
  return out;
}

}  // namespace carvolane::dxf
