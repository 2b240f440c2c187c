// The relief planners: the budgets judged before any grid, the line spacings
// of roughing, the cutters each plan accepts, the cross pass, finishing off,
// the shank check, pattern finishing by feature, and moves that do not depend
// on the worker count.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <numbers>

#include "cam/relief/planner.hpp"
#include "cam/relief/planner/budget.hpp"
#include "cam/relief/planner/plan.hpp"
#include "cam/relief/schema.hpp"
#include "carved_panel.hpp"
#include "common/cancellation.hpp"
#include "gcode/writer.hpp"

namespace carvolane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

GeneratorSettings ball_settings(double width, double height, double diameter) {
  GeneratorSettings s;
  s.tool.name = "Test ball";
  s.tool.toolType = ToolType::ballNose;
  s.tool.diameter = diameter;
  s.tool.feedRate = 1200;
  s.tool.plungeRate = 400;
  s.tool.spindleSpeed = 18000;
  s.tool.fluteLength = 20;
  s.material.width = width;
  s.material.height = height;
  s.material.thickness = 12;
  s.material.safeZ = 5;
  s.maxDepthPerPass = 1;
  s.pocketStepover = 1;
  return s;
}

// A small dimpled panel, 2 mm deep, and a 3 mm ball nose: a whole plan in
// a few milliseconds.
struct Plan {
  ReliefSpec spec = [] {
    ReliefSpec s = read_relief_spec_json(*relief_default_definition("dimples")).value();
    s.width = 20, s.height = 14, s.depth = 2, s.border = 2, s.scale = 10;
    return s;
  }();
  GeneratorSettings settings = ball_settings(20, 14, 3);

  ReliefJob job(bool separate_finishing = false) const {
    Result<ReliefJob> j = validate_relief_job(spec, settings, separate_finishing);
    EXPECT_TRUE(j.ok()) << j.error();
    return j.value();
  }
};

// A two-tool plan of the small panel: a flat or ball rougher, a 2 mm ball
// finisher at 0.5 mm on top of a 0.3 mm allowance.
struct TwoTool {
  Plan roughing;
  Plan finishing;
  TwoTool() {
    roughing.settings.tool.diameter = 4;
    roughing.settings.pocketStepover = 1.5;
    roughing.settings.finishPass = true;
    roughing.settings.finishFloorAllowance = 0.3;
    roughing.settings.pocketFloorAllowance = 0.3;
    finishing.settings.tool.name = "Finishing ball nose";
    finishing.settings.tool.diameter = 2;
    finishing.settings.pocketStepover = 0.5;
    finishing.settings.pocketRasterAngle = 30;
    finishing.settings.maxDepthPerPass = 2;
  }
  Result<std::vector<ReliefPlannedOperation>> plan(std::size_t workers = MAX_WORKERS) const {
    return plan_relief_operations(roughing.job(true), roughing.settings, finishing.job(), finishing.settings, workers);
  }
};

std::vector<Move> moves_of(const Result<std::vector<ReliefPlannedOperation>>& planned, std::size_t n) {
  EXPECT_TRUE(planned.ok()) << planned.error();
  return planned.ok() ? planned->at(n).moves : std::vector<Move>{};
}

std::vector<Move> moves_of(const Result<RoutedToolpath>& planned) {
  EXPECT_TRUE(planned.ok()) << planned.error();
  return planned.ok() ? planned->toolpath.moves : std::vector<Move>{};
}

// ---- Budgets -------------------------------------------------------------------

// Levels, then the work estimate, are judged before the grid: each row's
// panel is one whose grid (0.1 mm over 150 x 150, 2.25 M points) would be
// refused with its own sentence, so a row that names the level or budget
// sentence was refused before the grid was built.
TEST(ReliefPlanBudgets, LevelsThenTheEstimateThenTheGrid) {
  struct Row {
    const char* name;
    double depth, pass_depth;
    const char* message;
  } rows[] = {
      {"501 levels", 3, 3.0 / 501 * 1.0000001, kReliefTooManyLevels},
      {"three levels over the estimate", 3, 1, kReliefBudgetMessage},
      {"one level reaches the grid", 3, 3, kReliefGridTooLarge},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Plan p;
    p.spec = read_relief_spec_json(*relief_default_definition("scallop")).value();
    p.spec.resolution = 0.1;
    p.spec.depth = row.depth;
    p.settings = ball_settings(150, 150, 6);
    p.settings.pocketStepover = 0.5;
    p.settings.maxDepthPerPass = row.pass_depth;
    const ReliefJob job = p.job();
    const Result<RoutedToolpath> one = plan_relief_toolpath(job, p.settings);
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.error(), row.message);
    const Result<std::vector<ReliefPlannedOperation>> two = plan_relief_operations(job, p.settings, job, p.settings);
    ASSERT_FALSE(two.ok());
    // The two-tool plan builds its grid first, as its operations' budgets are
    // judged one by one.
    EXPECT_EQ(two.error(), kReliefGridTooLarge);
  }
}

// 150 x 150 at 0.5 mm lines and points costs 182,551 per level: ten levels
// fit the estimate, eleven do not. The one-tool plan counts its finishing as
// one level more, so ten roughing levels are over its budget.
TEST(ReliefPlanBudgets, TheEstimateAndTheOneToolPlansExtraLevel) {
  EXPECT_TRUE(check_relief_work_estimate(10, 150, 150, 0.5, 0.5).ok());
  EXPECT_EQ(check_relief_work_estimate(11, 150, 150, 0.5, 0.5).error(), kReliefBudgetMessage);
  EXPECT_EQ(check_relief_work_estimate(1, 150, 150, 0, 0.5).error(), kReliefBudgetMessage);
  EXPECT_EQ(check_relief_work_estimate(1, 0, 0, 0, 0).error(), kReliefBudgetMessage);  // 0 / 0
  EXPECT_EQ(check_relief_work_estimate(kReliefCountMax, 150, 150, 0.5, 0.5).error(), kReliefBudgetMessage);

  Plan p;
  p.spec = read_relief_spec_json(*relief_default_definition("scallop")).value();
  p.settings = ball_settings(150, 150, 6);
  p.settings.pocketStepover = 0.5;
  p.settings.maxDepthPerPass = 0.3;  // 3 / 0.3 is 10 levels, not 11
  const Result<RoutedToolpath> one = plan_relief_toolpath(p.job(), p.settings);
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error(), kReliefBudgetMessage);
}

// 1.3 / 0.0026 is 500 levels, however the division rounds: the plan runs.
TEST(ReliefPlanBudgets, FiveHundredLevelsPlan) {
  Plan p;
  p.spec.width = 12, p.spec.height = 10, p.spec.depth = 1.3;
  p.settings = ball_settings(12, 10, 3);
  p.settings.pocketStepover = 1.5;
  p.settings.maxDepthPerPass = 0.0026;
  ASSERT_EQ(relief_level_count(1.3, 0.0026), 500u);
  const std::vector<Move> moves = moves_of(plan_relief_toolpath(p.job(), p.settings));
  ASSERT_FALSE(moves.empty());
  double lowest = 0;
  for (const Move& m : moves) lowest = std::min(lowest, m.z);
  EXPECT_GE(lowest, -1.3 - 1e-9);
  EXPECT_LT(lowest, -1.0);
}

// Each lift charges ceil((2 (r + s) / dx + 3) (2 (r + s) / dy + 3)) per point
// to the plan's counter before it lifts, and refuses once the total passes
// the budget, keeping the charge.
TEST(ReliefPlanBudgets, LiftWorkIsChargedPerPoint) {
  Plan p;
  const ReliefHeightGrid grid = relief_height_grid(p.spec, 0.5).value();
  std::vector<ReliefPath> paths = {{{5, 5, 0}, {6, 5, 0}}, {{7, 7, 0}}};
  // r 1.5, s 0.5: (8 + 3)^2 = 121 a point.
  std::uint64_t work = 0;
  ASSERT_TRUE(lift_paths_within_budget(paths, grid, 1.5, 0.5, work, ReliefCutter::ball()).ok());
  EXPECT_EQ(work, 3u * 121u);
  EXPECT_EQ(paths[0][0].z, relief_grid_tool_contact(grid, 5, 5, 1.5, 0.5, ReliefCutter::ball()));

  work = kReliefLiftWorkBudget - std::uint64_t{3} * 121;
  ASSERT_TRUE(lift_paths_within_budget(paths, grid, 1.5, 0.5, work, ReliefCutter::ball()).ok());
  EXPECT_EQ(work, kReliefLiftWorkBudget);

  std::vector<ReliefPath> unlifted = {{{5, 5, 0}}};
  const Status over = lift_paths_within_budget(unlifted, grid, 1.5, 0.5, work, ReliefCutter::ball());
  EXPECT_EQ(over.error(), kReliefBudgetMessage);
  EXPECT_EQ(work, kReliefLiftWorkBudget + 121);
  EXPECT_EQ(unlifted[0][0].z, 0);

  // A radius beyond any count saturates rather than wrapping.
  work = 0;
  EXPECT_FALSE(lift_paths_within_budget(unlifted, grid, 1e300, 0.5, work, ReliefCutter::ball()).ok());
  EXPECT_EQ(work, kReliefCountMax);
}

// ---- Line spacings and cutters ----------------------------------------------------

// An automatic roughing stepover is 0.375 x the diameter in the two-tool plan,
// and no finer than the stepover in the one-tool plan: the plan with 0 is the
// plan with that spacing given, and differs from the other rule's.
TEST(ReliefPlanSpacing, AutomaticRoughingStepover) {
  {
    SCOPED_TRACE("one tool: max(stepover 2, 0.375 x 4)");
    Plan p;
    p.settings.tool.diameter = 4;
    p.settings.pocketStepover = 2;
    const auto with = [&](double roughing) {
      Plan q = p;
      q.settings.tool.stepover = roughing;
      return moves_of(plan_relief_toolpath(q.job(), q.settings));
    };
    const std::vector<Move> automatic = with(0);
    EXPECT_EQ(automatic, with(2));
    EXPECT_NE(automatic, with(1.5));
  }
  {
    SCOPED_TRACE("two tools: 0.375 x 4 whatever the stepover");
    TwoTool t;
    t.roughing.settings.pocketStepover = 2;
    const auto with = [&](double roughing) {
      TwoTool u = t;
      u.roughing.settings.tool.stepover = roughing;
      return moves_of(u.plan(), 0);
    };
    const std::vector<Move> automatic = with(0);
    EXPECT_EQ(automatic, with(1.5));
    EXPECT_NE(automatic, with(2));
  }
}

TEST(ReliefPlanCutters, ChosenFromTheToolKind) {
  Tool tool;
  tool.diameter = 6;
  tool.toolType = ToolType::ballNose;
  EXPECT_EQ(relief_cutter_for(tool).value(), ReliefCutter::ball());
  tool.toolType = ToolType::flat;
  EXPECT_EQ(relief_cutter_for(tool).value(), ReliefCutter::flat());
  tool.toolType = ToolType::taperedBallNose;
  EXPECT_EQ(relief_cutter_for(tool).error(), "Set the tapered ball tip radius");
  tool.cornerRadius = 0.5;
  tool.angle = 10;
  EXPECT_EQ(relief_cutter_for(tool).value(), ReliefCutter::tapered_ball(6, 0.5, 10));
  for (const ToolType refused : {ToolType::vBit, ToolType::chamfer, ToolType::bullNose}) {
    tool.toolType = refused;
    EXPECT_EQ(relief_cutter_for(tool).error(), "3D relief requires a ball nose cutter");
  }
}

// A flat end mill roughs a two-tool plan, its moves down to the allowance;
// a V-bit is refused by the plan itself.
TEST(ReliefPlanCutters, FlatRoughingAcceptedVBitRefused) {
  TwoTool t;
  t.roughing.settings.tool.toolType = ToolType::flat;
  const Result<std::vector<ReliefPlannedOperation>> planned = t.plan();
  ASSERT_TRUE(planned.ok()) << planned.error();
  ASSERT_EQ(planned->size(), 2u);
  EXPECT_FALSE(planned->at(0).moves.empty());
  EXPECT_FALSE(planned->at(1).moves.empty());

  const ReliefJob job = t.roughing.job(true);
  GeneratorSettings vbit = t.roughing.settings;
  vbit.tool.toolType = ToolType::vBit;
  const Result<std::vector<ReliefPlannedOperation>> refused =
      plan_relief_operations(job, vbit, t.finishing.job(), t.finishing.settings);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "3D relief requires a ball nose cutter");
}

// ---- Passes ------------------------------------------------------------------------

// The direction, in degrees modulo 180, of the last feed move that moves in XY
// before the final retract.
double last_cut_direction(const std::vector<Move>& moves) {
  for (std::size_t n = moves.size(); n-- > 1;) {
    const Move& a = moves[n - 1];
    const Move& b = moves[n];
    if (b.is_rapid() || a.is_rapid()) continue;
    const double dx = b.x - a.x, dy = b.y - a.y;
    if (std::hypot(dx, dy) < 1e-3) continue;
    double angle = std::atan2(dy, dx) * 180 / std::numbers::pi;
    angle = std::fmod(angle + 360, 180);
    return std::fabs(angle - 180) < 1e-6 ? 0 : angle;
  }
  return kNaN;
}

// The cross pass comes last and runs across the finishing passes.
TEST(ReliefPlanPasses, CrossPassRunsAtPassAnglePlusNinety) {
  for (const bool cross : {false, true}) {
    SCOPED_TRACE(cross ? "cross finish" : "no cross finish");
    Plan p;
    p.spec.cross_finish = cross;
    p.settings.pocketRasterAngle = 30;
    EXPECT_NEAR(last_cut_direction(moves_of(plan_relief_toolpath(p.job(), p.settings))), cross ? 120 : 30, 1e-6);

    TwoTool t;
    t.roughing.spec.cross_finish = cross;
    t.finishing.spec.cross_finish = cross;
    t.roughing.settings.pocketRasterAngle = 0;
    const Result<std::vector<ReliefPlannedOperation>> planned = t.plan();
    EXPECT_NEAR(last_cut_direction(moves_of(planned, 0)), 0, 1e-6);  // roughing never crosses
    EXPECT_NEAR(last_cut_direction(moves_of(planned, 1)), cross ? 120 : 30, 1e-6);
  }
}

// After pattern finishing the cross pass runs along the pass angle itself:
// the contours have no direction for it to cross.
TEST(ReliefPlanPasses, PatternCrossPassRunsAtThePassAngle) {
  Plan p;
  p.spec.strategy = ReliefStrategy::pattern;
  p.spec.cross_finish = true;
  p.settings.pocketRasterAngle = 30;
  EXPECT_NEAR(last_cut_direction(moves_of(plan_relief_toolpath(p.job(), p.settings))), 30, 1e-6);

  TwoTool t;
  t.finishing.spec.strategy = ReliefStrategy::pattern;
  t.finishing.spec.cross_finish = true;
  EXPECT_NEAR(last_cut_direction(moves_of(t.plan(), 1)), 30, 1e-6);
}

// One-tool pattern finishing takes one feature group at a time down through
// its levels and then along its surface at the finishing feed, so the feed
// goes back to the cutting feed for every group after the first. With
// finishing off only the levels are cut: nothing at the finishing feed, and
// spring passes change nothing.
TEST(ReliefPlanPasses, PatternGroupsAreFinishedOneByOne) {
  const auto plan = [](bool finishing, std::uint32_t springs) {
    Plan p;
    p.spec.strategy = ReliefStrategy::pattern;
    p.settings.finishPass = finishing;
    p.settings.finishFeedRate = 700;
    p.settings.finishSpringPasses = springs;
    return moves_of(plan_relief_toolpath(p.job(), p.settings));
  };
  const auto returns_to_cutting = [](const std::vector<Move>& moves) {
    int count = 0;
    double feed = 0;
    for (const Move& m : moves) {
      if (m.is_rapid() || (m.feed != 700 && m.feed != 1200)) continue;  // rapids and plunges
      if (feed == 700 && m.feed == 1200) ++count;
      feed = m.feed;
    }
    return count;
  };
  const auto at_feed = [](const std::vector<Move>& moves, double feed) {
    return std::count_if(moves.begin(), moves.end(), [&](const Move& m) { return !m.is_rapid() && m.feed == feed; });
  };
  const std::vector<Move> on = plan(true, 0);
  EXPECT_GT(at_feed(on, 700), 0);
  EXPECT_GE(returns_to_cutting(on), 2);
  const std::vector<Move> sprung = plan(true, 1);
  EXPECT_GT(at_feed(sprung, 700), at_feed(on, 700));

  const std::vector<Move> off = plan(false, 2);
  EXPECT_EQ(at_feed(off, 700), 0);
  EXPECT_EQ(off, plan(false, 0));
  EXPECT_LT(off.size(), on.size());
}

// With finishing off the finishing rasters still cut, at the cutting feed,
// and no spring pass runs; with it on they cut at the finishing feed and each
// spring pass goes over them again.
TEST(ReliefPlanPasses, FinishingOffAndOn) {
  const auto plan = [](bool finishing, std::uint32_t springs) {
    Plan p;
    p.settings.finishPass = finishing;
    p.settings.finishFeedRate = 700;
    p.settings.finishSpringPasses = springs;
    return moves_of(plan_relief_toolpath(p.job(), p.settings));
  };
  const auto at_feed = [](const std::vector<Move>& moves, double feed) {
    return std::count_if(moves.begin(), moves.end(), [&](const Move& m) { return !m.is_rapid() && m.feed == feed; });
  };
  const std::vector<Move> off = plan(false, 2);
  EXPECT_EQ(off, plan(false, 0));
  EXPECT_EQ(at_feed(off, 700), 0);

  Plan rough_only;
  rough_only.settings.pocketStepover = 1.5;  // the finishing rasters at the roughing spacing
  rough_only.settings.tool.stepover = 1.5;
  EXPECT_GT(off.size(), moves_of(plan_relief_toolpath(rough_only.job(), rough_only.settings)).size());

  const std::vector<Move> on = plan(true, 0);
  const std::vector<Move> sprung = plan(true, 2);
  EXPECT_GT(at_feed(on, 700), 0);
  EXPECT_GT(sprung.size(), on.size());
  EXPECT_GT(at_feed(sprung, 700), at_feed(on, 700));
}

// ---- Shank clearance ----------------------------------------------------------------

TEST(ReliefPlanShank, FluteLengthAndTheDeepestFeed) {
  GeneratorSettings s = ball_settings(20, 14, 6);
  s.tool.name = "6 mm ball";
  const std::vector<Move> moves = {Move::rapid(0, 0), Move::linear(0, 0, -5.0000000005, 400),
                                   Move::linear(1, 0, -2, 1200)};
  struct Row {
    std::optional<double> flutes;
    std::vector<Move> extra;
    const char* message;  // nullptr: passes
  } rows[] = {
      {std::nullopt, {}, "Set a finite flute length for shank clearance"},
      {0.0, {}, "Set a finite flute length for shank clearance"},
      {-5.0, {}, "Set a finite flute length for shank clearance"},
      {kNaN, {}, "Set a finite flute length for shank clearance"},
      {kInf, {}, "Set a finite flute length for shank clearance"},
      {5.0, {}, nullptr},
      {5.0, {Move::rapid(0, 0)}, nullptr},  // rapids are not checked
      {5.0,
       {Move::linear(2, 0, -5.01, 1200)},
       "6 mm ball would bury its shank at Z -5.010; flute length 5.000 mm is too short"},
  };
  for (const Row& row : rows) {
    s.tool.fluteLength = row.flutes;
    std::vector<Move> all = moves;
    all.insert(all.end(), row.extra.begin(), row.extra.end());
    all.front().z = -50;  // a rapid's z is never read
    const Status checked = check_shank_clearance(all, s);
    if (row.message) {
      EXPECT_EQ(checked.error(), row.message);
    } else {
      EXPECT_TRUE(checked.ok()) << checked.error();
    }
  }
}

// The shank check comes after the planning, over the plan's own moves.
TEST(ReliefPlanShank, APlanWhoseToolHasNoFluteLengthFails) {
  Plan p;
  const ReliefJob job = p.job();
  p.settings.tool.fluteLength.reset();
  const Result<RoutedToolpath> one = plan_relief_toolpath(job, p.settings);
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error(), "Set a finite flute length for shank clearance");

  p.settings.tool.fluteLength = 1.5;  // the panel is 2 mm deep
  const Result<RoutedToolpath> buried = plan_relief_toolpath(job, p.settings);
  ASSERT_FALSE(buried.ok());
  EXPECT_EQ(buried.error().rfind("Test ball would bury its shank at Z -", 0), 0u) << buried.error();
}

// ---- Results -----------------------------------------------------------------------

// The moves of both plans are the same on one worker and on eight, bit for
// bit, whichever strategy finishes; every operation ends at safe Z, and the
// program kept is the one the moves and settings write.
TEST(ReliefPlanResults, SameOnOneAndEightWorkersAndTheProgramIsKept) {
  for (const ReliefStrategy strategy : {ReliefStrategy::parallel, ReliefStrategy::pattern}) {
    SCOPED_TRACE(strategy == ReliefStrategy::parallel ? "parallel" : "pattern");
    Plan p;
    p.spec.strategy = strategy;
    p.spec.cross_finish = true;
    p.settings.finishPass = true;
    p.settings.finishSpringPasses = 1;
    const Result<RoutedToolpath> one = plan_relief_toolpath(p.job(), p.settings, 1);
    const Result<RoutedToolpath> eight = plan_relief_toolpath(p.job(), p.settings, 8);
    ASSERT_TRUE(one.ok()) << one.error();
    ASSERT_TRUE(eight.ok()) << eight.error();
    EXPECT_EQ(*one, *eight);
    EXPECT_EQ(*one, routed_toolpath_from_moves(one->toolpath.moves));
    EXPECT_EQ(one->toolpath.moves.back().z, p.settings.material.safeZ);

    TwoTool t;
    t.finishing.spec.strategy = strategy;
    t.finishing.spec.cross_finish = true;
    const Result<std::vector<ReliefPlannedOperation>> a = t.plan(1);
    const Result<std::vector<ReliefPlannedOperation>> b = t.plan(8);
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(a->size(), 2u);
    const GeneratorSettings* settings[] = {&t.roughing.settings, &t.finishing.settings};
    for (std::size_t n = 0; n < 2; ++n) {
      EXPECT_EQ(a->at(n).moves, b->at(n).moves);
      EXPECT_EQ(a->at(n).moves.front().kind, MoveKind::rapid);
      EXPECT_EQ(a->at(n).moves.back().z, 5);
      EXPECT_EQ(a->at(n).gcode, write_gcode_program(a->at(n).moves, *settings[n]).value());
    }
  }
}

// A plan stops once nobody waits for it: with the question answering "not
// wanted", each plan, either strategy, on one worker and on eight, ends in
// WorkCancelled instead of running to its end. The panel is large enough that
// every plan runs well past the first time the question is asked.
TEST(ReliefPlanResults, StopsOnceItsResultIsNoLongerWanted) {
  for (const ReliefStrategy strategy : {ReliefStrategy::parallel, ReliefStrategy::pattern}) {
    for (const std::size_t workers : {std::size_t{1}, std::size_t{8}}) {
      SCOPED_TRACE(std::string(strategy == ReliefStrategy::parallel ? "parallel, " : "pattern, ") +
                   std::to_string(workers) + " workers");
      Plan p;
      p.spec.width = p.spec.height = 120;
      p.spec.strategy = strategy;
      p.settings = ball_settings(120, 120, 3);
      p.settings.pocketStepover = 1;
      TwoTool t;
      t.roughing.spec = t.finishing.spec = p.spec;
      t.roughing.spec.strategy = ReliefStrategy::parallel;
      t.roughing.settings.material.width = t.roughing.settings.material.height = 120;
      t.finishing.settings.material.width = t.finishing.settings.material.height = 120;
      std::atomic<int> asked{0};
      CancelScope scope([&] {
        ++asked;
        return true;
      });
      EXPECT_THROW((void)plan_relief_toolpath(p.job(), p.settings, workers), WorkCancelled);
      EXPECT_THROW((void)t.plan(workers), WorkCancelled);
      EXPECT_GT(asked.load(), 0);
    }
  }
}

// How far apart the carved panels place the cutter along a move, and the
// gouge check's point spacing: a fifth of the planner's 0.5 mm grid, so a
// gouge as wide as one of its cells shows on several points. Between places
// 0.1 mm apart a 1 mm ball misses 0.0013 mm and a 0.5 mm tip 0.0025 mm, well
// inside the 0.01 mm the checks allow. (The stock left is measured on finer
// points: at 0.1 mm the flat finisher's narrow ridges blur.)
constexpr double kYardstick = 0.1;

// The lowest any feed move of `moves` takes the cutter below the surface
// (plus `allowance`): the cutter swept along each move onto a height field
// of the yardstick's spacing, against the texture's own heights there. The
// planner's grid is not the yardstick: its cell bounds stand above the
// surface on every slope, so a finish that truly touches the surface would
// seem to dig into them. Carved on every core: the stock is the same for
// any count of workers.
double deepest_gouge(const std::vector<Move>& moves, const ReliefSpec& spec, const ReliefCutter& cutter, double radius,
                     double allowance) {
  testing_support::CarvedPanel panel(spec, kYardstick);
  panel.cut(moves, cutter, radius, kYardstick, std::clamp<std::size_t>(available_parallelism(), 1, 8));
  return panel.deepest_below(allowance);
}

// No feed move of either plan takes its cutter into the surface (roughing:
// into the allowance it leaves) by more than 0.01 mm. The dimples are at their
// default scale: at a third of it, the 0.5 mm samples of the plan's grid
// themselves miss some 0.025 mm of each crown, whatever the planner does.
TEST(ReliefPlanResults, FeedMovesStayAboveTheSurface) {
  // Pattern finishing groups the dimples by the labelled areas of their
  // cells and the scallops by their nearest cell sites.
  const struct {
    const char* name;
    ReliefStrategy strategy;
    ReliefPattern pattern;
  } rows[] = {
      {"parallel dimples", ReliefStrategy::parallel, ReliefPattern::dimples},
      {"pattern dimples", ReliefStrategy::pattern, ReliefPattern::dimples},
      {"pattern scallops", ReliefStrategy::pattern, ReliefPattern::scallop},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ReliefStrategy strategy = row.strategy;
    {
      SCOPED_TRACE("one tool");
      Plan p;
      p.spec.pattern = row.pattern;
      p.spec.strategy = strategy;
      p.spec.scale = 30;
      p.spec.cross_finish = true;
      p.settings.finishPass = true;
      p.settings.pocketRasterAngle = 20;
      const std::vector<Move> moves = moves_of(plan_relief_toolpath(p.job(), p.settings));
      EXPECT_LE(deepest_gouge(moves, p.spec, ReliefCutter::ball(), 1.5, 0), 0.01);
    }
    {
      SCOPED_TRACE("flat roughing, ball finishing");
      TwoTool t;
      t.roughing.spec.pattern = t.finishing.spec.pattern = row.pattern;
      t.roughing.spec.scale = t.finishing.spec.scale = 30;
      t.roughing.settings.tool.toolType = ToolType::flat;
      t.finishing.spec.strategy = strategy;
      t.finishing.spec.cross_finish = true;
      const Result<std::vector<ReliefPlannedOperation>> planned = t.plan();
      EXPECT_LE(deepest_gouge(moves_of(planned, 0), t.roughing.spec, ReliefCutter::flat(), 2, 0.3), 0.01);
      EXPECT_LE(deepest_gouge(moves_of(planned, 1), t.finishing.spec, ReliefCutter::ball(), 1, 0), 0.01);
    }
  }
}

// What finishing leaves on the small panel, measured on the cutters' own
// sweep against the texture's heights: within the scallop that the stepover
// promises for the finishing radius (the same estimate as the
// recommendation's) plus 0.01 mm on average, and twice that at the 95th
// percentile, or as close as an ideal raster gets there (the cutter dropped
// exactly onto the texture's heights at the same spacing). A flat finisher's
// flat bottom leaves no scallop between lines, only its own width over the
// slopes, so its promise is the ideal raster's.
TEST(ReliefPlanFinish, StockLeftWithinTheScallopOfTheStepover) {
  struct Row {
    const char* name;
    ToolType type;
    double diameter, tip_radius, side_angle, stepover;
  } const rows[] = {
      {"ball nose 2 mm", ToolType::ballNose, 2, 1, 0, 0.398},
      {"tapered ball 0.5 mm tip", ToolType::taperedBallNose, 3.175, 0.5, 10, 0.28},
      {"flat 2 mm", ToolType::flat, 2, 1, 0, 0.4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TwoTool t;
    t.roughing.spec.scale = t.finishing.spec.scale = 30;
    GeneratorSettings& f = t.finishing.settings;
    f.tool.toolType = row.type;
    f.tool.diameter = row.diameter;
    if (row.type == ToolType::taperedBallNose) {
      f.tool.cornerRadius = row.tip_radius;
      f.tool.angle = row.side_angle;
    }
    f.pocketStepover = row.stepover;
    f.pocketRasterAngle = 0;
    // A flat end passes the job checks only as a roughing tool; the planner
    // takes it as the finisher all the same.
    const Result<ReliefJob> finishing_job = validate_relief_job(t.finishing.spec, f, row.type == ToolType::flat);
    ASSERT_TRUE(finishing_job.ok()) << finishing_job.error();
    const Result<std::vector<ReliefPlannedOperation>> planned =
        plan_relief_operations(t.roughing.job(true), t.roughing.settings, *finishing_job, f);
    ASSERT_TRUE(planned.ok()) << planned.error();

    const ReliefCutter cutter = relief_cutter_for(f.tool).value();
    const double radius = row.diameter / 2;
    testing_support::CarvedPanel panel(t.finishing.spec, 0.05);
    panel.cut(planned->at(0).moves, ReliefCutter::ball(), t.roughing.settings.tool.diameter / 2, kYardstick);
    panel.cut(planned->at(1).moves, cutter, radius, kYardstick);
    EXPECT_LE(panel.deepest_below(0), 0.01);
    const testing_support::CarvedPanel::Left left = panel.left();

    // The ideal raster: the cutter dropped exactly onto the texture's own
    // heights (every 0.05 mm) at the same line spacing, as far apart along
    // each line as the planned moves were carved.
    testing_support::CarvedPanel ideal(t.finishing.spec, 0.05);
    {
      const ReliefCutterProfile profile(cutter, radius);
      const auto reach = static_cast<std::size_t>(std::ceil(radius / ideal.spacing));
      for (double y = 0; y <= t.finishing.spec.height + 1e-9; y += row.stepover) {
        for (double x = 0; x <= t.finishing.spec.width + 1e-9; x += kYardstick) {
          const auto cj = static_cast<std::size_t>(std::lround(x / ideal.spacing));
          const auto ci = static_cast<std::size_t>(std::lround(y / ideal.spacing));
          double top = -kInf;
          for (std::size_t i = ci > reach ? ci - reach : 0; i <= std::min(ideal.rows - 1, ci + reach); ++i) {
            for (std::size_t j = cj > reach ? cj - reach : 0; j <= std::min(ideal.columns - 1, cj + reach); ++j) {
              const double d =
                  std::hypot(static_cast<double>(j) * ideal.spacing - x, static_cast<double>(i) * ideal.spacing - y);
              if (d <= radius) top = std::max(top, ideal.surface[i * ideal.columns + j] - profile(d));
            }
          }
          ideal.stamp(cutter, radius, x, y, top);
        }
      }
    }
    const testing_support::CarvedPanel::Left best = ideal.left();
    double promise = best.mean;
    if (row.type != ToolType::flat) {
      const double half = row.stepover / 2;
      promise = row.tip_radius - std::sqrt(row.tip_radius * row.tip_radius - half * half);
    }
    std::cout << row.name << ": stock left mean " << left.mean << " mm, p95 " << left.p95 << " mm; ideal raster "
              << best.mean << " mm, p95 " << best.p95 << " mm; promise " << promise << " mm\n";
    EXPECT_LE(left.mean, promise + 0.01);
    // Where the slopes steepen the scallop beyond the flat-surface estimate,
    // no finish does better than the ideal raster; the facets stand a little
    // higher where the surface bulges between samples (the edge fade).
    EXPECT_LE(left.p95, std::max(2 * (promise + 0.01), best.p95 + 0.02));
  }
}

}  // namespace
}  // namespace carvolane
