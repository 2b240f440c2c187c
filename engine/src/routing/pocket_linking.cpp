#include "routing/pocket_linking.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

#include "routing/entry_moves.hpp"
#include "routing/loop_geometry.hpp"
#include "routing/routing_limits.hpp"
#include "geometry/topology.hpp"

namespace carvolane {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool same_key(const std::optional<std::uint32_t>& a, const std::optional<std::uint32_t>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

double distance(Point2D a, Point2D b) { return std::hypot(b.x - a.x, b.y - a.y); }

Point2D last_position(const std::vector<Move>& moves) {
  return moves.empty() ? Point2D{} : Point2D{moves.back().x, moves.back().y};
}

void append_retract(std::vector<Move>& moves, const GeneratorSettings& settings) {
  const double safe_z = settings.material.safeZ;
  if (moves.empty() || moves.back().is_rapid() || !(moves.back().z < safe_z - 1e-9)) return;
  moves.push_back(Move::linear(moves.back().x, moves.back().y, safe_z, settings.tool.plungeRate));
}

const BvhNode* region_of(const std::optional<std::uint32_t>& source, const LinkRegions& regions) {
  if (!source || *source >= regions.size()) return nullptr;
  return regions[*source];
}

// Distance from p to a box (0 inside).
double box_distance(Point2D p, const Bounds& b) {
  const double dx = std::max({b.min_x - p.x, 0.0, p.x - b.max_x});
  const double dy = std::max({b.min_y - p.y, 0.0, p.y - b.max_y});
  return std::hypot(dx, dy);
}

double entry_distance(const std::vector<Point2D>& points, bool closed, Point2D from) {
  return closed ? nearest_path_point(points, true, from).distance : distance(from, points.front());
}

}  // namespace

std::vector<LevelPath> order_and_connect_paths(std::vector<LevelPath> paths, Point2D from) {
  struct Group {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::optional<std::size_t> lead;  // first path with at least 2 points
    Bounds box;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool joins = !groups.empty() && paths[i].source && paths[groups.back().begin].source &&
                       *paths[i].source == *paths[groups.back().begin].source;
    if (joins) {
      groups.back().end = i + 1;
    } else {
      groups.push_back(Group{i, i + 1, std::nullopt, {}});
    }
  }
  for (Group& g : groups) {
    for (std::size_t i = g.begin; i < g.end && !g.lead; ++i) {
      if (paths[i].points.size() >= 2) g.lead = i;
    }
    if (g.lead) g.box = ring_bounds(paths[*g.lead].points);
  }

  std::vector<LevelPath> out;
  out.reserve(paths.size());
  std::vector<std::size_t> remaining(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) remaining[i] = i;
  Point2D p = from;
  while (!remaining.empty()) {
    std::vector<double> bound(remaining.size());
    std::size_t first = 0;
    for (std::size_t r = 0; r < remaining.size(); ++r) {
      const Group& g = groups[remaining[r]];
      bound[r] = g.lead ? std::max(0.0, box_distance(p, g.box) - 1e-9) : kInfinity;
      if (bound[r] < bound[first]) first = r;
    }
    auto exact = [&](std::size_t r) {
      const Group& g = groups[remaining[r]];
      if (!g.lead) return kInfinity;
      const LevelPath& path = paths[*g.lead];
      return entry_distance(path.points, path.closed, p);
    };
    std::size_t best = first;
    double best_distance = exact(first);
    for (std::size_t r = 0; r < remaining.size(); ++r) {
      if (r == first || bound[r] > best_distance) continue;
      const double d = exact(r);
      if (d < best_distance || (d == best_distance && r < best)) {
        best = r;
        best_distance = d;
      }
    }
    const Group chosen = groups[remaining[best]];
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
    for (std::size_t i = chosen.begin; i < chosen.end; ++i) {
      LevelPath& path = paths[i];
      if (path.points.size() >= 2) {
        if (path.closed) {
          const NearestPathPoint near = nearest_path_point(path.points, true, p);
          rotate_loop_start(path.points, true, near.index, near.point);
        }
        p = path.points.back();
      }
      out.push_back(std::move(path));
    }
  }
  return out;
}

std::vector<Move> link_region_paths(const std::vector<CutContour>& contours,
                                    const GeneratorSettings& settings, const LinkRegions& regions,
                                    LinkVariant variant, std::vector<Move> moves) {
  const double full = std::fabs(settings.engraveDepth);
  if (!(full > 1e-9)) return moves;
  auto levels_result = depth_levels(full, std::fabs(settings.maxDepthPerPass), 1e-9);
  CARVOLANE_INVARIANT(levels_result.ok());
  const std::vector<double>& levels = *levels_result;

  const Tool& tool = settings.tool;
  const double link_limit = std::fabs(tool.diameter) + 1e-9;
  const double allowance = std::fabs(settings.finishStockAllowance) > 1e-9 ? settings.finishStockAllowance
                                                                           : settings.pocketStockAllowance;
  const double r0 = tool_flat_tip_radius(tool);
  const double clearance = std::max(0.0, allowance) + r0;

  double cleared = 0;
  for (double level : levels) {
    std::vector<LevelPath> paths;
    for (const CutContour& c : contours) {
      const double d = std::fabs(c.depth);
      if (c.finish_pass || !(d - 1e-9 > cleared)) continue;
      paths.push_back(LevelPath{c.points, c.source, c.closed, d < level ? d : level});
    }
    if (variant == LinkVariant::nearestNext) paths = order_and_connect_paths(std::move(paths), last_position(moves));

    const LevelPath* previous = nullptr;
    for (const LevelPath& path : paths) {
      if (path.points.empty()) continue;
      const BvhNode* boundary = region_of(path.source, regions);
      bool continuing = false;
      if (previous && path.source && previous->source && *path.source == *previous->source &&
          std::fabs(path.depth - previous->depth) < 1e-9 && boundary != nullptr) {
        const Point2D a = previous->points.back();
        const Point2D b = path.points.front();
        continuing = distance(a, b) <= link_limit && path_keeps_clearance(*boundary, {a, b}, clearance);
      }
      if (!continuing) append_retract(moves, settings);
      plan_entry_moves(EntryPath{&path.points, path.depth}, cleared, boundary, clearance, continuing,
                       settings, moves);
      previous = &path;
    }

    if (std::fabs(level - full) < 1e-9) {
      std::vector<LevelPath> finishing;
      for (const CutContour& c : contours) {
        if (c.finish_pass) finishing.push_back(LevelPath{c.points, c.source, c.closed, level});
      }
      if (variant == LinkVariant::nearestNext) {
        finishing = order_and_connect_paths(std::move(finishing), last_position(moves));
      }
      GeneratorSettings finish_settings = settings;
      if (settings.finishFeedRate > 1e-9) finish_settings.tool.feedRate = settings.finishFeedRate;
      for (const LevelPath& path : finishing) {
        double finish_cleared = 0;
        for (const CutContour& c : contours) {
          if (c.finish_pass || !same_key(c.source, path.source)) continue;
          const double d = std::fabs(c.depth);
          finish_cleared = std::max(finish_cleared, d < level ? d : level);
        }
        append_retract(moves, settings);
        plan_entry_moves(EntryPath{&path.points, path.depth}, finish_cleared,
                         region_of(path.source, regions), r0, false, finish_settings, moves);
      }
    }
    cleared = level;
  }
  append_retract(moves, settings);
  return moves;
}

std::vector<Move> link_pocket_toolpath(const std::vector<CutContour>& contours,
                                       const GeneratorSettings& settings, const LinkRegions& regions,
                                       LinkVariant variant) {
  if (settings.depthPassOrder == DepthPassOrder::levelFirst) {
    return link_region_paths(contours, settings, regions, variant, {});
  }
  std::vector<const CutContour*> remaining;
  remaining.reserve(contours.size());
  for (const CutContour& c : contours) remaining.push_back(&c);
  std::vector<Move> moves;
  while (!remaining.empty()) {
    std::optional<std::uint32_t> key = remaining.front()->source;
    if (variant == LinkVariant::nearestNext) {
      const Point2D p = last_position(moves);
      double best = kInfinity;
      bool found = false;
      std::vector<const CutContour*> seen;
      for (const CutContour* c : remaining) {
        if (c->points.size() < 2) continue;
        const bool repeat = std::any_of(seen.begin(), seen.end(),
                                        [&](const CutContour* s) { return same_key(s->source, c->source); });
        if (repeat) continue;
        seen.push_back(c);
        const double d = entry_distance(c->points, c->closed, p);
        if (!found || d < best) {
          found = true;
          best = d;
          key = c->source;
        }
      }
    }
    std::vector<CutContour> group;
    std::vector<const CutContour*> rest;
    for (const CutContour* c : remaining) {
      if (same_key(c->source, key)) {
        group.push_back(*c);
      } else {
        rest.push_back(c);
      }
    }
    remaining = std::move(rest);
    moves = link_region_paths(group, settings, regions, variant, std::move(moves));
  }
  return moves;
}

}  // namespace carvolane
