#pragma once

// The relief surface as a max-pyramid for cutter contact: per-cell upper
// bounds of the carved surface with maxima over 8 x 8 blocks, and the query
// for the lowest tip height at which a cutter standing at a point stays out of
// the bounded surface. Planning and the reach analysis ask one query per tool
// position, so the blocks let it skip most cells.
//
// One index order everywhere: row i runs along Y, column j along X; grid point
// (i, j) lies at (j dx, i dy), and cell (i, j) is stored at i (columns - 1) + j.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cam/relief/spec.hpp"
#include "cam/relief/textures.hpp"
#include "common/result.hpp"
#include "parallel/parallel_map.hpp"

namespace carvolane {

// ---- Grid --------------------------------------------------------------------

struct ReliefHeightGrid {
  std::vector<double> heights;    // columns x rows sample heights, row by row: the surface finishing rides on
  std::vector<double> cell_sag;   // per cell: how far the surface rises above its two facets (0 or more)
  std::vector<double> block_sag;  // maximum of cell_sag over each block
  std::vector<double> cell_max;   // (columns - 1) x (rows - 1), cell row by cell row
  std::vector<double> block_max;  // blocks_per_row x ceil((rows - 1) / 8); -inf where every cell is NaN
  std::uint64_t columns = 0;      // grid points along X
  std::uint64_t rows = 0;         // grid points along Y
  double dx = 0;
  double dy = 0;
  std::uint64_t blocks_per_row = 0;  // ceil((columns - 1) / 8)

  std::uint64_t cell_columns() const { return columns > 0 ? columns - 1 : 0; }
  std::uint64_t cell_rows() const { return rows > 0 ? rows - 1 : 0; }
  std::uint64_t block_rows() const { return (cell_rows() + 7) / 8; }
};

inline constexpr std::uint64_t kReliefGridMaxPoints = 1'500'000;
inline constexpr const char* kReliefGridTooLarge =
    "Relief is too large for this resolution. Increase surface resolution spacing or reduce panel size.";

// Samples the record's surface at a spacing no coarser than `spacing` that
// spans the panel exactly, then bounds every cell. The samples are kept: the
// finishing contact is exact on the surface they span, where the bounds
// would leave the finish standing by the slope times the cell size. Fails before allocating
// anything when the point count exceeds kReliefGridMaxPoints (or overflows).
// Points and cells are computed on at most `worker_cap` threads; the grid is
// the same for any count.
// With `heights_only` the cell bounds and sags are left empty: for the
// estimate, which lifts paths onto the samples and never asks for contact.
Result<ReliefHeightGrid> relief_height_grid(const ReliefSpec& spec, double spacing,
                                            std::size_t worker_cap = MAX_WORKERS, bool heights_only = false);

// What one cell's bound needs: the record, its texture frame, the point
// heights (row by row, `columns` a row) and the grid spacing.
struct ReliefGridSamples {
  const ReliefSpec* spec = nullptr;
  const ReliefTextureFrame* frame = nullptr;
  std::span<const double> heights;
  std::uint64_t columns = 0;
  double dx = 0;
  double dy = 0;
};

// Upper bound of the surface over cell (row i, column j): the highest corner,
// raised where the surface can rise between the points (the exact image
// minimum over the cell; the scallop crests, sharper than any spacing).
double relief_cell_upper_bound(const ReliefGridSamples& samples, std::uint64_t i, std::uint64_t j);

// ---- Cutters -----------------------------------------------------------------

struct ReliefCutter {
  enum class Kind : std::uint8_t { ball, tapered_ball, flat };
  Kind kind = Kind::ball;
  // Tapered ball only: the cutting diameter, tip radius and side angle
  // (degrees from the tool axis).
  double diameter = 0;
  double tip_radius = 0;
  double side_angle = 0;

  static ReliefCutter ball() { return {}; }
  static ReliefCutter flat() { return {Kind::flat, 0, 0, 0}; }
  static ReliefCutter tapered_ball(double diameter, double tip_radius, double side_angle) {
    return {Kind::tapered_ball, diameter, tip_radius, side_angle};
  }
  bool operator==(const ReliefCutter&) const = default;
};

// Height of the cutting surface above the tip at distance d from the axis;
// `radius` is the ball's. A tapered ball is +inf beyond its diameter.
double relief_cutter_profile(const ReliefCutter& cutter, double radius, double d);

// The same profile with its trigonometry done once, for many distances.
class ReliefCutterProfile {
 public:
  ReliefCutterProfile(const ReliefCutter& cutter, double radius);
  double operator()(double d) const;
  // True when no distance gives a negative height (any cutter of sound values).
  bool never_below_tip() const { return nonnegative_; }
  // The farthest distance from the axis at which the cutter cuts.
  double reach(double radius) const;
  // Where a plane rising at `slope` first meets the cutter: the distance from
  // the axis, uphill, at which the profile's slope equals the plane's (the
  // rim when it never does).
  double facet_distance(double slope, double radius) const;
  // Where a line at perpendicular distance e from the axis, rising at `slope`
  // along itself, first meets the cutter: the signed offset along the line
  // from its point nearest the axis (+-inf when only the rim can touch it).
  double edge_offset(double e, double slope, double radius) const;

 private:
  ReliefCutter::Kind kind_;
  bool nonnegative_ = true;
  double radius_ = 0, radius2_ = 0;
  double half_diameter_ = 0, tip_ = 0, tip2_ = 0, tangent_radius_ = 0, cone_slope_ = 0, shoulder_ = 0;
};

// ---- Contact -----------------------------------------------------------------

// Distance from (x, y) to the rectangle [xa, xb] x [ya, yb], less the margin,
// never negative: the distance the query compares with the radius.
double relief_grid_rect_distance(double x, double y, double xa, double xb, double ya, double yb, double margin);

// The lowest tip Z at which the cutter at (x, y), widened by `margin` all
// round, does not enter the bounded surface; -inf when no cell is in reach.
// Safe for any input: points far off the panel, NaN, huge radii.
double relief_grid_tool_contact(const ReliefHeightGrid& grid, double x, double y, double radius, double margin,
                                const ReliefCutter& cutter);

// The lowest tip Z at which the cutter at (x, y) does not enter the surface
// spanned by the sample heights, each cell split along its diagonal from
// (i, j) to (i + 1, j + 1) into two plane facets raised by the cell's sag
// (where the surface bulges above its chords, as the edge fade does): the
// cutter's true profile against every facet, edge and corner within
// `radius`. The cell bounds (with the sag) only prune. -inf when no cell is
// in reach. A cell with a sample that is not a number falls back to its bound.
double relief_grid_surface_contact(const ReliefHeightGrid& grid, double x, double y, double radius,
                                   const ReliefCutter& cutter);

}  // namespace carvolane
