#pragma once

// Areas of ring sets measured apart from the clipping library, for checking
// what region building makes of a design. The plane is cut into horizontal
// slabs at every vertex height and at every height where two edges cross;
// inside such a slab no edge ends and no two edges swap places, so the
// covered width is linear in y and its value at the slab's middle height times
// the slab's height is the slab's exact area.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "geometry/topology.hpp"

namespace carvolane::testing {

// One region as a set of rings: material inside `outer` and inside none of `holes`.
struct RegionRings {
  Ring outer;
  Rings holes;
};

namespace fill_detail {

struct Edge {
  Point2D a, b;  // a.y < b.y
};

inline std::vector<Edge> edges_of(const std::vector<const Ring*>& rings) {
  std::vector<Edge> edges;
  for (const Ring* ring : rings) {
    const std::size_t n = ring->size();
    for (std::size_t i = 0; i < n; ++i) {
      Point2D a = (*ring)[i];
      Point2D b = (*ring)[(i + 1) % n];
      if (a.y == b.y) continue;  // horizontal edges cover no height
      if (a.y > b.y) std::swap(a, b);
      edges.push_back({a, b});
    }
  }
  return edges;
}

inline double x_at(const Edge& e, double y) { return e.a.x + (y - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y); }

// Heights that bound the slabs: every vertex height and every crossing of two
// edges, sorted and distinct.
inline std::vector<double> slab_heights(const std::vector<Edge>& edges) {
  std::vector<double> ys;
  for (const Edge& e : edges) {
    ys.push_back(e.a.y);
    ys.push_back(e.b.y);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<double> crossings;
  std::vector<const Edge*> active;
  for (std::size_t s = 0; s + 1 < ys.size(); ++s) {
    const double y0 = ys[s], y1 = ys[s + 1];
    active.clear();
    for (const Edge& e : edges) {
      if (e.a.y <= y0 && e.b.y >= y1) active.push_back(&e);
    }
    for (std::size_t i = 0; i < active.size(); ++i) {
      const double bi = x_at(*active[i], y0), ti = x_at(*active[i], y1);
      for (std::size_t j = i + 1; j < active.size(); ++j) {
        const double bj = x_at(*active[j], y0), tj = x_at(*active[j], y1);
        const double d0 = bi - bj, d1 = ti - tj;
        if ((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0)) {
          const double y = y0 + (y1 - y0) * d0 / (d0 - d1);
          if (y > y0 && y < y1) crossings.push_back(y);
        }
      }
    }
  }
  ys.insert(ys.end(), crossings.begin(), crossings.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  return ys;
}

// Sorted crossings of the scanline at y with a ring.
inline std::vector<double> crossings(const Ring& ring, double y) {
  std::vector<double> xs;
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point2D& a = ring[i];
    const Point2D& b = ring[(i + 1) % n];
    if ((a.y < y) != (b.y < y)) xs.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
  }
  std::sort(xs.begin(), xs.end());
  return xs;
}

// Integral over y of width(y), exact when width is linear within each slab.
template <class Width>
double integrate(const std::vector<const Ring*>& rings, Width width) {
  const std::vector<double> ys = slab_heights(edges_of(rings));
  double area = 0.0;
  for (std::size_t s = 0; s + 1 < ys.size(); ++s) {
    const double y = ys[s] + (ys[s + 1] - ys[s]) * 0.5;
    area += width(y) * (ys[s + 1] - ys[s]);
  }
  return area;
}

// Length covered by a list of (start, end) intervals.
inline double union_length(std::vector<std::pair<double, double>> spans) {
  std::sort(spans.begin(), spans.end());
  double total = 0.0, start = 0.0, end = 0.0;
  bool open = false;
  for (const auto& [a, b] : spans) {
    if (!open || a > end) {
      if (open) total += end - start;
      start = a, end = b, open = true;
    } else {
      end = std::max(end, b);
    }
  }
  if (open) total += end - start;
  return total;
}

}  // namespace fill_detail

// Area covered by an odd number of the rings: the even-odd fill of the set.
inline double even_odd_area(const Rings& rings) {
  std::vector<const Ring*> all;
  for (const Ring& r : rings) all.push_back(&r);
  return fill_detail::integrate(all, [&](double y) {
    std::vector<double> xs;
    for (const Ring& r : rings) {
      const std::vector<double> c = fill_detail::crossings(r, y);
      xs.insert(xs.end(), c.begin(), c.end());
    }
    std::sort(xs.begin(), xs.end());
    double width = 0.0;
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) width += xs[k + 1] - xs[k];
    return width;
  });
}

// Area of the material the regions stand for: the union over regions of the
// part of each outer ring outside all of its holes. A hole given to the wrong
// region, or two regions covering the same ground, shows here.
inline double region_material_area(const std::vector<RegionRings>& regions) {
  std::vector<const Ring*> all;
  for (const RegionRings& r : regions) {
    all.push_back(&r.outer);
    for (const Ring& h : r.holes) all.push_back(&h);
  }
  return fill_detail::integrate(all, [&](double y) {
    std::vector<std::pair<double, double>> covered;
    for (const RegionRings& region : regions) {
      // +1 entering the outer, -1 leaving; holes count apart.
      std::vector<std::pair<double, int>> events;
      const std::vector<double> outer = fill_detail::crossings(region.outer, y);
      for (std::size_t k = 0; k + 1 < outer.size(); k += 2) {
        events.emplace_back(outer[k], 1);
        events.emplace_back(outer[k + 1], -1);
      }
      for (const Ring& hole : region.holes) {
        const std::vector<double> h = fill_detail::crossings(hole, y);
        for (std::size_t k = 0; k + 1 < h.size(); k += 2) {
          events.emplace_back(h[k], 2);
          events.emplace_back(h[k + 1], -2);
        }
      }
      std::sort(events.begin(), events.end());
      int in_outer = 0, in_holes = 0;
      bool inside = false;
      double start = 0.0;
      for (const auto& [x, kind] : events) {
        if (kind == 1 || kind == -1) {
          in_outer += kind;
        } else {
          in_holes += kind / 2;
        }
        const bool now = in_outer > 0 && in_holes == 0;
        if (now && !inside) start = x;
        if (!now && inside) covered.emplace_back(start, x);
        inside = now;
      }
    }
    return fill_detail::union_length(std::move(covered));
  });
}

// Sum of the regions' shoelace areas, holes subtracted.
inline double region_shoelace_area(const std::vector<RegionRings>& regions) {
  double area = 0.0;
  for (const RegionRings& r : regions) {
    area += std::fabs(signed_area(r.outer));
    for (const Ring& h : r.holes) area -= std::fabs(signed_area(h));
  }
  return area;
}

}  // namespace carvolane::testing
