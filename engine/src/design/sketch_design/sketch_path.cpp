/*
 * Measures, moves and writes paths held as lists of drawing elements. point_count() tells the
 * loops how many of an element's three point slots are in use, so unused slots are neither
 * transformed nor tested. Bounds come from walking the elements with a current point and a subpath
 * start, and solving each curve for its extrema on both axes.
 */
#include "design/sketch_design/sketch_path.hpp"

#include "common/number_text.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane::sketch {
namespace {

int point_count(Element::Kind k) {
  switch (k) {
    case Element::Kind::move:
    case Element::Kind::line: return 1;
    case Element::Kind::quad: return 2;
    case Element::Kind::cubic: return 3;
    case Element::Kind::close: return 0;
  }
  return 0;
}

// Extends [lo, hi] by a Bézier coordinate's values at the roots in (0, 1) of
// its derivative a t² + b t + c, which are where its extrema lie.
void add_extrema(double a, double b, double c, const auto& value, double& lo, double& hi) {
  const auto add = [&](double t) {
    if (t > 0 && t < 1) {
      const double v = value(t);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  };
  // With a negligible t² term the derivative is linear and q / a would blow up, so the single root
  // -c / b is used. The a == 0 test also catches all-zero coefficients, where the comparison is 0
  // < 0.
  if (std::abs(a) < 1e-12 * (std::abs(b) + std::abs(c)) || a == 0) {
    if (b != 0) add(-c / b);
    return;
  }
  const double d = b * b - 4 * a * c;
  if (d < 0) return;
  // Giving the root b's sign avoids subtracting nearly equal numbers; the other root follows from
  // c / q. For 8t² - 6t + 1, d = 4 and q = 4, giving 0.25 and 0.5.
  const double q = -0.5 * (b + std::copysign(std::sqrt(d), b));
  if (q != 0) add(c / q);
  add(q / a);
}

Geom::Rect quad_bounds(Point p0, Point p1, Point p2) {
  Geom::Rect box(p0, p2);
  for (const Geom::Dim2 d : {Geom::X, Geom::Y}) {
    double lo = box[d].min(), hi = box[d].max();
    const double a = p0[d], b = p1[d], c = p2[d];
    // Coordinates 0, 10, 0 give the derivative -40t + 20, a root at 0.5 and the value 5, so the
    // box stops at 5 and not at the control point's 10.
    add_extrema(
        0, 2 * (a - 2 * b + c), 2 * (b - a),
        [&](double t) { return (1 - t) * (1 - t) * a + 2 * (1 - t) * t * b + t * t * c; }, lo, hi);
    box[d] = Geom::Interval(lo, hi);
  }
  return box;
}

Geom::Rect cubic_bounds(Point p0, Point p1, Point p2, Point p3) {
  Geom::Rect box(p0, p3);
  for (const Geom::Dim2 d : {Geom::X, Geom::Y}) {
    double lo = box[d].min(), hi = box[d].max();
    const double a = p0[d], b = p1[d], c = p2[d], e = p3[d];
    add_extrema(
        3 * (-a + 3 * b - 3 * c + e), 6 * (a - 2 * b + c), 3 * (b - a),
        [&](double t) {
          const double u = 1 - t;
          return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * e;
        },
        lo, hi);
    box[d] = Geom::Interval(lo, hi);
  }
  return box;
}

void append_point(std::string& out, Point p) {
  out += text::shortest(p[Geom::X]);
  out += ',';
  out += text::shortest(p[Geom::Y]);
}

}  // namespace

void transform(SketchPath& path, const Geom::Affine& m) {
  // Moving only the control points is exact, because an affine map of a Bézier curve is the curve
  // of the mapped points.
  for (Element& e : path)
    for (int k = 0; k < point_count(e.kind); ++k) e.p[k] = e.p[k] * m;
}

void translate(SketchPath& path, Point by) {
  for (Element& e : path)
    for (int k = 0; k < point_count(e.kind); ++k) e.p[k] += by;
}

bool all_finite(const SketchPath& path) {
  for (const Element& e : path)
    for (int k = 0; k < point_count(e.kind); ++k)
      if (!std::isfinite(e.p[k][Geom::X]) || !std::isfinite(e.p[k][Geom::Y])) return false;
  return true;
}

// A lone move, or a move followed by close, draws nothing and gives false; so does a line before
// the first move.
bool has_segment(const SketchPath& path) {
  bool started = false;
  for (const Element& e : path) {
    if (e.kind == Element::Kind::move) started = true;
    else if (started && e.kind != Element::Kind::close) return true;
  }
  return false;
}

std::optional<Geom::Rect> segment_bounds(const SketchPath& path) {
  std::optional<Geom::Rect> box;
  const auto add = [&](const Geom::Rect& r) {
    if (box) box->unionWith(r);
    else box = r;
  };
  Point current, start;
  bool started = false;
  for (const Element& e : path) {
    switch (e.kind) {
      case Element::Kind::move:
        // A move adds nothing to the box, so a stray start point cannot enlarge it.
        current = start = e.p[0];
        started = true;
        break;
      case Element::Kind::line:
        if (started) add(Geom::Rect(current, e.p[0]));
        current = e.p[0];
        break;
      case Element::Kind::quad:
        if (started) add(quad_bounds(current, e.p[0], e.p[1]));
        current = e.p[1];
        break;
      case Element::Kind::cubic:
        if (started) add(cubic_bounds(current, e.p[0], e.p[1], e.p[2]));
        current = e.p[2];
        break;
      // The closing line needs no box of its own, as both its ends already belong to earlier
      // segments. Later elements continue from the subpath's start.
      case Element::Kind::close: current = start; break;
    }
  }
  return box;
}

// Appends to whatever `out` holds, with no separator before the first element; an empty path
// leaves it unchanged.
void append_path_data(std::string& out, const SketchPath& path) {
  bool first = true;
  for (const Element& e : path) {
    if (!first) out += ' ';
    first = false;
    switch (e.kind) {
      case Element::Kind::move:
        out += 'M';
        append_point(out, e.p[0]);
        break;
      case Element::Kind::line:
        out += 'L';
        append_point(out, e.p[0]);
        break;
      case Element::Kind::quad:
        out += 'Q';
        append_point(out, e.p[0]);
        out += ' ';
        append_point(out, e.p[1]);
        break;
      case Element::Kind::cubic:
        out += 'C';
        append_point(out, e.p[0]);
        out += ' ';
        append_point(out, e.p[1]);
        out += ' ';
        append_point(out, e.p[2]);
        break;
      case Element::Kind::close: out += 'Z'; break;
    }
  }
}

}  // namespace carvolane::sketch
