#include "cam/relief/grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <limits>
#include <numbers>
#include <optional>

#include "cam/relief/counts.hpp"
#include "cam/relief/heightmap.hpp"
#include "cam/relief/spilling_buffer.hpp"
#include "common/cancellation.hpp"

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
    const double v = heightmap_min_in_rect(*spec.heightmap, x0 / spec.width, 1 - y0 / spec.height, x1 / spec.width,
                                           1 - y1 / spec.height);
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

Result<ReliefHeightGrid> relief_height_grid(const ReliefSpec& spec, double spacing, std::size_t worker_cap,
                                            bool heights_only) {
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
  // Each sample pass takes about as long as the next one (a surface height each).
  std::optional<ProgressSpan> phase;
  phase.emplace(0.0, 0.2);
  parallel_for_chunks_capped(
      heights,
      [&](std::size_t k, double& z) {
        check_cancelled();
        const std::uint64_t j = k % columns, i = k / columns;
        z = relief_surface_height(frame, static_cast<double>(j) * grid.dx, static_cast<double>(i) * grid.dy);
      },
      worker_cap);

  if (heights_only) {
    grid.heights = std::move(heights);
    return grid;
  }
  const ReliefGridSamples samples{&spec, &frame, heights, columns, grid.dx, grid.dy};
  const std::uint64_t cell_columns = columns - 1;
  grid.cell_max.assign((columns - 1) * (rows - 1), 0.0);
  phase.emplace(0.2, 0.5);
  parallel_for_chunks_capped(
      grid.cell_max,
      [&](std::size_t k, double& bound) {
        check_cancelled();
        bound = relief_cell_upper_bound(samples, k / cell_columns, k % cell_columns);
      },
      worker_cap);
  // The sag of each cell: the surface at its edge and diagonal midpoints
  // against the facets there. Linear facets miss a curved surface most at
  // those points.
  grid.cell_sag.assign(grid.cell_max.size(), 0.0);
  phase.emplace(0.5, 1.0);
  parallel_for_chunks_capped(
      grid.cell_sag,
      [&](std::size_t k, double& sag) {
        check_cancelled();
        const std::uint64_t i = k / cell_columns, j = k % cell_columns;
        const std::size_t p = i * columns + j;
        const double h00 = heights[p], h01 = heights[p + 1], h10 = heights[p + columns], h11 = heights[p + columns + 1];
        const double x0 = static_cast<double>(j) * grid.dx, y0 = static_cast<double>(i) * grid.dy;
        const auto lower = [&](double u, double v) { return h00 + u * (h01 - h00) + v * (h11 - h01); };
        const auto upper = [&](double u, double v) { return h00 + u * (h11 - h10) + v * (h10 - h00); };
        const auto rise = [&](double u, double v, double facet) {
          const double z = relief_surface_height(frame, x0 + u * grid.dx, y0 + v * grid.dy) - facet;
          if (z > sag) sag = z;  // NaN never raises
        };
        rise(0.5, 0, lower(0.5, 0));
        rise(1, 0.5, lower(1, 0.5));
        rise(0.5, 0.5, lower(0.5, 0.5));
        rise(0, 0.5, upper(0, 0.5));
        rise(0.5, 1, upper(0.5, 1));
      },
      worker_cap);
  grid.heights = std::move(heights);

  grid.block_max.assign(grid.blocks_per_row * grid.block_rows(), -kInf);
  grid.block_sag.assign(grid.block_max.size(), 0.0);
  for (std::uint64_t i = 0; i + 1 < rows; ++i) {
    double* block_row = grid.block_max.data() + (i / 8) * grid.blocks_per_row;
    double* sag_row = grid.block_sag.data() + (i / 8) * grid.blocks_per_row;
    const double* cells = grid.cell_max.data() + i * cell_columns;
    const double* sags = grid.cell_sag.data() + i * cell_columns;
    for (std::uint64_t j = 0; j < cell_columns; ++j) {
      double& block = block_row[j / 8];
      if (cells[j] > block) block = cells[j];  // NaN never raises
      if (sags[j] > sag_row[j / 8]) sag_row[j / 8] = sags[j];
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

double ReliefCutterProfile::reach(double radius) const {
  return kind_ == ReliefCutter::Kind::tapered_ball ? std::min(radius, half_diameter_) : radius;
}

double ReliefCutterProfile::facet_distance(double slope, double radius) const {
  const double rim = reach(radius);
  if (!(slope > 0)) return 0;
  switch (kind_) {
    case ReliefCutter::Kind::flat: return rim;
    case ReliefCutter::Kind::ball: return std::min(radius_ * slope / std::sqrt(1 + slope * slope), rim);
    case ReliefCutter::Kind::tapered_ball:
      // The tip sphere's slope reaches the cone's at the tangent circle;
      // a plane steeper than the cone meets only the rim.
      if (slope < cone_slope_) return std::min(tip_ * slope / std::sqrt(1 + slope * slope), rim);
      return rim;
  }
  return rim;
}

double ReliefCutterProfile::edge_offset(double e, double slope, double radius) const {
  (void)radius;
  // A level line touches first where it comes nearest the axis.
  if (!(slope != 0)) return 0;
  const double sign = slope > 0 ? 1 : -1;
  const double m = std::abs(slope);
  switch (kind_) {
    case ReliefCutter::Kind::flat: return sign * kInf;
    case ReliefCutter::Kind::ball: {
      const double chord = std::sqrt(std::max(radius2_ - e * e, 0.0));
      return sign * chord * m / std::sqrt(1 + m * m);
    }
    case ReliefCutter::Kind::tapered_ball: {
      if (e < tip_) {
        const double chord = std::sqrt(std::max(tip2_ - e * e, 0.0));
        const double s = chord * m / std::sqrt(1 + m * m);
        if (std::hypot(e, s) <= tangent_radius_) return sign * s;
      }
      // On the cone the profile rises at cone_slope_ per unit of distance.
      const double k = m / cone_slope_;
      if (!(k < 1)) return sign * kInf;
      return sign * e * k / std::sqrt(1 - k * k);
    }
  }
  return 0;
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

  SpillingBuffer<Candidate, 48> candidates;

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
      candidates.push({bound, bi, bj});
    }
  }

  Candidate* first = candidates.data();
  const std::size_t count = candidates.size();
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

// ---- Surface contact ---------------------------------------------------------

namespace {

struct Vertex {
  double x, y, z;
};

// The highest tip a cutter at (x, y) needs over one edge of a facet: the
// cutter's height over the edge is h(s) - p(|q(s) - c|), concave in s, so
// the best point is the cutter's touching point clamped to the part of the
// edge inside the rim.
double edge_contact(const ReliefCutterProfile& profile, double radius, double rim, double x, double y, const Vertex& a,
                    const Vertex& b) {
  const double wx = b.x - a.x, wy = b.y - a.y;
  const double length = std::sqrt(wx * wx + wy * wy);
  if (!(length > 0)) return -kInf;
  const double ux = wx / length, uy = wy / length;
  const double foot = (x - a.x) * ux + (y - a.y) * uy;
  const double e = std::abs((x - a.x) * uy - (y - a.y) * ux);
  if (!(e <= rim)) return -kInf;
  const double half_chord = std::sqrt(std::max(rim * rim - e * e, 0.0));
  const double lo = std::max(0.0, foot - half_chord), hi = std::min(length, foot + half_chord);
  if (!(lo <= hi)) return -kInf;
  const double slope = (b.z - a.z) / length;
  const double s = std::clamp(foot + profile.edge_offset(e, slope, radius), lo, hi);
  const double d = std::min(std::hypot(e, s - foot), rim);
  return a.z + slope * s - profile(d);
}

// The same over a whole facet: the plane's touching point when it lies in
// the triangle (the highest over the whole disk, so over the triangle too),
// else the best of the three edges, since a concave function whose peak lies
// outside a convex domain peaks on its boundary; within the disk that
// boundary is the triangle's edges.
double facet_contact(const ReliefCutterProfile& profile, double radius, double rim, double x, double y, const Vertex& a,
                     const Vertex& b, const Vertex& c, double gx, double gy, double dx, double dy, bool upper) {
  const double slope = std::hypot(gx, gy);
  const double d = profile.facet_distance(slope, radius);
  const double px = slope > 0 ? x + d * gx / slope : x, py = slope > 0 ? y + d * gy / slope : y;
  // Cell coordinates from the corner a both facets share: the lower facet
  // holds 0 <= v <= u <= 1, the upper 0 <= u <= v <= 1.
  const double u = (px - a.x) / dx, v = (py - a.y) / dy;
  const bool inside = upper ? (u >= 0 && u <= v && v <= 1) : (v >= 0 && v <= u && u <= 1);
  if (inside) return a.z + gx * (px - a.x) + gy * (py - a.y) - profile(d);
  double best = edge_contact(profile, radius, rim, x, y, a, b);
  best = std::max(best, edge_contact(profile, radius, rim, x, y, b, c));
  best = std::max(best, edge_contact(profile, radius, rim, x, y, c, a));
  return best;
}

}  // namespace

double relief_grid_surface_contact(const ReliefHeightGrid& grid, double x, double y, double radius,
                                   const ReliefCutter& cutter) {
  const std::uint64_t cell_columns = grid.cell_columns();
  // A grid without its samples only has its bounds to offer.
  if (grid.heights.size() != grid.columns * grid.rows || grid.cell_sag.size() != grid.cell_max.size() ||
      grid.block_sag.size() != grid.block_max.size()) {
    return relief_grid_tool_contact(grid, x, y, radius, 0, cutter);
  }
  if (cell_columns == 0 || grid.cell_rows() == 0) return -kInf;
  const ReliefCutterProfile profile(cutter, radius);
  const double rim = profile.reach(radius);
  if (!(rim >= 0)) return -kInf;
  const Range cols = cell_range(x - rim, x + rim, grid.dx, cell_columns);
  const Range rows = cell_range(y - rim, y + rim, grid.dy, grid.cell_rows());
  if (cols.lo > cols.hi || rows.lo > rows.hi) return -kInf;

  std::vector<Candidate> candidates;
  const double block_w = 8 * grid.dx, block_h = 8 * grid.dy;
  for (std::uint64_t bi = rows.lo / 8; bi <= rows.hi / 8; ++bi) {
    const double ya = static_cast<double>(bi) * block_h;
    for (std::uint64_t bj = cols.lo / 8; bj <= cols.hi / 8; ++bj) {
      const double xa = static_cast<double>(bj) * block_w;
      const double d = relief_grid_rect_distance(x, y, xa, xa + block_w, ya, ya + block_h, 0);
      if (!(d <= rim)) continue;
      const std::uint64_t b = bi * grid.blocks_per_row + bj;
      double bound = grid.block_max[b] + grid.block_sag[b] - profile(d);
      if (std::isnan(bound)) bound = kInf;
      candidates.push_back({bound, bi, bj});
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::strong_order(a.bound, b.bound) == std::strong_ordering::greater;
  });

  const std::uint64_t columns = grid.columns;
  double result = -kInf;
  std::uint64_t seed_i = rows.hi + 1, seed_j = cols.hi + 1;
  const auto visit = [&](std::uint64_t i, std::uint64_t j) {
    const double y0 = static_cast<double>(i) * grid.dy, y1 = static_cast<double>(i + 1) * grid.dy;
    const double x0 = static_cast<double>(j) * grid.dx, x1 = static_cast<double>(j + 1) * grid.dx;
    const double d = relief_grid_rect_distance(x, y, x0, x1, y0, y1, 0);
    if (!(d <= rim)) return;
    const double sag = grid.cell_sag[i * cell_columns + j];
    const double bound = grid.cell_max[i * cell_columns + j] + sag - profile(d);
    // The facets lie under the cell's bound, and the profile only rises
    // away from the axis, so a cell whose bound cannot raise the result
    // has no facet that can.
    if (!(bound > result) && !std::isnan(bound)) return;
    const std::size_t k = i * columns + j;
    const double h00 = grid.heights[k], h01 = grid.heights[k + 1];
    const double h10 = grid.heights[k + columns], h11 = grid.heights[k + columns + 1];
    if (std::isnan(h00) || std::isnan(h01) || std::isnan(h10) || std::isnan(h11)) {
      if (bound > result) result = bound;
      return;
    }
    const Vertex v00{x0, y0, h00}, v01{x1, y0, h01}, v10{x0, y1, h10}, v11{x1, y1, h11};
    // Lower facet (v00, v01, v11) and upper facet (v00, v11, v10).
    const double lower = facet_contact(profile, radius, rim, x, y, v00, v01, v11, (h01 - h00) / grid.dx,
                                       (h11 - h01) / grid.dy, grid.dx, grid.dy, false);
    const double upper = facet_contact(profile, radius, rim, x, y, v00, v11, v10, (h11 - h10) / grid.dx,
                                       (h10 - h00) / grid.dy, grid.dx, grid.dy, true);
    result = std::max({result, lower + sag, upper + sag});
  };
  // The cell under the axis first: it sets a high result early, so the
  // bounds prune most of the others. The maximum does not depend on the order.
  if (x >= 0 && y >= 0) {
    const std::uint64_t j = relief_saturating_count(std::floor(x / grid.dx));
    const std::uint64_t i = relief_saturating_count(std::floor(y / grid.dy));
    if (i >= rows.lo && i <= rows.hi && j >= cols.lo && j <= cols.hi) {
      seed_i = i, seed_j = j;
      visit(i, j);
    }
  }
  for (const Candidate& block : candidates) {
    if (!(block.bound > result)) break;
    const std::uint64_t i_end = std::min(8 * block.bi + 7, rows.hi);
    const std::uint64_t j_end = std::min(8 * block.bj + 7, cols.hi);
    for (std::uint64_t i = std::max(8 * block.bi, rows.lo); i <= i_end; ++i) {
      for (std::uint64_t j = std::max(8 * block.bj, cols.lo); j <= j_end; ++j) {
        if (i != seed_i || j != seed_j) visit(i, j);
      }
    }
  }
  return result;
}

}  // namespace carvolane
