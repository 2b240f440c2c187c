#include "ground/utils/selection_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace carvolane::app {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The grid cell of a coordinate. Clamped while still a double: converting the
// floor of 1e300 or NaN to int is undefined. NaN lands in cell 0, but paths
// with a NaN bound never reach here.
int cellOf(double coordinate, double cellSize) {
  const double cell = std::floor(coordinate / cellSize);
  if (!(cell >= 0)) return 0;
  if (cell > SelectionGeometryHelper::kGridCells - 1) return SelectionGeometryHelper::kGridCells - 1;
  return static_cast<int>(cell);
}

bool segmentsCross(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d) {
  const double rx = b.x - a.x, ry = b.y - a.y;
  const double qx = d.x - c.x, qy = d.y - c.y;
  const double denominator = rx * qy - ry * qx;
  if (denominator == 0 || std::fabs(denominator) < 1e-9) return false;
  const double t = (qy * (c.x - a.x) - qx * (c.y - a.y)) / denominator;
  const double u = ((c.x - a.x) * ry - (c.y - a.y) * rx) / denominator;
  return t >= 0 && t <= 1 && u >= 0 && u <= 1;
}

}  // namespace

SelectionRect SelectionRect::fromPoints(const Point2D& a, const Point2D& b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

std::vector<WorldPath> SelectionGeometryHelper::calculateWorldPaths(bool mirror, bool /*originCenter*/,
                                                                    const std::vector<SvgPath>& paths,
                                                                    double stockHeight, double stockWidth,
                                                                    double scaleFactor) {
  std::vector<WorldPath> out;
  if (paths.empty()) return out;
  double minX = kInf, maxX = -kInf, minY = kInf, maxY = -kInf;
  for (const SvgPath& path : paths) {
    for (const Point2D& p : path.points) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
  }
  const double w = std::max(maxX - minX, 1.0);
  const double h = std::max(maxY - minY, 1.0);
  const double s = scaleFactor;
  const double offsetX = (stockWidth - w * s) / 2;
  const double offsetY = (stockHeight - h * s) / 2;
  out.reserve(paths.size());
  for (const SvgPath& path : paths) {
    WorldPath world;
    world.reserve(path.points.size());
    for (const Point2D& p : path.points) {
      double wx = (p.x - minX) * s + offsetX;
      const double wy = (maxY - p.y) * s + offsetY;
      if (mirror) wx = stockWidth - wx;
      world.push_back({wx, wy});
    }
    out.push_back(std::move(world));
  }
  return out;
}

std::vector<SelectionRect> SelectionGeometryHelper::calculateBounds(const std::vector<WorldPath>& worldPaths) {
  std::vector<SelectionRect> out;
  out.reserve(worldPaths.size());
  for (const WorldPath& path : worldPaths) {
    if (path.empty()) {
      out.push_back({});
      continue;
    }
    SelectionRect r{kInf, kInf, -kInf, -kInf};
    for (const Point2D& p : path) {
      // A NaN coordinate poisons the bound, which keeps the path out of the grid.
      if (std::isnan(p.x) || std::isnan(p.y)) {
        r = {std::nan(""), std::nan(""), std::nan(""), std::nan("")};
        break;
      }
      r.left = std::min(r.left, p.x);
      r.top = std::min(r.top, p.y);
      r.right = std::max(r.right, p.x);
      r.bottom = std::max(r.bottom, p.y);
    }
    out.push_back(r);
  }
  return out;
}

SelectionGrid SelectionGeometryHelper::buildGrid(const std::vector<SelectionRect>& bounds, double stockHeight,
                                                 double stockWidth) {
  SelectionGrid grid;
  const double cellWidth = std::max(stockWidth / kGridCells, 0.001);
  const double cellHeight = std::max(stockHeight / kGridCells, 0.001);
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    const SelectionRect& b = bounds[i];
    if (!(b.left < b.right && b.top < b.bottom)) continue;
    const int c0 = cellOf(b.left, cellWidth), c1 = cellOf(b.right, cellWidth);
    const int r0 = cellOf(b.top, cellHeight), r1 = cellOf(b.bottom, cellHeight);
    for (int row = r0; row <= r1; ++row) {
      for (int column = c0; column <= c1; ++column) {
        grid[row * kGridCells + column].push_back(static_cast<std::uint32_t>(i));
      }
    }
  }
  return grid;
}

std::vector<std::uint32_t> SelectionGeometryHelper::pathsIntersectingRegion(
    const SelectionGrid& grid, const std::vector<SelectionRect>& bounds, const std::vector<SvgPath>& paths,
    const SelectionRect& region, const std::vector<WorldPath>& worldPaths, double stockHeight, double stockWidth) {
  std::vector<std::uint32_t> hits;
  if (!(region.right - region.left >= 0.001) || !(region.bottom - region.top >= 0.001)) return hits;
  const double cellWidth = std::max(stockWidth / kGridCells, 0.001);
  const double cellHeight = std::max(stockHeight / kGridCells, 0.001);
  const int c0 = cellOf(region.left, cellWidth), c1 = cellOf(region.right, cellWidth);
  const int r0 = cellOf(region.top, cellHeight), r1 = cellOf(region.bottom, cellHeight);
  std::vector<std::uint32_t> candidates;
  std::vector<bool> seen(worldPaths.size(), false);
  for (int row = r0; row <= r1; ++row) {
    for (int column = c0; column <= c1; ++column) {
      auto cell = grid.find(row * kGridCells + column);
      if (cell == grid.end()) continue;
      for (std::uint32_t index : cell->second) {
        if (index < seen.size() && !seen[index]) {
          seen[index] = true;
          candidates.push_back(index);
        }
      }
    }
  }
  const Point2D centre{(region.left + region.right) / 2, (region.top + region.bottom) / 2};
  for (std::uint32_t index : candidates) {
    const WorldPath& world = worldPaths[index];
    if (world.empty() || index >= bounds.size()) continue;
    const SelectionRect& b = bounds[index];
    const bool apart =
        b.right <= region.left || b.left >= region.right || b.bottom <= region.top || b.top >= region.bottom;
    if (apart && !region.contains({(b.left + b.right) / 2, (b.top + b.bottom) / 2})) continue;
    bool hit = std::any_of(world.begin(), world.end(), [&](const Point2D& p) { return region.contains(p); });
    for (std::size_t k = 1; !hit && k < world.size(); ++k) hit = segmentIntersectsRect(world[k - 1], world[k], region);
    if (!hit && index < paths.size() && paths[index].closed && world.size() >= 3) hit = pointInPolygon(centre, world);
    if (hit) hits.push_back(index);
  }
  return hits;
}

bool SelectionGeometryHelper::pointInPolygon(const Point2D& p, const WorldPath& points) {
  if (points.size() < 3) return false;
  bool inside = false;
  for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
    const Point2D& pi = points[i];
    const Point2D& pj = points[j];
    if ((pi.y > p.y) != (pj.y > p.y)) {
      const double x = (pj.x - pi.x) * (p.y - pi.y) / (pj.y - pi.y) + pi.x;
      if (p.x < x) inside = !inside;
    }
  }
  return inside;
}

bool SelectionGeometryHelper::segmentIntersectsRect(const Point2D& a, const Point2D& b, const SelectionRect& r) {
  if (r.contains(a) || r.contains(b)) return true;
  const Point2D tl{r.left, r.top}, tr{r.right, r.top}, br{r.right, r.bottom}, bl{r.left, r.bottom};
  return segmentsCross(a, b, tl, tr) || segmentsCross(a, b, tr, br) || segmentsCross(a, b, br, bl) ||
         segmentsCross(a, b, bl, tl);
}

std::optional<std::uint32_t> SelectionGeometryHelper::hitTest(bool onPath, const std::vector<SvgPath>& paths,
                                                              const std::vector<std::uint32_t>& selectable,
                                                              const std::vector<WorldPath>& worldPaths,
                                                              const Point2D& tap, double toolDiameter) {
  const std::size_t count = std::min(paths.size(), worldPaths.size());
  std::optional<std::uint32_t> best;
  int bestDepth = -1;
  for (std::size_t i = 0; i < count; ++i) {
    if (!paths[i].closed || !pointInPolygon(tap, worldPaths[i])) continue;
    int depth = 0;
    if (!worldPaths[i].empty()) {
      for (std::size_t k = 0; k < count; ++k) {
        if (k != i && paths[k].closed && pointInPolygon(worldPaths[i].front(), worldPaths[k])) ++depth;
      }
    }
    if (depth > bestDepth) {
      bestDepth = depth;
      best = static_cast<std::uint32_t>(i);
    }
  }
  if (best || !onPath) return best;
  const double tolerance = std::max(0.75 * toolDiameter, 2.5);
  double bestDistance = kInf;
  for (std::uint32_t index : selectable) {
    if (index >= count || paths[index].closed) continue;
    const double d = distanceToPath(tap, worldPaths[index]);
    if (d <= tolerance && d < bestDistance) {
      bestDistance = d;
      best = index;
    }
  }
  return best;
}

double SelectionGeometryHelper::distanceToPath(const Point2D& p, const WorldPath& points) {
  if (points.size() < 2) return kInf;
  double best = kInf;
  for (std::size_t k = 1; k < points.size(); ++k) {
    const Point2D& a = points[k - 1];
    const double dx = points[k].x - a.x, dy = points[k].y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    double t = 0;
    if (lengthSquared > 1e-9) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0, 1.0);
    best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
  }
  return best;
}

}  // namespace carvolane::app
