/*
 * Measures the area a carve leaves uncut or too shallow by sampling cell centres in a square box.
 * The top measure first marks the cells that groove circles cover, then takes distances for the
 * rest; the depth measure compares inside cells with the cuts nearby. Both rely on the signed
 * distance to decide what lies inside.
 */
#include "outline_measures.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane::outline_testing {
namespace {

double segment_distance(const Point2D& p, const Point2D& a, const Point2D& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

double signed_distance(const Rings& rings, const Point2D& p) {
  double best = INFINITY;
  bool inside = false;
  for (const Ring& ring : rings) {
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const Point2D& a = ring[i];
      const Point2D& b = ring[j];
      best = std::min(best, segment_distance(p, a, b));
      if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
  }
  return inside ? best : -best;
}

double uncut_at_top(const std::vector<Position>& positions, const Shape& shape, const Rings& outline, double x0,
                    double y0, double size) {
  constexpr double h = 0.01;
  const int n = static_cast<int>(std::lround(size / h));
  // Each row holds a +1 where a covered span starts and a -1 just after it ends; the extra column
  // takes the -1 of a span that reaches the last cell.
  std::vector<int> diff(static_cast<std::size_t>(n) * (n + 1), 0);
  for (const Position& c : positions) {
    const double r = shape.groove(c.depth);
    if (c.x + r < x0 || c.x - r > x0 + size || c.y + r < y0 || c.y - r > y0 + size) continue;
    const int j0 = std::max(0, static_cast<int>(std::ceil((c.y - r - y0) / h - 0.5)));
    const int j1 = std::min(n - 1, static_cast<int>(std::floor((c.y + r - y0) / h - 0.5)));
    for (int j = j0; j <= j1; ++j) {
      const double dy = y0 + (j + 0.5) * h - c.y;
      const double half = std::sqrt(std::max(0.0, r * r - dy * dy));
      // Picks the cells whose centres lie in the span. From 0.9 to 1.1 with x0 at 0 that is 89.5
      // rounded up and 109.5 rounded down, cells 90 to 109.
      const int i0 = std::max(0, static_cast<int>(std::ceil((c.x - half - x0) / h - 0.5)));
      const int i1 = std::min(n - 1, static_cast<int>(std::floor((c.x + half - x0) / h - 0.5)));
      // Nothing is covered when the chord falls between two centres or outside the box; past the
      // right edge i0 could even mark a later row.
      if (i0 > i1) continue;
      ++diff[static_cast<std::size_t>(j) * (n + 1) + i0];
      --diff[static_cast<std::size_t>(j) * (n + 1) + i1 + 1];
    }
  }
  int uncut = 0;
  for (int j = 0; j < n; ++j) {
    int covered = 0;
    for (int i = 0; i < n; ++i) {
      covered += diff[static_cast<std::size_t>(j) * (n + 1) + i];
      if (covered > 0) continue;
      if (signed_distance(outline, {x0 + (i + 0.5) * h, y0 + (j + 0.5) * h}) > 0) ++uncut;
    }
  }
  return uncut * h * h;
}

double shallow_area(const std::vector<Position>& positions, const Shape& shape, const Rings& outline, double saturation,
                    double x0, double y0, double size) {
  constexpr double h = 0.05;
  const int n = static_cast<int>(std::lround(size / h));
  // Positions no deeper than the saturation depth cannot cut beyond this radius, so those farther
  // from the box are left out.
  const double reach = shape.groove(saturation);
  std::vector<Position> near;
  for (const Position& c : positions) {
    if (c.x > x0 - reach && c.x < x0 + size + reach && c.y > y0 - reach && c.y < y0 + size + reach) near.push_back(c);
  }
  int shallow = 0;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const Point2D p{x0 + (i + 0.5) * h, y0 + (j + 0.5) * h};
      const double room = signed_distance(outline, p);
      if (room <= 0) continue;
      // The floor between flat-clearing loops is scalloped by the stepover.
      if (room >= shape.groove(saturation)) continue;
      // With a tip radius of 0.5 and tan_half of 1, a room of 2 asks for 1.5.
      const double wanted = room <= shape.tip_radius ? 0.0 : (room - shape.tip_radius) / shape.tan_half;
      double deepest = 0;
      for (const Position& c : near) {
        deepest = std::max(deepest, shape.cut_depth(c, std::hypot(p.x - c.x, p.y - c.y)));
        // Stops at the first cut that is deep enough, so deepest need not be the true maximum.
        if (deepest >= wanted - kDepthSlack) break;
      }
      if (deepest < wanted - kDepthSlack) ++shallow;
    }
  }
  return shallow * h * h;
}

}  // namespace carvolane::outline_testing
