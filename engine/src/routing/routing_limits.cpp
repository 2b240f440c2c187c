#include "routing/routing_limits.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/number_text.hpp"
#include "routing/contour_passes.hpp"

namespace carvolane {

namespace {

Failure too_many_levels(double depth, double step) {
  return fail("Depth per pass " + text::shortest(step) + " mm would need more than " + std::to_string(kMaxDepthLevels) +
              " passes to reach " + text::shortest(depth) + " mm; use a larger depth per pass");
}

}  // namespace

Result<std::vector<double>> depth_levels(double depth, double step, double min_step) {
  if (step <= min_step || step >= depth) return std::vector<double>{depth};
  // Checked before the loop: a step far below the depth's precision would
  // never advance, and a merely tiny one would fill memory.
  if (depth / step > static_cast<double>(kMaxDepthLevels)) return too_many_levels(depth, step);
  std::vector<double> levels;
  double level = step;
  while (level < depth) {
    if (levels.size() >= kMaxDepthLevels) return too_many_levels(depth, step);
    levels.push_back(level);
    level += step;
  }
  levels.push_back(depth);
  return levels;
}

Status check_routing_limits(const std::vector<CutContour>& contours, const GeneratorSettings& settings) {
  const double step = std::fabs(settings.maxDepthPerPass);
  double deepest = std::fabs(settings.engraveDepth);
  bool tabs_possible = false;
  for (const CutContour& contour : contours) {
    if (!contour.finish_pass) deepest = std::max(deepest, std::fabs(contour.depth));
    tabs_possible = tabs_possible || (contour.closed && contour.tabs_allowed);
  }
  // The level count only grows with the depth, so the deepest contour decides.
  // Pocket linking takes a step of 1e-9 mm or less as one pass.
  const double min_step = is_pocket_kind(settings.profileType) ? 1e-9 : 0.0;
  auto levels = depth_levels(deepest, step, min_step);
  if (!levels) return levels.failure();
  if (tabs_possible && settings.tabCount > kMaxTabCount) {
    return fail("Tab count " + std::to_string(settings.tabCount) + " is too large; use at most " +
                std::to_string(kMaxTabCount) + " tabs per contour");
  }
  return ok_status();
}

}  // namespace carvolane
