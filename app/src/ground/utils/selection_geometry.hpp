#pragma once

// Geometry behind picking design paths on the stock: the design placed in
// stock millimetres, per-path and per-run bounds, a 32 x 32 cell index, and
// the tap and rectangle tests. Rectangles include their left and top edges
// only. The tests place each design point as they read it: a design of
// millions of points is never copied into stock coordinates to be picked
// from, and only the runs of segments near a tap or a drag are read.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "types/design.hpp"

namespace carvolane::app {

struct SelectionRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  static SelectionRect fromPoints(const Point2D& a, const Point2D& b);
  bool contains(const Point2D& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
  bool operator==(const SelectionRect&) const = default;
};

using WorldPath = std::vector<Point2D>;

// Where a design point lands on the stock: scaled, y flipped and centred on
// the stock from the design's bounds; mirrored for an inlay plug.
struct WorldPlacement {
  double minX = 0;
  double maxY = 0;
  double scale = 1;
  double offsetX = 0;
  double offsetY = 0;
  double stockWidth = 0;
  bool mirror = false;
  Point2D operator()(const Point2D& p) const {
    double wx = (p.x - minX) * scale + offsetX;
    const double wy = (maxY - p.y) * scale + offsetY;
    if (mirror) wx = stockWidth - wx;
    return {wx, wy};
  }
};
// Where the paths lie on the stock: each path's bounds, and the bounds of
// each run of consecutive segments, so that a tap or a drag reads only the
// runs near it.
struct SelectionIndex {
  std::vector<SelectionRect> bounds;
  std::vector<SelectionRect> runs;
  // Path i's runs are runs[firstRun[i]] up to runs[firstRun[i + 1]].
  std::vector<std::size_t> firstRun;
};

// Cell key (row * 32 + column) -> path indices in ascending order.
using SelectionGrid = std::unordered_map<int, std::vector<std::uint32_t>>;

class SelectionGeometryHelper {
 public:
  static constexpr int kGridCells = 32;
  static constexpr std::size_t kRunSegments = 64;

  static WorldPlacement placement(bool mirror, const std::vector<SvgPath>& paths, double stockHeight, double stockWidth,
                                  double scaleFactor);
  static WorldPath worldPath(const WorldPlacement& placement, const SvgPath& path);
  // A path with a NaN point has NaN bounds, and so has each run holding one.
  static SelectionIndex indexPaths(const WorldPlacement& placement, const std::vector<SvgPath>& paths);
  // Paths whose bounds have no area are left out; a NaN bound keeps a path out.
  static SelectionGrid buildGrid(const std::vector<SelectionRect>& bounds, double stockHeight, double stockWidth);
  static std::vector<std::uint32_t> pathsIntersectingRegion(const SelectionGrid& grid, const SelectionIndex& index,
                                                            const std::vector<SvgPath>& paths,
                                                            const SelectionRect& region,
                                                            const WorldPlacement& placement, double stockHeight,
                                                            double stockWidth);
  static bool segmentIntersectsRect(const Point2D& a, const Point2D& b, const SelectionRect& rect);
  // The closed path around the tap inside the most others (the first on a
  // tie); else, cutting on the path, the nearest open path within the tool's
  // tolerance (the first on a tie). Adds the segments it read to
  // segmentsRead.
  static std::optional<std::uint32_t> hitTest(bool onPath, const std::vector<SvgPath>& paths,
                                              const SelectionIndex& index, const std::vector<std::uint32_t>& selectable,
                                              const WorldPlacement& placement, const Point2D& tap, double toolDiameter,
                                              std::size_t* segmentsRead = nullptr);
};

}  // namespace carvolane::app
