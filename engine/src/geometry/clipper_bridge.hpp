#pragma once

// The one place where engine rings meet the clipping library's integer paths.
// Coordinates are scaled by 10^precision and rounded; anything the library
// cannot represent is refused here, before it is called.

#include <polyclipping/clipper.hpp>

#include <string_view>

#include "common/result.hpp"
#include "geometry/coordinate_limit.hpp"
#include "geometry/topology.hpp"

namespace carvolane::clipper_bridge {

// 10^precision for the precisions the kernel uses (3 and 4).
double scale_for_precision(int precision);

// Scaled, rounded copy of the rings; fails when a coordinate is not finite or
// lies beyond kMaxKernelCoordinate. `what` names the input in the message.
Result<ClipperLib::Paths> to_paths(const Rings& rings, double scale, std::string_view what);

// The library's paths back in millimetres, in the library's order.
Rings from_paths(const ClipperLib::Paths& paths, double scale);

}  // namespace carvolane::clipper_bridge
