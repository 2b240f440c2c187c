#pragma once

// The working values of one preflight run and the builders of its issues and
// remedies, shared by the job, cutter and relief checks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cam/relief/spec.hpp"
#include "types/preflight.hpp"
#include "types/settings.hpp"

namespace carvolane {

// ---- The relief as the preflight sees it ----

// The separate finishing cutter of a relief definition.
struct ReliefFinishingCutter {
  Tool tool;               // built from the definition's finishing part and the job's tool
  double stepover = 0;     // mm
  double pass_depth = 0;   // mm
  double angle = 0;        // raster angle, degrees
  double taper_angle = 0;  // side angle, degrees; 0 is a ball nose
  double allowance = 0;    // mm the roughing leaves
};

// The values of a readable relief definition that the checks read.
struct ReliefFacts {
  double width = 0;  // panel, mm
  double height = 0;
  double depth = 0;
  double resolution = 0;  // surface sample spacing, mm
  std::optional<ReliefFinishingCutter> finishing;
  ReliefStrategy strategy = ReliefStrategy::parallel;
  // The whole definition as read, for its own validation; the values above
  // replace its own there, so every check judges the same relief.
  ReliefSpec definition;
};

// ---- One run ----

// One cutter of the job with the stepover it cuts at.
struct PreflightCutter {
  Tool tool;
  double stepover = 0;
  CutterSlot slot = CutterSlot::primary;
};

struct PreflightRun {
  GeneratorSettings settings;
  std::optional<ReliefFacts> relief;     // present exactly for a relief job
  std::vector<PreflightCutter> cutters;  // primary first, never empty
  double targetDepth = 0;                // mm below the stock top
  std::vector<SetupIssue> issues;

  bool is_relief() const { return relief.has_value(); }
};

// Builds the cutter slots and the target depth; the issue list starts empty.
PreflightRun start_preflight_run(GeneratorSettings settings, std::optional<ReliefFacts> relief);

// Every check in order, for a read relief definition or a vector job.
std::vector<SetupIssue> run_preflight_checks(GeneratorSettings settings, std::optional<ReliefFacts> relief);

// ---- The steps of the run ----

void check_job_values(PreflightRun& run);  // safe Z, stock, cut depth, machining values
void check_job_size(PreflightRun& run);    // design scale, stock size, relief panel fit
void check_cutter(PreflightRun& run, const PreflightCutter& cutter);
void check_tool_compatibility(PreflightRun& run);
void check_target_depth(PreflightRun& run);     // against the stock and every flute length
void check_pocket_stepover(PreflightRun& run);  // vector pockets only

// ---- Working values ----

// The deepest cut the job-level depth remedy proposes, and a relief's deepest panel.
inline constexpr double kMaximumCutDepth = 50.0;
// A relief shallower than this has no surface to carve.
inline constexpr double kMinimumReliefDepth = 0.1;
// A relief keeps this much stock under its deepest point.
inline constexpr double kReliefFloor = 0.01;

// "Tool" or "Finishing tool".
std::string_view slot_display_name(CutterSlot slot);
// The deepest cut the stock and every cutter allow, for a positive thickness.
double depth_cap(const PreflightRun& run);

// ---- Value tests: NaN and infinities fail both ----

bool is_positive(double value);
bool is_non_negative(double value);
// The current value of a remedy: present only when finite.
std::optional<double> current_value(double value);
std::optional<double> current_value(const std::optional<double>& value);

// ---- Issue builders ----

void push_setup_issue(std::vector<SetupIssue>& issues, IssueCode code, std::string_view message,
                      std::vector<Remedy> remedies);
void push_formatted_issue(std::vector<SetupIssue>& issues, IssueCode code, std::string message,
                          std::vector<Remedy> remedies);
Remedy single_change_remedy(std::string label, ParamChange change);

}  // namespace carvolane
