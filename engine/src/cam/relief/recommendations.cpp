#include "cam/relief/recommendations.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "cam/relief/counts.hpp"
#include "cam/relief/job.hpp"
#include "cam/relief/planner/budget.hpp"
#include "common/number_text.hpp"
#include "geometry/tool_checks.hpp"

namespace carvolane {
namespace {

// Target scallop height of the finishing passes (mm) and the roughing
// stepover as a share of the roughing cutter, by quality: a coarser quality
// roughs wider as well as finishing wider.
struct Quality {
  double scallop;
  double roughing_share;
};

std::optional<Quality> quality_of(std::string_view quality) {
  if (quality == "fast") return Quality{0.04, 0.45};
  if (quality == "balanced") return Quality{0.02, 0.375};
  if (quality == "fine") return Quality{0.01, 0.3};
  return std::nullopt;
}

bool finite_positive(double v) { return std::isfinite(v) && v > 0; }
bool finite_non_negative(double v) { return std::isfinite(v) && v >= 0; }

bool machine_values_ok(const Tool& tool) {
  return finite_positive(tool.feedRate) && finite_positive(tool.plungeRate) && finite_positive(tool.spindleSpeed) &&
         finite_non_negative(tool.spindleDelay);
}

std::optional<double> fitting_spacing(const ReliefSpec& spec, std::uint64_t levels, double wanted, double cap) {
  // Applied as parallel finishing, so the pattern's grid does not bind.
  return relief_fitting_spacing(levels, spec.width, spec.height, spec.resolution, wanted, cap, false);
}

}  // namespace

Result<ReliefRecommendation> recommend_relief(const ReliefSpec& spec, const GeneratorSettings& settings,
                                              std::string_view quality) {
  const std::optional<Quality> target = quality_of(quality);
  if (!target) return fail("Choose Fast, Balanced, or Fine quality.");
  if (!spec.finishing) return fail("Enable a separate finishing tool and enter both cutters first.");
  const FinishingSpec& finishing = *spec.finishing;
  const Tool& rough = settings.tool;
  if (rough.toolType != ToolType::flat && rough.toolType != ToolType::ballNose)
    return fail("Recommendations require a ball nose or flat endmill roughing cutter.");
  if (!finite_positive(settings.maxDepthPerPass) || !finite_positive(finishing.pass_depth) ||
      !finite_non_negative(rough.stepover) || !finite_non_negative(finishing.taper_angle))
    return fail("Enter valid pass depths, roughing stepover, and taper angle first.");
  const Tool finish = relief_finishing_tool(finishing, rough);
  if (!machine_values_ok(rough) || !machine_values_ok(finish))
    return fail("Enter positive feed rates and spindle RPM, and a non-negative spindle delay first.");

  double radius = finish.diameter / 2;
  if (finish.toolType == ToolType::taperedBallNose) {
    const Result<TaperedBallValues> tapered = validate_tapered_ball(finish);
    if (!tapered) return tapered.failure();
    radius = tapered->tip_radius;
  }
  if (!(std::isfinite(radius) && radius >= 0.1) || !(std::isfinite(rough.diameter) && rough.diameter >= 0.2))
    return fail("The selected cutter is too small for the supported 0.1 mm minimum stepover.");

  // The ball's chord at the target cusp height, never wider than the radius:
  // beyond that the cusp model no longer holds for a relief's slopes.
  const double u = std::min(target->scallop, radius);
  double finish_stepover = std::min({2 * std::sqrt(2 * radius * u - u * u), radius, 10.0});
  if (finish_stepover < 0.1) return fail("This quality needs a stepover below the supported 0.1 mm minimum.");

  // Not held to the tool's current stepover: a ball nose preset brings a
  // finishing stepover of a tenth of its tip, and holding to it would make
  // every quality rough the same, slowly.
  // To thousandths, as the sidebar shows it: 0.375 x 6.35 is 2.3812499999999996.
  double rough_stepover = std::round(std::min(target->roughing_share * rough.diameter, 10.0) * 1000) / 1000;
  if (rough_stepover < 0.1) return fail("Roughing stepover must be at least 0.1 mm.");

  const double rough_pass = std::min(settings.maxDepthPerPass, spec.depth);
  const double finish_pass = std::min(rough_pass, finishing.pass_depth);
  const double allowance = std::min({0.2 * radius, 0.1 * spec.depth, rough_pass, finish_pass});

  // Both operations must fit the planners' budget as applied (parallel
  // finishing): where the quality's spacing does not, the nearest that does,
  // and the scallop that goes with it. The pass depths are not raised: the
  // user's own pass depths are their upper limits.
  const std::optional<double> rough_fit = fitting_spacing(spec, relief_level_count(spec.depth, rough_pass),
                                                          rough_stepover, std::min(rough.diameter / 2, 10.0));
  if (!rough_fit)
    return fail(
        "The roughing passes of this panel exceed the generation budget at any stepover up to half the "
        "roughing cutter. Increase the roughing pass depth or the surface resolution spacing.");
  rough_stepover = *rough_fit;
  const std::optional<double> finish_fit =
      fitting_spacing(spec, relief_level_count(spec.depth, finish_pass), finish_stepover, std::min(radius, 10.0));
  if (!finish_fit) {
    // Name the nearest finishing pass depth at which the quality's stepover
    // fits or, when none does, at which a stepover widened up to the tip
    // does, and the settings that hold the finishing passes below it: the
    // finishing pass never goes deeper than the roughing pass, so a deep
    // enough finishing pass depth alone may not be enough.
    const auto deepen = [&](const auto& fits) -> std::optional<double> {
      double depth = finish_pass;
      while (depth < spec.depth && !fits(relief_level_count(spec.depth, depth))) {
        depth = spec.depth / static_cast<double>(relief_level_count(spec.depth, depth) - 1);
      }
      if (!fits(relief_level_count(spec.depth, depth))) return std::nullopt;
      return depth;
    };
    std::optional<double> depth = deepen([&](std::uint64_t levels) {
      return relief_work_fits(levels, spec.width, spec.height, finish_stepover, spec.resolution);
    });
    if (!depth) {
      depth = deepen([&](std::uint64_t levels) {
        return fitting_spacing(spec, levels, finish_stepover, std::min(radius, 10.0)).has_value();
      });
    }
    if (depth) {
      const bool finishing_short = finishing.pass_depth < *depth;
      const bool roughing_short = rough_pass < *depth;
      const char* which = finishing_short && roughing_short ? "roughing and finishing pass depths"
                          : roughing_short                  ? "roughing pass depth"
                                                            : "finishing pass depth";
      return fail(std::string("The finishing passes of this panel exceed the generation budget at this quality. "
                              "Set the ") +
                  which + " to " + text::fixed(std::ceil(*depth * 1000) / 1000, 3) + " mm or more.");
    }
    return fail(
        "The finishing passes of this panel exceed the generation budget at this quality. Choose a "
        "coarser quality or increase the surface resolution spacing.");
  }
  finish_stepover = *finish_fit;
  const double half = finish_stepover / 2;
  const double scallop = radius - std::sqrt(radius * radius - half * half);

  GeneratorSettings roughing = settings;
  roughing.tool.stepover = rough_stepover;
  roughing.pocketStepover = rough_stepover;
  roughing.maxDepthPerPass = rough_pass;
  roughing.finishPass = true;
  roughing.finishFloorAllowance = allowance;
  roughing.pocketFloorAllowance = allowance;
  if (const Result<ReliefJob> job = validate_relief_job(spec, roughing, true); !job) return job.failure();

  GeneratorSettings finishing_settings = settings;
  finishing_settings.tool = finish;
  finishing_settings.tool.stepover = finish_stepover;
  finishing_settings.pocketStepover = finish_stepover;
  finishing_settings.maxDepthPerPass = finish_pass;
  finishing_settings.finishPass = false;
  finishing_settings.pocketFinishPass = false;
  if (const Result<ReliefJob> job = validate_relief_job(spec, finishing_settings, false); !job) return job.failure();

  return ReliefRecommendation{rough_stepover, rough_pass, finish_stepover, finish_pass, allowance, scallop};
}

}  // namespace carvolane
