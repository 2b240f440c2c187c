#pragma once

// The coarse sampling of a relief's surface that the application displays.

#include <cstddef>

#include "cam/relief/spec.hpp"
#include "parallel/parallel_map.hpp"
#include "types/relief.hpp"

namespace carvolane {

// Checks the record, then samples about a hundred cells along the panel's
// longer side (240 for scallop, whose crests are fine), rows from the lower
// edge. Rows are sampled on at most `worker_cap` threads; the grid is the same
// for any count.
Result<ReliefPreview> relief_preview_grid(const ReliefSpec& spec, std::size_t worker_cap = MAX_WORKERS);

}  // namespace carvolane
