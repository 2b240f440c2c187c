#pragma once

// The cell grid that adaptive clearing measures everything on: cell states,
// the tool-centre mask and its depth field, the frontier between cut and
// uncut material, the two sample rings about the cutter and the engagement
// counts, with the primitive tests on points and straight moves.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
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

// An array of zero bits whose pages the system maps only when they are first
// touched: the link searches visit a small part of a grid of millions of
// cells, and filling it all up front would cost more than the searches.
template <class T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // n zeros; throws std::bad_alloc when they do not fit, leaving the array empty.
  void assign_zeros(std::size_t n) {
    data_.reset();
    size_ = 0;
    data_.reset(static_cast<T*>(std::calloc(std::max<std::size_t>(n, 1), sizeof(T))));
    if (!data_) throw std::bad_alloc();
    size_ = n;
  }
  void clear() {
    data_.reset();
    size_ = 0;
  }
  void zero() {
    if (size_ != 0) std::memset(static_cast<void*>(data_.get()), 0, size_ * sizeof(T));
  }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_.get()[i]; }
  const T& operator[](std::size_t i) const { return data_.get()[i]; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> data_;
  std::size_t size_ = 0;
};

// Per-search costs of the link search in dense arrays; a stamp tells this
// search's entries from earlier ones, so nothing is cleared between searches.
struct LinkSearchScratch {
  ZeroedArray<std::uint32_t> stamp;
  ZeroedArray<double> cost;
  ZeroedArray<std::uint32_t> parent;
  ZeroedArray<std::uint32_t> footprint_stamp;
  ZeroedArray<std::uint8_t> footprint_clear;
  std::uint32_t generation = 0;

  void begin(std::size_t cells);
};

// The offsets of one ring cut into runs of neighbouring samples, each with the
// box its offsets span: a run whose box lies over no uncut cell has no uncut
// sample and is skipped whole.
inline constexpr std::size_t kRingRuns = 16;
inline constexpr std::size_t kRunSamples = kRingSamples / kRingRuns;
struct RingRun {
  double min_x = 0.0;
  double max_x = 0.0;
  double min_y = 0.0;
  double max_y = 0.0;
};
struct RingRuns {
  RingRun whole;
  std::array<RingRun, kRingRuns> runs{};
};

// Where a point's cell coordinates are known to 2^-kPlaceBits of a cell (see
// place_of in the source), the cells of the ring samples about it follow in
// whole numbers: each offset, and each run of them, has the bounds of what it
// adds to the point's coordinates in those units, widened far past the
// rounding of the offsets, of the point and of the cell lookups.
inline constexpr int kPlaceBits = 20;
struct CellReach {
  std::int64_t x_lo = 0;
  std::int64_t x_hi = 0;
  std::int64_t y_lo = 0;
  std::int64_t y_hi = 0;
};
struct RingCells {
  std::vector<CellReach> samples;
  std::array<CellReach, kRingRuns> runs{};
  CellReach whole;
};

// One bit per cell, set where the cell is uncut, so that a box of cells is
// found free of uncut material in a few word reads. It exists only while a
// clearing run owns the grid (see UncutIndexScope) and every change of
// material goes through set_cell_state; without it every test samples the
// cells one by one, with the same answers.
struct UncutIndex {
  std::vector<std::uint64_t> bits;
  std::uint32_t words_per_row = 0;
  RingRuns footprint;
  RingRuns engagement;
  // Whether the grid's coordinates are small enough, in cells, for points to
  // be placed in whole units of 2^-kPlaceBits of a cell, and the rings' reach.
  bool placed = false;
  RingCells footprint_cells;
  RingCells engagement_cells;

  bool active() const { return words_per_row != 0; }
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
  UncutIndex uncut_index;
  // While the clearing cycles prune the frontier, the cells cleared or
  // visited since it was last pruned: of the cells it kept, only these can
  // have left it. None otherwise.
  std::vector<CellIndex>* left_frontier = nullptr;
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

// Builds grid.uncut_index from grid.material and the two rings.
void build_uncut_index(AdaptiveGrid& grid);

// Keeps the uncut index over the grid while it lives; the caller then changes
// material only through set_cell_state. Nested scopes share the outer one's.
class UncutIndexScope {
 public:
  explicit UncutIndexScope(AdaptiveGrid& grid);
  ~UncutIndexScope();
  UncutIndexScope(const UncutIndexScope&) = delete;
  UncutIndexScope& operator=(const UncutIndexScope&) = delete;

 private:
  AdaptiveGrid& grid_;
  bool owner_;
};

void set_cell_state(AdaptiveGrid& grid, CellIndex index, CellState state);

// Whether the cells that points of [x_lo, x_hi] x [y_lo, y_hi] can fall in
// are none, some or all uncut, a cell of margin absorbing the rounding of the
// samples; without the index, always `some`, which claims nothing.
enum class BoxUncut : std::uint8_t { none, some, all };
BoxUncut box_uncut(const AdaptiveGrid& grid, double x_lo, double x_hi, double y_lo, double y_hi);

// False only when no cell that a point of [x_lo, x_hi] x [y_lo, y_hi] can
// fall in is uncut: a cell of margin absorbs the rounding of the samples.
// Without the index, always true.
bool box_may_hold_uncut(const AdaptiveGrid& grid, double x_lo, double x_hi, double y_lo, double y_hi);

// std::floor(q), by a truncation where q is a non-negative value an int32
// holds (the cells of any grid), which is much the cheaper.
inline double grid_floor(double q) {
  if (q >= 0 && q < 2147483648.0) return static_cast<double>(static_cast<std::int32_t>(q));
  return std::floor(q);
}

// floor(offset / cell_size) by a multiplication; where the product lies so
// near a whole number that the two roundings could differ, the division
// itself decides, so the cell is always the one the division gives.
inline double cell_coordinate(double offset, double cell_size, double inverse) {
  const double q = offset * inverse;
  const double f = grid_floor(q);
  const double frac = q - f;
  if (frac < 1e-9 || frac > 1 - 1e-9) return std::floor(offset / cell_size);
  return f;
}

// The cell holding p, if p is on the grid. Inline: the ring tests look up
// hundreds of cells per cutter position.
inline std::optional<CellIndex> cell_of(const AdaptiveGrid& grid, const Point2D& p) {
  const double column = cell_coordinate(p.x - grid.origin_x, grid.cell_size, grid.inverse_cell_size);
  const double row = cell_coordinate(p.y - grid.origin_y, grid.cell_size, grid.inverse_cell_size);
  if (!(column >= 0 && column < grid.columns && row >= 0 && row < grid.rows)) return std::nullopt;
  return static_cast<CellIndex>(static_cast<std::uint32_t>(row) * grid.columns + static_cast<std::uint32_t>(column));
}

inline bool is_uncut_at(const AdaptiveGrid& grid, const Point2D& p) {
  const auto cell = cell_of(grid, p);
  return cell && grid.material[*cell] == CellState::Uncut;
}

Point2D cell_centre(const AdaptiveGrid& grid, CellIndex index);
bool in_centre_mask(const AdaptiveGrid& grid, const Point2D& p);
double centre_depth_at(const AdaptiveGrid& grid, const Point2D& p);

// Tests and cutting ---------------------------------------------------------------

void clear_swept_segment(AdaptiveGrid& grid, const Point2D& a, const Point2D& b);
bool is_frontier_cell(const AdaptiveGrid& grid, CellIndex index);
// The same for a cell whose row is known, which spares a division. Inline:
// every cycle asks it of each frontier cell.
inline bool is_frontier_cell_in_row(const AdaptiveGrid& grid, CellIndex index, std::uint32_t row) {
  if (grid.material[index] != CellState::Uncut) return false;
  const std::uint32_t column = index - row * grid.columns;
  return (column > 0 && grid.material[index - 1] == CellState::Cleared) ||
         (column + 1 < grid.columns && grid.material[index + 1] == CellState::Cleared) ||
         (row > 0 && grid.material[index - grid.columns] == CellState::Cleared) ||
         (row + 1 < grid.rows && grid.material[index + grid.columns] == CellState::Cleared);
}
unsigned footprint_uncut(const AdaptiveGrid& grid, const Point2D& p);
// footprint_uncut(p) > 0, stopping at the first uncut sample. The samples
// towards `hint` are looked at first, which changes only how soon an answer
// of true is found; a zero hint keeps the ring's own order.
bool footprint_touches_uncut(const AdaptiveGrid& grid, const Point2D& p, const Point2D& hint = {});
bool footprint_is_clear(const AdaptiveGrid& grid, const Point2D& anchor, const Point2D& p);

// Uncut engagement samples ahead of p along u, and the sum of their offsets.
struct ForwardMaterial {
  unsigned count = 0;
  Point2D sum;
};
ForwardMaterial forward_material(const AdaptiveGrid& grid, const Point2D& p, const Point2D& u);
// The same while the count stays within `limit`; past it, only that the count
// is larger (some count above the limit, and a partial sum).
ForwardMaterial forward_material_within(const AdaptiveGrid& grid, const Point2D& p, const Point2D& u, unsigned limit);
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
