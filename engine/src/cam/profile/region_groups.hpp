#pragma once

// Parts that lie too close together for the tool to pass between them are
// profiled as one: the offset of their union keeps the tool off every one of
// them, where separate offsets would run each ring through its neighbour.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.hpp"

#include "geometry/prepared_geometry.hpp"
#include "geometry/regions.hpp"

namespace carvolane {

// Groups of region indices: two regions share a group when they, or a chain
// of regions between them, lie less than `reach` mm apart. Each group lists
// its regions in ascending order; groups come in the order of their first
// region, so a design whose parts are all far apart gives one group per region.
std::vector<std::vector<std::uint32_t>> regions_closer_than(const PreparedGeometry& prepared, double reach);

// Whether the boundaries of two regions come less than `reach` mm apart.
bool regions_within(const PreparedGeometry& prepared, std::uint32_t a, std::uint32_t b, double reach);

}  // namespace carvolane
