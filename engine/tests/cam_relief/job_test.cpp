// The relief job checks, case by case in their order, and the cutter of a
// separate finishing operation.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "cam/relief/job.hpp"
#include "cam/relief/schema.hpp"
#include "relief_calls.hpp"

namespace carvolane {
namespace {

// Checks two functions that prepare a relief job: one that validates a definition together with
// its settings and one that builds the tool for a separate finishing operation. A table of cases
// starts from a fixture that passes, changes a few values and compares the outcome with the exact
// error text, so the wording and the precedence of the errors are both fixed here. Further tests
// read the values that an accepted job carries and the fields of the finishing tool. NaN appears
// among the bad inputs because ordered comparisons with it are false, so a plain range check can
// let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A 150 x 150 mm scallop, 3 mm deep, cut from 10 mm stock with a 6 mm ball nose.
struct Job {
  // Parsed anew for every Job from the built-in scallop definition. The dereference and value()
  // rest on that definition existing and parsing.
  ReliefSpec spec = read_relief_spec_json(*relief_default_definition("scallop")).value();
  // These values have to pass every check on their own, so that a case's message comes from its
  // change. The stepover of 0.5, for example, lies between the lower limit of 0.1 and the ball's
  // radius of 3.
  GeneratorSettings settings = [] {
    GeneratorSettings s = testing_support::six_mm_cutter_settings(ToolType::ballNose, "6 mm ball");
    s.maxDepthPerPass = 1;
    s.pocketStepover = 0.5;
    s.pocketRasterAngle = 30;
    return s;
  }();
  // Passed as the last argument of the validation. It turns the flat endmill from refused to
  // accepted, while a V-bit is refused with either value.
  bool separate_finishing = false;
};

void flat_tool(Job& j) {
  j.settings.tool.toolType = ToolType::flat;
  j.settings.tool.spindleSpeed = 0;  // the ball-nose value checks do not apply to it
}
// The diameter stays at 6 mm, so the stepover limit has to come from the tip: with a tip of 0.25,
// a stepover of 0.25 passes and 0.3 fails, though both are far below half the diameter.
void tapered_tool(Job& j, double tip) {
  j.settings.tool.toolType = ToolType::taperedBallNose;
  j.settings.tool.cornerRadius = tip;
  j.settings.tool.angle = 10;
}

struct Case {
  const char* name;
  // Changes the job in place through the reference. Captureless lambdas and the named flat_tool
  // both fit this type.
  std::function<void(Job&)> change;
  const char* message;  // nullptr: the job passes
};

TEST(ReliefJobChecks, Cases) {
  // Limits are pinned from both sides where possible. With the 6 mm ball a stepover of 3 passes
  // and 3.01 fails; a parallel roughing stepover of 5.4, which is 90% of 6, passes and 5.5 fails.
  // Width and scale have a small tolerance: 5e-7 mm too wide passes and 0.01 mm does not. A case
  // with two faults, such as the NaN diameter with 11 spring passes, expects the message of the
  // check that comes first, so reordering the checks can break it.
  const Case cases[] = {
      {"the fixture", [](Job&) {}, nullptr},
      {"tool values first", [](Job& j) { j.settings.tool.diameter = kNaN, j.settings.finishSpringPasses = 11; },
       "Tool diameter must be finite and positive"},
      {"negative allowance", [](Job& j) { j.settings.pocketFloorAllowance = -0.1; },
       "Finishing allowance and feed must be finite and nonnegative"},
      {"NaN finishing feed", [](Job& j) { j.settings.finishFeedRate = kNaN; },
       "Finishing allowance and feed must be finite and nonnegative"},
      {"negative zero allowance", [](Job& j) { j.settings.finishFloorAllowance = -0.0; }, nullptr},
      {"10 spring passes", [](Job& j) { j.settings.finishSpringPasses = 10; }, nullptr},
      {"11 spring passes", [](Job& j) { j.settings.finishSpringPasses = 11; },
       "At most ten spring passes are supported"},
      {"stepover below the range", [](Job& j) { j.settings.pocketStepover = 0.05; },
       "Relief stepover must be between 0.1 and 10"},
      {"image never decoded", [](Job& j) { j.spec.pattern = ReliefPattern::heightmap, j.spec.heightmap = Heightmap{}; },
       "Invalid heightmap dimensions, rotation, or image data"},
      {"flat, one tool", flat_tool, "Flat endmills can only rough a relief; add a separate ball nose finishing tool"},
      {"flat, roughing of two", [](Job& j) { flat_tool(j), j.separate_finishing = true; }, nullptr},
      {"V-bit, one tool", [](Job& j) { j.settings.tool.toolType = ToolType::vBit; },
       "3D relief requires a ball nose cutter"},
      {"V-bit, roughing of two", [](Job& j) { j.settings.tool.toolType = ToolType::vBit, j.separate_finishing = true; },
       "3D relief requires a ball nose cutter"},
      {"no plunge feed", [](Job& j) { flat_tool(j), j.separate_finishing = true, j.settings.tool.plungeRate = 0; },
       "Relief plunge feed must be finite and positive"},
      {"no pass depth", [](Job& j) { j.settings.maxDepthPerPass = 0; },
       "Relief pass depth must be finite and positive"},
      {"no safe Z", [](Job& j) { j.settings.material.safeZ = -1; }, "Relief safe Z must be finite and positive"},
      {"stock 150.0000005 wide", [](Job& j) { j.spec.width = 150.0000005; }, nullptr},
      {"stock 150.01 wide", [](Job& j) { j.spec.width = 150.01; },
       "Relief dimensions must match stock width and height. Edit the texture in Studio."},
      {"stock height NaN", [](Job& j) { j.settings.material.height = kNaN; },
       "Relief dimensions must match stock width and height. Edit the texture in Studio."},
      {"scale 1.0000000001", [](Job& j) { j.settings.scaleFactor = 1.0000000001; }, nullptr},
      {"scale 1.001", [](Job& j) { j.settings.scaleFactor = 1.001; },
       "Reliefs require actual size and the complete panel; vector scaling and region selection are unsupported."},
      {"an empty selection list", [](Job& j) { j.settings.selectedPocketIndices = std::vector<std::uint32_t>{}; },
       "Reliefs require actual size and the complete panel; vector scaling and region selection are unsupported."},
      {"depth equal to the stock", [](Job& j) { j.settings.material.thickness = 3; },
       "Relief depth must be less than stock thickness"},
      {"tapered without a tip", [](Job& j) { tapered_tool(j, 0.25), j.settings.tool.cornerRadius.reset(); },
       "Set the tapered ball tip radius"},
      {"tool as wide as the panel",
       [](Job& j) { j.spec.width = j.settings.material.width = 10, j.spec.border = 0, j.settings.tool.diameter = 10; },
       "Tool diameter must be smaller than width and height of the material"},
      {"stepover 3 with a 6 mm ball", [](Job& j) { j.settings.pocketStepover = 3; }, nullptr},
      {"stepover 3.01 with a 6 mm ball", [](Job& j) { j.settings.pocketStepover = 3.01; },
       "Relief stepover must not exceed the tool's tip radius"},
      {"stepover 0.3 with a 0.25 mm tip", [](Job& j) { tapered_tool(j, 0.25), j.settings.pocketStepover = 0.3; },
       "Relief stepover must not exceed the tool's tip radius"},
      {"stepover 0.25 with a 0.25 mm tip", [](Job& j) { tapered_tool(j, 0.25), j.settings.pocketStepover = 0.25; },
       nullptr},
      {"flute 2.99", [](Job& j) { j.settings.tool.fluteLength = 2.99; },
       "Set a finite flute length at least as long as the relief depth"},
      {"no flute length", [](Job& j) { j.settings.tool.fluteLength.reset(); },
       "Set a finite flute length at least as long as the relief depth"},
      {"flat with a zero shank",
       [](Job& j) { flat_tool(j), j.separate_finishing = true, j.settings.tool.shaftDiameter = 0; },
       "Relief shank diameter must be positive and finite"},
      {"NaN cutting diameter", [](Job& j) { j.settings.tool.maxCutDiameter = kNaN; },
       "Relief effective cutting diameter must be positive and finite"},
      {"allowance 0.4 over passes of 0.3",
       [](Job& j) {
         // The finish pass must be on for the allowance to count against the pass depth: 0.4
         // exceeds 0.3 here, while the next case puts 2 mm over the same 0.3 mm passes without
         // turning it on and is accepted.
         j.settings.finishPass = true, j.settings.pocketFloorAllowance = 0.4, j.settings.maxDepthPerPass = 0.3;
       },
       "Finishing allowance must not exceed maximum pass depth"},
      {"allowance without finishing",
       [](Job& j) { j.settings.finishFloorAllowance = 2, j.settings.maxDepthPerPass = 0.3; }, nullptr},
      {"roughing stepover 0.05", [](Job& j) { j.settings.tool.stepover = 0.05; },
       "Roughing stepover must be zero (automatic) or at least 0.1 mm"},
      {"roughing stepover 5.5, parallel", [](Job& j) { j.settings.tool.stepover = 5.5; },
       "Roughing stepover must not exceed 90% of the cutter diameter"},
      {"roughing stepover 5.5, pattern",
       [](Job& j) { j.settings.tool.stepover = 5.5, j.spec.strategy = ReliefStrategy::pattern; }, nullptr},
      {"roughing stepover 5.4, parallel", [](Job& j) { j.settings.tool.stepover = 5.4; }, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh Job for each case keeps one case's change out of the next.
    Job job;
    c.change(job);
    const Result<ReliefJob> checked = validate_relief_job(job.spec, job.settings, job.separate_finishing);
    if (c.message == nullptr) {
      EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.error();
    } else {
      // EXPECT_EQ evaluates its arguments even when they match, so error() is asked for only after
      // ok() is false. An accepted job shows up as "passed" in the failure text, and the
      // std::string operand makes this a comparison of contents, not of pointers.
      EXPECT_EQ(checked.ok() ? std::string("passed") : checked.error(), c.message) << c.name;
    }
  }
}

TEST(ReliefJobChecks, TheJobCarriesTheSettingsValues) {
  struct Row {
    bool finish_pass, pocket_finish_pass;
    // The allowance is 0 with both finish flags off. With either one on, the floor value is used
    // where it is a real amount, as in 0.4 over 0.2; a floor of 0, -0.0 or 5e-10 counts as unset
    // and the pocket value takes its place.
    double floor, pocket, allowance;
  } const rows[] = {
      {false, false, 0.4, 0.2, 0},    {true, false, 0.4, 0.2, 0.4}, {false, true, 0, 0.4, 0.4},
      {true, false, 5e-10, 0.3, 0.3}, {true, true, -0.0, 0.2, 0.2},
  };
  for (const Row& row : rows) {
    Job j;
    j.settings.finishPass = row.finish_pass, j.settings.pocketFinishPass = row.pocket_finish_pass;
    j.settings.finishFloorAllowance = row.floor, j.settings.pocketFloorAllowance = row.pocket;
    // Inside the accepted range of 0.1 to 5.4 for this cutter, and different from the finishing
    // stepover of 0.5, so a mix-up of the two would show below.
    j.settings.tool.stepover = 2.5;
    const ReliefJob job = validate_relief_job(j.spec, j.settings, false).value();
    EXPECT_EQ(job.job_allowance, row.allowance) << row.floor << " / " << row.pocket;
    EXPECT_EQ(job.job_stepover, 0.5);
    EXPECT_EQ(job.job_pass_angle, 30);
    EXPECT_EQ(job.job_roughing_stepover, 2.5);
    EXPECT_EQ(job.width, 150);
  }
  Job j;
  j.settings.finishPass = true, j.settings.finishFloorAllowance = 0.2;
  // The definition has a job_allowance field of its own, so the copy is needed to tell whether
  // validation wrote the 0.2 into the caller's object instead of its result.
  const ReliefSpec before = j.spec;
  ASSERT_TRUE(validate_relief_job(j.spec, j.settings, false).ok());
  EXPECT_EQ(j.spec.job_allowance, before.job_allowance) << "the caller's definition is not changed";
}

TEST(ReliefFinishingTool, Fields) {
  FinishingSpec f;
  // The tip radius is set from the start although there is no taper yet: the plain ball nose must
  // ignore it and leave its corner radius empty.
  f.diameter = 3, f.tip_radius = 0.25, f.flute_length = 12, f.feed_rate = 900, f.plunge_rate = 300;
  f.spindle_speed = 20000, f.spindle_delay = 2, f.stepover = 0.3, f.pass_depth = 0.5;
  Tool job_tool;
  // Values that differ from the finishing spec, to show where each field comes from. The flat
  // diameter and spindle direction carry over to the finishing tool; the angle of 60 and corner
  // radius of 1 must not.
  job_tool.flatDiameter = 0.7, job_tool.spindleReverse = true, job_tool.angle = 60, job_tool.cornerRadius = 1;

  const Tool ball = relief_finishing_tool(f, job_tool);
  EXPECT_EQ(ball.name, "Finishing ball nose");
  EXPECT_EQ(ball.toolType, ToolType::ballNose);
  EXPECT_EQ(ball.diameter, 3);
  EXPECT_EQ(ball.stepover, 0.3);
  EXPECT_EQ(ball.feedRate, 900);
  EXPECT_EQ(ball.plungeRate, 300);
  EXPECT_EQ(ball.spindleSpeed, 20000);
  EXPECT_EQ(ball.spindleDelay, 2);
  EXPECT_EQ(ball.angle, std::nullopt);
  EXPECT_EQ(ball.cornerRadius, std::nullopt);
  EXPECT_EQ(ball.fluteLength, 12);
  EXPECT_EQ(ball.shaftDiameter, 3) << "without a shank its diameter";
  EXPECT_EQ(ball.maxCutDiameter, 3);
  EXPECT_EQ(ball.flatDiameter, 0.7);
  EXPECT_TRUE(ball.spindleReverse);

  // The same spec with a taper and a shank added. The angle and corner radius now come from it, 3
  // and 0.25, and the shank of 6 replaces the fallback to the cutter's diameter.
  f.taper_angle = 3, f.shank_diameter = 6;
  const Tool tapered = relief_finishing_tool(f, job_tool);
  EXPECT_EQ(tapered.name, "Finishing tapered ball nose");
  EXPECT_EQ(tapered.toolType, ToolType::taperedBallNose);
  EXPECT_EQ(tapered.angle, 3);
  EXPECT_EQ(tapered.cornerRadius, 0.25);
  EXPECT_EQ(tapered.shaftDiameter, 6);

  // The tip radius and shank stay as they were for the tapered tool, so the taper angle alone
  // decides the type.
  f.taper_angle = kNaN;
  EXPECT_EQ(relief_finishing_tool(f, job_tool).toolType, ToolType::ballNose) << "NaN is not tapered";
}

}  // namespace
}  // namespace carvolane
