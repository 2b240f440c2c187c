// The checks of the job as a whole: safe Z, the stock, the cut depth, the
// machining values and the design's fit on the stock.

#include <algorithm>
#include <cmath>
#include <string>

#include "common/number_text.hpp"
#include "preflight/preflight_run.hpp"

namespace carvolane {

namespace {

// Only suggested when the safe Z given is unusable; it is not applied by itself.
constexpr double kDefaultSafeZ = 5.0;
constexpr double kFullTurn = 360.0;
// A relief is cut at its drawn size; closer than this counts as actual size.
constexpr double kActualScaleTolerance = 1e-9;
// Stock measured this close to the panel fits it.
constexpr double kPanelFitTolerance = 1e-6;

// Job values belong to no particular cutter, so the changes here carry the primary slot. Callers
// add the maximum, the suggestion and the physical dimension mark where they apply.
ParamChange change(SettingParam param, std::optional<double> current, double minimum, bool exclusive) {
  ParamChange c;
  c.slot = CutterSlot::primary;
  c.param = param;
  c.currentValue = current;
  c.minimum = minimum;
  c.minimumExclusive = exclusive;
  return c;
}

void check_safe_z(PreflightRun& run) {
  const double safe_z = run.settings.material.safeZ;
  // A safe Z of exactly 0 fails too, since travel moves would then run at the height of the stock
  // surface.
  if (is_positive(safe_z)) return;
  ParamChange c = change(SettingParam::safeZ, current_value(safe_z), 0, true);
  c.suggestedValue = kDefaultSafeZ;
  push_setup_issue(run.issues, IssueCode::invalidSafeZ, "Safe Z must be above the stock surface (greater than 0 mm).",
                   {single_change_remedy("Set safe Z", c)});
}

void check_thickness(PreflightRun& run) {
  const double thickness = run.settings.material.thickness;
  if (is_positive(thickness)) return;
  ParamChange c = change(SettingParam::materialThickness, current_value(thickness), 0, true);
  // Marks a size to be measured on the real stock, so no suggested value goes with it.
  c.isPhysicalDimension = true;
  push_setup_issue(run.issues, IssueCode::invalidMaterialThickness,
                   "Stock thickness must be greater than 0 mm. Measure your stock.",
                   {single_change_remedy("Enter stock thickness", c)});
}

void check_cut_depth(PreflightRun& run) {
  const bool relief = run.is_relief();
  const double depth = run.targetDepth;
  // A relief is judged by `targetDepth` within a closed range, another job by whether
  // `engraveDepth` is positive. The negated range test makes a NaN depth fail.
  const bool fails =
      relief ? !(depth >= kMinimumReliefDepth && depth <= kMaximumCutDepth) : !is_positive(run.settings.engraveDepth);
  if (!fails) return;

  const double lower = relief ? kMinimumReliefDepth : 0.0;
  ParamChange c = change(SettingParam::cutDepth, current_value(depth), lower, !relief);
  // The cap is worked out only for a usable thickness. Otherwise the change goes out with neither
  // a maximum nor a suggestion.
  if (is_positive(run.settings.material.thickness)) {
    const double cap = std::min(depth_cap(run), kMaximumCutDepth);
    c.maximum = cap;
    // A finite depth above the lower limit is brought down to the cap, and anything else becomes 1
    // mm or the cap if that is less. With a cap of 18, a depth of 500 gives 18, and -3 gives 1.
    // The inner std::min is needed because std::clamp requires its lower bound not to exceed the
    // upper, and thin stock can push the cap below the limit.
    const double suggested =
        std::isfinite(depth) && depth > lower ? std::clamp(depth, std::min(lower, cap), cap) : std::min(cap, 1.0);
    // The result can still miss the lower limit when the cap is very small. The suggestion is then
    // withheld, so that the form does not offer a value this check would refuse.
    const bool above_lower = relief ? suggested >= lower : suggested > lower;
    if (std::isfinite(suggested) && suggested <= cap && above_lower) c.suggestedValue = suggested;
  }
  const std::string message =
      relief ? "Relief depth must be between " + text::shortest(kMinimumReliefDepth) + " and " +
                   text::shortest(kMaximumCutDepth) + " mm."
             : std::string("Cut depth must be greater than 0 mm (measured down from the stock top).");
  push_formatted_issue(run.issues, IssueCode::invalidCutDepth, message, {single_change_remedy("Set cut depth", c)});
}

void check_raster_angle(PreflightRun& run) {
  const double angle = run.settings.pocketRasterAngle;
  // Any finite angle is accepted outside reliefs; the limit of a full turn either way holds for
  // reliefs only.
  const bool fails = !std::isfinite(angle) || (run.is_relief() && std::fabs(angle) > kFullTurn);
  if (!fails) return;
  ParamChange c = change(SettingParam::rasterAngle, current_value(angle), -kFullTurn, false);
  c.maximum = kFullTurn;
  // std::fmod keeps the sign and the direction of the lines: 400° becomes 40° and -400° becomes
  // -40°.
  c.suggestedValue = std::isfinite(angle) ? std::fmod(angle, kFullTurn) : 0.0;
  const std::string bound = text::shortest(kFullTurn);
  push_formatted_issue(run.issues, IssueCode::invalidMachiningSetting,
                       "Raster angle must be between -" + bound + "° and " + bound + "°.",
                       {single_change_remedy("Set raster angle", c)});
}

void check_finish_feed_rate(PreflightRun& run) {
  const double feed = run.settings.finishFeedRate;
  // 0 is a valid setting that means the tool's own feed rate, so only negative or unusable values
  // get past this line.
  if (is_non_negative(feed)) return;
  ParamChange c = change(SettingParam::finishFeedRate, current_value(feed), 0, false);
  c.suggestedValue = 0.0;
  push_setup_issue(run.issues, IssueCode::invalidMachiningSetting,
                   "Finishing feed rate must be 0 (use the tool feed rate) or a positive number.",
                   {single_change_remedy("Use the tool feed rate", c)});
}

void check_lead_in(PreflightRun& run) {
  const double length = run.settings.leadInLength;
  // The length matters only while lead-in is switched on; a bad value left behind a disabled
  // option is not reported.
  if (!run.settings.useLeadIn || is_non_negative(length)) return;
  ParamChange c = change(SettingParam::leadInLength, current_value(length), 0, false);
  const double diameter = run.settings.tool.diameter;
  // Half the cutter diameter, so 3 mm for a 6 mm cutter. Without a usable diameter no length is
  // suggested.
  if (is_positive(diameter)) c.suggestedValue = diameter / 2;
  push_setup_issue(run.issues, IssueCode::invalidMachiningSetting,
                   "Lead-in length must be a finite, non-negative distance.",
                   {single_change_remedy("Set lead-in length", c)});
}

void check_inlay_clearance(PreflightRun& run) {
  const ProfileType kind = run.settings.profileType;
  // Other profiles do not use the clearance, so a stale value there raises no issue.
  if (kind != ProfileType::inlayPocket && kind != ProfileType::inlayPlug) return;
  const double clearance = run.settings.inlayClearance;
  if (is_non_negative(clearance)) return;
  ParamChange c = change(SettingParam::inlayClearance, current_value(clearance), 0, false);
  // Treats a negative gap as a slip of sign: -0.1 mm becomes 0.1 mm. NaN and infinities fall back
  // to 0.
  c.suggestedValue = std::isfinite(clearance) ? std::fabs(clearance) : 0.0;
  push_setup_issue(run.issues, IssueCode::invalidMachiningSetting,
                   "Inlay clearance must be a finite, non-negative gap.",
                   {single_change_remedy("Set inlay clearance", c)});
}

void check_vector_scale(PreflightRun& run) {
  const double scale = run.settings.scaleFactor;
  if (is_positive(scale)) return;
  ParamChange c = change(SettingParam::scaleFactor, current_value(scale), 0, true);
  c.suggestedValue = 1.0;
  push_setup_issue(run.issues, IssueCode::invalidStockSize, "Design scale must be greater than 0.",
                   {single_change_remedy("Use actual size", c)});
}

// `side` goes into both the message and the remedy label, so it has to be a lower-case word and
// has to match `param`.
void check_stock_side(PreflightRun& run, const char* side, SettingParam param, double value) {
  if (is_positive(value)) return;
  ParamChange c = change(param, current_value(value), 0, true);
  c.isPhysicalDimension = true;
  push_formatted_issue(run.issues, IssueCode::invalidStockSize,
                       std::string("Stock ") + side + " must be greater than 0 mm. Measure your stock.",
                       {single_change_remedy(std::string("Enter stock ") + side, c)});
}

void check_relief_scale(PreflightRun& run) {
  const double scale = run.settings.scaleFactor;
  if (std::fabs(scale - 1.0) <= kActualScaleTolerance) return;  // NaN fails the comparison
  // Minimum and maximum are both 1, which leaves 1 as the only value the form can accept.
  ParamChange c = change(SettingParam::scaleFactor, current_value(scale), 1, false);
  c.maximum = 1.0;
  c.suggestedValue = 1.0;
  push_setup_issue(run.issues, IssueCode::invalidStockSize,
                   "Reliefs are machined at actual size. Set the design scale to 1.",
                   {single_change_remedy("Use actual size", c)});
}

void check_relief_selection(PreflightRun& run) {
  // Tests whether a selection is set, not what it holds, so an empty selection is refused as well.
  if (!run.settings.selectedPocketIndices) return;
  push_setup_issue(run.issues, IssueCode::invalidStockSize,
                   "Reliefs machine the complete panel. Clear the region selection.", {});
}

void check_panel_side(PreflightRun& run, const char* side, SettingParam param, double stock, double panel) {
  // Without a usable panel side there is nothing to match the stock against.
  if (!is_positive(panel)) return;
  // The difference counts both ways: for a 120 mm panel, stock of 120.5 mm fails just as 119.5 mm
  // does.
  if (std::fabs(stock - panel) <= kPanelFitTolerance) return;  // NaN and infinities fail
  ParamChange c = change(param, current_value(stock), panel, false);
  c.maximum = panel;
  c.suggestedValue = panel;
  push_formatted_issue(run.issues, IssueCode::invalidStockSize,
                       std::string("Stock ") + side + " must match the " + text::fixed(panel, 3) + " mm relief panel.",
                       {single_change_remedy(std::string("Match relief ") + side, c)});
}

void check_relief_pass_depth(PreflightRun& run) {
  const double pass = run.settings.maxDepthPerPass;
  if (is_positive(pass)) return;
  ParamChange c = change(SettingParam::passDepth, current_value(pass), 0, true);
  const double diameter = run.settings.tool.diameter;
  // Starts from half the cutter diameter, or 1 mm if that is unknown, and never exceeds the target
  // depth. A 6 mm cutter gives 3 mm, but only 2 mm when the relief is 2 mm deep.
  double suggested = is_positive(diameter) ? diameter / 2 : 1.0;
  if (is_positive(run.targetDepth)) suggested = std::min(suggested, run.targetDepth);
  if (is_positive(suggested)) c.suggestedValue = suggested;
  push_setup_issue(run.issues, IssueCode::invalidPassDepth, "Maximum pass depth must be greater than 0 mm.",
                   {single_change_remedy("Set pass depth", c)});
}

}  // namespace

// These checks apply to reliefs and other jobs alike, and one that fails does not stop the next.
// Each therefore has to cope with values that an earlier one has refused.
void check_job_values(PreflightRun& run) {
  check_safe_z(run);
  check_thickness(run);
  check_cut_depth(run);
  check_raster_angle(run);
  check_finish_feed_rate(run);
  check_lead_in(run);
}

void check_job_size(PreflightRun& run) {
  const Material& stock = run.settings.material;
  // The two kinds of job have opposite rules for size: other jobs may be scaled and need only
  // positive stock sides, while a relief must keep scale 1 and stock that matches its panel.
  if (!run.is_relief()) {
    check_inlay_clearance(run);
    check_vector_scale(run);
    check_stock_side(run, "width", SettingParam::materialWidth, stock.width);
    check_stock_side(run, "height", SettingParam::materialHeight, stock.height);
    return;
  }
  check_relief_scale(run);
  check_relief_selection(run);
  // `run.relief` is dereferenced only from here on, after the branch above has returned for jobs
  // without one.
  check_panel_side(run, "width", SettingParam::materialWidth, stock.width, run.relief->width);
  check_panel_side(run, "height", SettingParam::materialHeight, stock.height, run.relief->height);
  check_relief_pass_depth(run);
}

}  // namespace carvolane
