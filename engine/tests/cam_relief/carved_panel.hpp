#pragma once

// An independent look at what a relief program leaves: the cutter swept
// along every feed move onto a fine height field of the stock, compared with
// the relief surface itself (the texture's own heights, not the planner's
// grid). Shared by the plan tests that check depth and finish.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <thread>
#include <vector>

#include "cam/relief/grid.hpp"
#include "cam/relief/textures.hpp"
#include "types/design.hpp"

namespace carvolane::testing_support {

struct CarvedPanel {
  double spacing = 0;
  double x0 = 0, y0 = 0;  // where the first point lies
  std::size_t columns = 0, rows = 0;
  std::vector<double> surface;  // relief Z at every point
  std::vector<double> stock;    // lowest Z the cutters reached, 0 where none did

  CarvedPanel(const ReliefSpec& spec, double spacing_mm)
      : CarvedPanel(spec, spacing_mm, 0, 0, spec.width, spec.height) {}

  // Only the window of `width` x `height` from (x, y): a large panel measured
  // finely where the whole of it would take too long to carve.
  CarvedPanel(const ReliefSpec& spec, double spacing_mm, double x, double y, double width, double height)
      : spacing(spacing_mm), x0(x), y0(y) {
    columns = static_cast<std::size_t>(std::floor(width / spacing)) + 1;
    rows = static_cast<std::size_t>(std::floor(height / spacing)) + 1;
    const ReliefTextureFrame frame = relief_texture_frame(spec);
    surface.resize(columns * rows);
    stock.assign(columns * rows, 0.0);
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::size_t j = 0; j < columns; ++j) {
        surface[i * columns + j] =
            relief_surface_height(frame, px(static_cast<std::ptrdiff_t>(j)), py(static_cast<std::ptrdiff_t>(i)));
      }
    }
  }

  double px(std::ptrdiff_t j) const { return x0 + static_cast<double>(j) * spacing; }
  double py(std::ptrdiff_t i) const { return y0 + static_cast<double>(i) * spacing; }

  // The cutter standing with its tip at (x, y, z).
  void stamp(const ReliefCutter& cutter, double radius, double x, double y, double z) {
    stamp_rows(ReliefCutterProfile(cutter, radius), reach_of(cutter, radius), x, y, z, 0, rows);
  }

  // Every feed move, the cutter placed at most `step` apart along it (a ball
  // of 1 mm then misses 0.0003 mm between places, a 0.25 mm tip 0.0013 mm).
  // `workers` threads each carve a band of rows; the stock is the same for
  // any count.
  void cut(const std::vector<Move>& moves, const ReliefCutter& cutter, double radius, double step = 0.05,
           std::size_t workers = 1) {
    const ReliefCutterProfile profile(cutter, radius);
    // Beyond where the profile rises above the stock top from the deepest
    // move, the cutter takes nothing: a tapered bit's cone reaches far but
    // cuts only near its tip.
    double deepest = 0;
    for (const Move& m : moves) {
      if (!m.is_rapid()) deepest = std::min(deepest, m.z);
    }
    double reach = reach_of(cutter, radius);
    for (double d = 0; d < reach; d += spacing / 4) {
      if (deepest + profile(d) >= 0) {
        reach = std::min(reach, d + spacing);
        break;
      }
    }
    const auto band = [&](std::size_t first, std::size_t last) {
      const double low = py(static_cast<std::ptrdiff_t>(first)) - reach;
      const double high = py(static_cast<std::ptrdiff_t>(last)) + reach;
      const double left = x0 - reach, right = px(static_cast<std::ptrdiff_t>(columns)) + reach;
      for (std::size_t n = 1; n < moves.size(); ++n) {
        const Move& a = moves[n - 1];
        const Move& b = moves[n];
        if (b.is_rapid() || a.is_rapid()) continue;
        if (std::max(a.y, b.y) < low || std::min(a.y, b.y) > high) continue;
        if (std::max(a.x, b.x) < left || std::min(a.x, b.x) > right) continue;
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        const int steps = std::max(1, static_cast<int>(std::ceil(length / step)));
        for (int k = 0; k <= steps; ++k) {
          const double t = static_cast<double>(k) / steps;
          stamp_rows(profile, reach, a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), first, last);
        }
      }
    };
    workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(1, rows));
    std::vector<std::jthread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
      const std::size_t first = rows * w / workers, last = rows * (w + 1) / workers;
      threads.emplace_back([&band, first, last] { band(first, last); });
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

  static double reach_of(const ReliefCutter& cutter, double radius) {
    return cutter.kind == ReliefCutter::Kind::tapered_ball ? std::min(radius, cutter.diameter / 2) : radius;
  }

  // The stamp on the rows from `first` up to, not including, `last`. It runs
  // for every cell under every place of the cutter, so it is compiled with
  // the build's optimisation (carved_panel.cpp), not the test code's.
  void stamp_rows(const ReliefCutterProfile& profile, double reach, double x, double y, double z, std::size_t first,
                  std::size_t last);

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
