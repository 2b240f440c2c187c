#pragma once

// The job settings that cross the call interface: the cutter, the stock and
// the one record that describes an operation. Fields are in wire order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/enum_info.hpp"

namespace carvolane {

// ---- Enumerations (the wire index is the declaration position) ----

enum class ToolType : std::int32_t { flat, ballNose, vBit, chamfer, bullNose, taperedBallNose };
CARVOLANE_ENUM_INFO(ToolType, 6);
// The engine's own text for a kind, used where an engine message names it ("BallNose").
std::string_view tool_type_text(ToolType type);

enum class ProfileType : std::int32_t {
  onPath,
  outside,
  inside,
  pocket,
  vCarve,
  inlayPocket,
  inlayPlug,
  prismCarve,
  trochoidalPocket
};
CARVOLANE_ENUM_INFO(ProfileType, 9);

enum class PocketStrategy : std::int32_t { concentric, spiral, raster, trochoidal, adaptive, morph };
CARVOLANE_ENUM_INFO(PocketStrategy, 6);

enum class PocketDirection : std::int32_t { outsideIn, insideOut };
CARVOLANE_ENUM_INFO(PocketDirection, 2);

enum class PocketEntry : std::int32_t { plunge, ramp, helix };
CARVOLANE_ENUM_INFO(PocketEntry, 3);

enum class DepthPassOrder : std::int32_t { regionFirst, levelFirst };
CARVOLANE_ENUM_INFO(DepthPassOrder, 2);

enum class CoolantType : std::int32_t { none, mist, flood };
CARVOLANE_ENUM_INFO(CoolantType, 3);

enum class PostProcessorType : std::int32_t { grbl, marlin, linuxCnc, mach3, fanuc };
CARVOLANE_ENUM_INFO(PostProcessorType, 5);

enum class PathOrderMode : std::int32_t { shortestTravel, designOrder, manualOrder };
CARVOLANE_ENUM_INFO(PathOrderMode, 3);

// ---- Records ----

// The stock, in millimetres. Z = 0 is its top face.
struct Material {
  std::string name;
  double width = 0;
  double height = 0;
  double thickness = 0;
  double safeZ = 5.0;  // height above the stock top for rapids and retracts
  bool operator==(const Material&) const = default;
};

// One cutter. The optional values are absent when the cutter kind has none.
struct Tool {
  std::string name;
  ToolType toolType = ToolType::flat;
  double diameter = 0;
  double stepover = 0;
  double feedRate = 0;                 // mm/min
  double plungeRate = 0;               // mm/min
  std::optional<double> angle;         // degrees: included (V-bit, chamfer), side (tapered ball)
  std::optional<double> flatDiameter;  // chamfer tip
  std::optional<double> cornerRadius;  // bull nose corner, tapered ball tip
  std::optional<double> fluteLength;
  std::optional<double> shaftDiameter;
  std::optional<double> maxCutDiameter;  // caps the diameter for flat-bottom radii
  double spindleSpeed = 0;               // rev/min
  double spindleDelay = 0;               // s
  bool spindleReverse = false;           // M4 instead of M3
  bool operator==(const Tool&) const = default;
};

// The largest side angle (degrees) of a tapered ball nose that preflight
// accepts and the fields offer: the side must stay below 45°.
inline constexpr double kMaxTaperSideAngle = 44.9;

// No closed contour carries more holding tabs than this; a larger tabCount is
// refused with a sentence before any contour is cut.
inline constexpr std::uint32_t kMaxTabCount = 1000;

// The most spring passes a finishing pass may repeat, for a profile and for a
// relief alike; each pass copies a whole ring set, so an unchecked count
// could ask for billions of copies.
inline constexpr std::uint32_t kMaxFinishSpringPasses = 10;

// Everything the engine needs to know about one operation.
struct GeneratorSettings {
  Tool tool;
  Material material;
  double engraveDepth = 0;
  double maxDepthPerPass = 1.0;
  DepthPassOrder depthPassOrder = DepthPassOrder::regionFirst;
  double scaleFactor = 1.0;
  bool originCenter = false;
  ProfileType profileType = ProfileType::onPath;
  bool useTabs = false;
  double tabWidth = 0;
  double tabHeight = 0;
  std::uint32_t tabCount = 0;
  bool useLeadIn = false;
  double leadInLength = 0;
  bool finishPass = false;
  double finishStockAllowance = 0;
  double finishFloorAllowance = 0;
  double finishFeedRate = 0;
  std::uint32_t finishSpringPasses = 0;
  double pocketStepover = 1.0;
  PocketStrategy pocketStrategy = PocketStrategy::concentric;
  PocketDirection pocketDirection = PocketDirection::outsideIn;
  PocketEntry pocketEntry = PocketEntry::plunge;
  double pocketStockAllowance = 0;
  double pocketFloorAllowance = 0;
  bool pocketFinishPass = false;
  bool pocketClimbMilling = true;
  double pocketRasterAngle = 0;
  bool pocketRasterBidirectional = true;
  double pocketPreviousToolDiameter = 0;
  double inlayClearance = 0;
  CoolantType coolant = CoolantType::none;
  PostProcessorType postProcessor = PostProcessorType::grbl;
  // Indices of the design paths the operation applies to; absent means every path.
  std::optional<std::vector<std::uint32_t>> selectedPocketIndices;
  bool operator==(const GeneratorSettings&) const = default;
};

// The design placement derived from a GeneratorSettings.
struct GeometrySettings {
  double scaleFactor = 1.0;
  bool originCenter = false;
  double materialWidth = 0;
  double materialHeight = 0;
  bool isInlayPlug = false;
  bool operator==(const GeometrySettings&) const = default;
};

// ---- Defaults and derived values ----

inline Tool tool_default() { return Tool{}; }
inline GeneratorSettings generator_settings_default() { return GeneratorSettings{}; }

// The floor (side) stock left for finishing: the finishing allowance when it is
// not negligible, else the pocket's; never below 0, and 0 for NaN.
double effective_finish_floor_allowance(const GeneratorSettings& settings);
double effective_finish_stock_allowance(const GeneratorSettings& settings);
// A finishing pass is wanted by the profile or by the pocket options.
bool finishing_enabled(const GeneratorSettings& settings);
GeometrySettings geometry_settings_from_generator_settings(const GeneratorSettings& settings);
// Radius of the flat part of the cutter's end, capped by the cutting radius.
double tool_flat_tip_radius(const Tool& tool);

}  // namespace carvolane
