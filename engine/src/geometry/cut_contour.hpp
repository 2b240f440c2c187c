#pragma once

// The unit every clearing producer hands to routing: one path of tool-centre
// positions at one depth, with how to enter it and what may be left on it.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/result.hpp"
#include "geometry/segment_bvh.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

enum class LeadInSide : std::uint8_t { none = 0, left = 1, right = 2 };

// What the tool centre must stay clear of on its way into and out of a
// contour: the boundaries of the operation's parts and the clearance (mm).
// One is shared by every contour of an operation.
struct LeadKeepOut {
  SegmentBvh boundary;
  double clearance = 0.0;
};

struct CutContour {
  std::vector<Point2D> points;          // machine coordinates, mm
  std::optional<std::uint32_t> source;  // design path or region index
  double depth = 0.0;                   // mm below the stock top, positive downwards
  bool closed = false;
  bool tabs_allowed = false;
  bool finish_pass = false;
  LeadInSide lead_in_side = LeadInSide::none;
  std::shared_ptr<const LeadKeepOut> lead_keep_out;  // absent: leads are not limited
};

// The tool's flute and shank check, a finite stock thickness, then each
// contour in order: points present and finite, depth not above the top, not
// below the stock and within the flutes. The first problem is the result.
Status validate_cut_contours(const std::vector<CutContour>& contours, const GeneratorSettings& settings);

}  // namespace carvolane
