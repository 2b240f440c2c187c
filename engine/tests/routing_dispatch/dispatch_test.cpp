/*
 * Runs whole jobs through generate_routed_toolpath and judges the moves by rules, with no stored
 * toolpaths. run_all takes a design through a table of operations in both depth orders;
 * expect_sound_toolpath checks heights, feeds and the final retract, and expect_clearance measures
 * cutting positions against the prepared geometry. The remaining tests cover refusals and their
 * messages, the check for non-finite values, the empty design, the travel lengths a pocket reports
 * and the order of curves in a through cut.
 */
#include "routing/dispatch.hpp"

#include <gtest/gtest.h>

#include "ring_fixtures.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "geometry/prepared_geometry.hpp"
#include "geometry/segment_bvh.hpp"
#include "routing/operation_contours.hpp"
#include "routing/pocket_linking.hpp"
#include "routing_fixtures.hpp"

namespace carvolane {
namespace {

using testing::flat_settings;

// Nothing marks the inner square as a hole: it is a second closed path, and only its place inside
// the first makes it one.
SvgGeometry square_with_hole() {
  SvgGeometry design;
  design.paths.push_back({testing::square(0, 0, 80), true});
  design.paths.push_back({testing::square(30, 30, 20), true});
  design.width = 80;
  design.height = 80;
  return design;
}

SvgGeometry glyph_design() {
  SvgGeometry design;
  for (Ring& ring : fixtures::glyph_rings()) {
    SvgPath path;
    path.closed = true;
    for (const Point2D& p : ring) path.points.push_back({p.x, -p.y});  // the design's y runs down
    design.paths.push_back(std::move(path));
  }
  design.width = 200;
  design.height = 60;
  return design;
}

// The side of the part's outline a job must stay on; with none, expect_clearance checks nothing.
enum class Keep { none, inside, outside };

struct OperationCase {
  const char* name;
  ProfileType type;
  PocketStrategy strategy;
  ToolType tool;
  Keep keep;  // where the tool centre must stay, one radius from the part
};

// The table is static, so the returned reference stays valid after the call.
const std::vector<OperationCase>& operation_cases() {
  static const std::vector<OperationCase> cases{
      {"on path", ProfileType::onPath, PocketStrategy::concentric, ToolType::flat, Keep::none},
      {"outside", ProfileType::outside, PocketStrategy::concentric, ToolType::flat, Keep::outside},
      {"inside", ProfileType::inside, PocketStrategy::concentric, ToolType::flat, Keep::inside},
      {"pocket concentric", ProfileType::pocket, PocketStrategy::concentric, ToolType::flat, Keep::inside},
      {"pocket spiral", ProfileType::pocket, PocketStrategy::spiral, ToolType::flat, Keep::inside},
      {"pocket raster", ProfileType::pocket, PocketStrategy::raster, ToolType::flat, Keep::inside},
      {"pocket morph", ProfileType::pocket, PocketStrategy::morph, ToolType::flat, Keep::inside},
      {"pocket adaptive", ProfileType::pocket, PocketStrategy::adaptive, ToolType::flat, Keep::inside},
      {"pocket trochoidal", ProfileType::pocket, PocketStrategy::trochoidal, ToolType::flat, Keep::inside},
      {"trochoidal pocket", ProfileType::trochoidalPocket, PocketStrategy::concentric, ToolType::flat, Keep::inside},
      {"inlay pocket", ProfileType::inlayPocket, PocketStrategy::concentric, ToolType::flat, Keep::none},
      {"inlay plug", ProfileType::inlayPlug, PocketStrategy::concentric, ToolType::flat, Keep::none},
      {"prism carve", ProfileType::prismCarve, PocketStrategy::concentric, ToolType::vBit, Keep::none},
  };
  return cases;
}

GeneratorSettings case_settings(const OperationCase& c, double tool_diameter) {
  GeneratorSettings s = flat_settings(3, 1.5);
  s.material.width = 300;
  s.material.height = 300;
  s.tool.toolType = c.tool;
  s.tool.diameter = tool_diameter;
  // The stepover follows the tool, so a diameter of 6 gives 2.4 and a diameter of 1 gives 0.4. The
  // pocket stepover below is set to the same value.
  s.tool.stepover = tool_diameter * 0.4;
  if (c.tool == ToolType::vBit) s.tool.angle = 90;
  s.profileType = c.type;
  s.pocketStrategy = c.strategy;
  s.pocketStepover = tool_diameter * 0.4;
  s.pocketEntry = PocketEntry::helix;
  // Only a starting value: run_all replaces it with its own argument.
  s.inlayClearance = 0.1;
  // expect_sound_toolpath takes its depth limit from these settings, so for this operation no move
  // may go below -1.
  if (c.type == ProfileType::prismCarve) s.engraveDepth = 1;
  return s;
}

// Every cutting position against the part's regions: inside (and a radius
// from the edge) or outside (and a radius from the edge).
void expect_clearance(const std::vector<Move>& moves, const PreparedGeometry& part, Keep keep, double radius) {
  // This must come before the count at the end, which would otherwise fail for operations with no
  // side to keep.
  if (keep == Keep::none) return;
  int checked = 0;
  for (const Move& m : moves) {
    // Rapids and moves at or above z = 0 are not cutting and may cross the part. The others are
    // judged by their end point.
    if (m.is_rapid() || m.z >= 0) continue;
    const Point2D p{m.x, m.y};
    bool inside = false;
    double nearest = std::numeric_limits<double>::infinity();
    for (const SegmentBvh& tree : part.bvhs) {
      // An odd number of crossings with any one region means inside. A point in a hole crosses the
      // hole's edge and the outer edge of its region, two in all, and so counts as outside.
      inside = inside || count_ray_crossings(p, *tree) % 2 == 1;
      // The nearest distance so far, squared, goes into the next query; it starts at infinity, so
      // the first tree is searched without a limit. The root turns the result back into a length.
      nearest = std::min(nearest, std::sqrt(boundary_distance_squared(*tree, p, nearest * nearest)));
    }
    ASSERT_EQ(inside, keep == Keep::inside) << m.x << ", " << m.y;
    // The 0.02 allows for curves cut as short lines and for rounding: a tool of diameter 6 must
    // keep at least 2.98 from the edge.
    ASSERT_GE(nearest, radius - 0.02) << m.x << ", " << m.y;
    ++checked;
  }
  // A toolpath with no cutting move would pass the loop without a single check, so at least one is
  // required.
  EXPECT_GT(checked, 0);
}

void expect_sound_toolpath(const Result<RoutedToolpath>& result, const GeneratorSettings& s) {
  ASSERT_TRUE(result.ok()) << result.error();
  const std::vector<Move>& moves = result->toolpath.moves;
  ASSERT_FALSE(moves.empty());
  EXPECT_TRUE(check_toolpath_finite(moves).ok());
  for (const Move& m : moves) {
    if (m.is_rapid()) continue;
    ASSERT_TRUE(std::isfinite(m.z) && std::isfinite(m.feed));
    // The absolute value accepts an engrave depth of either sign, and 1e-9 absorbs rounding in the
    // last level.
    ASSERT_GE(m.z, -std::fabs(s.engraveDepth) - 1e-9);
    ASSERT_LE(m.z, s.material.safeZ);
    ASSERT_GT(m.feed, 0);
  }
  // The program must end exactly at the retract height, and reach it by a feed move, not a rapid.
  EXPECT_EQ(moves.back().z, s.material.safeZ);
  EXPECT_FALSE(moves.back().is_rapid());
  EXPECT_GE(result->rapidLength, 0);
  EXPECT_TRUE(std::isfinite(result->baselineRapidLength));
}

void run_all(const SvgGeometry& design, double tool_diameter, double inlay_clearance) {
  for (const OperationCase& c : operation_cases()) {
    // Thirteen operations in two depth orders make 26 jobs for each design and tool.
    for (DepthPassOrder order : {DepthPassOrder::regionFirst, DepthPassOrder::levelFirst}) {
      SCOPED_TRACE(std::string(c.name) + (order == DepthPassOrder::levelFirst ? ", level first" : ""));
      GeneratorSettings s = case_settings(c, tool_diameter);
      s.depthPassOrder = order;
      s.inlayClearance = inlay_clearance;
      auto result = generate_routed_toolpath(design, s, PathRouting{});
      expect_sound_toolpath(result, s);
      // A failed ASSERT leaves only the helper it stands in, so the result is tested again before
      // it is read.
      if (!result.ok()) continue;
      // Prepared from the same design and settings as the job, so that the outline and the moves
      // can be compared directly.
      auto part = get_prepared_geometry(design, s);
      ASSERT_TRUE(part.ok());
      expect_clearance(result->toolpath.moves, *part->geometry, c.keep, tool_diameter / 2);
    }
  }
}

TEST(Dispatch, SquareWithAHoleEveryOperation) { run_all(square_with_hole(), 6, 0.1); }

TEST(Dispatch, GlyphOutlinesEveryOperation) { run_all(glyph_design(), 1, 0.4); }

// A long program is checked in stretches side by side: a value that is not
// a number is found wherever it sits, a rapid's height and feed are not read.
TEST(Dispatch, ANonFiniteValueAnywhereInALongProgramIsRefused) {
  struct Case {
    const char* name;
    std::size_t at;
    bool rapid;
    bool refused;
  };
  // Three full stretches of 65536 and five moves more, 196613 in all, so the last move lies in a
  // short stretch of its own.
  constexpr std::size_t kMoves = 3 * 65536 + 5;
  const std::vector<Case> cases{
      {"first move", 0, false, true},
      {"last of a stretch", 65535, false, true},
      {"first of the next", 65536, false, true},
      {"last move", kMoves - 1, false, true},
      {"a rapid's height", 100000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Move> moves(kMoves, Move::linear(1, 2, -1, 500));
    if (c.rapid) moves[c.at] = Move::rapid(1, 2);
    // First the height alone is bad. A rapid must still pass, which is why its case expects no
    // refusal.
    moves[c.at].z = std::nan("");
    EXPECT_EQ(check_toolpath_finite(moves).ok(), !c.refused);
    // The height is put right first, so that only x is under test. The rapid keeps a finite x and
    // must pass again.
    moves[c.at].z = -1;
    moves[c.at].x = c.rapid ? 1 : INFINITY;
    EXPECT_EQ(check_toolpath_finite(moves).ok(), !c.refused);
  }
}

TEST(Dispatch, EmptyDesignIsEmptyWhateverTheTool) {
  GeneratorSettings s = flat_settings(3, 1);
  // On-path jobs refuse this cutter when there is something to cut, so success here needs the
  // empty design to be noticed before the tool is judged.
  s.tool.toolType = ToolType::taperedBallNose;
  auto result = generate_routed_toolpath(SvgGeometry{}, s, PathRouting{});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, RoutedToolpath{});
}

TEST(Dispatch, RefusalsReachTheCaller) {
  struct Refusal {
    const char* name;
    ProfileType type;
    ToolType tool;
    std::string message;
  };
  const std::vector<Refusal> cases{
      {"tapered ball, on path", ProfileType::onPath, ToolType::taperedBallNose,
       "Tapered ball nose is supported by relief finishing operations only"},
      {"V-carve with a flat end mill", ProfileType::vCarve, ToolType::flat,
       "V-Carve requires a V-bit or chamfer cutter"},
      {"pocket with a V-bit", ProfileType::pocket, ToolType::vBit,
       "Pocket requires a cutter with a flat bottom cutting face. Use Flat, Bull Nose, or a Chamfer cutter with a "
       "non-zero flat tip."},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = flat_settings(3, 1);
    s.profileType = c.type;
    s.tool.toolType = c.tool;
    // Set for every cutter in the table; the exact messages below show that the refusal is about
    // the cutter type and not about these values.
    s.tool.cornerRadius = 0.5;
    s.tool.angle = 20;
    auto routed = generate_routed_toolpath(square_with_hole(), s, PathRouting{});
    ASSERT_FALSE(routed.ok());
    EXPECT_EQ(routed.error(), c.message);
    // The plain entry point must refuse with the same words as the routed one.
    auto plain = generate_toolpath(square_with_hole(), s);
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error(), c.message);
  }
}

TEST(Dispatch, SettingsThatWouldNeverFinishAreRefused) {
  GeneratorSettings s = flat_settings(3, 1);
  s.profileType = ProfileType::outside;
  s.useTabs = true;
  // The largest 32-bit value: the count must be refused before any tabs are laid out.
  s.tabCount = 4294967295u;
  s.tabWidth = 4;
  s.tabHeight = 1;
  auto tabs = generate_routed_toolpath(square_with_hole(), s, PathRouting{});
  ASSERT_FALSE(tabs.ok());
  EXPECT_EQ(tabs.error(), "Tab count 4294967295 is too large; use at most 1000 tabs per contour");

  // Positive, so a test for zero would not catch it, yet one unit of depth would take 1e300
  // levels.
  GeneratorSettings tiny = flat_settings(3, 1e-300);
  tiny.profileType = ProfileType::inside;
  auto levels = generate_routed_toolpath(square_with_hole(), tiny, PathRouting{});
  ASSERT_FALSE(levels.ok());
  EXPECT_NE(levels.error().find("use a larger depth per pass"), std::string::npos);
}

TEST(Dispatch, PocketKeepsTheShorterLinkingWithItsBaseline) {
  SvgGeometry design;
  // Design order zig-zags across the stock; nearest-next saves travel.
  for (int i = 0; i < 6; ++i) design.paths.push_back({testing::square(i % 2 == 0 ? 0 : 150, i * 25, 15), true});
  GeneratorSettings s = flat_settings(2, 1);
  s.material.width = 300;
  s.material.height = 300;
  s.profileType = ProfileType::pocket;
  s.pocketStepover = 2;
  auto result = generate_routed_toolpath(design, s, PathRouting{});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_LT(result->rapidLength, result->baselineRapidLength);
  // The shorter travel comes from the linking, and a pocket reports no curve order.
  EXPECT_TRUE(result->curveOrder.empty());
  // The lengths are the kept moves' own and the design order's.
  EXPECT_EQ(result->rapidLength, rapid_travel_length(result->toolpath.moves));
  auto prepared = get_prepared_geometry(design, s);
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  auto contours = build_operation_contours(design, s);
  ASSERT_TRUE(contours.ok()) << contours.error();
  // The regions are borrowed pointers into the prepared geometry, so prepared must outlive the
  // linking call below.
  LinkRegions regions;
  for (const SegmentBvh& tree : prepared->geometry->bvhs) regions.push_back(tree.get());
  // The baseline is rebuilt from the same contours, settings and regions in the given order, so
  // the two lengths must match exactly, with no tolerance.
  EXPECT_EQ(result->baselineRapidLength,
            rapid_travel_length(link_pocket_toolpath(*contours, s, regions, LinkVariant::givenOrder)));
}

TEST(Dispatch, ThroughCutOnPathKeepsPathsApartAndInnerFirst) {
  GeneratorSettings s = flat_settings(20, 5);  // the stock thickness
  s.material.width = 300;
  s.material.height = 300;
  SvgGeometry design = square_with_hole();
  auto result = generate_routed_toolpath(design, s, PathRouting{});
  ASSERT_TRUE(result.ok()) << result.error();
  // Curve 1 is the hole and curve 0 the outer square. Cutting the outer one through first would
  // free the part while its hole was still to be cut.
  EXPECT_EQ(result->curveOrder, (std::vector<std::uint32_t>{1, 0}));
}

}  // namespace
}  // namespace carvolane
