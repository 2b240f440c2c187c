/*
 * Finds how the cutter can travel between two points without lifting. A straight move is tried
 * first; failing that, a search over cell centres, ordered by estimated total length, yields a
 * chain of parents that is shortened to straight moves. To reach a section start, the search aims
 * at the start itself or, where uncut material lies under it, at a nearby cleared point from which
 * the cutter goes straight in. A search writes only to the scratch it is given, so concurrent
 * searches need separate scratch.
 */
#include "cam/pocket/adaptive/adaptive_links.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <queue>
#include <utility>

#include "common/cancellation.hpp"

namespace carvolane {
namespace {

struct Entry {
  // Holds the negated length estimate, because the queue pops the largest value: -7 comes out
  // before -9, the shorter way first.
  double priority;
  CellIndex cell;
};

// Ordered by the priority alone: the heap decides among equal priorities.
struct ByPriority {
  bool operator()(const Entry& a, const Entry& b) const { return a.priority < b.priority; }
};

constexpr int kNeighbours[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};

}  // namespace

std::optional<Link> link_search(AdaptiveGrid& grid, const Point2D& a, const Point2D& b) {
  bool abandoned = false;
  return link_search_in(grid, grid.link_scratch, a, b, Abandon{}, abandoned);
}

std::optional<Link> link_search_in(const AdaptiveGrid& grid, LinkSearchScratch& maps, const Point2D& a,
                                   const Point2D& b, const Abandon& abandon, bool& abandoned) {
  if (a == b) return Link{};
  if (segment_is_clear(grid, a, a, b)) return Link{b};
  const double r = grid.context.radius;
  const double straight = distance(a, b);
  // Written as a negation so that a NaN distance is refused too. With radius 3, ends more than 72
  // apart get no search, and ends 30 apart allow a way of at most 66.
  if (!(straight <= 24 * r)) return std::nullopt;
  const auto start = cell_of(grid, a);
  if (!start) return std::nullopt;
  const double cs = grid.cell_size;
  const double bound = 12 * r + straight;
  maps.begin(grid.material.size());
  const std::uint32_t gen = maps.generation;
  maps.stamp[*start] = gen;
  maps.cost[*start] = 0.0;
  maps.parent[*start] = *start;
  std::priority_queue<Entry, std::vector<Entry>, ByPriority> heap;
  heap.push({-distance(b, cell_centre(grid, *start)), *start});
  const auto clear_footprint = [&](CellIndex cell, const Point2D& p) {
    // A cell can be reached from several neighbours, so its footprint is tested once per search
    // and the answer reused.
    if (maps.footprint_stamp[cell] != gen) {
      maps.footprint_stamp[cell] = gen;
      maps.footprint_clear[cell] = footprint_is_clear(grid, a, p) ? 1 : 0;
    }
    return maps.footprint_clear[cell] != 0;
  };
  unsigned pops = 0;
  std::optional<CellIndex> found;
  while (!heap.empty()) {
    if (pops == kMaxLinkPops) return std::nullopt;
    check_cancelled();
    if (pops % 16 == 15 && abandon.now()) {
      abandoned = true;
      return std::nullopt;
    }
    ++pops;
    const CellIndex x = heap.top().cell;
    heap.pop();
    // The cost comes from the map, not the heap entry: a cell pushed twice is expanded with its
    // best cost, and a leftover entry finds no neighbour to improve.
    const double g = maps.cost[x];
    const Point2D p = cell_centre(grid, x);
    // The goal is any cell within half a radius that has a clear straight move to b, so b need not
    // be a cell centre.
    if (distance(p, b) <= r / 2 && segment_is_clear(grid, a, p, b)) {
      found = x;
      break;
    }
    const std::int64_t column = x % grid.columns;
    const std::int64_t row = x / grid.columns;
    for (const auto& n : kNeighbours) {
      const std::int64_t nc = column + n[0];
      const std::int64_t nr = row + n[1];
      if (nc < 0 || nr < 0 || nc >= grid.columns || nr >= grid.rows) continue;
      const auto y = static_cast<CellIndex>(nr * grid.columns + nc);
      const double step = (n[0] != 0 && n[1] != 0) ? std::numbers::sqrt2 * cs : cs;
      const double g2 = g + step;
      const Point2D q = cell_centre(grid, y);
      const double h2 = distance(b, q);
      if (g2 + h2 > bound) continue;
      if (maps.stamp[y] == gen && maps.cost[y] <= g2) continue;
      if (!grid.centre_mask[y]) continue;
      if (!clear_footprint(y, q)) continue;
      maps.stamp[y] = gen;
      maps.cost[y] = g2;
      maps.parent[y] = x;
      heap.push({-(g2 + h2), y});
    }
  }
  if (!found) return std::nullopt;
  std::vector<Point2D> raw;
  for (CellIndex c = *found; c != *start; c = maps.parent[c]) raw.push_back(cell_centre(grid, c));
  raw.push_back(a);
  std::reverse(raw.begin(), raw.end());
  raw.push_back(b);
  Link link;
  std::size_t i = 0;
  const std::size_t last = raw.size() - 1;
  while (i != last) {
    // The search tested footprints at cell centres only, not the moves between them, and the first
    // move starts at a rather than its cell's centre. One blocked move rejects the whole way.
    if (!segment_is_clear(grid, a, raw[i], raw[i + 1])) return std::nullopt;
    std::size_t j = i + 1;
    while (j != last && segment_is_clear(grid, a, raw[i], raw[j + 1])) ++j;
    // Keeps the last point reached before the first blocked straight move: if points 1 to 3 are
    // clear from 0 but 4 is not, point 3 is kept and the scan resumes there.
    link.push_back(raw[j]);
    i = j;
  }
  return link;
}

bool approach_point_ok(const AdaptiveGrid& grid, const Point2D& p, const Point2D& c) {
  return in_centre_mask(grid, p) && !footprint_touches_uncut(grid, p) && direct_link_ok(grid, p, c);
}

std::optional<Link> link_to_start(AdaptiveGrid& grid, const std::vector<Point2D>& current_path, const Point2D& c) {
  if (current_path.empty()) return std::nullopt;
  const Point2D e = current_path.back();
  // Already there: a link of [c] would repeat the start.
  if (e == c) return Link{};
  if (!footprint_touches_uncut(grid, c)) return link_search(grid, e, c);
  if (direct_link_ok(grid, e, c)) return Link{c};
  const double cs = grid.cell_size;
  // Radius 3 and cell size 0.5 give 12 rings, the last 6 from c, which is two radii.
  const auto rings = static_cast<unsigned>(std::ceil(2 * grid.context.radius / cs));
  for (unsigned m = 1; m <= rings; ++m) {
    // The first passing direction, replaced only by strictly nearer ones, is
    // the passing direction of least (distance to e, direction) order.
    std::array<std::pair<double, unsigned>, 16> order{};
    std::array<Point2D, 16> points{};
    for (unsigned k = 0; k < 16; ++k) {
      const double angle = k * 2 * std::numbers::pi / 16;
      points[k] = {c.x + m * cs * std::cos(angle), c.y + m * cs * std::sin(angle)};
      order[k] = {distance(points[k], e), k};
    }
    std::sort(order.begin(), order.end());
    for (const auto& [d, k] : order) {
      if (!approach_point_ok(grid, points[k], c)) continue;
      auto way = link_search(grid, e, points[k]);
      // The first acceptable approach point decides: if no link reaches it the cutter lifts, which
      // limits this branch to one search.
      if (!way) return std::nullopt;
      way->push_back(c);
      return way;
    }
  }
  return std::nullopt;
}

}  // namespace carvolane
