/*
 * Checks the order in which contours are cut and the moves that come out of it. Most tests place a
 * small design on the stock, turn its paths into contours and hand them to route_contours, then
 * read curveOrder, the moves or the travel lengths. Containment, manual order, first curve and
 * pass order are tested one by one; whole operations are then pinned by a hash of their moves. The
 * greedy search and the attribution of contours to paths are each compared with a plain version
 * that looks at every candidate. Curves are named by their index in the design throughout,
 * whatever order the contours arrive in.
 */
#include "routing/contour_routing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "geometry/prepared_geometry.hpp"
#include "geometry/total_order.hpp"
#include "move_hash.hpp"
#include "routing/dispatch.hpp"
#include "routing_fixtures.hpp"

namespace carvolane {
namespace {

using testing::flat_settings;

// Square 0..100 with a circle inside it, and a small square outside.
SvgGeometry square_circle_design() {
  // The tests below use these indices as they stand: 0 is the large square, 1 the circle inside
  // it, 2 the small square to the right, which neither contains nor is contained.
  SvgGeometry design;
  design.paths.push_back({testing::square(0, 0, 100), true});
  design.paths.push_back({testing::circle(50, 50, 10), true});
  design.paths.push_back({testing::square(130, 0, 10), true});
  design.width = 140;
  design.height = 100;
  return design;
}

// One on-path contour per placed design path, in the given order.
std::vector<CutContour> path_contours(const SvgGeometry& design, const GeneratorSettings& s,
                                      const std::vector<std::uint32_t>& order) {
  auto placed = place_design_on_stock(design, s);
  // EXPECT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(placed.ok());
  std::vector<CutContour> contours;
  // order holds design indices and may repeat one, as the finishing test does to get a roughing
  // and a finishing contour from the same path.
  for (std::uint32_t i : order) {
    CutContour c;
    c.points = (*placed)[i].points;
    c.closed = (*placed)[i].closed;
    c.depth = std::fabs(s.engraveDepth);
    // The routed order is reported through this index, not through the position in the list.
    c.source = i;
    contours.push_back(c);
  }
  return contours;
}

GeneratorSettings routing_settings(double depth) {
  // The pass depth is left at 0 here; tests about levels set maxDepthPerPass themselves. The stock
  // is larger than each design in these tests, the widest being 200.
  GeneratorSettings s = flat_settings(depth, 0);
  s.material.width = 300;
  s.material.height = 300;
  return s;
}

TEST(ContourRouting, CurveOrderIsCheckedInEveryMode) {
  const SvgGeometry design = square_circle_design();
  const GeneratorSettings s = routing_settings(1);
  // A neighbouring duplicate, an index one past the last of the three curves, and a duplicate with
  // another curve in between.
  const std::vector<std::vector<std::uint32_t>> bad{{0, 0}, {3}, {1, 2, 1}};
  for (PathOrderMode mode : {PathOrderMode::shortestTravel, PathOrderMode::designOrder, PathOrderMode::manualOrder}) {
    for (const auto& order : bad) {
      SCOPED_TRACE(static_cast<int>(mode));
      PathRouting routing{mode, order, std::nullopt};
      auto result = route_contours(path_contours(design, s, {0, 1, 2}), design, s, routing);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "Manual curve order contains an invalid or duplicate curve");
    }
    // The list may be partial: curve 1 is missing and the routing still succeeds, in the modes
    // that do not sort by the list as well.
    PathRouting good{mode, {2, 0}, std::nullopt};
    EXPECT_TRUE(route_contours(path_contours(design, s, {0, 1, 2}), design, s, good).ok());
  }
  // Checked even when nothing is left to route.
  auto empty = route_contours({}, design, s, PathRouting{PathOrderMode::shortestTravel, {0, 0}, std::nullopt});
  EXPECT_FALSE(empty.ok());
}

TEST(ContourRouting, FirstCurveMustBeSelected) {
  const SvgGeometry design = square_circle_design();
  GeneratorSettings s = routing_settings(1);
  // Curve 2 exists in the design and has a valid index, but it is not in the selection, so asking
  // for it first must be refused.
  s.selectedPocketIndices = std::vector<std::uint32_t>{0, 1};
  auto result =
      route_contours(path_contours(design, s, {0, 1}), design, s, PathRouting{PathOrderMode::shortestTravel, {}, 2});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "First curve is not selected for this operation");
}

TEST(ContourRouting, ThroughCutRoutesTheInnerCircleBeforeItsSquare) {
  const SvgGeometry design = square_circle_design();
  for (PathOrderMode mode : {PathOrderMode::shortestTravel, PathOrderMode::designOrder}) {
    for (DepthPassOrder depth_order : {DepthPassOrder::regionFirst, DepthPassOrder::levelFirst}) {
      SCOPED_TRACE(static_cast<int>(mode) * 2 + static_cast<int>(depth_order));
      GeneratorSettings s = routing_settings(20);  // the stock thickness
      // Four levels for a depth of 20. By level, the passes of different contours would normally
      // alternate, so this also checks that containment wins over levelFirst: the circle must be
      // finished at full depth before the square is touched.
      s.maxDepthPerPass = 5;
      s.depthPassOrder = depth_order;
      auto result = route_contours(path_contours(design, s, {0, 1, 2}), design, s, PathRouting{mode, {}, std::nullopt});
      ASSERT_TRUE(result.ok()) << result.error();
      const auto& order = result->curveOrder;
      ASSERT_EQ(order.size(), 3u);
      // Both searches are by design index, and the size check above together with distinct sources
      // makes the comparison of positions meaningful.
      const auto circle = std::find(order.begin(), order.end(), 1u);
      const auto outer = std::find(order.begin(), order.end(), 0u);
      EXPECT_LT(circle, outer);
      // The square's first cut comes after the circle's last.
      const auto placed = place_design_on_stock(design, s);
      // Placing may shift the design on the stock, so positions are taken from the placed paths
      // and not from the numbers in the design.
      const double square_min_x = (*placed)[0].points[0].x;
      std::size_t last_circle_cut = 0, first_square_cut = result->toolpath.moves.size();
      for (std::size_t i = 0; i < result->toolpath.moves.size(); ++i) {
        const Move& m = result->toolpath.moves[i];
        // Travel and moves at or above the surface do not cut, so they say nothing about the
        // order.
        if (m.is_rapid() || m.z >= 0) continue;
        // Recognises the two upright sides, at the square's left edge and 100 further right. The
        // small square starts 130 to the right and is not mistaken for it.
        const bool on_square = std::fabs(m.x - square_min_x) < 1e-6 || std::fabs(m.x - square_min_x - 100) < 1e-6;
        if (on_square) first_square_cut = std::min(first_square_cut, i);
        // The circle has radius 10 and its centre lies 50 in from the left edge, so 10.5 takes in
        // its outline with a little slack and stays far from the square's sides.
        if (std::hypot(m.x - square_min_x - 50, m.y - (*placed)[1].points[0].y) < 10.5) last_circle_cut = i;
      }
      EXPECT_LT(last_circle_cut, first_square_cut);
    }
  }
}

TEST(ContourRouting, ShortOfThroughNoContainmentApplies) {
  const SvgGeometry design = square_circle_design();
  // 1 short of the stock thickness of 20: nothing comes loose, so the circle no longer has to go
  // before the square around it.
  const GeneratorSettings s = routing_settings(19);
  auto result = route_contours(path_contours(design, s, {0, 1, 2}), design, s, PathRouting{});
  ASSERT_TRUE(result.ok());
  // The square's outline passes nearest the origin, so it goes first.
  EXPECT_EQ(result->curveOrder.front(), 0u);
}

TEST(ContourRouting, FirstCurveThatMustWait) {
  const SvgGeometry design = square_circle_design();
  const PathRouting routing{PathOrderMode::shortestTravel, {}, 0};
  const GeneratorSettings through = routing_settings(20);
  // Curve 0 is the large square. In a through cut it has to wait for the circle, so it cannot also
  // come first; the request is refused rather than quietly reordered.
  auto refused = route_contours(path_contours(design, through, {0, 1, 2}), design, through, routing);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "The first curve must wait for its inner contours, or has no machinable path");
  const GeneratorSettings shallow = routing_settings(3);
  // Curve 2 is the small square on the right, which waits for nothing. The test above shows that
  // distance alone starts with curve 0, so seeing 2 in front means the request was followed.
  const PathRouting circle_first{PathOrderMode::shortestTravel, {}, 2};
  auto routed = route_contours(path_contours(design, shallow, {0, 1, 2}), design, shallow, circle_first);
  ASSERT_TRUE(routed.ok());
  EXPECT_EQ(routed->curveOrder.front(), 2u);
}

TEST(ContourRouting, DesignAndManualOrders) {
  const SvgGeometry design = square_circle_design();
  const GeneratorSettings s = routing_settings(1);
  // The contours arrive as 2, 1, 0 and must come out sorted by their design index, not in the
  // order given.
  auto by_design = route_contours(path_contours(design, s, {2, 1, 0}), design, s,
                                  PathRouting{PathOrderMode::designOrder, {}, std::nullopt});
  ASSERT_TRUE(by_design.ok());
  EXPECT_EQ(by_design->curveOrder, (std::vector<std::uint32_t>{0, 1, 2}));
  auto manual = route_contours(path_contours(design, s, {0, 1, 2}), design, s,
                               PathRouting{PathOrderMode::manualOrder, {2}, std::nullopt});
  ASSERT_TRUE(manual.ok());
  EXPECT_EQ(manual->curveOrder, (std::vector<std::uint32_t>{2, 0, 1}));
}

TEST(ContourRouting, LevelFirstInterleavesDepthPasses) {
  SvgGeometry design;
  design.paths.push_back({testing::square(0, 0, 20), true});
  design.paths.push_back({testing::square(60, 0, 20), true});
  // Depth 3 at 1 per pass gives three levels for each of the two squares.
  GeneratorSettings s = routing_settings(3);
  s.maxDepthPerPass = 1;
  s.depthPassOrder = DepthPassOrder::levelFirst;
  auto result = route_contours(path_contours(design, s, {0, 1}), design, s, PathRouting{});
  ASSERT_TRUE(result.ok());
  // Each pass starts with a rapid; its deepest move names its level.
  std::vector<double> pass_levels;
  for (const Move& m : result->toolpath.moves) {
    if (m.is_rapid()) {
      // Opens an entry at 0, so the minimum taken over the following moves is the depth of that
      // pass. Both squares must reach -1 before either goes to -2.
      pass_levels.push_back(0);
    } else if (!pass_levels.empty()) {
      pass_levels.back() = std::min(pass_levels.back(), m.z);
    }
  }
  EXPECT_EQ(pass_levels, (std::vector<double>{-1, -1, -2, -2, -3, -3}));
  EXPECT_EQ(result->toolpath.moves.back().z, 5);
}

TEST(ContourRouting, FinishingPassRunsOnceAtFullDepthAfterRoughing) {
  SvgGeometry design;
  design.paths.push_back({testing::square(0, 0, 40), true});
  GeneratorSettings s = routing_settings(3);
  s.maxDepthPerPass = 1;
  s.finishFeedRate = 400;
  // Path 0 twice: the first contour roughs to 2.8, leaving 0.2 on the floor, and the second
  // finishes at the full 3.
  std::vector<CutContour> contours = path_contours(design, s, {0, 0});
  contours[0].depth = 2.8;
  contours[1].finish_pass = true;
  for (DepthPassOrder order : {DepthPassOrder::regionFirst, DepthPassOrder::levelFirst}) {
    SCOPED_TRACE(static_cast<int>(order));
    s.depthPassOrder = order;
    auto result = route_contours(contours, design, s, PathRouting{});
    ASSERT_TRUE(result.ok());
    const auto& moves = result->toolpath.moves;
    std::size_t last_rough = 0;
    std::vector<double> finish_levels;
    for (std::size_t i = 0; i < moves.size(); ++i) {
      if (moves[i].is_rapid()) continue;
      // The feed tells the two apart: 1000 is the roughing cut and 400 the finishing feed set
      // above. Plunges and lifts run at neither, so they are not counted.
      if (moves[i].feed == 1000) last_rough = i;
      if (moves[i].feed == 400) {
        EXPECT_GT(i, last_rough);
        finish_levels.push_back(moves[i].z);
      }
    }
    // Four moves at -3, one for each side of the square. A finishing pass that stepped down like
    // the roughing would add moves at -1 and -2.
    EXPECT_EQ(finish_levels, (std::vector<double>(4, -3)));
    EXPECT_EQ(testing::lowest_z(moves), -3);
  }
}

TEST(ContourRouting, ContourWithTabsStartsAtItsFirstPoint) {
  SvgGeometry design;
  design.paths.push_back({testing::square(0, 0, 40), true});
  GeneratorSettings s = routing_settings(1);
  std::vector<CutContour> contours = path_contours(design, s, {0});
  contours[0].tabs_allowed = true;
  // Turns the four distinct corners by two places, leaving out the closing copy at the end, so the
  // contour starts at the opposite corner. The copy is then renewed on the next line, or the loop
  // would close on the wrong corner.
  std::rotate(contours[0].points.begin(), contours[0].points.begin() + 2, contours[0].points.end() - 1);
  contours[0].points.back() = contours[0].points.front();
  const Point2D first = contours[0].points.front();
  auto result = route_contours(contours, design, s, PathRouting{});
  ASSERT_TRUE(result.ok());
  // Without tabs the router could enter the loop where it is nearest. Tabs are placed by distance
  // from the start, so here it must keep the first point.
  EXPECT_EQ(result->toolpath.moves.front(), Move::rapid(first.x, first.y));
}

TEST(ContourRouting, BudgetAndBaseline) {
  SvgGeometry design;
  for (int i = 0; i < 30; ++i) {
    // Multiplying by 37 and 53 and wrapping at 200 scatters the centres the same way on each run.
    // Neither number shares a factor with 200, so the 30 circles have different x and different y.
    design.paths.push_back({testing::circle((i * 37) % 200, (i * 53) % 200, 3, 24), true});
  }
  GeneratorSettings s = routing_settings(1);
  std::vector<std::uint32_t> all(design.paths.size());
  for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  auto result = route_contours(path_contours(design, s, all), design, s, PathRouting{});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->curveOrder.size(), 30u);
  // The chosen route may not travel further than the baseline it is reported against; the small
  // margin allows for rounding in the two sums.
  EXPECT_LE(result->rapidLength, result->baselineRapidLength + 1e-6);
  EXPECT_GT(result->rapidLength, 0);
}

// Whole profile operations pinned to the moves the nearest-next search gave
// when it compared every waiting contour at each step: the indexed search must
// pick the same contour, ties included (a grid of equal circles is all ties).
struct PinnedRoute {
  const char* name;
  int layout;  // 0 scattered circles, 1 circles on a grid, 2 frames with holes
  ProfileType profile;
  PathOrderMode mode;
  DepthPassOrder passes;
  bool through;
  bool first_curve;
  // Covers the complete move list in order. A deliberate change to the moves needs a new value
  // here, which the failing test prints in hexadecimal.
  std::uint64_t hash;
};

SvgGeometry pinned_design(int layout) {
  SvgGeometry design;
  if (layout == 0) {
    std::mt19937 rng(5);
    // The fixed seed gives the same circles on each run, which the pinned hashes depend on.
    std::uniform_real_distribution<double> coord(10, 190);
    for (int i = 0; i < 60; ++i) {
      // Drawn one at a time: the order of two draws among a call's arguments
      // is the compiler's, and with it the design.
      const double y = coord(rng);
      const double x = coord(rng);
      design.paths.push_back({testing::circle(x, y, 3, 24), true});
    }
  } else if (layout == 1) {
    for (int i = 0; i < 49; ++i) {
      // 17 and 49 share no factor, so each of the 49 cells is used once but in a mixed order: i =
      // 1 gives cell 17, column 3 of row 2, centred at (95, 70). Design order therefore differs
      // from the order along the grid.
      const int cell = (i * 17) % 49;
      design.paths.push_back({testing::circle(20 + 25 * (cell % 7), 20 + 25 * (cell / 7), 4, 16), true});
    }
  } else {
    for (int f = 0; f < 4; ++f) {
      // Frames start at 5, 53, 101 and 149 and are 44 wide, which leaves a gap of 4 between them.
      // Each is followed by its three holes, so frame f has index 4f and its holes the next three.
      const double x = 5 + 48 * f;
      design.paths.push_back({testing::square(x, 10, 44), true});
      for (int h = 0; h < 3; ++h) design.paths.push_back({testing::circle(x + 12 + 10 * h, 32, 3, 16), true});
    }
  }
  design.width = design.height = 200;
  return design;
}

class PinnedRouteTest : public ::testing::TestWithParam<PinnedRoute> {};

TEST_P(PinnedRouteTest, MovesMatchTheExhaustiveSearch) {
  const PinnedRoute& c = GetParam();
  const SvgGeometry design = pinned_design(c.layout);
  // 20 is the full stock thickness, so the frames have to wait for their holes; 2 leaves them
  // free. Either way the pass depth below gives two levels, which makes the choice between
  // regionFirst and levelFirst matter.
  GeneratorSettings s = routing_settings(c.through ? 20 : 2);
  s.maxDepthPerPass = c.through ? 10 : 1;
  s.profileType = c.profile;
  s.depthPassOrder = c.passes;
  PathRouting routing{c.mode, {}, std::nullopt};
  // Names four curves out of order and leaves the rest to the router, so the listed and the
  // unlisted part are both covered.
  if (c.mode == PathOrderMode::manualOrder) routing.curveOrder = {7, 3, 11, 0};
  if (c.first_curve) routing.firstCurve = 9;
  auto result = generate_routed_toolpath(design, s, routing);
  ASSERT_TRUE(result.ok()) << result.error();
  const std::uint64_t hash = testing_support::move_hash(result->toolpath.moves);
  EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
}

// The names become part of the test names, where GoogleTest accepts letters, digits and
// underscores and requires each to be unique.
INSTANTIATE_TEST_SUITE_P(
    ContourRouting, PinnedRouteTest,
    ::testing::Values(PinnedRoute{"ScatteredOutside", 0, ProfileType::outside, PathOrderMode::shortestTravel,
                                  DepthPassOrder::regionFirst, false, false, 0x45888e80f1fa149a},
                      PinnedRoute{"ScatteredOutsideByLevel", 0, ProfileType::outside, PathOrderMode::shortestTravel,
                                  DepthPassOrder::levelFirst, false, false, 0x2e92901eba9e0bea},
                      PinnedRoute{"ScatteredOnPathFirstCurve", 0, ProfileType::onPath, PathOrderMode::shortestTravel,
                                  DepthPassOrder::regionFirst, false, true, 0xa6ef5e6a4fdd11b2},
                      PinnedRoute{"GridOutsideTies", 1, ProfileType::outside, PathOrderMode::shortestTravel,
                                  DepthPassOrder::regionFirst, false, false, 0x612ff0ed8674e5bd},
                      PinnedRoute{"GridInsideByDesign", 1, ProfileType::inside, PathOrderMode::designOrder,
                                  DepthPassOrder::regionFirst, false, false, 0x55c462b9ee2dbbcd},
                      PinnedRoute{"GridOutsideManual", 1, ProfileType::outside, PathOrderMode::manualOrder,
                                  DepthPassOrder::regionFirst, false, false, 0xc2a5bd292e9bdbb7},
                      PinnedRoute{"FramesThroughOutside", 2, ProfileType::outside, PathOrderMode::shortestTravel,
                                  DepthPassOrder::regionFirst, true, false, 0xbb1909c614a006fe},
                      PinnedRoute{"FramesThroughOnPathByLevel", 2, ProfileType::onPath, PathOrderMode::shortestTravel,
                                  DepthPassOrder::levelFirst, true, false, 0xbc216fb10867130f}),
    [](const ::testing::TestParamInfo<PinnedRoute>& p) { return std::string(p.param.name); });

// The nearest-next order as it was first written: every ready item compared
// with every other at each step. The indexed search must give the same order.
std::optional<GreedyRoute> exhaustive_greedy(const PathRouting& routing, const std::vector<RouteItem>& items,
                                             std::optional<std::uint32_t> first) {
  const auto n = static_cast<std::uint32_t>(items.size());
  std::vector<std::uint32_t> waiting(n);
  std::vector<std::vector<std::uint32_t>> dependents(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // waiting counts the items that must still come before i, and dependents is the same relation
    // turned round, so placing an item can release its followers without a search.
    waiting[i] = static_cast<std::uint32_t>(items[i].dependencies.size());
    for (std::uint32_t d : items[i].dependencies) dependents[d].push_back(i);
  }
  // The cheapest way into an item: travel to the option's entry plus the rapids inside it. An
  // option 3 away with 1 of internal rapid costs 4 and loses to one 3.5 away with none. On a tie
  // the lowest option stays. An item needs at least one option, since the caller reads the chosen
  // one.
  auto start = [](Point2D from, const RouteItem& item) {
    double best = 0;
    std::uint32_t chosen = 0;
    for (std::uint32_t o = 0; o < item.options.size(); ++o) {
      const EntryOption& option = item.options[o];
      const double cost = std::hypot(option.first.x - from.x, option.first.y - from.y) + option.internal_rapid;
      if (o == 0 || total_order_less(cost, best)) {
        best = cost;
        chosen = o;
      }
    }
    return std::make_pair(best, chosen);
  };
  GreedyRoute route;
  std::vector<bool> placed(n, false);
  Point2D current{0, 0};
  while (route.order.size() < n) {
    std::optional<std::uint32_t> chosen;
    if (route.order.empty() && first) {
      // A requested first item is taken without looking at what it waits for, so the caller has to
      // pass one that is ready.
      chosen = first;
    } else {
      for (std::uint32_t i = 0; i < n; ++i) {
        if (placed[i] || waiting[i] != 0) continue;
        // Replaced only by a strictly better item, so where the comparison finds two equal the
        // lower index stays. The indexed search must settle ties in the same way.
        if (!chosen || std::is_lt(compare_route_items(routing, items, current, i, *chosen))) chosen = i;
      }
    }
    // Items remain but none is ready, so they wait for each other.
    if (!chosen) return std::nullopt;
    const auto [cost, option] = start(current, items[*chosen]);
    // Travel to the next item starts where the chosen option leaves this one, which may not be
    // where it entered.
    current = items[*chosen].options[option].last;
    route.cost += cost;
    placed[*chosen] = true;
    route.order.push_back(*chosen);
    for (std::uint32_t d : dependents[*chosen]) --waiting[d];
  }
  return route;
}

// Items whose entry points sit on a coarse lattice, so that many costs tie
// exactly, with some waiting for earlier items.
std::vector<RouteItem> lattice_items(unsigned seed, std::uint32_t count) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coord(0, 12), options(1, 5), source(0, 25), percent(0, 99);
  // 0 stands twice, so about half of the options carry no internal rapid. The values are exact in
  // binary, which keeps sums that should tie exactly equal.
  const double rapids[] = {0, 0, 0.5, 1};
  std::vector<RouteItem> items(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    RouteItem& item = items[i];
    item.source_path = static_cast<std::uint32_t>(source(rng));
    const int k = options(rng);
    for (int o = 0; o < k; ++o) {
      EntryOption option;
      // Inside braces the draws are made from left to right, so x comes before y with every
      // compiler.
      option.first = {static_cast<double>(coord(rng)), static_cast<double>(coord(rng))};
      // About half of the options end where they start. The others leave at y 2.5, between the
      // rows of the lattice, so the next step is measured from a point that is no entry.
      option.last = percent(rng) < 50 ? option.first : Point2D{static_cast<double>(coord(rng)), 2.5};
      option.internal_rapid = rapids[percent(rng) % 4];
      item.options.push_back(option);
    }
    if (i > 0 && percent(rng) < 15) {
      // The remainder by i always names an earlier item, so these waits cannot form a circle. As
      // percent stays below 100, later items also wait for one of the first hundred.
      item.dependencies.push_back(static_cast<std::uint32_t>(percent(rng)) % i);
    }
  }
  return items;
}

struct GreedyCase {
  const char* name;
  PathOrderMode mode;
  unsigned seed;
  // Whether the route is told which item to start with.
  bool first;
};

class GreedyOrderTest : public ::testing::TestWithParam<GreedyCase> {};

TEST_P(GreedyOrderTest, SameOrderAndCostAsComparingEveryItem) {
  const GreedyCase& c = GetParam();
  // 400 items with up to five entries each share 13 x 13 = 169 lattice points, so equal costs come
  // up constantly.
  const std::vector<RouteItem> items = lattice_items(c.seed, 400);
  PathRouting routing{c.mode, {}, std::nullopt};
  if (c.mode == PathOrderMode::manualOrder) routing.curveOrder = {9, 2, 17, 4, 0};
  std::optional<std::uint32_t> first;
  if (c.first) {
    for (std::uint32_t i = 0; i < items.size() && !first; ++i) {
      // Takes the first item after 100 that waits for nothing. It has to be ready because neither
      // search is meant to begin with a waiting one, and an index that high is unlikely to be the
      // natural start.
      if (items[i].dependencies.empty() && i > 100) first = i;
    }
  }
  const auto expected = exhaustive_greedy(routing, items, first);
  const auto got = greedy_route_order(routing, items, first);
  ASSERT_TRUE(expected && got);
  EXPECT_EQ(got->order, expected->order);
  // No tolerance: with the same items and options in the same order, both totals add the same
  // numbers.
  EXPECT_EQ(got->cost, expected->cost);
}

INSTANTIATE_TEST_SUITE_P(ContourRouting, GreedyOrderTest,
                         ::testing::Values(GreedyCase{"Travel", PathOrderMode::shortestTravel, 1, false},
                                           GreedyCase{"TravelOtherSeed", PathOrderMode::shortestTravel, 2, false},
                                           GreedyCase{"TravelFirst", PathOrderMode::shortestTravel, 3, true},
                                           GreedyCase{"Design", PathOrderMode::designOrder, 4, false},
                                           GreedyCase{"Manual", PathOrderMode::manualOrder, 5, true}),
                         [](const ::testing::TestParamInfo<GreedyCase>& p) { return std::string(p.param.name); });

TEST(ContourRouting, GreedyOrderRefusesItemsThatWaitForEachOther) {
  std::vector<RouteItem> items = lattice_items(6, 5);
  // Clears the random waits first, so the pair set up next is the only reason to refuse.
  for (RouteItem& item : items) item.dependencies.clear();
  items[1].dependencies = {2};
  items[2].dependencies = {1};
  EXPECT_FALSE(exhaustive_greedy(PathRouting{}, items, std::nullopt));
  EXPECT_FALSE(greedy_route_order(PathRouting{}, items, std::nullopt));
  // A coordinate that is not finite takes the exhaustive comparison.
  items[2].dependencies.clear();
  // Only the entry becomes infinite. The exit was set when the item was built and stays finite, so
  // travel onward from item 3 can still be measured.
  items[3].options[0].first.x = std::numeric_limits<double>::infinity();
  const auto expected = exhaustive_greedy(PathRouting{}, items, std::nullopt);
  const auto got = greedy_route_order(PathRouting{}, items, std::nullopt);
  ASSERT_TRUE(expected && got);
  EXPECT_EQ(got->order, expected->order);
}

SelectedPath selected_path(std::uint32_t index, std::vector<Point2D> points) {
  // The bounds start inside out, so the first point sets all four; with no points they would stay
  // that way. The points are moved into the path, which is why the loop reads them from there.
  SelectedPath s{index, {std::move(points), true}, 1e300, 1e300, -1e300, -1e300};
  for (const Point2D& p : s.path.points) {
    s.min_x = std::min(s.min_x, p.x);
    s.min_y = std::min(s.min_y, p.y);
    s.max_x = std::max(s.max_x, p.x);
    s.max_y = std::max(s.max_y, p.y);
  }
  return s;
}

// Attribution through the index against measuring every path: copies of an
// outline (the first copy wins), offset rings, contours far from every path,
// one inside a large frame, and a single point.
TEST(ContourRouting, IndexedSourceMatchesMeasuringEveryPath) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coord(0, 300), radius(1, 6);
  std::vector<SelectedPath> paths;
  // The frame spans -5 to 315 and surrounds all the circles. Its index, 40, is even while the
  // circles have odd ones, so it cannot be confused with them.
  paths.push_back(selected_path(40, testing::square(-5, -5, 320)));
  for (std::uint32_t i = 0; i < 150; ++i) {
    paths.push_back(selected_path(2 * i + 1, testing::circle(coord(rng), coord(rng), radius(rng), 20)));
  }
  // An exact copy of paths[30] at the end of the list, with a different index, so the two tie at
  // distance 0.
  paths.push_back(selected_path(7, paths[30].path.points));
  std::vector<CutContour> contours;
  for (std::size_t k = 0; k < paths.size(); k += 3) {
    const SelectedPath& p = paths[k];
    const double cx = (p.min_x + p.max_x) / 2, cy = (p.min_y + p.max_y) / 2;
    // A ring 1.5 outside every third path, as a tool offset would leave it: close to its source
    // but not on it.
    contours.push_back(testing::closed_contour(testing::circle(cx, cy, (p.max_x - p.min_x) / 2 + 1.5, 20), 1));
  }
  contours.push_back(testing::closed_contour(paths[30].path.points, 1));
  // In turn: far from everything, just outside the frame, and a single point inside it that is on
  // no outline of the frame.
  contours.push_back(testing::closed_contour(testing::circle(900, 900, 3), 1));
  contours.push_back(testing::closed_contour(testing::circle(150, -40, 2), 1));
  contours.push_back(testing::open_contour({{151, 150}}, 1));
  for (int i = 0; i < 40; ++i)
    contours.push_back(testing::open_contour({{coord(rng), coord(rng)}, {coord(rng), coord(rng)}}, 1));
  // Built after the last path is added, as the lookup takes the list and the index together.
  const SelectedPathIndex index = build_selected_path_index(paths);
  for (std::size_t c = 0; c < contours.size(); ++c) {
    SCOPED_TRACE(c);
    // The overload without an index serves as the reference.
    EXPECT_EQ(contour_source_path(contours[c], paths, index), contour_source_path(contours[c], paths));
  }
  // The loop above makes 51 rings, from k = 0 to 150, so contour 51 is the exact outline of
  // paths[30]. That path was made with i = 29 and has index 2 * 29 + 1 = 59; the later copy would
  // answer 7.
  EXPECT_EQ(contour_source_path(contours[51], paths, index), 59u);
}

}  // namespace
}  // namespace carvolane
