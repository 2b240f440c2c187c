#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "adaptive_fixtures.hpp"
#include "cam/pocket/adaptive/adaptive_grid.hpp"
#include "cam/pocket/adaptive/adaptive_stepping.hpp"

namespace carvolane {
namespace {

// A grid of `columns` x `rows` unit-free cells with its origin at 0, every cell
// in `state`; no boundary index, so any clearance test would crash.
AdaptiveGrid blank_grid(std::uint32_t columns, std::uint32_t rows, double cell_size, double radius, CellState state) {
  AdaptiveGrid g;
  g.context.radius = radius;
  g.cell_size = cell_size;
  g.inverse_cell_size = 1.0 / cell_size;
  g.columns = columns;
  g.rows = rows;
  const std::size_t cells = static_cast<std::size_t>(columns) * rows;
  g.material.assign(cells, state);
  g.centre_mask.assign(cells, 1);
  g.visited.assign(cells, 0);
  g.centre_depth.assign(cells, 0.0f);
  const EngagementCounts counts = engagement_counts(radius, radius / 2, cell_size);
  g.max_engagement = counts.max;
  return g;
}

std::vector<std::uint32_t> marked(const std::vector<std::uint8_t>& marks) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (marks[i]) out.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

struct EngagementCase {
  const char* name;
  double radius;
  double stepover;
  double cell_size;
  unsigned target;
  unsigned max;
  unsigned min;
};

TEST(AdaptiveModel, EngagementCountsTable) {
  const EngagementCase cases[] = {
      {"stepover 1.2", 3, 1.2, 0.25, 30, 33, 5},
      {"full width: the 1.25 bound clamps to a half turn", 3, 6, 0.25, 84, 96, 14},
      {"tiny stepover still sees the ring outside the cutter", 3, 0.001, 0.25, 12, 13, 2},
  };
  for (const EngagementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const EngagementCounts got = engagement_counts(c.radius, c.stepover, c.cell_size);
    EXPECT_EQ(got.target, c.target);
    EXPECT_EQ(got.max, c.max);
    EXPECT_EQ(got.min, c.min);
  }
}

TEST(AdaptiveModel, StepoverAndCellSizeClamps) {
  EXPECT_DOUBLE_EQ(clamp_adaptive_stepover(0.0001, 3), 0.001);
  EXPECT_DOUBLE_EQ(clamp_adaptive_stepover(-2, 3), 0.001);
  EXPECT_DOUBLE_EQ(clamp_adaptive_stepover(10, 3), 6);
  EXPECT_DOUBLE_EQ(clamp_adaptive_stepover(1.2, 3), 1.2);
  // r/12 for small boxes, a third of the stepover when smaller, never below 0.005 mm,
  // and coarse enough for about four million cells over a large box.
  EXPECT_DOUBLE_EQ(adaptive_cell_size(60, 40, 3, 1.2), 0.25);
  EXPECT_DOUBLE_EQ(adaptive_cell_size(60, 40, 3, 0.3), 0.1);
  EXPECT_DOUBLE_EQ(adaptive_cell_size(1, 1, 0.01, 0.001), 0.005);
  EXPECT_DOUBLE_EQ(adaptive_cell_size(4000, 4000, 3, 1.2), 2.0);
}

struct FillCase {
  const char* name;
  Rings rings;
  std::vector<std::uint32_t> cells;  // row * 6 + column on a 6 x 6 grid of unit cells
};

TEST(AdaptiveModel, ScanFillEdgeRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const FillCase cases[] = {
      {"centres on the left and lower edges are inside, on the right and upper outside",
       {{{1.5, 0.5}, {3.5, 0.5}, {3.5, 2.5}, {1.5, 2.5}}},
       {1, 2, 7, 8}},
      {"two coincident crossings mark nothing", {{{1.5, 0.2}, {1.5, 3.0}, {1.5, 0.2}}}, {}},
      {"a ring inside another is a hole (even-odd over the list)",
       {{{0, 0}, {4, 0}, {4, 3}, {0, 3}}, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}},
       {0, 1, 2, 3, 6, 8, 9, 12, 13, 14, 15}},
      {"edges reaching past the grid are clamped",
       {{{-10, -10}, {1, -10}, {1, 20}, {-10, 20}}},
       {0, 6, 12, 18, 24, 30}},
      {"edges with a non-number are skipped without harm", {{{0, 0}, {nan, 1}, {2, 2}}}, {}},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    const AdaptiveGrid g = blank_grid(6, 6, 1.0, 1.0, CellState::Outside);
    EXPECT_EQ(marked(scan_fill(g, c.rings)), c.cells);
  }
}

TEST(AdaptiveModel, ChamferFieldCountsThirdsOfACell) {
  // A 5 x 5 block in a 7 x 7 grid.
  std::vector<std::uint8_t> mask(49, 0);
  for (int row = 1; row <= 5; ++row) {
    for (int column = 1; column <= 5; ++column) mask[row * 7 + column] = 1;
  }
  const std::vector<std::uint32_t> v = chamfer_field(mask, 7, 7);
  EXPECT_EQ(v[0], 0u);
  EXPECT_EQ(v[1 * 7 + 1], 3u);
  EXPECT_EQ(v[2 * 7 + 2], 6u);
  EXPECT_EQ(v[3 * 7 + 3], 9u);
  EXPECT_EQ(v[3 * 7 + 1], 3u);
  // A mask touching the grid's edge: cells beyond the grid count as outside.
  const std::vector<std::uint32_t> full = chamfer_field(std::vector<std::uint8_t>(9, 1), 3, 3);
  EXPECT_EQ(full[4], 6u);
  EXPECT_EQ(full[0], 3u);
}

TEST(AdaptiveModel, SweptDiscAndSegmentClearTheCellsWithinTheRadius) {
  struct SweepCase {
    const char* name;
    Point2D a;
    Point2D b;
  };
  const SweepCase cases[] = {
      {"disc", {5.1, 4.9}, {5.1, 4.9}},
      {"diagonal move", {2.3, 2.9}, {7.7, 6.2}},
      {"move running off the grid", {8.0, 5.0}, {30.0, 5.0}},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.name);
    AdaptiveGrid g = blank_grid(40, 40, 0.25, 1.3, CellState::Uncut);
    g.material[0] = CellState::Outside;
    g.logging = true;
    clear_swept_segment(g, c.a, c.b);
    std::size_t cleared = 0;
    for (CellIndex i = 0; i < g.material.size(); ++i) {
      const Point2D p = cell_centre(g, i);
      const double dx = c.b.x - c.a.x;
      const double dy = c.b.y - c.a.y;
      const double l2 = dx * dx + dy * dy;
      const double t = l2 > 0 ? std::clamp(((p.x - c.a.x) * dx + (p.y - c.a.y) * dy) / l2, 0.0, 1.0) : 0.0;
      const double d = std::hypot(p.x - c.a.x - t * dx, p.y - c.a.y - t * dy);
      if (i == 0) {
        EXPECT_EQ(g.material[i], CellState::Outside);
        continue;
      }
      EXPECT_EQ(g.material[i] == CellState::Cleared, d <= 1.3) << "cell " << i;
      cleared += g.material[i] == CellState::Cleared ? 1 : 0;
    }
    EXPECT_GT(cleared, 0u);
    EXPECT_EQ(g.cleared_log.size(), cleared);
    ASSERT_FALSE(g.frontier.empty());
    for (const CellIndex f : g.frontier) EXPECT_TRUE(is_frontier_cell(g, f));
  }
}

TEST(AdaptiveModel, OnlyEdgeNeighboursMakeAFrontier) {
  AdaptiveGrid g = blank_grid(3, 3, 1.0, 1.0, CellState::Uncut);
  g.material[0] = CellState::Cleared;
  EXPECT_TRUE(is_frontier_cell(g, 1));
  EXPECT_TRUE(is_frontier_cell(g, 3));
  EXPECT_FALSE(is_frontier_cell(g, 4));  // diagonal only
  EXPECT_FALSE(is_frontier_cell(g, 0));  // cleared itself
}

struct NearestCase {
  const char* name;
  std::uint32_t one_in;                                        // a cell is on the frontier with odds 1 in one_in, or
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;  // these (column, row), when 0
  Point2D position;
  std::size_t count;
};

// Three cells at each corner of the square of cells 8 either side of cell
// (100, 100), and one cell just beyond the square's side, nearer than any.
std::vector<std::pair<std::uint32_t, std::uint32_t>> corners_and_one_beside() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const int sx : {-1, 1}) {
    for (const int sy : {-1, 1}) {
      out.emplace_back(100 + sx * 8, 100 + sy * 8);
      out.emplace_back(100 + sx * 7, 100 + sy * 8);
      out.emplace_back(100 + sx * 8, 100 + sy * 7);
    }
  }
  out.emplace_back(109, 100);
  return out;
}

// The nearest frontier cells found about the position are the ones ordering
// the whole frontier by distance (then by cell) gives: with a dense and a
// sparse frontier, a position on a cell corner (ties between cells), at the
// grid's edge and far outside it, and more cells asked for than there are.
TEST(AdaptiveModel, NearestFrontierCellsAreTheWholeFrontiersNearest) {
  const NearestCase cases[] = {
      {"dense, inside", 3, {}, {31.3, 17.9}, 256},
      {"dense, on a cell corner", 2, {}, {25.0, 25.0}, 256},
      {"sparse, inside", 400, {}, {40.1, 12.2}, 256},
      {"sparse, at the edge", 300, {}, {0.0, 49.99}, 256},
      {"sparse, far outside", 200, {}, {-80.0, 130.0}, 256},
      {"fewer cells than asked", 5000, {}, {70.0, 20.0}, 256},
      {"a few asked", 50, {}, {12.6, 44.4}, 5},
      {"the nearest lies beside the first cells found", 0, corners_and_one_beside(), {25.125, 25.125}, 5},
  };
  for (const NearestCase& c : cases) {
    SCOPED_TRACE(c.name);
    AdaptiveGrid g = blank_grid(300, 200, 0.25, 3, CellState::Uncut);
    std::uint64_t seed = 0x9e3779b97f4a7c15ull;
    for (CellIndex i = 0; i < g.material.size() && c.one_in != 0; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      if ((seed >> 33) % c.one_in == 0) g.frontier.push_back(i);
    }
    for (const auto& [column, row] : c.cells) g.frontier.push_back(row * g.columns + column);
    std::sort(g.frontier.begin(), g.frontier.end());
    std::vector<std::pair<double, CellIndex>> all;
    for (const CellIndex i : g.frontier) {
      const Point2D centre = cell_centre(g, i);
      const double dx = c.position.x - centre.x;
      const double dy = c.position.y - centre.y;
      all.emplace_back(dx * dx + dy * dy, i);
    }
    std::sort(all.begin(), all.end());
    std::vector<CellIndex> expected;
    for (std::size_t k = 0; k < std::min(c.count, all.size()); ++k) expected.push_back(all[k].second);
    EXPECT_EQ(nearest_frontier_cells(g, c.position, c.count), expected);
  }
}

TEST(AdaptiveModel, DirectLinkDecidesTinyAndLongMovesWithoutTesting) {
  // No boundary index: a clearance test would dereference null.
  const AdaptiveGrid g = blank_grid(40, 40, 0.25, 1.0, CellState::Uncut);
  EXPECT_TRUE(direct_link_ok(g, {0, 0}, {1e-9, 0}));
  EXPECT_FALSE(direct_link_ok(g, {1, 1}, {1 + 8.0001, 1}));
  EXPECT_FALSE(direct_link_ok(g, {1, 1}, {std::numeric_limits<double>::quiet_NaN(), 1}));
}

TEST(AdaptiveModel, GridOverARegion) {
  const auto region = adaptive_testing::prepare_region(adaptive_testing::pocket_60x40(true), 6, 1.2, true);
  auto built = build_adaptive_grid(region.context, region.reachable, {}, region.centre);
  ASSERT_TRUE(built.ok());
  ASSERT_TRUE(built->has_value());
  const AdaptiveGrid& g = **built;
  EXPECT_DOUBLE_EQ(g.cell_size, 0.25);
  EXPECT_EQ(g.target_engagement, 30u);
  EXPECT_EQ(g.columns, 244u);  // (60 mm + 4 cells) / 0.25 mm
  EXPECT_EQ(g.rows, 164u);
  for (std::uint32_t row = 0; row < g.rows; ++row) {
    for (std::uint32_t column = 0; column < g.columns; ++column) {
      const bool margin = row < 2 || column < 2 || row + 2 >= g.rows || column + 2 >= g.columns;
      if (!margin) continue;
      const std::size_t i = static_cast<std::size_t>(row) * g.columns + column;
      EXPECT_EQ(g.material[i], CellState::Outside);
      EXPECT_EQ(g.centre_mask[i], 0);
    }
  }
  // Mask cells lie in the material; seeds run deepest first; nothing is cleared yet.
  for (std::size_t i = 0; i < g.material.size(); ++i) {
    if (g.centre_mask[i]) {
      EXPECT_EQ(g.material[i], CellState::Uncut);
    }
  }
  EXPECT_TRUE(g.frontier.empty());
  ASSERT_FALSE(g.seeds.empty());
  for (std::size_t i = 1; i < g.seeds.size(); ++i) {
    ASSERT_GE(g.centre_depth[g.seeds[i - 1]], g.centre_depth[g.seeds[i]]);
  }
  // The uncut area is the reachable area, to within the cells along its edges.
  std::size_t uncut = 0;
  for (const CellState c : g.material) uncut += c == CellState::Uncut ? 1 : 0;
  EXPECT_NEAR(uncut * 0.0625, 60 * 40 - M_PI * 36, 20.0);
}

// What the footprint and engagement tests answer with the uncut index over a
// half-cleared grid, kept up to date move by move and cell by cell, must be
// what sampling every cell answers without it: on points all over the grid
// and past its edges, on cell boundaries and between them.
TEST(AdaptiveModel, TheUncutIndexChangesNoAnswer) {
  const auto region = adaptive_testing::prepare_region(adaptive_testing::pocket_60x40(true), 6, 1.2, true);
  auto built = build_adaptive_grid(region.context, region.reachable, {}, region.centre);
  ASSERT_TRUE(built.ok() && built->has_value());
  AdaptiveGrid& g = **built;
  struct Answers {
    std::vector<unsigned> counts;
    std::vector<double> sums;
    std::vector<bool> flags;
    bool operator==(const Answers&) const = default;
  };
  const double cs = g.cell_size;
  const double x0 = g.origin_x - 4;
  const double y0 = g.origin_y - 4;
  const double x1 = g.origin_x + g.columns * cs + 4;
  const double y1 = g.origin_y + g.rows * cs + 4;
  const Point2D headings[] = {{1, 0}, {0.6, -0.8}, {-std::sqrt(0.5), std::sqrt(0.5)}};
  const auto answer = [&] {
    Answers out;
    std::size_t k = 0;
    for (const double step : {cs, 0.31}) {
      for (double y = y0; y <= y1; y += step) {
        for (double x = x0; x <= x1; x += step, ++k) {
          const Point2D p{x, y};
          out.counts.push_back(footprint_uncut(g, p));
          out.flags.push_back(footprint_touches_uncut(g, p));
          for (const Point2D& u : headings) {
            const ForwardMaterial f = forward_material(g, p, u);
            out.counts.push_back(f.count);
            out.sums.push_back(f.sum.x);
            out.sums.push_back(f.sum.y);
          }
          const Point2D s = material_vector(g, p);
          out.sums.push_back(s.x);
          out.sums.push_back(s.y);
          if (k % 61 == 0) out.flags.push_back(segment_is_clear(g, p, {p.x - 0.2, p.y}, {p.x + 7.3, p.y + 2.9}));
        }
      }
    }
    return out;
  };
  Answers indexed;
  {
    const UncutIndexScope scope(g);
    ASSERT_TRUE(g.uncut_index.active());
    // Places on the pocket, from its corner.
    const auto at = [&](double dx, double dy) { return Point2D{g.origin_x + 2 * cs + dx, g.origin_y + 2 * cs + dy}; };
    // An opened spiral, a pass beside the island and a cut off the grid.
    for (double t = 0; t < 40; t += 0.7) {
      const double a = t / 3;
      const double b = (t + 0.7) / 3;
      clear_swept_segment(g, at(12 + 0.4 * t * std::cos(a), 20 + 0.4 * t * std::sin(a)),
                          at(12 + 0.4 * (t + 0.7) * std::cos(b), 20 + 0.4 * (t + 0.7) * std::sin(b)));
    }
    clear_swept_segment(g, at(10, 10), at(40, 10));
    clear_swept_segment(g, at(50, 30), at(150, 30));
    // Material put back, as a section too short to keep is undone.
    for (CellIndex i = 0; i < g.material.size(); ++i) {
      if (g.material[i] == CellState::Cleared && distance(cell_centre(g, i), at(25, 10)) <= 1.1) {
        set_cell_state(g, i, CellState::Uncut);
      }
    }
    indexed = answer();
  }
  ASSERT_FALSE(g.uncut_index.active());
  std::size_t uncut = 0;
  std::size_t cleared = 0;
  for (const CellState c : g.material) {
    uncut += c == CellState::Uncut ? 1 : 0;
    cleared += c == CellState::Cleared ? 1 : 0;
  }
  ASSERT_GT(uncut, 1000u);
  ASSERT_GT(cleared, 1000u);
  const Answers sampled = answer();
  ASSERT_EQ(indexed.counts.size(), sampled.counts.size());
  EXPECT_TRUE(indexed == sampled);
  std::size_t touching = 0;
  for (const bool f : sampled.flags) touching += f ? 1 : 0;
  EXPECT_GT(touching, 100u);
  EXPECT_LT(touching, sampled.flags.size() - 100);
}

// Forward material, and whether the footprint touches uncut material, counted
// sample by sample: what the shortcuts over whole runs of samples must give.
ForwardMaterial forward_by_samples(const AdaptiveGrid& g, const Point2D& p, const Point2D& u) {
  ForwardMaterial out;
  for (const Point2D& o : g.engagement_ring) {
    if (!(u.x * o.x + u.y * o.y > 0) || !is_uncut_at(g, {p.x + o.x, p.y + o.y})) continue;
    ++out.count;
    out.sum.x += o.x;
    out.sum.y += o.y;
  }
  return out;
}

bool touches_by_samples(const AdaptiveGrid& g, const Point2D& p) {
  for (const Point2D& o : g.footprint_ring) {
    if (is_uncut_at(g, {p.x + o.x, p.y + o.y})) return true;
  }
  return false;
}

// A point of the grid, in millimetres from two cells inside its corner.
Point2D grid_point(const AdaptiveGrid& g, double dx, double dy) {
  return Point2D{g.origin_x + 2 * g.cell_size + dx, g.origin_y + 2 * g.cell_size + dy};
}

// Material edges in several directions: a slot, a pocket and a diagonal cut.
void cut_three_edges(AdaptiveGrid& g) {
  clear_swept_segment(g, grid_point(g, 8, 8), grid_point(g, 30, 8));
  clear_swept_segment(g, grid_point(g, 40, 20), grid_point(g, 40, 20));
  clear_swept_segment(g, grid_point(g, 20, 30), grid_point(g, 35, 18));
}

TEST(AdaptiveModel, WholeRunShortcutsGiveTheSampleBySampleAnswers) {
  const auto region = adaptive_testing::prepare_region(adaptive_testing::pocket_60x40(true), 6, 1.2, true);
  auto built = build_adaptive_grid(region.context, region.reachable, {}, region.centre);
  ASSERT_TRUE(built.ok() && built->has_value());
  AdaptiveGrid& g = **built;
  const UncutIndexScope scope(g);
  const auto at = [&](double dx, double dy) { return grid_point(g, dx, dy); };
  cut_three_edges(g);
  // Headings at every sample's abeam and just either side of it, where a
  // run's samples change from behind to ahead, and some tiny or long ones.
  std::vector<Point2D> headings;
  for (std::size_t k = 0; k < kRingSamples; k += 4) {
    const double angle = static_cast<double>(k) * 2 * std::numbers::pi / static_cast<double>(kRingSamples);
    for (const double off : {-1e-9, 0.0, 1e-9}) {
      headings.push_back({-std::sin(angle + off), std::cos(angle + off)});
    }
  }
  headings.push_back({1e-13, -2e-13});
  headings.push_back({30.0, 40.0});
  headings.push_back({0.0, 0.0});
  std::size_t checked = 0;
  std::size_t engaged = 0;
  for (double y = 4; y <= 36; y += 0.59) {
    for (double x = 4; x <= 46; x += 0.59) {
      const Point2D p = at(x, y);
      const Point2D towards = at(20, 12);
      ASSERT_EQ(footprint_touches_uncut(g, p), touches_by_samples(g, p)) << x << ", " << y;
      ASSERT_EQ(footprint_touches_uncut(g, p, {towards.x - p.x, towards.y - p.y}), touches_by_samples(g, p))
          << x << ", " << y;
      if (!footprint_touches_uncut(g, p)) continue;
      for (const Point2D& u : headings) {
        const ForwardMaterial fast = forward_material(g, p, u);
        const ForwardMaterial slow = forward_by_samples(g, p, u);
        ASSERT_EQ(fast.count, slow.count) << x << ", " << y << " heading " << u.x << ", " << u.y;
        ASSERT_EQ(fast.sum.x, slow.sum.x);
        ASSERT_EQ(fast.sum.y, slow.sum.y);
        // Within a limit: the same answer up to it, only "more" past it.
        for (const unsigned limit : {0u, g.max_engagement, slow.count, slow.count + 1}) {
          const ForwardMaterial within = forward_material_within(g, p, u, limit);
          if (slow.count <= limit) {
            ASSERT_EQ(within.count, slow.count);
            ASSERT_EQ(within.sum.x, slow.sum.x);
            ASSERT_EQ(within.sum.y, slow.sum.y);
          } else {
            ASSERT_GT(within.count, limit);
          }
        }
        ++checked;
        engaged += fast.count > 0 && fast.count < 96 ? 1 : 0;
      }
    }
  }
  EXPECT_GT(checked, 10000u);
  EXPECT_GT(engaged, 1000u);
}

TEST(AdaptiveModel, WhetherAStepExistsIsWhetherTheStepIsFound) {
  for (const bool climb : {true, false}) {
    SCOPED_TRACE(climb ? "climb" : "conventional");
    const auto region = adaptive_testing::prepare_region(adaptive_testing::pocket_60x40(true), 6, 1.2, climb);
    auto built = build_adaptive_grid(region.context, region.reachable, {}, region.centre);
    ASSERT_TRUE(built.ok() && built->has_value());
    AdaptiveGrid& g = **built;
    const UncutIndexScope scope(g);
    const auto at = [&](double dx, double dy) { return grid_point(g, dx, dy); };
    cut_three_edges(g);
    std::size_t found = 0;
    std::size_t missed = 0;
    for (double y = 3; y <= 37; y += 1.13) {
      for (double x = 3; x <= 57; x += 1.13) {
        const Point2D p = at(x, y);
        for (unsigned m = 0; m < 8; ++m) {
          const double angle = m * std::numbers::pi / 4 + 0.1;
          const Point2D u{std::cos(angle), std::sin(angle)};
          const bool step = next_adaptive_step(g, p, u).has_value();
          ASSERT_EQ(has_adaptive_step(g, p, u), step) << x << ", " << y << " heading " << m;
          (step ? found : missed) += 1;
        }
      }
    }
    EXPECT_GT(found, 500u);
    EXPECT_GT(missed, 500u);
  }
}

TEST(AdaptiveModel, RestMachiningStartsWithAFrontier) {
  const auto region = adaptive_testing::prepare_region(adaptive_testing::pocket_60x40(false), 6, 1.2, true);
  const Rings previous = *offset_closed_paths(*offset_closed_paths(region.rings, -5), 5);
  auto built = build_adaptive_grid(region.context, region.reachable, previous, region.centre);
  ASSERT_TRUE(built.ok() && built->has_value());
  const AdaptiveGrid& g = **built;
  ASSERT_FALSE(g.frontier.empty());
  for (const CellIndex f : g.frontier) EXPECT_TRUE(is_frontier_cell(g, f));
}

TEST(AdaptiveModel, DegenerateInputGivesNoPaths) {
  const auto region = adaptive_testing::prepare_region(adaptive_testing::pocket_60x40(false), 6, 1.2, true);
  const Rings line{{{0, 0}, {10, 0}, {20, 0}}};
  const Rings none;
  struct Case {
    const char* name;
    Rings rings;
    double radius;
  };
  const Case cases[] = {{"no rings", none, 3}, {"a line", line, 3}, {"no radius", region.reachable, 1e-7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdaptiveContext context = region.context;
    context.radius = c.radius;
    auto out = adaptive_clear_region(context, c.rings, {}, region.centre);
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out->empty());
  }
}

TEST(AdaptiveModel, AGridBeyondItsMemoryBoundIsRefusedBeforeAllocating) {
  const auto region = adaptive_testing::prepare_region(adaptive_testing::pocket_60x40(false), 6, 1.2, true);
  // A kilometre-long sliver: the cell size rule gives 0.5 mm cells, and the
  // margins alone make a grid of two million columns by five rows.
  const Rings sliver{{{0, 0}, {1e6, 0}, {1e6, 1}, {0, 1}}};
  auto out = adaptive_clear_region(region.context, sliver, {}, sliver);
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().find("too large for adaptive clearing"), std::string::npos) << out.error();
  // A 3 m square with a 1 mm cutter: 1.5 mm cells, coarser than the cutter can clear.
  AdaptiveContext small = region.context;
  small.radius = 0.5;
  const Rings square{{{0, 0}, {3000, 0}, {3000, 3000}, {0, 3000}}};
  out = adaptive_clear_region(small, square, {}, square);
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().find("too coarse for the cutter"), std::string::npos) << out.error();
  const double inf = std::numeric_limits<double>::infinity();
  out = adaptive_clear_region(region.context, {{{0, 0}, {inf, 0}, {0, 1}}}, {}, sliver);
  ASSERT_FALSE(out.ok());
}

}  // namespace
}  // namespace carvolane
