#include "geometry/point_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/total_order.hpp"

namespace carvolane {
namespace {

// floor((v - origin) / cell) clamped to [0, count - 1]; NaN goes to 0.
std::uint64_t cell_index(double v, double origin, double cell, std::uint64_t count) {
  const double c = std::floor((v - origin) / cell);
  if (!(c >= 0.0)) return 0;
  if (c >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<std::uint64_t>(c);
}

}  // namespace

bool GridCandidateAfter::operator()(const GridCandidate& a, const GridCandidate& b) const {
  const auto ka = total_order_key(a.distance);
  const auto kb = total_order_key(b.distance);
  if (ka != kb) return ka > kb;
  return a.index > b.index;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the caller's points go once the grid holds its copy
PointGrid build_point_grid(std::vector<Point2D> points, std::optional<std::pair<Point2D, Point2D>> bounds) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Point2D lo{inf, inf};
  Point2D hi{-inf, -inf};
  if (bounds) {
    lo = bounds->first;
    hi = bounds->second;
  }
  for (const Point2D& p : points) {
    lo.x = std::fmin(lo.x, p.x);
    lo.y = std::fmin(lo.y, p.y);
    hi.x = std::fmax(hi.x, p.x);
    hi.y = std::fmax(hi.y, p.y);
  }
  // An empty or inverted box, and one that is not finite (a point at infinity),
  // become a single point at the origin: every point then falls into the edge
  // cells and the grid stays as small as its point count.
  if (!(hi.x >= lo.x) || !(hi.y >= lo.y) || !std::isfinite(hi.x - lo.x) || !std::isfinite(hi.y - lo.y)) {
    lo = Point2D{0.0, 0.0};
    hi = Point2D{0.0, 0.0};
  }
  const double w = hi.x - lo.x;
  const double h = hi.y - lo.y;
  const double n = points.empty() ? 1.0 : static_cast<double>(points.size());
  double cell = std::max(std::sqrt(w * h / n), std::max(w, h) / n);
  cell = std::max(cell, 1e-6);

  PointGrid grid;
  grid.origin = lo;
  grid.cell_size = cell;
  // cell >= max(w, h) / n keeps both counts at most n + 1, and cell² >= w h / n
  // keeps their product near n.
  grid.columns = static_cast<std::uint64_t>(std::floor(w / cell)) + 1;
  grid.rows = static_cast<std::uint64_t>(std::floor(h / cell)) + 1;
  grid.buckets.resize(grid.columns * grid.rows);
  grid.points.reserve(points.size());
  for (const Point2D& p : points) point_grid_insert(grid, p.x, p.y);
  return grid;
}

std::uint64_t point_grid_insert(PointGrid& grid, double x, double y) {
  const std::uint64_t cx = cell_index(x, grid.origin.x, grid.cell_size, grid.columns);
  const std::uint64_t cy = cell_index(y, grid.origin.y, grid.cell_size, grid.rows);
  const std::uint64_t index = grid.points.size();
  grid.buckets[cx + cy * grid.columns].push_back(index);
  grid.points.push_back(Point2D{x, y});
  return index;
}

NearestQuery start_nearest_query(const PointGrid& grid, const Point2D& query) {
  NearestQuery q;
  q.grid = &grid;
  q.query = query;
  q.query_column = cell_index(query.x, grid.origin.x, grid.cell_size, grid.columns);
  q.query_row = cell_index(query.y, grid.origin.y, grid.cell_size, grid.rows);
  return q;
}

std::optional<GridCandidate> point_grid_next_nearest(NearestQuery& q) {
  const PointGrid& grid = *q.grid;
  const std::uint64_t max_ring = std::max(grid.columns, grid.rows);
  while (q.ring <= max_ring) {
    const double guard = static_cast<double>(q.ring > 0 ? q.ring - 1 : 0) * grid.cell_size;
    if (!q.heap.empty() && q.heap.top().distance < guard) break;
    const std::uint64_t r = q.ring;
    const std::uint64_t cx = q.query_column;
    const std::uint64_t cy = q.query_row;
    const std::uint64_t col_lo = cx >= r ? cx - r : 0;
    const std::uint64_t col_hi = std::min(cx + r, grid.columns - 1);
    const std::uint64_t row_lo = cy >= r ? cy - r : 0;
    const std::uint64_t row_hi = std::min(cy + r, grid.rows - 1);
    const auto visit = [&](std::uint64_t col, std::uint64_t row) {
      for (const std::uint64_t index : grid.buckets[col + row * grid.columns]) {
        const Point2D& p = grid.points[index];
        q.heap.push(GridCandidate{std::hypot(p.x - q.query.x, p.y - q.query.y), index});
      }
    };
    for (std::uint64_t row = row_lo; row <= row_hi; ++row) {
      const std::uint64_t dy = row > cy ? row - cy : cy - row;
      if (dy == r) {
        for (std::uint64_t col = col_lo; col <= col_hi; ++col) visit(col, row);
        continue;
      }
      // Inner rows of the ring touch only its two side columns.
      if (cx >= r) visit(cx - r, row);
      if (cx + r <= grid.columns - 1) visit(cx + r, row);
    }
    ++q.ring;
  }
  if (q.heap.empty()) return std::nullopt;
  const GridCandidate next = q.heap.top();
  q.heap.pop();
  return next;
}

}  // namespace carvolane
