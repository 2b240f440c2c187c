/*
 * Matches the tool's type, and for plain pockets its flat tip radius, against the profile type.
 * The first mismatch is returned as a message, and no value means the pairing is accepted. It
 * reads only the settings, so it can run before any geometry exists.
 */
#include "routing/operation_cutter.hpp"

#include <cmath>

namespace carvolane {

namespace {

// A flat bottom narrower than this leaves the pocket floor uncut between passes.
constexpr double kMinimumFlatRadius = 1e-6;

bool is_v_shaped(ToolType type) { return type == ToolType::vBit || type == ToolType::chamfer; }

bool lacks_flat_bottom(const Tool& tool) {
  // Refused by type alone, whatever tip radius the tool reports.
  if (tool.toolType == ToolType::ballNose || tool.toolType == ToolType::vBit) return true;
  const double radius = tool_flat_tip_radius(tool);
  // A NaN radius comes from a NaN tool value, which the tool checks report on their own.
  return !std::isnan(radius) && radius <= kMinimumFlatRadius;
}

}  // namespace

std::optional<std::string> check_operation_cutter(const GeneratorSettings& settings) {
  const Tool& tool = settings.tool;
  // Tested before the switch, so it also covers the kinds that otherwise take any cutter.
  if (tool.toolType == ToolType::taperedBallNose) {
    return "Tapered ball nose is supported by relief finishing operations only";
  }
  // There is no default: a profile type without a case would fall through to the end and be
  // accepted with any remaining tool.
  switch (settings.profileType) {
    case ProfileType::pocket:
      if (lacks_flat_bottom(tool)) {
        return "Pocket requires a cutter with a flat bottom cutting face. Use Flat, Bull Nose, "
               "or a Chamfer cutter with a non-zero flat tip.";
      }
      break;
    case ProfileType::vCarve:
      if (!is_v_shaped(tool.toolType)) return "V-Carve requires a V-bit or chamfer cutter";
      break;
    case ProfileType::inlayPocket:
    case ProfileType::inlayPlug:
      if (tool.toolType != ToolType::flat) {
        return "Inlays require a flat end mill so pocket and plug walls match";
      }
      break;
    case ProfileType::prismCarve:
      if (!is_v_shaped(tool.toolType)) return "Prism requires a V-bit or chamfer cutter";
      break;
    case ProfileType::trochoidalPocket:
      if (tool.toolType != ToolType::flat) return "Trochoidal Pocket currently requires a flat end mill";
      break;
    case ProfileType::onPath:
    case ProfileType::outside:
    case ProfileType::inside: break;
  }
  return std::nullopt;
}

}  // namespace carvolane
