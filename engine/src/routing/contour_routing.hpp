#pragma once

// Profile-like operations (on path, outside, inside, inlay plug) from their
// contours to one routed toolpath: which design path each contour came from,
// what must be cut first, where each contour starts, the cutting order the
// routing request asks for, and the moves region by region or level by level.

#include <compare>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "geometry/cut_contour.hpp"
#include "routing/route_index.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// A design path the operation uses: its index, placed points and box.
struct SelectedPath {
  std::uint32_t index = 0;
  SvgPath path;
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// One way to start a contour, with where its moves begin and end.
struct EntryOption {
  std::uint64_t vertex = 0;  // segment index as nearest_path_point gives it
  Point2D candidate;
  Point2D first;
  Point2D last;
  double internal_rapid = 0;  // rapid travel inside the contour's own moves
};

struct RouteItem {
  CutContour contour;
  std::vector<EntryOption> options;
  std::vector<std::uint32_t> dependencies;  // items to finish before this one
  std::uint32_t source_path = 0;
};

struct TravelCost {
  double total = 0;
  std::vector<std::uint32_t> options;  // chosen option per position
};

// The routed toolpath of the contours, or the routing request's problem.
Result<RoutedToolpath> route_contours(std::vector<CutContour> contours, const SvgGeometry& design,
                                      const GeneratorSettings& settings, const PathRouting& routing);

// The design path a contour is attributed to (0 without paths).
std::uint32_t contour_source_path(const CutContour& contour, const std::vector<SelectedPath>& paths);

// The selected paths' outlines and boxes, so that attributing each of many
// contours looks only at the paths near it.
struct SelectedPathIndex {
  BoxGrid boxes;
  std::unordered_multimap<std::uint64_t, std::uint32_t> outlines;  // points' hash -> position
  bool exhaustive = false;  // a path that is not finite: every contour is matched against all
};
SelectedPathIndex build_selected_path_index(const std::vector<SelectedPath>& paths);

// The same attribution as above, through the index built from the same paths.
std::uint32_t contour_source_path(const CutContour& contour, const std::vector<SelectedPath>& paths,
                                  const SelectedPathIndex& index);

// The nearest-next order before any improvement, and the travel it costs.
struct GreedyRoute {
  std::vector<std::uint32_t> order;
  double cost = 0;
};

// Repeatedly the item compare_route_items puts first among those whose
// dependencies are placed, starting with `first` when given; nothing when the
// dependencies leave items that can never be placed.
std::optional<GreedyRoute> greedy_route_order(const PathRouting& routing, const std::vector<RouteItem>& items,
                                              std::optional<std::uint32_t> first);

// Least travel along a fixed order, choosing one entry option per item.
TravelCost order_travel_cost(const std::vector<std::uint32_t>& order, const std::vector<RouteItem>& items);

// Which of items a and b the routing mode cuts first from `current`.
std::weak_ordering compare_route_items(const PathRouting& routing, const std::vector<RouteItem>& items, Point2D current,
                                       std::uint32_t a, std::uint32_t b);

// The settings a contour is cut with: a finishing pass goes to full depth in
// one pass at the finishing feed.
GeneratorSettings contour_settings(const CutContour& contour, const GeneratorSettings& settings);

}  // namespace carvolane
