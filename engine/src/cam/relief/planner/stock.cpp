#include "cam/relief/planner/stock.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <limits>

#include "cam/relief/planner/budget.hpp"
#include "cam/relief/spilling_buffer.hpp"

namespace carvolane {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Distance from (x, y) to [xa, xb] x [ya, yb], less the margin, never
// negative. A plain root, not hypot: it runs for every block of a window, and
// a square that overflows only makes a far block farther.
double rect_distance(double x, double y, double xa, double xb, double ya, double yb, double margin) {
  const double gx = std::max({xa - x, x - xb, 0.0});
  const double gy = std::max({ya - y, y - yb, 0.0});
  return std::max(std::sqrt(gx * gx + gy * gy) - margin, 0.0);
}

// Cells lo..hi of one axis that the interval [a, b] (in mm) meets, clamped to
// the cells that exist; false when none does. Far-away and non-finite
// intervals saturate instead of overflowing the conversion.
bool cell_range(double a, double b, double spacing, std::uint64_t cells, std::uint64_t& lo, std::uint64_t& hi) {
  if (cells == 0 || std::isnan(a) || std::isnan(b)) return false;
  const std::int64_t first = std::max<std::int64_t>(relief_saturating_index(std::floor(a / spacing)), 0);
  const std::int64_t last = relief_saturating_index(std::floor(b / spacing));
  const auto top = static_cast<std::int64_t>(std::min<std::uint64_t>(cells - 1, INT64_MAX));
  if (last < 0 || first > top || first > last) return false;
  lo = static_cast<std::uint64_t>(first);
  hi = static_cast<std::uint64_t>(std::min(last, top));
  return true;
}

}  // namespace

ReliefStock::ReliefStock(const ReliefHeightGrid& grid)
    : cell_columns_(grid.cell_columns()),
      cell_rows_(grid.cell_rows()),
      blocks_per_row_((grid.cell_columns() + 7) / 8),
      block_rows_((grid.cell_rows() + 7) / 8),
      dx_(grid.dx),
      dy_(grid.dy),
      cells_(grid.cell_columns() * grid.cell_rows(), 0.0),
      blocks_(blocks_per_row_ * block_rows_, 0.0) {}

ReliefStock::Window ReliefStock::window(double x, double y, double reach) const {
  Window w;
  w.empty = !cell_range(x - reach, x + reach, dx_, cell_columns_, w.column_lo, w.column_hi) ||
            !cell_range(y - reach, y + reach, dy_, cell_rows_, w.row_lo, w.row_hi);
  return w;
}

Status ReliefStock::charge(std::uint64_t visits) {
  work_ = relief_saturating_add(work_, visits);
  if (work_ > kReliefStockWorkBudget) return fail(kReliefBudgetMessage);
  return ok_status();
}

double ReliefStock::contact_height(double x, double y, double radius, double margin, const Window& w,
                                   double threshold) const {
  if (w.empty) return -kInf;
  const ReliefCutterProfile profile(cutter_, radius);
  struct Candidate {
    double bound;
    std::uint64_t bi, bj;
  };
  SpillingBuffer<Candidate, 48> candidates;
  for (std::uint64_t bi = w.row_lo / 8; bi <= w.row_hi / 8; ++bi) {
    for (std::uint64_t bj = w.column_lo / 8; bj <= w.column_hi / 8; ++bj) {
      // The block's own cells: the last block of a row or column may be short.
      const double xa = static_cast<double>(8 * bj) * dx_;
      const double xb = static_cast<double>(std::min(8 * bj + 8, cell_columns_)) * dx_;
      const double ya = static_cast<double>(8 * bi) * dy_;
      const double yb = static_cast<double>(std::min(8 * bi + 8, cell_rows_)) * dy_;
      const double g = rect_distance(x, y, xa, xb, ya, yb, margin);
      if (!(g <= radius)) continue;
      candidates.push({blocks_[bi * blocks_per_row_ + bj] - profile(g), bi, bj});
    }
  }
  // Blocks are taken highest bound first. A heap orders only as many as the
  // search takes: a query that answers at its first cell costs one pass over
  // the blocks, not a sort of them.
  Candidate* first = candidates.data();
  const std::size_t count = candidates.size();
  const auto lower = [](const Candidate& a, const Candidate& b) {
    return std::is_lt(std::strong_order(a.bound, b.bound));
  };
  std::make_heap(first, first + count, lower);

  double result = -kInf;
  for (std::size_t left = count; left > 0; --left) {
    std::pop_heap(first, first + left, lower);
    const Candidate c = first[left - 1];
    if (!(result < c.bound)) break;
    const std::uint64_t row_end = std::min(8 * c.bi + 7, w.row_hi);
    const std::uint64_t column_end = std::min(8 * c.bj + 7, w.column_hi);
    for (std::uint64_t i = std::max(8 * c.bi, w.row_lo); i <= row_end; ++i) {
      const double ya = static_cast<double>(i) * dy_;
      for (std::uint64_t j = std::max(8 * c.bj, w.column_lo); j <= column_end; ++j) {
        const double xa = static_cast<double>(j) * dx_;
        const double g = rect_distance(x, y, xa, xa + dx_, ya, ya + dy_, margin);
        if (!(g <= radius)) continue;
        result = std::max(result, cells_[i * cell_columns_ + j] - profile(g));
        if (result > threshold) return result;
      }
    }
  }
  return result;
}

Result<bool> ReliefStock::is_clear_at(const ReliefPoint& p, double radius, double margin, double threshold) {
  const Window w = window(p.x, p.y, radius + margin);
  // A query that misses the panel still counts, so no loop of them is free.
  if (Status charged = charge(std::max<std::uint64_t>(w.cells(), 1)); !charged) return charged.failure();
  return contact_height(p.x, p.y, radius, margin, w, threshold) <= threshold;
}

Result<double> ReliefStock::top_at(const ReliefPoint& p, double radius, double margin) {
  const Window w = window(p.x, p.y, radius + margin);
  if (Status charged = charge(std::max<std::uint64_t>(w.cells(), 1)); !charged) return charged.failure();
  return contact_height(p.x, p.y, radius, margin, w, kInf);
}

Status ReliefStock::cut_segment(const ReliefPoint& p0, const ReliefPoint& p1, double radius) {
  std::uint64_t column_lo = 0, column_hi = 0, row_lo = 0, row_hi = 0;
  if (!cell_range(std::min(p0.x, p1.x) - radius, std::max(p0.x, p1.x) + radius, dx_, cell_columns_, column_lo,
                  column_hi) ||
      !cell_range(std::min(p0.y, p1.y) - radius, std::max(p0.y, p1.y) + radius, dy_, cell_rows_, row_lo, row_hi)) {
    return ok_status();
  }
  const std::uint64_t count = relief_saturating_mul(row_hi - row_lo + 1, column_hi - column_lo + 1);
  if (Status charged = charge(count); !charged) return charged;

  const double vx = p1.x - p0.x, vy = p1.y - p0.y, vz = p1.z - p0.z;
  const double length2 = vx * vx + vy * vy;
  const double half_diagonal = std::hypot(dx_, dy_) / 2;
  const ReliefCutterProfile profile(cutter_, radius);
  std::vector<std::uint64_t> touched;
  for (std::uint64_t i = row_lo; i <= row_hi; ++i) {
    const double ya = static_cast<double>(i) * dy_, yb = ya + dy_;
    const double cy = (static_cast<double>(i) + 0.5) * dy_;
    for (std::uint64_t j = column_lo; j <= column_hi; ++j) {
      const double xa = static_cast<double>(j) * dx_, xb = xa + dx_;
      const double cx = (static_cast<double>(j) + 0.5) * dx_;
      const double q = length2 <= 1e-18 ? 0.0 : std::clamp(((cx - p0.x) * vx + (cy - p0.y) * vy) / length2, 0.0, 1.0);
      const double qx = p0.x + q * vx, qy = p0.y + q * vy;
      if (std::hypot(cx - qx, cy - qy) > radius + half_diagonal) continue;
      double& height = cells_[i * cell_columns_ + j];
      const double z = p0.z + q * vz;
      if (!(z < height)) continue;
      // The whole cell must lie under the cutter, so its farthest corner counts.
      const double u =
          std::hypot(std::max(std::abs(qx - xa), std::abs(qx - xb)), std::max(std::abs(qy - ya), std::abs(qy - yb)));
      if (u > radius) continue;
      const double lowered = z + profile(u);
      if (lowered < height) {
        height = lowered;
        const std::uint64_t block = (i / 8) * blocks_per_row_ + j / 8;
        if (std::find(touched.begin(), touched.end(), block) == touched.end()) touched.push_back(block);
      }
    }
  }
  for (std::uint64_t block : touched) {
    const std::uint64_t bi = block / blocks_per_row_, bj = block % blocks_per_row_;
    double top = -kInf;
    for (std::uint64_t i = 8 * bi; i < std::min(8 * bi + 8, cell_rows_); ++i) {
      for (std::uint64_t j = 8 * bj; j < std::min(8 * bj + 8, cell_columns_); ++j) {
        top = std::max(top, cells_[i * cell_columns_ + j]);
      }
    }
    blocks_[block] = top;
  }
  return ok_status();
}

}  // namespace carvolane
