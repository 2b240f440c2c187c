#pragma once

// How deep a V-shaped cutter may go at a given half-width, and how low it may
// go at any point of a region without cutting past the region's boundary.

#include <string>

#include "common/result.hpp"
#include "geometry/segment_bvh.hpp"
#include "types/settings.hpp"

namespace carvolane {

struct VcarveDepthParams {
  double includedAngle = 90.0;  // degrees, within [1, 179]
  double tipDiameter = 0.0;     // flat tip of a chamfer cutter; 0 for a V-bit
  double toolDiameter = 0.0;
  double materialThickness = 0.0;
  double userDepthLimit = 0.0;  // |cut depth|, lowered to the flute length
};

struct DepthLimit {
  double depth = 0.0;
  std::string limitingFactor;  // "geometry", "tool", "material" or "user_limit"
  bool operator==(const DepthLimit&) const = default;
};

// The job's depth inputs; refuses values that would silently drop a limit.
Result<VcarveDepthParams> make_vcarve_depth_params(const GeneratorSettings& settings);

DepthLimit vcarve_depth_limit(double halfWidth, double includedAngle, double tipDiameter, double toolDiameter,
                              double materialThickness, double userDepthLimit);
DepthLimit vcarve_depth_limit(double halfWidth, const VcarveDepthParams& params);

struct VcarveRegionContext {
  const BvhNode* boundary = nullptr;
  VcarveDepthParams params;
};

// The lowest z the tool may reach at (x, y): 0 outside the region.
double vcarve_allowed_depth_at(const VcarveRegionContext& context, double x, double y);

// Distance from (x, y) to the region's boundary, negative outside the region.
double vcarve_room_at(const VcarveRegionContext& context, double x, double y);

}  // namespace carvolane
