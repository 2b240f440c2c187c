#include "cam/profile/region_groups.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

#include "geometry/regions.hpp"

namespace carvolane {
namespace {

// Boundaries of prepared regions never cross, so the nearest approach of two
// boundaries is always at a vertex of one of them.
bool vertex_within(const Region& from, const BvhNode& to, double reach_squared) {
  const auto near = [&](const Ring& ring) {
    for (const Point2D& p : ring) {
      if (boundary_distance_squared(to, p, reach_squared) < reach_squared) return true;
    }
    return false;
  };
  if (near(from.outer)) return true;
  for (const Ring& hole : from.holes) {
    if (near(hole)) return true;
  }
  return false;
}

double ring_length(const Ring& ring) {
  double length = 0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    length += std::hypot(ring[i + 1].x - ring[i].x, ring[i + 1].y - ring[i].y);
  }
  return length;
}

double box_gap(const Bounds& a, const Bounds& b) {
  const double dx = std::max({0.0, a.min_x - b.max_x, b.min_x - a.max_x});
  const double dy = std::max({0.0, a.min_y - b.max_y, b.min_y - a.max_y});
  return std::hypot(dx, dy);
}

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

}  // namespace

bool regions_within(const PreparedGeometry& prepared, std::uint32_t a, std::uint32_t b, double reach) {
  const double reach_squared = reach * reach;
  return vertex_within(prepared.regions[a], *prepared.bvhs[b], reach_squared) ||
         vertex_within(prepared.regions[b], *prepared.bvhs[a], reach_squared);
}

std::vector<std::vector<std::uint32_t>> regions_closer_than(const PreparedGeometry& prepared, double reach) {
  const auto n = static_cast<std::uint32_t>(prepared.regions.size());
  std::vector<std::uint32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0u);
  if (reach > 0) {
    // Sweep along x: only regions whose boxes come within reach are measured.
    std::vector<std::uint32_t> by_left(n);
    std::iota(by_left.begin(), by_left.end(), 0u);
    const auto& regions = prepared.regions;
    std::stable_sort(by_left.begin(), by_left.end(), [&](std::uint32_t i, std::uint32_t j) {
      return regions[i].bounds.min_x < regions[j].bounds.min_x;
    });
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t i = by_left[k];
      for (std::uint32_t m = k + 1; m < n; ++m) {
        const std::uint32_t j = by_left[m];
        if (regions[j].bounds.min_x - regions[i].bounds.max_x >= reach) break;
        if (box_gap(regions[i].bounds, regions[j].bounds) >= reach) continue;
        if (find_root(parent, i) == find_root(parent, j)) continue;
        if (regions_within(prepared, i, j, reach)) {
          const std::uint32_t ri = find_root(parent, i), rj = find_root(parent, j);
          parent[std::max(ri, rj)] = std::min(ri, rj);
        }
      }
    }
  }
  std::vector<std::vector<std::uint32_t>> groups;
  std::vector<std::int64_t> group_of(n, -1);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t root = find_root(parent, i);
    if (group_of[root] < 0) {
      group_of[root] = static_cast<std::int64_t>(groups.size());
      groups.emplace_back();
    }
    groups[static_cast<std::size_t>(group_of[root])].push_back(i);
  }
  return groups;
}

double mean_region_width(const Region& region) {
  double area = std::fabs(signed_area(region.outer));
  double length = ring_length(region.outer);
  for (const Ring& hole : region.holes) {
    area -= std::fabs(signed_area(hole));
    length += ring_length(hole);
  }
  return length > 0 ? 2 * std::max(area, 0.0) / length : 0.0;
}

Result<std::optional<PreparedGeometry>> fill_hairline_regions(const PreparedGeometry& prepared) {
  Rings rings;
  bool filled = false;
  for (const Region& region : prepared.regions) {
    rings.push_back(region.outer);
    // Without holes a thin region is just a thin part.
    if (!region.holes.empty() && mean_region_width(region) < kHairlineWidth) {
      filled = true;
      continue;
    }
    rings.insert(rings.end(), region.holes.begin(), region.holes.end());
  }
  if (!filled) return std::optional<PreparedGeometry>{};
  auto rebuilt = build_prepared_geometry(rings, 0, prepared.stats.cacheKey, std::chrono::steady_clock::now());
  if (!rebuilt) return rebuilt.failure();
  return std::optional<PreparedGeometry>{std::move(*rebuilt)};
}

}  // namespace carvolane
