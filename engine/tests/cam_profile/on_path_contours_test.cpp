/*
 * Pins down how open paths are joined end to end and how design paths become contours that follow
 * the drawn line. The chaining tests hand numbered paths to chain_open_paths and compare order,
 * source and points, first with written tables, then with a slower reference on random networks.
 * The contour tests build a small design and settings, call on_path_contours and check work order,
 * depth, tabs and lead-in. Output order is part of the contract, so results are compared index by
 * index.
 */
#include "cam/profile/on_path_contours.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cam/profile/open_path_chains.hpp"
#include "reference_chaining.hpp"

namespace carvolane {
namespace {

using Points = std::vector<Point2D>;

// A path is written as its source number and its points. The numbers need not be positions in the
// list: one row uses 4, 7 and 9.
struct ChainCase {
  std::string name;
  std::vector<OpenPath> paths;
  std::vector<OpenPathChain> expected;
};

// The last path seeds a chain, which grows at its end before its start: in the loop row the seed
// (10,10) (0,10) (0,0) first gains (10,0) (10,10) at its end. A chain carries the source of the
// earliest input path whose first point it holds, not the seed's. The tolerance for meeting lies
// between 0.5e-6 and 2e-6, and a join keeps the seed's point.
TEST(ChainOpenPaths, Table) {
  const std::vector<ChainCase> cases{
      {"end of the seed meets the first path's end: kept in direction",
       {{0, {{0, 0}, {10, 0}}}, {1, {{10, 0}, {10, 10}}}},
       {{0, {{0, 0}, {10, 0}, {10, 10}}}}},
      {"seed end meets the first path's end: that path is reversed",
       {{0, {{0, 0}, {10, 0}}}, {1, {{10, 10}, {10, 0}}}},
       {{0, {{10, 10}, {10, 0}, {0, 0}}}}},
      // The first stroke is named after the second, whose first point it holds.
      {"three ends at one point join nothing",
       {{0, {{0, 0}, {5, 5}}}, {1, {{5, 5}, {10, 0}}}, {2, {{5, 5}, {5, 10}}}},
       {{1, {{5, 5}, {5, 10}}}, {1, {{5, 5}, {10, 0}}}, {0, {{0, 0}, {5, 5}}}}},
      {"two paths forming a loop stay one open chain",
       {{0, {{0, 0}, {10, 0}, {10, 10}}}, {1, {{10, 10}, {0, 10}, {0, 0}}}},
       {{0, {{10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}}}}},
      {"ends 0.5e-6 apart meet",
       {{0, {{0, 0}, {10, 0}}}, {1, {{10 + 0.5e-6, 0}, {20, 0}}}},
       {{0, {{0, 0}, {10 + 0.5e-6, 0}, {20, 0}}}}},
      {"ends 2e-6 apart do not",
       {{0, {{0, 0}, {10, 0}}}, {1, {{10 + 2e-6, 0}, {20, 0}}}},
       {{1, {{10 + 2e-6, 0}, {20, 0}}}, {0, {{0, 0}, {10, 0}}}}},
      {"unconnected paths come out last first",
       {{4, {{0, 0}, {1, 0}}}, {7, {{0, 5}, {1, 5}}}, {9, {{0, 9}, {1, 9}}}},
       {{9, {{0, 9}, {1, 9}}}, {7, {{0, 5}, {1, 5}}}, {4, {{0, 0}, {1, 0}}}}},
      {"grows at both ends, the start through the earliest pool path",
       {{0, {{0, 0}, {1, 0}}}, {1, {{2, 0}, {3, 0}}}, {2, {{1, 0}, {2, 0}}}},
       {{0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}}}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = chain_open_paths(c.paths);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].source, c.expected[i].source);
      EXPECT_EQ(got[i].points, c.expected[i].points);
    }
  }
}

// A one-point path has no two ends to join, so callers must drop it beforehand. on_path_contours
// does: a design below holds such a path and still succeeds with chaining on.
TEST(ChainOpenPaths, AShortPathIsAnInternalError) { EXPECT_THROW(chain_open_paths({{0, {{1, 1}}}}), InvariantError); }

TEST(ChainOpenPaths, IndexedChainingMatchesTheScanOnRandomStrokeNetworks) {
  // Strokes along a small lattice: many shared ends, junctions, reversed
  // strokes, duplicates and near misses, so every branch of the walk is taken.
  std::mt19937 rng(5);
  // The networks grow from 5 paths to 5 + 59 * 3 = 182. Starts fall on only 36 lattice points, so
  // the later trials are crowded with junctions.
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    std::uniform_int_distribution<int> coord(0, 5), len(1, 3), kind(0, 9);
    std::vector<OpenPath> paths;
    const int n = 5 + trial * 3;
    for (int i = 0; i < n; ++i) {
      Points pts;
      // Braces evaluate left to right, so x is drawn before y. A parenthesised call would leave
      // that order open and the network could differ between compilers.
      Point2D p{double(coord(rng)), double(coord(rng))};
      pts.push_back(p);
      // The step count is drawn once, in the loop's initialiser. Drawn in the condition, it would
      // change on each turn and use up more random numbers.
      for (int k = 0, steps = len(rng); k < steps; ++k) {
        p = (kind(rng) % 2 == 0) ? Point2D{p.x + 1, p.y} : Point2D{p.x, p.y + 1};
        pts.push_back(p);
      }
      const int twist = kind(rng);
      if (twist == 0) pts.back().x += 0.7e-6;  // still meets
      if (twist == 1) pts.back().x += 3e-6;    // no longer meets
      if (twist == 2) std::reverse(pts.begin(), pts.end());
      // Even numbers keep the source apart from the path's index, so a chain that reported its
      // position instead would differ from i = 1 on.
      paths.push_back({static_cast<std::uint32_t>(i * 2), pts});
    }
    const auto fast = chain_open_paths(paths);
    const auto slow = fixtures::chain_by_scanning(paths);
    ASSERT_EQ(fast.size(), slow.size());
    for (std::size_t i = 0; i < fast.size(); ++i) {
      EXPECT_EQ(fast[i].source, slow[i].source);
      EXPECT_EQ(fast[i].points, slow[i].points);
    }
  }
}

GeneratorSettings on_path_settings() {
  GeneratorSettings s;
  s.engraveDepth = 2;
  s.material = {"stock", 100, 100, 19, 5};
  return s;
}

// Design coordinates (y down) of a 10 x 10 design, placed at the stock's centre.
SvgGeometry design_of(std::vector<SvgPath> paths) {
  SvgGeometry d;
  d.paths = std::move(paths);
  d.width = d.height = 10;
  return d;
}

// Closed paths come first, then the open ones, and a source is the index in the design's path
// list. The closed square shares corners with A and C, yet chaining leaves both alone: only open
// paths are joined to each other.
TEST(OnPathContours, WorkOrderSourcesAndTabs) {
  const SvgGeometry design = design_of({
      {{{0, 0}, {10, 0}}, false},                    // A
      {{{0, 5}, {10, 5}}, false},                    // B
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},  // closed
      {{{0, 10}, {10, 10}}, false},                  // C
      {{{5, 5}}, false},                             // one point: ignored
      {{}, true},                                    // no points: ignored
  });
  struct Case {
    std::string name;
    bool chain;
    std::vector<std::uint32_t> sources;
  };
  const std::vector<Case> cases{
      {"chaining off keeps design order after the closed paths", false, {2, 0, 1, 3}},
      {"chaining on: unconnected chains come out last first", true, {2, 3, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = on_path_settings();
    s.useTabs = true;
    s.useLeadIn = true;
    s.pocketClimbMilling = false;
    const auto out = on_path_contours(design, s, c.chain);
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_EQ(out->size(), c.sources.size());
    for (std::size_t i = 0; i < out->size(); ++i) {
      const CutContour& k = (*out)[i];
      EXPECT_EQ(k.source, c.sources[i]);
      EXPECT_EQ(k.closed, i == 0);
      // Tabs are on in the settings, yet only the closed contour may carry them.
      EXPECT_EQ(k.tabs_allowed, i == 0);
      EXPECT_EQ(k.lead_in_side, LeadInSide::right);
      EXPECT_DOUBLE_EQ(k.depth, 2);
    }
  }
}

// With finishing on, the main pass lies at the depth's magnitude less the floor allowance, here 2
// - 0.5 = 1.5, and is dropped when nothing remains, as in 2 - 2 = 0. One finishing pass plus the
// spring passes follow at the depth as given. With finishing off, the allowance and the spring
// count are ignored.
TEST(OnPathContours, DepthsAndPassesByFinishing) {
  struct Case {
    std::string name;
    bool finishing;
    double depth, floor_allowance;
    std::uint32_t springs;
    std::vector<double> depths;  // of one path's contours, in order
  };
  const std::vector<Case> cases{
      {"finishing off: one pass at the depth", false, 2, 0.5, 3, {2}},
      {"finishing off with depth 0 still cuts a pass", false, 0, 0, 0, {0}},
      {"finishing off keeps a negative depth for validation", false, -2, 0, 0, {-2}},
      {"finishing on: main pass lifted by the floor allowance", true, 2, 0.5, 0, {1.5, 2}},
      {"one spring pass", true, 2, 0.5, 1, {1.5, 2, 2}},
      {"allowance at the depth: finishing only", true, 2, 2, 0, {2}},
      {"magnitude for the main pass, sign for finishing", true, -2, 0.5, 0, {1.5, -2}},
  };
  // One closed and one open path, so both kinds must give the same list of depths.
  const SvgGeometry design = design_of({{{{0, 0}, {10, 0}, {10, 10}}, true}, {{{0, 0}, {5, 5}}, false}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = on_path_settings();
    s.finishPass = c.finishing;
    s.engraveDepth = c.depth;
    s.finishFloorAllowance = c.floor_allowance;
    s.finishSpringPasses = c.springs;
    const auto out = on_path_contours(design, s, true);
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_EQ(out->size(), 2 * c.depths.size());
    for (std::size_t path = 0; path < 2; ++path) {
      for (std::size_t i = 0; i < c.depths.size(); ++i) {
        // Passes are grouped by path: with depths 1.5, 2, 2 the first path fills indexes 0 to 2
        // and the second 3 to 5.
        const CutContour& k = (*out)[path * c.depths.size() + i];
        EXPECT_DOUBLE_EQ(k.depth, c.depths[i]);
        // A lone contour is the main pass only while finishing is off. When the allowance uses up
        // the whole depth, the lone contour is the finishing pass.
        const bool main = c.depths.size() > 1 ? i == 0 : !c.finishing;
        EXPECT_EQ(k.finish_pass, !main);
        EXPECT_EQ(k.points, (*out)[path * c.depths.size()].points);
      }
    }
  }
}

// An empty selection is a valid request that yields an empty list, not an error. The tests above
// leave the selection unset and get their paths cut.
TEST(OnPathContours, NothingSelectedGivesNothing) {
  const SvgGeometry design = design_of({{{{0, 0}, {10, 0}}, false}});
  GeneratorSettings s = on_path_settings();
  s.selectedPocketIndices = std::vector<std::uint32_t>{};
  const auto out = on_path_contours(design, s, true);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->empty());
}

}  // namespace
}  // namespace carvolane
