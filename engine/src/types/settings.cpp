/*
 * Derives secondary values from the job settings: the stock left for finishing, the design
 * placement and the flat radius at the cutter's tip. The functions are pure and tolerate odd
 * numbers by fixed rules, taking magnitudes of dimensions and clamping allowances at zero.
 */
#include "types/settings.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane {

std::string_view tool_type_text(ToolType type) {
  switch (type) {
    case ToolType::flat: return "Flat";
    case ToolType::ballNose: return "BallNose";
    case ToolType::vBit: return "VBit";
    case ToolType::chamfer: return "Chamfer";
    case ToolType::bullNose: return "BullNose";
    case ToolType::taperedBallNose: return "TaperedBallNose";
  }
  // Reached only by a value outside the enumeration, such as a bad cast. The returned views point
  // at literals, so they never dangle.
  return "Flat";
}

namespace {

// A finishing allowance below this counts as unset and the pocket's applies.
constexpr double kNegligibleAllowance = 1e-9;

double effective_allowance(double finishing, double pocket) {
  // The magnitude decides which allowance applies, the sign only afterwards: finishing -0.2 with
  // pocket 0.3 gives 0, not 0.3. Finishing 0 or NaN gives 0.3.
  const double candidate = std::fabs(finishing) > kNegligibleAllowance ? finishing : pocket;
  return candidate > 0 ? candidate : 0.0;  // a NaN candidate fails the test too
}

}  // namespace

double effective_finish_floor_allowance(const GeneratorSettings& settings) {
  return effective_allowance(settings.finishFloorAllowance, settings.pocketFloorAllowance);
}

double effective_finish_stock_allowance(const GeneratorSettings& settings) {
  return effective_allowance(settings.finishStockAllowance, settings.pocketStockAllowance);
}

bool finishing_enabled(const GeneratorSettings& settings) { return settings.finishPass || settings.pocketFinishPass; }

GeometrySettings geometry_settings_from_generator_settings(const GeneratorSettings& settings) {
  // Positional initialisation: the order must match the members of GeometrySettings.
  return GeometrySettings{settings.scaleFactor, settings.originCenter, settings.material.width,
                          settings.material.height, settings.profileType == ProfileType::inlayPlug};
}

double tool_flat_tip_radius(const Tool& tool) {
  const double half = std::fabs(tool.diameter) / 2;
  double radius = half > 0 ? half : 0.0;
  double flat = 0;
  switch (tool.toolType) {
    case ToolType::flat: flat = radius; break;
    case ToolType::chamfer: flat = tool.flatDiameter ? std::fabs(*tool.flatDiameter) / 2 : 0.0; break;
    case ToolType::bullNose:
      // Without a corner radius, a quarter of the cutter radius is assumed: diameter 6 gives 3 -
      // 0.75 = 2.25.
      flat = tool.cornerRadius ? radius - std::fabs(*tool.cornerRadius) : radius - 0.25 * radius;
      break;
    case ToolType::ballNose:
    case ToolType::vBit:
    case ToolType::taperedBallNose: flat = 0; break;
  }
  if (tool.maxCutDiameter && !std::isnan(*tool.maxCutDiameter)) {
    // The cap comes after the switch, so it limits the result without changing the tip's shape: a
    // cap of 4 turns that 2.25 into 2.
    radius = std::min(radius, std::fabs(*tool.maxCutDiameter) / 2);
  }
  // Needed because std::min would otherwise drop the NaN and return the full radius.
  if (std::isnan(flat)) return flat;
  return std::min(radius, std::max(flat, 0.0));
}

}  // namespace carvolane
