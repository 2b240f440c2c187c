#include "ground/utils/selection_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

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

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr SelectionRect kNaNRect{kNaN, kNaN, kNaN, kNaN};
constexpr std::size_t kRun = SelectionGeometryHelper::kRunSegments;

// Runs of up to kRun segments; run j holds points j * kRun to (j + 1) * kRun.
std::size_t runsOf(std::size_t points) { return points < 2 ? 0 : (points - 2) / kRun + 1; }

void extend(SelectionRect& r, const Point2D& p) {
  r.left = std::min(r.left, p.x);
  r.top = std::min(r.top, p.y);
  r.right = std::max(r.right, p.x);
  r.bottom = std::max(r.bottom, p.y);
}

// What a skip leaves as margin: far below any distance a user picks at, far
// above the rounding of the tests it spares, so that skipping the points
// beyond a bound never changes an answer.
double slack(double a, double b, double reach) { return 1e-9 * (std::fabs(a) + std::fabs(b) + reach); }

// Every point of r lies farther than reach from p along x or along y. Never
// for NaN bounds.
bool beyond(const SelectionRect& r, const Point2D& p, double reach) {
  return r.left - p.x > reach + slack(r.left, p.x, reach) || p.x - r.right > reach + slack(r.right, p.x, reach) ||
         r.top - p.y > reach + slack(r.top, p.y, reach) || p.y - r.bottom > reach + slack(r.bottom, p.y, reach);
}

// No point of r lies in the region and no segment between them meets it.
bool apart(const SelectionRect& r, const SelectionRect& region) {
  const double size = (region.right - region.left) + (region.bottom - region.top);
  return region.left - r.right > slack(region.left, r.right, size) ||
         r.left - region.right > slack(r.left, region.right, size) ||
         region.top - r.bottom > slack(region.top, r.bottom, size) ||
         r.top - region.bottom > slack(r.top, region.bottom, size);
}

// Whether p lies inside the closed path, by crossings of a ray toward +x.
// Only the runs that reach across p's height can cross it; the rest are
// skipped, which changes no crossing.
bool insidePath(const Point2D& p, const std::vector<Point2D>& points, const WorldPlacement& placement,
                const SelectionIndex& index, std::size_t path, std::size_t* segmentsRead) {
  if (points.size() < 3) return false;
  const SelectionRect& b = index.bounds[path];
  // Above, below or right of every point: no edge crosses; left of every
  // point: every edge reaching across crosses, an even number.
  if (p.y < b.top || p.y >= b.bottom || p.x - b.right > slack(b.right, p.x, 0) ||
      b.left - p.x > slack(b.left, p.x, 0)) {
    return false;
  }
  bool inside = false;
  auto edge = [&](const Point2D& pi, const Point2D& pj) {
    if ((pi.y > p.y) != (pj.y > p.y)) {
      const double x = (pj.x - pi.x) * (p.y - pi.y) / (pj.y - pi.y) + pi.x;
      if (p.x < x) inside = !inside;
    }
  };
  edge(placement(points.front()), placement(points.back()));
  for (std::size_t run = index.firstRun[path]; run < index.firstRun[path + 1]; ++run) {
    const SelectionRect& r = index.runs[run];
    if (p.y < r.top || p.y >= r.bottom) continue;
    const std::size_t from = (run - index.firstRun[path]) * kRun, to = std::min(from + kRun, points.size() - 1);
    if (segmentsRead) *segmentsRead += to - from;
    Point2D pj = placement(points[from]);
    for (std::size_t k = from + 1; k <= to; ++k) {
      const Point2D pi = placement(points[k]);
      edge(pi, pj);
      pj = pi;
    }
  }
  return inside;
}

// The nearest distance within limit from p to the segments of the given
// runs of one path (more than limit, or infinity, where none is within it).
// Runs that lie beyond the limit are skipped, and the root is taken only near
// the limit: each distance that is taken is the one of the plain walk.
double nearestInRuns(const Point2D& p, const std::vector<Point2D>& points, const WorldPlacement& placement,
                     const SelectionIndex& index, std::size_t path, std::size_t runFrom, std::size_t runTo,
                     double limit, std::size_t& segmentsRead) {
  double best = kInf;
  const double cap = std::max(limit * limit * (1 + 1e-6), 1e-290);
  for (std::size_t run = runFrom; run < runTo; ++run) {
    if (beyond(index.runs[run], p, limit)) continue;
    const std::size_t from = (run - index.firstRun[path]) * kRun, to = std::min(from + kRun, points.size() - 1);
    segmentsRead += to - from;
    Point2D a = placement(points[from]);
    for (std::size_t k = from + 1; k <= to; ++k) {
      const Point2D b = placement(points[k]);
      const double dx = b.x - a.x, dy = b.y - a.y;
      const double lengthSquared = dx * dx + dy * dy;
      double t = 0;
      if (lengthSquared > 1e-9) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0, 1.0);
      const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
      if (!(ex * ex + ey * ey > cap)) best = std::min(best, std::hypot(ex, ey));
      a = b;
    }
  }
  return best;
}

// Past this many runs (a path of about a million points whose segments may
// all lie near the tap, as random lines do) the runs are shared out among a
// few threads; the least of their minima is the minimum whatever the split.
constexpr std::size_t kRunsPerThread = 8192;
constexpr std::size_t kMaxPickThreads = 4;

// The distance from p to the open path where it is within limit; otherwise
// more than limit (or infinity): exactly the plain walk's nearest distance
// whenever that is within the limit.
double distanceWithin(const Point2D& p, const std::vector<Point2D>& points, const WorldPlacement& placement,
                      const SelectionIndex& index, std::size_t path, double limit, std::size_t* segmentsRead) {
  if (points.size() < 2 || beyond(index.bounds[path], p, limit)) return kInf;
  const std::size_t first = index.firstRun[path], last = index.firstRun[path + 1];
  const std::size_t workers = std::clamp<std::size_t>(
      (last - first) / kRunsPerThread, 1,
      std::min<std::size_t>(kMaxPickThreads, std::max(1u, std::thread::hardware_concurrency())));
  std::vector<double> nearest(workers, kInf);
  std::vector<std::size_t> read(workers, 0);
  auto share = [&](std::size_t w) {
    const std::size_t from = first + (last - first) * w / workers, to = first + (last - first) * (w + 1) / workers;
    nearest[w] = nearestInRuns(p, points, placement, index, path, from, to, limit, read[w]);
  };
  std::size_t done = 1;
  {
    std::vector<std::jthread> helpers;
    try {
      for (; done < workers; ++done) helpers.emplace_back(share, done);
    } catch (const std::system_error&) {
      // No thread to be had: the calling thread reads the rest itself.
    }
    share(0);
  }
  for (std::size_t w = done; w < workers; ++w) share(w);
  double best = kInf;
  for (std::size_t w = 0; w < workers; ++w) {
    best = std::min(best, nearest[w]);
    if (segmentsRead) *segmentsRead += read[w];
  }
  return best;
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

SelectionIndex SelectionGeometryHelper::indexPaths(const WorldPlacement& placement, const std::vector<SvgPath>& paths) {
  SelectionIndex index;
  index.bounds.reserve(paths.size());
  index.firstRun.reserve(paths.size() + 1);
  std::size_t runCount = 0;
  for (const SvgPath& path : paths) runCount += runsOf(path.points.size());
  index.runs.reserve(runCount);
  for (const SvgPath& path : paths) {
    index.firstRun.push_back(index.runs.size());
    const std::vector<Point2D>& points = path.points;
    if (points.empty()) {
      index.bounds.push_back({});
      continue;
    }
    SelectionRect whole{kInf, kInf, -kInf, -kInf};
    bool wholeNaN = false;
    // A lone point is a run of its own for the bounds, but has no segment.
    const std::size_t runs = std::max<std::size_t>(runsOf(points.size()), 1);
    for (std::size_t j = 0; j < runs; ++j) {
      const std::size_t from = j * kRunSegments, to = std::min(from + kRunSegments, points.size() - 1);
      SelectionRect r{kInf, kInf, -kInf, -kInf};
      for (std::size_t k = from; k <= to; ++k) {
        const Point2D p = placement(points[k]);
        // A NaN coordinate poisons the bounds: they are then never skipped,
        // and keep the path out of the grid.
        if (std::isnan(p.x) || std::isnan(p.y)) {
          r = kNaNRect;
          break;
        }
        extend(r, p);
      }
      if (std::isnan(r.left)) {
        wholeNaN = true;
      } else {
        extend(whole, {r.left, r.top});
        extend(whole, {r.right, r.bottom});
      }
      if (points.size() >= 2) index.runs.push_back(r);
    }
    index.bounds.push_back(wholeNaN ? kNaNRect : whole);
  }
  index.firstRun.push_back(index.runs.size());
  return index;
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
    const SelectionGrid& grid, const SelectionIndex& index, const std::vector<SvgPath>& paths,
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
      for (std::uint32_t path : cell->second) {
        if (path < seen.size() && !seen[path]) {
          seen[path] = true;
          candidates.push_back(path);
        }
      }
    }
  }
  const Point2D centre{(region.left + region.right) / 2, (region.top + region.bottom) / 2};
  for (std::uint32_t path : candidates) {
    const std::vector<Point2D>& design = paths[path].points;
    if (design.empty() || path >= index.bounds.size()) continue;
    const SelectionRect& b = index.bounds[path];
    const bool outside =
        b.right <= region.left || b.left >= region.right || b.bottom <= region.top || b.top >= region.bottom;
    if (outside && !region.contains({(b.left + b.right) / 2, (b.top + b.bottom) / 2})) continue;
    bool hit = design.size() == 1 && region.contains(placement(design.front()));
    for (std::size_t run = index.firstRun[path]; !hit && run < index.firstRun[path + 1]; ++run) {
      if (apart(index.runs[run], region)) continue;
      const std::size_t from = (run - index.firstRun[path]) * kRun, to = std::min(from + kRun, design.size() - 1);
      Point2D a = placement(design[from]);
      hit = region.contains(a);
      for (std::size_t k = from + 1; !hit && k <= to; ++k) {
        const Point2D next = placement(design[k]);
        hit = region.contains(next) || segmentIntersectsRect(a, next, region);
        a = next;
      }
    }
    if (!hit && paths[path].closed && design.size() >= 3) {
      hit = insidePath(centre, design, placement, index, path, nullptr);
    }
    if (hit) hits.push_back(path);
  }
  return hits;
}

bool SelectionGeometryHelper::segmentIntersectsRect(const Point2D& a, const Point2D& b, const SelectionRect& r) {
  if (r.contains(a) || r.contains(b)) return true;
  const Point2D tl{r.left, r.top}, tr{r.right, r.top}, br{r.right, r.bottom}, bl{r.left, r.bottom};
  return segmentsCross(a, b, tl, tr) || segmentsCross(a, b, tr, br) || segmentsCross(a, b, br, bl) ||
         segmentsCross(a, b, bl, tl);
}

std::optional<std::uint32_t> SelectionGeometryHelper::hitTest(bool onPath, const std::vector<SvgPath>& paths,
                                                              const SelectionIndex& index,
                                                              const std::vector<std::uint32_t>& selectable,
                                                              const WorldPlacement& placement, const Point2D& tap,
                                                              double toolDiameter, std::size_t* segmentsRead) {
  const std::size_t count = paths.size();
  if (index.bounds.size() != count || index.firstRun.size() != count + 1) {
    throw std::logic_error("the selection index is not the design's");
  }
  std::optional<std::uint32_t> best;
  int bestDepth = -1;
  for (std::size_t i = 0; i < count; ++i) {
    if (!paths[i].closed || !insidePath(tap, paths[i].points, placement, index, i, segmentsRead)) continue;
    int depth = 0;
    const Point2D first = placement(paths[i].points.front());
    for (std::size_t k = 0; k < count; ++k) {
      if (k != i && paths[k].closed && insidePath(first, paths[k].points, placement, index, k, segmentsRead)) ++depth;
    }
    if (depth > bestDepth) {
      bestDepth = depth;
      best = static_cast<std::uint32_t>(i);
    }
  }
  if (best || !onPath) return best;
  const double tolerance = std::max(0.75 * toolDiameter, 2.5);
  double bestDistance = kInf;
  for (std::uint32_t path : selectable) {
    if (path >= count || paths[path].closed) continue;
    // A path no nearer than the best so far cannot win: the first of equals does.
    const double d = distanceWithin(tap, paths[path].points, placement, index, path, std::min(tolerance, bestDistance),
                                    segmentsRead);
    if (d <= tolerance && d < bestDistance) {
      bestDistance = d;
      best = path;
    }
  }
  return best;
}

}  // namespace carvolane::app
