#pragma once

// How a pocket clearing path is entered from the travel height: a straight
// plunge, a zig-zag ramp along the start of the path, or a helix, each
// descending at 3 degrees, with helix -> ramp -> plunge fallbacks.

#include <optional>
#include <vector>

#include "geometry/segment_bvh.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// sin and tan of the 3-degree entry angle, as every entry uses them.
inline constexpr double kSinEntryAngle = 0.052335956242943835;
inline constexpr double kTanEntryAngle = 0.05240777928304121;

// min(feed rate, plunge rate / sin 3 deg); the feed rate when that is undefined.
double entry_ramp_feed(const Tool& tool);

// A path to enter and cut: its points and its cutting depth (mm below the top).
struct EntryPath {
  const std::vector<Point2D>* points = nullptr;
  double depth = 0.0;
};

// Appends the entry and the cutting moves of one path. `cleared` is how deep
// the material above it is already gone; `boundary` (the region's boundary
// tree, may be null) and `clearance` only decide whether a helix fits.
// A continuing path is reached by one linear move at depth.
void plan_entry_moves(const EntryPath& path, double cleared, const BvhNode* boundary, double clearance, bool continuing,
                      const GeneratorSettings& settings, std::vector<Move>& moves);

// The zig-zag ramp from z_start down to z_end along the start of the path,
// ending back at its first point; nothing when no ramp of at most 40 legs fits.
std::optional<std::vector<Move>> ramp_along_path(const std::vector<Point2D>& points, double z_start, double z_end,
                                                 double feed, double plunge_rate);

}  // namespace carvolane
