#pragma once

// The cell grid that adaptive clearing measures everything on: cell states,
// the tool-centre mask and its depth field, the frontier between cut and
// uncut material, the two sample rings about the cutter and the engagement
// counts, with the primitive tests on points and straight moves.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "cam/pocket/adaptive.hpp"
#include "common/result.hpp"
#include "geometry/topology.hpp"

namespace carvolane {

enum class CellState : std::uint8_t { Outside = 0, Uncut = 1, Cleared = 2 };

inline constexpr std::size_t kRingSamples = 192;
// Grids beyond this many cells are refused. The cell size rule keeps the box
// itself within four million cells; only the margins of a region hundreds of
// thousands of cells long and a few wide go past this, and at about 40 bytes
// a cell (grid, depth field, seeds and link search) the bound holds memory to
// a quarter of a gigabyte.
inline constexpr double kMaxAdaptiveCells = 6e6;

using RingOffsets = std::array<Point2D, kRingSamples>;
using CellIndex = std::uint32_t;

// Per-search costs of the link search in dense arrays; a stamp tells this
// search's entries from earlier ones, so nothing is cleared between searches.
struct LinkSearchScratch {
  std::vector<std::uint32_t> stamp;
  std::vector<double> cost;
  std::vector<std::uint32_t> parent;
  std::vector<std::uint32_t> footprint_stamp;
  std::vector<std::uint8_t> footprint_clear;
  std::uint32_t generation = 0;

  void begin(std::size_t cells);
};

struct AdaptiveGrid {
  AdaptiveContext context;
  double origin_x = 0.0;
  double origin_y = 0.0;
  double cell_size = 1.0;
  double inverse_cell_size = 1.0;  // lookups multiply; see cell_of
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::vector<CellState> material;
  std::vector<std::uint8_t> centre_mask;
  std::vector<std::uint8_t> visited;
  std::vector<CellIndex> frontier;
  std::vector<CellIndex> seeds;
  std::size_t seed_cursor = 0;
  std::vector<float> centre_depth;
  RingOffsets engagement_ring{};
  RingOffsets footprint_ring{};
  std::vector<std::vector<Point2D>> paths;
  bool logging = false;
  std::vector<CellIndex> cleared_log;
  // Cells cleared so far, of the uncut cells the clearing began with: how
  // far the clearing got, for its progress reports only.
  std::size_t cleared_cells = 0;
  std::size_t uncut_cells = 0;
  double step_length = 0.0;
  double stepover = 0.0;
  double min_section_length = 0.0;
  double min_start_depth = 0.0;
  unsigned target_engagement = 1;
  unsigned min_engagement = 1;
  unsigned max_engagement = 2;
  // Scratch of clear_swept_segment, kept to avoid allocating per move.
  std::vector<CellIndex> swept;
  LinkSearchScratch link_scratch;
};

// Ring-sample counts of a straight cut at stepover s: target, minimum, maximum.
struct EngagementCounts {
  unsigned target = 1;
  unsigned min = 1;
  unsigned max = 2;
};

// Set-up ------------------------------------------------------------------------

// The grid over `to_clear`; empty for degenerate input (no rings, no area, no
// radius); a failure when the grid would exceed kMaxAdaptiveCells.
Result<std::optional<AdaptiveGrid>> build_adaptive_grid(const AdaptiveContext& context, const Rings& to_clear,
                                                        const Rings& cleared, const Rings& centre);
// The stepover limited to (0.001 mm, diameter].
double clamp_adaptive_stepover(double stepover, double radius);
// The cell size for a box of w x h.
double adaptive_cell_size(double w, double h, double radius, double stepover);
EngagementCounts engagement_counts(double radius, double stepover, double cell_size);
// One byte per cell, 1 where the cell centre is inside the rings (even-odd).
std::vector<std::uint8_t> scan_fill(const AdaptiveGrid& grid, const Rings& rings);
// Distance of every mask cell to the nearest cell outside the mask, in thirds
// of a cell (3-4 chamfer); 0 outside the mask.
std::vector<std::uint32_t> chamfer_field(const std::vector<std::uint8_t>& mask, std::uint32_t columns,
                                         std::uint32_t rows);

// Cells ------------------------------------------------------------------------------

// The cell holding p, if p is on the grid.
std::optional<CellIndex> cell_of(const AdaptiveGrid& grid, const Point2D& p);
Point2D cell_centre(const AdaptiveGrid& grid, CellIndex index);
bool is_uncut_at(const AdaptiveGrid& grid, const Point2D& p);
bool in_centre_mask(const AdaptiveGrid& grid, const Point2D& p);
double centre_depth_at(const AdaptiveGrid& grid, const Point2D& p);

// Tests and cutting ---------------------------------------------------------------

void clear_swept_segment(AdaptiveGrid& grid, const Point2D& a, const Point2D& b);
bool is_frontier_cell(const AdaptiveGrid& grid, CellIndex index);
unsigned footprint_uncut(const AdaptiveGrid& grid, const Point2D& p);
// footprint_uncut(p) > 0, stopping at the first uncut sample.
bool footprint_touches_uncut(const AdaptiveGrid& grid, const Point2D& p);
bool footprint_is_clear(const AdaptiveGrid& grid, const Point2D& anchor, const Point2D& p);

// Uncut engagement samples ahead of p along u, and the sum of their offsets.
struct ForwardMaterial {
  unsigned count = 0;
  Point2D sum;
};
ForwardMaterial forward_material(const AdaptiveGrid& grid, const Point2D& p, const Point2D& u);
unsigned forward_engagement(const AdaptiveGrid& grid, const Point2D& p, const Point2D& u);
Point2D material_vector(const AdaptiveGrid& grid, const Point2D& p);
bool segment_is_clear(const AdaptiveGrid& grid, const Point2D& anchor, const Point2D& a, const Point2D& b);
bool direct_link_ok(const AdaptiveGrid& grid, const Point2D& a, const Point2D& b);
// path_keeps_clearance with the context's tree and clearance.
bool keeps_clearance(const AdaptiveGrid& grid, const std::vector<Point2D>& points);
bool point_keeps_clearance(const AdaptiveGrid& grid, const Point2D& p);
bool move_keeps_clearance(const AdaptiveGrid& grid, const Point2D& a, const Point2D& b);

double distance(const Point2D& a, const Point2D& b);

}  // namespace carvolane
