/*
 * Checks how pocket clearing paths are joined into one toolpath: when the tool stays down between
 * paths, how depth levels and regions are ordered, and that finishing comes last. Small hand-made
 * inputs pin single rules. Larger ones are compared bit for bit with plain_region_first, a slow
 * scan that passes each chosen region to link_region_paths, or with stored hashes of the moves. A
 * contour's source is its region number, which also indexes the LinkRegions list of boundary
 * pointers, so the geometry owning those trees must outlive the linking.
 */
#include "routing/pocket_linking.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "cam/pocket/pocket.hpp"
#include "geometry/prepared_geometry.hpp"
#include "move_hash.hpp"
#include "routing/dispatch.hpp"
#include "routing/loop_geometry.hpp"
#include "routing/operation_contours.hpp"
#include "routing_fixtures.hpp"

namespace carvolane {
namespace {

using testing::flat_settings;

// The ring must end on its first point; otherwise the boundary would have a gap where it should
// close.
SegmentBvh ring_boundary(const std::vector<Point2D>& ring) {
  std::vector<Segment> segments;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) segments.push_back({ring[i], ring[i + 1]});
  return build_segment_bvh(segments);
}

// Makes an open clearing path that belongs to a region. Stay-down links and region grouping both
// depend on this number, while a contour without one counts as unsourced.
CutContour clearing(std::vector<Point2D> points, std::uint32_t region, double depth) {
  CutContour c = testing::open_contour(std::move(points), depth);
  c.source = region;
  return c;
}

// The first path runs right along first_y and the second runs back along second_y, so the link
// between them is a vertical step at x 90.
struct LinkCase {
  const char* name;
  std::uint32_t second_region;
  double second_y;
  double first_y;
  bool stays_down;
};

TEST(PocketLinking, StayDownVersusRetract) {
  const SegmentBvh boundary = ring_boundary(testing::square(0, 0, 100));
  // Both regions share one outline, so in the other-region case it is the region number and not
  // the geometry that forces the retract.
  const LinkRegions regions{boundary.get(), boundary.get()};
  const std::vector<LinkCase> cases{
      {"same region, 3 mm apart, link inside", 0, 13, 10, true},
      {"other region", 1, 13, 10, false},
      {"farther than one tool diameter", 0, 16.5, 10, false},
      {"link within the clearance of the wall", 0, 96, 99, false},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The tool is 6 mm wide, so a step of 3 mm may be linked and one of 6.5 mm may not. In the
    // wall case the step is again 3 mm, but it starts at y 99, just 1 mm from the wall at y 100.
    const GeneratorSettings s = flat_settings(1, 0);
    const std::vector<CutContour> contours{clearing({{10, c.first_y}, {90, c.first_y}}, 0, 1),
                                           clearing({{90, c.second_y}, {10, c.second_y}}, c.second_region, 1)};
    const auto moves = link_pocket_toolpath(contours, s, regions, LinkVariant::givenOrder);
    const int retracts = testing::count_retracts(moves, 5);
    // The final lift counts as one retract, and a second one appears when the tool has to rise
    // between the paths.
    EXPECT_EQ(retracts, c.stays_down ? 1 : 2);
    // The feed tells a link from a plunge: after a retract the tool also arrives at this point at
    // depth -1, but at the plunge feed of 300.
    const bool linked = std::any_of(moves.begin(), moves.end(), [&](const Move& m) {
      return !m.is_rapid() && m.x == 90 && m.y == c.second_y && m.z == -1 && m.feed == 1000;
    });
    EXPECT_EQ(linked, c.stays_down);
    EXPECT_EQ(moves.back().z, 5);
  }
}

// A depth per pass of 0 means no stepping, so all 4 mm are taken in one plunge. With no boundaries
// given, the path is still cut and just has nothing to link to.
TEST(PocketLinking, DepthZeroPassIsOneLevel) {
  const GeneratorSettings s = flat_settings(4, 0);
  const auto moves = link_pocket_toolpath({clearing({{10, 10}, {90, 10}}, 0, 4)}, s, {}, LinkVariant::givenOrder);
  const std::vector<Move> expected{Move::rapid(10, 10), Move::linear(10, 10, 0, 300), Move::linear(10, 10, -4, 300),
                                   Move::linear(90, 10, -4, 1000), Move::linear(90, 10, 5, 300)};
  EXPECT_EQ(moves, expected);
}

// The operation has levels at 1, 2 and 3 mm, while this path ends at 1.5. It is cut at -1, then at
// -1.5 where the second level would pass its depth, and the third level leaves it out.
TEST(PocketLinking, ShallowPathIsCutAtItsOwnDepthOnce) {
  const GeneratorSettings s = flat_settings(3, 1);
  const auto moves = link_pocket_toolpath({clearing({{10, 10}, {90, 10}}, 0, 1.5)}, s, {}, LinkVariant::givenOrder);
  std::vector<double> depths;
  for (const Move& m : moves) {
    // Lifts at the path's end also match x 90, which is why the safe height 5 follows each depth
    // in the expected list.
    if (!m.is_rapid() && m.x == 90) depths.push_back(m.z);
  }
  EXPECT_EQ(depths, (std::vector<double>{-1, 5, -1.5, 5}));
}

TEST(PocketLinking, FinishingOnceAtFullDepthAfterRoughing) {
  GeneratorSettings s = flat_settings(3, 1);
  s.finishFeedRate = 500;
  CutContour finish = testing::closed_contour(testing::square(5, 5, 90), 3);
  finish.source = 0;
  finish.finish_pass = true;
  // The finishing contour is listed first on purpose, so that list order alone would put it before
  // the roughing.
  const std::vector<CutContour> contours{finish, clearing({{10, 10}, {90, 10}}, 0, 3),
                                         clearing({{90, 20}, {10, 20}}, 0, 3)};
  for (LinkVariant variant : {LinkVariant::givenOrder, LinkVariant::nearestNext}) {
    SCOPED_TRACE(static_cast<int>(variant));
    const auto moves = link_pocket_toolpath(contours, s, {}, variant);
    // If no finishing move exists, first_finish keeps the move count and still passes the order
    // check below; the length check is what proves that the finishing was cut.
    std::size_t last_rough = 0, first_finish = moves.size();
    double finish_length = 0;
    for (std::size_t i = 0; i < moves.size(); ++i) {
      if (moves[i].is_rapid()) continue;
      if (moves[i].feed == 1000) last_rough = i;
      if (moves[i].feed == 500) {
        first_finish = std::min(first_finish, i);
        finish_length += std::hypot(moves[i].x - moves[i - 1].x, moves[i].y - moves[i - 1].y);
        // Roughing goes down in three levels, but finishing must run at the full 3 mm and not once
        // per level.
        EXPECT_EQ(moves[i].z, -3);
      }
    }
    EXPECT_NEAR(finish_length, 360, 1e-9);  // the square's outline, once
    EXPECT_GT(first_finish, last_rough);
    EXPECT_EQ(moves.back().z, 5);
  }
}

TEST(PocketLinking, RegionFirstNearestNextTakesTheNearestRegion) {
  GeneratorSettings s = flat_settings(2, 1);
  const std::vector<CutContour> contours{clearing({{0, 0}, {10, 0}}, 0, 2), clearing({{100, 0}, {110, 0}}, 1, 2),
                                         clearing({{20, 0}, {30, 0}}, 2, 2)};
  auto region_sequence = [&](LinkVariant variant) {
    std::vector<double> starts;
    for (const Move& m : link_pocket_toolpath(contours, s, {}, variant)) {
      // Each region is entered once per level at the same x, so repeats in a row are merged and
      // the list shows the order of regions.
      if (m.is_rapid() && (starts.empty() || starts.back() != m.x)) starts.push_back(m.x);
    }
    return starts;
  };
  EXPECT_EQ(region_sequence(LinkVariant::givenOrder), (std::vector<double>{0, 100, 20}));
  // From the origin the region at 0 comes first. It ends at x 10, from where 20 is nearer than
  // 100.
  EXPECT_EQ(region_sequence(LinkVariant::nearestNext), (std::vector<double>{0, 20, 100}));
}

TEST(PocketLinking, LevelFirstCutsEveryRegionPerLevel) {
  GeneratorSettings s = flat_settings(2, 1);
  s.depthPassOrder = DepthPassOrder::levelFirst;
  const std::vector<CutContour> contours{clearing({{0, 0}, {10, 0}}, 0, 2), clearing({{100, 0}, {110, 0}}, 1, 2)};
  std::vector<double> levels;
  for (const Move& m : link_pocket_toolpath(contours, s, {}, LinkVariant::givenOrder)) {
    if (!m.is_rapid() && (m.x == 10 || m.x == 110) && m.z < 0) levels.push_back(m.z);
  }
  // Region-first order would give -1, -2, -1, -2, as each region would be finished before the next
  // one is begun.
  EXPECT_EQ(levels, (std::vector<double>{-1, -1, -2, -2}));
}

TEST(PocketLinking, OrderAndConnectKeepsRegionRunsAndRotatesLoops) {
  std::vector<LevelPath> paths{
      {testing::square(50, 0, 10), 0, true, 1},
      {{{60, 20}, {70, 20}}, 0, false, 1},
      {testing::square(0, 0, 10), 1, true, 1},
  };
  // From (3, -1) the square of region 1 is 1 mm away, so it goes first although it is listed last.
  // Its start moves to (3, 0), the nearest point on its bottom edge. The two paths of region 0
  // then follow together.
  const auto ordered = order_and_connect_paths(paths, {3, -1});
  ASSERT_EQ(ordered.size(), 3u);
  EXPECT_EQ(ordered[0].source, std::optional<std::uint32_t>(1));
  EXPECT_EQ(ordered[0].points.front(), (Point2D{3, 0}));
  EXPECT_EQ(ordered[0].points.back(), (Point2D{3, 0}));
  EXPECT_EQ(ordered[2].points.front(), (Point2D{60, 20}));  // open paths keep their direction
}

// Region-first linking the plain way: before each region, every remaining
// contour is looked at, the first one of at least two points of each region
// counting, and the region whose path starts nearest the tool is cut next.
std::vector<Move> plain_region_first(const std::vector<CutContour>& contours, const GeneratorSettings& settings,
                                     const LinkRegions& regions, LinkVariant variant) {
  // Two unsourced contours count as the same region, so all of them are linked as one group.
  auto same = [](const std::optional<std::uint32_t>& a, const std::optional<std::uint32_t>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
  };
  // A closed path can start at its nearest outline point, while an open one keeps its direction
  // and is measured to its first point. The contour must not be empty.
  auto entry = [](const CutContour& c, Point2D from) {
    return c.closed ? nearest_path_point(c.points, true, from).distance
                    : std::hypot(c.points.front().x - from.x, c.points.front().y - from.y);
  };
  std::vector<const CutContour*> remaining;
  for (const CutContour& c : contours) remaining.push_back(&c);
  std::vector<Move> moves;
  while (!remaining.empty()) {
    // The front contour's region is the whole rule for givenOrder. For nearestNext it is the
    // fallback when no remaining contour has two points, so single-point regions are still taken
    // off the list and the loop ends.
    std::optional<std::uint32_t> key = remaining.front()->source;
    if (variant == LinkVariant::nearestNext) {
      // Before the first move the tool counts as standing at the origin; later it stands where the
      // last linked region left it.
      const Point2D p = moves.empty() ? Point2D{} : Point2D{moves.back().x, moves.back().y};
      bool found = false;
      double best = 0;
      std::vector<const CutContour*> seen;
      for (const CutContour* c : remaining) {
        // Skipped before it is recorded as seen, so a single point does not keep a later, longer
        // path from representing its region.
        if (c->points.size() < 2) continue;
        if (std::any_of(seen.begin(), seen.end(), [&](const CutContour* o) { return same(o->source, c->source); })) {
          continue;
        }
        seen.push_back(c);
        const double d = entry(*c, p);
        // The strict comparison keeps the earlier region on a tie, which is the rule that the
        // equal-distance inputs put to the test.
        if (!found || d < best) {
          found = true;
          best = d;
          key = c->source;
        }
      }
    }
    std::vector<CutContour> group;
    std::vector<const CutContour*> rest;
    // Splitting in list order keeps both the paths within the region and the remaining regions in
    // design order. The key comes from a remaining contour, so the group is not empty and the list
    // shrinks on every round.
    for (const CutContour* c : remaining) {
      if (same(c->source, key)) {
        group.push_back(*c);
      } else {
        rest.push_back(c);
      }
    }
    remaining = std::move(rest);
    // The moves so far are handed in and come back extended, so the next region is entered from
    // the true tool position.
    moves = link_region_paths(group, settings, regions, variant, std::move(moves));
  }
  return moves;
}

// Equal down to the last bit of every coordinate and feed.
::testing::AssertionResult same_moves(const std::vector<Move>& a, const std::vector<Move>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " moves against " << b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Move& m = a[i];
    const Move& n = b[i];
    // Comparing bits is stricter than ==, which would let 0.0 pass for -0.0 and so hide a change
    // in the order of the arithmetic.
    const bool same = m.kind == n.kind && m.isTab == n.isTab && m.isLead == n.isLead &&
                      std::bit_cast<std::uint64_t>(m.x) == std::bit_cast<std::uint64_t>(n.x) &&
                      std::bit_cast<std::uint64_t>(m.y) == std::bit_cast<std::uint64_t>(n.y) &&
                      std::bit_cast<std::uint64_t>(m.z) == std::bit_cast<std::uint64_t>(n.z) &&
                      std::bit_cast<std::uint64_t>(m.feed) == std::bit_cast<std::uint64_t>(n.feed);
    if (!same) return ::testing::AssertionFailure() << "move " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

// Contours of a few regions interleaved in the list, unsourced ones, single
// points, regions with no path of two points, open and closed paths, and
// exact ties: copies of one path under other regions, and paths equally far
// from where the tool stands.
std::vector<CutContour> mixed_contours(unsigned seed, std::size_t count, std::uint32_t region_count) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coord(0, 150);
  std::uniform_int_distribution<std::uint32_t> region(0, region_count);  // region_count: unsourced
  std::uniform_int_distribution<int> shape(0, 9);
  std::vector<CutContour> out;
  for (std::size_t i = 0; i < count; ++i) {
    // Whole millimetres make equal distances likely, where free decimals would hardly ever tie.
    const double x = std::round(coord(rng)), y = std::round(coord(rng));
    CutContour c;
    c.depth = 2;
    // Of ten equally likely values, 0 gives a single point, 1 to 4 circles of growing size, 5 and
    // 6 squares, and 7 to 9 open paths.
    const int kind = shape(rng);
    if (kind == 0) {
      c.points = {{x, y}};
    } else if (kind <= 4) {
      c.points = testing::circle(x, y, 1 + kind, 12);
      c.closed = true;
    } else if (kind <= 6) {
      c.points = testing::square(x, y, 3);
      c.closed = true;
    } else {
      c.points = {{x, y}, {x + 7, y + 1}, {x + 2, y + 5}};
    }
    const std::uint32_t r = region(rng);
    if (r < region_count) c.source = r;
    // Applies to contours 3, 10, 17 and so on. The region number drawn above is kept, so the copy
    // usually lies in another region at exactly the same distance.
    if (i % 7 == 3 && !out.empty()) {
      c.points = out.back().points;  // a tie: the same path under another region
      c.closed = out.back().closed;
    }
    out.push_back(std::move(c));
  }
  // Four regions starting exactly as far from the origin, one far beyond any stock.
  for (std::uint32_t k = 0; k < 4; ++k) {
    const double x = k % 2 == 0 ? 5.0 : -5.0, y = k < 2 ? 0.0 : 5.0;
    // Drawn region numbers stay below region_count, so these are regions of their own with one
    // path each.
    CutContour c = clearing({{x, y}, {x + 1, y + 1}}, region_count + 1 + k, 2);
    // The position grows with k, which spreads the four through the list instead of leaving them
    // side by side: with 300 contours they go in at 0, 75, 151 and 227.
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(k * out.size() / 4), std::move(c));
  }
  CutContour single = clearing({{42, 42}}, region_count + 6, 2);  // never has a path to lead with
  out.push_back(single);
  return out;
}

TEST(PocketLinking, RegionFirstOrderMatchesThePlainScan) {
  GeneratorSettings s = flat_settings(2, 1);
  struct Case {
    const char* name;
    unsigned seed;
    std::size_t count;
    std::uint32_t regions;
  };
  for (const Case& c : std::vector<Case>{{"few regions, many paths each", 1, 300, 6},
                                         {"a region per path or two", 2, 400, 250},
                                         {"mostly unsourced and single points", 3, 120, 2}}) {
    SCOPED_TRACE(c.name);
    const std::vector<CutContour> contours = mixed_contours(c.seed, c.count, c.regions);
    for (LinkVariant variant : {LinkVariant::givenOrder, LinkVariant::nearestNext}) {
      SCOPED_TRACE(static_cast<int>(variant));
      EXPECT_TRUE(
          same_moves(link_pocket_toolpath(contours, s, {}, variant), plain_region_first(contours, s, {}, variant)));
    }
  }
  std::vector<CutContour> far = mixed_contours(4, 60, 20);
  // The region at x 1e150 stretches the extent of the job enormously, yet its squared distance of
  // 1e300 still fits a double. The order must stay that of the plain scan.
  far.push_back(clearing({{1e150, 3}, {1e150, 4}}, 99, 2));
  EXPECT_TRUE(same_moves(link_pocket_toolpath(far, s, {}, LinkVariant::nearestNext),
                         plain_region_first(far, s, {}, LinkVariant::nearestNext)));
}

// `count` separate 4 mm circles on a 10 mm grid of the columns, in a shuffled
// design order: every circle is a region of its own.
SvgGeometry shuffled_circle_grid(int count, int columns, unsigned seed) {
  std::vector<int> cells(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) cells[static_cast<std::size_t>(i)] = i;
  std::shuffle(cells.begin(), cells.end(), std::mt19937(seed));
  SvgGeometry design;
  for (int cell : cells) {
    // Cell 25 in a grid of 20 columns falls in column 5 of row 1, which puts its circle at (55,
    // 15).
    design.paths.push_back({testing::circle(10.0 * (cell % columns) + 5, 10.0 * (cell / columns) + 5, 4, 24), true});
  }
  return design;
}

// A pocket operation's clearing contours and its regions' boundary trees.
struct LinkInput {
  // The regions are bare pointers into the geometry, so the shared pointer must be kept for as
  // long as they are used.
  std::vector<CutContour> contours;
  std::shared_ptr<const PreparedGeometry> geometry;  // owns the trees
  LinkRegions regions;
};

// Returns nothing because a fatal gtest assertion can only be used in a void function. Such a
// failure leaves just this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
// well.
void link_input(const SvgGeometry& design, const GeneratorSettings& s, LinkInput& out) {
  auto contours = build_operation_contours(design, s);
  ASSERT_TRUE(contours.ok()) << contours.error();
  auto prepared = get_prepared_geometry(design, s);
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  out.contours = std::move(contours).value();
  out.geometry = prepared->geometry;
  out.regions.clear();
  // The trees are added in their stored order, so that a contour's source finds its own boundary
  // by index.
  for (const SegmentBvh& tree : out.geometry->bvhs) out.regions.push_back(tree.get());
}

// A real pocket operation over hundreds of separate circles in a shuffled
// design order, with its regions' boundaries for staying down and helix entries.
TEST(PocketLinking, ManyRegionPocketMatchesThePlainScan) {
  GeneratorSettings s = flat_settings(3, 1);
  s.tool.diameter = 3;
  s.profileType = ProfileType::pocket;
  s.pocketStepover = 1.2;
  s.pocketEntry = PocketEntry::helix;
  const SvgGeometry design = shuffled_circle_grid(400, 20, 11);
  LinkInput input;
  ASSERT_NO_FATAL_FAILURE(link_input(design, s, input));
  // Makes sure that no circles were merged or dropped, as the comparison below would then cover
  // fewer regions than intended.
  ASSERT_EQ(input.regions.size(), 400u);
  for (LinkVariant variant : {LinkVariant::givenOrder, LinkVariant::nearestNext}) {
    SCOPED_TRACE(static_cast<int>(variant));
    const auto moves = link_pocket_toolpath(input.contours, s, input.regions, variant);
    EXPECT_TRUE(same_moves(moves, plain_region_first(input.contours, s, input.regions, variant)));
  }
}

// The whole operation over many regions, as the linking on one thread made
// it: work spread over more threads must not move a single bit.
TEST(PocketLinking, ManyRegionOperationKeepsItsMoves) {
  struct Case {
    const char* name;
    DepthPassOrder order;
    PocketEntry entry;
    bool finishing;
    std::uint64_t hash;
  };
  const std::vector<Case> cases{
      {"region first, helix", DepthPassOrder::regionFirst, PocketEntry::helix, false, 0x9c0bbf1386a0cb1eull},
      {"region first, ramp", DepthPassOrder::regionFirst, PocketEntry::ramp, false, 0x29072ae30f9adec6ull},
      {"level first, helix", DepthPassOrder::levelFirst, PocketEntry::helix, false, 0xf6c7e9b9156d19a6ull},
      {"region first, helix, finishing pass", DepthPassOrder::regionFirst, PocketEntry::helix, true,
       0x1291e957eaf729bdull},
  };
  const SvgGeometry design = shuffled_circle_grid(600, 30, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = flat_settings(3, 1);
    s.tool.diameter = 3;
    // 600 circles in 30 columns make 20 rows, so the grid fills exactly 300 by 200 mm.
    s.material.width = 300;
    s.material.height = 200;
    s.profileType = ProfileType::pocket;
    s.pocketStepover = 1.2;
    s.pocketEntry = c.entry;
    s.depthPassOrder = c.order;
    if (c.finishing) {
      s.finishPass = true;
      s.finishStockAllowance = 0.3;
      s.finishFeedRate = 600;
    }
    auto routed = generate_routed_toolpath(design, s, PathRouting{});
    ASSERT_TRUE(routed.ok()) << routed.error();
    const std::uint64_t hash = testing_support::move_hash(routed->toolpath.moves);
    // The actual hash is printed in hexadecimal on failure, in the form used in the table above.
    EXPECT_EQ(hash, c.hash) << std::hex << hash;

    // Each linking order on its own, on one worker and on eight.
    LinkInput input;
    // Built anew for each case, because the contours depend on its settings, such as the finishing
    // allowance.
    ASSERT_NO_FATAL_FAILURE(link_input(design, s, input));
    for (LinkVariant variant : {LinkVariant::givenOrder, LinkVariant::nearestNext}) {
      SCOPED_TRACE(static_cast<int>(variant));
      // The hash covers just the linking that the operation kept, so both orders are also compared
      // directly between one worker and eight.
      EXPECT_TRUE(same_moves(link_pocket_toolpath(input.contours, s, input.regions, variant, 1),
                             link_pocket_toolpath(input.contours, s, input.regions, variant, 8)));
    }
  }
}

// The operation's stages on one, two and eight workers, the shorter linking
// kept as the operation keeps it: the moves pinned above, and the rapid
// length the operation reports, to the bit.
TEST(PocketLinking, ManyRegionStagesOnAnyWorkerCountGiveThePinnedMoves) {
  const SvgGeometry design = shuffled_circle_grid(600, 30, 5);
  // The design and settings repeat the first case of the test above, which is why the same hash is
  // expected below.
  GeneratorSettings s = flat_settings(3, 1);
  s.tool.diameter = 3;
  s.material.width = 300;
  s.material.height = 200;
  s.profileType = ProfileType::pocket;
  s.pocketStepover = 1.2;
  s.pocketEntry = PocketEntry::helix;
  auto routed = generate_routed_toolpath(design, s, PathRouting{});
  ASSERT_TRUE(routed.ok()) << routed.error();
  // This result must stay in scope to the end of the test, since the region pointers lead into its
  // geometry.
  auto prepared = get_prepared_geometry(design, s);
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  LinkRegions regions;
  for (const SegmentBvh& tree : prepared->geometry->bvhs) regions.push_back(tree.get());
  for (const std::size_t workers : {1u, 2u, 8u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    // The contours are rebuilt for each worker count too, so a difference in either stage,
    // clearing or linking, would show in the hash.
    auto contours = pocket_regions_on_workers(*prepared->geometry, s, workers);
    ASSERT_TRUE(contours.ok()) << contours.error();
    const auto given = link_pocket_toolpath(*contours, s, regions, LinkVariant::givenOrder, workers);
    const auto nearest = link_pocket_toolpath(*contours, s, regions, LinkVariant::nearestNext, workers);
    const double given_length = rapid_travel_length(given);
    const double nearest_length = rapid_travel_length(nearest);
    // On equal lengths the given order is kept, so the comparison has to be strict to agree with
    // the operation.
    const bool nearest_kept = given_length > nearest_length;
    EXPECT_EQ(testing_support::move_hash(nearest_kept ? nearest : given), 0x9c0bbf1386a0cb1eull);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(nearest_kept ? nearest_length : given_length),
              std::bit_cast<std::uint64_t>(routed->rapidLength));
    // The reported baseline is the rapid length of the given order, whichever linking is kept.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(given_length), std::bit_cast<std::uint64_t>(routed->baselineRapidLength));
  }
}

}  // namespace
}  // namespace carvolane
