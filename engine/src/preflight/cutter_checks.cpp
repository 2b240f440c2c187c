// The checks of each cutter: its values and geometry, whether it suits the
// operation, whether it reaches the target depth, and the pocket stepover.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "common/math_constants.hpp"
#include "common/number_text.hpp"
#include "preflight/preflight_run.hpp"
#include "routing/operation_cutter.hpp"

namespace carvolane {

namespace {

// Used only as the suggested value for a negative or otherwise unusable delay. A delay that passes
// the check, 0 included, is left as it is.
constexpr double kDefaultSpindleDelay = 3.0;  // s, enough for a hobby spindle to reach speed
// Both angle limits are themselves allowed. cone_of and check_cutter_geometry share them, so a
// cone is measured only for an angle the geometry check accepts. The geometry message spells out
// 5° and 170° as text and has to be changed along with them.
constexpr double kMinimumIncludedAngle = 5.0;
constexpr double kMaximumIncludedAngle = 170.0;
// A panel-sized cutter must stay this much narrower than the panel.
constexpr double kPanelClearance = 0.001;
// The geometry check refuses a tip as wide as the cutter, so the largest tip offered is this much
// below the diameter: 11.999 mm for a 12 mm chamfer.
constexpr double kFlatTipClearance = 0.001;
// Depths and stepovers this close over their limit still fit it.
constexpr double kLimitTolerance = 1e-6;
// A cutter whose flat width is no more than this counts as having no flat end, and
// check_pocket_stepover sets no limit for it.
constexpr double kMinimumFlatWidth = 1e-6;
// Applied to the flat cutting width, not to the diameter: a 6 mm flat width gives a suggested
// stepover of 2.4 mm.
constexpr double kSuggestedStepoverShare = 0.4;
// A cutting length beyond this many stock thicknesses, and longer than any
// router bit's flutes, is a typing slip (a diameter in the wrong unit, an
// extra digit), not a tool for this stock. Thin sheet cut with an ordinary
// bit stays well under the absolute length.
constexpr double kAbsurdCuttingLengthFactor = 10.0;
// The larger of the two limits applies. Stock of 3 mm gives 10 * 3 = 30 mm, so 100 mm holds; stock
// of 18 mm raises the limit to 180 mm.
constexpr double kLongestCuttingLength = 100.0;  // mm

// Fills in the lower limit only. Callers add `maximum` and `suggestedValue` afterwards where they
// have one. With `exclusive` set, a value equal to `minimum` is still refused.
ParamChange change(CutterSlot slot, SettingParam param, std::optional<double> current, double minimum, bool exclusive,
                   bool physical) {
  ParamChange c;
  c.slot = slot;
  c.param = param;
  c.currentValue = current;
  c.minimum = minimum;
  c.minimumExclusive = exclusive;
  c.isPhysicalDimension = physical;
  return c;
}

// `rest` is appended as it stands, so it has to begin with its own space.
std::string named(std::string_view name, const char* rest) { return std::string(name) + rest; }

// An absent value fails just as a non-positive one does, so a caller may dereference the optional
// once this returns true.
bool given_positive(const std::optional<double>& value) { return value && is_positive(*value); }

// The issue of a cutter value with the one remedy that corrects it.
struct CutterIssue {
  // Both members are references, so an instance must not outlive the run and the cutter it was
  // built from. check_cutter keeps one on its stack for the length of its checks.
  PreflightRun& run;
  const PreflightCutter& cutter;

  // For issues with a fixed sentence after the cutter's name. Checks that put measured numbers
  // into the sentence call push_formatted_issue themselves.
  void push(IssueCode code, const char* rest, const char* label, const ParamChange& c) const {
    push_formatted_issue(run.issues, code, named(slot_display_name(cutter.slot), rest),
                         {single_change_remedy(label, c)});
  }
  // Ties the change to this cutter's slot, so that a remedy for one cutter is not applied to
  // another.
  ParamChange change_of(SettingParam param, std::optional<double> current, double minimum, bool exclusive,
                        bool physical) const {
    return change(cutter.slot, param, current, minimum, exclusive, physical);
  }
};

// The groups of checks run one after another without an early return, so one cutter can collect
// several issues in a single pass. A suggestion is derived from another value of the tool only
// when that value is itself positive.
void check_cutter_values(const CutterIssue& at, const Tool& tool, bool relief) {
  if (!is_positive(tool.diameter)) {
    at.push(IssueCode::invalidToolValue, " diameter must be greater than 0 mm. Measure your cutter.",
            "Enter cutter diameter", at.change_of(SettingParam::diameter, current_value(tool.diameter), 0, true, true));
  }
  if (!is_positive(tool.feedRate)) {
    ParamChange c = at.change_of(SettingParam::feedRate, current_value(tool.feedRate), 0, true, false);
    // The plunge rate stands in as a suggested feed only if it is usable. When both rates are bad,
    // neither remedy carries a suggestion and the user has to enter them.
    if (is_positive(tool.plungeRate)) c.suggestedValue = tool.plungeRate;
    at.push(IssueCode::invalidToolValue, " XY feed rate must be greater than 0 mm/min.", "Set feed rate", c);
  }
  if (!is_positive(tool.plungeRate)) {
    ParamChange c = at.change_of(SettingParam::plungeRate, current_value(tool.plungeRate), 0, true, false);
    // Suggests a third of the XY feed: 900 mm/min gives a plunge rate of 300 mm/min.
    if (is_positive(tool.feedRate)) c.suggestedValue = tool.feedRate / 3;
    at.push(IssueCode::invalidToolValue, " plunge rate must be greater than 0 mm/min.", "Set plunge rate", c);
  }
  if (!is_positive(tool.spindleSpeed)) {
    at.push(IssueCode::invalidToolValue,
            " spindle speed must be greater than 0 RPM; the program never plunges a stopped cutter.",
            "Enter spindle speed from your cutting data",
            at.change_of(SettingParam::spindleSpeed, current_value(tool.spindleSpeed), 0, true, false));
  }
  // Unlike the rates above, a delay of 0 is valid, so the lower limit in the change is inclusive.
  if (!is_non_negative(tool.spindleDelay)) {
    ParamChange c = at.change_of(SettingParam::spindleDelay, current_value(tool.spindleDelay), 0, false, false);
    c.suggestedValue = kDefaultSpindleDelay;
    at.push(IssueCode::invalidToolValue, " spindle startup delay cannot be negative.", "Set spindle startup delay", c);
  }

  // Built once because the three flute length issues below offer the same correction and differ
  // only in code and wording.
  const ParamChange flute_change =
      at.change_of(SettingParam::fluteLength, current_value(tool.fluteLength), 0, true, true);
  // A flute length that is given must be positive. One that is absent is an issue only for a
  // relief or for a shank wider than the cutter; otherwise it may stay unset, and
  // check_target_depth then skips the cutter.
  if (tool.fluteLength) {
    if (!is_positive(*tool.fluteLength)) {
      at.push(IssueCode::invalidToolValue, " flute length must be greater than 0 mm. Measure your cutter.",
              "Enter flute length", flute_change);
    }
  } else if (relief) {
    at.push(IssueCode::fluteLengthRequired, " needs a flute length so relief depth can be checked against its reach.",
            "Enter flute length", flute_change);
  } else if (tool.shaftDiameter && *tool.shaftDiameter > tool.diameter) {
    // A 6 mm shank above a 3 mm cutter does not fit the slot the cutter makes, so the depth at
    // which the flutes end has to be known. A shank equal to the diameter raises no issue.
    at.push(IssueCode::fluteLengthRequired, " has a shank wider than its cutter and needs a flute length.",
            "Enter flute length", flute_change);
  }

  if (tool.shaftDiameter && !is_positive(*tool.shaftDiameter)) {
    ParamChange c = at.change_of(SettingParam::shankDiameter, current_value(tool.shaftDiameter), 0, true, true);
    if (is_positive(tool.diameter)) c.suggestedValue = tool.diameter;
    at.push(IssueCode::invalidToolValue, " shank diameter must be greater than 0 mm.", "Enter shank diameter", c);
  }
  // Only the primary cutter's effective cutting diameter is checked. An absent one is accepted.
  if (at.cutter.slot == CutterSlot::primary && tool.maxCutDiameter && !is_positive(*tool.maxCutDiameter)) {
    ParamChange c = at.change_of(SettingParam::maxCutDiameter, current_value(tool.maxCutDiameter), 0, true, false);
    if (is_positive(tool.diameter)) c.suggestedValue = tool.diameter;
    at.push(IssueCode::invalidToolValue, " effective cutting diameter must be greater than 0 mm.",
            "Use the cutter diameter", c);
  }
}

void check_panel_width(const CutterIssue& at, const Tool& tool, const ReliefFacts& relief) {
  // The narrower side decides. On a panel of 50 by 80 mm a 50 mm cutter already fails, and the
  // largest diameter offered is 49.999 mm.
  const double panel = std::min(relief.width, relief.height);
  // A diameter that is not positive is reported by check_cutter_values, so it is not reported a
  // second time here.
  if (!is_positive(tool.diameter) || !is_positive(panel) || tool.diameter < panel) return;
  ParamChange c = at.change_of(SettingParam::diameter, current_value(tool.diameter), 0, true, true);
  c.maximum = panel - kPanelClearance;
  push_formatted_issue(at.run.issues, IssueCode::toolIncompatible,
                       std::string(slot_display_name(at.cutter.slot)) + " diameter must be smaller than the " +
                           text::fixed(panel, 3) + " mm relief panel.",
                       {single_change_remedy("Enter cutter diameter", c)});
}

// A vector job's cutter must be narrower than the stock it cuts.
void check_stock_width(const CutterIssue& at, const Tool& tool, const Material& material) {
  const double stock = std::min(material.width, material.height);
  // An unusable diameter or stock side gives nothing to compare. check_cutter_values reports the
  // first and check_stock_side the second.
  if (!is_positive(tool.diameter) || !is_positive(stock) || tool.diameter < stock) return;
  ParamChange c = at.change_of(SettingParam::diameter, current_value(tool.diameter), 0, true, true);
  c.maximum = stock - kPanelClearance;
  push_formatted_issue(at.run.issues, IssueCode::toolIncompatible,
                       std::string(slot_display_name(at.cutter.slot)) + " diameter must be smaller than the " +
                           text::fixed(stock, 3) + " mm stock.",
                       {single_change_remedy("Enter cutter diameter", c)});
}

// The cone of a V-bit or chamfer, from its flat tip to its full diameter;
// none for the other shapes or a cone that cannot be measured.
struct Cone {
  // Diameter of the tip in mm; 0 for a cone that ends in a point.
  double flat = 0;
  // Height of the cone along the cutter's axis in mm, from the tip to the full diameter.
  double length = 0;
};

// check_cutting_length uses this as the cutting edge when the flute length is missing or shorter.
std::optional<Cone> cone_of(const Tool& tool) {
  if (tool.toolType != ToolType::vBit && tool.toolType != ToolType::chamfer) return std::nullopt;
  // The limits are written as negated comparisons so that a NaN angle is turned away too. The
  // limits also keep the tangent below away from 0 and from its pole at 90°.
  if (!is_positive(tool.diameter) || !tool.angle || !(*tool.angle >= kMinimumIncludedAngle) ||
      !(*tool.angle <= kMaximumIncludedAngle))
    return std::nullopt;
  // Only a chamfer's flat tip counts; a flat diameter stored on a V-bit is ignored. A chamfer
  // whose tip value is missing or negative is measured as if it ended in a point.
  const double flat = tool.toolType == ToolType::chamfer && tool.flatDiameter && is_non_negative(*tool.flatDiameter)
                          ? *tool.flatDiameter
                          : 0.0;
  if (!(flat < tool.diameter)) return std::nullopt;
  // The half-width that the cone gains, divided by the tangent of half the included angle. A 90°
  // chamfer of 12 mm with a 2 mm tip gives (12 - 2) / 2 / tan 45° = 5 mm.
  return Cone{flat, (tool.diameter - flat) / 2 / std::tan(*tool.angle / 2 * kPi / 180)};
}

// A cutting length many times the stock thickness. The cutting edge is the
// flute length, or a cone's own length where that is longer: a preset's
// flute length kept under a diameter typed a thousandfold does not make the
// cutter plausible. The remedy brings whichever is longer within the bound.
void check_cutting_length(const CutterIssue& at, const Tool& tool, double thickness) {
  // Without a usable thickness there is no bound to compare with; check_thickness reports that
  // case.
  if (!is_positive(thickness)) return;
  const std::optional<Cone> cone = cone_of(tool);
  const std::optional<double> flute =
      given_positive(tool.fluteLength) ? std::optional<double>(*tool.fluteLength) : std::nullopt;
  // The cone decides when there is no usable flute length or when the cone is strictly longer. On
  // a tie the flute length decides, and the remedy then corrects that value.
  const bool by_cone = cone && !(flute && *flute >= cone->length);
  const std::optional<double> length = by_cone ? std::optional<double>(cone->length) : flute;
  const double bound = std::max(kAbsurdCuttingLengthFactor * thickness, kLongestCuttingLength);
  // `length` is empty for a cutter with neither a measurable cone nor a usable flute length, such
  // as a flat endmill without one. Such a cutter is not judged here.
  if (!length || !(*length - bound > kLimitTolerance)) return;
  const std::string name(slot_display_name(at.cutter.slot));
  const std::string sentence = name + " cutting length of " + text::fixed(*length, 3) + " mm is more than " +
                               text::fixed(kAbsurdCuttingLengthFactor, 0) + " times the " + text::fixed(thickness, 3) +
                               " mm stock thickness. Check the cutter's size.";
  // This choice must match the one that picked `length`: the remedy has to change the value that
  // made the cutter too long. `length` is set and not taken from the cone, so the flute length is
  // present.
  if (!by_cone) {
    ParamChange c = at.change_of(SettingParam::fluteLength, current_value(*tool.fluteLength), 0, true, true);
    c.maximum = bound;
    push_formatted_issue(at.run.issues, IssueCode::invalidToolGeometry, sentence,
                         {single_change_remedy("Enter flute length", c)});
    return;
  }
  ParamChange c = at.change_of(SettingParam::diameter, current_value(tool.diameter), 0, true, true);
  // Rounded down to a thousandth of a millimetre: the tangent's last bits
  // would otherwise show in the form as 379.99999999999994 for a 380 mm
  // bound, and the check above allows for them.
  const double widest = cone->flat + 2 * bound * std::tan(*tool.angle / 2 * kPi / 180);
  // The small addition comes before the floor, so 379999.99999999994 thousandths count as 380000.
  // Without it the floor would drop a whole thousandth and offer 379.999.
  c.maximum = std::floor(widest * 1000 + 1e-6) / 1000;
  push_formatted_issue(at.run.issues, IssueCode::invalidToolGeometry, sentence,
                       {single_change_remedy("Enter cutter diameter", c)});
}

// A radius that must be positive and fit within half the cutting diameter.
void check_radius(const CutterIssue& at, const Tool& tool, const char* rest, const char* label) {
  const bool diameter_known = is_positive(tool.diameter);
  // A missing radius fails as well. Exactly half the diameter is allowed, so 3 mm passes on a 6 mm
  // cutter. While the diameter is unusable, only the sign is checked, and the change gets no
  // maximum.
  const bool fails = !given_positive(tool.cornerRadius) || (diameter_known && *tool.cornerRadius > tool.diameter / 2);
  if (!fails) return;
  ParamChange c = at.change_of(SettingParam::cornerRadius, current_value(tool.cornerRadius), 0, true, true);
  if (diameter_known) c.maximum = tool.diameter / 2;
  at.push(IssueCode::invalidToolGeometry, rest, label, c);
}

void check_cutter_geometry(const CutterIssue& at, const Tool& tool) {
  const bool diameter_known = is_positive(tool.diameter);
  switch (tool.toolType) {
    case ToolType::flat:
    // These shapes have no angle, tip or corner value to check; their diameter is covered by
    // check_cutter_values.
    case ToolType::ballNose: return;
    case ToolType::vBit:
    case ToolType::chamfer: {
      const bool fits =
          tool.angle && *tool.angle >= kMinimumIncludedAngle && *tool.angle <= kMaximumIncludedAngle;  // NaN fails both
      // `fits` tests for a given angle first, so a missing angle is reported in the same way as
      // one out of range.
      if (!fits) {
        ParamChange c =
            at.change_of(SettingParam::angle, current_value(tool.angle), kMinimumIncludedAngle, false, true);
        c.maximum = kMaximumIncludedAngle;
        at.push(IssueCode::invalidToolGeometry, " included angle must be between 5° and 170°.", "Enter included angle",
                c);
      }
      // A bad angle does not end the check, so a chamfer can report both its angle and its tip.
      // The tip diameter is optional, and a V-bit has none to check.
      if (tool.toolType != ToolType::chamfer || !tool.flatDiameter) return;
      const double flat = *tool.flatDiameter;
      // With an unusable diameter only the sign of the tip can be judged. Otherwise a tip equal to
      // the diameter fails too, because no cone would be left.
      if (is_non_negative(flat) && !(diameter_known && flat >= tool.diameter)) return;
      ParamChange c = at.change_of(SettingParam::flatDiameter, current_value(flat), 0, false, true);
      if (diameter_known) c.maximum = tool.diameter - kFlatTipClearance;
      at.push(IssueCode::invalidToolGeometry,
              " flat tip diameter must be non-negative and less than the cutting diameter.", "Enter flat tip diameter",
              c);
      return;
    }
    case ToolType::bullNose:
      check_radius(at, tool, " corner radius must be greater than zero and at most half the diameter.",
                   "Enter corner radius");
      return;
    case ToolType::taperedBallNose: {
      // Here 0° is refused, unlike the inclusive lower limit of the cone shapes. The upper limit
      // comes from kMaxTaperSideAngle, while the message spells out 45° as text, so the two have
      // to be changed together.
      const bool fits = tool.angle && *tool.angle > 0 && *tool.angle <= kMaxTaperSideAngle;
      if (!fits) {
        ParamChange c = at.change_of(SettingParam::angle, current_value(tool.angle), 0, true, true);
        c.maximum = kMaxTaperSideAngle;
        at.push(IssueCode::invalidToolGeometry, " side angle must be between 0° and 45°.", "Enter side angle", c);
      }
      // Runs whether or not the angle passed, so both problems can show at once.
      check_radius(at, tool, " tip radius must be positive and fit within the cutter diameter.", "Enter tip radius");
      return;
    }
  }
}

// Needs `run.relief` to be set; check_tool_compatibility calls it only for a relief. It judges the
// type of the primary cutter, and of the finishing cutter only whether there is one.
std::optional<std::string> relief_cutter_problem(const PreflightRun& run) {
  const bool separate_finishing = run.relief->finishing.has_value();
  switch (run.settings.tool.toolType) {
    case ToolType::ballNose: return std::nullopt;
    case ToolType::flat:
      if (separate_finishing) return std::nullopt;
      return "Flat endmills can only rough a relief. Add a separate ball nose finishing tool.";
    case ToolType::taperedBallNose:
      if (separate_finishing) return std::nullopt;
      return "A tapered ball nose finishes reliefs only as a separate finishing tool. Use a ball "
             "nose here, or rough with it and add the tapered tool for finishing.";
    case ToolType::vBit:
    case ToolType::chamfer:
    case ToolType::bullNose: return "3D relief requires a Ball Nose or Tapered Ball Nose cutter.";
  }
  // Reached only if the tool type is none of the cases above.
  return std::nullopt;
}

// "Reduce cut depth", when the cap leaves a depth the cut-depth check accepts.
std::optional<Remedy> reduce_depth_remedy(const PreflightRun& run, double cap) {
  const bool relief = run.is_relief();
  // A relief may be exactly as shallow as its minimum, while another job needs a depth above 0. A
  // NaN cap fails both comparisons, so no remedy is offered.
  const bool allowed = relief ? cap >= kMinimumReliefDepth : cap > 0;
  if (!allowed) return std::nullopt;
  ParamChange c = change(CutterSlot::primary, SettingParam::cutDepth, current_value(run.targetDepth),
                         relief ? kMinimumReliefDepth : 0.0, !relief, false);
  c.maximum = cap;
  // An infinite cap passes the test above but is no depth to suggest, so the remedy then goes out
  // without a suggestion.
  if (std::isfinite(cap)) c.suggestedValue = cap;
  return single_change_remedy("Reduce cut depth", c);
}

// Twice the flat half-width of the cutter's end, capped by its cutting diameter.
double flat_cutting_width(const Tool& tool) { return 2 * tool_flat_tip_radius(tool); }

}  // namespace

void check_cutter(PreflightRun& run, const PreflightCutter& cutter) {
  // The checks below do not stop one another, so each has to test the values it divides by or
  // compares, even those an earlier check has already reported.
  const CutterIssue at{run, cutter};
  check_cutter_values(at, cutter.tool, run.is_relief());
  // Just one of the two width checks applies. `run.relief` is dereferenced only after is_relief()
  // has said that this is a relief.
  if (run.is_relief()) check_panel_width(at, cutter.tool, *run.relief);
  else check_stock_width(at, cutter.tool, run.settings.material);
  check_cutter_geometry(at, cutter.tool);
  check_cutting_length(at, cutter.tool, run.settings.material.thickness);
}

void check_tool_compatibility(PreflightRun& run) {
  // A relief has its own rules for the primary cutter, which depend on a separate finishing tool;
  // other jobs go by the rules for their operation.
  const std::optional<std::string> problem =
      run.is_relief() ? relief_cutter_problem(run) : check_operation_cutter(run.settings);
  if (problem) push_formatted_issue(run.issues, IssueCode::toolIncompatible, *problem, {});
}

void check_target_depth(PreflightRun& run) {
  const double depth = run.targetDepth;
  const double thickness = run.settings.material.thickness;
  // Nothing can be compared without a finite depth and a positive thickness, and this also skips
  // the flute check below.
  if (!std::isfinite(depth) || !is_positive(thickness)) return;
  const bool relief = run.is_relief();
  const double cap = depth_cap(run);

  // A relief has to leave material under it, so a depth equal to the thickness already fails.
  // Other jobs may cut right through: 18 mm deep in 18 mm stock passes for them and fails for a
  // relief.
  const bool too_deep = relief ? depth >= thickness : depth - thickness > kLimitTolerance;
  if (too_deep) {
    std::vector<Remedy> remedies;
    // Left out when the cap is too small to be a valid depth. The thicker stock remedy below is
    // added in either case, so the issue keeps at least one way out.
    if (auto reduce = reduce_depth_remedy(run, cap)) remedies.push_back(std::move(*reduce));
    // For a relief the new stock has to hold the depth plus the floor left beneath it; for other
    // jobs the depth itself is enough.
    ParamChange thicker = change(CutterSlot::primary, SettingParam::materialThickness, current_value(thickness),
                                 relief ? depth + kReliefFloor : depth, false, true);
    remedies.push_back(single_change_remedy("Use thicker stock", thicker));
    push_formatted_issue(run.issues, IssueCode::depthExceedsStock,
                         "Target depth " + text::fixed(depth, 3) + " mm " + (relief ? "reaches" : "exceeds") +
                             " the stock thickness of " + text::fixed(thickness, 3) + " mm.",
                         std::move(remedies));
  }

  // Runs even when the stock is already too thin, so a job can get both kinds of issue, with one
  // flute issue for each cutter that falls short.
  for (const PreflightCutter& cutter : run.cutters) {
    const std::optional<double>& flute = cutter.tool.fluteLength;
    // A cutter without a usable flute length is passed over; check_cutter_values decides whether
    // that is an issue of its own. A depth of 20 mm fails for 15 mm flutes.
    if (!given_positive(flute) || !(depth - *flute > kLimitTolerance)) continue;
    std::vector<Remedy> remedies;
    // The cap was worked out once for the run, so each cutter's remedy offers the same depth.
    if (auto reduce = reduce_depth_remedy(run, cap)) remedies.push_back(std::move(*reduce));
    std::string name(slot_display_name(cutter.slot));
    // The cast to unsigned char is required: std::tolower is undefined for a negative char value.
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));  // mid-sentence
    push_formatted_issue(run.issues, IssueCode::depthExceedsFluteReach,
                         "Target depth " + text::fixed(depth, 3) + " mm exceeds the " + name + " flute length of " +
                             text::fixed(*flute, 3) + " mm.",
                         std::move(remedies));
  }
}

void check_pocket_stepover(PreflightRun& run) {
  const ProfileType kind = run.settings.profileType;
  const bool pocket =
      kind == ProfileType::pocket || kind == ProfileType::inlayPocket || kind == ProfileType::trochoidalPocket;
  const Tool& tool = run.settings.tool;
  if (!pocket || !is_positive(tool.diameter)) return;
  const double width = flat_cutting_width(tool);
  // A cutter that ends in a point or a ball has no flat width to keep within, so its stepover is
  // not judged here.
  if (!(width > kMinimumFlatWidth)) return;  // a NaN width has no check either
  const double stepover = run.settings.pocketStepover;
  // The whole flat width is still allowed. With 6 mm, a stepover of 6 passes and 6.5 fails, since
  // strips wider than the flat end would leave ridges between them.
  if (is_positive(stepover) && !(stepover - width > kLimitTolerance)) return;
  ParamChange c = change(CutterSlot::primary, SettingParam::stepover, current_value(stepover), 0, true, false);
  c.maximum = width;
  const double suggested = kSuggestedStepoverShare * width;
  if (is_positive(suggested)) c.suggestedValue = suggested;
  push_formatted_issue(run.issues, IssueCode::invalidStepover,
                       "Pocket stepover must be greater than 0 and at most the " + text::fixed(width, 3) +
                           " mm flat cutting width of the tool.",
                       {single_change_remedy("Set stepover", c)});
}

}  // namespace carvolane
