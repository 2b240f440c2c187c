#include "domain/studio/studio_motif_fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace carvolane::app {

namespace {

// The compiler's own slack at the edges of the area.
constexpr double kEdge = 1e-6;

struct Point {
  double x;
  double y;
};

// One cell's corners about its centre: a diamond 0.7 as wide as it is tall,
// or, for the hexagon and the six-spoke star, the six hexagon corners (the
// star's other points lie inside them).
std::vector<Point> cellCorners(double style, double half) {
  if (style == 0) return {{0, -half}, {0.7 * half, 0}, {0, half}, {-0.7 * half, 0}};
  std::vector<Point> corners;
  for (int k = 0; k < 6; ++k) {
    const double angle = (k * 2 * std::numbers::pi) / 6;
    corners.push_back({half * std::cos(angle), half * std::sin(angle)});
  }
  return corners;
}

}  // namespace

bool studioKumikoFits(const StudioMotifValues& values, double width, double height) {
  const double unit = std::min(width, height);
  const double rows = values("rows");
  const double columns = values("columns");
  const double pitch = values("spacing") * unit;
  const double half = values("size") * unit * 0.5;
  const double scale = values("scale");
  const double sx = values("mirror") == 1 ? -scale : scale;
  const double turn = values("rotation") * std::numbers::pi / 180;
  const double c = std::cos(turn), s = std::sin(turn);
  const double tx = values("x") * width, ty = values("y") * height;
  // The grid is symmetric about its centre, so its four corner cells reach
  // farthest whatever the rotation.
  const double ox = (columns - 1) * 0.5 * pitch, oy = (rows - 1) * 0.5 * pitch;
  const std::array<Point, 4> centres{{{-ox, -oy}, {ox, -oy}, {-ox, oy}, {ox, oy}}};
  for (const Point& centre : centres) {
    for (const Point& corner : cellCorners(values("style"), half)) {
      const double x = (centre.x + corner.x) * sx, y = (centre.y + corner.y) * scale;
      const double px = x * c - y * s + tx, py = x * s + y * c + ty;
      if (px < -kEdge || px > width + kEdge || py < -kEdge || py > height + kEdge) return false;
    }
  }
  return true;
}

std::optional<int> studioLargestFittingCount(std::string_view kind, std::string_view key,
                                             const StudioMotifValues& values, double width, double height, int minimum,
                                             int maximum) {
  if (kind != "kumiko" || (key != "rows" && key != "columns")) return std::nullopt;
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return std::nullopt;
  const auto fits = [&](int count) {
    const StudioMotifValues trial = [&](std::string_view k) { return k == key ? count : values(k); };
    return studioKumikoFits(trial, width, height);
  };
  if (maximum < minimum || !fits(minimum)) return std::nullopt;
  // More cells only ever reach farther, so the counts that fit run from
  // `minimum` up to one last count; halving finds it in a few trials
  // whatever range the compiler states.
  int low = minimum, high = maximum;
  while (low < high) {
    const int middle = low + (high - low + 1) / 2;
    if (fits(middle)) low = middle;
    else high = middle - 1;
  }
  return low;
}

}  // namespace carvolane::app
