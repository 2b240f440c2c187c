/*
 * Joins open paths end to end into chains by linear search over a pool of unused paths. A chain
 * starts from the pool's last path, grows at its back as far as it can, then takes one path at its
 * front and tries the back again. Each path leaves the pool when used, so it joins one chain.
 */
#pragma once

// The open-path chaining as first written, before it had an index. The tests
// check that the indexed version gives the same chains; the benchmark times
// both.

#include <cmath>
#include <vector>

#include "cam/profile/open_path_chains.hpp"

namespace carvolane::fixtures {

inline std::vector<OpenPathChain> chain_by_scanning(const std::vector<OpenPath>& paths) {
  const auto meet = [](const Point2D& a, const Point2D& b) { return std::hypot(a.x - b.x, a.y - b.y) <= 1e-6; };
  std::vector<OpenPath> pool = paths;
  // Counts over the full input, not the pool, so a point where three ends meet stays at 3 and no
  // chain runs through it. Every path needs at least one point.
  const auto count = [&](const Point2D& p) {
    int n = 0;
    for (const OpenPath& r : paths) n += meet(r.points.front(), p) + meet(r.points.back(), p);
    return n;
  };
  const auto find = [&](const Point2D& p) {
    for (std::size_t i = 0; i < pool.size(); ++i) {
      if (meet(pool[i].points.front(), p) || meet(pool[i].points.back(), p)) return static_cast<long>(i);
    }
    return -1L;
  };
  std::vector<OpenPathChain> chains;
  while (!pool.empty()) {
    std::vector<Point2D> chain = pool.back().points;
    pool.pop_back();
    for (;;) {
      for (;;) {
        const Point2D e = chain.back();
        if (count(e) != 2 || pool.empty()) break;
        const long i = find(e);
        if (i < 0) break;
        std::vector<Point2D> pts = pool[i].points;
        pool.erase(pool.begin() + i);
        if (meet(pts.back(), e)) std::reverse(pts.begin(), pts.end());
        chain.insert(chain.end(), pts.begin() + 1, pts.end());
      }
      const Point2D s = chain.front();
      if (count(s) != 2 || pool.empty()) break;
      const long i = find(s);
      if (i < 0) break;
      std::vector<Point2D> pts = pool[i].points;
      pool.erase(pool.begin() + i);
      // Turned so that it ends at s; its last point is then dropped to keep s single.
      if (meet(pts.front(), s)) std::reverse(pts.begin(), pts.end());
      pts.pop_back();
      chain.insert(chain.begin(), pts.begin(), pts.end());
    }
    OpenPathChain out{0, chain};
    for (const OpenPath& p : paths) {
      // Exact equality here, and input order decides, not the path the chain started from.
      if (std::find(chain.begin(), chain.end(), p.points.front()) != chain.end()) {
        out.source = p.source;
        break;
      }
    }
    chains.push_back(out);
  }
  return chains;
}

}  // namespace carvolane::fixtures
