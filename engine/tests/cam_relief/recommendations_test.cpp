// The settings recommendation: its values on known cutters and its refusals,
// each checked with every earlier check passing so the order shows.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "cam/relief/planner/budget.hpp"
#include "cam/relief/recommendations.hpp"
#include "cam/relief/schema.hpp"
#include "relief_calls.hpp"

namespace carvolane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A 150 mm scallop, 3 mm deep: a 6 mm flat end mill roughs, a 6 mm ball
// nose finishes.
struct Job {
  ReliefSpec spec = [] {
    ReliefSpec s = read_relief_spec_json(*relief_default_definition("scallop")).value();
    FinishingSpec f;
    f.diameter = 6;
    f.flute_length = 20;
    f.feed_rate = 1500;
    f.plunge_rate = 500;
    f.spindle_speed = 18000;
    f.stepover = 0.5;
    f.pass_depth = 0.5;
    s.finishing = f;
    return s;
  }();
  GeneratorSettings settings = [] {
    GeneratorSettings s = testing_support::six_mm_cutter_settings(ToolType::flat, "6 mm flat");
    s.maxDepthPerPass = 5;
    s.pocketStepover = 1;
    return s;
  }();
  const char* quality = "balanced";
};

TEST(ReliefRecommendation, BalancedOnSixMillimetreBall) {
  Job j;
  ASSERT_DOUBLE_EQ(j.spec.depth, 3);
  const Result<ReliefRecommendation> r = recommend_relief(j.spec, j.settings, j.quality);
  ASSERT_TRUE(r) << r.error();
  EXPECT_NEAR(r->finishingStepover, 2 * std::sqrt(0.12 - 0.0004), 1e-12);
  EXPECT_NEAR(r->finishingStepover, 0.6916, 1e-4);
  EXPECT_NEAR(r->scallopEstimate, 0.02, 1e-12);
  EXPECT_DOUBLE_EQ(r->roughingStepover, 2.25);  // 0.375 D
  EXPECT_DOUBLE_EQ(r->roughingPassDepth, 3);    // min(5, depth 3)
  EXPECT_DOUBLE_EQ(r->finishingPassDepth, 0.5);
  EXPECT_DOUBLE_EQ(r->finishingAllowance, 0.3);  // min(0.6, 0.3, 3, 0.5)
}

// The quality sets the roughing stepover as well: a share of the roughing
// cutter (fast 0.45, balanced 0.375, fine 0.3) to thousandths, at most 10 mm.
// The tool's own stepover does not hold it: a ball nose preset arrives with a
// tenth of its tip, and every quality then roughed at that same narrow
// spacing.
TEST(ReliefRecommendation, QualityChoosesTheRoughingStepover) {
  struct Case {
    const char* quality;
    double diameter, stepover, expected;
  } cases[] = {
      {"fast", 6, 0.6, 2.7},    {"balanced", 6, 0.6, 2.25}, {"fine", 6, 0.6, 1.8},   {"balanced", 6, 0, 2.25},
      {"balanced", 6, 1, 2.25}, {"fine", 25, 0, 7.5},       {"balanced", 40, 0, 10}, {"balanced", 6.35, 0, 2.381},
  };
  for (const Case& c : cases) {
    Job j;
    j.quality = c.quality;
    j.settings.tool.diameter = c.diameter;
    j.settings.tool.stepover = c.stepover;
    const Result<ReliefRecommendation> r = recommend_relief(j.spec, j.settings, j.quality);
    ASSERT_TRUE(r) << c.quality << " " << c.diameter << ": " << r.error();
    EXPECT_NEAR(r->roughingStepover, c.expected, 1e-12) << c.quality << " " << c.diameter << " " << c.stepover;
  }
}

TEST(ReliefRecommendation, QualityChoosesTheFinishingStepover) {
  const struct {
    const char* quality;
    double scallop;
  } cases[] = {{"fast", 0.04}, {"balanced", 0.02}, {"fine", 0.01}};
  double previous = 100;
  for (const auto& c : cases) {
    Job j;
    j.quality = c.quality;
    const Result<ReliefRecommendation> r = recommend_relief(j.spec, j.settings, j.quality);
    ASSERT_TRUE(r) << c.quality << ": " << r.error();
    EXPECT_NEAR(r->scallopEstimate, c.scallop, 1e-12) << c.quality;
    EXPECT_LT(r->finishingStepover, previous) << c.quality;
    previous = r->finishingStepover;
  }
}

TEST(ReliefRecommendation, TaperedFinisherUsesItsTip) {
  Job j;
  j.spec.finishing->taper_angle = 10;
  j.spec.finishing->tip_radius = 0.5;
  j.spec.finishing->pass_depth = 3;  // one finishing level: the quality's stepover fits the budget
  const Result<ReliefRecommendation> r = recommend_relief(j.spec, j.settings, j.quality);
  ASSERT_TRUE(r) << r.error();
  EXPECT_NEAR(r->finishingStepover, 2 * std::sqrt(0.02 - 0.0004), 1e-12);
  EXPECT_NEAR(r->finishingAllowance, 0.1, 1e-12);  // 0.2 x tip
}

// Six finishing levels of 0.5 mm at the quality's 0.28 mm would exceed the
// planners' work estimate on this panel (3.5 million): the recommendation
// widens the stepover to the nearest that fits, with the scallop that goes
// with it, never beyond the tip radius; where even the tip radius does not
// fit, it names the finishing pass depth that would.
TEST(ReliefRecommendation, TheFinishFitsTheGenerationBudget) {
  Job j;
  j.spec.finishing->taper_angle = 10;
  j.spec.finishing->tip_radius = 0.5;
  const Result<ReliefRecommendation> r = recommend_relief(j.spec, j.settings, j.quality);
  ASSERT_TRUE(r) << r.error();
  EXPECT_GT(r->finishingStepover, 2 * std::sqrt(0.02 - 0.0004));
  EXPECT_LE(r->finishingStepover, 0.5);
  EXPECT_TRUE(relief_work_fits(6, 150, 150, r->finishingStepover, 0.5));
  EXPECT_FALSE(relief_work_fits(6, 150, 150, r->finishingStepover - 0.002, 0.5)) << "the nearest that fits";
  const double half = r->finishingStepover / 2;
  EXPECT_NEAR(r->scallopEstimate, 0.5 - std::sqrt(0.25 - half * half), 1e-12);

  j.spec.finishing->tip_radius = 0.25;
  j.spec.finishing->diameter = 3;
  const Result<ReliefRecommendation> refused = recommend_relief(j.spec, j.settings, j.quality);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The finishing passes of this panel exceed the generation budget at this quality. Set the finishing "
            "pass depth to 3.000 mm or more.");
}

TEST(ReliefRecommendation, Refusals) {
  struct Case {
    const char* name;
    std::function<void(Job&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"capital quality, before anything else",
       [](Job& j) { j.quality = "Balanced", j.spec.finishing.reset(), j.settings.tool.toolType = ToolType::vBit; },
       "Choose Fast, Balanced, or Fine quality."},
      {"no finishing values", [](Job& j) { j.spec.finishing.reset(), j.settings.tool.toolType = ToolType::vBit; },
       "Enable a separate finishing tool and enter both cutters first."},
      {"V-bit before the values",
       [](Job& j) { j.settings.tool.toolType = ToolType::vBit, j.settings.maxDepthPerPass = kNaN; },
       "Recommendations require a ball nose or flat endmill roughing cutter."},
      {"NaN pass depth", [](Job& j) { j.settings.maxDepthPerPass = kNaN, j.settings.tool.feedRate = 0; },
       "Enter valid pass depths, roughing stepover, and taper angle first."},
      {"zero finishing pass depth", [](Job& j) { j.spec.finishing->pass_depth = 0; },
       "Enter valid pass depths, roughing stepover, and taper angle first."},
      {"negative roughing stepover", [](Job& j) { j.settings.tool.stepover = -1; },
       "Enter valid pass depths, roughing stepover, and taper angle first."},
      {"negative taper", [](Job& j) { j.spec.finishing->taper_angle = -1; },
       "Enter valid pass depths, roughing stepover, and taper angle first."},
      {"no roughing feed", [](Job& j) { j.settings.tool.feedRate = 0, j.spec.finishing->diameter = 0.1; },
       "Enter positive feed rates and spindle RPM, and a non-negative spindle delay first."},
      {"negative finishing delay", [](Job& j) { j.spec.finishing->spindle_delay = -1; },
       "Enter positive feed rates and spindle RPM, and a non-negative spindle delay first."},
      {"tapered without its angle range",
       [](Job& j) { j.spec.finishing->taper_angle = 50, j.spec.finishing->tip_radius = 0.5; },
       "Tapered ball requires a positive tip radius within its cutting diameter and side angle between 0 and 45 "
       "degrees"},
      {"finishing radius 0.05", [](Job& j) { j.spec.finishing->diameter = 0.1; },
       "The selected cutter is too small for the supported 0.1 mm minimum stepover."},
      {"roughing diameter 0.19", [](Job& j) { j.settings.tool.diameter = 0.19; },
       "The selected cutter is too small for the supported 0.1 mm minimum stepover."},
      {"radius 0.1 at fine", [](Job& j) { j.spec.finishing->diameter = 0.2, j.quality = "fine"; },
       "This quality needs a stepover below the supported 0.1 mm minimum."},
      {"roughing 0.3 mm at fine (0.09)", [](Job& j) { j.settings.tool.diameter = 0.3, j.quality = "fine"; },
       "Roughing stepover must be at least 0.1 mm."},
      {"roughing job check", [](Job& j) { j.settings.finishSpringPasses = 11; },
       "At most ten spring passes are supported"},
      {"finishing job check", [](Job& j) { j.spec.finishing->flute_length = kNaN; },
       "Tool flute length must be finite and positive"},
  };
  for (const Case& c : cases) {
    Job j;
    c.change(j);
    const Result<ReliefRecommendation> r = recommend_relief(j.spec, j.settings, j.quality);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace carvolane
