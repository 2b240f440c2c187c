/*
 * Interleaves the depth passes of many contours by level, giving up with a conflict when passes
 * remain but no group may go on. The main routine gives the passes consecutive slot numbers,
 * counts how many unfinished dependencies hold each group back, and files the unblocked groups by
 * the level of their next pass. With the tie-break, a point tree holds the next starts of the
 * lowest level as live points, so the nearest is found by search. A group's cursor, its entry in
 * the ready map and its live slot describe the same pass and have to change together.
 */
#include "routing/depth_order.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "common/cancellation.hpp"
#include "routing/route_index.hpp"

namespace carvolane {

namespace {

// Every pending group compared at each step: kept for programs with a point
// that is not finite, where a distance search has nothing to stand on.
Result<std::vector<PassRef>> order_depth_passes_by_scan(const std::vector<std::vector<DepthPass>>& groups,
                                                        const std::vector<std::uint32_t>& level_offsets,
                                                        const std::vector<std::vector<std::uint32_t>>& dependencies,
                                                        Point2D start, bool distance_tie_break) {
  const std::size_t count = groups.size();
  CARVOLANE_INVARIANT(level_offsets.size() == count && dependencies.size() == count);
  std::size_t total = 0;
  for (const auto& group : groups) total += group.size();

  std::vector<std::size_t> cursor(count, 0);
  auto complete = [&](std::size_t g) { return cursor[g] == groups[g].size(); };
  std::vector<PassRef> order;
  order.reserve(total);
  Point2D current = start;

  while (order.size() < total) {
    std::size_t best = count;
    std::uint64_t best_key = 0;
    double best_distance = 0;
    for (std::size_t g = 0; g < count; ++g) {
      if (complete(g)) continue;
      bool ready = true;
      for (std::uint32_t h : dependencies[g]) {
        CARVOLANE_INVARIANT(h < count);
        if (!complete(h)) {
          ready = false;
          break;
        }
      }
      // Since readiness is worked out afresh at each step, a finished group frees its dependents
      // without any bookkeeping.
      if (!ready) continue;
      const std::uint64_t key = cursor[g] + std::uint64_t{level_offsets[g]};
      double distance = 0;
      if (distance_tie_break) {
        const DepthPass& next = groups[g][cursor[g]];
        // An empty pass has no first move, so it is measured as if it began at the overall start,
        // not at the current position.
        const Point2D p = next.empty() ? start : Point2D{next.front().x, next.front().y};
        distance = std::hypot(p.x - current.x, p.y - current.y);
      }
      // Strict comparisons leave a full tie with the group found first, which is the lowest index.
      // The faster routine has to settle ties the same way.
      const bool better =
          best == count || key < best_key || (distance_tie_break && key == best_key && distance < best_distance);
      if (better) {
        best = g;
        best_key = key;
        best_distance = distance;
      }
    }
    if (best == count) return fail(kConflictingDependencies);
    const DepthPass& pass = groups[best][cursor[best]];
    order.push_back(PassRef{static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(cursor[best])});
    if (!pass.empty()) current = Point2D{pass.back().x, pass.back().y};
    ++cursor[best];
  }
  return order;
}

}  // namespace

Result<std::vector<PassRef>> order_depth_passes(const std::vector<std::vector<DepthPass>>& groups,
                                                const std::vector<std::uint32_t>& level_offsets,
                                                const std::vector<std::vector<std::uint32_t>>& dependencies,
                                                Point2D start, bool distance_tie_break) {
  // With offsets 0 and 1 and pass counts 2 and 1, group 0 has levels 0 and 1 and group 1 has level
  // 1. Group 0's first pass goes first; then both groups stand at level 1, and the nearer start
  // wins, or group 0 without the tie-break.
  const std::size_t count = groups.size();
  CARVOLANE_INVARIANT(level_offsets.size() == count && dependencies.size() == count);
  // Where each pass starts, as the scan measures it, numbered group by group.
  std::vector<std::uint32_t> first_slot(count + 1, 0);
  std::vector<Point2D> starts;
  std::vector<std::uint32_t> owners;
  bool finite = std::isfinite(start.x) && std::isfinite(start.y);
  for (std::size_t g = 0; g < count; ++g) {
    first_slot[g] = static_cast<std::uint32_t>(starts.size());
    for (const DepthPass& pass : groups[g]) {
      const Point2D p = pass.empty() ? start : Point2D{pass.front().x, pass.front().y};
      const Point2D end = pass.empty() ? start : Point2D{pass.back().x, pass.back().y};
      finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(end.x) && std::isfinite(end.y);
      // Owner and slot are the same number here, because the owner is taken before the start is
      // appended. Each pass is therefore its own owner in the tree.
      owners.push_back(static_cast<std::uint32_t>(starts.size()));
      starts.push_back(p);
    }
  }
  first_slot[count] = static_cast<std::uint32_t>(starts.size());
  // Without the tie-break no distance is compared, so a point that is not finite does no harm and
  // the faster path still serves.
  if (distance_tie_break && !finite) {
    return order_depth_passes_by_scan(groups, level_offsets, dependencies, start, distance_tie_break);
  }
  const std::size_t total = starts.size();

  // The groups whose dependencies are all complete, by the level of their
  // next pass; the scan's choice is the lowest level, then (with the
  // tie-break) the nearest next start, then the lowest group. The starts of
  // the lowest level's groups are the live points of the tree.
  std::vector<std::size_t> cursor(count, 0);
  auto complete = [&](std::size_t g) { return cursor[g] == groups[g].size(); };
  std::vector<std::uint32_t> waiting(count, 0);
  std::vector<std::vector<std::uint32_t>> dependents(count);
  for (std::size_t g = 0; g < count; ++g) {
    for (std::uint32_t h : dependencies[g]) {
      CARVOLANE_INVARIANT(h < count);
      // A group without passes is complete from the outset and will not reach the countdown below,
      // so counting it would block its dependents for good. A dependency listed twice is counted
      // twice and also released twice.
      if (complete(h)) continue;
      ++waiting[g];
      dependents[h].push_back(static_cast<std::uint32_t>(g));
    }
  }
  auto key = [&](std::size_t g) { return cursor[g] + std::uint64_t{level_offsets[g]}; };
  std::map<std::uint64_t, std::set<std::uint32_t>> ready;
  OwnedPointTree tree;
  if (distance_tie_break) tree = build_owned_point_tree(starts, owners, static_cast<std::uint32_t>(total));
  // The level whose groups' next starts are live; none while `has_live` is false.
  bool has_live = false;
  std::uint64_t live_level = 0;
  // The slot comes from the group's cursor, so a pass has to be switched off before the cursor
  // moves past it.
  auto set_live = [&](std::uint32_t g, bool live) {
    if (distance_tie_break)
      owned_point_tree_set_live(tree, first_slot[g] + static_cast<std::uint32_t>(cursor[g]), live);
  };
  // A group joining a level other than the live one stays dark in the tree until that level
  // becomes the lowest.
  auto make_ready = [&](std::uint32_t g) {
    ready[key(g)].insert(g);
    if (has_live && key(g) == live_level) set_live(g, true);
  };
  for (std::size_t g = 0; g < count; ++g) {
    if (!complete(g) && waiting[g] == 0) make_ready(static_cast<std::uint32_t>(g));
  }

  std::vector<PassRef> order;
  order.reserve(total);
  Point2D current = start;
  std::vector<std::uint32_t> seen(total, 0);
  std::uint32_t query = 0;
  while (order.size() < total) {
    check_cancelled();
    if (ready.empty()) return fail(kConflictingDependencies);
    auto lowest = ready.begin();
    // The lowest level can drop as well as rise: finishing a group at level 5 may free one whose
    // offset is 0. The old level's starts then go dark first, or the search could pick a group
    // from the wrong level.
    if (distance_tie_break && (!has_live || live_level != lowest->first)) {
      if (has_live) {
        if (auto was = ready.find(live_level); was != ready.end()) {
          for (std::uint32_t g : was->second) set_live(g, false);
        }
      }
      for (std::uint32_t g : lowest->second) set_live(g, true);
      live_level = lowest->first;
      has_live = true;
    }
    std::uint32_t best = *lowest->second.begin();
    if (distance_tie_break) {
      // Stamping slots with the query number spares clearing `seen` at each step. Counting starts
      // at 1, so the initial zeros match no query.
      ++query;
      std::optional<std::uint32_t> chosen;
      double best_distance = 0;
      // The last callback is the search radius: unlimited until a candidate exists, then a hair
      // above the best distance so that rounding does not cut off an equal one. The tiny added
      // term keeps the radius above zero when the best distance is 0.
      owned_point_tree_search(
          tree, current,
          [&](std::uint32_t slot) {
            if (seen[slot] == query) return;
            seen[slot] = query;
            // Finds the group holding a slot. Pass counts 3, 0 and 2 give first slots 0, 3, 3, 5;
            // for slot 3 the first larger entry is at index 3, so the group is 2 and the empty
            // group 1 is passed over.
            const auto g = static_cast<std::uint32_t>(std::upper_bound(first_slot.begin(), first_slot.end(), slot) -
                                                      first_slot.begin() - 1);
            const Point2D p = starts[slot];
            const double distance = std::hypot(p.x - current.x, p.y - current.y);
            if (!chosen || distance < best_distance || (distance == best_distance && g < *chosen)) {
              chosen = g;
              best_distance = distance;
            }
          },
          [&]() { return chosen ? best_distance * (1 + 1e-12) + 1e-300 : std::numeric_limits<double>::infinity(); });
      CARVOLANE_INVARIANT(chosen.has_value());
      best = *chosen;
    }
    // `best` leaves the ready set and the tree while its cursor still names the chosen pass. Once
    // the level is empty, `has_live` is cleared so that the next step lights up a level afresh.
    lowest->second.erase(best);
    set_live(best, false);
    if (lowest->second.empty()) {
      ready.erase(lowest);
      if (has_live && !ready.contains(live_level)) has_live = false;
    }
    const DepthPass& pass = groups[best][cursor[best]];
    order.push_back(PassRef{best, static_cast<std::uint32_t>(cursor[best])});
    if (!pass.empty()) current = Point2D{pass.back().x, pass.back().y};
    ++cursor[best];
    if (!complete(best)) {
      make_ready(best);
    } else {
      for (std::uint32_t d : dependents[best]) {
        // The second test keeps out groups without passes, which have no next pass to file and
        // would otherwise index past their end.
        if (--waiting[d] == 0 && !complete(d)) make_ready(d);
      }
    }
  }
  return order;
}

}  // namespace carvolane
