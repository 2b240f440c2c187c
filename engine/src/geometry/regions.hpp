#pragma once

// Region building: the selected, placed design rings become clean loops
// (even-odd union), nested, oriented and grouped into regions, each with its
// boundary tree and the statistics of the build.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "geometry/prepared_geometry.hpp"

namespace carvolane {

// Decimal precision of the design union (one place finer than the other operations).
inline constexpr int kDesignUnionPrecision = 4;

// The whole build; `raw_vertex_count`, `cache_key` and `start` feed only the stats.
Result<PreparedGeometry> build_prepared_geometry(const Rings& rings, std::uint64_t raw_vertex_count,
                                                 std::string cache_key, std::chrono::steady_clock::time_point start);

// Even-depth loops become regions; each odd-depth loop joins the smallest
// larger outer that contains its interior point, or is dropped when none does.
std::vector<Region> group_loops_into_regions(const Rings& loops, const std::vector<std::uint64_t>& depths);

// First ring of too few points, outer rings before their holes.
Status validate_regions(const std::vector<Region>& regions);

// Average material width (mm) below which a region with holes is read as an
// outline drawn twice: no cutter leaves a wall that thin, and drawing programs
// that export both a shape's fill and its outline make exactly such slivers.
inline constexpr double kHairlineWidth = 0.05;

// Twice the material area over the boundary length: a sliver's width.
double mean_region_width(const Region& region);

// The regions with each hairline region read as the solid part its outer
// ring draws (so what lay in its hole is a hole of that part again), or
// nothing when no region is a hairline one.
Result<std::optional<PreparedGeometry>> fill_hairline_regions(const PreparedGeometry& prepared);

}  // namespace carvolane
