#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "adaptive_fixtures.hpp"
#include "cam/pocket/adaptive/adaptive_leftover.hpp"
#include "cam/pocket/adaptive/adaptive_stepping.hpp"
#include "cam/pocket/pocket.hpp"
#include "common/cancellation.hpp"

namespace carvolane {
namespace {

using adaptive_testing::pocket_60x40;
using adaptive_testing::prepare_region;
using adaptive_testing::PreparedRegion;

struct ClearingCase {
  const char* name;
  bool island;
  bool climb;
};

class AdaptiveClearingTest : public ::testing::TestWithParam<ClearingCase> {
 protected:
  void SetUp() override { clear_prepared_geometry_cache(); }
  void TearDown() override { clear_prepared_geometry_cache(); }
};

// What replaying the cycles' paths on a fresh grid shows about every move.
struct Replay {
  unsigned worst_engagement = 0;
  std::size_t wrong_side = 0;
  std::size_t moves = 0;
};

// Replays the paths. The opening turn of a spiral (within one stepover of its
// seed) plunges into full material and is left out of the engagement figures;
// the milling side is a rule of the stepping, so it is checked on moves no
// longer than a step beyond the spiral's first two turns (straight approach
// moves into a start cut within the bound but on either side).
Replay replay(AdaptiveGrid& fresh, const Rings& paths) {
  Replay out;
  for (const auto& path : paths) {
    bool opening = true;
    bool spiral = true;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      const Point2D& p = path[i];
      const Point2D& q = path[i + 1];
      if (i == 0) clear_swept_segment(fresh, p, p);
      opening = opening && distance(path.front(), q) <= fresh.stepover * (1 + 1e-9);
      spiral = spiral && distance(path.front(), q) <= 2 * fresh.stepover * (1 + 1e-9);
      const double l = distance(p, q);
      // Moves whose cutter stays in cleared material (links) cut only the
      // sliver outside the footprint ring; the engagement bound is for the
      // moves that cut into uncut material.
      if (l > 0 && !opening && footprint_touches_uncut(fresh, q)) {
        unsigned count = ~0u;
        Point2D sum;
        // The heading the step was chosen with may differ from the move's
        // direction in the last bit, which decides samples exactly abeam.
        for (const double turn : {-1e-9, 0.0, 1e-9}) {
          const Point2D u{((q.x - p.x) * std::cos(turn) - (q.y - p.y) * std::sin(turn)) / l,
                          ((q.x - p.x) * std::sin(turn) + (q.y - p.y) * std::cos(turn)) / l};
          const ForwardMaterial m = forward_material(fresh, q, u);
          if (m.count < count) count = m.count, sum = m.sum;
        }
        const Point2D u{(q.x - p.x) / l, (q.y - p.y) / l};
        out.worst_engagement = std::max(out.worst_engagement, count);
        const double cross = u.x * sum.y - u.y * sum.x;
        const bool step = !spiral && l <= fresh.step_length * (1 + 1e-9);
        if (step && count > 0 && (fresh.context.climb ? cross > 1e-9 : cross < -1e-9)) ++out.wrong_side;
        ++out.moves;
      }
      clear_swept_segment(fresh, p, q);
    }
  }
  return out;
}

TEST_P(AdaptiveClearingTest, KeepsClearanceEngagementSideAndLeavesLittle) {
  const ClearingCase& c = GetParam();
  const PreparedRegion region = prepare_region(pocket_60x40(c.island), 6, 1.2, c.climb);
  const auto start = std::chrono::steady_clock::now();
  auto grid = build_adaptive_grid(region.context, region.reachable, {}, region.centre);
  ASSERT_TRUE(grid.ok());
  ASSERT_TRUE(grid->has_value());
  AdaptiveGrid& g = **grid;
  clear_cycles(g);
  const Rings cycles = g.paths;
  const double after_cycles = adaptive_testing::uncut_area(g);
  ASSERT_TRUE(leftover_passes(g, region.centre).ok());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(g.paths.empty());
  for (const auto& path : g.paths) {
    EXPECT_GE(path.size(), 2u);
    EXPECT_TRUE(path_keeps_clearance(*region.context.boundary_index, path, region.context.clearance));
  }
  // The boundary contour that per-region clearing adds along the walls.
  for (const Ring& ring : region.centre) {
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) clear_swept_segment(g, ring[i], ring[i + 1]);
  }
  const double left = adaptive_testing::uncut_area(g);
  auto fresh = build_adaptive_grid(region.context, region.reachable, {}, region.centre);
  const Replay seen = replay(**fresh, cycles);
  double length = 0;
  for (const auto& path : g.paths) {
    for (std::size_t i = 0; i + 1 < path.size(); ++i) length += distance(path[i], path[i + 1]);
  }
  RecordProperty("paths", static_cast<int>(g.paths.size()));
  RecordProperty("length_mm", static_cast<int>(length));
  RecordProperty("uncut_after_cycles_mm2", std::to_string(after_cycles));
  RecordProperty("uncut_after_passes_and_walls_mm2", std::to_string(left));
  RecordProperty("milliseconds", static_cast<int>(std::chrono::duration<double, std::milli>(elapsed).count()));
  EXPECT_LE(seen.worst_engagement, g.max_engagement);
  EXPECT_EQ(seen.wrong_side, 0u);
  // The grid resolves a quarter millimetre; what is left is a few cells at most.
  EXPECT_LT(left, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Pockets, AdaptiveClearingTest,
                         ::testing::Values(ClearingCase{"plain climb", false, true},
                                           ClearingCase{"plain conventional", false, false},
                                           ClearingCase{"island climb", true, true},
                                           ClearingCase{"island conventional", true, false}),
                         [](const auto& case_info) {
                           std::string n = case_info.param.name;
                           for (char& ch : n) ch = ch == ' ' ? '_' : ch;
                           return n;
                         });

// A second thread looks for starts ahead of the cycles; the paths are the
// ones a single thread cuts, and a cancel stops both threads.
TEST_P(AdaptiveClearingTest, TheSamePathsOnTwoThreadsAndACancelStopsBoth) {
  const ClearingCase& c = GetParam();
  const PreparedRegion region = prepare_region(pocket_60x40(c.island), 6, 1.2, c.climb);
  AdaptiveContext alone = region.context;
  alone.workers = 1;
  AdaptiveContext paired = region.context;
  paired.workers = 2;
  const auto one = adaptive_clear_region(alone, region.reachable, {}, region.centre);
  ASSERT_TRUE(one.ok());
  ASSERT_GT(one->size(), 3u);
  const auto two = adaptive_clear_region(paired, region.reachable, {}, region.centre);
  ASSERT_TRUE(two.ok());
  EXPECT_TRUE(*one == *two);
  const auto start = std::chrono::steady_clock::now();
  const CancelScope scope([start] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(20); });
  EXPECT_THROW((void)adaptive_clear_region(paired, region.reachable, {}, region.centre), WorkCancelled);
}

// The leftover read off the engagement grid is exactly what replaying the
// paths and the walls on a fresh grid leaves: every rectangle's cells are
// uncut there, and together they hold as much area as is uncut.
TEST_P(AdaptiveClearingTest, LeftoverRectanglesAreTheCellsAReplayLeavesUncut) {
  const ClearingCase& c = GetParam();
  const PreparedRegion region = prepare_region(pocket_60x40(c.island), 6, 1.2, c.climb);
  Rings walls = region.centre;
  // Without the walls much is left, so rows of cells merge into larger rectangles.
  for (const bool with_walls : {false, true}) {
    SCOPED_TRACE(with_walls ? "with walls" : "without walls");
    auto out = adaptive_clear_region_and_leftover(region.context, region.reachable, {}, region.centre,
                                                  with_walls ? walls : Rings{});
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(out->gridded);
    auto fresh = build_adaptive_grid(region.context, region.reachable, {}, region.centre);
    AdaptiveGrid& g = **fresh;
    Rings replayed = out->paths;
    if (with_walls) replayed.insert(replayed.end(), walls.begin(), walls.end());
    for (const auto& path : replayed) {
      clear_swept_segment(g, path.front(), path.front());
      for (std::size_t i = 0; i + 1 < path.size(); ++i) clear_swept_segment(g, path[i], path[i + 1]);
    }
    double area = 0;
    std::size_t wrong = 0;
    for (const Ring& box : out->uncut) {
      ASSERT_EQ(box.size(), 5u);
      EXPECT_GT(signed_area(box), 0);  // counter-clockwise
      area += signed_area(box);
      for (double y = box[0].y + g.cell_size / 2; y < box[2].y; y += g.cell_size) {
        for (double x = box[0].x + g.cell_size / 2; x < box[2].x; x += g.cell_size) {
          wrong += is_uncut_at(g, {x, y}) ? 0 : 1;
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_NEAR(area, adaptive_testing::uncut_area(g), 1e-6);
    if (!with_walls) {
      EXPECT_LT(static_cast<double>(out->uncut.size()),
                adaptive_testing::uncut_area(g) / (g.cell_size * g.cell_size) / 2);
    }
  }
}

class AdaptivePocketTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_prepared_geometry_cache(); }
  void TearDown() override { clear_prepared_geometry_cache(); }
};

// Two pockets (one with an island) so that workers really share the regions.
SvgGeometry two_pockets() {
  SvgGeometry design = pocket_60x40(true);
  design.paths.push_back(pocket_testing::rectangle_path(100, 20, 50, 30));
  return design;
}

TEST_F(AdaptivePocketTest, TheSameContoursAtAnyWorkerCountForBothStrategiesAndDirections) {
  struct Case {
    const char* name;
    bool climb;
    double previous_tool;
  };
  const Case cases[] = {{"climb", true, 0}, {"conventional", false, 0}, {"rest after 10 mm", true, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = pocket_testing::pocket_settings(6, 1.2);
    s.pocketStrategy = PocketStrategy::adaptive;
    s.pocketClimbMilling = c.climb;
    s.pocketPreviousToolDiameter = c.previous_tool;
    const auto geometry = pocket_testing::prepare(two_pockets(), s);
    ASSERT_TRUE(geometry);
    const auto one = pocket_regions_on_workers(*geometry, s, 1);
    ASSERT_TRUE(one.ok()) << one.error();
    ASSERT_FALSE(one->empty());
    for (const std::size_t workers : {2u, 8u}) {
      const auto many = pocket_regions_on_workers(*geometry, s, workers);
      ASSERT_TRUE(many.ok());
      ASSERT_EQ(many->size(), one->size());
      for (std::size_t i = 0; i < one->size(); ++i) {
        EXPECT_EQ((*many)[i].points, (*one)[i].points) << workers << " workers, contour " << i;
        EXPECT_EQ((*many)[i].source, (*one)[i].source);
      }
    }
    for (const CutContour& contour : *one) {
      EXPECT_TRUE(pocket_testing::keeps_clearance(*geometry, contour, 3.0));
    }
    // The trochoidal pocket is the same routine with the same inputs.
    GeneratorSettings t = s;
    t.profileType = ProfileType::trochoidalPocket;
    t.pocketStrategy = PocketStrategy::concentric;
    const auto trochoidal = pocket_regions_on_workers(*geometry, t, 8);
    ASSERT_TRUE(trochoidal.ok());
    ASSERT_EQ(trochoidal->size(), one->size());
    for (std::size_t i = 0; i < one->size(); ++i) EXPECT_EQ((*trochoidal)[i].points, (*one)[i].points);
  }
}

// Every roughing contour of the pocket (adaptive paths, walls and clean-up
// rings) replayed on a fresh quarter-millimetre grid leaves nothing uncut.
TEST_F(AdaptivePocketTest, TheWholePocketLeavesNoCellUncut) {
  struct Case {
    const char* name;
    SvgGeometry design;
    bool climb;
    double previous_tool = 0;
  };
  const SvgGeometry slot{
      {pocket_testing::closed_path({{20, 20}, {80, 20}, {80, 60}, {54, 60}, {54, 80}, {46, 80}, {46, 60}, {20, 60}})},
      300,
      200};
  SvgGeometry two_islands{{pocket_testing::rectangle_path(20, 20, 90, 70)}, 300, 200};
  two_islands.paths.push_back(pocket_testing::circle_path(50, 50, 10));
  two_islands.paths.push_back(pocket_testing::rectangle_path(75, 55, 20, 15));
  const Case cases[] = {{"plain climb", pocket_60x40(false), true},
                        {"island conventional", pocket_60x40(true), false},
                        {"two islands climb", two_islands, true},
                        {"slot after a 10 mm tool", slot, true, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = pocket_testing::pocket_settings(6, 1.2);
    s.pocketStrategy = PocketStrategy::adaptive;
    s.pocketClimbMilling = c.climb;
    s.pocketPreviousToolDiameter = c.previous_tool;
    const auto geometry = pocket_testing::prepare(c.design, s);
    ASSERT_TRUE(geometry);
    const auto contours = pocket_regions_on_workers(*geometry, s, 8);
    ASSERT_TRUE(contours.ok()) << contours.error();
    const PreparedRegion region = prepare_region(c.design, 6, 1.2, c.climb);
    const double previous_radius = c.previous_tool / 2;
    const Rings previous =
        previous_radius > 0
            ? *offset_closed_paths(*offset_closed_paths(region.rings, -previous_radius), previous_radius)
            : Rings{};
    auto fresh = build_adaptive_grid(region.context, region.reachable, previous, region.centre);
    AdaptiveGrid& g = **fresh;
    ASSERT_GT(adaptive_testing::uncut_area(g), previous_radius > 0 ? 10.0 : 1000.0);
    for (const CutContour& contour : *contours) {
      const auto& p = contour.points;
      ASSERT_FALSE(p.empty());
      clear_swept_segment(g, p.front(), p.front());
      for (std::size_t i = 0; i + 1 < p.size(); ++i) clear_swept_segment(g, p[i], p[i + 1]);
      if (contour.closed) clear_swept_segment(g, p.back(), p.front());
      EXPECT_TRUE(pocket_testing::keeps_clearance(*geometry, contour, 3.0));
    }
    EXPECT_EQ(adaptive_testing::uncut_area(g), 0.0);
  }
}

// The moves adaptive clearing made before its work was shared between
// threads, pinned by a hash of every coordinate's bits: they are the same on
// one, two and four threads, whatever the threads' timing.
struct PinnedCase {
  const char* name;
  SvgGeometry design;
  double tool;
  double stepover;
  bool climb;
  double previous_tool;  // 0: no rest machining
  std::uint64_t hash;
};

std::uint64_t moves_hash(const Rings& paths) {
  std::uint64_t h = 1469598103934665603ull;
  const auto add = [&h](std::uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  for (const auto& path : paths) {
    add(path.size());
    for (const Point2D& p : path) {
      add(std::bit_cast<std::uint64_t>(p.x));
      add(std::bit_cast<std::uint64_t>(p.y));
    }
  }
  return h;
}

void PrintTo(const PinnedCase& c, std::ostream* out) { *out << c.name; }

// 40 x 30 mm, with a 10 mm round island off centre.
SvgGeometry pocket_40x30_island() {
  return SvgGeometry{
      {pocket_testing::rectangle_path(20, 20, 40, 30), pocket_testing::circle_path(33, 33, 5)}, 300, 200};
}

// A pocket with an 8 mm slot a 10 mm tool cannot enter.
SvgGeometry slotted() {
  return SvgGeometry{
      {pocket_testing::closed_path({{20, 20}, {60, 20}, {60, 50}, {44, 50}, {44, 70}, {36, 70}, {36, 50}, {20, 50}})},
      300,
      200};
}

SvgGeometry comb() {
  // Three 9 mm slots off a 50 x 20 mm base: narrow bays reached by links,
  // with sections too short to keep.
  return SvgGeometry{{pocket_testing::closed_path({{20, 20},
                                                   {70, 20},
                                                   {70, 40},
                                                   {65, 40},
                                                   {65, 70},
                                                   {56, 70},
                                                   {56, 40},
                                                   {48, 40},
                                                   {48, 70},
                                                   {39, 70},
                                                   {39, 40},
                                                   {31, 40},
                                                   {31, 70},
                                                   {22, 70},
                                                   {22, 40},
                                                   {20, 40}})},
                     300,
                     200};
}

// 50 x 40 mm with a round and a square island: the cutter comes back along
// their walls often, where most frontier cells near it have no start, so the
// cells a second thread marks startless ahead of a cycle decide much of it.
SvgGeometry two_islands_50x40() {
  return SvgGeometry{{pocket_testing::rectangle_path(20, 20, 50, 40), pocket_testing::circle_path(33, 40, 6),
                      pocket_testing::rectangle_path(50, 28, 10, 14)},
                     300,
                     200};
}

class AdaptivePinnedMoves : public ::testing::TestWithParam<PinnedCase> {
 protected:
  void SetUp() override { clear_prepared_geometry_cache(); }
  void TearDown() override { clear_prepared_geometry_cache(); }
};

TEST_P(AdaptivePinnedMoves, AreTheSameOnOneTwoAndFourThreads) {
  const PinnedCase& c = GetParam();
  const PreparedRegion region = prepare_region(c.design, c.tool, c.stepover, c.climb);
  Rings previous;
  if (c.previous_tool > 0) {
    previous = *offset_closed_paths(*offset_closed_paths(region.rings, -c.previous_tool / 2), c.previous_tool / 2);
  }
  for (const std::size_t workers : {1u, 2u, 4u}) {
    AdaptiveContext context = region.context;
    context.workers = workers;
    const auto paths = adaptive_clear_region(context, region.reachable, previous, region.centre);
    ASSERT_TRUE(paths.ok());
    ASSERT_FALSE(paths->empty());
    EXPECT_EQ(moves_hash(*paths), c.hash) << workers << " threads: 0x" << std::hex << moves_hash(*paths);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Designs, AdaptivePinnedMoves,
    ::testing::Values(PinnedCase{"plain_climb", pocket_60x40(false), 6, 1.2, true, 0, 0xa8979f0d711d0cadull},
                      PinnedCase{"island_conventional", pocket_40x30_island(), 6, 1.2, false, 0, 0x3ea846d7e56bd819ull},
                      PinnedCase{"island_fine_climb", pocket_40x30_island(), 4, 0.8, true, 0, 0xd6d9f361e9c0ee6cull},
                      PinnedCase{"island_wide_stepover", pocket_60x40(true), 6, 3.0, true, 0, 0x3d6ed72ff85c4adcull},
                      PinnedCase{"slot_rest_after_10", slotted(), 3, 1.2, true, 10, 0xeb07475af52d2c53ull},
                      PinnedCase{"comb_climb", comb(), 3, 1.0, true, 0, 0xcc5afb28672ba37full},
                      PinnedCase{"comb_conventional", comb(), 6, 1.5, false, 0, 0x126361254431baf9ull},
                      PinnedCase{"two_islands_fine_climb", two_islands_50x40(), 4, 1.2, true, 0,
                                 0xe104f4542ede50f2ull}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(AdaptivePocketTest, RestMachiningClearsOnlyWhatTheLargerToolLeft) {
  // A 3 mm tool after a 10 mm one, in a pocket with an 8 mm slot the larger tool could not enter.
  const SvgGeometry design{
      {pocket_testing::closed_path({{20, 20}, {80, 20}, {80, 60}, {54, 60}, {54, 80}, {46, 80}, {46, 60}, {20, 60}})},
      300,
      200};
  const PreparedRegion region = prepare_region(design, 3, 1.2, true);
  const Rings previous = *offset_closed_paths(*offset_closed_paths(region.rings, -5), 5);
  auto plain = adaptive_clear_region(region.context, region.reachable, {}, region.centre);
  auto rest = adaptive_clear_region(region.context, region.reachable, previous, region.centre);
  ASSERT_TRUE(plain.ok() && rest.ok());
  ASSERT_FALSE(rest->empty());
  const auto length = [](const Rings& paths) {
    double total = 0;
    for (const auto& p : paths) {
      for (std::size_t i = 0; i + 1 < p.size(); ++i) total += distance(p[i], p[i + 1]);
    }
    return total;
  };
  // Only the slot and the corners are left: far less path.
  EXPECT_LT(length(*rest), 0.5 * length(*plain));
  for (const auto& path : *rest) {
    EXPECT_TRUE(path_keeps_clearance(*region.context.boundary_index, path, region.context.clearance));
  }
}

}  // namespace
}  // namespace carvolane
