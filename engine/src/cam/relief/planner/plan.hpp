#pragma once

// The relief planners: one panel and its machining settings to cutter moves,
// within fixed budgets. The one-tool plan cuts roughing levels and finishing
// passes with one ball nose; the two-tool plan cuts a roughing and a
// finishing operation over one shared model of the remaining stock. Each
// plan owns its grid, stock, writers and paths for the call only.

#include <cstdint>
#include <string>
#include <vector>

#include "cam/relief/grid.hpp"
#include "cam/relief/job.hpp"
#include "cam/relief/planner/budget.hpp"
#include "cam/relief/planner/paths.hpp"
#include "cam/relief/planner/stock.hpp"
#include "cam/relief/planner/writer.hpp"
#include "common/result.hpp"
#include "parallel/parallel_map.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// All lifts of one plan together evaluate at most this many contact cells.
inline constexpr std::uint64_t kReliefLiftWorkBudget = 2'000'000'000;

// The two limits judged before any grid, stock or path exists: the level
// count, then the work estimate L (diagonal / line spacing + 2)
// (diagonal / point spacing + 4), where L is `levels` (saturating).
Status check_relief_work_estimate(std::uint64_t levels, double width, double height, double line_spacing,
                                  double point_spacing);

// The cutter shape of an operation's tool: a ball of half the diameter, the
// checked tapered ball, or a flat end; any other kind is refused.
Result<ReliefCutter> relief_cutter_for(const Tool& tool);

// How a pass meets the surface. Roughing rides on the cell bounds widened
// by the point spacing: conservative, and its allowance is cut away later.
// Finishing touches the sampled surface exactly, with the chord between
// points checked, so the finish stands within the scallop of the stepover.
// The estimate stands every point on the sampled surface under it, with no
// cutter contact at all: the paths, levels, stock, links and entries are the
// planners' own, and only the costly contact is left out.
enum class ReliefLift : std::uint8_t { bounds, surface, sampled };

// What a plan is for: the program, or the estimate of its moves and time,
// which lifts every pass by `ReliefLift::sampled` and writes no G-code.
enum class ReliefPlanPurpose : std::uint8_t { program, estimate };

// Sets every point's Z to its cutter-contact height, after charging the
// contact cells this costs to `lift_work`; refuses, keeping the charge, once
// the plan's total passes kReliefLiftWorkBudget. A surface lift charges the
// chord checks too, and the points they add once they are known.
Status lift_paths_within_budget(std::vector<ReliefPath>& paths, const ReliefHeightGrid& grid, double radius,
                                double point_spacing, std::uint64_t& lift_work, const ReliefCutter& cutter,
                                std::size_t worker_cap = MAX_WORKERS, ReliefLift lift = ReliefLift::bounds);

// One more raster pass at `angle_degrees` with the job's stepover, cut in
// levels to the surface through the same writer and stock.
Status plan_cross_pass(const ReliefJob& job, double angle_degrees, const ReliefHeightGrid& grid,
                       ReliefPathWriter& writer, ReliefStock& stock, double radius, double point_spacing,
                       std::uint64_t& lift_work, const ReliefCutter& cutter, std::size_t worker_cap = MAX_WORKERS,
                       ReliefLift lift = ReliefLift::surface);

// Refuses moves that would take the tool deeper than its flute length.
Status check_shank_clearance(const std::vector<Move>& moves, const GeneratorSettings& settings);

// One operation of a two-tool plan: its moves and the program the final
// check wrote from them with the operation's settings, kept so the program is
// written once.
struct ReliefPlannedOperation {
  std::vector<Move> moves;
  std::string gcode;
};

// Roughing first, then finishing on what roughing left.
Result<std::vector<ReliefPlannedOperation>> plan_relief_operations(
    const ReliefJob& roughing_job, const GeneratorSettings& roughing_settings, const ReliefJob& finishing_job,
    const GeneratorSettings& finishing_settings, std::size_t worker_cap = MAX_WORKERS,
    ReliefPlanPurpose purpose = ReliefPlanPurpose::program);

// One ball nose: roughing levels, finishing passes, the cross pass and the
// spring passes in one toolpath.
Result<RoutedToolpath> plan_relief_toolpath(const ReliefJob& job, const GeneratorSettings& settings,
                                            std::size_t worker_cap = MAX_WORKERS,
                                            ReliefPlanPurpose purpose = ReliefPlanPurpose::program);

}  // namespace carvolane
