/*
 * Multiplies coordinates by a scale and rounds them to integers on the way in, and divides on the
 * way out, so both directions must be given the same scale. Rings and points keep their number and
 * order.
 */
#include "geometry/clipper_bridge.hpp"

#include <cmath>
#include <string>

#include "common/number_text.hpp"

namespace carvolane::clipper_bridge {

double scale_for_precision(int precision) {
  CARVOLANE_INVARIANT(precision >= 0 && precision <= 8);
  double scale = 1.0;
  for (int i = 0; i < precision; ++i) scale *= 10.0;
  return scale;
}

Result<ClipperLib::Paths> to_paths(const Rings& rings, double scale, std::string_view what) {
  ClipperLib::Paths paths;
  paths.reserve(rings.size());
  for (const Ring& ring : rings) {
    ClipperLib::Path path;
    path.reserve(ring.size());
    for (const Point2D& p : ring) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        return fail(std::string(what) + " contains a coordinate that is not a finite number");
      }
      // Checked before the rounding, because llround has no defined result for values outside its
      // range.
      if (std::fabs(p.x) > kMaxKernelCoordinate || std::fabs(p.y) > kMaxKernelCoordinate) {
        return fail(std::string(what) + " reaches beyond " + text::shortest(kMaxKernelCoordinate) +
                    " mm from the origin");
      }
      // At scale 1000, 12.3456 becomes 12346 and returns as 12.346; points closer than the grid
      // step can fall together.
      path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(p.x * scale)),
                        static_cast<ClipperLib::cInt>(std::llround(p.y * scale)));
    }
    paths.push_back(std::move(path));
  }
  return paths;
}

Rings from_paths(const ClipperLib::Paths& paths, double scale) {
  Rings rings;
  rings.reserve(paths.size());
  for (const ClipperLib::Path& path : paths) {
    Ring ring;
    // The ring receives just the path's points; the first is not repeated at the end.
    ring.reserve(path.size() + 1);
    for (const ClipperLib::IntPoint& q : path) {
      ring.push_back(Point2D{static_cast<double>(q.X) / scale, static_cast<double>(q.Y) / scale});
    }
    rings.push_back(std::move(ring));
  }
  return rings;
}

}  // namespace carvolane::clipper_bridge
