/*
 * Plans relief carving from a definition's text, either as finished toolpaths or as an estimate of
 * moves and time. Both routes parse the text, then share two planning helpers, one for a single
 * cutter and one for roughing plus finishing, and a purpose argument tells the planner which
 * result is wanted. The first failure ends the work and is handed back to the caller. Estimates
 * are tallied from the planned moves and remembered in a process-wide memo, keyed by definition
 * and settings and guarded by a mutex.
 */
#include "cam/relief/generate.hpp"

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "cam/relief/heightmap.hpp"
#include "cam/relief/job.hpp"
#include "cam/relief/planner/paths.hpp"
#include "cam/relief/planner/plan.hpp"

namespace carvolane {

namespace {

bool finite_positive(double value) { return std::isfinite(value) && value > 0; }

// The finishing cutter's values, in the order the user meets them in the
// finishing tool's form.
Status check_finishing_values(const FinishingSpec& f, double depth) {
  // Table order is message order: the first bad value is the one reported, so moving a row changes
  // what the user sees first.
  const struct {
    const char* label;
    double value;
  } positive[] = {
      {"diameter", f.diameter},       {"flute length", f.flute_length},   {"feed", f.feed_rate},
      {"plunge feed", f.plunge_rate}, {"spindle speed", f.spindle_speed}, {"stepover", f.stepover},
      {"pass depth", f.pass_depth},
  };
  for (const auto& value : positive) {
    if (!finite_positive(value.value))
      return fail(std::string("Finishing ") + value.label + " must be finite and positive");
  }
  // A taper angle of 0 is accepted here, and the tip radius is only checked for being finite.
  if (!std::isfinite(f.taper_angle) || f.taper_angle < 0 || !std::isfinite(f.tip_radius)) {
    return fail("Invalid tapered finishing tool dimensions");
  }
  // Writing !(allowance < depth) also refuses a NaN depth. The allowance must stay strictly below
  // the depth: with depth 5, an allowance of 5 fails and 4.9 passes.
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
  // The finishing allowance goes into both floor settings, replacing whatever the job had there.
  roughing.finishFloorAllowance = finishing.allowance;
  roughing.pocketFloorAllowance = finishing.allowance;
  const Tool& tool = settings.tool;
  // A stepover of 0 means unset and gives 37.5% of the diameter; a set one is capped at half of
  // it. A 6 mm tool gets 2.25 when unset, and 3 when 4 was asked for.
  roughing.pocketStepover = tool.stepover == 0 ? 0.375 * tool.diameter : std::min(tool.stepover, tool.diameter / 2);
  return roughing;
}

// Starts from the job's settings so that everything not named here, such as the material, carries
// over. The finish passes are switched off and their feed and count cleared, because this
// operation is itself the finishing.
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

namespace {

// The one-tool job from its definition, planned for `purpose`.
Result<RoutedToolpath> plan_toolpath(const ReliefSpec& spec, const GeneratorSettings& settings, std::size_t worker_cap,
                                     ReliefPlanPurpose purpose) {
  // A definition with its own finishing cutter needs two programs, so it is refused here and not
  // planned with one tool.
  if (spec.finishing || settings.tool.toolType == ToolType::taperedBallNose) {
    return fail("Generate separate relief operations for a two-tool plan");
  }
  Result<ReliefJob> job = validate_relief_job(spec, settings, false);
  if (!job) return job.failure();
  return plan_relief_toolpath(*job, settings, worker_cap, purpose);
}

// Holds the settings next to the plans made with them, because callers hand both on together. In
// planned, index 0 is roughing and index 1 finishing.
struct PlannedOperations {
  GeneratorSettings roughing_settings;
  GeneratorSettings finishing_settings;
  std::vector<ReliefPlannedOperation> planned;
};

Result<PlannedOperations> plan_operations(const ReliefSpec& spec, const GeneratorSettings& settings,
                                          std::size_t worker_cap, ReliefPlanPurpose purpose) {
  if (!spec.finishing) return fail("Enable a separate finishing tool first");
  const FinishingSpec& finishing = *spec.finishing;
  // Checked before any settings are derived, so bad cutter values are reported by name and never
  // reach the planner.
  if (Status values = check_finishing_values(finishing, spec.depth); !values) return values.failure();

  PlannedOperations result{
      relief_roughing_settings(settings, finishing), relief_finishing_settings(settings, finishing), {}};
  // Roughing rasters whatever the finishing follows: the pattern's paths
  // are for the surface, not for clearing the bulk.
  ReliefSpec roughing_spec = spec;
  roughing_spec.strategy = ReliefStrategy::parallel;
  // Both jobs are validated before either is planned, roughing first, so its message wins when
  // both would fail. Only the roughing uses the changed strategy; finishing keeps the one in spec.
  Result<ReliefJob> roughing_job = validate_relief_job(roughing_spec, result.roughing_settings, true);
  if (!roughing_job) return roughing_job.failure();
  Result<ReliefJob> finishing_job = validate_relief_job(spec, result.finishing_settings, false);
  if (!finishing_job) return finishing_job.failure();

  Result<std::vector<ReliefPlannedOperation>> planned = plan_relief_operations(
      *roughing_job, result.roughing_settings, *finishing_job, result.finishing_settings, worker_cap, purpose);
  if (!planned) return planned.failure();
  result.planned = std::move(*planned);
  return result;
}

constexpr double kEstimateRapidRate = 2500.0;  // mm/min
constexpr double kNegligible = 1e-9;
constexpr double kRetractTolerance = 0.0001;

double length3(const ReliefPoint& a, const ReliefPoint& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
}

// Counted as the statistics of a generated program count it: from the work
// origin at safe Z, a rapid retracts before it travels, the program ends
// with a retract, and the spindle's delay is part of the time.
ReliefOperationEstimate tally_operation(std::string name, const std::vector<Move>& moves,
                                        const GeneratorSettings& settings) {
  ReliefOperationEstimate out;
  out.name = std::move(name);
  out.moves = moves.size();
  if (moves.empty()) return out;
  const double safe_z = settings.material.safeZ;
  // The delay is in seconds and the total in minutes; a negative delay counts as 0.
  out.minutes = std::max(0.0, settings.tool.spindleDelay) / 60.0;
  ReliefPoint at{0, 0, safe_z};
  // Length counts XY travel only, while time uses the full 3D distance, so a pure retract adds
  // minutes but no rapid length.
  const auto rapid_to = [&](const ReliefPoint& to) {
    out.rapidLength += std::hypot(to.x - at.x, to.y - at.y);
    out.minutes += length3(at, to) / kEstimateRapidRate;
    at = to;
  };
  for (const Move& move : moves) {
    if (move.is_rapid()) {
      // A rapid's own Z is ignored: the cutter first rises to safe Z, unless already within the
      // tolerance, and then travels level.
      if (std::abs(at.z - safe_z) > kRetractTolerance) rapid_to({at.x, at.y, safe_z});
      rapid_to({move.x, move.y, at.z});
      continue;
    }
    const ReliefPoint to{move.x, move.y, move.z};
    const double length = length3(at, to);
    const double low = std::min(at.z, to.z), high = std::max(at.z, to.z), dz = to.z - at.z;
    // Counts moves that touch material below Z 0, leaving out a straight lift, which has no XY
    // travel and a positive dz.
    if (low < 0 && (std::abs(to.x - at.x) + std::abs(to.y - at.y) > kNegligible || dz < 0)) {
      // Only the share below Z 0 is cutting: from Z 1 to Z -3, low is -3 and dz is -4, so 3/4 of
      // the length counts. A level move below zero has high <= 0 and takes the first branch, so dz
      // = 0 never divides.
      const double fraction = high <= 0 ? 1.0 : std::clamp(-low / std::abs(dz), 0.0, 1.0);
      out.cutLength += fraction * length;
    }
    // A move without a positive feed keeps its cut length but adds no time, which avoids dividing
    // by zero.
    if (length > kNegligible && move.feed > 0) out.minutes += length / move.feed;
    at = to;
  }
  rapid_to({at.x, at.y, safe_z});
  return out;
}

}  // namespace

Result<RoutedToolpath> generate_relief_toolpath(std::string_view definition, const GeneratorSettings& settings,
                                                std::size_t worker_cap) {
  Result<ReliefSpec> spec = parse_relief_definition(definition);
  if (!spec) return spec.failure();
  return plan_toolpath(*spec, settings, worker_cap, ReliefPlanPurpose::program);
}

Result<std::vector<ReliefOperation>> generate_relief_operations(std::string_view definition,
                                                                const GeneratorSettings& settings,
                                                                std::size_t worker_cap) {
  Result<ReliefSpec> spec = parse_relief_definition(definition);
  if (!spec) return spec.failure();
  Result<PlannedOperations> planned = plan_operations(*spec, settings, worker_cap, ReliefPlanPurpose::program);
  if (!planned) return planned.failure();
  std::vector<ReliefPlannedOperation>& ops = planned->planned;
  // The planner's final check wrote each program from these moves with these
  // settings; that text is the program, so it is not written twice.
  std::vector<ReliefOperation> operations;
  // Moves, settings and program text are moved out, so planned must not be read after these two
  // pushes.
  operations.push_back({"01 Roughing", Toolpath{std::move(ops[0].moves)}, std::move(planned->roughing_settings),
                        std::move(ops[0].gcode)});
  operations.push_back({"02 Finishing", Toolpath{std::move(ops[1].moves)}, std::move(planned->finishing_settings),
                        std::move(ops[1].gcode)});
  return operations;
}

namespace {

// The estimates of the last few jobs: Cut Settings asks again after every
// change, and going back to values just seen, or asking again for the same
// job, then costs nothing. The result does not depend on the worker count.
class EstimateMemo {
 public:
  // Returns a copy made under the lock, so a later eviction by another thread cannot affect the
  // caller.
  std::optional<Result<ReliefEstimate>> find(std::string_view definition, const GeneratorSettings& settings) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->definition == definition && it->settings == settings) {
        // Moves the hit to the front by relinking its node, without copying the definition. The
        // back is therefore the entry unused for longest, which keep() evicts first.
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().result;
      }
    }
    return std::nullopt;
  }

  // Failures are stored like successes, so a repeated bad job gets its message back without being
  // planned again.
  void keep(std::string_view definition, const GeneratorSettings& settings, const Result<ReliefEstimate>& result) {
    // A height-map job's definition carries its image: large ones are not kept.
    if (definition.size() > kMaxBytes) return;
    std::lock_guard lock(mutex_);
    entries_.push_front({std::string(definition), settings, result});
    bytes_ += definition.size();
    // No single definition exceeds kMaxBytes, so evicting from the back always stops before it
    // reaches the entry just added.
    while (entries_.size() > kMaxEntries || bytes_ > kMaxBytes) {
      bytes_ -= entries_.back().definition.size();
      entries_.pop_back();
    }
  }

 private:
  static constexpr std::size_t kMaxEntries = 8;
  // 16 MiB, counting definition text only, not settings or results.
  static constexpr std::size_t kMaxBytes = 16u << 20;
  struct Entry {
    std::string definition;
    GeneratorSettings settings;
    Result<ReliefEstimate> result;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;
  // Sum of the definition sizes in entries_; it must change together with the list, under mutex_.
  std::size_t bytes_ = 0;
};

EstimateMemo& estimate_memo() {
  static EstimateMemo* memo = new EstimateMemo;  // engine workers may ask while the process exits
  return *memo;
}

Result<ReliefEstimate> estimate_unremembered(std::string_view definition, const GeneratorSettings& settings,
                                             std::size_t worker_cap);

}  // namespace

Result<ReliefEstimate> estimate_relief_job(std::string_view definition, const GeneratorSettings& settings,
                                           std::size_t worker_cap) {
  // The memo's lock is held only inside find and keep, not while planning, so a slow job does not
  // block other lookups. Two threads that miss on the same job may therefore both plan it.
  if (std::optional<Result<ReliefEstimate>> known = estimate_memo().find(definition, settings)) return *known;
  Result<ReliefEstimate> estimate = estimate_unremembered(definition, settings, worker_cap);
  estimate_memo().keep(definition, settings, estimate);
  return estimate;
}

namespace {

Result<ReliefEstimate> estimate_unremembered(std::string_view definition, const GeneratorSettings& settings,
                                             std::size_t worker_cap) {
  Result<ReliefSpec> spec = parse_relief_definition(definition);
  if (!spec) return spec.failure();
  ReliefEstimate estimate;
  // Each operation is tallied with the settings it was planned with, since spindle delay and safe
  // Z are read from them. The one-tool job uses the caller's settings directly.
  if (spec->finishing) {
    Result<PlannedOperations> planned = plan_operations(*spec, settings, worker_cap, ReliefPlanPurpose::estimate);
    if (!planned) return planned.failure();
    estimate.operations.push_back(
        tally_operation("01 Roughing", planned->planned[0].moves, planned->roughing_settings));
    estimate.operations.push_back(
        tally_operation("02 Finishing", planned->planned[1].moves, planned->finishing_settings));
  } else {
    Result<RoutedToolpath> toolpath = plan_toolpath(*spec, settings, worker_cap, ReliefPlanPurpose::estimate);
    if (!toolpath) return toolpath.failure();
    estimate.operations.push_back(tally_operation("Relief", toolpath->toolpath.moves, settings));
  }
  // Only moves and minutes are totalled; cut and rapid lengths stay with each operation.
  for (const ReliefOperationEstimate& op : estimate.operations) {
    estimate.moves += op.moves;
    estimate.minutes += op.minutes;
  }
  return estimate;
}

}  // namespace

}  // namespace carvolane
