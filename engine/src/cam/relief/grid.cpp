#include "cam/relief/grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <limits>
#include <numbers>

#include "cam/relief/counts.hpp"
#include "cam/relief/heightmap.hpp"

namespace carvolane {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The same clamp and smoothstep as the surface's edge fade.
double clamp01(double t) { return t > 0 ? (t < 1 ? t : 1) : 0; }
double smooth(double t) { return t * t * (3 - 2 * t); }

// max(b, v) where a NaN on either side never wins over a number.
double raise(double b, double v) {
  if (std::isnan(v)) return b;
  if (std::isnan(b)) return v;
  return v > b ? v : b;
}

// Grid points along a side of `length` at no more than `spacing` apart. A
// panel narrower than one spacing, or a degenerate spacing, still gets one
// cell, so dx and dy are never a division by zero.
std::uint64_t points_along(double length, double spacing) {
  const std::uint64_t steps = relief_saturating_count(std::ceil(length / spacing));
  return relief_saturating_add(std::max<std::uint64_t>(steps, 1), 1);
}

// Cell index range [lo, hi] covering [a, b] along one axis with `cells`
// cells of size `step`; empty (lo > hi) when nothing of it lies on the grid.
struct Range {
  std::uint64_t lo = 1;
  std::uint64_t hi = 0;
};
Range cell_range(double a, double b, double step, std::uint64_t cells) {
  if (cells == 0) return {};
  const std::uint64_t lo = relief_saturating_count(std::floor(a / step));
  const std::uint64_t hi = std::min(relief_saturating_count(std::floor(b / step)), cells - 1);
  return {lo, hi};
}

struct Candidate {
  double bound;
  std::uint64_t bi;
  std::uint64_t bj;
};

}  // namespace

// ---- Grid --------------------------------------------------------------------

double relief_cell_upper_bound(const ReliefGridSamples& samples, std::uint64_t i, std::uint64_t j) {
  const ReliefSpec& spec = *samples.spec;
  const std::uint64_t c = samples.columns;
  const std::size_t k = i * c + j;
  double b = kNaN;
  for (const double corner :
       {samples.heights[k], samples.heights[k + 1], samples.heights[k + c], samples.heights[k + c + 1]}) {
    b = raise(b, corner);
  }

  const double x0 = static_cast<double>(j) * samples.dx, x1 = static_cast<double>(j + 1) * samples.dx;
  const double y0 = static_cast<double>(i) * samples.dy, y1 = static_cast<double>(i + 1) * samples.dy;
  // The smallest fade the surface reaches inside the cell.
  double fade = 1;
  if (spec.border > 0) {
    const double g = std::min({x0, spec.width - x1, y0, spec.height - y1});
    fade = smooth(clamp01(g / spec.border));
  }

  if (spec.heightmap && spec.heightmap->image) {
    const double v = heightmap_min_in_rect(*spec.heightmap, x0 / spec.width, 1 - y0 / spec.height,
                                           x1 / spec.width, 1 - y1 / spec.height);
    b = raise(b, -spec.depth * v * fade);
  }

  if (spec.pattern == ReliefPattern::scallop) {
    // The crests are where the two nearest cells meet; anywhere in the cell
    // F1 is at most h larger and F2 at most h smaller than at its centre.
    const auto [u, v] = relief_texture_coordinates(*samples.frame, (static_cast<double>(j) + 0.5) * samples.dx,
                                                   (static_cast<double>(i) + 0.5) * samples.dy);
    const ReliefCellDistances f = relief_cell_distances(*samples.frame, u, v);
    const double h = std::hypot(samples.dx, samples.dy) / (2 * spec.scale);
    const double t = h < f.f2 ? 1 - (f.f1 + h) / (f.f2 - h) : 0;
    b = raise(b, -spec.depth * smooth(clamp01(t)) * fade);
  }
  return b;
}

Result<ReliefHeightGrid> relief_height_grid(const ReliefSpec& spec, double spacing, std::size_t worker_cap) {
  const std::uint64_t columns = points_along(spec.width, spacing);
  const std::uint64_t rows = points_along(spec.height, spacing);
  const std::uint64_t points = relief_saturating_mul(columns, rows);
  if (points > kReliefGridMaxPoints) return fail(kReliefGridTooLarge);

  ReliefHeightGrid grid;
  grid.columns = columns;
  grid.rows = rows;
  grid.dx = spec.width / static_cast<double>(columns - 1);
  grid.dy = spec.height / static_cast<double>(rows - 1);
  grid.blocks_per_row = (columns - 1 + 7) / 8;

  const ReliefTextureFrame frame = relief_texture_frame(spec);
  std::vector<double> heights(points);
  parallel_for_chunks_capped(
      heights,
      [&](std::size_t k, double& z) {
        const std::uint64_t j = k % columns, i = k / columns;
        z = relief_surface_height(frame, static_cast<double>(j) * grid.dx, static_cast<double>(i) * grid.dy);
      },
      worker_cap);

  const ReliefGridSamples samples{&spec, &frame, heights, columns, grid.dx, grid.dy};
  const std::uint64_t cell_columns = columns - 1;
  grid.cell_max.assign((columns - 1) * (rows - 1), 0.0);
  parallel_for_chunks_capped(
      grid.cell_max,
      [&](std::size_t k, double& bound) {
        bound = relief_cell_upper_bound(samples, k / cell_columns, k % cell_columns);
      },
      worker_cap);
  heights = {};

  grid.block_max.assign(grid.blocks_per_row * grid.block_rows(), -kInf);
  for (std::uint64_t i = 0; i + 1 < rows; ++i) {
    double* block_row = grid.block_max.data() + (i / 8) * grid.blocks_per_row;
    const double* cells = grid.cell_max.data() + i * cell_columns;
    for (std::uint64_t j = 0; j < cell_columns; ++j) {
      double& block = block_row[j / 8];
      if (cells[j] > block) block = cells[j];  // NaN never raises
    }
  }
  return grid;
}

// ---- Cutters -----------------------------------------------------------------

ReliefCutterProfile::ReliefCutterProfile(const ReliefCutter& cutter, double radius)
    : kind_(cutter.kind), radius_(radius), radius2_(radius * radius) {
  if (kind_ == ReliefCutter::Kind::ball) nonnegative_ = radius >= 0;
  if (kind_ != ReliefCutter::Kind::tapered_ball) return;
  nonnegative_ = cutter.tip_radius >= 0 && cutter.side_angle > 0 && cutter.side_angle <= 90;
  const double alpha = cutter.side_angle * std::numbers::pi / 180;
  half_diameter_ = cutter.diameter / 2;
  tip_ = cutter.tip_radius;
  tip2_ = tip_ * tip_;
  tangent_radius_ = tip_ * std::cos(alpha);
  cone_slope_ = 1 / std::tan(alpha);
  shoulder_ = tip_ * (1 - std::sin(alpha));
}

double ReliefCutterProfile::operator()(double d) const {
  switch (kind_) {
    case ReliefCutter::Kind::ball: return radius_ - std::sqrt(std::max(radius2_ - d * d, 0.0));
    case ReliefCutter::Kind::flat: return 0;
    case ReliefCutter::Kind::tapered_ball:
      if (d > half_diameter_) return kInf;
      if (d <= tangent_radius_) return tip_ - std::sqrt(std::max(tip2_ - d * d, 0.0));
      return (d - tangent_radius_) * cone_slope_ + shoulder_;
  }
  return kInf;
}

double relief_cutter_profile(const ReliefCutter& cutter, double radius, double d) {
  return ReliefCutterProfile(cutter, radius)(d);
}

// ---- Contact -----------------------------------------------------------------

double relief_grid_rect_distance(double x, double y, double xa, double xb, double ya, double yb, double margin) {
  const double ax = std::max({xa - x, x - xb, 0.0});
  const double ay = std::max({ya - y, y - yb, 0.0});
  // The plain root is several times faster than hypot; only a sum too large
  // for a double needs hypot's scaling.
  const double squared = ax * ax + ay * ay;
  const double distance = squared <= std::numeric_limits<double>::max() ? std::sqrt(squared) : std::hypot(ax, ay);
  return std::max(distance - margin, 0.0);
}

double relief_grid_tool_contact(const ReliefHeightGrid& grid, double x, double y, double radius, double margin,
                                const ReliefCutter& cutter) {
  const double reach = radius + margin;
  const std::uint64_t cell_columns = grid.cell_columns();
  const Range cols = cell_range(x - reach, x + reach, grid.dx, cell_columns);
  const Range rows = cell_range(y - reach, y + reach, grid.dy, grid.cell_rows());
  if (cols.lo > cols.hi || rows.lo > rows.hi) return -kInf;

  // A handful of blocks lie under a cutter at planning spacings; a larger
  // footprint spills to the heap.
  std::array<Candidate, 48> inline_candidates;
  std::vector<Candidate> spilled;
  std::size_t count = 0;
  auto push = [&](const Candidate& c) {
    if (count < inline_candidates.size()) {
      inline_candidates[count] = c;
    } else {
      if (spilled.empty()) spilled.assign(inline_candidates.begin(), inline_candidates.end());
      spilled.push_back(c);
    }
    ++count;
  };

  const ReliefCutterProfile profile(cutter, radius);
  const double block_w = 8 * grid.dx, block_h = 8 * grid.dy;
  for (std::uint64_t bi = rows.lo / 8; bi <= rows.hi / 8; ++bi) {
    const double ya = static_cast<double>(bi) * block_h;
    for (std::uint64_t bj = cols.lo / 8; bj <= cols.hi / 8; ++bj) {
      const double xa = static_cast<double>(bj) * block_w;
      const double d = relief_grid_rect_distance(x, y, xa, xa + block_w, ya, ya + block_h, margin);
      if (!(d <= radius)) continue;
      double bound = grid.block_max[bi * grid.blocks_per_row + bj] - profile(d);
      // A bound that cannot be ordered must still be searched.
      if (std::isnan(bound)) bound = kInf;
      push({bound, bi, bj});
    }
  }

  Candidate* first = count <= inline_candidates.size() ? inline_candidates.data() : spilled.data();
  std::sort(first, first + count, [](const Candidate& a, const Candidate& b) {
    return std::strong_order(a.bound, b.bound) == std::strong_ordering::greater;
  });

  const bool skip_low_cells = profile.never_below_tip();
  double result = -kInf;
  // The cell under the axis is one of the candidates; starting from it lets
  // the search stop sooner without changing the maximum.
  if (count > 0) {
    const std::uint64_t j = std::min(relief_saturating_count(std::floor(x / grid.dx)), cell_columns - 1);
    const std::uint64_t i = std::min(relief_saturating_count(std::floor(y / grid.dy)), grid.cell_rows() - 1);
    const double xa = static_cast<double>(j) * grid.dx, ya = static_cast<double>(i) * grid.dy;
    const double d = relief_grid_rect_distance(x, y, xa, xa + grid.dx, ya, ya + grid.dy, margin);
    if (i >= rows.lo && i <= rows.hi && j >= cols.lo && j <= cols.hi && d <= radius) {
      const double z = grid.cell_max[i * cell_columns + j] - profile(d);
      if (z > result) result = z;
    }
  }
  for (std::size_t n = 0; n < count; ++n) {
    const Candidate& block = first[n];
    if (!(block.bound > result)) break;
    const std::uint64_t i_end = std::min(8 * block.bi + 7, rows.hi);
    const std::uint64_t j_end = std::min(8 * block.bj + 7, cols.hi);
    for (std::uint64_t i = std::max(8 * block.bi, rows.lo); i <= i_end; ++i) {
      const double ya = static_cast<double>(i) * grid.dy;
      const double* cells = grid.cell_max.data() + i * cell_columns;
      for (std::uint64_t j = std::max(8 * block.bj, cols.lo); j <= j_end; ++j) {
        // A cell no higher than the result cannot raise it when the cutter
        // surface never dips below its tip; most cells end here.
        if (skip_low_cells && !(cells[j] > result)) continue;
        const double xa = static_cast<double>(j) * grid.dx;
        const double d = relief_grid_rect_distance(x, y, xa, xa + grid.dx, ya, ya + grid.dy, margin);
        if (!(d <= radius)) continue;
        const double z = cells[j] - profile(d);
        if (z > result) result = z;  // NaN leaves it
      }
    }
  }
  return result;
}

}  // namespace carvolane
