#include "cam/vcarve/pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "cam/vcarve/smoothing.hpp"
#include "common/cancellation.hpp"
#include "common/number_text.hpp"

namespace carvolane {

Result<std::vector<CenterlineChain>> order_centerline_chains(const CenterlineGraph& graph,
                                                             const RouteCostRates& rates) {
  auto chains = optimize_centerline_route(graph, rates);
  if (!chains) return chains;
  std::set<std::pair<std::uint64_t, std::uint64_t>> covered;
  for (const CenterlineChain& chain : *chains) {
    check_cancelled();
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      const std::uint64_t f = chain[i], g = chain[i + 1];
      const auto& adj = graph.adjacency.at(f);
      if (std::find(adj.begin(), adj.end(), g) != adj.end()) covered.insert({std::min(f, g), std::max(f, g)});
    }
  }
  for (const auto& [a, b] : graph.edges) {
    check_cancelled();
    if (!covered.count({std::min(a, b), std::max(a, b)})) {
      return fail("Stage 7 Error: Edge (" + std::to_string(a) + ", " + std::to_string(b) +
                  ") was skipped during optimization.");
    }
  }
  return chains;
}

namespace {

double carve_height(double z, double a) { return std::isnan(a) ? z : a; }

// Straight cuts between emitted points may pass under the allowed height near
// concave notches; the worst sample becomes an extra point until none dips.
void refine_into(std::vector<CarvePoint>& emitted, const CarvePoint& target, const AllowedDepth& allowed) {
  std::vector<CarvePoint> stack{target};
  while (!stack.empty()) {
    check_cancelled();
    const CarvePoint q = stack.back();
    stack.pop_back();
    const CarvePoint p = emitted.back();
    const double d = std::hypot(q.x - p.x, q.y - p.y);
    if (!(d > 0.01)) {
      emitted.push_back(q);
      continue;
    }
    const double steps = std::ceil(d / 0.1);
    // A chain point lies inside the region, so d is bounded by the design's
    // placement limit and steps stays far below the saturation point.
    const std::uint64_t n = steps >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(steps);
    double worst = 0.001;
    bool gouge = false;
    CarvePoint at;
    for (std::uint64_t j = 1; j < n; ++j) {
      const double t = static_cast<double>(j) / static_cast<double>(n);
      const double sx = p.x + t * (q.x - p.x), sy = p.y + t * (q.y - p.y);
      const double h = p.z + t * (q.z - p.z);
      const double a = allowed(sx, sy);
      if (a - h > worst) {
        worst = a - h;
        gouge = true;
        at = {sx, sy, a};
      }
    }
    if (!gouge) {
      emitted.push_back(q);
    } else {
      stack.push_back(q);
      stack.push_back(at);
    }
  }
}

// Signed margin of the tip at (x, y): negative where the tip is wider than the room.
double tip_margin(const FlatTip& tip, double x, double y) { return tip.room(x, y) - tip.radius; }

}  // namespace

std::vector<CarvePoint> held_to_allowed_height(const std::vector<CarvePoint>& points, const AllowedDepth& allowed) {
  std::vector<CarvePoint> emitted;
  emitted.reserve(points.size());
  for (CarvePoint p : points) {
    check_cancelled();
    // The smoothing moves a point up to 0.15 mm and averages heights of
    // neighbours it moved unevenly, so the smoothed height is often above
    // what the width there allows; the groove then stops short of the
    // outline along the sides. The allowed height is the carve height.
    p.z = carve_height(p.z, allowed(p.x, p.y));
    if (emitted.empty()) {
      emitted.push_back(p);
    } else {
      refine_into(emitted, p, allowed);
    }
  }
  return emitted;
}

std::vector<std::vector<CarvePoint>> where_the_tip_fits(const std::vector<CarvePoint>& points, const FlatTip& tip) {
  // The room changes by at most the distance moved, so a step as long as the
  // margin cannot jump over an edge of the room; near the edge the steps
  // shrink to kFine and the edge itself is found by bisection.
  constexpr double kFine = 1e-3;
  constexpr double kEdge = 1e-5;
  std::vector<std::vector<CarvePoint>> pieces;
  std::vector<CarvePoint> current;
  const auto close = [&] {
    if (current.size() >= 2) pieces.push_back(std::move(current));
    current.clear();
  };
  if (points.empty()) return pieces;
  bool fits = tip_margin(tip, points.front().x, points.front().y) >= 0;
  if (fits) current.push_back(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) {
    const CarvePoint& a = points[i - 1];
    const CarvePoint& b = points[i];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const auto at = [&](double t) {
      return CarvePoint{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
    };
    double t = 0;
    while (length > 0 && t < 1) {
      const CarvePoint here = at(t);
      const double margin = tip_margin(tip, here.x, here.y);
      const double next = std::min(1.0, t + std::max(std::fabs(margin), kFine) / length);
      const CarvePoint there = at(next);
      if ((tip_margin(tip, there.x, there.y) >= 0) == fits) {
        t = next;
        continue;
      }
      double lo = t, hi = next;
      while ((hi - lo) * length > kEdge) {
        const double mid = (lo + hi) / 2;
        const CarvePoint m = at(mid);
        ((tip_margin(tip, m.x, m.y) >= 0) == fits ? lo : hi) = mid;
      }
      // The edge is where the tip just fits at the stock top; the cut meets
      // it there from above, never below.
      CarvePoint edge = at(fits ? lo : hi);
      edge.z = std::max(edge.z, 0.0);
      if (current.empty() || !(current.back() == edge)) current.push_back(edge);
      if (fits) close();
      fits = !fits;
      t = hi;
    }
    if (fits) current.push_back(b);
  }
  close();
  return pieces;
}

Result<std::vector<Move>> centerline_chains_to_moves(const CenterlineGraph& graph,
                                                     const std::vector<CenterlineChain>& chains,
                                                     const GeneratorSettings& settings, double userDepthLimit,
                                                     const AllowedDepth& allowed, const FlatTip* tip) {
  // A negative thickness means the same stock as its magnitude.
  const double thickness = std::fabs(settings.material.thickness);
  const double feed = settings.tool.feedRate;
  const double plunge = settings.tool.plungeRate;
  const double safe_z = settings.material.safeZ;
  std::vector<Move> moves;
  for (std::size_t k = 0; k < chains.size(); ++k) {
    const CenterlineChain& chain = chains[k];
    if (chain.empty()) continue;
    check_cancelled();
    report_progress(k, chains.size());
    std::vector<CarvePoint> polyline;
    std::vector<bool> corners;
    polyline.reserve(chain.size());
    for (std::uint64_t index : chain) {
      const SkeletonVertex& v = graph.vertices.at(index);
      const double depth = -v.depth;
      if (depth > thickness + 0.01) {
        return fail("Stage 8 Error: Toolpath plunge depth " + text::fixed(depth, 3) +
                    " mm exceeds material thickness " + text::fixed(thickness, 3) + " mm.");
      }
      if (depth > userDepthLimit + 0.01) {
        return fail("Stage 8 Error: Toolpath plunge depth " + text::fixed(depth, 3) +
                    " mm exceeds engrave depth limit " + text::fixed(userDepthLimit, 3) + " mm.");
      }
      polyline.push_back({v.x, v.y, v.depth});
      corners.push_back(v.corner);
    }
    std::vector<CarvePoint> points = smooth_centerline(polyline, corners);
    if (points.empty()) continue;
    std::vector<std::vector<CarvePoint>> runs{held_to_allowed_height(points, allowed)};
    if (tip && tip->radius > 0) runs = where_the_tip_fits(runs.front(), *tip);
    for (const std::vector<CarvePoint>& emitted : runs) {
      if (emitted.size() < 2) continue;
      moves.push_back(Move::rapid(emitted.front().x, emitted.front().y));
      moves.push_back(Move::linear(emitted.front().x, emitted.front().y, emitted.front().z, plunge));
      for (std::size_t i = 1; i < emitted.size(); ++i) {
        moves.push_back(Move::linear(emitted[i].x, emitted[i].y, emitted[i].z, feed));
      }
      moves.push_back(Move::linear(emitted.back().x, emitted.back().y, safe_z, plunge));
    }
  }
  return moves;
}

}  // namespace carvolane
