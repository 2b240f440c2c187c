/*
 * Shortens rapid travel in two stages. greedy_order repeatedly takes the contour nearest the tool
 * and restarts or turns its points to suit. order_paths then improves that sequence by reversing
 * runs, working on indices and flags over a fixed table of end points; the contours themselves are
 * turned and moved only once the order is settled.
 */
#include "routing/path_order.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "geometry/point_grid.hpp"
#include "routing/loop_geometry.hpp"

namespace carvolane {

namespace {

constexpr int kMaxPasses = 100;
// Smaller gains count as rounding noise, so orders of equal length cannot keep replacing each
// other.
constexpr double kMinGain = 1e-6;

double distance(Point2D a, Point2D b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Starts inverted so the first point sets all sides; a box that never gets a point measures as
// infinitely far away.
struct Box {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
};

// NaN coordinates are left out (fmin/fmax ignore them).
Box box_of(const std::vector<Point2D>& points) {
  Box b;
  for (const Point2D& p : points) {
    b.min_x = std::fmin(b.min_x, p.x);
    b.min_y = std::fmin(b.min_y, p.y);
    b.max_x = std::fmax(b.max_x, p.x);
    b.max_y = std::fmax(b.max_y, p.y);
  }
  return b;
}

// A lower bound on the distance to anything in the box, 0 inside it. From (0, 0) to a box starting
// at (3, 4) it is 5.
double box_distance(Point2D p, const Box& b) {
  const double dx = p.x < b.min_x ? b.min_x - p.x : (p.x > b.max_x ? p.x - b.max_x : 0.0);
  const double dy = p.y < b.min_y ? b.min_y - p.y : (p.y > b.max_y ? p.y - b.max_y : 0.0);
  return std::hypot(dx, dy);
}

std::vector<CutContour> greedy_order(std::vector<CutContour> contours, Point2D start) {
  std::vector<Box> boxes;
  boxes.reserve(contours.size());
  for (const CutContour& c : contours) boxes.push_back(box_of(c.points));
  std::vector<std::size_t> remaining(contours.size());
  for (std::size_t i = 0; i < remaining.size(); ++i) remaining[i] = i;

  std::vector<CutContour> out;
  out.reserve(contours.size());
  std::vector<double> bound;
  Point2D p = start;
  while (!remaining.empty()) {
    bound.assign(remaining.size(), 0.0);
    std::size_t first = 0;
    for (std::size_t r = 0; r < remaining.size(); ++r) {
      // The slack keeps rounding from pruning a contour that is really as near as the best.
      bound[r] = std::max(0.0, box_distance(p, boxes[remaining[r]]) - 1e-9);
      if (bound[r] < bound[first]) first = r;
    }
    std::size_t best = first;
    // Measuring the contour with the lowest bound first gives a small distance to prune the others
    // with.
    NearestPathPoint best_near =
        nearest_path_point(contours[remaining[first]].points, contours[remaining[first]].closed, p);
    for (std::size_t r = 0; r < remaining.size(); ++r) {
      if (r == first || bound[r] > best_near.distance) continue;
      const CutContour& c = contours[remaining[r]];
      const NearestPathPoint near = nearest_path_point(c.points, c.closed, p);
      // `first` was measured out of turn, so ties are settled by index; erasing keeps `remaining`
      // ascending, and the earlier input contour wins.
      if (near.distance < best_near.distance || (near.distance == best_near.distance && r < best)) {
        best = r;
        best_near = near;
      }
    }
    CutContour chosen = std::move(contours[remaining[best]]);
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
    rotate_loop_start(chosen.points, chosen.closed, best_near.index, best_near.point);
    p = chosen.points.back();
    out.push_back(std::move(chosen));
  }
  return out;
}

}  // namespace

std::vector<CutContour> order_paths(std::vector<CutContour> contours, Point2D start) {
  // Must come first: nearest_path_point requires points, and the ends are read with front() and
  // back().
  std::erase_if(contours, [](const CutContour& c) { return c.points.empty(); });
  contours = greedy_order(std::move(contours), start);
  const std::size_t n = contours.size();
  if (n < 3) return contours;

  std::vector<Point2D> ends;
  ends.reserve(2 * n);
  for (const CutContour& c : contours) {
    // Contour c owns entries 2c and 2c + 1, so a grid hit at 7 is the back of contour 3.
    ends.push_back(c.points.front());
    ends.push_back(c.points.back());
  }
  const PointGrid grid = build_point_grid(ends);
  std::vector<std::size_t> order(n);
  // The inverse of `order`; the two must change together, or grid hits map to the wrong place.
  std::vector<std::size_t> position(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = position[i] = i;
  std::vector<bool> reversed(n, false);
  auto entry = [&](std::size_t c) { return ends[2 * c + (reversed[c] ? 1 : 0)]; };
  auto exit = [&](std::size_t c) { return ends[2 * c + (reversed[c] ? 0 : 1)]; };
  // Up to 200 contours, every end is tried; beyond that only the 16 nearest, which bounds the work
  // per position.
  const std::size_t limit = n <= 200 ? 2 * n : 16;

  std::vector<std::size_t> proposals;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    bool improved = false;
    for (std::size_t i = 0; i < n; ++i) {
      const Point2D prev = i == 0 ? start : exit(order[i - 1]);
      const Point2D e = entry(order[i]);
      proposals.clear();
      NearestQuery around_prev = start_nearest_query(grid, prev);
      for (std::size_t k = 0; k < limit; ++k) {
        auto hit = point_grid_next_nearest(around_prev);
        if (!hit) break;
        const std::size_t j = position[hit->index / 2];
        // Reversing i..j brings contour j next to `prev`. Positions before i stay fixed.
        if (j >= i) proposals.push_back(j);
      }
      NearestQuery around_entry = start_nearest_query(grid, e);
      for (std::size_t k = 0; k < limit; ++k) {
        auto hit = point_grid_next_nearest(around_entry);
        if (!hit) break;
        const std::size_t j = position[hit->index / 2];
        // Here the hit is the contour after the run, so the run ends one earlier; j >= 1 guards
        // the unsigned subtraction.
        if (j >= 1 && j - 1 >= i) proposals.push_back(j - 1);
      }
      for (std::size_t j : proposals) {
        // Only the links into and out of the run change, as those inside are travelled backwards
        // at equal length. With `prev` at 0 and a last open path from 10 to 2, turning it saves 10
        // - 2 = 8.
        double old_cost = distance(prev, entry(order[i]));
        double new_cost = distance(prev, exit(order[j]));
        if (j + 1 < n) {
          const std::size_t next = order[j + 1];
          old_cost += distance(exit(order[j]), entry(next));
          new_cost += distance(entry(order[i]), entry(next));
        }
        if (old_cost - new_cost > kMinGain) {
          std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                       order.begin() + static_cast<std::ptrdiff_t>(j + 1));
          for (std::size_t k = i; k <= j; ++k) {
            position[order[k]] = k;
            // A closed loop starts and ends at one point, so turning it would save nothing; it
            // keeps its cutting direction.
            if (!contours[order[k]].closed) reversed[order[k]] = !reversed[order[k]];
          }
          improved = true;
          // The remaining proposals were made for the old order and are dropped.
          break;
        }
      }
    }
    if (!improved) break;
  }

  std::vector<CutContour> out;
  out.reserve(n);
  for (std::size_t c : order) {
    if (reversed[c]) std::reverse(contours[c].points.begin(), contours[c].points.end());
    out.push_back(std::move(contours[c]));
  }
  return out;
}

}  // namespace carvolane
