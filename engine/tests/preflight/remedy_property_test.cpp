// Every remedy that the preflight offers must, once applied with any value that
// its bounds accept, clear the issue it was offered for.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "common/number_text.hpp"
#include "preflight_cases.hpp"

namespace carvolane {
namespace {

using namespace preflight_test;

// What the application's correction form does with an accepted value.
void apply(Job& job, const ParamChange& change, double value) {
  GeneratorSettings& s = job.settings;
  const bool finishing = change.slot == CutterSlot::finishing;
  // A vector job has no relief, and a relief may have no finishing part, so this must hold before
  // the next line dereferences both. A failed ASSERT leaves apply alone: the caller carries on
  // with the job unchanged.
  ASSERT_TRUE(!finishing || (job.relief && job.relief->finishing));
  Tool& tool = finishing ? job.relief->finishing->tool : s.tool;
  switch (change.param) {
    // Depth has two homes: a job with a relief gets it in the relief, any other job in
    // engraveDepth. The cutter slot plays no part here.
    case SettingParam::cutDepth:
      if (job.relief) job.relief->depth = value;
      else s.engraveDepth = value;
      return;
    case SettingParam::materialThickness: s.material.thickness = value; return;
    case SettingParam::safeZ: s.material.safeZ = value; return;
    case SettingParam::passDepth:
      if (finishing) job.relief->finishing->pass_depth = value;
      else s.maxDepthPerPass = value;
      return;
    case SettingParam::stepover:
      if (finishing) job.relief->finishing->stepover = value;
      else s.pocketStepover = value;
      return;
    case SettingParam::diameter: tool.diameter = value; return;
    case SettingParam::fluteLength: tool.fluteLength = value; return;
    case SettingParam::shankDiameter: tool.shaftDiameter = value; return;
    case SettingParam::feedRate: tool.feedRate = value; return;
    case SettingParam::plungeRate: tool.plungeRate = value; return;
    case SettingParam::spindleSpeed: tool.spindleSpeed = value; return;
    case SettingParam::spindleDelay: tool.spindleDelay = value; return;
    case SettingParam::angle:
      tool.angle = value;
      if (finishing) {
        // The finishing part's side angle decides the kind of its cutter.
        job.relief->finishing->taper_angle = value;
        // An angle of 0 makes a plain ball nose and anything above it a tapered one, so
        // tool.angle, taper_angle and toolType have to change together or the cutter would
        // contradict itself.
        tool.toolType = value > 0 ? ToolType::taperedBallNose : ToolType::ballNose;
      }
      return;
    case SettingParam::cornerRadius: tool.cornerRadius = value; return;
    case SettingParam::flatDiameter: tool.flatDiameter = value; return;
    case SettingParam::maxCutDiameter: tool.maxCutDiameter = value; return;
    case SettingParam::rasterAngle:
      if (finishing) job.relief->finishing->angle = value;
      else s.pocketRasterAngle = value;
      return;
    case SettingParam::finishFeedRate: s.finishFeedRate = value; return;
    case SettingParam::leadInLength: s.leadInLength = value; return;
    case SettingParam::scaleFactor: s.scaleFactor = value; return;
    case SettingParam::materialWidth: s.material.width = value; return;
    case SettingParam::materialHeight: s.material.height = value; return;
    case SettingParam::inlayClearance: s.inlayClearance = value; return;
    // Goes to the settings' own tool, not through the tool reference, so the slot has no effect.
    // The stepover case above writes pocketStepover or the finishing stepover instead.
    case SettingParam::roughingStepover: s.tool.stepover = value; return;
    case SettingParam::allowance:
      // The correction form writes both floor allowances of the settings.
      if (finishing) {
        job.relief->finishing->allowance = value;
      } else {
        s.finishFloorAllowance = value;
        s.pocketFloorAllowance = value;
      }
      return;
    case SettingParam::resolution:
      ASSERT_TRUE(job.relief.has_value());
      job.relief->resolution = value;
      return;
    // The cast drops the fraction: a middle candidate of 2.5 is stored as 2 passes.
    case SettingParam::springPasses: s.finishSpringPasses = static_cast<std::uint32_t>(value); return;
  }
  // Each case returns, so only a param without a case gets here. A new SettingParam that a remedy
  // can offer needs a case above.
  FAIL() << "no vector or relief job setting for param " << static_cast<int>(change.param);
}

// The minimum may be exclusive, the maximum is inclusive, and a missing maximum means no upper
// limit. With an exclusive minimum of 0, the value 0 is refused and 0.001 passes. Infinity has to
// be turned away first, since it would pass an open upper end.
bool accepted(const ParamChange& c, double v) {
  if (!std::isfinite(v)) return false;
  if (c.minimumExclusive ? !(v > c.minimum) : !(v >= c.minimum)) return false;
  return !c.maximum || v <= *c.maximum;
}

// The suggestion and the edges and middle of the accepted range.
std::vector<double> candidates(const ParamChange& c) {
  std::vector<double> values;
  if (c.suggestedValue) values.push_back(*c.suggestedValue);
  if (c.maximum) values.push_back(*c.maximum);
  if (!c.minimumExclusive) values.push_back(c.minimum);
  // Without a maximum there is no middle, so one above the minimum is taken: bounds 0 to 10 give
  // 5, a bare minimum of 0 gives 1.
  values.push_back(c.maximum ? (c.minimum + *c.maximum) / 2 : c.minimum + 1);
  // Bounds that contradict each other, such as a minimum of 5 with a maximum of 3, filter out
  // every value; check_remedies_clear reports the empty list.
  std::vector<double> kept;
  for (double v : values) {
    if (accepted(c, v)) kept.push_back(v);
  }
  return kept;
}

// An issue is the same when its code and its remedies' targets are: the
// message may carry the changed value.
using Identity = std::tuple<IssueCode, std::vector<std::tuple<std::string, CutterSlot, SettingParam>>>;
// Targets keep the order of the remedies and their changes, so the same targets in another order
// count as another issue. An issue without remedies is known by its code alone.
Identity identity(const SetupIssue& issue) {
  std::vector<std::tuple<std::string, CutterSlot, SettingParam>> targets;
  for (const Remedy& r : issue.remedies) {
    for (const ParamChange& c : r.changes) targets.emplace_back(r.label, c.slot, c.param);
  }
  return {issue.code, targets};
}

// Applies every accepted value of every remedy of the job's report; the count
// of values tried.
std::size_t check_remedies_clear(const Job& job) {
  std::size_t applied = 0;
  for (const SetupIssue& issue : run(job)) {
    SCOPED_TRACE(issue.message);
    EXPECT_EQ(issue.severity, IssueSeverity::blocking);
    for (const Remedy& remedy : issue.remedies) {
      SCOPED_TRACE(remedy.label);
      EXPECT_EQ(remedy.changes.size(), 1u);
      // EXPECT with a continue, because ASSERT needs a void function and this one returns a count.
      // apply takes a single change, so a remedy with none or several cannot be tried.
      if (remedy.changes.size() != 1) continue;
      const ParamChange& change = remedy.changes[0];
      // candidates silently drops a suggestion outside its bounds, so that mistake has to be
      // caught here.
      if (change.suggestedValue) {
        EXPECT_TRUE(accepted(change, *change.suggestedValue));
      }
      const std::vector<double> values = candidates(change);
      EXPECT_FALSE(values.empty()) << "a remedy whose bounds accept nothing";
      for (double value : values) {
        SCOPED_TRACE("value " + text::shortest(value));
        // Each value starts from a new copy of the failing job, so a correction is judged alone
        // and not on top of an earlier one.
        Job fixed = job;
        apply(fixed, change, value);
        // Other issues may appear after the change; the test fails only if the one the remedy was
        // offered for is still reported.
        for (const SetupIssue& after : run(fixed)) {
          EXPECT_NE(identity(after), identity(issue)) << after.message;
        }
        ++applied;
      }
    }
  }
  return applied;
}

TEST(RemedyProperty, EveryAcceptedRemedyValueClearsItsIssue) {
  std::size_t applied = 0;
  for (const PreflightCase& c : failing_cases()) {
    SCOPED_TRACE(c.name);
    applied += check_remedies_clear(make_job(c));
  }
  // Without this the test would pass when no case offers a remedy.
  EXPECT_GT(applied, 0u);
}

TEST(RemedyProperty, ReliefEdgeRemediesClearTheirIssues) {
  std::size_t applied = 0;
  for (const ReliefEdgeCase& c : relief_edge_cases()) {
    SCOPED_TRACE(c.name);
    Job job = valid_relief_job();
    c.adjust(job);
    applied += check_remedies_clear(job);
  }
  EXPECT_GT(applied, 0u);
}

}  // namespace
}  // namespace carvolane
