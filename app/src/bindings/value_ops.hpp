#pragma once

// What the application adds over the engine's value records: copies with some
// fields changed, the text forms of moves and enumeration values, and hashes
// consistent with the records' ==.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/types.hpp"

namespace carvolane::app {

// ---- copyWith ----
// A given field replaces the old value, an omitted one keeps it; a field can
// therefore be set or changed but never made absent through these.

struct GeneratorSettingsChanges {
  std::optional<Tool> tool;
  std::optional<Material> material;
  std::optional<double> engraveDepth;
  std::optional<double> maxDepthPerPass;
  std::optional<DepthPassOrder> depthPassOrder;
  std::optional<double> scaleFactor;
  std::optional<bool> originCenter;
  std::optional<ProfileType> profileType;
  std::optional<bool> useTabs;
  std::optional<double> tabWidth;
  std::optional<double> tabHeight;
  std::optional<std::uint32_t> tabCount;
  std::optional<bool> useLeadIn;
  std::optional<double> leadInLength;
  std::optional<bool> finishPass;
  std::optional<double> finishStockAllowance;
  std::optional<double> finishFloorAllowance;
  std::optional<double> finishFeedRate;
  std::optional<std::uint32_t> finishSpringPasses;
  std::optional<double> pocketStepover;
  std::optional<PocketStrategy> pocketStrategy;
  std::optional<PocketDirection> pocketDirection;
  std::optional<PocketEntry> pocketEntry;
  std::optional<double> pocketFloorAllowance;
  std::optional<bool> pocketClimbMilling;
  std::optional<double> pocketRasterAngle;
  std::optional<bool> pocketRasterBidirectional;
  std::optional<double> pocketPreviousToolDiameter;
  std::optional<double> inlayClearance;
  std::optional<CoolantType> coolant;
  std::optional<PostProcessorType> postProcessor;
  std::optional<std::vector<std::uint32_t>> selectedPocketIndices;
  // Wins over selectedPocketIndices: the result machines every path.
  bool clearSelectedPocketIndices = false;
};
// pocketStockAllowance and pocketFinishPass are always kept.
GeneratorSettings copyWith(const GeneratorSettings& settings, const GeneratorSettingsChanges& changes);

struct ToolChanges {
  std::optional<double> diameter;
  std::optional<double> stepover;
  std::optional<double> feedRate;
  std::optional<double> plungeRate;
  std::optional<double> angle;
  std::optional<double> flatDiameter;
  std::optional<double> cornerRadius;
  std::optional<double> fluteLength;
  std::optional<double> shaftDiameter;
  std::optional<double> maxCutDiameter;
  std::optional<double> spindleSpeed;
  std::optional<double> spindleDelay;
  std::optional<bool> spindleReverse;
};
// name and toolType are always kept: another cutter is a new Tool.
Tool copyWith(const Tool& tool, const ToolChanges& changes);

struct MaterialChanges {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> thickness;
  std::optional<double> safeZ;
};
Material copyWith(const Material& material, const MaterialChanges& changes);

// ---- Text forms (not for user-facing texts) ----

// "Move.rapid(x: 1.0, y: 2.0)" / "Move.linear(x: ..., y: ..., z: ..., feed:
// ..., isTab: false, isLead: true)", numbers as text::shortest_real.
std::string toText(const Move& move);

// The value names of every enumeration of the interface, in wire order.
template <class E>
struct EnumNames;

// "ToolType.ballNose"; an out-of-range value gives "ToolType.<index>".
template <class E>
std::string toText(E value)
  requires requires { EnumNames<E>::values; }
{
  const auto index = static_cast<std::size_t>(static_cast<std::int32_t>(value));
  const auto& names = EnumNames<E>::values;
  std::string out(EnumNames<E>::type);
  out += '.';
  if (index < names.size()) out += names[index];
  else out += std::to_string(static_cast<std::int32_t>(value));
  return out;
}

// ---- Hashing ----
// Equal values (by the records' ==) hash equally: 0.0 and -0.0 agree, lists
// hash their elements in order, an absent optional hashes as a constant.

struct ValueHash {
  template <class T>
  std::size_t operator()(const T& value) const;
};

template <class T>
std::size_t hashValue(const T& value) {
  return ValueHash{}(value);
}

}  // namespace carvolane::app

#include "bindings/value_ops_impl.hpp"
