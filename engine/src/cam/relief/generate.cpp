#include "cam/relief/generate.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "cam/relief/heightmap.hpp"
#include "cam/relief/job.hpp"
#include "cam/relief/planner/plan.hpp"

namespace carvolane {

namespace {

bool finite_positive(double value) { return std::isfinite(value) && value > 0; }

// The finishing cutter's values, in the order the user meets them in the
// finishing tool's form.
Status check_finishing_values(const FinishingSpec& f, double depth) {
  const struct {
    const char* label;
    double value;
  } positive[] = {
      {"diameter", f.diameter},       {"flute length", f.flute_length},   {"feed", f.feed_rate},
      {"plunge feed", f.plunge_rate}, {"spindle speed", f.spindle_speed}, {"stepover", f.stepover},
      {"pass depth", f.pass_depth},
  };
  for (const auto& value : positive) {
    if (!finite_positive(value.value)) return fail(std::string("Finishing ") + value.label + " must be finite and positive");
  }
  if (!std::isfinite(f.taper_angle) || f.taper_angle < 0 || !std::isfinite(f.tip_radius)) {
    return fail("Invalid tapered finishing tool dimensions");
  }
  if (!std::isfinite(f.allowance) || f.allowance < 0 || !(f.allowance < depth) || !std::isfinite(f.spindle_delay) ||
      f.spindle_delay < 0) {
    return fail("Invalid finishing allowance or spindle delay");
  }
  return ok_status();
}

}  // namespace

GeneratorSettings relief_roughing_settings(const GeneratorSettings& settings, const FinishingSpec& finishing) {
  GeneratorSettings roughing = settings;
  roughing.finishPass = true;
  roughing.finishFloorAllowance = finishing.allowance;
  roughing.pocketFloorAllowance = finishing.allowance;
  const Tool& tool = settings.tool;
  roughing.pocketStepover = tool.stepover == 0 ? 0.375 * tool.diameter : std::min(tool.stepover, tool.diameter / 2);
  return roughing;
}

GeneratorSettings relief_finishing_settings(const GeneratorSettings& settings, const FinishingSpec& finishing) {
  GeneratorSettings result = settings;
  result.tool = relief_finishing_tool(finishing, settings.tool);
  result.maxDepthPerPass = finishing.pass_depth;
  result.pocketStepover = finishing.stepover;
  result.pocketRasterAngle = finishing.angle;
  result.finishPass = false;
  result.pocketFinishPass = false;
  result.finishFeedRate = 0;
  result.finishSpringPasses = 0;
  return result;
}

Result<RoutedToolpath> generate_relief_toolpath(std::string_view definition, const GeneratorSettings& settings,
                                                std::size_t worker_cap) {
  Result<ReliefSpec> spec = parse_relief_definition(definition);
  if (!spec) return spec.failure();
  if (spec->finishing || settings.tool.toolType == ToolType::taperedBallNose) {
    return fail("Generate separate relief operations for a two-tool plan");
  }
  Result<ReliefJob> job = validate_relief_job(*spec, settings, false);
  if (!job) return job.failure();
  return plan_relief_toolpath(*job, settings, worker_cap);
}

Result<std::vector<ReliefOperation>> generate_relief_operations(std::string_view definition,
                                                                const GeneratorSettings& settings,
                                                                std::size_t worker_cap) {
  Result<ReliefSpec> spec = parse_relief_definition(definition);
  if (!spec) return spec.failure();
  if (!spec->finishing) return fail("Enable a separate finishing tool first");
  const FinishingSpec& finishing = *spec->finishing;
  if (Status values = check_finishing_values(finishing, spec->depth); !values) return values.failure();

  const GeneratorSettings roughing_settings = relief_roughing_settings(settings, finishing);
  const GeneratorSettings finishing_settings = relief_finishing_settings(settings, finishing);
  // Roughing rasters whatever the finishing follows: the pattern's paths
  // are for the surface, not for clearing the bulk.
  ReliefSpec roughing_spec = *spec;
  roughing_spec.strategy = ReliefStrategy::parallel;
  Result<ReliefJob> roughing_job = validate_relief_job(roughing_spec, roughing_settings, true);
  if (!roughing_job) return roughing_job.failure();
  Result<ReliefJob> finishing_job = validate_relief_job(*spec, finishing_settings, false);
  if (!finishing_job) return finishing_job.failure();

  Result<std::vector<ReliefPlannedOperation>> planned =
      plan_relief_operations(*roughing_job, roughing_settings, *finishing_job, finishing_settings, worker_cap);
  if (!planned) return planned.failure();
  // The planner's final check wrote each program from these moves with these
  // settings; that text is the program, so it is not written twice.
  std::vector<ReliefOperation> operations;
  operations.push_back({"01 Roughing", Toolpath{std::move((*planned)[0].moves)}, roughing_settings,
                        std::move((*planned)[0].gcode)});
  operations.push_back({"02 Finishing", Toolpath{std::move((*planned)[1].moves)}, finishing_settings,
                        std::move((*planned)[1].gcode)});
  return operations;
}

}  // namespace carvolane
