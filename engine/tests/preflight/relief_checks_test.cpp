// The relief machining, size and budget checks at the edges of their ranges:
// each case names the one issue its change must bring, exactly, and the issues
// it must not bring.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "preflight/preflight.hpp"
#include "preflight/relief_checks.hpp"
#include "preflight_cases.hpp"

namespace carvolane {
namespace {

using namespace preflight_test;
using P = SettingParam;
using C = IssueCode;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr bool kInclusive = false;
constexpr bool kSetting = false;
const std::optional<double> kNone;

Tool three_mm_ball() {
  Tool t;
  t.name = "Finishing ball nose";
  t.toolType = ToolType::ballNose;
  t.diameter = 3;
  t.feedRate = 800;
  t.plungeRate = 200;
  t.spindleSpeed = 20000;
  t.fluteLength = 12;
  t.shaftDiameter = 3;
  t.maxCutDiameter = 3;
  return t;
}

void add_finishing(Job& j) {
  ReliefFinishingCutter f;
  f.tool = three_mm_ball();
  f.stepover = 1;
  f.pass_depth = 2;
  f.allowance = 0.2;
  j.relief->finishing = f;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

struct Case {
  const char* name;
  std::function<void(Job&)> adjust;
  std::optional<SetupIssue> expected;  // present exactly once in the report
  std::vector<std::string> absent;     // no message starts with these
};

const std::string kSamples = "A 300 x 200 mm relief at";
const std::string kDefinition = "Relief distortion";

TEST(ReliefPreflight, EdgesOfTheMachiningAndBudgetChecks) {
  const Case cases[] = {
      {"stepover at the tip radius", [](Job& j) { j.settings.pocketStepover = 3; }, std::nullopt,
       {"Tool stepover"}},
      {"stepover just over the tip radius", [](Job& j) { j.settings.pocketStepover = 3.0001; },
       issue(C::invalidStepover, "Tool stepover must be between 0.1 mm and the 3.000 mm tip radius (at most 10 mm).",
             {remedy("Set stepover", {P::stepover, 3.0001, 3, 0.1, kInclusive, 3, kSetting})})},
      {"NaN finishing stepover",
       [](Job& j) { add_finishing(j), j.relief->finishing->stepover = kNaN; },
       issue(C::invalidStepover,
             "Finishing tool stepover must be between 0.1 mm and the 1.500 mm tip radius (at most 10 mm).",
             {remedy("Set stepover", {P::stepover, kNone, 0.75, 0.1, kInclusive, 1.5, kSetting,
                                      CutterSlot::finishing})})},
      {"tapered finisher without tip radius",
       [](Job& j) {
         add_finishing(j);
         j.relief->finishing->tool.toolType = ToolType::taperedBallNose;
         j.relief->finishing->stepover = 20;
       },
       std::nullopt, {"Finishing tool stepover"}},
      {"ten spring passes", [](Job& j) { j.settings.finishSpringPasses = 10; }, std::nullopt, {"Relief finishing"}},
      {"eleven spring passes", [](Job& j) { j.settings.finishSpringPasses = 11; },
       issue(C::invalidMachiningSetting, "Relief finishing supports at most 10 spring passes.",
             {remedy("Reduce spring passes", {P::springPasses, 11, 10, 0, kInclusive, 10, kSetting})})},
      {"finishing raster angle -400", [](Job& j) { add_finishing(j), j.relief->finishing->angle = -400; },
       issue(C::invalidMachiningSetting, "Finishing raster angle must be between -360° and 360°.",
             {remedy("Set raster angle",
                     {P::rasterAngle, -400, -40, -360, kInclusive, 360, kSetting, CutterSlot::finishing})})},
      {"negative finishing side angle", [](Job& j) { add_finishing(j), j.relief->finishing->taper_angle = -1; },
       issue(C::invalidToolGeometry, "Finishing tool side angle must be 0 (ball nose) or between 0° and 45°.",
             {remedy("Enter side angle", {P::angle, -1, kNone, 0, kInclusive, 44.9, true, CutterSlot::finishing})})},
      {"no finishing pass depth", [](Job& j) { add_finishing(j), j.relief->finishing->pass_depth = 0; },
       issue(C::invalidPassDepth, "Finishing tool pass depth must be greater than 0 mm.",
             {remedy("Set finishing pass depth",
                     {P::passDepth, 0, 1.5, 0, true, kNone, kSetting, CutterSlot::finishing})})},
      {"automatic roughing too small for a 0.2 mm rougher",
       [](Job& j) {
         add_finishing(j);
         j.settings.tool.toolType = ToolType::flat;
         j.settings.tool.diameter = 0.2;
         j.settings.tool.stepover = 0;
       },
       issue(C::invalidRoughingStepover,
             "Automatic roughing stepover does not suit this cutter. Set a roughing stepover between 0.1 and 0.180 "
             "mm.",
             {remedy("Set roughing stepover",
                     {P::roughingStepover, 0, 0.9 * 0.2, 0.1, kInclusive, 0.9 * 0.2, kSetting})})},
      {"roughing stepover 0.05 with a 6 mm rougher",
       [](Job& j) { add_finishing(j), j.settings.tool.stepover = 0.05; },
       issue(C::invalidRoughingStepover, "Roughing stepover must be 0 (automatic) or between 0.1 and 5.400 mm.",
             {remedy("Use automatic roughing stepover",
                     {P::roughingStepover, 0.05, 0, 0, kInclusive, 5.4, kSetting})})},
      {"settings allowance equal to the depth without a finishing part",
       [](Job& j) {
         j.settings.maxDepthPerPass = 5;
         j.settings.finishPass = true;
         j.settings.finishFloorAllowance = 5;
       },
       std::nullopt, {"Finishing allowance"}},
      {"finishing part allowance equal to the depth",
       [](Job& j) { add_finishing(j), j.settings.maxDepthPerPass = 5, j.relief->finishing->allowance = 5; },
       issue(C::invalidAllowance,
             "Finishing allowance must be between 0 and 4.990 mm (no more than the pass depth or relief depth).",
             {remedy("Set finishing allowance",
                     {P::allowance, 5, 4.99, 0, kInclusive, 4.99, kSetting, CutterSlot::finishing})})},
      {"negative floor allowance with finishing on",
       [](Job& j) { j.settings.finishPass = true, j.settings.finishFloorAllowance = -1; },
       issue(C::invalidAllowance,
             "Finishing allowance must be between 0 and 2.000 mm (no more than the pass depth or relief depth).",
             {remedy("Set finishing allowance", {P::allowance, kNone, 1, 0, kInclusive, 2, kSetting})})},
      {"NaN pocket allowance with finishing off", [](Job& j) { j.settings.pocketFloorAllowance = kNaN; },
       issue(C::invalidAllowance, "Finishing allowance must be a finite, non-negative number.",
             {remedy("Reset finishing allowance", {P::allowance, kNone, 0, 0, kInclusive, kNone, kSetting})})},
      {"resolution 0.05 ends the run", [](Job& j) { j.relief->resolution = 0.05; },
       issue(C::reliefTooLarge, "Relief surface resolution must be between 0.1 and 10 mm.",
             {remedy("Set surface resolution", {P::resolution, 0.05, 0.1, 0.1, kInclusive, 10, kSetting})}),
       {kSamples, "Relief toolpath"}},
      {"definition out of its own range ends the run",
       [](Job& j) { j.relief->definition.distortion = 2, j.relief->resolution = 0.2; },
       issue(C::invalidReliefDefinition, "Relief distortion must be between 0 and 1. Edit the relief in Studio."),
       {kSamples, "Relief toolpath"}},
      {"1,502,501 height samples", [](Job& j) { j.relief->resolution = 0.2; },
       issue(C::reliefTooLarge,
             "A 300 x 200 mm relief at 0.2 mm resolution needs 1502501 height samples (limit 1500000). Increase "
             "the surface resolution spacing.",
             {remedy("Increase resolution spacing", {P::resolution, 0.2, 0.21, 0.21, kInclusive, 10, kSetting})})},
      {"1201 x 801 height samples fit", [](Job& j) { j.relief->resolution = 0.25; }, std::nullopt, {kSamples}},
      {"2000 mm square at 1 mm",
       [](Job& j) {
         j.relief->width = j.relief->height = 2000;
         j.settings.material.width = j.settings.material.height = 2000;
         j.relief->resolution = 1;
       },
       issue(C::reliefTooLarge,
             "A 2000 x 2000 mm relief at 1 mm resolution needs 4004001 height samples (limit 1500000). Increase "
             "the surface resolution spacing.",
             {remedy("Increase resolution spacing", {P::resolution, 1, 1.64, 1.64, kInclusive, 10, kSetting})})},
      {"a thousand depth passes",
       [](Job& j) { j.relief->depth = 10, j.settings.maxDepthPerPass = 0.01; },
       issue(C::invalidPassDepth,
             "Relief pass depth of 0.01 mm needs more than 500 depth passes. Increase the pass depth.",
             {remedy("Increase pass depth", {P::passDepth, 0.01, 0.03, 0.03, kInclusive, kNone, kSetting})})},
      {"pattern finishing grid of a one-tool relief",
       [](Job& j) { j.relief->strategy = ReliefStrategy::pattern; },
       issue(C::reliefTooLarge,
             "Pattern finishing at 1 mm stepover is too detailed for this 300 x 200 mm relief. Increase the "
             "stepover or switch to parallel finishing.",
             {remedy("Increase stepover", {P::stepover, 1, 1.61, 1.61, kInclusive, 3, kSetting})}),
       {"Relief toolpath"}},
      {"pattern grid skips the roughing pass",
       [](Job& j) {
         add_finishing(j);
         j.relief->strategy = ReliefStrategy::pattern;
         j.settings.tool.stepover = 1;
       },
       issue(C::reliefTooLarge,
             "Pattern finishing at 1 mm stepover is too detailed for this 300 x 200 mm relief. Increase the "
             "stepover or switch to parallel finishing."),  // not even the 1.5 mm cap fits: no remedy
       {"Roughing"}},
      {"the one-tool estimate counts an extra pass", [](Job& j) { j.relief->resolution = 0.26; },
       issue(C::reliefTooLarge,
             "Relief toolpath for this 300 x 200 mm relief exceeds the generation budget. Increase the stepover, "
             "pass depth or resolution spacing.",
             {remedy("Increase stepover", {P::stepover, 1, 1.01, 1.01, kInclusive, 3, kSetting}),
              remedy("Increase pass depth", {P::passDepth, 2, 2.5, 2.5, kInclusive, kNone, kSetting}),
              remedy("Increase resolution spacing", {P::resolution, 0.26, 0.27, 0.27, kInclusive, 10, kSetting})})},
      {"the same passes of two tools fit",
       [](Job& j) { add_finishing(j), j.relief->resolution = 0.26; }, std::nullopt,
       {"Roughing toolpath", "Finishing toolpath"}},
      {"a stepover over its cap is left to the stepover check",
       [](Job& j) { j.settings.pocketStepover = 3.5, j.relief->resolution = 0.26; }, std::nullopt,
       {"Relief toolpath"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job = valid_relief_job();
    c.adjust(job);
    const std::vector<SetupIssue> issues = run(job);
    for (const SetupIssue& i : issues) {
      for (const std::string& prefix : c.absent) EXPECT_FALSE(starts_with(i.message, prefix)) << i.message;
    }
    if (!c.expected) continue;
    const auto same_code_and_text = [&](const SetupIssue& i) {
      return i.code == c.expected->code && i.message == c.expected->message;
    };
    ASSERT_EQ(std::count_if(issues.begin(), issues.end(), same_code_and_text), 1);
    EXPECT_EQ(*std::find_if(issues.begin(), issues.end(), same_code_and_text), *c.expected);
  }
}

// The reader's own words, with the position, reach the user.
TEST(ReliefPreflight, UnreadableDefinitionCarriesTheReadersPosition) {
  const std::string text = "{\"version\": 1,\n  \"width\": }";
  const Result<ReliefSpec> read = read_relief_spec_json(text);
  ASSERT_FALSE(read);
  const PreflightReport report = preflight_job(valid_relief_job().settings, text);
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0], issue(C::invalidReliefDefinition, "The relief definition could not be read: " +
                                                                    read.error() + ". Re-open it in Studio."));
  EXPECT_NE(read.error().find("line 2"), std::string::npos) << read.error();
}

}  // namespace
}  // namespace carvolane
