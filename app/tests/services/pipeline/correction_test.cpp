/*
 * Checks how blocking preflight issues become a correction the user can fill in, and how a
 * corrected value is written back into the generator settings. The correction tests build reports
 * from small helpers, turn them into a GenerationCorrection and inspect the fields it offers for
 * the chosen remedies. The writer tests apply single parameters to default settings and look at
 * which members change, or at the error when a value is refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/generation_correction.hpp"

namespace carvolane::app {
namespace {

ParamChange change(SettingParam param, double minimum, bool exclusive, std::optional<double> maximum,
                   std::optional<double> suggested = std::nullopt, CutterSlot slot = CutterSlot::primary) {
  ParamChange c;
  c.slot = slot;
  c.param = param;
  c.minimum = minimum;
  c.minimumExclusive = exclusive;
  c.maximum = maximum;
  c.suggestedValue = suggested;
  return c;
}

// The issue code is the same for every issue built here; the tests tell issues apart by severity,
// message and remedies.
SetupIssue issue(IssueSeverity severity, std::string message, std::vector<Remedy> remedies = {}) {
  return SetupIssue{IssueCode::invalidPassDepth, severity, std::move(message), std::move(remedies)};
}

TEST(CorrectionTest, AdvisoryOnlyReportGivesNoCorrection) {
  PreflightReport report{{issue(IssueSeverity::advisory, "Slow feed.")}};
  EXPECT_FALSE(GenerationCorrection::fromReport(report, 7).has_value());
}

TEST(CorrectionTest, BlockingIssuesKeepOrderAndJoinWithLineBreaks) {
  PreflightReport report{{issue(IssueSeverity::blocking, "A."), issue(IssueSeverity::advisory, "B."),
                          issue(IssueSeverity::blocking, "C.")}};
  const auto correction = GenerationCorrection::fromReport(report, 7);
  ASSERT_TRUE(correction);
  EXPECT_EQ(correction->revision, 7);
  EXPECT_EQ(correction->message(), "A.\nC.");
  // The issues carry no remedies, so the correction has a message but nothing to fix.
  EXPECT_TRUE(correction->fixable().empty());
}

TEST(CorrectionTest, MergedPassDepthBoundsAndHint) {
  // Two remedies of two issues touch the same field: the tighter bounds win,
  // and a suggestion outside them is dropped for the next one inside.
  const Remedy first{"Shallower", {change(SettingParam::passDepth, 0.1, true, 5.0, 4.0)}};
  const Remedy second{"Shallower still", {change(SettingParam::passDepth, 0.1, false, 3.0, 2.0)}};
  PreflightReport report{{issue(IssueSeverity::blocking, "Too deep.", {first}),
                          issue(IssueSeverity::blocking, "Too deep for the flutes.", {second})}};
  const auto correction = GenerationCorrection::fromReport(report, 1);
  ASSERT_TRUE(correction);
  // With no choices given, each issue uses its first remedy, so both pass depth changes end up in
  // one field.
  const std::vector<CorrectionField> fields = correction->fieldsFor({});
  ASSERT_EQ(fields.size(), 1u);
  // Both minimums are 0.1, and the exclusive one wins because it also rules out 0.1 itself. The
  // maximum is the smaller of 5.0 and 3.0, which puts the suggested 4.0 out of range and leaves
  // 2.0.
  EXPECT_TRUE(fields[0].minimumExclusive);
  EXPECT_EQ(fields[0].maximum, 3.0);
  EXPECT_EQ(fields[0].suggestedValue, 2.0);
  EXPECT_EQ(fields[0].rangeHint(), "Enter a value greater than 0.1 and at most 3.0.");
  EXPECT_FALSE(fields[0].accepts(0.1));
  EXPECT_TRUE(fields[0].accepts(3.0));
  // Comparisons with NaN are false, so a check that only looked for values outside the bounds
  // would let it through.
  EXPECT_FALSE(fields[0].accepts(std::nan("")));
}

TEST(CorrectionTest, ChoiceIndexIsClampedToTheRemedies) {
  const Remedy a{"a", {change(SettingParam::stepover, 0, false, std::nullopt)}};
  const Remedy b{"b", {change(SettingParam::feedRate, 1, false, std::nullopt, std::nullopt, CutterSlot::finishing)}};
  PreflightReport report{{issue(IssueSeverity::blocking, "x", {a, b})}};
  const auto correction = GenerationCorrection::fromReport(report, 1);
  ASSERT_TRUE(correction);
  EXPECT_EQ(correction->fieldsFor({}).at(0).param, SettingParam::stepover);
  // With two remedies the valid indices are 0 and 1: 9 becomes 1 and -3 becomes 0.
  EXPECT_EQ(correction->fieldsFor({9}).at(0).param, SettingParam::feedRate);
  EXPECT_EQ(correction->fieldsFor({-3}).at(0).param, SettingParam::stepover);
  EXPECT_EQ(correction->fieldsFor({9}).at(0).label(), "Finishing tool: XY feed rate");
  // An inclusive minimum reads "at least", and without a maximum the second half of the sentence
  // is left out.
  EXPECT_EQ(CorrectionField::fromChange(change(SettingParam::safeZ, 1, false, std::nullopt)).rangeHint(),
            "Enter a value at least 1.0.");
}

TEST(SetupParamWriterTest, WritesWhereTheFormPromises) {
  const GeneratorSettings base;
  auto allowance = SetupParamWriter::withSetupParam(base, SettingParam::allowance, 0.2);
  ASSERT_TRUE(allowance);
  // One parameter sets two members: the finishing and the pocket floor allowance must change
  // together.
  EXPECT_EQ(allowance->finishFloorAllowance, 0.2);
  EXPECT_EQ(allowance->pocketFloorAllowance, 0.2);
  auto resolution = SetupParamWriter::withSetupParam(base, SettingParam::resolution, 0.3);
  ASSERT_TRUE(resolution);
  // Resolution has no place in these settings, so the write succeeds and returns them unchanged.
  EXPECT_EQ(*resolution, base);
  auto shank = SetupParamWriter::withSetupParam(base, SettingParam::shankDiameter, 6.35);
  ASSERT_TRUE(shank);
  EXPECT_EQ(shank->tool.shaftDiameter, 6.35);
}

TEST(SetupParamWriterTest, SpringPassesRoundAndRefuseWhatAWordCannotHold) {
  struct Case {
    double value;
    // Empty means that the value must be refused.
    std::optional<std::uint32_t> passes;
  };
  // Rounding comes before the range check: 4294967295.4 rounds down to the largest 32-bit value
  // and passes, while -0.6 rounds to -1 and is refused. NaN, infinity and 1e300 must be caught
  // before the conversion, since converting a double that does not fit an integer type is
  // undefined in C++.
  const Case cases[] = {{2.5, 3u},
                        {2.49, 2u},
                        {4294967295.0, 4294967295u},
                        {4294967295.4, 4294967295u},
                        {4294967296.0, std::nullopt},
                        {1e300, std::nullopt},
                        {-0.6, std::nullopt},
                        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                        {std::numeric_limits<double>::infinity(), std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto written = SetupParamWriter::withSetupParam(GeneratorSettings{}, SettingParam::springPasses, c.value);
    // Stopping here on a mismatch keeps the branch below from reading an empty passes.
    ASSERT_EQ(written.ok(), c.passes.has_value());
    if (written) {
      EXPECT_EQ(written->finishSpringPasses, *c.passes);
    } else {
      EXPECT_EQ(written.error(), "Spring passes must be a whole number from 0 to 4294967295.");
    }
  }
}

TEST(SetupParamWriterTest, FinishingKeys) {
  EXPECT_EQ(finishingKeyFor(SettingParam::angle), "taper_angle");
  // The key "angle" belongs to the raster angle; the cutter's own angle goes under "taper_angle",
  // so swapping them would write a valid key with the wrong meaning.
  EXPECT_EQ(finishingKeyFor(SettingParam::rasterAngle), "angle");
  EXPECT_FALSE(finishingKeyFor(SettingParam::safeZ));
  EXPECT_EQ(SettingParamLabel::unit(SettingParam::spindleSpeed), "RPM");
  EXPECT_EQ(SettingParamLabel::label(SettingParam::maxCutDiameter), "Effective cutting diameter");
}

}  // namespace
}  // namespace carvolane::app
