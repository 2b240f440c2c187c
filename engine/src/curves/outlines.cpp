#include "curves/outlines.hpp"

#include <algorithm>

#include <2geom/path-sink.h>

namespace carvolane::curves {

Geom::PathVector circle_outline(Geom::Point c, double r) { return ellipse_outline(c, r, r); }

Geom::PathVector ellipse_outline(Geom::Point c, double rx, double ry) {
  if (!(rx > 0) || !(ry > 0)) return {};
  Geom::PathBuilder b;
  b.moveTo(c + Geom::Point(rx, 0));
  b.arcTo(rx, ry, 0, false, true, c + Geom::Point(0, ry));
  b.arcTo(rx, ry, 0, false, true, c + Geom::Point(-rx, 0));
  b.arcTo(rx, ry, 0, false, true, c + Geom::Point(0, -ry));
  b.arcTo(rx, ry, 0, false, true, c + Geom::Point(rx, 0));
  b.closePath();
  return b.peek();
}

Geom::PathVector rounded_rect_outline(double x, double y, double w, double h, double rx,
                                      double ry) {
  if (!(w > 0) || !(h > 0)) return {};
  rx = std::clamp(rx, 0.0, w / 2);
  ry = std::clamp(ry, 0.0, h / 2);
  Geom::PathBuilder b;
  if (rx == 0 || ry == 0) {
    b.moveTo({x, y});
    b.lineTo({x + w, y});
    b.lineTo({x + w, y + h});
    b.lineTo({x, y + h});
    b.closePath();
    return b.peek();
  }
  // Straight runs of zero length (rx = w/2) are left out so that no
  // degenerate segment reaches the flattener.
  b.moveTo({x + rx, y});
  if (x + w - rx > x + rx) b.lineTo({x + w - rx, y});
  b.arcTo(rx, ry, 0, false, true, {x + w, y + ry});
  if (y + h - ry > y + ry) b.lineTo({x + w, y + h - ry});
  b.arcTo(rx, ry, 0, false, true, {x + w - rx, y + h});
  if (x + rx < x + w - rx) b.lineTo({x + rx, y + h});
  b.arcTo(rx, ry, 0, false, true, {x, y + h - ry});
  if (y + ry < y + h - ry) b.lineTo({x, y + ry});
  b.arcTo(rx, ry, 0, false, true, {x + rx, y});
  b.closePath();
  return b.peek();
}

Geom::PathVector polyline_outline(const std::vector<Geom::Point>& points, bool closed) {
  if (points.empty()) return {};
  Geom::PathBuilder b;
  b.moveTo(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) b.lineTo(points[i]);
  if (closed) b.closePath();
  b.flush();
  return b.peek();
}

}  // namespace carvolane::curves
