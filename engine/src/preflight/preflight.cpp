/*
 * Turns a job's settings and an optional relief definition text into a list of blocking issues
 * with their remedies. The definition is read first; if that fails, the result is one issue and
 * the other checks do not run. Otherwise start_preflight_run gathers the cutters and the target
 * depth into a PreflightRun, and the checks work through it in a fixed order, which is also the
 * order of the issues. The remaining functions are value tests and issue builders that the checks
 * share.
 */
#include "preflight/preflight.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/number_text.hpp"
#include "preflight/preflight_run.hpp"
#include "preflight/relief_checks.hpp"

namespace carvolane {

PreflightReport preflight_job(const GeneratorSettings& settings, const std::optional<std::string>& relief_definition) {
  PreflightReport report;
  report.issues = run_preflight(settings, relief_definition);
  return report;
}

std::vector<SetupIssue> run_preflight(const GeneratorSettings& settings,
                                      const std::optional<std::string>& relief_definition) {
  if (!relief_definition) return run_preflight_checks(settings, std::nullopt);
  Result<ReliefFacts> relief = read_relief_facts(*relief_definition, settings);
  if (!relief) {
    std::vector<SetupIssue> issues;
    push_formatted_issue(issues, IssueCode::invalidReliefDefinition,
                         "The relief definition could not be read: " + relief.error() + ". Re-open it in Studio.", {});
    return issues;
  }
  return run_preflight_checks(settings, std::move(relief).value());
}

PreflightRun start_preflight_run(GeneratorSettings settings, std::optional<ReliefFacts> relief) {
  // Both parameters are moved from here, so the lines below must read run.settings and run.relief
  // instead.
  PreflightRun run{std::move(settings), std::move(relief), {}, 0, {}};
  run.cutters.push_back({run.settings.tool, run.settings.pocketStepover, CutterSlot::primary});
  // The finishing cutter goes last because check_tip_stepover judges the last entry of the list.
  if (run.relief && run.relief->finishing) {
    run.cutters.push_back({run.relief->finishing->tool, run.relief->finishing->stepover, CutterSlot::finishing});
  }
  // The engraving depth may carry either sign: -3 and 3 both give 3. A relief depth keeps its
  // sign, so check_relief_machining can stop at a negative one.
  run.targetDepth = run.relief ? run.relief->depth : std::fabs(run.settings.engraveDepth);
  return run;
}

std::vector<SetupIssue> run_preflight_checks(GeneratorSettings settings, std::optional<ReliefFacts> relief) {
  PreflightRun run = start_preflight_run(std::move(settings), std::move(relief));
  check_job_values(run);
  check_job_size(run);
  // The list may not be touched while it is walked: checks only append issues.
  const std::vector<PreflightCutter> cutters = run.cutters;
  for (const PreflightCutter& cutter : cutters) check_cutter(run, cutter);
  check_tool_compatibility(run);
  check_target_depth(run);
  if (run.is_relief()) {
    check_relief_machining(run);
  } else {
    check_pocket_stepover(run);
  }
  return std::move(run.issues);
}

std::string_view slot_display_name(CutterSlot slot) {
  return slot == CutterSlot::finishing ? "Finishing tool" : "Tool";
}

double depth_cap(const PreflightRun& run) {
  const double thickness = run.settings.material.thickness;
  double cap = run.is_relief() ? std::min(thickness - kReliefFloor, kMaximumCutDepth) : thickness;
  for (const PreflightCutter& cutter : run.cutters) {
    // Missing or unusable flute lengths are passed over; a length of 0 would otherwise pull the
    // cap to 0. An 18 mm stock allows a relief 17.99 mm, and a 12 mm flute lowers that to 12 mm.
    if (cutter.tool.fluteLength && is_positive(*cutter.tool.fluteLength)) {
      cap = std::min(cap, *cutter.tool.fluteLength);
    }
  }
  return cap;
}

bool is_positive(double value) { return value > 0 && std::isfinite(value); }
bool is_non_negative(double value) { return value >= 0 && std::isfinite(value); }

std::optional<double> current_value(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> current_value(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return current_value(*value);
}

void push_setup_issue(std::vector<SetupIssue>& issues, IssueCode code, std::string_view message,
                      std::vector<Remedy> remedies) {
  push_formatted_issue(issues, code, std::string(message), std::move(remedies));
}

void push_formatted_issue(std::vector<SetupIssue>& issues, IssueCode code, std::string message,
                          std::vector<Remedy> remedies) {
  issues.push_back({code, IssueSeverity::blocking, std::move(message), std::move(remedies)});
}

Remedy single_change_remedy(std::string label, ParamChange change) { return Remedy{std::move(label), {change}}; }

}  // namespace carvolane
