#pragma once

// The texture-independent paths of relief machining: zig-zag raster lines
// over the panel, and the lift that puts any flat path onto the relief surface
// for one cutter. Panel coordinates: x from 0 to the width, y from 0 to the
// height, z the tool tip (0 the stock top, negative into the material).

#include <cstddef>
#include <vector>

#include "cam/relief/grid.hpp"
#include "cam/relief/job.hpp"
#include "common/result.hpp"
#include "parallel/parallel_map.hpp"

namespace carvolane {

struct ReliefPoint {
  double x = 0;
  double y = 0;
  double z = 0;
  bool operator==(const ReliefPoint&) const = default;
};

// Cut from the first point to the last; a list of paths is cut in its order.
using ReliefPath = std::vector<ReliefPoint>;

// Lines that cover a width × height panel at `angle_degrees` (0 along +X, 90
// along +Y), spread evenly from the lowest panel corner to the highest so that
// neighbours are never farther apart than `line_spacing`, and cut back and
// forth: even-numbered lines run along the angle, odd ones against it. Points
// along a line are at most `point_spacing` apart, z = 0. Lines that only touch
// a corner are left out but keep their number. Fails with the generation
// budget message, before any line is built, when lines × points per line
// (estimated from the panel diagonal) exceeds 2,000,000.
Result<std::vector<ReliefPath>> raster_lines(double width, double height, double angle_degrees, double line_spacing,
                                             double point_spacing);

// Gives every point the tip Z at which the cutter standing on it, widened by
// `margin`, touches the grid's cell bounds (-inf where no cell is in reach).
// Only z changes. Paths are lifted in contiguous chunks on at most
// `worker_cap` threads; the result is the same for any count.
void lift_paths_onto_surface(std::vector<ReliefPath>& paths, const ReliefHeightGrid& grid, double radius, double margin,
                             const ReliefCutter& cutter, std::size_t worker_cap = MAX_WORKERS);

// The finishing lift: every point's tip Z from the exact contact of the
// cutter with the sampled surface (relief_grid_surface_contact), then each
// segment checked at its middle, where the cutter may need to stand higher
// than the straight move between the ends (over a crest) or may reach lower
// (over a hollow): the middle is added, and its halves checked the same way,
// three times at most, when it lies more than kReliefChordTolerance off the
// chord. Returns the number of contact
// queries made. The result is the same for any worker count.
inline constexpr double kReliefChordTolerance = 0.001;
std::uint64_t lift_paths_onto_relief(std::vector<ReliefPath>& paths, const ReliefHeightGrid& grid, double radius,
                                     const ReliefCutter& cutter, std::size_t worker_cap = MAX_WORKERS);

// ---- Pattern contours ---------------------------------------------------------

// Closed paths at fixed distances from the texture's low-area boundaries and
// the panel edge, 0.65 x stepover apart, then the panel edge, then contours
// around any node no path passes close to. z = 0. Fails with the budget
// message before a budget is exceeded, or with the coverage message.
Result<std::vector<ReliefPath>> plan_pattern_contours(const ReliefJob& job, double point_spacing,
                                                      std::size_t worker_cap = MAX_WORKERS);

// Marching-triangle iso-lines of row-major node values at `level` (a node
// equal to the level is not below it), as chains resampled to at most
// `point_spacing`; closed chains repeat their first point. z = 0.
Result<std::vector<ReliefPath>> trace_iso_contours(const std::vector<double>& values, std::size_t columns,
                                                   std::size_t rows, double cx, double cy, double offset,
                                                   double point_spacing, double level);

// Drops points within 0.05 x point spacing of the simplified line, resamples
// to at most `point_spacing`, then orders the list nearest-first. z = 0.
Status simplify_and_resample_paths(std::vector<ReliefPath>& paths, double point_spacing);

// Greedy nearest-neighbour order from the first path's start, looking at most
// 512 paths ahead; a path may be reversed. The first path stays as it is.
void order_paths_nearest(std::vector<ReliefPath>& paths);

}  // namespace carvolane
