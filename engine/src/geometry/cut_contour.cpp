#include "geometry/cut_contour.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "common/number_text.hpp"
#include "geometry/tool_checks.hpp"

namespace carvolane {

Status validate_cut_contours(const std::vector<CutContour>& contours, const GeneratorSettings& settings) {
  auto flute = validate_flute_and_shank(settings.tool);
  if (!flute) return flute.failure();
  const double flute_limit = flute->value_or(std::numeric_limits<double>::infinity());
  const double thickness = settings.material.thickness;
  // A NaN thickness would make every depth comparison false and let any depth
  // through; an infinite one would bound nothing. Either way the job cannot be
  // checked, so it fails here.
  if (!std::isfinite(thickness)) {
    return fail("Toolpath Validation: Material thickness " + text::shortest(thickness) + " mm is not a finite number");
  }
  for (const CutContour& contour : contours) {
    if (contour.points.empty()) return fail("Toolpath Validation: Empty path points");
    for (const Point2D& p : contour.points) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        return fail("Toolpath Validation: Path contains a non-finite coordinate");
      }
    }
    const double d = contour.depth;
    if (d < -1e-6 || std::isnan(d)) {
      return fail("Toolpath Validation: Invalid cutting depth " + text::fixed(d, 3) + " mm");
    }
    if (d > thickness + 0.001) {
      return fail("Toolpath Validation: Target depth " + text::fixed(d, 3) + " mm exceeds maximum material depth " +
                  text::fixed(thickness, 3) + " mm");
    }
    if (d > flute_limit + 1e-6) {
      return fail("Toolpath Validation: Target depth " + text::fixed(d, 3) + " mm exceeds the " +
                  text::fixed(flute_limit, 3) + " mm tool flute length");
    }
  }
  return ok_status();
}

}  // namespace carvolane
