/*
 * Removes material still marked uncut by walking rings offset inward from the tool-centre area,
 * starting with the largest offset and ending one stepover inside. Each ring is resampled and its
 * segments flagged once against the grid, then flagged stretches go to a run builder that clears
 * the grid as it cuts. Cuts on one ring thus reduce what later rings need, while the current
 * ring's flags stay fixed.
 */
#include "cam/pocket/adaptive/adaptive_leftover.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cam/pocket/adaptive/adaptive_links.hpp"
#include "cam/pocket/clearing_limits.hpp"
#include "geometry/polygon_ops.hpp"

namespace carvolane {
namespace {

struct RunBuilder {
  AdaptiveGrid& grid;
  std::vector<Point2D> run;

  void end() {
    if (run.size() >= 2) grid.paths.push_back(std::move(run));
    run.clear();
  }

  void cut_to(const Point2D& q) {
    clear_swept_segment(grid, run.back(), q);
    run.push_back(q);
  }

  // When o, the ring point before p, is cleared and a link reaches it, the last stored path is
  // taken back and extended, so end() stores it once. An empty link means that path already ends
  // at o.
  void start(const Point2D& o, const Point2D& p) {
    if (!grid.paths.empty() && !grid.paths.back().empty() && !footprint_touches_uncut(grid, o)) {
      auto link = link_search(grid, grid.paths.back().back(), o);
      if (link) {
        run = std::move(grid.paths.back());
        grid.paths.pop_back();
        for (const Point2D& q : *link) cut_to(q);
        cut_to(p);
        return;
      }
    }
    run = {p};
    clear_swept_segment(grid, p, p);
  }
};

}  // namespace

std::vector<bool> cleanup_segment_flags(const AdaptiveGrid& grid, const std::vector<Point2D>& ring) {
  const std::size_t n = ring.size();
  std::vector<bool> flags(n);
  std::vector<bool> uncut(n);
  // Only points are tested, never the stretch between them, so the ring must already be resampled
  // finely.
  for (std::size_t i = 0; i < n; ++i) uncut[i] = footprint_touches_uncut(grid, ring[i]);
  for (std::size_t i = 0; i < n; ++i) flags[i] = uncut[i] || uncut[(i + 1) % n];
  return flags;
}

std::vector<Point2D> resample_leftover_ring(const AdaptiveGrid& grid, const Ring& ring) {
  std::size_t n = ring.size();
  if (n >= 2 && ring.front() == ring.back()) --n;
  std::vector<Point2D> out;
  for (std::size_t i = 0; i < n; ++i) {
    const Point2D& a = ring[i];
    const Point2D& b = ring[(i + 1) % n];
    // An edge of 2.5 at step length 1 gives q = 3 and points at 0, 1/3 and 2/3; its end comes from
    // the next edge. Coincident points still give one.
    const auto q = static_cast<std::size_t>(std::max(1.0, std::ceil(distance(a, b) / grid.step_length)));
    for (std::size_t j = 0; j < q; ++j) {
      const double t = static_cast<double>(j) / static_cast<double>(q);
      out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
  }
  if (!grid.context.climb) std::reverse(out.begin(), out.end());
  return out;
}

Status leftover_passes(AdaptiveGrid& grid, const Rings& centre_rings) {
  const UncutIndexScope index(grid);
  double deepest = 0.0;
  for (std::size_t i = 0; i < grid.material.size(); ++i) {
    if (grid.material[i] == CellState::Uncut && grid.centre_mask[i]) {
      deepest = std::max(deepest, static_cast<double>(grid.centre_depth[i]));
    }
  }
  const double s = grid.stepover;
  // With radius 3, deepest 4 and stepover 2, 3.5 rounds up to 4 levels, so the offsets cut are 6,
  // 4 and 2.
  const double levels = std::ceil((grid.context.radius + deepest) / s);
  if (levels > static_cast<double>(kMaxOffsetLevels)) {
    return stepover_too_small(s, levels, kMaxOffsetLevels, "offset rings");
  }
  const auto k_max = static_cast<std::int64_t>(levels);
  RunBuilder builder{grid, {}};
  for (std::int64_t k = k_max - 1; k >= 1; --k) {
    auto rings = offset_closed_paths(centre_rings, -static_cast<double>(k) * s);
    if (!rings) return rings.failure();
    for (const Ring& ring : *rings) {
      double perimeter = 0.0;
      for (std::size_t i = 0; i + 1 < ring.size(); ++i) perimeter += distance(ring[i], ring[i + 1]);
      // Rounding up adds less than one point per edge, so this bounds the count before anything is
      // allocated.
      const double samples = perimeter / grid.step_length + static_cast<double>(ring.size());
      if (samples > static_cast<double>(kMaxResampledPoints)) return too_many_samples(samples, grid.step_length);
      const std::vector<Point2D> points = resample_leftover_ring(grid, ring);
      const std::size_t n = points.size();
      if (n < 2) continue;
      const std::vector<bool> flags = cleanup_segment_flags(grid, points);
      std::size_t first = 0;
      const auto unflagged = std::find(flags.begin(), flags.end(), false);
      // Starting just after an unflagged segment keeps a run across the ring's seam whole: with
      // only segment 2 of 5 unflagged, the order is 3, 4, 0, 1, 2.
      if (unflagged != flags.end()) first = (static_cast<std::size_t>(unflagged - flags.begin()) + 1) % n;
      for (std::size_t step = 0; step < n; ++step) {
        const std::size_t i = (first + step) % n;
        const Point2D& p = points[i];
        const Point2D& q = points[(i + 1) % n];
        if (!flags[i] || !move_keeps_clearance(grid, p, q)) {
          builder.end();
          continue;
        }
        if (builder.run.empty()) builder.start(points[(i + n - 1) % n], p);
        builder.cut_to(q);
      }
      builder.end();
    }
  }
  return ok_status();
}

}  // namespace carvolane
