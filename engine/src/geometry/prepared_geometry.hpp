#pragma once

// The design placed on the stock and made into regions with their boundary
// trees, shared through one process-wide cache of at most 16 entries keyed by
// design, selection and placement.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "geometry/region.hpp"
#include "geometry/segment_bvh.hpp"
#include "geometry/skeleton_types.hpp"
#include "types/design.hpp"
#include "types/diagnostics.hpp"
#include "types/settings.hpp"

namespace carvolane {

// Lazily filled per-region slots; the lock is held while the slot is filled or
// read. A slot is assigned only a finished value, so a filler that fails leaves
// it empty for the next caller rather than half built.
struct TriangulationSlot {
  std::mutex lock;
  std::optional<std::vector<Segment>> edges;
};
struct SkeletonSlot {
  std::mutex lock;
  std::optional<Skeleton> skeleton;
};

struct PreparedGeometry {
  Rings loops;  // the union's loops before orientation, each explicitly closed
  std::vector<Region> regions;
  std::vector<SegmentBvh> bvhs;  // one per region, never null
  std::vector<std::unique_ptr<TriangulationSlot>> triangulation_edges;
  std::vector<std::unique_ptr<SkeletonSlot>> skeletons;
  KernelStats stats;
};

struct PreparedGeometryLookup {
  std::shared_ptr<const PreparedGeometry> geometry;
  bool cache_hit = false;
};

// Capacity of the process-wide cache.
inline constexpr std::size_t kPreparedGeometryCacheSize = 16;

// Placement and selection ------------------------------------------------------

// Design units (y down) to machine millimetres (y up), scaled, centred on the
// stock or on the origin, mirrored for an inlay plug. Refuses non-finite
// coordinates, scale or stock size, and placements beyond kMaxKernelCoordinate.
Result<std::vector<SvgPath>> place_design_on_stock(const SvgGeometry& design, const GeneratorSettings& settings);

// Absent selection: every path; a present list: only the listed indices.
bool is_path_selected(const GeneratorSettings& settings, std::uint32_t index);

// Cache -------------------------------------------------------------------------

// SipHash-1-3 (zero key) over each path's closed byte and its points' bits.
std::uint64_t design_hash(const std::vector<SvgPath>& paths);

// Shared geometry of the settings' selected closed paths, from the cache or
// freshly built (and then cached). Failures are returned and never cached.
Result<PreparedGeometryLookup> get_prepared_geometry(const SvgGeometry& design, const GeneratorSettings& settings);

// Empties the process-wide cache (tests and benchmarks measure from a cold cache).
void clear_prepared_geometry_cache();

}  // namespace carvolane
