/*
 * Supplies the jobs and the expected issues for the preflight tests. Two baseline jobs, one for
 * vector work and one for a relief, are meant to pass the checks; each table row holds a small
 * change to one of them and what the checks must then say. A caller takes a row from a table,
 * builds its job with make_job, hands that to run and compares the issues. The helpers remedy and
 * issue keep the expected values short, and the PrintTo functions at the end make a mismatch
 * readable. Expected numbers come from the baselines, so the two must change together.
 */
#include "preflight_cases.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <stdexcept>
#include <utility>

#include "cam/relief/schema.hpp"
#include "common/number_text.hpp"
#include "preflight/relief_checks.hpp"

namespace carvolane::preflight_test {

namespace {

// NaN and infinity stand for input that is no usable number. The issues expected for them carry no
// current value, as in the row with a safe Z of NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr auto kFinishing = CutterSlot::finishing;
// Names for the bare booleans in a Change, whose values go by position: parameter, current value,
// suggested value, minimum, whether the minimum is exclusive, maximum, whether it is a physical
// dimension, and last the cutter slot, which is given only for the finishing cutter. Swapping two
// of them can still compile and then expects the wrong thing.
constexpr bool kExclusive = true;
constexpr bool kInclusive = false;
// A dimension is something the user measures on the cutter or the stock, so the tables expect no
// suggested value for it, except for the shank diameter, where the cutter diameter is offered. A
// setting can be chosen freely and mostly comes with a suggestion.
constexpr bool kDimension = true;
constexpr bool kSetting = false;
// Depending on its place in a Change, this says that there is no usable current value, nothing to
// suggest or no upper bound.
const std::optional<double> kNone;

using P = SettingParam;
using C = IssueCode;

// A 3 mm ball nose that suits the baseline relief. Rows that need a faulty finisher take this one
// and spoil a single field, so the rest must stay valid or extra issues would turn up.
Tool ball_finisher() {
  Tool t;
  t.name = "Finishing ball nose";
  t.toolType = ToolType::ballNose;
  t.diameter = 3;
  t.stepover = 0.3;
  t.feedRate = 800;
  t.plungeRate = 200;
  t.spindleSpeed = 20000;
  // A relief cutter must have a flute length, and 12 mm reaches well past the baseline depth of 5
  // mm.
  t.fluteLength = 12;
  // A shank no wider than the cutter keeps the shank check quiet.
  t.shaftDiameter = 3;
  t.maxCutDiameter = 3;
  return t;
}

// The finishing part of a two-tool relief that every check passes.
ReliefFinishingCutter finishing_cutter(Tool tool = ball_finisher()) {
  ReliefFinishingCutter f;
  f.tool = std::move(tool);
  // This is the finishing stepover that the relief checks look at, apart from the one in the tool
  // itself. The tip radius of the 3 mm ball, 1.5 mm, is its upper bound.
  f.stepover = 1;
  f.pass_depth = 2;
  // The allowance may exceed neither the pass depth nor the relief depth, so 0.2 mm is well inside
  // with a 2 mm pass and a 5 mm relief.
  f.allowance = 0.2;
  return f;
}

// Only vector jobs get this text. A relief has a fixed depth range and a message of its own, as
// the first relief row shows.
const std::string kCutDepthVector = "Cut depth must be greater than 0 mm (measured down from the stock top).";

// Rows that must give no issue at all. Many sit exactly on a limit or just inside a tolerance, and
// have a partner in make_failing a little further out, so the two tables together fix where the
// limit lies. Others give a bad value to a setting that is not in use, such as a lead-in length of
// -2 with lead-in off. The raster angle of 720 passes here because the job is a vector job on a
// path; a relief refuses the same value.
std::vector<PreflightCase> make_passing() {
  return {
      {"valid vector job", false, [](Job&) {}, {}},
      {"valid relief job", true, [](Job&) {}, {}},
      {"vector raster angle of 720", false, [](Job& j) { j.settings.pocketRasterAngle = 720; }, {}},
      {"zero finishing feed uses the tool feed", false, [](Job& j) { j.settings.finishFeedRate = 0; }, {}},
      {"bad lead-in length while lead-in is off", false, [](Job& j) { j.settings.leadInLength = -2; }, {}},
      {"inlay clearance ignored outside inlays", false, [](Job& j) { j.settings.inlayClearance = kNaN; }, {}},
      {"depth within the stock tolerance",
       false,
       [](Job& j) {
         // The depth is 0.0000005 mm over the stock and still passes as rounding. The failing
         // table goes over by 0.00001 mm and is refused, so the tolerance lies between the two.
         j.settings.material.thickness = 10;
         j.settings.engraveDepth = 10.0000005;
       },
       {}},
      {"depth equal to the flute length", false, [](Job& j) { j.settings.tool.fluteLength = 3; }, {}},
      {"shank as wide as the cutter needs no flute length",
       false,
       [](Job& j) { j.settings.tool.shaftDiameter = 6; },
       {}},
      {"V-bit at the smallest included angle",
       false,
       [](Job& j) {
         // The 5° limit is itself allowed. A cone this slim is long: 3 mm of radius over the
         // tangent of 2.5° gives about 68.7 mm, still below ten times the 12 mm stock.
         j.settings.tool.toolType = ToolType::vBit;
         j.settings.tool.angle = 5;
       },
       {}},
      {"flute length ten times the thickness", false, [](Job& j) { j.settings.tool.fluteLength = 120; }, {}},
      {"V-bit just narrower than the stock",
       false,
       [](Job& j) {
         // The width limit is the smaller stock side, 200 mm, and 199 mm stays under it. The cone
         // is 99.5 mm over the tangent of 60°, about 57.4 mm, so the length limit of 120 mm is not
         // touched either.
         j.settings.tool.toolType = ToolType::vBit;
         j.settings.tool.diameter = 199;
         j.settings.tool.angle = 120;
       },
       {}},
      {"V-bit whose flute length is its cone",
       false,
       [](Job& j) {
         // At 90° the cone is as long as the radius, 12.7 / 2 = 6.35 mm, which equals the flute
         // length given below. The cut of 3 mm stays within it.
         j.settings.tool.toolType = ToolType::vBit;
         j.settings.tool.diameter = 12.7;
         j.settings.tool.angle = 90;
         j.settings.tool.fluteLength = 6.35;
       },
       {}},
      {"V-bit whose cone is ten times the thickness",
       false,
       [](Job& j) {
         // The larger stock takes the width check out of play, so that the row tests the length
         // limit alone. The cone is 240 / 2 = 120 mm, exactly ten times the 12 mm thickness, and
         // that is still allowed.
         j.settings.material.width = 1200;
         j.settings.material.height = 1200;
         j.settings.tool.toolType = ToolType::vBit;
         j.settings.tool.diameter = 240;
         j.settings.tool.angle = 90;
       },
       {}},
      {"V-bit at the largest included angle",
       false,
       [](Job& j) {
         // The upper limit of 170° is allowed as well, like the lower one of 5°.
         j.settings.tool.toolType = ToolType::vBit;
         j.settings.tool.angle = 170;
       },
       {}},
      {"chamfer with a flat tip below the diameter",
       false,
       [](Job& j) {
         // The flat tip must be narrower than the 6 mm cutter. 5.999 is also the largest value
         // that the remedy in the failing table offers for a tip of 6 mm.
         j.settings.tool.toolType = ToolType::chamfer;
         j.settings.tool.angle = 90;
         j.settings.tool.flatDiameter = 5.999;
       },
       {}},
      {"pocket stepover of half the width",
       false,
       [](Job& j) {
         // The stepover is checked for pockets and not for work on a path, so the operation has to
         // be changed along with it.
         j.settings.profileType = ProfileType::pocket;
         j.settings.pocketStepover = 3;
       },
       {}},
      {"pocket stepover within the width tolerance",
       false,
       [](Job& j) {
         // The flat width is 6 mm, and 0.0000005 mm more counts as rounding. The failing table
         // uses 6.001 mm and is refused.
         j.settings.profileType = ProfileType::pocket;
         j.settings.pocketStepover = 6.0000005;
       },
       {}},
      {"stepover unchecked on path", false, [](Job& j) { j.settings.pocketStepover = 0; }, {}},
      {"relief stock within the panel tolerance", true, [](Job& j) { j.settings.material.width = 300.0000005; }, {}},
      {"relief scale within its tolerance", true, [](Job& j) { j.settings.scaleFactor = 1 + 1e-10; }, {}},
      {"relief flat rougher with a finishing tool",
       true,
       [](Job& j) {
         // A flat cutter can only rough a relief. The finishing part added on the next line is
         // what makes it acceptable, and without it the same cutter is refused in the failing
         // table.
         j.settings.tool.toolType = ToolType::flat;
         j.relief->finishing = finishing_cutter();
       },
       {}},
  };
}

// Rows whose change must give exactly the listed issues, in the order of the checks. One bad value
// can therefore need several entries, and a new check that also fires on one of these jobs has to
// be added to that row. Vector and relief rows are written as two lists and joined at the end.
std::vector<PreflightCase> make_failing() {
  // The cut depth remedy is capped by the least of the stock thickness, the flute length and 50
  // mm: 12 for the baseline, 0.5 with a 0.5 mm flute, 50 for stock of 100 mm. It suggests the size
  // of the depth given, 3 for -3, or 1 mm when that is zero or NaN, lowered to the cap where
  // needed. A bad thickness leaves both cap and suggestion out. Each bad rate is suggested from
  // the other one, 1000 / 3 for the plunge, so with both at zero there is nothing to suggest.
  std::vector<PreflightCase> cases = {
      // ---- The job as a whole ----
      {"safe Z of zero", false, [](Job& j) { j.settings.material.safeZ = 0; },
       {issue(C::invalidSafeZ, "Safe Z must be above the stock surface (greater than 0 mm).",
              {remedy("Set safe Z", {P::safeZ, 0, 5, 0, kExclusive, kNone, kSetting})})}},
      {"safe Z of NaN has no current value", false, [](Job& j) { j.settings.material.safeZ = kNaN; },
       {issue(C::invalidSafeZ, "Safe Z must be above the stock surface (greater than 0 mm).",
              {remedy("Set safe Z", {P::safeZ, kNone, 5, 0, kExclusive, kNone, kSetting})})}},
      {"zero thickness skips the depth checks", false,
       [](Job& j) { j.settings.material.thickness = 0; j.settings.engraveDepth = 30; },
       {issue(C::invalidMaterialThickness,
              "Stock thickness must be greater than 0 mm. Measure your stock.",
              {remedy("Enter stock thickness",
                      {P::materialThickness, 0, kNone, 0, kExclusive, kNone, kDimension})})}},
      {"zero thickness leaves the cut depth without suggestion or cap", false,
       [](Job& j) { j.settings.material.thickness = 0; j.settings.engraveDepth = 0; },
       {issue(C::invalidMaterialThickness,
              "Stock thickness must be greater than 0 mm. Measure your stock.",
              {remedy("Enter stock thickness",
                      {P::materialThickness, 0, kNone, 0, kExclusive, kNone, kDimension})}),
        issue(C::invalidCutDepth, kCutDepthVector,
              {remedy("Set cut depth", {P::cutDepth, 0, kNone, 0, kExclusive, kNone, kSetting})})}},
      {"negative cut depth is reported by its size", false, [](Job& j) { j.settings.engraveDepth = -3; },
       {issue(C::invalidCutDepth, kCutDepthVector,
              {remedy("Set cut depth", {P::cutDepth, 3, 3, 0, kExclusive, 12, kSetting})})}},
      {"NaN cut depth suggests 1 mm", false, [](Job& j) { j.settings.engraveDepth = kNaN; },
       {issue(C::invalidCutDepth, kCutDepthVector,
              {remedy("Set cut depth", {P::cutDepth, kNone, 1, 0, kExclusive, 12, kSetting})})}},
      {"zero cut depth capped by the flute", false,
       [](Job& j) { j.settings.engraveDepth = 0; j.settings.tool.fluteLength = 0.5; },
       {issue(C::invalidCutDepth, kCutDepthVector,
              {remedy("Set cut depth", {P::cutDepth, 0, 0.5, 0, kExclusive, 0.5, kSetting})})}},
      {"cut depth cap of thick stock is 50 mm", false,
       [](Job& j) { j.settings.engraveDepth = 0; j.settings.material.thickness = 100; },
       {issue(C::invalidCutDepth, kCutDepthVector,
              {remedy("Set cut depth", {P::cutDepth, 0, 1, 0, kExclusive, 50, kSetting})})}},
      {"infinite raster angle", false, [](Job& j) { j.settings.pocketRasterAngle = kInf; },
       {issue(C::invalidMachiningSetting, "Raster angle must be between -360° and 360°.",
              {remedy("Set raster angle",
                      {P::rasterAngle, kNone, 0, -360, kInclusive, 360, kSetting})})}},
      {"negative finishing feed", false, [](Job& j) { j.settings.finishFeedRate = -1; },
       {issue(C::invalidMachiningSetting,
              "Finishing feed rate must be 0 (use the tool feed rate) or a positive number.",
              {remedy("Use the tool feed rate",
                      {P::finishFeedRate, -1, 0, 0, kInclusive, kNone, kSetting})})}},
      {"negative lead-in length", false,
       [](Job& j) { j.settings.useLeadIn = true; j.settings.leadInLength = -2; },
       {issue(C::invalidMachiningSetting, "Lead-in length must be a finite, non-negative distance.",
              {remedy("Set lead-in length",
                      {P::leadInLength, -2, 3, 0, kInclusive, kNone, kSetting})})}},
      {"negative inlay clearance", false,
       [](Job& j) { j.settings.profileType = ProfileType::inlayPocket; j.settings.inlayClearance = -0.1; },
       {issue(C::invalidMachiningSetting, "Inlay clearance must be a finite, non-negative gap.",
              {remedy("Set inlay clearance",
                      {P::inlayClearance, -0.1, 0.1, 0, kInclusive, kNone, kSetting})})}},
      {"NaN inlay plug clearance", false,
       [](Job& j) { j.settings.profileType = ProfileType::inlayPlug; j.settings.inlayClearance = kNaN; },
       {issue(C::invalidMachiningSetting, "Inlay clearance must be a finite, non-negative gap.",
              {remedy("Set inlay clearance",
                      {P::inlayClearance, kNone, 0, 0, kInclusive, kNone, kSetting})})}},
      {"zero design scale", false, [](Job& j) { j.settings.scaleFactor = 0; },
       {issue(C::invalidStockSize, "Design scale must be greater than 0.",
              {remedy("Use actual size", {P::scaleFactor, 0, 1, 0, kExclusive, kNone, kSetting})})}},
      {"stock width then height", false,
       [](Job& j) { j.settings.material.width = -1; j.settings.material.height = kNaN; },
       {issue(C::invalidStockSize, "Stock width must be greater than 0 mm. Measure your stock.",
              {remedy("Enter stock width",
                      {P::materialWidth, -1, kNone, 0, kExclusive, kNone, kDimension})}),
        issue(C::invalidStockSize, "Stock height must be greater than 0 mm. Measure your stock.",
              {remedy("Enter stock height",
                      {P::materialHeight, kNone, kNone, 0, kExclusive, kNone, kDimension})})}},

      // ---- The sixteen cutter checks ----
      {"cutter diameter", false, [](Job& j) { j.settings.tool.diameter = 0; },
       {issue(C::invalidToolValue, "Tool diameter must be greater than 0 mm. Measure your cutter.",
              {remedy("Enter cutter diameter",
                      {P::diameter, 0, kNone, 0, kExclusive, kNone, kDimension})})}},
      {"feed rate suggests the plunge rate", false, [](Job& j) { j.settings.tool.feedRate = kNaN; },
       {issue(C::invalidToolValue, "Tool XY feed rate must be greater than 0 mm/min.",
              {remedy("Set feed rate", {P::feedRate, kNone, 300, 0, kExclusive, kNone, kSetting})})}},
      {"plunge rate suggests a third of the feed", false,
       [](Job& j) { j.settings.tool.plungeRate = -5; },
       {issue(C::invalidToolValue, "Tool plunge rate must be greater than 0 mm/min.",
              {remedy("Set plunge rate",
                      {P::plungeRate, -5, 1000.0 / 3, 0, kExclusive, kNone, kSetting})})}},
      {"both rates bad give two issues", false,
       [](Job& j) { j.settings.tool.feedRate = 0; j.settings.tool.plungeRate = 0; },
       {issue(C::invalidToolValue, "Tool XY feed rate must be greater than 0 mm/min.",
              {remedy("Set feed rate", {P::feedRate, 0, kNone, 0, kExclusive, kNone, kSetting})}),
        issue(C::invalidToolValue, "Tool plunge rate must be greater than 0 mm/min.",
              {remedy("Set plunge rate", {P::plungeRate, 0, kNone, 0, kExclusive, kNone, kSetting})})}},
      {"spindle speed", false, [](Job& j) { j.settings.tool.spindleSpeed = 0; },
       {issue(C::invalidToolValue,
              "Tool spindle speed must be greater than 0 RPM; the program never plunges a stopped "
              "cutter.",
              {remedy("Enter spindle speed from your cutting data",
                      {P::spindleSpeed, 0, kNone, 0, kExclusive, kNone, kSetting})})}},
      {"spindle startup delay", false, [](Job& j) { j.settings.tool.spindleDelay = -1; },
       {issue(C::invalidToolValue, "Tool spindle startup delay cannot be negative.",
              {remedy("Set spindle startup delay",
                      {P::spindleDelay, -1, 3, 0, kInclusive, kNone, kSetting})})}},
      {"flute length given as zero", false, [](Job& j) { j.settings.tool.fluteLength = 0; },
       {issue(C::invalidToolValue, "Tool flute length must be greater than 0 mm. Measure your cutter.",
              {remedy("Enter flute length",
                      {P::fluteLength, 0, kNone, 0, kExclusive, kNone, kDimension})})}},
      {"relief cutter without flute length", true,
       [](Job& j) { j.settings.tool.fluteLength.reset(); },
       {issue(C::fluteLengthRequired,
              "Tool needs a flute length so relief depth can be checked against its reach.",
              {remedy("Enter flute length",
                      {P::fluteLength, kNone, kNone, 0, kExclusive, kNone, kDimension})})}},
      {"shank wider than the cutter without flute length", false,
       [](Job& j) { j.settings.tool.shaftDiameter = 6.01; },
       {issue(C::fluteLengthRequired, "Tool has a shank wider than its cutter and needs a flute length.",
              {remedy("Enter flute length",
                      {P::fluteLength, kNone, kNone, 0, kExclusive, kNone, kDimension})})}},
      {"shank diameter", false, [](Job& j) { j.settings.tool.shaftDiameter = 0; },
       {issue(C::invalidToolValue, "Tool shank diameter must be greater than 0 mm.",
              {remedy("Enter shank diameter",
                      {P::shankDiameter, 0, 6, 0, kExclusive, kNone, kDimension})})}},
      {"effective cutting diameter", false, [](Job& j) { j.settings.tool.maxCutDiameter = -1; },
       {issue(C::invalidToolValue, "Tool effective cutting diameter must be greater than 0 mm.",
              {remedy("Use the cutter diameter",
                      {P::maxCutDiameter, -1, 6, 0, kExclusive, kNone, kSetting})})}},
      {"relief cutter as wide as the panel", true, [](Job& j) { j.settings.tool.diameter = 200; },
       {issue(C::toolIncompatible, "Tool diameter must be smaller than the 200.000 mm relief panel.",
              {remedy("Enter cutter diameter",
                      {P::diameter, 200, kNone, 0, kExclusive, 200 - 0.001, kDimension})})}},
      // ---- Cutters out of proportion with the stock ----
      {"1000 mm V-bit is wider than the stock and its cone dwarfs the thickness", false,
       [](Job& j) {
         // Two limits break at once. The cutter is wider than the 200 mm side, which caps it at
         // 199.999 mm, and its 90° cone is 1000 / 2 = 500 mm long against a limit of 10 x 12 = 120
         // mm. That length belongs to a diameter of 240 mm, the cap in the second remedy.
         j.settings.tool.toolType = ToolType::vBit;
         j.settings.tool.diameter = 1000;
         j.settings.tool.angle = 90;
       },
       {issue(C::toolIncompatible, "Tool diameter must be smaller than the 200.000 mm stock.",
              {remedy("Enter cutter diameter", {P::diameter, 1000, kNone, 0, kExclusive, 199.999, kDimension})}),
        issue(C::invalidToolGeometry,
              "Tool cutting length of 500.000 mm is more than 10 times the 12.000 mm stock thickness. "
              "Check the cutter's size.",
              {remedy("Enter cutter diameter", {P::diameter, 1000, kNone, 0, kExclusive, 240, kDimension})})}},
      {"1000 mm V-bit on wider stock, with a preset's flute length far shorter than its cone", false,
       [](Job& j) {
         // Stock of 1200 mm is wider than the cutter, so the width issue of the row before must
         // not appear.
         j.settings.material.width = 1200;
         j.settings.material.height = 1200;
         j.settings.tool.toolType = ToolType::vBit;
         j.settings.tool.diameter = 1000;
         j.settings.tool.angle = 90;
         // The short flute length must not hide the cone: the 500 mm that the shape implies is
         // what gets reported. At 6.35 mm it still covers the 3 mm cut, so no reach issue is
         // added.
         j.settings.tool.fluteLength = 6.35;
       },
       {issue(C::invalidToolGeometry,
              "Tool cutting length of 500.000 mm is more than 10 times the 12.000 mm stock thickness. "
              "Check the cutter's size.",
              {remedy("Enter cutter diameter", {P::diameter, 1000, kNone, 0, kExclusive, 240, kDimension})})}},
      {"flat end mill as wide as the stock", false, [](Job& j) { j.settings.tool.diameter = 200; },
       {issue(C::toolIncompatible, "Tool diameter must be smaller than the 200.000 mm stock.",
              {remedy("Enter cutter diameter", {P::diameter, 200, kNone, 0, kExclusive, 199.999, kDimension})})}},
      {"flute length many times the thickness", false, [](Job& j) { j.settings.tool.fluteLength = 125; },
       {issue(C::invalidToolGeometry,
              "Tool cutting length of 125.000 mm is more than 10 times the 12.000 mm stock thickness. "
              "Check the cutter's size.",
              {remedy("Enter flute length", {P::fluteLength, 125, kNone, 0, kExclusive, 120, kDimension})})}},
      {"V-bit without included angle", false,
       [](Job& j) { j.settings.tool.toolType = ToolType::vBit; },
       {issue(C::invalidToolGeometry, "Tool included angle must be between 5° and 170°.",
              {remedy("Enter included angle",
                      {P::angle, kNone, kNone, 5, kInclusive, 170, kDimension})})}},
      {"chamfer with an infinite angle and a flat tip as wide as the cutter", false,
       [](Job& j) {
         // Angle and flat tip are judged separately, so both faults are reported. The infinite
         // angle has no current value in its remedy, while the tip shows its 6 mm and is capped at
         // 5.999, just below the cutter diameter.
         j.settings.tool.toolType = ToolType::chamfer;
         j.settings.tool.angle = kInf;
         j.settings.tool.flatDiameter = 6;
       },
       {issue(C::invalidToolGeometry, "Tool included angle must be between 5° and 170°.",
              {remedy("Enter included angle",
                      {P::angle, kNone, kNone, 5, kInclusive, 170, kDimension})}),
        issue(C::invalidToolGeometry,
              "Tool flat tip diameter must be non-negative and less than the cutting diameter.",
              {remedy("Enter flat tip diameter",
                      {P::flatDiameter, 6, kNone, 0, kInclusive, 6 - 0.001, kDimension})})}},
      {"bull nose without corner radius", false,
       [](Job& j) { j.settings.tool.toolType = ToolType::bullNose; },
       {issue(C::invalidToolGeometry,
              "Tool corner radius must be greater than zero and at most half the diameter.",
              {remedy("Enter corner radius",
                      {P::cornerRadius, kNone, kNone, 0, kExclusive, 3, kDimension})})}},
      {"tapered ball at 45 degrees", false,
       [](Job& j) {
         // The side angle must stay below 45°, and the remedy caps it at 44.9°. The 1 mm tip is
         // valid, so the other issue comes only from the operation, as the vector baseline is no
         // relief finishing.
         j.settings.tool.toolType = ToolType::taperedBallNose;
         j.settings.tool.angle = 45;
         j.settings.tool.cornerRadius = 1;
       },
       {issue(C::invalidToolGeometry, "Tool side angle must be between 0° and 45°.",
              {remedy("Enter side angle", {P::angle, 45, kNone, 0, kExclusive, 44.9, kDimension})}),
        issue(C::toolIncompatible,
              "Tapered ball nose is supported by relief finishing operations only")}},
      {"tapered ball tip radius checked after a failed side angle", false,
       [](Job& j) {
         // An angle of 0 is refused because the lower limit is exclusive. The tip radius of 3.5 mm
         // is over half the 6 mm diameter and must be reported too, which shows that the first
         // geometry fault does not end the checks.
         j.settings.tool.toolType = ToolType::taperedBallNose;
         j.settings.tool.angle = 0;
         j.settings.tool.cornerRadius = 3.5;
       },
       {issue(C::invalidToolGeometry, "Tool side angle must be between 0° and 45°.",
              {remedy("Enter side angle", {P::angle, 0, kNone, 0, kExclusive, 44.9, kDimension})}),
        issue(C::invalidToolGeometry,
              "Tool tip radius must be positive and fit within the cutter diameter.",
              {remedy("Enter tip radius",
                      {P::cornerRadius, 3.5, kNone, 0, kExclusive, 3, kDimension})}),
        issue(C::toolIncompatible,
              "Tapered ball nose is supported by relief finishing operations only")}},
      {"geometry bounds without a usable diameter", false,
       [](Job& j) {
         // A corner of 4 mm would be too large for the 6 mm baseline cutter, whose limit is 3 mm.
         // With no usable diameter that limit cannot be worked out, so only the diameter is
         // reported and the corner is left alone.
         j.settings.tool.toolType = ToolType::bullNose;
         j.settings.tool.diameter = kNaN;
         j.settings.tool.cornerRadius = 4;
       },
       {issue(C::invalidToolValue, "Tool diameter must be greater than 0 mm. Measure your cutter.",
              {remedy("Enter cutter diameter",
                      {P::diameter, kNone, kNone, 0, kExclusive, kNone, kDimension})})}},

      // ---- Compatibility, depth and stepover ----
      {"ball nose pocket", false,
       [](Job& j) { j.settings.profileType = ProfileType::pocket; j.settings.tool.toolType = ToolType::ballNose; },
       {issue(C::toolIncompatible,
              "Pocket requires a cutter with a flat bottom cutting face. Use Flat, Bull Nose, or a "
              "Chamfer cutter with a non-zero flat tip.")}},
      {"depth over the stock tolerance exceeds", false,
       [](Job& j) { j.settings.material.thickness = 10; j.settings.engraveDepth = 10.00001; },
       {issue(C::depthExceedsStock, "Target depth 10.000 mm exceeds the stock thickness of 10.000 mm.",
              {remedy("Reduce cut depth", {P::cutDepth, 10.00001, 10, 0, kExclusive, 10, kSetting}),
               remedy("Use thicker stock",
                      {P::materialThickness, 10, kNone, 10.00001, kInclusive, kNone, kDimension})})}},
      {"depth past the flute", false, [](Job& j) { j.settings.tool.fluteLength = 2; },
       {issue(C::depthExceedsFluteReach, "Target depth 3.000 mm exceeds the tool flute length of 2.000 mm.",
              {remedy("Reduce cut depth", {P::cutDepth, 3, 2, 0, kExclusive, 2, kSetting})})}},
      {"pocket stepover past the flat width", false,
       [](Job& j) { j.settings.profileType = ProfileType::pocket; j.settings.pocketStepover = 6.001; },
       {issue(C::invalidStepover,
              "Pocket stepover must be greater than 0 and at most the 6.000 mm flat cutting width of "
              "the tool.",
              {remedy("Set stepover", {P::stepover, 6.001, 0.4 * 6, 0, kExclusive, 6, kSetting})})}},
      {"bull nose pocket uses three quarters of the diameter", false,
       [](Job& j) {
         // The missing corner radius is an issue with a cap of 8 / 2 = 4 mm, yet the stepover is
         // still checked, against an assumed flat width of three quarters of the diameter, 6 mm.
         // The stepover of 7 mm is over that, and the suggestion is 0.4 x 6 = 2.4 mm.
         j.settings.profileType = ProfileType::pocket;
         j.settings.tool.toolType = ToolType::bullNose;
         j.settings.tool.diameter = 8;
         j.settings.pocketStepover = 7;
       },
       {issue(C::invalidToolGeometry,
              "Tool corner radius must be greater than zero and at most half the diameter.",
              {remedy("Enter corner radius",
                      {P::cornerRadius, kNone, kNone, 0, kExclusive, 4, kDimension})}),
        issue(C::invalidStepover,
              "Pocket stepover must be greater than 0 and at most the 6.000 mm flat cutting width of "
              "the tool.",
              {remedy("Set stepover", {P::stepover, 7, 0.4 * 6, 0, kExclusive, 6, kSetting})})}},
      {"zero trochoidal stepover", false,
       [](Job& j) { j.settings.profileType = ProfileType::trochoidalPocket; j.settings.pocketStepover = 0; },
       {issue(C::invalidStepover,
              "Pocket stepover must be greater than 0 and at most the 6.000 mm flat cutting width of "
              "the tool.",
              {remedy("Set stepover", {P::stepover, 0, 0.4 * 6, 0, kExclusive, 6, kSetting})})}},
      {"issues keep the order of the checks", false,
       [](Job& j) {
         // Four faults from different groups of checks show the order: safe Z, tool values, fit of
         // cutter and operation, then depth. A flat cutter of zero diameter has no flat bottom,
         // which is why the pocket refuses it as well. No stepover issue is expected, although the
         // job is a pocket.
         j.settings.material.safeZ = -1;
         j.settings.profileType = ProfileType::pocket;
         j.settings.tool.diameter = 0;
         j.settings.engraveDepth = 20;
       },
       {issue(C::invalidSafeZ, "Safe Z must be above the stock surface (greater than 0 mm).",
              {remedy("Set safe Z", {P::safeZ, -1, 5, 0, kExclusive, kNone, kSetting})}),
        issue(C::invalidToolValue, "Tool diameter must be greater than 0 mm. Measure your cutter.",
              {remedy("Enter cutter diameter",
                      {P::diameter, 0, kNone, 0, kExclusive, kNone, kDimension})}),
        issue(C::toolIncompatible,
              "Pocket requires a cutter with a flat bottom cutting face. Use Flat, Bull Nose, or a "
              "Chamfer cutter with a non-zero flat tip."),
        issue(C::depthExceedsStock, "Target depth 20.000 mm exceeds the stock thickness of 12.000 mm.",
              {remedy("Reduce cut depth", {P::cutDepth, 20, 12, 0, kExclusive, 12, kSetting}),
               remedy("Use thicker stock",
                      {P::materialThickness, 12, kNone, 20, kInclusive, kNone, kDimension})})}},
  };

  // A relief must leave 0.01 mm of stock: 20 mm allows a depth of 19.99, and a depth of 60 needs
  // 60.01. With 0.105 mm of stock, only 0.095 would be left, below the least depth of 0.1, so
  // reducing it is not offered. The toolpath budget counts the depth levels plus one: 60 / 2 + 1 =
  // 31. The pass depth remedies of 10 mm for a depth of 60 and 3.34 mm for a depth of 20 both come
  // down to 7.
  const std::vector<PreflightCase> relief = {
      {"relief too deep for the stock and the flute", true, [](Job& j) { j.relief->depth = 60; },
       {issue(C::invalidCutDepth, "Relief depth must be between 0.1 and 50 mm.",
              {remedy("Set cut depth", {P::cutDepth, 60, 19.99, 0.1, kInclusive, 19.99, kSetting})}),
        issue(C::depthExceedsStock, "Target depth 60.000 mm reaches the stock thickness of 20.000 mm.",
              {remedy("Reduce cut depth", {P::cutDepth, 60, 19.99, 0.1, kInclusive, 19.99, kSetting}),
               remedy("Use thicker stock",
                      {P::materialThickness, 20, kNone, 60 + 0.01, kInclusive, kNone, kDimension})}),
        issue(C::depthExceedsFluteReach,
              "Target depth 60.000 mm exceeds the tool flute length of 20.000 mm.",
              {remedy("Reduce cut depth",
                      {P::cutDepth, 60, 19.99, 0.1, kInclusive, 19.99, kSetting})}),
        // 31 levels of 2 mm: the budget is estimated at the depth as given.
        issue(C::reliefTooLarge,
              "Relief toolpath for this 300 x 200 mm relief exceeds the generation budget. Increase the "
              "stepover, pass depth or resolution spacing.",
              {remedy("Increase pass depth", {P::passDepth, 2, 10, 10, kInclusive, kNone, kSetting})})}},
      {"relief depth equal to the thickness reaches it", true,
       [](Job& j) { j.relief->depth = 20; j.settings.tool.fluteLength = 25; },
       {issue(C::depthExceedsStock, "Target depth 20.000 mm reaches the stock thickness of 20.000 mm.",
              {remedy("Reduce cut depth", {P::cutDepth, 20, 19.99, 0.1, kInclusive, 19.99, kSetting}),
               remedy("Use thicker stock",
                      {P::materialThickness, 20, kNone, 20 + 0.01, kInclusive, kNone, kDimension})}),
        issue(C::reliefTooLarge,
              "Relief toolpath for this 300 x 200 mm relief exceeds the generation budget. Increase the "
              "stepover, pass depth or resolution spacing.",
              {remedy("Increase stepover", {P::stepover, 1, 1.45, 1.45, kInclusive, 3, kSetting}),
               remedy("Increase pass depth", {P::passDepth, 2, 3.34, 3.34, kInclusive, kNone, kSetting}),
               remedy("Increase resolution spacing",
                      {P::resolution, 0.5, 0.73, 0.73, kInclusive, 10, kSetting})})}},
      {"relief stock too thin to reduce the depth", true,
       [](Job& j) { j.relief->depth = 0.105; j.settings.material.thickness = 0.105; },
       {issue(C::depthExceedsStock, "Target depth 0.105 mm reaches the stock thickness of 0.105 mm.",
              {remedy("Use thicker stock", {P::materialThickness, 0.105, kNone, 0.105 + 0.01,
                                            kInclusive, kNone, kDimension})})}},
      {"relief raster angle of 720", true, [](Job& j) { j.settings.pocketRasterAngle = 720; },
       {issue(C::invalidMachiningSetting, "Raster angle must be between -360° and 360°.",
              {remedy("Set raster angle", {P::rasterAngle, 720, 0, -360, kInclusive, 360, kSetting})})}},
      {"relief raster angle of -400", true, [](Job& j) { j.settings.pocketRasterAngle = -400; },
       {issue(C::invalidMachiningSetting, "Raster angle must be between -360° and 360°.",
              {remedy("Set raster angle", {P::rasterAngle, -400, -40, -360, kInclusive, 360, kSetting})})}},
      {"relief scale", true, [](Job& j) { j.settings.scaleFactor = 1.5; },
       {issue(C::invalidStockSize, "Reliefs are machined at actual size. Set the design scale to 1.",
              {remedy("Use actual size", {P::scaleFactor, 1.5, 1, 1, kInclusive, 1, kSetting})})}},
      {"relief with an empty region selection", true,
       [](Job& j) { j.settings.selectedPocketIndices = std::vector<std::uint32_t>{}; },
       {issue(C::invalidStockSize, "Reliefs machine the complete panel. Clear the region selection.")}},
      {"relief stock width NaN", true, [](Job& j) { j.settings.material.width = kNaN; },
       {issue(C::invalidStockSize, "Stock width must match the 300.000 mm relief panel.",
              {remedy("Match relief width",
                      {P::materialWidth, kNone, 300, 300, kInclusive, 300, kSetting})})}},
      {"relief pass depth", true, [](Job& j) { j.settings.maxDepthPerPass = 0; j.relief->depth = 2; },
       {issue(C::invalidPassDepth, "Maximum pass depth must be greater than 0 mm.",
              {remedy("Set pass depth", {P::passDepth, 0, 2, 0, kExclusive, kNone, kSetting})})}},
      {"flat relief cutter without finishing tool", true,
       [](Job& j) { j.settings.tool.toolType = ToolType::flat; },
       {issue(C::toolIncompatible,
              "Flat endmills can only rough a relief. Add a separate ball nose finishing tool.")}},
      {"V-bit relief even with a finishing tool", true,
       [](Job& j) {
         // A finishing tool makes a flat rougher acceptable but not a V-bit. The angle is valid,
         // so that the refusal of the cutter kind is the only issue.
         j.settings.tool.toolType = ToolType::vBit;
         j.settings.tool.angle = 90;
         j.relief->finishing = finishing_cutter();
       },
       {issue(C::toolIncompatible, "3D relief requires a Ball Nose or Tapered Ball Nose cutter.")}},
      {"two cutters too short, primary first", true,
       [](Job& j) {
         // Both flutes are shorter than the 5 mm relief, 4 mm here and 3 mm on the finisher. The
         // relief has one depth for both cutters, so both remedies offer the shorter reach, 3 mm,
         // and following either one clears both issues.
         j.settings.tool.fluteLength = 4;
         Tool finisher = ball_finisher();
         finisher.fluteLength = 3;
         j.relief->finishing = finishing_cutter(finisher);
       },
       {issue(C::depthExceedsFluteReach, "Target depth 5.000 mm exceeds the tool flute length of 4.000 mm.",
              {remedy("Reduce cut depth", {P::cutDepth, 5, 3, 0.1, kInclusive, 3, kSetting})}),
        issue(C::depthExceedsFluteReach,
              "Target depth 5.000 mm exceeds the finishing tool flute length of 3.000 mm.",
              {remedy("Reduce cut depth", {P::cutDepth, 5, 3, 0.1, kInclusive, 3, kSetting})})}},
      {"tapered finishing tool without tip radius", true,
       [](Job& j) {
         // The side angle of 10° is valid and the corner radius is left unset, so just the tip
         // radius is reported. Its cap is half of the 3 mm diameter, and the remedy names the
         // finishing slot so that the change lands on the right cutter.
         Tool finisher = ball_finisher();
         finisher.toolType = ToolType::taperedBallNose;
         finisher.angle = 10;
         j.relief->finishing = finishing_cutter(finisher);
       },
       {issue(C::invalidToolGeometry,
              "Finishing tool tip radius must be positive and fit within the cutter diameter.",
              {remedy("Enter tip radius", {P::cornerRadius, kNone, kNone, 0, kExclusive, 1.5,
                                           kDimension, kFinishing})})}},
  };
  cases.insert(cases.end(), relief.begin(), relief.end());
  return cases;
}

}  // namespace

// The baseline for vector rows. Expected values in the tables follow from these numbers: the 12 mm
// cut depth cap from the thickness, the 199.999 mm cutter cap from the height and the plunge
// suggestion of 1000 / 3 from the feed. Flute length, shank diameter, angle and corner radius are
// left unset, so rows that need them set them, and a row that only changes the cutter kind can
// show that one is missing.
Job valid_vector_job() {
  Job job;
  Tool& t = job.settings.tool;
  t.name = "6 mm flat end mill";
  t.toolType = ToolType::flat;
  t.diameter = 6;
  t.stepover = 2.4;
  t.feedRate = 1000;
  t.plungeRate = 300;
  t.spindleSpeed = 18000;
  Material& m = job.settings.material;
  m.width = 300;
  // The smaller side of the stock is the one that limits the cutter's width.
  m.height = 200;
  m.thickness = 12;
  m.safeZ = 5;
  job.settings.engraveDepth = 3;
  // 0.4 times the 6 mm cutter, the same share that the stepover remedies suggest.
  job.settings.pocketStepover = 2.4;
  // Work on a path puts no demand on a flat bottom or a stepover, so rows can change the cutter
  // without setting off the pocket checks.
  job.settings.profileType = ProfileType::onPath;
  return job;
}

// The baseline for relief rows: the vector job with a ball nose and thicker stock, plus the relief
// facts. It throws if the built-in definition cannot be read, as no relief row would mean anything
// after that.
Job valid_relief_job() {
  Job job = valid_vector_job();
  job.settings.tool.toolType = ToolType::ballNose;
  // Required for a relief cutter, unlike in the vector job. It also lets the stock, less its 0.01
  // mm, be the lowest depth cap at 19.99 mm.
  job.settings.tool.fluteLength = 20;
  job.settings.material.thickness = 20;
  job.settings.maxDepthPerPass = 2;
  // Below the 3 mm tip radius of the 6 mm ball, which is the upper bound for the stepover of a
  // one-tool relief.
  job.settings.pocketStepover = 1;
  // A real definition, so its own validation runs; the checks read the facts.
  Result<ReliefFacts> facts = read_relief_facts(*relief_default_definition("scallop"), job.settings);
  if (!facts) throw std::runtime_error(facts.error());
  job.relief = std::move(facts).value();
  // The size, depth and resolution are set after the facts are read, so the expected numbers do
  // not hang on the values that came with the definition. Width and height repeat the stock's 300
  // x 200 mm, because the two must match.
  job.relief->width = 300;
  job.relief->height = 200;
  job.relief->depth = 5;
  // At 0.5 mm the relief has 601 x 401 = 241,001 height samples, far under the limit of 1,500,000,
  // and its toolpath fits the budget at four levels. Rows that make it finer or deeper run into
  // one limit or the other.
  job.relief->resolution = 0.5;
  return job;
}

namespace {

// The finisher for the edge rows. Unlike ball_finisher it leaves the tool's own stepover at its
// default, since add_finishing sets the stepover that counts for the finishing part.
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

// Turns the baseline into a two-tool relief. It needs a job whose relief is set and replaces the
// whole finishing part, so a row has to call it first and change single finishing values
// afterwards, or its change would be lost.
void add_finishing(Job& j) {
  ReliefFinishingCutter f;
  f.tool = three_mm_ball();
  f.stepover = 1;
  f.pass_depth = 2;
  f.allowance = 0.2;
  j.relief->finishing = f;
}

// The opening words of the message about too many height samples. Rows name such openings for
// messages that must stay away, here for a relief of the baseline size.
const std::string kSamples = "A 300 x 200 mm relief at";
const std::string kDefinition = "Relief distortion";

// Unlike the tables above, a row here does not list the full outcome. It gives at most one issue
// to look for and the openings of messages that must be absent, so other issues may turn up beside
// them. The tapered finisher without a tip radius is one such row: it only asks that no stepover
// message appears.
std::vector<ReliefEdgeCase> make_relief_edges() {
  // The stepover cap is the tip radius, at most 10 mm: 3 for the 6 mm ball and 1.5 for the
  // finisher, where NaN suggests half of it, 0.75. A raster angle of -400 is brought back by one
  // full turn to -40. A pass of 0.01 mm in a 10 mm relief makes 1000 passes against a limit of
  // 500, and the 0.03 offered makes 334.
  return {
      {"stepover at the tip radius", [](Job& j) { j.settings.pocketStepover = 3; }, std::nullopt, {"Tool stepover"}},
      {"stepover just over the tip radius", [](Job& j) { j.settings.pocketStepover = 3.0001; },
       issue(C::invalidStepover, "Tool stepover must be between 0.1 mm and the 3.000 mm tip radius (at most 10 mm).",
             {remedy("Set stepover", {P::stepover, 3.0001, 3, 0.1, kInclusive, 3, kSetting})})},
      {"NaN finishing stepover", [](Job& j) { add_finishing(j), j.relief->finishing->stepover = kNaN; },
       issue(C::invalidStepover,
             "Finishing tool stepover must be between 0.1 mm and the 1.500 mm tip radius (at most 10 mm).",
             {remedy("Set stepover",
                     {P::stepover, kNone, 0.75, 0.1, kInclusive, 1.5, kSetting, CutterSlot::finishing})})},
      {"tapered finisher without tip radius",
       [](Job& j) {
         // Called first, because it would otherwise put back the ball nose and the 1 mm stepover.
         add_finishing(j);
         j.relief->finishing->tool.toolType = ToolType::taperedBallNose;
         // Past even the 10 mm limit, yet no stepover message may appear: without a tip radius
         // there is no bound to quote, and the missing radius is the fault to report.
         j.relief->finishing->stepover = 20;
       },
       std::nullopt,
       {"Finishing tool stepover"}},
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
         // The finishing part makes the flat rougher legal, so that the roughing stepover is what
         // gets judged.
         add_finishing(j);
         j.settings.tool.toolType = ToolType::flat;
         j.settings.tool.diameter = 0.2;
         // Zero asks for the automatic stepover. The permitted range for this cutter is narrow,
         // from 0.1 mm to 0.9 x 0.2 = 0.18 mm, and the automatic value falls outside it. The next
         // row applies the same share to the 6 mm cutter, 0.9 x 6 = 5.4 mm.
         j.settings.tool.stepover = 0;
       },
       issue(C::invalidRoughingStepover,
             "Automatic roughing stepover does not suit this cutter. Set a roughing stepover between 0.1 and 0.180 "
             "mm.",
             {remedy("Set roughing stepover",
                     {P::roughingStepover, 0, 0.9 * 0.2, 0.1, kInclusive, 0.9 * 0.2, kSetting})})},
      {"roughing stepover 0.05 with a 6 mm rougher", [](Job& j) { add_finishing(j), j.settings.tool.stepover = 0.05; },
       issue(
           C::invalidRoughingStepover, "Roughing stepover must be 0 (automatic) or between 0.1 and 5.400 mm.",
           {remedy("Use automatic roughing stepover", {P::roughingStepover, 0.05, 0, 0, kInclusive, 5.4, kSetting})})},
      {"settings allowance equal to the depth without a finishing part",
       [](Job& j) {
         // Pass depth and allowance are both 5 mm, the full relief depth. Without a finishing part
         // this must pass, while the next row puts the same 5 mm in the finishing part and is
         // refused with a cap of 4.99 mm, which is the depth less 0.01. With the baseline pass of
         // 2 mm, the pass depth is the lower cap.
         j.settings.maxDepthPerPass = 5;
         j.settings.finishPass = true;
         j.settings.finishFloorAllowance = 5;
       },
       std::nullopt,
       {"Finishing allowance"}},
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
      {"resolution 0.05 ends the run",
       [](Job& j) { j.relief->resolution = 0.05; },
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
         // Samples are counted at both ends of each side, so 2000 mm at 1 mm gives 2001 x 2001 =
         // 4,004,001. The suggested 1.64 mm is the first step of 0.01 that fits: it gives 1221 x
         // 1221 = 1,490,841, while 1.63 would give 1228 x 1228 = 1,507,984, over the limit of
         // 1,500,000.
         j.relief->width = j.relief->height = 2000;
         // The stock follows the panel, or the mismatch of the two would be reported as well.
         j.settings.material.width = j.settings.material.height = 2000;
         j.relief->resolution = 1;
       },
       issue(C::reliefTooLarge,
             "A 2000 x 2000 mm relief at 1 mm resolution needs 4004001 height samples (limit 1500000). Increase "
             "the surface resolution spacing.",
             {remedy("Increase resolution spacing", {P::resolution, 1, 1.64, 1.64, kInclusive, 10, kSetting})})},
      {"a thousand depth passes", [](Job& j) { j.relief->depth = 10, j.settings.maxDepthPerPass = 0.01; },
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
         // The row before shows that the pattern needs a stepover of 1.61 mm on this panel. The
         // finisher's tip radius caps it at 1.5 mm, so there is no value to offer and the issue
         // comes without a remedy.
         add_finishing(j);
         j.relief->strategy = ReliefStrategy::pattern;
         // The roughing pass gets the same fine 1 mm stepover, and no message about roughing may
         // appear, so the pattern grid has to be counted for the finishing pass alone.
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
       [](Job& j) { add_finishing(j), j.relief->resolution = 0.26; },
       std::nullopt,
       {"Roughing toolpath", "Finishing toolpath"}},
      {"a stepover over its cap is left to the stepover check",
       [](Job& j) { j.settings.pocketStepover = 3.5, j.relief->resolution = 0.26; },
       std::nullopt,
       {"Relief toolpath"}},
  };
}

}  // namespace

// Built on the first call and kept until the program ends, so references to rows stay valid. The
// table copies strings defined at namespace scope in this file, which is why the first call has to
// come after static initialisation, for instance from a running test. The same holds for
// failing_cases below.
const std::vector<ReliefEdgeCase>& relief_edge_cases() {
  static const std::vector<ReliefEdgeCase> cases = make_relief_edges();
  return cases;
}

// Puts a job through the real checks. A vector job has no relief set, and that absence is what
// tells the checks which kind of job they have.
std::vector<SetupIssue> run(const Job& job) { return run_preflight_checks(job.settings, job.relief); }

// Shared and constant like the other tables: a row is only read, and make_job builds a new job
// from it each time.
const std::vector<PreflightCase>& passing_cases() {
  static const std::vector<PreflightCase> cases = make_passing();
  return cases;
}

const std::vector<PreflightCase>& failing_cases() {
  static const std::vector<PreflightCase> cases = make_failing();
  return cases;
}

// The baseline is built anew on each call and changed afterwards, so rows cannot affect one
// another. The relief flag must agree with the change: one that reaches into j.relief needs a
// relief row, because the vector baseline leaves it empty.
Job make_job(const PreflightCase& c) {
  Job job = c.relief ? valid_relief_job() : valid_vector_job();
  c.adjust(job);
  return job;
}

// Wraps a single change as a remedy. The order differs between the two types: ParamChange starts
// with the slot and has the maximum before the exclusive flag, while Change ends with the slot and
// keeps the flag next to its minimum. A new field in either one has to be placed here by hand.
Remedy remedy(std::string label, const Change& c) {
  return Remedy{std::move(label),
                {ParamChange{c.slot, c.param, c.current, c.suggested, c.minimum, c.maximum, c.exclusive, c.physical}}};
}

// The severity is fixed, so the tables can only describe blocking issues. Without a third argument
// the issue has no remedies, which is what rows with nothing to offer expect.
SetupIssue issue(IssueCode code, std::string message, std::vector<Remedy> remedies) {
  return SetupIssue{code, IssueSeverity::blocking, std::move(message), std::move(remedies)};
}

}  // namespace carvolane::preflight_test

namespace carvolane {

namespace {
// Writes "none" for an empty value, so that a missing suggestion can be told from a suggestion of
// 0.
void print_optional(const char* name, const std::optional<double>& v, std::ostream* out) {
  *out << " " << name << "=" << (v ? text::shortest(*v) : std::string("none"));
}
}  // namespace

// GoogleTest finds PrintTo through the namespace of the printed type, so it has to stand in
// carvolane itself and not in the test namespace above. Enum values appear as numbers and must be
// looked up in their declarations.
void PrintTo(const ParamChange& c, std::ostream* out) {
  *out << "{slot " << static_cast<int>(c.slot) << " param " << static_cast<int>(c.param);
  print_optional("current", c.currentValue, out);
  print_optional("suggested", c.suggestedValue, out);
  *out << " min=" << text::shortest(c.minimum) << (c.minimumExclusive ? " exclusive" : " inclusive");
  // Here "none" means that the value has no upper bound.
  print_optional("max", c.maximum, out);
  *out << (c.isPhysicalDimension ? " dimension}" : "}");
}

// Prints the message together with the remedies, so a failed comparison shows whether the text, a
// number or the number of remedies differs.
void PrintTo(const SetupIssue& issue, std::ostream* out) {
  *out << "{code " << static_cast<int>(issue.code) << " severity " << static_cast<int>(issue.severity) << " \""
       << issue.message << "\"";
  for (const Remedy& r : issue.remedies) {
    *out << " [" << r.label;
    for (const ParamChange& c : r.changes) {
      *out << " ";
      // Calls the overload above, so a change looks the same inside an issue as on its own.
      PrintTo(c, out);
    }
    *out << "]";
  }
  *out << "}";
}

}  // namespace carvolane
