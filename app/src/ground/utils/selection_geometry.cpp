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

WorldPlacement SelectionGeometryHelper::placement(bool mirror, const std::vector<SvgPath>& paths, double stockHeight,
                                                  double stockWidth, double scaleFactor) {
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
  WorldPlacement out;
  out.minX = minX;
  out.maxY = maxY;
  out.scale = scaleFactor;
  out.offsetX = (stockWidth - w * scaleFactor) / 2;
  out.offsetY = (stockHeight - h * scaleFactor) / 2;
  out.stockWidth = stockWidth;
  out.mirror = mirror;
  return out;
}

WorldPath SelectionGeometryHelper::worldPath(const WorldPlacement& placement, const SvgPath& path) {
  WorldPath world;
  world.reserve(path.points.size());
  for (const Point2D& p : path.points) world.push_back(placement(p));
  return world;
}

std::vector<SelectionRect> SelectionGeometryHelper::calculateBounds(const WorldPlacement& placement,
                                                                    const std::vector<SvgPath>& paths) {
  std::vector<SelectionRect> out;
  out.reserve(paths.size());
  for (const SvgPath& path : paths) {
    if (path.points.empty()) {
      out.push_back({});
      continue;
    }
    SelectionRect r{kInf, kInf, -kInf, -kInf};
    for (const Point2D& design : path.points) {
      const Point2D p = placement(design);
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
    const SelectionRect& region, const WorldPlacement& placement, double stockHeight, double stockWidth) {
  std::vector<std::uint32_t> hits;
  if (!(region.right - region.left >= 0.001) || !(region.bottom - region.top >= 0.001)) return hits;
  const double cellWidth = std::max(stockWidth / kGridCells, 0.001);
  const double cellHeight = std::max(stockHeight / kGridCells, 0.001);
  const int c0 = cellOf(region.left, cellWidth), c1 = cellOf(region.right, cellWidth);
  const int r0 = cellOf(region.top, cellHeight), r1 = cellOf(region.bottom, cellHeight);
  std::vector<std::uint32_t> candidates;
  std::vector<bool> seen(paths.size(), false);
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
    const std::vector<Point2D>& design = paths[index].points;
    if (design.empty() || index >= bounds.size()) continue;
    const SelectionRect& b = bounds[index];
    const bool apart =
        b.right <= region.left || b.left >= region.right || b.bottom <= region.top || b.top >= region.bottom;
    if (apart && !region.contains({(b.left + b.right) / 2, (b.top + b.bottom) / 2})) continue;
    bool hit =
        std::any_of(design.begin(), design.end(), [&](const Point2D& p) { return region.contains(placement(p)); });
    for (std::size_t k = 1; !hit && k < design.size(); ++k) {
      hit = segmentIntersectsRect(placement(design[k - 1]), placement(design[k]), region);
    }
    if (!hit && paths[index].closed && design.size() >= 3) hit = pointInPolygon(centre, design, placement);
    if (hit) hits.push_back(index);
  }
  return hits;
}

bool SelectionGeometryHelper::pointInPolygon(const Point2D& p, const std::vector<Point2D>& points,
                                             const WorldPlacement& placement) {
  if (points.size() < 3) return false;
  bool inside = false;
  Point2D pj = placement(points.back());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point2D pi = placement(points[i]);
    if ((pi.y > p.y) != (pj.y > p.y)) {
      const double x = (pj.x - pi.x) * (p.y - pi.y) / (pj.y - pi.y) + pi.x;
      if (p.x < x) inside = !inside;
    }
    pj = pi;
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
                                                              const WorldPlacement& placement, const Point2D& tap,
                                                              double toolDiameter) {
  const std::size_t count = paths.size();
  std::optional<std::uint32_t> best;
  int bestDepth = -1;
  for (std::size_t i = 0; i < count; ++i) {
    if (!paths[i].closed || !pointInPolygon(tap, paths[i].points, placement)) continue;
    int depth = 0;
    if (!paths[i].points.empty()) {
      const Point2D first = placement(paths[i].points.front());
      for (std::size_t k = 0; k < count; ++k) {
        if (k != i && paths[k].closed && pointInPolygon(first, paths[k].points, placement)) ++depth;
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
    const double d = distanceToPath(tap, paths[index].points, placement);
    if (d <= tolerance && d < bestDistance) {
      bestDistance = d;
      best = index;
    }
  }
  return best;
}

double SelectionGeometryHelper::distanceToPath(const Point2D& p, const std::vector<Point2D>& points,
                                               const WorldPlacement& placement) {
  if (points.size() < 2) return kInf;
  double best = kInf;
  Point2D a = placement(points.front());
  for (std::size_t k = 1; k < points.size(); ++k) {
    const Point2D b = placement(points[k]);
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    double t = 0;
    if (lengthSquared > 1e-9) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0, 1.0);
    best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
    a = b;
  }
  return best;
}

}  // namespace carvolane::app
