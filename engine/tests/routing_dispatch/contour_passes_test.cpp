/*
 * Checks the moves that cut one contour in several depth levels: the depths, the way down to each,
 * lead-ins, tabs and the lift at the end. ramp_closed_path takes a list of contours and returns
 * one move list, while contour_pass_moves splits a single contour into one list per level.
 * Settings come from flat_settings(depth, pass depth), and the expected moves show the values they
 * rest on: safe height 5, plunge feed 300 and cutting feed 1000. Many tests index into the list,
 * so they depend on a rapid to the start coming first and the descent next.
 */
#include "routing/contour_passes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "routing/entry_moves.hpp"
#include "routing_fixtures.hpp"

namespace carvolane {
namespace {

using testing::closed_contour;
using testing::flat_settings;
using testing::open_contour;
using testing::square;

// The set merges the moves of one level and sorts them upwards; reading it backwards lists the
// shallowest level first, in cutting order. The lift to safe_z is left out by the strict
// comparison.
std::vector<double> cutting_levels(const std::vector<Move>& moves, double safe_z) {
  std::set<double> levels;
  for (const Move& m : moves) {
    if (!m.is_rapid() && m.z < safe_z) levels.insert(m.z);
  }
  return {levels.rbegin(), levels.rend()};
}

TEST(ContourPasses, LevelsOfTwoAndAHalfByOne) {
  const GeneratorSettings s = flat_settings(2.5, 1);
  const auto moves = ramp_closed_path({closed_contour(square(0, 0, 50), 2.5)}, s);
  // The last level is cut short at the contour's depth: -2.5, not -3.
  EXPECT_EQ(cutting_levels(moves, 5), (std::vector<double>{-1, -2, -2.5}));
  EXPECT_EQ(moves.front(), Move::rapid(0, 0));
  // The closing lift is a feed move at 300, not a rapid.
  EXPECT_EQ(moves.back(), Move::linear(0, 0, 5, 300));
}

TEST(ContourPasses, OpenContourRunsBackAndForthStayingDown) {
  const GeneratorSettings s = flat_settings(3, 1);
  const auto moves = ramp_closed_path({open_contour({{0, 0}, {10, 0}, {20, 0}}, 3)}, s);
  // Each level starts where the one before ended, so the direction alternates: out at -1, back at
  // -2, out again at -3. Three levels therefore end, and lift, at (20, 0).
  std::vector<Move> expected{Move::rapid(0, 0),
                             Move::linear(0, 0, -1, 300),
                             Move::linear(10, 0, -1, 1000),
                             Move::linear(20, 0, -1, 1000),
                             Move::linear(20, 0, -2, 300),
                             Move::linear(10, 0, -2, 1000),
                             Move::linear(0, 0, -2, 1000),
                             Move::linear(0, 0, -3, 300),
                             Move::linear(10, 0, -3, 1000),
                             Move::linear(20, 0, -3, 1000),
                             Move::linear(20, 0, 5, 300)};
  EXPECT_EQ(moves, expected);
}

struct StayCase {
  const char* name;
  ProfileType type;
  bool closed;
  bool repeat_first;
  LeadInSide lead;
  int retracts;
};

// Each case has three levels. One retract means the tool lifted just once, at the end; three mean
// it lifted after each level.
TEST(ContourPasses, StayDownVersusRetract) {
  const std::vector<StayCase> cases{
      {"closed profile stays down", ProfileType::outside, true, true, LeadInSide::none, 1},
      {"open on-path stays down", ProfileType::onPath, false, false, LeadInSide::none, 1},
      {"pocket kind retracts", ProfileType::pocket, true, true, LeadInSide::none, 3},
      {"lead-in retracts", ProfileType::outside, true, true, LeadInSide::left, 3},
      {"open path with lead ramps along itself and stays down", ProfileType::onPath, false, false, LeadInSide::right,
       1},
      {"closed loop not repeating its start retracts", ProfileType::inside, true, false, LeadInSide::none, 3},
  };
  for (const StayCase& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = flat_settings(3, 1);
    s.profileType = c.type;
    // Set in every case, so the length alone must not cause a lead; the side chosen below decides.
    s.leadInLength = 4;
    std::vector<Point2D> pts = square(0, 0, 40);
    // square ends with a copy of its first point. Without it the list ends one corner away from
    // its start.
    if (!c.repeat_first) pts.pop_back();
    CutContour contour = c.closed ? closed_contour(pts, 3) : open_contour(pts, 3);
    contour.lead_in_side = c.lead;
    const auto moves = ramp_closed_path({contour}, s);
    EXPECT_EQ(testing::count_retracts(moves, 5), c.retracts);
    EXPECT_EQ(moves.back().z, 5);
    EXPECT_FALSE(moves.back().is_rapid());
  }
}

TEST(ContourPasses, TabsOnlyBelowTheTabTop) {
  GeneratorSettings s = flat_settings(3, 1);
  s.profileType = ProfileType::outside;
  s.tabCount = 4;
  s.tabWidth = 10;
  // The tab top is the depth plus the tab height, -3 + 1 = -2. Of the levels -1, -2 and -3 only
  // the last lies below it.
  s.tabHeight = 1;  // tab top at -2
  CutContour c = closed_contour(square(0, 0, 100), 3);
  c.tabs_allowed = true;
  const auto moves = ramp_closed_path({c}, s);
  int tabs = 0;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const Move& m = moves[i];
    if (m.isTab) {
      ++tabs;
      // A tab shows as three moves: the cut at -3 up to the tab's start, a rise to -2 at plunge
      // feed, then the flagged crossing at -2. Looking back two moves is possible because a rapid
      // and a plunge open the list.
      EXPECT_EQ(m.z, -2);
      // The tool stepped up vertically at the tab start.
      EXPECT_EQ(moves[i - 1].z, -2);
      EXPECT_EQ(moves[i - 2].z, -3);
      EXPECT_EQ(moves[i - 1].feed, 300);
    }
  }
  EXPECT_EQ(tabs, 4);  // one tab per edge middle, on the last level only
  EXPECT_EQ(testing::lowest_z(moves), -3);

  // A loop no longer than the tab width gets none.
  CutContour small = closed_contour(square(0, 0, 2), 3);
  small.tabs_allowed = true;
  const auto none = ramp_closed_path({small}, s);
  EXPECT_FALSE(std::any_of(none.begin(), none.end(), [](const Move& m) { return m.isTab; }));
}

// lead_in is the expected first position, where the tool goes down before it reaches the path.
struct LeadCase {
  const char* name;
  bool closed;
  LeadInSide side;
  Point2D lead_in;
};

TEST(ContourPasses, LeadSides) {
  // The square starts at (0, 0) heading +x; counter-clockwise, so its left is inside.
  const std::vector<LeadCase> cases{
      {"closed, left", true, LeadInSide::left, {0, 4}},
      {"closed, right", true, LeadInSide::right, {0, -4}},
  };
  for (const LeadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One level, so the list holds a single lead-in and a single lead-out.
    GeneratorSettings s = flat_settings(1, 1);
    s.profileType = ProfileType::outside;
    s.leadInLength = 4;
    const std::vector<Point2D> pts = square(0, 0, 40);
    CutContour contour = c.closed ? closed_contour(pts, 1) : open_contour(pts, 1);
    contour.lead_in_side = c.side;
    const auto moves = ramp_closed_path({contour}, s);
    // The lead-in point stands leadInLength = 4 square to the first edge, giving (0, 4) on the
    // left and (0, -4) on the right.
    EXPECT_NEAR(moves[0].x, c.lead_in.x, 1e-12);
    EXPECT_NEAR(moves[0].y, c.lead_in.y, 1e-12);
    ASSERT_GE(moves.size(), 3u);
    EXPECT_TRUE(moves[1].isLead);  // plunge at the lead-in point
    // From there the tool moves to the path's start at full depth and cutting feed.
    EXPECT_EQ(moves[2], Move::linear(0, 0, -1, 1000, false, true));
    EXPECT_TRUE(moves.back().isLead);  // lifted at the lead-out point
  }
}

// An open path has no known waste side, so its lead never leaves the path:
// each level is entered by a ramp along it, flagged as a lead.
TEST(ContourPasses, OpenPathWithLeadRampsAlongItself) {
  GeneratorSettings s = flat_settings(2, 1);
  s.profileType = ProfileType::outside;
  s.leadInLength = 4;
  const std::vector<Point2D> pts{{0, 0}, {30, 0}, {30, 20}};
  CutContour contour = open_contour(pts, 2);
  contour.lead_in_side = LeadInSide::left;
  const auto moves = ramp_closed_path({contour}, s);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves[0], Move::rapid(0, 0));
  // Both edges run along an axis, so exact equality is enough for the fixed coordinate.
  const auto on_path = [](const Move& m) {
    return (m.y == 0 && m.x >= 0 && m.x <= 30) || (m.x == 30 && m.y >= 0 && m.y <= 20);
  };
  int ramp_moves = 0;
  // Tracks the height of the last feed move. Rapids are skipped before it is updated, so travel at
  // safe height does not make the next descent look like a plunge.
  double z = 0;
  for (const Move& m : moves) {
    EXPECT_TRUE(on_path(m)) << m.x << ", " << m.y;
    if (m.is_rapid()) continue;
    if (m.isLead) {
      ++ramp_moves;
      // A ramp descends gently, never straight down.
      EXPECT_LT(m.z, z + 1e-12);
    } else if (m.z < z - 1e-9 && m.z < 0) {
      // Reached by an unflagged move that goes deeper below the surface. Going down to 0 is
      // allowed, as nothing is cut there.
      ADD_FAILURE() << "plunged to " << m.z;
    }
    z = m.z;
  }
  // Without a flagged move the descent check above would never have run.
  EXPECT_GT(ramp_moves, 0);
  EXPECT_EQ(testing::lowest_z(moves), -2);
}

TEST(ContourPasses, ClosedLoopRampsFromTheTop) {
  GeneratorSettings s = flat_settings(2, 1);
  s.profileType = ProfileType::outside;
  s.pocketEntry = PocketEntry::ramp;
  const auto moves = ramp_closed_path({closed_contour(square(0, 0, 50), 2)}, s);
  // The ramp begins at the surface, so the plunge stops at 0.
  EXPECT_EQ(moves[1], Move::linear(0, 0, 0, 300));
  // The first cut descends 1 / tan 3 degrees along the bottom edge at the ramp feed.
  EXPECT_EQ(moves[2].feed, entry_ramp_feed(s.tool));
  // About 19.08 along for 1 down. That fits in the 50 long first edge, so the first level is
  // reached in one move.
  const double ramp = 1 / kTanEntryAngle;
  EXPECT_NEAR(moves[2].x, ramp, 1e-9);
  EXPECT_EQ(moves[2].z, -1);
  EXPECT_EQ(testing::lowest_z(moves), -2);
  // The second level is entered without lifting.
  EXPECT_EQ(testing::count_retracts(moves, 5), 1);
}

TEST(ContourPasses, RampLongerThanFiftyLoopsPlunges) {
  GeneratorSettings s = flat_settings(1, 1);
  s.profileType = ProfileType::outside;
  s.pocketEntry = PocketEntry::ramp;
  // The loop is 0.2 long, so fifty turns give 10, short of the 19.08 a 1 deep ramp needs. The tool
  // goes straight to -1 instead.
  const auto moves = ramp_closed_path({closed_contour(square(0, 0, 0.05), 1)}, s);
  EXPECT_EQ(moves[1], Move::linear(0, 0, -1, 300));
}

TEST(ContourPasses, PassesAreSelfContained) {
  const GeneratorSettings s = flat_settings(3, 1);
  const auto passes = contour_pass_moves(closed_contour(square(0, 0, 20), 3), s);
  ASSERT_EQ(passes.size(), 3u);
  for (std::size_t p = 0; p < passes.size(); ++p) {
    SCOPED_TRACE(p);
    EXPECT_TRUE(passes[p].front().is_rapid());
    EXPECT_EQ(passes[p].back().z, 5);
    // The cast comes before the minus sign: negating the unsigned index would wrap to a huge
    // number.
    EXPECT_EQ(testing::lowest_z(passes[p]), -static_cast<double>(p + 1));
  }
  // A stay-down level resumes where the previous level ended, at its depth.
  EXPECT_EQ(passes[1][0], Move::rapid(0, 0));
  // Taken alone, the second pass first returns to the depth already cut and only then plunges one
  // level further.
  EXPECT_EQ(passes[1][1], Move::linear(0, 0, -1, 300));
  EXPECT_EQ(passes[1][2], Move::linear(0, 0, -2, 300));
}

}  // namespace
}  // namespace carvolane
