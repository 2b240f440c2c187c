#pragma once

// Uniform bucket grid for nearest-first searches: the points around a query,
// one at a time, in ascending distance (ties by ascending index).

#include <cstdint>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

#include "types/design.hpp"

namespace carvolane {

struct PointGrid {
  std::vector<std::vector<std::uint64_t>> buckets;  // row-major, cx + cy * columns
  std::vector<Point2D> points;                      // insertion order
  Point2D origin;                                   // lower-left corner of cell (0, 0)
  double cell_size = 1e-6;
  std::uint64_t columns = 1;
  std::uint64_t rows = 1;
};

struct GridCandidate {
  double distance = 0.0;
  std::uint64_t index = 0;
};

// Orders the candidate heap smallest first: distance in total order, then index.
struct GridCandidateAfter {
  bool operator()(const GridCandidate& a, const GridCandidate& b) const;
};

struct NearestQuery {
  const PointGrid* grid = nullptr;
  Point2D query;
  std::uint64_t query_column = 0;
  std::uint64_t query_row = 0;
  std::uint64_t ring = 0;
  std::priority_queue<GridCandidate, std::vector<GridCandidate>, GridCandidateAfter> heap;
};

// About one point per cell over the points' box (extended by `bounds` when given).
PointGrid build_point_grid(std::vector<Point2D> points,
                           std::optional<std::pair<Point2D, Point2D>> bounds = std::nullopt);

// Appends the point (clamped into the edge cells when outside) and returns its index.
std::uint64_t point_grid_insert(PointGrid& grid, double x, double y);

// A fresh search around `query`; the grid must outlive it.
NearestQuery start_nearest_query(const PointGrid& grid, const Point2D& query);

// Next nearest point, or nothing once every point has been returned.
std::optional<GridCandidate> point_grid_next_nearest(NearestQuery& query);

}  // namespace carvolane
