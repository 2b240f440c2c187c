/*
 * Holds the name tables that toText looks enumeration values up in, and the hash behind ValueHash.
 * hashOf picks a branch by type at compile time and calls itself for the content of an optional,
 * the elements of a list and the members of a record, folding the parts together with mix().
 * Records are walked through wire::RecordFields, so a member listed there joins the hash with no
 * change here. std::hash promises equal results only within one run of the program, so these
 * hashes must not be stored.
 */
#pragma once

// Templates behind value_ops.hpp; include that header instead.

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "wire/codec.hpp"

namespace carvolane::app {

// Names are looked up by numeric value, so they must stand in the enumerators' order:
// DepthPassOrder value 1 reads "DepthPassOrder.levelFirst". The static_assert stops a build where
// the number of names differs from the enumeration's count, but two swapped names would pass it.
#define CARVOLANE_ENUM_NAMES(Type, ...)                                                \
  template <>                                                                          \
  struct EnumNames<Type> {                                                             \
    static constexpr std::string_view type = #Type;                                    \
    static constexpr auto values = std::to_array<std::string_view>({__VA_ARGS__});     \
    static_assert(values.size() == static_cast<std::size_t>(EnumInfo<Type>::count));   \
  }

CARVOLANE_ENUM_NAMES(ToolType, "flat", "ballNose", "vBit", "chamfer", "bullNose", "taperedBallNose");
CARVOLANE_ENUM_NAMES(DepthPassOrder, "regionFirst", "levelFirst");
CARVOLANE_ENUM_NAMES(ProfileType, "onPath", "outside", "inside", "pocket", "vCarve", "inlayPocket",
                     "inlayPlug", "prismCarve", "trochoidalPocket");
CARVOLANE_ENUM_NAMES(PocketStrategy, "concentric", "spiral", "raster", "trochoidal", "adaptive", "morph");
CARVOLANE_ENUM_NAMES(PocketDirection, "outsideIn", "insideOut");
CARVOLANE_ENUM_NAMES(PocketEntry, "plunge", "ramp", "helix");
CARVOLANE_ENUM_NAMES(CoolantType, "none", "mist", "flood");
CARVOLANE_ENUM_NAMES(PostProcessorType, "grbl", "marlin", "linuxCnc", "mach3", "fanuc");
CARVOLANE_ENUM_NAMES(PathOrderMode, "shortestTravel", "designOrder", "manualOrder");
CARVOLANE_ENUM_NAMES(CutterSlot, "primary", "finishing");
CARVOLANE_ENUM_NAMES(IssueSeverity, "blocking", "advisory");
CARVOLANE_ENUM_NAMES(IssueCode, "invalidReliefDefinition", "invalidToolValue", "invalidToolGeometry",
                     "fluteLengthRequired", "invalidSafeZ", "invalidMaterialThickness",
                     "invalidCutDepth", "invalidPassDepth", "depthExceedsStock",
                     "depthExceedsFluteReach", "invalidStepover", "invalidRoughingStepover",
                     "invalidAllowance", "toolIncompatible", "reliefTooLarge",
                     "invalidMachiningSetting", "invalidStockSize");
CARVOLANE_ENUM_NAMES(SettingParam, "cutDepth", "materialThickness", "safeZ", "passDepth", "stepover",
                     "roughingStepover", "allowance", "diameter", "fluteLength", "shankDiameter",
                     "feedRate", "plungeRate", "spindleSpeed", "spindleDelay", "angle",
                     "cornerRadius", "flatDiameter", "resolution", "rasterAngle", "finishFeedRate",
                     "springPasses", "leadInLength", "scaleFactor", "materialWidth",
                     "materialHeight", "inlayClearance", "maxCutDiameter");
CARVOLANE_ENUM_NAMES(ProgramMotionKind, "rapid", "feed", "dwell", "state");
CARVOLANE_ENUM_NAMES(ReliefControlTarget, "definition", "parameter");

#undef CARVOLANE_ENUM_NAMES

namespace value_hash {

inline constexpr std::size_t kAbsent = 0x9E3779B97F4A7C15ull;

// The shifted copies of seed make the result depend on which part came first. Adding the constant
// lets a zero part still change a zero seed: mix(0, 0) gives 0x9E3779B97F4A7C15 and mix(0, 1) ends
// in 7C16. The sums are unsigned, so overflow simply wraps.
inline std::size_t mix(std::size_t seed, std::size_t h) {
  // Order matters for lists and records: a rotate-and-multiply combine.
  seed ^= h + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
  return seed;
}

template <class T>
std::size_t hashOf(const T& value);

inline std::size_t hashDouble(double v) {
  // 0.0 == -0.0 must hash alike; NaN equals nothing, so any hash serves.
  if (v == 0.0) v = 0.0;
  // Works on the bit pattern, where -0.0 is 0x8000000000000000 and 0.0 is 0; without the
  // assignment above, the two would be hashed from different bits.
  return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(v));
}

template <class T>
std::size_t hashOf(const T& value) {
  if constexpr (std::is_same_v<T, double>) {
    return hashDouble(value);
  } else if constexpr (std::is_enum_v<T>) {
    return std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (std::is_integral_v<T> || std::is_same_v<T, std::string>) {
    return std::hash<T>{}(value);
  } else if constexpr (std::is_same_v<T, Move>) {
    // A move mixes in all seven of its values whatever its kind, so z and feed count for a rapid
    // too, although toText leaves them out.
    std::size_t h = mix(0, static_cast<std::size_t>(value.kind));
    for (double d : {value.x, value.y, value.z, value.feed}) h = mix(h, hashDouble(d));
    return mix(mix(h, value.isTab), value.isLead);
  } else if constexpr (requires { typename T::value_type; value.has_value(); }) {
    // The content is mixed into a seed of 1 rather than returned as it is, which sets a present
    // value apart from the same value outside an optional.
    return value ? mix(1, hashOf(*value)) : kAbsent;
  } else if constexpr (requires { value.begin(); value.end(); value.size(); }) {
    // Starting from the size gives lists of different length different starting points, and an
    // empty list returns just the hash of 0.
    std::size_t h = std::hash<std::size_t>{}(value.size());
    for (const auto& element : value) h = mix(h, hashOf(element));
    return h;
  } else {
    static_assert(wire::WireRecord<T>, "no hash for this type");
    std::size_t h = 0;
    // The comma fold runs left to right, so members are mixed in their listed order. A listed
    // member that the record's == ignored would let equal records hash differently; one that ==
    // compares but the list omits would only cause more collisions.
    std::apply([&](auto... m) { ((h = mix(h, hashOf(value.*m))), ...); }, wire::RecordFields<T>::members);
    return h;
  }
}

}  // namespace value_hash

// value_ops.hpp declares this operator and includes this header at its end, so the body is visible
// wherever ValueHash is used as a hasher.
template <class T>
std::size_t ValueHash::operator()(const T& value) const {
  return value_hash::hashOf(value);
}

}  // namespace carvolane::app
