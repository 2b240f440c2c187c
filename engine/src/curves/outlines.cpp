#include "curves/outlines.hpp"

#include <2geom/bezier-curve.h>
#include <2geom/elliptical-arc.h>
#include <2geom/path.h>

#include <algorithm>
#include <utility>

namespace carvolane::curves {
namespace {

// Builds one subpath in place (the library's PathBuilder would clone every
// curve once more when it hands a subpath over).
class Outline {
 public:
  explicit Outline(Geom::Point start) : path_(start) {}
  void line_to(Geom::Point p) { path_.appendNew<Geom::LineSegment>(p); }
  void arc_to(double rx, double ry, Geom::Point p) {
    path_.appendNew<Geom::EllipticalArc>(rx, ry, 0.0, false, true, p);
  }
  Geom::PathVector finish(bool closed) {
    path_.close(closed);
    return Geom::PathVector(path_);
  }

 private:
  Geom::Path path_;
};

}  // namespace

Geom::PathVector circle_outline(Geom::Point c, double r) { return ellipse_outline(c, r, r); }

Geom::PathVector ellipse_outline(Geom::Point c, double rx, double ry) {
  if (!(rx > 0) || !(ry > 0)) return {};
  Outline b(c + Geom::Point(rx, 0));
  b.arc_to(rx, ry, c + Geom::Point(0, ry));
  b.arc_to(rx, ry, c + Geom::Point(-rx, 0));
  b.arc_to(rx, ry, c + Geom::Point(0, -ry));
  b.arc_to(rx, ry, c + Geom::Point(rx, 0));
  return b.finish(true);
}

Geom::PathVector rounded_rect_outline(double x, double y, double w, double h, double rx, double ry) {
  if (!(w > 0) || !(h > 0)) return {};
  rx = std::clamp(rx, 0.0, w / 2);
  ry = std::clamp(ry, 0.0, h / 2);
  if (rx == 0 || ry == 0) {
    Outline b({x, y});
    b.line_to({x + w, y});
    b.line_to({x + w, y + h});
    b.line_to({x, y + h});
    return b.finish(true);
  }
  // Straight runs of zero length (rx = w/2) are left out so that no
  // degenerate segment reaches the flattener.
  Outline b({x + rx, y});
  if (x + w - rx > x + rx) b.line_to({x + w - rx, y});
  b.arc_to(rx, ry, {x + w, y + ry});
  if (y + h - ry > y + ry) b.line_to({x + w, y + h - ry});
  b.arc_to(rx, ry, {x + w - rx, y + h});
  if (x + rx < x + w - rx) b.line_to({x + rx, y + h});
  b.arc_to(rx, ry, {x, y + h - ry});
  if (y + ry < y + h - ry) b.line_to({x, y + ry});
  b.arc_to(rx, ry, {x + rx, y});
  return b.finish(true);
}

Geom::PathVector polyline_outline(const std::vector<Geom::Point>& points, bool closed) {
  if (points.empty()) return {};
  Outline b(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) b.line_to(points[i]);
  return b.finish(closed);
}

PolylineCurves::PolylineCurves(std::vector<Geom::Point> points, bool closed)
    : points_(std::move(points)), closed_(closed), open_(points_.size() - 1) {
  CARVOLANE_INVARIANT(points_.size() >= 2);
  // Closing drops a last segment that ends on the start: the closing
  // segment takes its place, as in the library's paths.
  if (closed_ && points_.back() == points_.front()) --open_;
}

bool PolylineCurves::walk(Visitor& visitor) const {
  if (!visitor.start(points_.front())) return false;
  for (std::size_t i = 1; i <= open_; ++i) {
    if (!visitor.line(points_[i - 1], points_[i])) return false;
  }
  return visitor.end(closed_);
}

std::size_t PolylineCurves::segments() const {
  // The closing segment counts unless it has no length.
  const bool closing = points_[open_] != points_.front();
  return open_ + (closing ? 1 : 0) + 1;
}

}  // namespace carvolane::curves
