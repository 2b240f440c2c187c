#pragma once

// How large a design is placed on the stock: a uniform scale for the
// settings' scaleFactor (applied by the engine) and, when the aspect ratio is
// free, separate x and y stretches applied to the geometry itself.

#include <memory>

#include "domain/models/svg_fit_mode.hpp"
#include "types/design.hpp"

namespace carvolane::app {

struct SvgFitResult {
  double scale = 1.0;
  double xScale = 1.0;
  double yScale = 1.0;
  bool operator==(const SvgFitResult&) const = default;
};

class SvgFitCalculator {
 public:
  // The design is fitted by its point extents, not its declared size; the
  // uniform scale is clamped to 0.001..100, the stretches are not.
  static SvgFitResult calculate(SvgFitMode mode, const SvgGeometry* geometry, bool preserveAspectRatio,
                                double currentScale, double margin, double stockHeight, double stockWidth);
  // The geometry stretched about the lower-left corner of its point extents;
  // the very same object when it has no paths.
  static std::shared_ptr<const SvgGeometry> scaleGeometry(const std::shared_ptr<const SvgGeometry>& geometry, double fx,
                                                          double fy);
};

}  // namespace carvolane::app
