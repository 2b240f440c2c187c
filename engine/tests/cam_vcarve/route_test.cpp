/*
 * Exercises the way from a skeleton to cutting moves: the graph is split into chains that cover
 * its edges, the chains become moves with their heights raised where the allowance asks for it,
 * and moves are cut back into runs below the clearance height. Between these come the fitting of a
 * flat tip, smoothing, and the ordering of pieces over depth passes. Small inputs have their
 * results stated directly; random ones are checked by general properties or against a slow second
 * ordering.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "cam/vcarve/generator.hpp"
#include "cam/vcarve/graph.hpp"
#include "cam/vcarve/ordering.hpp"
#include "cam/vcarve/pipeline.hpp"
#include "cam/vcarve/smoothing.hpp"

namespace carvolane {
namespace {

using Edges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

CenterlineGraph graph_of(std::vector<SkeletonVertex> vertices, Edges edges) {
  return CenterlineGraph::from_skeleton(Skeleton{std::move(vertices), std::move(edges)});
}

// z is a height measured from the stock top, so a cut has a negative value: -6.02 is a cut 6.02 mm
// deep.
SkeletonVertex at(double x, double y, double z = 0) { return SkeletonVertex{x, y, 0, z, false}; }

const RouteCostRates kRates{1000, 300, 2500, 5};

TEST(VcarveRoute, ChainsTable) {
  struct Case {
    const char* name;
    std::vector<SkeletonVertex> vertices;
    Edges edges;
    RouteCostRates rates;
    std::vector<CenterlineChain> chains;
  };
  // In the star the centre and the three tips have an odd number of edges, so one pass cannot
  // avoid a repeat. Starting at 2 and ending at 3, the expected chain goes twice over the 1 mm
  // spoke, the shortest.
  const std::vector<Case> cases{
      {"no edges", {at(0, 0), at(1, 0)}, {}, kRates, {}},
      {"edge", {at(0, 0), at(1, 0)}, {{0, 1}}, kRates, {{0, 1}}},
      {"polyline", {at(0, 0), at(1, 0), at(2, 0)}, {{0, 1}, {1, 2}}, kRates, {{0, 1, 2}}},
      {"triangle", {at(0, 0), at(1, 0), at(0, 1)}, {{0, 1}, {1, 2}, {2, 0}}, kRates, {{0, 1, 2, 0}}},
      {"star", {at(0, 0), at(1, 0), at(0, 2), at(-3, 0)}, {{0, 1}, {0, 2}, {0, 3}}, kRates, {{2, 0, 1, 0, 3}}},
      {"self-loop", {at(0, 0), at(5, 5)}, {{1, 1}}, kRates, {{1, 1}}},
      {"two parts, lowest vertex first",
       {at(10, 0), at(11, 0), at(0, 0), at(1, 0), at(50, 50)},
       {{2, 3}, {0, 1}},
       kRates,
       {{0, 1}, {2, 3}}},
      // A feed of 0 counts as 1e-6 mm/min: every re-cut is dearer than a lift.
      {"star at feed 0 lifts",
       {at(0, 0), at(1, 0), at(0, 2), at(-3, 0), at(0, -4)},
       {{0, 1}, {0, 2}, {0, 3}, {0, 4}},
       RouteCostRates{0, 300, 2500, 5},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CenterlineGraph g = graph_of(c.vertices, c.edges);
    auto chains = order_centerline_chains(g, c.rates);
    ASSERT_TRUE(chains.ok()) << chains.error();
    // This case is picked out by its name, so renaming it in the table means renaming it here.
    // Only the count is checked, which is why its chains entry is empty.
    if (std::string(c.name) == "star at feed 0 lifts") {
      EXPECT_EQ(chains->size(), 2u);  // four odd tips, two chains
      continue;
    }
    EXPECT_EQ(*chains, c.chains);
  }
}

TEST(VcarveRoute, FeedZeroLiftsEveryPairOfOddEnds) {
  // A star of 2k spokes has 2k odd tips; when every lift beats the re-cut,
  // each pair of tips becomes its own chain.
  const RouteCostRates no_feed{0, 300, 2500, 5};
  for (std::uint64_t k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    std::vector<SkeletonVertex> vertices{at(0, 0)};
    Edges edges;
    for (std::uint64_t i = 0; i < 2 * k; ++i) {
      // Spreads the tips evenly on a 3 mm circle. The centre has 2k edges, an even number, so the
      // tips are the only odd ends; k = 3 gives six tips and three chains.
      const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(2 * k);
      vertices.push_back(at(3 * std::cos(a), 3 * std::sin(a)));
      edges.push_back({0, i + 1});
    }
    auto chains = order_centerline_chains(graph_of(vertices, edges), no_feed);
    ASSERT_TRUE(chains.ok()) << chains.error();
    EXPECT_EQ(chains->size(), k);
  }
}

TEST(VcarveRoute, RandomGraphsAreCoveredByAdjacentSteps) {
  std::mt19937_64 random(7);
  for (int trial = 0; trial < 40; ++trial) {
    const std::uint64_t n = 2 + random() % 30;
    std::vector<SkeletonVertex> vertices;
    for (std::uint64_t i = 0; i < n; ++i) {
      vertices.push_back(at(static_cast<double>(random() % 100) / 7, static_cast<double>(random() % 100) / 9,
                            -static_cast<double>(random() % 30) / 10));
    }
    Edges edges;
    const std::uint64_t m = random() % (2 * n);
    // Ends are drawn freely, so self-loops, repeated edges and parts with no link between them can
    // occur, and m may be 0.
    for (std::uint64_t e = 0; e < m; ++e) edges.push_back({random() % n, random() % n});
    const CenterlineGraph g = graph_of(vertices, edges);
    // Every third trial has a feed of 0, to cover lifting between chains as well as re-cutting.
    const RouteCostRates rates{trial % 3 == 0 ? 0.0 : 1000.0, 300, 2500, 5};
    auto chains = order_centerline_chains(g, rates);
    ASSERT_TRUE(chains.ok()) << chains.error();
    std::vector<int> uses(m, 0);
    for (const CenterlineChain& chain : *chains) {
      ASSERT_GE(chain.size(), 2u);
      for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        bool adjacent = false;
        for (std::uint64_t e = 0; e < m; ++e) {
          const auto [a, b] = edges[e];
          if ((a == chain[i] && b == chain[i + 1]) || (b == chain[i] && a == chain[i + 1])) {
            adjacent = true;
            // There is no break: one step marks each edge that joins the same two vertices, so
            // parallel edges count as cut together.
            ++uses[e];
          }
        }
        EXPECT_TRUE(adjacent) << "trial " << trial;
      }
    }
    for (std::uint64_t e = 0; e < m; ++e) EXPECT_GT(uses[e], 0) << "trial " << trial << " edge " << e;
  }
}

TEST(VcarveRoute, StageMessages) {
  // A graph whose adjacency lost an entry fails the degree check.
  Skeleton bad{{at(0, 0), at(1, 0)}, {{0, 1}}};
  CenterlineGraph g = CenterlineGraph::from_skeleton(bad);
  EXPECT_TRUE(build_centerline_graph(bad).ok());

  // A chain list that misses an edge is refused by the coverage check; the
  // check reads the graph's own adjacency, so emptying it leaves edges bare.
  g.adjacency[0].clear();
  g.adjacency[1].clear();
  auto chains = order_centerline_chains(g, kRates);
  ASSERT_FALSE(chains.ok());
  EXPECT_EQ(chains.error(), "Stage 7 Error: Edge (0, 1) was skipped during optimization.");

  GeneratorSettings s = generator_settings_default();
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.material.thickness = 6;
  const CenterlineGraph deep = graph_of({at(0, 0, -6.02), at(1, 0, -1)}, {{0, 1}});
  // Allows no depth anywhere, yet the messages below name the vertex depths, so the limits are
  // judged on those and not on raised heights.
  const auto flat = [](double, double) { return 0.0; };
  // 6.02 is more than 0.01 over the 6 mm stock while the cut limit of 10 is far off, so only the
  // stock check can answer.
  auto thick = centerline_chains_to_moves(deep, {{0, 1}}, s, 10, flat);
  ASSERT_FALSE(thick.ok());
  EXPECT_EQ(thick.error(), "Stage 8 Error: Toolpath plunge depth 6.020 mm exceeds material thickness 6.000 mm.");
  auto limit = centerline_chains_to_moves(graph_of({at(0, 0, -2.5), at(1, 0)}, {{0, 1}}), {{0, 1}}, s, 2, flat);
  ASSERT_FALSE(limit.ok());
  EXPECT_EQ(limit.error(), "Stage 8 Error: Toolpath plunge depth 2.500 mm exceeds engrave depth limit 2.000 mm.");
  // Within 0.01 mm of the stock passes; a negative thickness is the same stock.
  s.material.thickness = -6;
  EXPECT_TRUE(centerline_chains_to_moves(graph_of({at(0, 0, -6.005), at(1, 0)}, {{0, 1}}), {{0, 1}}, s, 10, flat).ok());
}

TEST(VcarveRoute, GougeRefinementFollowsTheAllowedHeight) {
  GeneratorSettings s = generator_settings_default();
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.material.thickness = 10;
  s.material.safeZ = 5;
  // Allowed height rises to 0 across the band 4 < x < 6 (a notch).
  const auto allowed = [](double x, double) { return (x > 4 && x < 6) ? 0.0 : -2.0; };
  // Both ends are at the allowed height, so only points added along the edge can reveal the notch
  // in the middle.
  const CenterlineGraph g = graph_of({at(0, 0, -2), at(10, 0, -2)}, {{0, 1}});
  auto moves = centerline_chains_to_moves(g, {{0, 1}}, s, 10, allowed);
  ASSERT_TRUE(moves.ok());
  // Without added points there would be four moves: rapid, plunge, cut and retract.
  ASSERT_GE(moves->size(), 5u);
  EXPECT_TRUE(moves->front().is_rapid());
  EXPECT_DOUBLE_EQ((*moves)[1].feed, 300);
  EXPECT_DOUBLE_EQ(moves->back().z, 5);
  EXPECT_DOUBLE_EQ(moves->back().feed, 300);
  bool lifted = false;
  for (std::size_t i = 2; i + 1 < moves->size(); ++i) {
    const Move& m = (*moves)[i];
    EXPECT_DOUBLE_EQ(m.feed, 1000);
    EXPECT_GE(m.z + 1e-12, allowed(m.x, m.y));
    if (m.x > 4 && m.x < 6) lifted = lifted || m.z == 0.0;
  }
  EXPECT_TRUE(lifted);
}

// A neck where the room drops to 0.2 mm at x = 5: a 1 mm flat tip fits only
// where the room is at least 0.5 mm, so the cut stops 0.3 mm before the neck
// and starts again 0.3 mm after it, both times at the stock top.
TEST(VcarveRoute, AFlatTipStopsWhereItIsWiderThanTheRoom) {
  const FlatTip tip{0.5, [](double x, double) { return std::fabs(x - 5) + 0.2; }};
  const auto pieces = where_the_tip_fits({{0, 0, -1}, {10, 0, -1}}, tip);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].front(), (CarvePoint{0, 0, -1}));
  EXPECT_NEAR(pieces[0].back().x, 4.7, 1e-4);
  EXPECT_EQ(pieces[0].back().z, 0.0);
  EXPECT_NEAR(pieces[1].front().x, 5.3, 1e-4);
  EXPECT_EQ(pieces[1].front().z, 0.0);
  EXPECT_EQ(pieces[1].back(), (CarvePoint{10, 0, -1}));
  for (const auto& piece : pieces) {
    for (const CarvePoint& p : piece) EXPECT_GE(tip.room(p.x, p.y), tip.radius - 1e-4);
  }

  // Nowhere wide enough: nothing is cut. Wide enough everywhere: the cut as it was.
  EXPECT_TRUE(where_the_tip_fits({{4.9, 0, -1}, {5.1, 0, -1}}, tip).empty());
  // x stays at or below 4, where the room is at least 1.2 mm, so the list comes back as one piece
  // with its points unchanged.
  const std::vector<CarvePoint> wide{{0, 0, -1}, {3, 1, -2}, {4, 0, -1}};
  EXPECT_EQ(where_the_tip_fits(wide, tip), std::vector<std::vector<CarvePoint>>{wide});
}

TEST(VcarveRoute, SmoothingStaysNearAndSimplifies) {
  std::vector<CarvePoint> zigzag;
  for (int i = 0; i <= 20; ++i) zigzag.push_back({i * 0.5, (i % 2) * 0.4, -1.0 - 0.1 * (i % 3)});
  std::vector<bool> corners(zigzag.size(), false);
  // The point at x = 5 is flagged as a corner and must come through unchanged.
  corners[10] = true;
  const auto smoothed = smooth_centerline(zigzag, corners);
  EXPECT_EQ(smoothed.front(), zigzag.front());
  EXPECT_EQ(smoothed.back(), zigzag.back());
  bool corner_kept = false;
  for (const CarvePoint& p : smoothed) {
    double nearest = INFINITY;
    for (const CarvePoint& q : zigzag) nearest = std::min(nearest, std::hypot(p.x - q.x, p.y - q.y));
    EXPECT_LE(nearest, 0.15 + 1e-12);
    corner_kept = corner_kept || p == zigzag[10];
  }
  EXPECT_TRUE(corner_kept);

  // Points on one straight line at one height carry no shape of their own, so just the two ends
  // remain.
  std::vector<CarvePoint> line;
  for (int i = 0; i <= 10; ++i) line.push_back({static_cast<double>(i), 0, -1});
  EXPECT_EQ(smooth_centerline(line, std::vector<bool>(line.size(), false)),
            (std::vector<CarvePoint>{line.front(), line.back()}));
  const std::vector<CarvePoint> two{{0, 0, 0}, {1, 1, -1}};
  EXPECT_EQ(smooth_centerline(two, {false, false}), two);
}

TEST(VcarveRoute, PassLevelsAndPieceOrder) {
  // The last step is shortened to land on 2.5 instead of going on to 3.
  EXPECT_EQ(vcarve_pass_levels(1, 2.5, 3), (std::vector<double>{1, 2, 2.5}));

  // Two regions, three levels each, one piece per level.
  std::vector<PassPiece> pieces;
  for (std::uint64_t r = 0; r < 2; ++r) {
    for (std::uint64_t l = 0; l < 3; ++l) {
      const double x = r == 0 ? 1.0 : 50.0;
      // Level l lies 1 + l mm deep, which lets the order be read back from the first point of each
      // piece.
      pieces.push_back({{{x, 0, -1.0 - l}, {x + 1, 0, -1.0 - l}}, r, l});
    }
  }
  auto levels_of = [&](const std::vector<std::vector<CutPoint>>& order) {
    std::vector<double> out;
    for (const auto& p : order) out.push_back(-p.front().z);
    return out;
  };
  EXPECT_EQ(levels_of(order_pass_pieces(pieces, 2, 3, DepthPassOrder::levelFirst)),
            (std::vector<double>{1, 1, 2, 2, 3, 3}));
  const auto region_first = order_pass_pieces(pieces, 2, 3, DepthPassOrder::regionFirst);
  EXPECT_EQ(levels_of(region_first), (std::vector<double>{1, 2, 3, 1, 2, 3}));
  EXPECT_DOUBLE_EQ(region_first.front().front().x, 1.0);  // nearest the origin first
  // The second level was entered at its near end: reversed from where the first ended.
  EXPECT_DOUBLE_EQ(region_first[1].front().x, 2.0);

  // A closed ring is entered at its point nearest the position and cut round.
  const std::vector<PassPiece> ring{{{{5, 5, -1}, {5, 1, -1}, {9, 1, -1}, {9, 5, -1}, {5, 5, -1}}, 0, 0}};
  // (5, 1) is about 5.1 from the origin and the stored start (5, 5) about 7.1, so the ring is
  // turned to begin there.
  const auto entered = order_pass_pieces(ring, 1, 1, DepthPassOrder::levelFirst);
  ASSERT_EQ(entered.front().size(), 5u);
  EXPECT_DOUBLE_EQ(entered.front().front().x, 5);
  EXPECT_DOUBLE_EQ(entered.front().front().y, 1);
  EXPECT_DOUBLE_EQ(entered.front().back().y, 1);
}

// The ordering as a plain scan over every piece for every placement.
std::vector<std::vector<CutPoint>> plain_scan_order(const std::vector<PassPiece>& pieces, std::uint64_t regions,
                                                    std::uint64_t levels, DepthPassOrder order) {
  const auto bounds = closed_piece_bounds(pieces);
  std::vector<std::vector<std::uint64_t>> left(regions, std::vector<std::uint64_t>(levels, 0));
  for (const PassPiece& p : pieces) ++left[p.region][p.level];
  // Gives the shallowest level of a region that still has pieces, or the number of levels once it
  // is finished.
  auto level_of = [&](std::uint64_t r) {
    std::uint64_t l = 0;
    while (l < levels && left[r][l] == 0) ++l;
    return l;
  };
  std::vector<char> placed(pieces.size(), 0);
  // No piece has been placed yet; last_left starts false, so region first may begin in whichever
  // region is nearest.
  std::uint64_t last = UINT64_MAX;
  bool last_left = false;
  double px = 0, py = 0;
  std::vector<std::vector<CutPoint>> out;
  for (std::size_t n = 0; n < pieces.size(); ++n) {
    std::uint64_t lowest = levels;
    for (std::uint64_t r = 0; r < regions; ++r) lowest = std::min(lowest, level_of(r));
    // A piece may go next only when the shallower levels of its region are done. Level first also
    // holds it to the lowest level open in any region; region first stays in the last region until
    // that is finished.
    auto candidate = [&](std::size_t i) {
      const PassPiece& p = pieces[i];
      if (placed[i] || p.level != level_of(p.region)) return false;
      if (order == DepthPassOrder::levelFirst) return p.level == lowest;
      return !last_left || p.region == last;
    };
    double best = INFINITY;
    std::size_t at = SIZE_MAX, rotate = SIZE_MAX;
    bool reversed = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (!candidate(i)) continue;
      const auto& q = pieces[i].points;
      const double d0 = std::hypot(q.front().x - px, q.front().y - py);
      // Strictly less, so on equal distances the earlier piece wins, and its front over its back.
      // The bucketed ordering has to settle ties the same way to match point for point.
      if (d0 < best) best = d0, at = i, reversed = false;
      const double d1 = std::hypot(q.back().x - px, q.back().y - py);
      if (d1 < best) best = d1, at = i, reversed = true;
    }
    // Ring points are tried after the ends and only win when strictly nearer, so the stored start
    // is kept on a tie. The repeated last point is left out.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (!candidate(i) || !bounds[i]) continue;
      const auto& q = pieces[i].points;
      for (std::size_t k = 0; k + 1 < q.size(); ++k) {
        const double d = std::hypot(q[k].x - px, q[k].y - py);
        if (d < best) best = d, at = i, reversed = false, rotate = k;
      }
    }
    // A candidate always exists here: some unfinished region has pieces at its lowest open level,
    // and the hold on the last region is lifted once it is empty.
    placed[at] = 1;
    --left[pieces[at].region][pieces[at].level];
    last = pieces[at].region;
    // Has to follow the decrement above, otherwise the piece just placed would still count as
    // left.
    last_left = level_of(last) < levels;
    const auto& q = pieces[at].points;
    std::vector<CutPoint> o;
    if (rotate != SIZE_MAX) {
      // For a ring A B C D A entered at C, this takes C D and the next line adds A B C.
      o.assign(q.begin() + static_cast<std::ptrdiff_t>(rotate), q.end() - 1);
      o.insert(o.end(), q.begin(), q.begin() + static_cast<std::ptrdiff_t>(rotate) + 1);
    } else if (reversed) {
      o.assign(q.rbegin(), q.rend());
    } else {
      o = q;
    }
    px = o.back().x, py = o.back().y;
    out.push_back(std::move(o));
  }
  return out;
}

TEST(VcarveRoute, BucketedOrderingMatchesThePlainScan) {
  std::mt19937_64 random(11);
  for (int trial = 0; trial < 30; ++trial) {
    const std::uint64_t regions = 1 + random() % 5, levels = 1 + random() % 4;
    std::vector<PassPiece> pieces;
    for (std::uint64_t r = 0; r < regions; ++r) {
      for (std::uint64_t l = 0; l < levels; ++l) {
        // A count of 0 leaves gaps, so levels and whole regions without pieces can come up too.
        const std::uint64_t count = random() % 4;
        for (std::uint64_t c = 0; c < count; ++c) {
          PassPiece piece{{}, r, l};
          const std::size_t n = 2 + random() % 5;
          for (std::size_t k = 0; k < n; ++k) {
            // Whole coordinates on a small grid make equal distances likely, which puts the tie
            // rules to the test.
            piece.points.push_back({static_cast<double>(random() % 50), static_cast<double>(random() % 50), -1});
          }
          if (random() % 2) piece.points.push_back(piece.points.front());  // a closed ring
          pieces.push_back(std::move(piece));
        }
      }
    }
    for (DepthPassOrder order : {DepthPassOrder::levelFirst, DepthPassOrder::regionFirst}) {
      const auto got = order_pass_pieces(pieces, regions, levels, order);
      const auto want = plain_scan_order(pieces, regions, levels, order);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), want[i].size()) << "trial " << trial << " piece " << i;
        for (std::size_t k = 0; k < got[i].size(); ++k) {
          EXPECT_EQ(got[i][k].x, want[i][k].x);
          EXPECT_EQ(got[i][k].y, want[i][k].y);
        }
      }
    }
  }
}

TEST(VcarveRoute, CutRunsDropTheRetract) {
  // The second half goes to (3, 3) at height 5 and does not cut, so it adds no run; the first
  // keeps its two points at -1.
  const std::vector<Move> moves{Move::rapid(0, 0),          Move::linear(0, 0, -1, 300), Move::linear(1, 0, -1, 1000),
                                Move::linear(1, 0, 5, 300), Move::rapid(3, 3),           Move::linear(3, 3, 5, 300)};
  const auto runs = moves_to_cut_runs(moves, 5);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].size(), 2u);
}

}  // namespace
}  // namespace carvolane
