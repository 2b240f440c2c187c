#pragma once

// Profile-style contour cutting: every contour at successive depth levels,
// with optional lead-in and lead-out, a 3-degree ramp along closed loops,
// holding tabs at the deep levels, and staying down or retracting between
// levels.

#include <cstdint>
#include <vector>

#include "geometry/cut_contour.hpp"
#include "routing/depth_order.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// Pocket kinds retract between levels; ramp kinds may ramp along a loop.
bool is_pocket_kind(ProfileType type);
bool is_ramp_kind(ProfileType type);

// The moves of the contours, in order. When `level_starts` is given, the index
// of the first move of every level is appended to it. The settings' depth
// levels and tab count must lie within the routing limits.
std::vector<Move> ramp_closed_path(const std::vector<CutContour>& contours, const GeneratorSettings& settings,
                                   std::vector<std::uint64_t>* level_starts = nullptr);

// Where the contours' leads are not cut as the settings ask: an open path
// entered by a ramp along itself instead, a loop's lead left out because it
// would reach into a part. At most a few places each are told one by one; the
// rest are counted in one more note.
std::vector<JobNote> lead_notes(const std::vector<CutContour>& contours, const GeneratorSettings& settings);

// One contour's moves cut into one self-contained pass per depth level, each
// starting with a rapid and ending at the safe height.
std::vector<DepthPass> contour_pass_moves(const CutContour& contour, const GeneratorSettings& settings);

}  // namespace carvolane
