#pragma once

// An independent look at what a relief program leaves: the cutter swept
// along every feed move onto a fine height field of the stock, compared with
// the relief surface itself (the texture's own heights, not the planner's
// grid). Shared by the plan tests that check depth and finish.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "cam/relief/grid.hpp"
#include "cam/relief/textures.hpp"
#include "types/design.hpp"

namespace carvolane::testing_support {

struct CarvedPanel {
  double spacing = 0;
  std::size_t columns = 0, rows = 0;
  std::vector<double> surface;  // relief Z at every point
  std::vector<double> stock;    // lowest Z the cutters reached, 0 where none did

  CarvedPanel(const ReliefSpec& spec, double spacing_mm) : spacing(spacing_mm) {
    columns = static_cast<std::size_t>(std::floor(spec.width / spacing)) + 1;
    rows = static_cast<std::size_t>(std::floor(spec.height / spacing)) + 1;
    const ReliefTextureFrame frame = relief_texture_frame(spec);
    surface.resize(columns * rows);
    stock.assign(columns * rows, 0.0);
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::size_t j = 0; j < columns; ++j) {
        surface[i * columns + j] = relief_surface_height(frame, static_cast<double>(j) * spacing,
                                                         static_cast<double>(i) * spacing);
      }
    }
  }

  // The cutter standing with its tip at (x, y, z).
  void stamp(const ReliefCutter& cutter, double radius, double x, double y, double z) {
    const ReliefCutterProfile profile(cutter, radius);
    const double reach = cutter.kind == ReliefCutter::Kind::tapered_ball ? std::min(radius, cutter.diameter / 2)
                                                                          : radius;
    const auto lo = [&](double v) { return static_cast<std::ptrdiff_t>(std::ceil((v - reach) / spacing)); };
    const auto hi = [&](double v) { return static_cast<std::ptrdiff_t>(std::floor((v + reach) / spacing)); };
    const std::ptrdiff_t j0 = std::max<std::ptrdiff_t>(0, lo(x)), i0 = std::max<std::ptrdiff_t>(0, lo(y));
    const std::ptrdiff_t j1 = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(columns) - 1, hi(x));
    const std::ptrdiff_t i1 = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(rows) - 1, hi(y));
    for (std::ptrdiff_t i = i0; i <= i1; ++i) {
      for (std::ptrdiff_t j = j0; j <= j1; ++j) {
        const double d = std::hypot(static_cast<double>(j) * spacing - x, static_cast<double>(i) * spacing - y);
        if (d > reach) continue;
        double& s = stock[static_cast<std::size_t>(i) * columns + static_cast<std::size_t>(j)];
        s = std::min(s, z + profile(d));
      }
    }
  }

  // Every feed move, the cutter placed at most `step` apart along it (a ball
// of 1 mm then misses 0.0003 mm between places, a 0.25 mm tip 0.0013 mm).
  void cut(const std::vector<Move>& moves, const ReliefCutter& cutter, double radius, double step = 0.05) {
    for (std::size_t n = 1; n < moves.size(); ++n) {
      const Move& a = moves[n - 1];
      const Move& b = moves[n];
      if (b.is_rapid() || a.is_rapid()) continue;
      const double length = std::hypot(b.x - a.x, b.y - a.y);
      const int steps = std::max(1, static_cast<int>(std::ceil(length / step)));
      for (int k = 0; k <= steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        stamp(cutter, radius, a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
      }
    }
  }

  // How far the stock lies below the surface plus `allowance` (never above
  // the stock top) at its worst; 0 when nowhere.
  double deepest_below(double allowance) const {
    double worst = 0;
    for (std::size_t k = 0; k < stock.size(); ++k) {
      worst = std::max(worst, std::min(surface[k] + allowance, 0.0) - stock[k]);
    }
    return worst;
  }

  struct Left {
    double mean = 0, p95 = 0;
  };
  // The stock left standing on the surface: its mean and 95th percentile.
  Left left() const {
    std::vector<double> over(stock.size());
    double sum = 0;
    for (std::size_t k = 0; k < stock.size(); ++k) {
      over[k] = std::max(0.0, stock[k] - surface[k]);
      sum += over[k];
    }
    Left l;
    if (over.empty()) return l;
    l.mean = sum / static_cast<double>(over.size());
    const std::size_t at = std::min(over.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(over.size())));
    std::nth_element(over.begin(), over.begin() + static_cast<std::ptrdiff_t>(at), over.end());
    l.p95 = over[at];
    return l;
  }
};

}  // namespace carvolane::testing_support
