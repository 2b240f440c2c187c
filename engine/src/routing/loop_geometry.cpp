#include "routing/loop_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "common/result.hpp"

namespace carvolane {
namespace {

double distance_between(const Point2D& a, const Point2D& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Nearest point of segment a-b to q, or nothing useful when the segment is a point.
Point2D project_clamped(const Point2D& a, const Point2D& b, const Point2D& q, double length_squared) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double t = std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / length_squared, 0.0, 1.0);
  return {a.x + t * dx, a.y + t * dy};
}

}  // namespace

NearestPathPoint nearest_path_point(const std::vector<Point2D>& points, bool closed, const Point2D& query) {
  CARVOLANE_INVARIANT(!points.empty());
  NearestPathPoint best{distance_between(points.front(), query), 0, points.front()};
  const std::uint64_t n = points.size();
  if (!closed) {
    const double last = distance_between(points.back(), query);
    if (last < best.distance) best = {last, n - 1, points.back()};
    return best;
  }
  // Linking asks this of every ring at every step. A plain sum of squares
  // is within a few units in the last place of the square of hypot's
  // distance, so a segment whose sum is clearly beyond the best square
  // cannot be nearer and needs no hypot; the nearest and its ties are still
  // measured with hypot. Below 1e-100 the squares lose precision, and every
  // segment is measured.
  const auto beyond_bound = [](double distance) {
    return distance > 1e-100 ? distance * distance * (1 + 1e-9) : INFINITY;
  };
  double beyond = beyond_bound(best.distance);
  for (std::uint64_t i = 0; i < n; ++i) {
    const Point2D& a = points[i];
    const Point2D& b = points[(i + 1) % n];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length_squared = dx * dx + dy * dy;
    if (length_squared == 0) continue;
    const Point2D p = project_clamped(a, b, query, length_squared);
    const double ex = p.x - query.x;
    const double ey = p.y - query.y;
    if (ex * ex + ey * ey > beyond) continue;
    const double d = distance_between(p, query);
    if (d < best.distance) {
      best = {d, i, p};
      beyond = beyond_bound(d);
    }
  }
  return best;
}

void rotate_loop_start(std::vector<Point2D>& points, bool closed, std::uint64_t index, const Point2D& point) {
  if (!closed) {
    if (index != 0 && points.size() >= 2) std::reverse(points.begin(), points.end());
    return;
  }
  if (points.size() >= 2 && points.front() == points.back()) points.pop_back();
  if (points.empty()) {
    points = {point, point};
    return;
  }
  const std::uint64_t n = points.size();
  std::rotate(points.begin(), points.begin() + static_cast<std::ptrdiff_t>((index + 1) % n), points.end());
  if (!(points.back() == point)) points.push_back(point);
  if (!(points.front() == point)) points.insert(points.begin(), point);
}

ArcLengthTable build_arc_length_table(std::vector<Point2D> points) {
  ArcLengthTable table;
  table.cumulative.reserve(points.size());
  double run = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) run += distance_between(points[i - 1], points[i]);
    table.cumulative.push_back(run);
  }
  table.total = run;
  table.points = std::move(points);
  return table;
}

Point2D point_at_arc_length(const ArcLengthTable& table, double s) {
  const std::size_t n = table.points.size();
  CARVOLANE_INVARIANT(n >= 2 && table.cumulative.size() == n);
  const double total = table.total;
  double x = 0;
  if (total > 0) {
    double r = std::fmod(s, total);
    if (r < 0) r += std::abs(total);
    x = (s > 1e-9 && r < 1e-9) ? total : r;
  }
  const auto upper = std::upper_bound(table.cumulative.begin(), table.cumulative.end(), x);
  std::size_t k = static_cast<std::size_t>(upper - table.cumulative.begin());
  k = std::clamp<std::size_t>(k, 1, n - 1);
  const double c0 = table.cumulative[k - 1];
  const double c1 = table.cumulative[k];
  if (c1 - c0 < 1e-12) return table.points[k];
  const double t = std::clamp((x - c0) / (c1 - c0), 0.0, 1.0);
  const Point2D& a = table.points[k - 1];
  const Point2D& b = table.points[k];
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

}  // namespace carvolane
