/*
 * Joins a relief definition with the settings of one operation and gives either a job for the
 * planners or the sentence of the first check that fails. Checks go from single values to
 * combinations, and later ones lean on earlier ones, such as a cutter diameter already known to be
 * positive. The allowance stored in the job comes from the same function that other callers can
 * ask directly. Apart from that, the cutter of a second, finishing operation is assembled from the
 * definition's finishing values and a few fields of the job's tool.
 */
#include "cam/relief/job.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "geometry/tool_checks.hpp"

namespace carvolane {

namespace {

bool finite_nonnegative(double value) { return std::isfinite(value) && value >= 0; }  // -0.0 passes

}  // namespace

// An allowance within 1e-9 of zero counts as unset: floor 0 and pocket 0.3 give 0.3, while floor
// 0.2 and pocket 0.3 give 0.2. The clamp matters only to direct callers, because
// validate_relief_job refuses negative values before it gets here.
double relief_effective_allowance(const GeneratorSettings& settings) {
  if (!settings.finishPass && !settings.pocketFinishPass) return 0;
  const double allowance =
      std::fabs(settings.finishFloorAllowance) > 1e-9 ? settings.finishFloorAllowance : settings.pocketFloorAllowance;
  return allowance < 0 ? 0 : allowance;
}

Result<ReliefJob> validate_relief_job(const ReliefSpec& spec, const GeneratorSettings& settings,
                                      bool separate_finishing) {
  const Tool& tool = settings.tool;
  if (Status values = validate_tool_values(settings); !values) return values.failure();
  if (!finite_nonnegative(settings.finishFloorAllowance) || !finite_nonnegative(settings.pocketFloorAllowance) ||
      !finite_nonnegative(settings.finishFeedRate)) {
    return fail("Finishing allowance and feed must be finite and nonnegative");
  }
  if (settings.finishSpringPasses > 10) return fail("At most ten spring passes are supported");

  ReliefJob job{spec};
  // These four must be set before validate_relief_definition runs, since it judges the job and not
  // the caller's spec. Whatever job values the spec carried are overwritten.
  job.job_stepover = settings.pocketStepover;
  job.job_pass_angle = settings.pocketRasterAngle;
  job.job_allowance = relief_effective_allowance(settings);
  job.job_roughing_stepover = tool.stepover;
  if (Status definition = validate_relief_definition(job); !definition) return definition.failure();
  if (job.heightmap && !heightmap_image_consistent(*job.heightmap)) return fail(kInvalidHeightmapImage);

  switch (tool.toolType) {
    case ToolType::flat:
      if (!separate_finishing) {
        return fail("Flat endmills can only rough a relief; add a separate ball nose finishing tool");
      }
      break;
    case ToolType::ballNose:
    case ToolType::taperedBallNose: break;
    default: return fail("3D relief requires a ball nose cutter");
  }

  struct Named {
    const char* label;
    double value;
  };
  // The order of this table decides which sentence is given when several values are bad.
  const Named positive[] = {
      {"diameter", tool.diameter},         {"feed", tool.feedRate},
      {"plunge feed", tool.plungeRate},    {"pass depth", settings.maxDepthPerPass},
      {"safe Z", settings.material.safeZ}, {"stock thickness", settings.material.thickness},
  };
  for (const Named& value : positive) {
    if (!is_finite_positive(value.value)) {
      return fail(std::string("Relief ") + value.label + " must be finite and positive");
    }
  }

  const Material& stock = settings.material;
  // The comparisons are negated so that a NaN size in the definition is refused too; a plain >
  // would let it through.
  if (!std::isfinite(stock.width) || !std::isfinite(stock.height) || !(std::fabs(stock.width - spec.width) <= 1e-6) ||
      !(std::fabs(stock.height - spec.height) <= 1e-6)) {
    return fail("Relief dimensions must match stock width and height. Edit the texture in Studio.");
  }
  if (!std::isfinite(settings.scaleFactor) || !(std::fabs(settings.scaleFactor - 1) <= 1e-9) ||
      settings.selectedPocketIndices.has_value()) {
    return fail(
        "Reliefs require actual size and the complete panel; vector scaling and region selection are "
        "unsupported.");
  }
  if (!(stock.thickness > spec.depth)) return fail("Relief depth must be less than stock thickness");

  // This radius bounds the finishing stepover below: a 6 mm ball allows up to 3 mm, while a
  // tapered cutter allows only its tip radius, however wide its diameter.
  double tip_radius = tool.diameter / 2;
  if (tool.toolType == ToolType::taperedBallNose) {
    Result<TaperedBallValues> tapered = validate_tapered_ball(tool);
    if (!tapered) return tapered.failure();
    tip_radius = tapered->tip_radius;
  }
  if (!(std::min(spec.width, spec.height) > tool.diameter)) {
    return fail("Tool diameter must be smaller than width and height of the material");
  }
  if (!(settings.pocketStepover <= tip_radius)) return fail("Relief stepover must not exceed the tool's tip radius");
  // The optional has to be tested first because the other terms dereference it; a tool without a
  // flute length is refused.
  if (!tool.fluteLength || !std::isfinite(*tool.fluteLength) || !(*tool.fluteLength >= spec.depth)) {
    return fail("Set a finite flute length at least as long as the relief depth");
  }
  const struct {
    const char* label;
    const std::optional<double>& value;
  } optional_positive[] = {{"shank diameter", tool.shaftDiameter}, {"effective cutting diameter", tool.maxCutDiameter}};
  for (const auto& value : optional_positive) {
    if (value.value && !is_finite_positive(*value.value)) {
      return fail(std::string("Relief ") + value.label + " must be positive and finite");
    }
  }
  if (job.job_allowance > settings.maxDepthPerPass) {
    return fail("Finishing allowance must not exceed maximum pass depth");
  }
  // Negative values and NaN fail here along with small ones such as 0.05.
  if (!(tool.stepover == 0 || tool.stepover >= 0.1)) {
    return fail("Roughing stepover must be zero (automatic) or at least 0.1 mm");
  }
  // A 6 mm cutter may step 5.4 mm at most. The automatic value 0 passes, as the diameter is
  // positive.
  if (spec.strategy == ReliefStrategy::parallel && !(tool.stepover <= 0.9 * tool.diameter)) {
    return fail("Roughing stepover must not exceed 90% of the cutter diameter");
  }
  return job;
}

Tool relief_finishing_tool(const FinishingSpec& finishing, const Tool& job_tool) {
  const bool tapered = finishing.taper_angle > 0;  // NaN is not tapered
  Tool tool;
  tool.name = tapered ? "Finishing tapered ball nose" : "Finishing ball nose";
  tool.toolType = tapered ? ToolType::taperedBallNose : ToolType::ballNose;
  tool.diameter = finishing.diameter;
  tool.stepover = finishing.stepover;
  tool.feedRate = finishing.feed_rate;
  tool.plungeRate = finishing.plunge_rate;
  tool.spindleSpeed = finishing.spindle_speed;
  tool.spindleDelay = finishing.spindle_delay;
  // The tip radius travels in cornerRadius. For a plain ball nose both fields keep the defaults of
  // Tool.
  if (tapered) {
    tool.angle = finishing.taper_angle;
    tool.cornerRadius = finishing.tip_radius;
  }
  tool.fluteLength = finishing.flute_length;
  tool.shaftDiameter = finishing.shank_diameter.value_or(finishing.diameter);
  tool.maxCutDiameter = finishing.diameter;
  tool.flatDiameter = job_tool.flatDiameter;
  tool.spindleReverse = job_tool.spindleReverse;
  return tool;
}

}  // namespace carvolane
