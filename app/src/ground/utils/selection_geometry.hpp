#pragma once

// Geometry behind picking design paths on the stock: the design placed in
// stock millimetres, per-path bounds, a 32 x 32 cell index, and the tap and
// rectangle tests. Rectangles include their left and top edges only.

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
// Cell key (row * 32 + column) -> path indices in ascending order.
using SelectionGrid = std::unordered_map<int, std::vector<std::uint32_t>>;

class SelectionGeometryHelper {
 public:
  static constexpr int kGridCells = 32;

  // Scaled, y flipped and centred on the stock; mirrored for an inlay plug.
  static std::vector<WorldPath> calculateWorldPaths(bool mirror, bool originCenter, const std::vector<SvgPath>& paths,
                                                    double stockHeight, double stockWidth, double scaleFactor);
  static std::vector<SelectionRect> calculateBounds(const std::vector<WorldPath>& worldPaths);
  // Paths whose bounds have no area are left out; a NaN bound keeps a path out.
  static SelectionGrid buildGrid(const std::vector<SelectionRect>& bounds, double stockHeight, double stockWidth);
  static std::vector<std::uint32_t> pathsIntersectingRegion(
      const SelectionGrid& grid, const std::vector<SelectionRect>& bounds, const std::vector<SvgPath>& paths,
      const SelectionRect& region, const std::vector<WorldPath>& worldPaths, double stockHeight, double stockWidth);
  static bool pointInPolygon(const Point2D& p, const WorldPath& points);
  static bool segmentIntersectsRect(const Point2D& a, const Point2D& b, const SelectionRect& rect);
  static std::optional<std::uint32_t> hitTest(bool onPath, const std::vector<SvgPath>& paths,
                                              const std::vector<std::uint32_t>& selectable,
                                              const std::vector<WorldPath>& worldPaths, const Point2D& tap,
                                              double toolDiameter);
  static double distanceToPath(const Point2D& p, const WorldPath& points);
};

}  // namespace carvolane::app
