#include "domain/design/svg_fit_calculator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace carvolane::app {

namespace {

constexpr double kMinExtent = 0.001;

// Like std::min/max, except that a NaN on either side wins, so a broken point
// shows up in the result instead of being skipped.
double nanMin(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? std::nan("") : std::min(a, b); }
double nanMax(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? std::nan("") : std::max(a, b); }

}  // namespace

SvgFitResult SvgFitCalculator::calculate(SvgFitMode mode, const SvgGeometry* geometry, bool preserveAspectRatio,
                                         double currentScale, double margin, double stockHeight, double stockWidth) {
  if (mode == SvgFitMode::manual || geometry == nullptr || geometry->paths.empty()) {
    return {preserveAspectRatio ? currentScale : 1.0, 1.0, 1.0};
  }
  constexpr double inf = std::numeric_limits<double>::infinity();
  double minX = inf, minY = inf, maxX = -inf, maxY = -inf;
  for (const SvgPath& path : geometry->paths) {
    for (const Point2D& p : path.points) {
      minX = nanMin(minX, p.x);
      maxX = nanMax(maxX, p.x);
      minY = nanMin(minY, p.y);
      maxY = nanMax(maxY, p.y);
    }
  }
  // std::max would hand NaN back or drop it depending on the argument order;
  // keep it so a NaN design gives a NaN scale rather than a made-up one.
  const auto atLeast = [](double v) { return std::isnan(v) ? v : std::max(v, kMinExtent); };
  const double designWidth = atLeast(maxX - minX);
  const double designHeight = atLeast(maxY - minY);
  const double availableWidth = atLeast(stockWidth - 2 * margin);
  const double availableHeight = atLeast(stockHeight - 2 * margin);
  const double sx = availableWidth / designWidth;
  const double sy = availableHeight / designHeight;
  if (preserveAspectRatio) {
    const double s = nanMin(sx, sy);
    // No floor but a positive one: a design more than a thousand times the
    // stock's size would otherwise be placed, and cut, far past its edges.
    return {std::isnan(s) ? s : std::clamp(s, std::numeric_limits<double>::min(), 100.0), 1.0, 1.0};
  }
  return {1.0, sx, sy};
}

std::shared_ptr<const SvgGeometry> SvgFitCalculator::scaleGeometry(const std::shared_ptr<const SvgGeometry>& geometry,
                                                                   double fx, double fy) {
  if (!geometry || geometry->paths.empty()) return geometry;
  constexpr double inf = std::numeric_limits<double>::infinity();
  double minX = inf, minY = inf;
  for (const SvgPath& path : geometry->paths) {
    for (const Point2D& p : path.points) {
      minX = nanMin(minX, p.x);
      minY = nanMin(minY, p.y);
    }
  }
  auto out = std::make_shared<SvgGeometry>();
  out->paths.reserve(geometry->paths.size());
  for (const SvgPath& path : geometry->paths) {
    SvgPath scaled;
    scaled.closed = path.closed;
    scaled.points.reserve(path.points.size());
    for (const Point2D& p : path.points) {
      scaled.points.push_back({minX + (p.x - minX) * fx, minY + (p.y - minY) * fy});
    }
    out->paths.push_back(std::move(scaled));
  }
  out->width = geometry->width * fx;
  out->height = geometry->height * fy;
  return out;
}

}  // namespace carvolane::app
