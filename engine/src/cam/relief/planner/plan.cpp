/*
 * Turns relief jobs into cutter moves, either as separate roughing and finishing operations with
 * their own settings or as one toolpath with a single tool. Both routes check the level count and
 * estimated work, sample the height grid, lift flat paths onto it, cut them in levels against a
 * shared stock, and end with a retract and the shank check. Raster strategies cut whole sets of
 * parallel lines, while the others cut contours one texture feature at a time. A running lift-work
 * total passes through every lift, so the budget covers the plan as a whole. An estimate takes the
 * same route with a cheaper lift and no program text.
 */
#include "cam/relief/planner/plan.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "cam/relief/counts.hpp"
#include "cam/relief/planner.hpp"
#include "cam/relief/planner/budget.hpp"
#include "cam/relief/planner/features.hpp"
#include "common/cancellation.hpp"
#include "common/excerpt.hpp"
#include "common/number_text.hpp"
#include "gcode/writer.hpp"
#include "geometry/tool_checks.hpp"

namespace carvolane {

namespace {

// Pattern-following paths: the texture's contours, simplified and resampled,
// lifted onto the surface, then cut into groups by feature so that each
// feature is finished before the cutter moves on. The contour grid is never
// coarser than the feature labels' grid, so once the contours are within
// their budget the grouping's own cannot refuse after the costly lift.
Result<std::vector<std::vector<ReliefPath>>> pattern_path_groups(const ReliefJob& job, const ReliefHeightGrid& grid,
                                                                 double radius, double point_spacing,
                                                                 std::uint64_t& lift_work, const ReliefCutter& cutter,
                                                                 std::size_t worker_cap, ReliefLift lift) {
  // Contour planning and simplifying take one third of the progress, lifting two thirds.
  ProgressPhases phases({1, 2});
  phases.enter(0);
  Result<std::vector<ReliefPath>> paths = plan_pattern_contours(job, point_spacing, worker_cap);
  if (!paths) return paths.failure();
  if (Status simplified = simplify_and_resample_paths(*paths, point_spacing); !simplified) {
    return simplified.failure();
  }
  // Lifting must follow the resampling, which leaves z at 0, and precede the grouping, which
  // copies the lifted z into the pieces.
  phases.enter(1);
  if (Status lifted =
          lift_paths_within_budget(*paths, grid, radius, point_spacing, lift_work, cutter, worker_cap, lift);
      !lifted) {
    return lifted.failure();
  }
  return group_paths_by_feature(std::move(*paths), job);
}

// Keeps points along a path at least as close together as the lines are to each other, and no
// coarser than the job's resolution.
double point_spacing_for(const ReliefJob& job, double line_spacing) {
  return std::min({job.resolution, line_spacing, kReliefMaxPointSpacing});
}

// The lines of one raster pass, lifted onto the surface.
Result<std::vector<ReliefPath>> lifted_raster(const ReliefJob& job, double angle, double line_spacing,
                                              double point_spacing, const ReliefHeightGrid& grid, double radius,
                                              std::uint64_t& lift_work, const ReliefCutter& cutter,
                                              std::size_t worker_cap, ReliefLift lift) {
  Result<std::vector<ReliefPath>> lines = raster_lines(job.width, job.height, angle, line_spacing, point_spacing);
  if (!lines) return lines.failure();
  if (Status lifted =
          lift_paths_within_budget(*lines, grid, radius, point_spacing, lift_work, cutter, worker_cap, lift);
      !lifted) {
    return lifted.failure();
  }
  return lines;
}

// The end of every operation: up to safe Z, the shank check, and the program
// written from the moves, which is the writer's verdict on them.
Result<std::string> finish_operation(ReliefPathWriter& writer, const GeneratorSettings& settings,
                                     ReliefPlanPurpose purpose) {
  // A writer without a position has nowhere to retract from. The retract is straight up at the
  // last x and y, so it does not cross the panel at depth.
  if (writer.has_position()) {
    const ReliefPoint& at = writer.position();
    if (Status up = writer.feed_to({at.x, at.y, settings.material.safeZ}); !up) return up.failure();
  }
  if (Status shank = check_shank_clearance(writer.moves(), settings); !shank) return shank.failure();
  // An estimate still goes through the retract and the shank check, so it can fail on them, but it
  // gets empty text instead of a program.
  if (purpose == ReliefPlanPurpose::estimate) return std::string();
  return write_gcode_program(writer.moves(), settings);
}

// The sampled surface under every point, bilinear between the grid's samples
// and never above the stock top.
void lift_paths_onto_samples(std::vector<ReliefPath>& paths, const ReliefHeightGrid& grid) {
  // Interpolation needs two samples each way; with fewer the paths keep the z they came with.
  if (grid.columns < 2 || grid.rows < 2) return;
  const auto at = [&](std::uint64_t i, std::uint64_t j) { return grid.heights[i * grid.columns + j]; };
  for (ReliefPath& path : paths) {
    for (ReliefPoint& p : path) {
      const double u = std::clamp(p.x / grid.dx, 0.0, static_cast<double>(grid.columns - 1));
      const double v = std::clamp(p.y / grid.dy, 0.0, static_cast<double>(grid.rows - 1));
      // Stopping at the second-last sample keeps j + 1 and i + 1 inside the grid. On the far edge
      // of 101 columns u is 100, so j is 99 and fu is 1, which gives the last sample its full
      // weight.
      const auto j = std::min(static_cast<std::uint64_t>(u), grid.columns - 2);
      const auto i = std::min(static_cast<std::uint64_t>(v), grid.rows - 2);
      const double fu = u - static_cast<double>(j), fv = v - static_cast<double>(i);
      const double z =
          (1 - fv) * ((1 - fu) * at(i, j) + fu * at(i, j + 1)) + fv * ((1 - fu) * at(i + 1, j) + fu * at(i + 1, j + 1));
      // A sample that is not finite makes the blend unusable, and the point then stays at the
      // stock top.
      p.z = std::isfinite(z) ? std::min(z, 0.0) : 0.0;
    }
  }
}

// One operation of the two-operation plan. The job and settings are held by reference and must
// outlive the entry.
struct Entry {
  const ReliefJob& job;
  const GeneratorSettings& settings;
  double allowance;
  double line_spacing;
  bool finishing;
};

}  // namespace

Status check_relief_work_estimate(std::uint64_t levels, double width, double height, double line_spacing,
                                  double point_spacing) {
  // The point spacing passed is already the smallest of the three.
  if (!relief_work_fits(levels, width, height, line_spacing, point_spacing)) return fail(kReliefBudgetMessage);
  return ok_status();
}

// Tapered tools are validated first, because the cutter shape is built from the checked diameter,
// tip radius and side angle. Tool types without a case here are refused.
Result<ReliefCutter> relief_cutter_for(const Tool& tool) {
  switch (tool.toolType) {
    case ToolType::ballNose: return ReliefCutter::ball();
    case ToolType::flat: return ReliefCutter::flat();
    case ToolType::taperedBallNose: {
      Result<TaperedBallValues> tapered = validate_tapered_ball(tool);
      if (!tapered) return tapered.failure();
      return ReliefCutter::tapered_ball(tapered->diameter, tapered->tip_radius, tapered->side_angle);
    }
    default: return fail("3D relief requires a ball nose cutter");
  }
}

// Estimates the grid cells the lift will look at, adds them to the caller's running total and then
// lifts in the requested way. Since lift_work accumulates over calls, a later lift can be refused
// because of what earlier ones used. On failure the total stays raised, and after a surface lift
// the paths may already have been changed.
Status lift_paths_within_budget(std::vector<ReliefPath>& paths, const ReliefHeightGrid& grid, double radius,
                                double point_spacing, std::uint64_t& lift_work, const ReliefCutter& cutter,
                                std::size_t worker_cap, ReliefLift lift) {
  // The cells under a square that holds the cutter widened by the point spacing, with three spare
  // each way. Radius 3, spacing 0.5 and cells of 0.5 give a reach of 7, so 14 + 3 = 17 cells a
  // side and 289 per point.
  const double reach = 2 * (radius + point_spacing);
  const std::uint64_t per_point = relief_saturating_count(std::ceil((reach / grid.dx + 3) * (reach / grid.dy + 3)));
  std::uint64_t points = 0;
  for (const ReliefPath& path : paths) points = relief_saturating_add(points, path.size());
  // A surface lift asks once per point and once per chord before it knows
  // how many points the chords add.
  const std::uint64_t queries = lift == ReliefLift::surface ? relief_saturating_mul(points, 2) : points;
  // Charged before lifting, so that work known to be too much is refused before time is spent on
  // it. The sums saturate, so a huge count cannot wrap round to one that fits.
  lift_work = relief_saturating_add(lift_work, relief_saturating_mul(per_point, queries));
  // The sampled lift reads four samples per point whatever the cutter's size, so it returns before
  // the budget is tested, though its work has been added to the total.
  if (lift == ReliefLift::sampled) {
    lift_paths_onto_samples(paths, grid);
    return ok_status();
  }
  if (lift_work > kReliefLiftWorkBudget) return fail(kReliefBudgetMessage);
  if (lift == ReliefLift::bounds) {
    lift_paths_onto_surface(paths, grid, radius, point_spacing, cutter, worker_cap);
    return ok_status();
  }
  const std::uint64_t asked = lift_paths_onto_relief(paths, grid, radius, cutter, worker_cap);
  // Only queries beyond those already charged are added. A path of 100 points is charged 200 in
  // advance, but three rounds of halving on each of its 99 chords can ask up to 100 + 99 × 7 =
  // 793, which adds 593.
  if (asked > queries) lift_work = relief_saturating_add(lift_work, relief_saturating_mul(per_point, asked - queries));
  if (lift_work > kReliefLiftWorkBudget) return fail(kReliefBudgetMessage);
  return ok_status();
}

// A raster over the whole panel at the finishing stepover, cut with no allowance to the full
// depth. It lifts its own lines and so adds to the shared lift work. The caller picks the angle,
// which should cross the direction already cut.
Status plan_cross_pass(const ReliefJob& job, double angle_degrees, const ReliefHeightGrid& grid,
                       ReliefPathWriter& writer, ReliefStock& stock, double radius, double point_spacing,
                       std::uint64_t& lift_work, const ReliefCutter& cutter, std::size_t worker_cap, ReliefLift lift) {
  Result<std::vector<ReliefPath>> lines = lifted_raster(job, angle_degrees, job.job_stepover, point_spacing, grid,
                                                        radius, lift_work, cutter, worker_cap, lift);
  if (!lines) return lines.failure();
  return cut_paths_in_levels(*lines, 0, job.depth, writer, stock, radius, point_spacing);
}

// Z is measured from the stock top at 0, so the depth of a cutting move is compared directly with
// the flute length. With flutes of 12, a move to -12 passes and one to -12.5 fails; the 1e-9
// absorbs rounding. Rapids are not checked.
Status check_shank_clearance(const std::vector<Move>& moves, const GeneratorSettings& settings) {
  const std::optional<double>& flutes = settings.tool.fluteLength;
  // A missing, infinite, NaN or non-positive length fails outright, since no depth could be judged
  // against it.
  if (!flutes || !std::isfinite(*flutes) || !(*flutes > 0)) {
    return fail("Set a finite flute length for shank clearance");
  }
  for (const Move& move : moves) {
    if (move.is_rapid()) continue;
    if (move.z < -*flutes - 1e-9) {
      return fail(text::excerpt(settings.tool.name) + " would bury its shank at Z " + text::fixed(move.z, 3) +
                  "; flute length " + text::fixed(*flutes, 3) + " mm is too short");
    }
  }
  return ok_status();
}

// Plans roughing and then finishing over one height grid, one stock and one lift budget. The order
// matters: finishing starts from the stock as roughing left it. If either operation fails, the
// whole plan fails and no partial list is returned.
Result<std::vector<ReliefPlannedOperation>> plan_relief_operations(const ReliefJob& roughing_job,
                                                                   const GeneratorSettings& roughing_settings,
                                                                   const ReliefJob& finishing_job,
                                                                   const GeneratorSettings& finishing_settings,
                                                                   std::size_t worker_cap, ReliefPlanPurpose purpose) {
  const bool estimate = purpose == ReliefPlanPurpose::estimate;
  const double roughing_spacing = roughing_job.job_roughing_stepover > 0 ? roughing_job.job_roughing_stepover
                                                                         : 0.375 * roughing_settings.tool.diameter;
  const Entry entries[] = {
      {roughing_job, roughing_settings, roughing_job.job_allowance, roughing_spacing, false},
      {finishing_job, finishing_settings, 0, finishing_job.job_stepover, true},
  };

  // Shares by the usual cost of each phase: the grid, then per operation its
  // lift, its levels, its cross pass and its program.
  const double lift_weight = estimate ? 1 : 8;
  const double program_weight = estimate ? 0 : 3;
  // Phase 0 is the grid, 1 to 4 belong to roughing and 5 to 8 to finishing. The enter calls below
  // count from first_phase, so the order of these shares must match the order of the steps.
  ProgressPhases phases({6, 2, 20, finishing_job.cross_finish ? 4.0 : 0.0, program_weight, lift_weight, 25,
                         finishing_job.cross_finish ? 12.0 : 0.0, program_weight});
  phases.enter(0);
  // One grid serves both operations, so it takes the finer of the two resolutions.
  Result<ReliefHeightGrid> grid = relief_height_grid(
      roughing_job, std::min(roughing_job.resolution, finishing_job.resolution), worker_cap, estimate);
  if (!grid) return grid.failure();
  ReliefStock stock(*grid);
  std::uint64_t lift_work = 0;
  std::vector<ReliefPlannedOperation> planned;

  for (const Entry& entry : entries) {
    const std::size_t first_phase = entry.finishing ? 5 : 1;
    phases.enter(first_phase);
    const ReliefJob& job = entry.job;
    const GeneratorSettings& settings = entry.settings;
    // Too many levels or too much estimated work is refused before this operation's paths are
    // built or lifted.
    const std::uint64_t levels = relief_level_count(job.depth, settings.maxDepthPerPass);
    if (levels > kReliefMaxLevels) return fail(kReliefTooManyLevels);
    const double point_spacing = point_spacing_for(job, entry.line_spacing);
    if (Status budget = check_relief_work_estimate(levels, job.width, job.height, entry.line_spacing, point_spacing);
        !budget) {
      return budget.failure();
    }
    Result<ReliefCutter> cutter = relief_cutter_for(settings.tool);
    if (!cutter) return cutter.failure();
    // The stock outlives the operation, so it must be told of each new cutter before any cutting
    // is planned with it.
    stock.set_cutter(*cutter);
    const double radius = settings.tool.diameter / 2;
    // Each operation has its own writer, so its moves, its retract and its program stay separate
    // from the other's.
    ReliefPathWriter writer(settings, settings.tool.feedRate, job.width, job.height);

    const bool parallel = job.strategy == ReliefStrategy::parallel;
    // Roughing uses the lift against the cell bounds, widened by the point spacing; finishing asks
    // for the exact contact and refines the chords. An estimate reads the samples for both.
    const ReliefLift lift = estimate ? ReliefLift::sampled : entry.finishing ? ReliefLift::surface : ReliefLift::bounds;
    if (parallel) {
      Result<std::vector<ReliefPath>> lines = lifted_raster(job, job.job_pass_angle, entry.line_spacing, point_spacing,
                                                            *grid, radius, lift_work, *cutter, worker_cap, lift);
      if (!lines) return lines.failure();
      phases.enter(first_phase + 1);
      if (Status cut = cut_paths_in_levels(*lines, entry.allowance, job.depth, writer, stock, radius, point_spacing);
          !cut) {
        return cut.failure();
      }
    } else {
      Result<std::vector<std::vector<ReliefPath>>> groups =
          pattern_path_groups(job, *grid, radius, point_spacing, lift_work, *cutter, worker_cap, lift);
      if (!groups) return groups.failure();
      phases.enter(first_phase + 1);
      // A feature is taken through all its levels before the next begins.
      for (std::size_t g = 0; g < groups->size(); ++g) {
        // Gives each group an equal slice of the phase: the second of four runs from 0.25 to 0.5.
        const ProgressSpan group_share(static_cast<double>(g) / static_cast<double>(groups->size()),
                                       static_cast<double>(g + 1) / static_cast<double>(groups->size()));
        if (Status cut =
                cut_paths_in_levels((*groups)[g], entry.allowance, job.depth, writer, stock, radius, point_spacing);
            !cut) {
          return cut.failure();
        }
      }
    }
    phases.enter(first_phase + 2);
    if (entry.finishing && job.cross_finish) {
      // A raster is crossed at right angles. Contours have no single direction, so the pass angle
      // itself is used over them.
      const double angle = parallel ? job.job_pass_angle + 90 : job.job_pass_angle;
      if (Status cross = plan_cross_pass(job, angle, *grid, writer, stock, radius, point_spacing, lift_work, *cutter,
                                         worker_cap, lift);
          !cross) {
        return cross.failure();
      }
    }
    phases.enter(first_phase + 3);
    Result<std::string> program = finish_operation(writer, settings, purpose);
    if (!program) return program.failure();
    // The moves are taken only after finish_operation has added the retract to them and read them
    // for the shank check and the program.
    planned.push_back({writer.take_moves(), std::move(*program)});
  }
  return planned;
}

// Plans the whole job with one tool, so roughing, finishing and any cross pass share a single
// writer and end in one list of moves. Raster jobs lift two sets of lines, a wide one for roughing
// and one at the stepover. Pattern jobs lift one set of contours and use it for both the levels
// and the surface passes.
Result<RoutedToolpath> plan_relief_toolpath(const ReliefJob& job, const GeneratorSettings& settings,
                                            std::size_t worker_cap, ReliefPlanPurpose purpose) {
  const bool estimate = purpose == ReliefPlanPurpose::estimate;
  const ReliefLift rough_lift = estimate ? ReliefLift::sampled : ReliefLift::bounds;
  const ReliefLift finish_lift = estimate ? ReliefLift::sampled : ReliefLift::surface;
  const std::uint64_t levels = relief_level_count(job.depth, settings.maxDepthPerPass);
  if (levels > kReliefMaxLevels) return fail(kReliefTooManyLevels);
  const double stepover = job.job_stepover;
  const double point_spacing = point_spacing_for(job, stepover);
  // The finishing pass counts as one more level.
  if (Status budget =
          check_relief_work_estimate(relief_saturating_add(levels, 1), job.width, job.height, stepover, point_spacing);
      !budget) {
    return budget.failure();
  }

  const bool parallel = job.strategy == ReliefStrategy::parallel;
  // Either switch turns on the finishing feed and the spring passes.
  const bool finishing = settings.finishPass || settings.pocketFinishPass;
  const double springs = finishing ? static_cast<double>(std::min<std::uint32_t>(settings.finishSpringPasses, 8)) : 0;
  // Shares by the usual cost of each phase. Raster: the grid, the roughing
  // lift and levels, the finishing lift and levels, the cross pass, the
  // spring passes, the program. Pattern: the grid, the paths, their
  // levels and surface passes, the cross pass, the program.
  const double lift_weight = estimate ? 1 : 8;
  const double program_weight = estimate ? 0 : 3;
  // The two strategies have different lists of phases, and the numbers given to enter below are
  // positions in the list chosen here.
  ProgressPhases phases =
      parallel ? ProgressPhases({6, 2, 20, lift_weight, 25, job.cross_finish ? 14.0 : 0.0, springs * 4, program_weight})
               : ProgressPhases({6, lift_weight + 6, 45 + springs * 4, job.cross_finish ? 14.0 : 0.0, program_weight});
  phases.enter(0);
  Result<ReliefHeightGrid> grid = relief_height_grid(job, job.resolution, worker_cap, estimate);
  if (!grid) return grid.failure();
  const ReliefCutter cutter = ReliefCutter::ball();
  ReliefStock stock(*grid);
  stock.set_cutter(cutter);
  std::uint64_t lift_work = 0;
  const Tool& tool = settings.tool;
  const double radius = tool.diameter / 2;
  ReliefPathWriter writer(settings, tool.feedRate, job.width, job.height);
  // A finishing feed of zero or less means none was set, and the tool's own feed is used.
  const double finishing_feed = settings.finishFeedRate > 0 ? settings.finishFeedRate : tool.feedRate;

  if (parallel) {
    phases.enter(1);
    // The default never goes below the stepover, as roughing lines closer than the finishing ones
    // would be wasted. A 6 mm tool gives 2.25, but a stepover of 3 raises it to 3.
    const double roughing_spacing =
        job.job_roughing_stepover > 0 ? job.job_roughing_stepover : std::max(stepover, 0.375 * tool.diameter);
    Result<std::vector<ReliefPath>> roughing = lifted_raster(job, job.job_pass_angle, roughing_spacing, point_spacing,
                                                             *grid, radius, lift_work, cutter, worker_cap, rough_lift);
    if (!roughing) return roughing.failure();
    phases.enter(2);
    if (Status cut = cut_paths_in_levels(*roughing, job.job_allowance, job.depth, writer, stock, radius, point_spacing);
        !cut) {
      return cut.failure();
    }
    phases.enter(3);
    Result<std::vector<ReliefPath>> rasters = lifted_raster(job, job.job_pass_angle, stepover, point_spacing, *grid,
                                                            radius, lift_work, cutter, worker_cap, finish_lift);
    if (!rasters) return rasters.failure();
    phases.enter(4);
    // The writer keeps this feed, so the cross pass and the spring passes run at it as well.
    if (finishing) writer.set_cutting_feed(finishing_feed);
    // Cut with finishing off as well: it is what takes the surface from the
    // roughing spacing down to the stepover.
    if (Status cut = cut_paths_in_levels(*rasters, 0, job.depth, writer, stock, radius, point_spacing); !cut) {
      return cut.failure();
    }
    phases.enter(5);
    if (job.cross_finish) {
      if (Status cross = plan_cross_pass(job, job.job_pass_angle + 90, *grid, writer, stock, radius, point_spacing,
                                         lift_work, cutter, worker_cap, finish_lift);
          !cross) {
        return cross.failure();
      }
    }
    phases.enter(6);
    if (finishing) {
      // Spring passes repeat the rasters already lifted, so they add nothing to the lift work.
      for (std::uint32_t n = 0; n < settings.finishSpringPasses; ++n) {
        const ProgressSpan pass_share(static_cast<double>(n) / static_cast<double>(settings.finishSpringPasses),
                                      static_cast<double>(n + 1) / static_cast<double>(settings.finishSpringPasses));
        if (Status spring = cut_paths_at_surface(*rasters, writer, stock, radius, point_spacing, true); !spring) {
          return spring.failure();
        }
      }
    }
  } else {
    // The same paths rough (with the allowance on top) and finish, so they
    // touch the surface.
    phases.enter(1);
    // These paths need the finishing lift from the start, because the surface passes below reuse
    // them without lifting again.
    Result<std::vector<std::vector<ReliefPath>>> groups =
        pattern_path_groups(job, *grid, radius, point_spacing, lift_work, cutter, worker_cap, finish_lift);
    if (!groups) return groups.failure();
    phases.enter(2);
    for (std::size_t g = 0; g < groups->size(); ++g) {
      const std::vector<ReliefPath>& group = (*groups)[g];
      const ProgressSpan group_share(static_cast<double>(g) / static_cast<double>(groups->size()),
                                     static_cast<double>(g + 1) / static_cast<double>(groups->size()));
      // The levels, then one surface pass and the spring passes, each a
      // pass over the group's paths.
      const std::uint32_t passes = finishing ? 1 + std::min<std::uint32_t>(settings.finishSpringPasses, 8) : 0;
      std::vector<double> weights{4.0};
      weights.insert(weights.end(), passes, 1.0);
      ProgressPhases group_phases(weights);
      group_phases.enter(0);
      // The previous group may have left the writer at the finishing feed, so each group sets the
      // roughing feed again before its levels.
      writer.set_cutting_feed(tool.feedRate);
      if (Status cut = cut_paths_in_levels(group, job.job_allowance, job.depth, writer, stock, radius, point_spacing);
          !cut) {
        return cut.failure();
      }
      if (!finishing) continue;
      group_phases.enter(1);
      writer.set_cutting_feed(finishing_feed);
      // The last argument is true here only when there is no allowance. The levels have then
      // already gone down to these paths, and this pass repeats them as a spring pass does.
      if (Status pass = cut_paths_at_surface(group, writer, stock, radius, point_spacing, job.job_allowance == 0);
          !pass) {
        return pass.failure();
      }
      for (std::uint32_t n = 0; n < settings.finishSpringPasses; ++n) {
        group_phases.enter(2 + n);
        if (Status spring = cut_paths_at_surface(group, writer, stock, radius, point_spacing, true); !spring) {
          return spring.failure();
        }
      }
    }
    phases.enter(3);
    // Runs once over the whole panel after the last group, since its lines cross many features.
    if (job.cross_finish) {
      if (Status cross = plan_cross_pass(job, job.job_pass_angle, *grid, writer, stock, radius, point_spacing,
                                         lift_work, cutter, worker_cap, finish_lift);
          !cross) {
        return cross.failure();
      }
    }
  }

  // The last phase of whichever list was chosen above.
  phases.enter(parallel ? 7 : 4);
  // The program text is not kept. Outside an estimate it is still written, so that moves the
  // writer refuses make the plan fail here.
  if (Result<std::string> program = finish_operation(writer, settings, purpose); !program) {
    return program.failure();
  }
  // Taken last, so that the retract added by finish_operation is part of the toolpath.
  return routed_toolpath_from_moves(writer.take_moves());
}

}  // namespace carvolane
