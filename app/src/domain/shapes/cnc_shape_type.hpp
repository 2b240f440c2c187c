#pragma once

// The parametric shapes: their order (which drives the generator and the
// studio's catalogue), labels and categories.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace carvolane::app {

enum class CncShapeType {
  rectangle,
  roundedRectangle,
  circle,
  oval,
  diamond,
  obroundSlot,
  polygon,
  ring,
  keyholeSlot,
  holeRow,
  boltCircle,
  counterbore,
  holeGrid,
  mountingPlate,
  circularFlange,
  lPlate,
  tPlate,
  star,
  cross,
  arrow,
  archPlaque,
  decorativeGear,
  decorativeSprocket,
  decorativeTimingPulley,
  fan,
  propeller,
  cam,
  genevaWheel,
  ratchetWheel,
  wrench,
  lobedKnob,
  handwheel,
  dialPlate,
};

inline constexpr int kCncShapeTypeCount = 33;

// Every value in index order.
const std::array<CncShapeType, kCncShapeTypeCount>& allCncShapeTypes();

// The persisted name ("roundedRectangle") and its reverse.
std::string_view name(CncShapeType type);
std::optional<CncShapeType> cncShapeTypeFromName(std::string_view name);
// "CncShapeType.roundedRectangle".
std::string toString(CncShapeType type);

std::string_view displayLabel(CncShapeType type);
// "Basic", "Holes & Slots", "Plates", "Specialty" or "Mechanical".
std::string_view category(CncShapeType type);

}  // namespace carvolane::app
