/*
 * Turns tool and material settings into checked depth inputs, then answers how deep a V-shaped
 * cutter may go for a half-width or at a point. The point queries measure the distance to the
 * region's boundary through its segment tree and use it as the half-width, so both routes share
 * one depth formula. Nothing is stored between calls; a context merely points at a tree that its
 * owner must keep alive.
 */
#include "cam/vcarve/depth_model.hpp"

#include <algorithm>
#include <cmath>

#include "common/math_constants.hpp"
#include "common/number_text.hpp"
#include "geometry/tool_checks.hpp"

namespace carvolane {

namespace {}

Result<VcarveDepthParams> make_vcarve_depth_params(const GeneratorSettings& settings) {
  const Tool& tool = settings.tool;
  auto flute = validate_flute_and_shank(tool);
  if (!flute) return flute.failure();
  if (!std::isfinite(settings.engraveDepth)) return fail("The cut depth must be a finite number");
  const double thickness = settings.material.thickness;
  if (!std::isfinite(thickness)) {
    return fail("Toolpath Validation: Material thickness " + text::shortest(thickness) + " mm is not a finite number");
  }
  if (!std::isfinite(tool.diameter) || tool.diameter <= 0) {
    return fail("The V-Carve tool's diameter must be a finite number greater than 0 mm");
  }
  if (tool.angle && !std::isfinite(*tool.angle)) return fail("The V-Carve tool's angle must be a finite number");
  if (tool.toolType == ToolType::chamfer) {
    if (tool.flatDiameter && !std::isfinite(*tool.flatDiameter)) {
      return fail("The chamfer cutter's flat diameter must be a finite number");
    }
    if (tool.maxCutDiameter && !(std::isfinite(*tool.maxCutDiameter) && *tool.maxCutDiameter > 0)) {
      return fail("The chamfer cutter's maximum cutting diameter must be a finite number greater than 0 mm");
    }
  }

  VcarveDepthParams p;
  // The clamp keeps the half angle between 0.5 and 89.5 degrees, so its tangent in
  // vcarve_depth_limit stays positive and finite.
  p.includedAngle = tool.angle ? std::clamp(std::fabs(*tool.angle), 1.0, 179.0) : 90.0;
  if (tool.toolType == ToolType::chamfer) {
    // The flat cannot be wider than the cutter: diameter 6, maxCutDiameter 4 and flatDiameter 5
    // give 2 * min(2, 2.5) = 4 mm.
    double effective = std::fabs(tool.diameter) / 2;
    if (tool.maxCutDiameter) effective = std::min(effective, std::fabs(*tool.maxCutDiameter) / 2);
    const double flat = tool.flatDiameter ? std::fabs(*tool.flatDiameter) / 2 : 0.0;
    p.tipDiameter = 2 * std::min(effective, flat);
  }
  p.toolDiameter = tool.diameter;
  p.materialThickness = thickness;
  p.userDepthLimit = std::fabs(settings.engraveDepth);
  if (*flute) p.userDepthLimit = std::min(p.userDepthLimit, **flute);
  return p;
}

// With a 90 degree angle, no tip and a 6 mm tool the tangent is 1, so a half-width of 2 gives 2 mm
// by geometry and 5 gives 3 mm by tool. The comparisons are strict, so on a tie the earlier label
// stays.
DepthLimit vcarve_depth_limit(double halfWidth, double includedAngle, double tipDiameter, double toolDiameter,
                              double materialThickness, double userDepthLimit) {
  const double tip = tipDiameter / 2;
  if (halfWidth <= tip) return {0.0, "geometry"};
  const double t = std::tan(includedAngle / 2 * kDegreesToRadians);
  const double g = (halfWidth - tip) / t;
  const double k = std::max(0.0, toolDiameter / 2 - tip) / t;
  DepthLimit out{g, "geometry"};
  if (g > k) out = {k, "tool"};
  if (out.depth > std::fabs(materialThickness)) out = {std::fabs(materialThickness), "material"};
  if (out.depth > std::fabs(userDepthLimit)) out = {std::fabs(userDepthLimit), "user_limit"};
  return out;
}

DepthLimit vcarve_depth_limit(double halfWidth, const VcarveDepthParams& p) {
  return vcarve_depth_limit(halfWidth, p.includedAngle, p.tipDiameter, p.toolDiameter, p.materialThickness,
                            p.userDepthLimit);
}

double vcarve_allowed_depth_at(const VcarveRegionContext& context, double x, double y) {
  const BvhNode& root = *context.boundary;
  const Point2D p{x, y};
  // A shortcut for three sides of the box; a point left of it falls through to the crossing count.
  if (y < root.box_min.y || y > root.box_max.y || x > root.box_max.x) return 0.0;
  if (count_ray_crossings(p, root) % 2 == 0) return 0.0;
  const double d = std::sqrt(boundary_distance_squared(root, p, INFINITY));
  return -vcarve_depth_limit(d, context.params).depth;
}

// The distance is taken before the side test, because a point outside needs it too, as a negative
// value.
double vcarve_room_at(const VcarveRegionContext& context, double x, double y) {
  const BvhNode& root = *context.boundary;
  const Point2D p{x, y};
  const double d = std::sqrt(boundary_distance_squared(root, p, INFINITY));
  const bool inside =
      !(y < root.box_min.y || y > root.box_max.y || x > root.box_max.x) && count_ray_crossings(p, root) % 2 == 1;
  return inside ? d : -d;
}

}  // namespace carvolane
