#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "adaptive_fixtures.hpp"
#include "cam/pocket/adaptive/adaptive_leftover.hpp"
#include "cam/pocket/adaptive/adaptive_stepping.hpp"
#include "cam/pocket/pocket.hpp"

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

}  // namespace
}  // namespace carvolane
