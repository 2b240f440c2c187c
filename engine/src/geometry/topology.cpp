#include "geometry/topology.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <limits>

#include "common/cancellation.hpp"
#include "common/number_text.hpp"
#include "geometry/box_index.hpp"
#include "geometry/clipper_bridge.hpp"
#include "parallel/parallel_map.hpp"

namespace carvolane {
namespace {

double distance(const Point2D& a, const Point2D& b) { return std::hypot(a.x - b.x, a.y - b.y); }

double perimeter(const Ring& ring) {
  double total = 0.0;
  for (std::size_t i = 1; i < ring.size(); ++i) total += distance(ring[i - 1], ring[i]);
  if (!ring.empty()) total += distance(ring.back(), ring.front());
  return total;
}

// Near-duplicate points removed, then closed explicitly; empty when too little is left.
Ring clean_union_ring(const Ring& raw) {
  Ring ring;
  ring.reserve(raw.size() + 1);
  for (const Point2D& p : raw) {
    if (ring.empty() || distance(p, ring.back()) >= kMergeDistance) ring.push_back(p);
  }
  if (ring.size() > 2 && distance(ring.front(), ring.back()) >= kMergeDistance) {
    ring.push_back(ring.front());
  }
  if (ring.size() > 2 && perimeter(ring) > 0.01) return ring;
  return {};
}

// Largest batch of separate ring clusters handed to the library in one call.
constexpr std::size_t kUnionBatchSize = 16;

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Clusters of rings whose boxes overlap, directly or through other rings, with
// `slack` added so that rings that only touch after rounding stay together;
// each cluster lists its rings in input order, clusters ordered by their first ring.
std::vector<std::vector<std::size_t>> overlapping_clusters(const std::vector<Bounds>& boxes, double slack) {
  const std::size_t n = boxes.size();
  std::vector<std::size_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  std::vector<std::size_t> by_min_x(n);
  for (std::size_t i = 0; i < n; ++i) by_min_x[i] = i;
  std::sort(by_min_x.begin(), by_min_x.end(),
            [&boxes](std::size_t a, std::size_t b) { return boxes[a].min_x < boxes[b].min_x; });
  std::vector<std::size_t> active;
  for (const std::size_t i : by_min_x) {
    const Bounds& b = boxes[i];
    std::erase_if(active, [&](std::size_t k) { return boxes[k].max_x + slack < b.min_x; });
    for (const std::size_t k : active) {
      if (boxes[k].min_y <= b.max_y + slack && b.min_y <= boxes[k].max_y + slack) {
        parent[find_root(parent, k)] = find_root(parent, i);
      }
    }
    active.push_back(i);
  }
  std::vector<std::vector<std::size_t>> clusters;
  std::vector<std::size_t> cluster_of_root(n, n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t root = find_root(parent, i);
    if (cluster_of_root[root] == n) {
      cluster_of_root[root] = clusters.size();
      clusters.emplace_back();
    }
    clusters[cluster_of_root[root]].push_back(i);
  }
  return clusters;
}

ClipperLib::Paths even_odd_union_of(const ClipperLib::Paths& batch) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(batch, ClipperLib::ptSubject, true);
  ClipperLib::Paths solution;
  clipper.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  return solution;
}

// Rings whose boxes touch no other ring's box cannot interact, so the union
// of separate clusters is the concatenation of their unions; one sweep over
// a whole design instead grows much faster than the ring count (3 s against
// 0.15 s for 50,000 small rings here). The clusters go to the library in
// batches of at most kUnionBatchSize rings (a larger cluster alone), batches
// and rings in cluster order.
std::vector<ClipperLib::Paths> cluster_batches(ClipperLib::Paths subjects, const std::vector<Bounds>& boxes,
                                               double slack) {
  std::vector<ClipperLib::Paths> batches;
  ClipperLib::Paths batch;
  for (const std::vector<std::size_t>& cluster : overlapping_clusters(boxes, slack)) {
    check_cancelled();
    if (!batch.empty() && batch.size() + cluster.size() > kUnionBatchSize) {
      batches.push_back(std::move(batch));
      batch.clear();
    }
    for (const std::size_t i : cluster) batch.push_back(std::move(subjects[i]));
  }
  if (!batch.empty()) batches.push_back(std::move(batch));
  return batches;
}

}  // namespace

double signed_area(const Ring& ring) {
  const std::size_t n = ring.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point2D& a = ring[i];
    const Point2D& b = ring[(i + 1) % n];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}

bool ring_contains_point(const Point2D& p, const Ring& ring) {
  if (ring.size() < 3) return false;
  bool inside = false;
  const Point2D* previous = &ring.back();
  for (const Point2D& current : ring) {
    if ((p.y < current.y) != (p.y < previous->y) &&
        p.x < current.x + (p.y - current.y) * (previous->x - current.x) / (previous->y - current.y)) {
      inside = !inside;
    }
    previous = &current;
  }
  return inside;
}

Bounds ring_bounds(const Ring& ring) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Bounds b{inf, inf, -inf, -inf};
  for (const Point2D& p : ring) {
    b.min_x = std::fmin(b.min_x, p.x);
    b.min_y = std::fmin(b.min_y, p.y);
    b.max_x = std::fmax(b.max_x, p.x);
    b.max_y = std::fmax(b.max_y, p.y);
  }
  return b;
}

bool bounds_contain(const Bounds& b, const Point2D& p) {
  return b.min_x <= p.x && p.x <= b.max_x && b.min_y <= p.y && p.y <= b.max_y;
}

Result<Rings> union_closed_paths(const Rings& rings, int precision) {
  Rings subjects;
  for (const Ring& ring : rings) {
    if (ring.size() > 2) subjects.push_back(ring);
  }
  if (subjects.empty()) return Rings{};

  const double scale = clipper_bridge::scale_for_precision(precision);
  auto paths = clipper_bridge::to_paths(subjects, scale, "The design");
  if (!paths) return paths.failure();

  std::vector<Bounds> boxes(subjects.size());
  parallel_for_chunks(boxes, [&](std::size_t i, Bounds& box) { box = ring_bounds(subjects[i]); });
  // Two resolution steps of slack: rings closer than that may meet once rounded.
  std::vector<ClipperLib::Paths> batches = cluster_batches(std::move(*paths), boxes, 2.0 / scale);
  // Each batch's union depends on that batch alone, and the batches' loops
  // are joined in batch order, so the loops are the same on any number of
  // workers; the union of a design of thousands of parts is otherwise one
  // long serial stretch before any region can be cleared.
  std::vector<Rings> batch_loops = parallel_map(batches, [scale](const ClipperLib::Paths& batch) {
    check_cancelled();
    Rings out;
    for (const Ring& raw : clipper_bridge::from_paths(even_odd_union_of(batch), scale)) {
      if (raw.size() <= 2) continue;
      Ring ring = clean_union_ring(raw);
      if (!ring.empty()) out.push_back(std::move(ring));
    }
    return out;
  });
  check_cancelled();
  std::size_t count = 0;
  for (const Rings& part : batch_loops) count += part.size();
  Rings loops;
  loops.reserve(count);
  for (Rings& part : batch_loops)
    loops.insert(loops.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  return loops;
}

namespace {

bool clean_loop(const Ring& loop) {
  if (loop.size() < 3) return false;
  for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
    if (distance(loop[i], loop[i + 1]) < 1e-9) return false;
  }
  return true;
}

}  // namespace

Status validate_clean_loops(const Rings& loops) {
  // The loops are checked side by side; the first one that fails, in loop
  // order, is then told about as a scan would.
  std::vector<std::uint8_t> clean(loops.size(), 0);
  parallel_for_chunks(clean, [&](std::size_t j, std::uint8_t& ok) { ok = clean_loop(loops[j]) ? 1 : 0; });
  const auto first = std::find(clean.begin(), clean.end(), std::uint8_t{0});
  if (first == clean.end()) return ok_status();
  const Ring& loop = loops[static_cast<std::size_t>(first - clean.begin())];
  if (loop.size() < 3) return fail("Geometry Cleanup Validation: Loop must have at least 3 vertices");
  for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
    const double d = distance(loop[i], loop[i + 1]);
    if (d < 1e-9) {
      std::cout << "          [Validation Error] Duplicate found at index " << i << ": p1 = ("
                << text::shortest(loop[i].x) << ", " << text::shortest(loop[i].y) << "), p2 = ("
                << text::shortest(loop[i + 1].x) << ", " << text::shortest(loop[i + 1].y)
                << "), dist = " << text::shortest(d) << std::endl;
      return fail("Geometry Cleanup Validation: Sequential duplicate vertices found");
    }
  }
  return ok_status();
}

namespace {

// Scanlines tried per loop when looking for an interior point.
constexpr std::size_t kInteriorScanlines = 8;

}  // namespace

Point2D ring_interior_point(const Ring& ring) {
  if (ring.size() < 3) return ring.empty() ? Point2D{} : ring.front();
  std::vector<double> ys;
  ys.reserve(ring.size());
  for (const Point2D& p : ring) ys.push_back(p.y);
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  // Scanlines halfway between neighbouring vertex heights cross no vertex;
  // the tallest gaps keep the point well clear of the boundary in y.
  std::vector<std::size_t> gaps(ys.size() > 1 ? ys.size() - 1 : 0);
  for (std::size_t i = 0; i < gaps.size(); ++i) gaps[i] = i;
  const std::size_t tried = std::min(gaps.size(), kInteriorScanlines);
  std::partial_sort(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(tried), gaps.end(),
                    [&ys](std::size_t a, std::size_t b) {
                      const double ga = ys[a + 1] - ys[a];
                      const double gb = ys[b + 1] - ys[b];
                      return ga != gb ? ga > gb : a < b;
                    });
  Point2D best = ring.front();
  double best_clearance = -1.0;
  std::vector<double> xs;
  for (std::size_t t = 0; t < tried; ++t) {
    const double lo = ys[gaps[t]];
    const double hi = ys[gaps[t] + 1];
    const double y = lo + (hi - lo) * 0.5;
    if (!(lo < y && y < hi)) continue;
    // The crossings exactly as ring_contains_point computes them, so that a
    // point between an even and an odd crossing is inside by that test too.
    xs.clear();
    const Point2D* previous = &ring.back();
    for (const Point2D& current : ring) {
      if ((y < current.y) != (y < previous->y)) {
        xs.push_back(current.x + (y - current.y) * (previous->x - current.x) / (previous->y - current.y));
      }
      previous = &current;
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
      const double x = xs[k] + (xs[k + 1] - xs[k]) * 0.5;
      if (!(xs[k] < x && x < xs[k + 1])) continue;
      const double clearance = std::min(xs[k + 1] - xs[k], hi - lo);
      if (clearance > best_clearance) {
        best_clearance = clearance;
        best = Point2D{x, y};
      }
    }
  }
  return best;
}

std::vector<std::uint64_t> loop_nesting_depths(const Rings& loops) {
  std::vector<Bounds> boxes(loops.size());
  std::vector<double> areas(loops.size());
  parallel_for_chunks(boxes, [&](std::size_t j, Bounds& box) {
    box = ring_bounds(loops[j]);
    areas[j] = std::fabs(signed_area(loops[j]));
  });
  // The box index only skips loops whose box cannot contain the point; the
  // tests and the count are those of a scan over every other loop.
  const BoxIndex index(boxes);
  std::vector<std::uint64_t> depths(loops.size(), 0);
  // Each loop's depth is counted on its own: designs of thousands of parts
  // count them side by side, and the counts are the same on any number of
  // threads.
  parallel_for_chunks(depths, [&](std::size_t j, std::uint64_t& depth) {
    if (loops[j].empty()) return;
    thread_local std::vector<std::uint32_t> candidates;
    // The union's loops may touch where the drawn shapes crossed, so a loop's
    // own vertex can lie on another loop's boundary and prove nothing. A point
    // strictly inside the loop lies inside exactly the loops around it, once
    // the loops it surrounds itself, all smaller than it, are left out.
    const Point2D p = ring_interior_point(loops[j]);
    index.containing(p, candidates);
    for (const std::uint32_t k : candidates) {
      if (k == j || !(areas[k] > areas[j])) continue;
      if (loops[k].size() > 2 && ring_contains_point(p, loops[k])) ++depth;
    }
  });
  return depths;
}

}  // namespace carvolane
