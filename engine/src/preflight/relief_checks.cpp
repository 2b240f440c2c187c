/*
 * Reads a relief definition into the plain values that preflight needs, then judges them against
 * ranges and generation budgets. check_relief_machining drives the checks on one shared
 * PreflightRun: the value checks come first and append issues to it, then gates on dimensions,
 * resolution and definition decide whether the size budgets can be worked out at all. The budget
 * stage describes the job as one or two passes, compares sample counts, depth levels and work
 * estimates with fixed limits, and searches by bisection for the smallest change to a single
 * setting that fits. The value found becomes the lower bound of the remedy.
 */
#include "preflight/relief_checks.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "cam/relief/counts.hpp"
#include "cam/relief/job.hpp"
#include "cam/relief/planner/budget.hpp"
#include "common/number_text.hpp"
#include "types/relief.hpp"

namespace carvolane {

Result<ReliefFacts> read_relief_facts(const std::string& definition, const GeneratorSettings& settings) {
  Result<ReliefSpec> spec = read_relief_spec_json(definition);
  if (!spec) return spec.failure();
  ReliefFacts facts;
  facts.width = spec->width;
  facts.height = spec->height;
  facts.depth = spec->depth;
  facts.resolution = spec->resolution;
  facts.strategy = spec->strategy;
  if (const std::optional<FinishingSpec>& part = spec->finishing) {
    facts.finishing = ReliefFinishingCutter{relief_finishing_tool(*part, settings.tool),
                                            part->stepover,
                                            part->pass_depth,
                                            part->angle,
                                            part->taper_angle,
                                            part->allowance};
  }
  // This moves the spec out of the result, so it must follow the copies above; spec and the
  // finishing part may not be read after it.
  facts.definition = std::move(spec).value();
  return facts;
}

namespace {

// The ranges a relief definition is read with, so that preflight, the
// reader and the application's fields agree.
constexpr double kMinStepover = kReliefStepoverRange.min;
constexpr double kMaxStepover = kReliefStepoverRange.max;
constexpr double kMaxRoughingStepover = kReliefRoughingStepoverRange.max;
// The automatic roughing stepover, as a share of the roughing cutter.
constexpr double kAutoRoughingShare = 0.375;
constexpr double kRoughingCapShare = 0.9;
constexpr double kFullTurn = kReliefAngleRange.max;
constexpr double kAllowanceBelowDepth = 0.01;
constexpr double kMinResolution = kReliefResolutionRange.min;
constexpr double kMaxResolution = kReliefResolutionRange.max;
constexpr double kDefaultResolution = 0.5;
constexpr double kMinReliefDepth = 0.1;
constexpr double kMaxReliefDepth = 50.0;
constexpr double kNearZeroAllowance = 1e-9;

// The engine's fixed budgets of one relief generation.
constexpr std::uint64_t kMaxSamples = 1'500'000;
constexpr std::uint64_t kMaxLevels = 500;
constexpr double kMaxEstimate = kReliefWorkEstimateBudget;
// Lets a stepover that sits on its cap, but differs from it by floating-point rounding, still be
// judged against the budgets.
constexpr double kCapTolerance = 1e-6;
// Sixty halvings shrink the search interval by a factor of about 10^18, finer than a double can
// resolve for ordinary millimetre values, so the loop needs no test for convergence.
constexpr int kBisectionSteps = 60;

// Fills in everything except suggestedValue. Callers set that only when they have a usable value,
// so a remedy without one leaves the input to the user. An empty maximum means that there is no
// upper bound.
ParamChange change(CutterSlot slot, SettingParam param, std::optional<double> current, double minimum,
                   std::optional<double> maximum, bool exclusive = false, bool physical = false) {
  ParamChange c;
  c.slot = slot;
  c.param = param;
  c.currentValue = current;
  c.minimum = minimum;
  c.maximum = maximum;
  c.minimumExclusive = exclusive;
  c.isPhysicalDimension = physical;
  return c;
}

// The largest roughing stepover accepted, and whether the automatic one, stored as 0, may be used.
// check_roughing_stepover and budget_passes work from the same bounds, so they agree on the cap.
struct Roughing {
  double upper = kMaxRoughingStepover;  // U
  bool automatic_fits = true;
};

// With a separate finishing cutter, a 6 mm roughing cutter is capped at 5.4 mm and its automatic
// stepover is 2.25 mm. A 0.2 mm cutter would get 0.075 mm, under the 0.1 mm minimum, so automatic
// does not fit. Without a finishing cutter automatic_fits stays true, and the diameter lowers the
// cap for the parallel strategy only. An unusable diameter leaves the fixed range in place.
Roughing roughing_bounds(const PreflightRun& run) {
  const double d = run.settings.tool.diameter;
  Roughing r;
  if (run.relief->finishing) {
    r.upper = kMaxStepover;
    if (is_positive(d)) {
      r.upper = std::min(kRoughingCapShare * d, kMaxStepover);
      const double automatic = kAutoRoughingShare * d;
      r.automatic_fits = automatic >= kMinStepover && automatic <= kMaxStepover;
    }
  } else if (run.relief->strategy == ReliefStrategy::parallel && is_positive(d)) {
    r.upper = std::min(kRoughingCapShare * d, kMaxRoughingStepover);
  }
  return r;
}

// min(tip radius, 10) of a cutter, 0 when it has none.
double tip_cap(const Tool& tool) {
  // A result of 0 makes check_budget_pass skip the pass, since a stepover worth judging then lies
  // above its cap.
  if (tool.toolType == ToolType::taperedBallNose) {
    return tool.cornerRadius && is_positive(*tool.cornerRadius) ? std::min(*tool.cornerRadius, kMaxStepover) : 0.0;
  }
  return is_positive(tool.diameter) ? std::min(tool.diameter / 2, kMaxStepover) : 0.0;
}

void check_tip_stepover(PreflightRun& run) {
  // The last entry is the finishing cutter if there is one, else the primary. The list is never
  // empty, so back() is valid.
  const PreflightCutter& cutter = run.cutters.back();
  const Tool& tool = cutter.tool;
  double radius = 0;
  if (tool.toolType == ToolType::taperedBallNose) {
    // Without a tip radius there is nothing to compare the stepover with. The negated comparison
    // also catches NaN.
    if (!tool.cornerRadius || !(*tool.cornerRadius > 0)) return;
    radius = *tool.cornerRadius;
  } else {
    if (!(tool.diameter > 0)) return;
    radius = tool.diameter / 2;
  }
  const double upper = std::min(radius, kMaxStepover);
  const double s = cutter.stepover;
  if (std::isfinite(s) && s >= kMinStepover && s <= upper) return;
  std::vector<Remedy> remedies;
  // A tip radius below the minimum stepover, such as 0.04 mm, leaves an empty range. The issue is
  // then reported without a remedy, because no stepover can suit that cutter.
  if (upper >= kMinStepover) {
    ParamChange c = change(cutter.slot, SettingParam::stepover, current_value(s), kMinStepover, upper);
    // For a 3 mm tip radius, a stepover of 4 becomes 3 and a NaN becomes 1.5. The outer max
    // matters for tiny tips: with an upper bound of 0.15, half of it is 0.075, which is raised to
    // the 0.1 minimum.
    const double suggested = std::max(std::isfinite(s) ? std::clamp(s, kMinStepover, upper) : upper / 2, kMinStepover);
    if (!std::isinf(suggested) && suggested <= upper) c.suggestedValue = suggested;
    remedies.push_back(single_change_remedy("Set stepover", c));
  }
  push_formatted_issue(run.issues, IssueCode::invalidStepover,
                       std::string(slot_display_name(cutter.slot)) + " stepover must be between " +
                           text::shortest(kMinStepover) + " mm and the " + text::fixed(radius, 3) +
                           " mm tip radius (at most " + text::shortest(kMaxStepover) + " mm).",
                       std::move(remedies));
}

void check_spring_passes(PreflightRun& run) {
  const std::uint32_t passes = run.settings.finishSpringPasses;
  // The count is unsigned, so only the upper limit needs a test.
  if (passes <= kMaxFinishSpringPasses) return;
  ParamChange c = change(CutterSlot::primary, SettingParam::springPasses, static_cast<double>(passes), 0,
                         static_cast<double>(kMaxFinishSpringPasses));
  c.suggestedValue = static_cast<double>(kMaxFinishSpringPasses);
  push_formatted_issue(
      run.issues, IssueCode::invalidMachiningSetting,
      "Relief finishing supports at most " + std::to_string(kMaxFinishSpringPasses) + " spring passes.",
      {single_change_remedy("Reduce spring passes", c)});
}

// Needs a relief with a finishing part, which the caller tests for. The three values are judged
// independently, so one call can report up to three issues.
void check_finishing_part(PreflightRun& run) {
  const ReliefFinishingCutter& part = *run.relief->finishing;
  if (!std::isfinite(part.angle) || std::fabs(part.angle) > kFullTurn) {
    ParamChange c =
        change(CutterSlot::finishing, SettingParam::rasterAngle, current_value(part.angle), -kFullTurn, kFullTurn);
    // The remainder keeps the direction and the sign: with a limit of 360, 450 becomes 90 and -450
    // becomes -90. A non-finite angle has no direction to keep and becomes 0.
    c.suggestedValue = std::isfinite(part.angle) ? std::fmod(part.angle, kFullTurn) : 0.0;
    const std::string turn = text::shortest(kFullTurn);
    push_formatted_issue(run.issues, IssueCode::invalidMachiningSetting,
                         "Finishing raster angle must be between -" + turn + "° and " + turn + "°.",
                         {single_change_remedy("Set raster angle", c)});
  }
  if (!is_non_negative(part.taper_angle)) {
    // The side angle is a dimension of the real cutter, so the change is marked physical and
    // carries no suggested value.
    ParamChange c = change(CutterSlot::finishing, SettingParam::angle, current_value(part.taper_angle), 0,
                           kMaxTaperSideAngle, false, true);
    push_setup_issue(run.issues, IssueCode::invalidToolGeometry,
                     "Finishing tool side angle must be 0 (ball nose) or between 0° and 45°.",
                     {single_change_remedy("Enter side angle", c)});
  }
  if (!is_positive(part.pass_depth)) {
    ParamChange c =
        change(CutterSlot::finishing, SettingParam::passDepth, current_value(part.pass_depth), 0, std::nullopt, true);
    // Starts from half the cutter diameter, or 1 mm when the diameter is unusable, and goes no
    // deeper than the relief: a 6 mm cutter in a 2 mm deep relief gets 2 mm instead of 3.
    double suggested = is_positive(part.tool.diameter) ? part.tool.diameter / 2 : 1.0;
    if (is_positive(run.targetDepth)) suggested = std::min(suggested, run.targetDepth);
    if (is_positive(suggested)) c.suggestedValue = suggested;
    push_setup_issue(run.issues, IssueCode::invalidPassDepth, "Finishing tool pass depth must be greater than 0 mm.",
                     {single_change_remedy("Set finishing pass depth", c)});
  }
}

// A stepover of 0 asks for the automatic one, so it fails only when automatic does not fit the
// cutter. Any other value must lie between the minimum and the cap. The remedy offers 0 where
// automatic fits, and the largest allowed stepover otherwise: a 0.2 mm cutter set to 0 is offered
// 0.18 mm.
void check_roughing_stepover(PreflightRun& run, const Roughing& bounds) {
  const double v = run.settings.tool.stepover;
  const bool bad = !is_non_negative(v) || (v != 0 && !(v >= kMinStepover && v <= bounds.upper));
  const bool automatic_unfit = v == 0 && !bounds.automatic_fits;
  if (!bad && !automatic_unfit) return;
  const std::string upper = text::fixed(bounds.upper, 3);
  if (bad && bounds.automatic_fits) {
    ParamChange c = change(CutterSlot::primary, SettingParam::roughingStepover, current_value(v), 0, bounds.upper);
    c.suggestedValue = 0.0;
    push_formatted_issue(run.issues, IssueCode::invalidRoughingStepover,
                         "Roughing stepover must be 0 (automatic) or between 0.1 and " + upper + " mm.",
                         {single_change_remedy("Use automatic roughing stepover", c)});
    return;
  }
  ParamChange c =
      change(CutterSlot::primary, SettingParam::roughingStepover, current_value(v), kMinStepover, bounds.upper);
  // A very small cutter can have its cap below the minimum, as 0.1 mm does with 0.09 mm; no value
  // is suggested then.
  if (bounds.upper >= kMinStepover) c.suggestedValue = bounds.upper;
  push_formatted_issue(run.issues, IssueCode::invalidRoughingStepover,
                       "Automatic roughing stepover does not suit this cutter. Set a roughing stepover between "
                       "0.1 and " +
                           upper + " mm.",
                       {single_change_remedy("Set roughing stepover", c)});
}

void push_reset_allowance(PreflightRun& run) {
  // The current value stays empty because either of the two floor allowances, or both, may be the
  // bad one.
  ParamChange c = change(CutterSlot::primary, SettingParam::allowance, std::nullopt, 0, std::nullopt);
  c.suggestedValue = 0.0;
  push_setup_issue(run.issues, IssueCode::invalidAllowance,
                   "Finishing allowance must be a finite, non-negative number.",
                   {single_change_remedy("Reset finishing allowance", c)});
}

// First settles which allowance applies, then holds it to a limit. A separate finishing part
// brings its own; otherwise the job's floor allowances count, and only while a finishing pass is
// on. Unusable job allowances are reported even when no finishing would read them. A depth that is
// not positive ends the check, as no limit can be drawn from it.
void check_allowance(PreflightRun& run) {
  const double depth = run.targetDepth;
  if (!(depth > 0)) return;
  const GeneratorSettings& s = run.settings;
  const double a_floor = s.finishFloorAllowance;
  const double b_floor = s.pocketFloorAllowance;
  const bool settings_fine = is_non_negative(a_floor) && is_non_negative(b_floor);
  const bool finishing_on = s.finishPass || s.pocketFinishPass;
  const bool part = run.relief->finishing.has_value();
  double a = 0;
  if (part) {
    if (!settings_fine) push_reset_allowance(run);
    a = run.relief->finishing->allowance;
  } else if (settings_fine) {
    if (!finishing_on) return;
    // The finish allowance wins unless it is practically zero: 0.2 and 0.5 give 0.2, while 0 and
    // 0.3 give 0.3.
    a = std::max(std::fabs(a_floor) > kNearZeroAllowance ? a_floor : b_floor, 0.0);
  } else {
    if (!finishing_on) {
      push_reset_allowance(run);
      return;
    }
    // NaN fails the range test below on purpose, so the bad setting is reported there with a limit
    // and a suggestion.
    a = std::nan("");
  }
  // The NaN case is handled first because std::min would return the NaN here. With a 3 mm pass
  // depth and a 5 mm relief the limit is 3 mm.
  const double limit = std::isnan(s.maxDepthPerPass) ? depth : std::min(s.maxDepthPerPass, depth);
  if (!std::isfinite(limit)) return;
  // A separate finishing part must also stay strictly below the relief depth, since an allowance
  // equal to it would leave roughing nothing to cut. The upper end shown is therefore 0.01 mm less
  // than the depth: 1.99 mm for a 2 mm relief with a deeper pass depth.
  if (a >= 0 && a <= limit && (!part || a < depth)) return;
  const double shown = part ? std::min(limit, depth - kAllowanceBelowDepth) : limit;
  const double upper = std::max(shown, 0.0);
  ParamChange c =
      change(part ? CutterSlot::finishing : CutterSlot::primary, SettingParam::allowance, current_value(a), 0, upper);
  // An allowance that is too large drops to the upper end, while a negative or NaN one becomes
  // half of it: with a limit of 2, 5 gives 2 and -1 gives 1.
  const double suggested = std::max(a >= 0 ? std::min(a, shown) : shown / 2, 0.0);
  if (!std::isinf(suggested) && suggested <= upper) c.suggestedValue = suggested;
  push_formatted_issue(run.issues, IssueCode::invalidAllowance,
                       "Finishing allowance must be between 0 and " + text::fixed(shown, 3) +
                           " mm (no more than the pass depth or relief depth).",
                       {single_change_remedy("Set finishing allowance", c)});
}

// Whether the resolution was usable; the size checks need it.
bool check_resolution(PreflightRun& run) {
  const double r = run.relief->resolution;
  if (std::isfinite(r) && r >= kMinResolution && r <= kMaxResolution) return true;
  ParamChange c =
      change(CutterSlot::primary, SettingParam::resolution, current_value(r), kMinResolution, kMaxResolution);
  // A finite value moves to the nearer end of the range; NaN and infinities have no nearer end and
  // take the default.
  c.suggestedValue = std::isfinite(r) ? std::clamp(r, kMinResolution, kMaxResolution) : kDefaultResolution;
  push_formatted_issue(run.issues, IssueCode::reliefTooLarge,
                       "Relief surface resolution must be between " + text::shortest(kMinResolution) + " and " +
                           text::shortest(kMaxResolution) + " mm.",
                       {single_change_remedy("Set surface resolution", c)});
  return false;
}

// The definition judged with the values the other checks read, its depth and
// allowance held to what its own ranges allow so they are not reported twice.
bool check_definition(PreflightRun& run) {
  const ReliefFacts& facts = *run.relief;
  // Works on a copy, so the clamped depth and allowance never reach run.relief.
  ReliefSpec copy = facts.definition;
  copy.width = facts.width;
  copy.height = facts.height;
  copy.depth = std::clamp(facts.depth, kMinReliefDepth, kMaxReliefDepth);
  copy.resolution = facts.resolution;
  copy.strategy = facts.strategy;
  copy.job_allowance = std::min(copy.job_allowance, std::max(copy.depth, kMinReliefDepth));
  const Status valid = validate_relief_definition(copy);
  if (valid) return true;
  push_formatted_issue(run.issues, IssueCode::invalidReliefDefinition, valid.error() + ". Edit the relief in Studio.",
                       {});
  return false;
}

// ---- Size and budget ----

struct BudgetPass {
  const char* name;
  double stepover;
  double cap;
  double pass_depth;
  // Levels added on top of those that the pass depth gives; budget_passes sets 1 for a
  // single-cutter relief and 0 for two cutters.
  std::uint64_t extra;
  SettingParam param;
  CutterSlot slot;
  bool pattern_sampled;  // finishing passes sample the pattern grid
};

struct Panel {
  double width, height, depth, resolution, diagonal;
};

// Counts both ends of the axis: 100 mm at 0.5 mm gives 200 steps and 201 samples. A partial last
// step counts as a whole one. Saturating arithmetic keeps a huge count at the top of its range,
// where wrapping could turn it into a small one that passes the budget.
std::uint64_t axis_count(double length, double spacing) {
  return relief_saturating_add(relief_saturating_count(std::ceil(length / spacing)), 1);
}

std::uint64_t samples(const Panel& p, double spacing) {
  return relief_saturating_mul(axis_count(p.width, spacing), axis_count(p.height, spacing));
}

// The planners' own estimate, so that what preflight passes generates.
double estimate(const Panel& p, double stepover, double pass_depth, double resolution, std::uint64_t extra) {
  return relief_work_estimate(relief_saturating_add(relief_level_count(p.depth, pass_depth), extra), p.width, p.height,
                              stepover, resolution);
}

// The smallest value in [low, limit] that meets a budget, rounded up to
// hundredths where that still meets it and stays within the limit, so the
// suggestion reads well; nothing when even the limit misses the budget.
template <class Holds>
std::optional<double> bisect(double low, double limit, Holds holds) {
  // The limit is the largest value allowed and holds is expected to stay true once it becomes true
  // as the value grows. If the limit fails, nothing below it can pass.
  if (!holds(limit)) return std::nullopt;
  // high starts at a value that passed and moves only to others that pass, so whatever is returned
  // meets the budget.
  double high = limit;
  for (int i = 0; i < kBisectionSteps; ++i) {
    const double mid = (low + high) / 2;
    (holds(mid) ? high : low) = mid;
  }
  const double rounded = std::ceil(high * 100) / 100;
  return rounded <= limit && holds(rounded) ? rounded : high;
}

// The value found is also the lower bound of the change, so the offered range leaves out finer
// spacings that would miss the budget again. The stepover and pass depth remedies below work the
// same way.
Remedy resolution_remedy(double current, double found) {
  ParamChange c = change(CutterSlot::primary, SettingParam::resolution, current_value(current), found, kMaxResolution);
  if (std::isfinite(found) && found <= kMaxResolution) c.suggestedValue = found;
  return single_change_remedy("Increase resolution spacing", c);
}

Remedy stepover_remedy(CutterSlot slot, SettingParam param, double current, double cap, double found) {
  ParamChange c = change(slot, param, current_value(current), found, cap);
  if (std::isfinite(found) && found <= cap) c.suggestedValue = found;
  return single_change_remedy("Increase stepover", c);
}

Remedy pass_depth_remedy(CutterSlot slot, double current, double found) {
  ParamChange c = change(slot, SettingParam::passDepth, current_value(current), found, std::nullopt);
  if (std::isfinite(found)) c.suggestedValue = found;
  return single_change_remedy("Increase pass depth", c);
}

// Without a finishing part one cutter does the whole relief, so a single pass uses the pocket
// stepover, as the primary slot in start_preflight_run does. With a part, roughing and finishing
// are judged apart, with their own cap, pass depth and setting to correct.
std::vector<BudgetPass> budget_passes(const PreflightRun& run, const Roughing& bounds) {
  const GeneratorSettings& s = run.settings;
  const std::optional<ReliefFinishingCutter>& part = run.relief->finishing;
  if (!part) {
    return {{"Relief", s.pocketStepover, tip_cap(s.tool), s.maxDepthPerPass, 1, SettingParam::stepover,
             CutterSlot::primary, true}};
  }
  // Automatic has to be replaced by its real stepover, 2.25 mm for a 6 mm cutter, because
  // check_budget_pass skips a stepover of 0. The share must match the one in roughing_bounds.
  const double roughing = s.tool.stepover == 0 ? kAutoRoughingShare * s.tool.diameter : s.tool.stepover;
  return {{"Roughing", roughing, bounds.upper, s.maxDepthPerPass, 0, SettingParam::roughingStepover,
           CutterSlot::primary, false},
          {"Finishing", part->stepover, tip_cap(part->tool), part->pass_depth, 0, SettingParam::stepover,
           CutterSlot::finishing, true}};
}

// A value as a user would type it: as written when it has at most six
// significant digits, else to three (a computed 0.7116178749862878 reads 0.712).
std::string typed_number(double value) {
  if (!std::isfinite(value) || value == 0) return text::shortest(value);
  const auto rounded = [value](int digits) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    // to_chars writes no terminating null, so its end pointer bounds the parse. back starts as the
    // value itself, which a failed parse leaves unchanged.
    double back = value;
    std::from_chars(buffer, written.ptr, back);
    return back;
  };
  for (int digits = 1; digits <= 6; ++digits) {
    // Equality after the round trip means that these digits lose nothing: 0.25 passes at two
    // digits and is printed as written.
    if (rounded(digits) == value) return text::shortest(value);
  }
  return text::shortest(rounded(3));
}

std::string size_text(const Panel& p) { return text::fixed(p.width, 0) + " x " + text::fixed(p.height, 0); }

// Tests depth levels, pattern samples and total work in that order and reports only the first
// budget exceeded, because correcting one changes the figures of those after it.
void check_budget_pass(PreflightRun& run, const Panel& panel, const BudgetPass& pass) {
  const double s = pass.stepover;
  const double p = pass.pass_depth;
  const double r = panel.resolution;
  // Skips values that cannot be used for an estimate, NaN included. A stepover above its cap would
  // also leave the searches below without a range.
  if (!(s > 0) || s > pass.cap + kCapTolerance || !(p > 0)) return;

  if (relief_level_count(panel.depth, p) > kMaxLevels) {
    // The search starts at the depth split into the full number of levels, 0.1 mm for a 50 mm
    // relief, and ends at a pass as deep as the relief.
    const std::optional<double> found =
        bisect(panel.depth / static_cast<double>(kMaxLevels), panel.depth,
               [&](double x) { return relief_level_count(panel.depth, x) <= kMaxLevels; });
    std::vector<Remedy> remedies;
    if (found) remedies.push_back(pass_depth_remedy(pass.slot, p, *found));
    push_formatted_issue(run.issues, IssueCode::invalidPassDepth,
                         std::string(pass.name) + " pass depth of " + typed_number(p) + " mm needs more than " +
                             std::to_string(kMaxLevels) + " depth passes. Increase the pass depth.",
                         std::move(remedies));
    return;
  }

  // The pattern grid is spaced at an eighth of the stepover, or at the resolution if that is
  // finer. A 400 x 400 mm panel at 2 mm stepover is sampled at 0.25 mm, which needs 1601 x 1601
  // samples and is too many; with a 3 mm cap and 0.5 mm resolution the search suggests 2.62 mm. If
  // the resolution alone exceeds the limit, no stepover helps and the remedy is left out.
  if (pass.pattern_sampled && run.relief->strategy == ReliefStrategy::pattern &&
      samples(panel, std::min(r, s / 8)) > kMaxSamples) {
    const std::optional<double> found =
        bisect(s, pass.cap, [&](double x) { return samples(panel, std::min(r, x / 8)) <= kMaxSamples; });
    std::vector<Remedy> remedies;
    if (found) remedies.push_back(stepover_remedy(pass.slot, pass.param, s, pass.cap, *found));
    push_formatted_issue(run.issues, IssueCode::reliefTooLarge,
                         "Pattern finishing at " + typed_number(s) + " mm stepover is too detailed for this " +
                             size_text(panel) + " mm relief. Increase the stepover or switch to parallel finishing.",
                         std::move(remedies));
    return;
  }

  if (estimate(panel, s, p, r, pass.extra) > kMaxEstimate) {
    // Three separate searches change one value and keep the others, so the remedies are
    // alternatives. One that cannot meet the budget alone is left out, and the issue is reported
    // even if none remains.
    std::vector<Remedy> remedies;
    if (const std::optional<double> found =
            bisect(s, pass.cap, [&](double x) { return estimate(panel, x, p, r, pass.extra) <= kMaxEstimate; }))
      remedies.push_back(stepover_remedy(pass.slot, pass.param, s, pass.cap, *found));
    if (const std::optional<double> found =
            bisect(p, panel.depth, [&](double x) { return estimate(panel, s, x, r, pass.extra) <= kMaxEstimate; }))
      remedies.push_back(pass_depth_remedy(pass.slot, p, *found));
    if (const std::optional<double> found =
            bisect(r, kMaxResolution, [&](double x) { return estimate(panel, s, p, x, pass.extra) <= kMaxEstimate; }))
      remedies.push_back(resolution_remedy(r, *found));
    push_formatted_issue(run.issues, IssueCode::reliefTooLarge,
                         std::string(pass.name) + " toolpath for this " + size_text(panel) +
                             " mm relief exceeds the generation budget. Increase the stepover, pass depth or "
                             "resolution spacing.",
                         std::move(remedies));
  }
}

void check_size_and_budget(PreflightRun& run, const Roughing& bounds) {
  const ReliefFacts& f = *run.relief;
  const Panel panel{f.width, f.height, run.targetDepth, f.resolution, std::hypot(f.width, f.height)};
  const std::uint64_t needed = samples(panel, panel.resolution);
  // An 800 x 600 mm panel at 0.5 mm needs 1601 x 1201 samples, over the limit; 0.57 mm is
  // suggested if the resolution range reaches that far. The passes are still judged afterwards, so
  // their issues appear in the same report.
  if (needed > kMaxSamples) {
    std::vector<Remedy> remedies;
    if (const std::optional<double> found =
            bisect(panel.resolution, kMaxResolution, [&](double x) { return samples(panel, x) <= kMaxSamples; }))
      remedies.push_back(resolution_remedy(panel.resolution, *found));
    push_formatted_issue(run.issues, IssueCode::reliefTooLarge,
                         "A " + size_text(panel) + " mm relief at " + typed_number(panel.resolution) +
                             " mm resolution needs " + std::to_string(needed) + " height samples (limit " +
                             std::to_string(kMaxSamples) + "). Increase the surface resolution spacing.",
                         std::move(remedies));
  }
  for (const BudgetPass& pass : budget_passes(run, bounds)) check_budget_pass(run, panel, pass);
}

}  // namespace

// Needs run.relief to be present. The value checks run regardless of each other's results, so the
// user sees those issues together, while the size checks stop at the first value that they cannot
// calculate with.
void check_relief_machining(PreflightRun& run) {
  const Roughing bounds = roughing_bounds(run);
  check_tip_stepover(run);
  check_spring_passes(run);
  if (run.relief->finishing) check_finishing_part(run);
  check_roughing_stepover(run, bounds);
  check_allowance(run);
  // Written as a negated test so that NaN dimensions stop here too.
  if (!(run.relief->width > 0 && run.relief->height > 0 && run.targetDepth > 0)) return;
  // The resolution is a divisor in axis_count, so a zero or NaN may not get past this point.
  if (!check_resolution(run)) return;
  if (!check_definition(run)) return;
  check_size_and_budget(run, bounds);
}

}  // namespace carvolane
