/*
 * Checks tool values before they are used and guesses a tool kind from its name. Each check
 * returns at the first broken rule, so the order of the tests decides which sentence the user
 * sees. The functions keep no state and can be called in any order.
 */
#include "geometry/tool_checks.hpp"

#include <cmath>
#include <string>

namespace carvolane {

bool is_finite_positive(double value) { return std::isfinite(value) && value > 0.0; }

Result<TaperedBallValues> validate_tapered_ball(const Tool& tool) {
  if (!tool.cornerRadius) return fail("Set the tapered ball tip radius");
  if (!tool.angle) return fail("Set the tapered ball side angle");
  const double a = *tool.cornerRadius;
  const double theta = *tool.angle;
  const double d = tool.diameter;
  // The comparisons are negated so that NaN fails them too. With a diameter of 6 a tip radius of 3
  // passes and 3.1 fails; an angle of exactly 45 fails.
  if (!is_finite_positive(a) || !(2.0 * a <= d) || !is_finite_positive(theta) || !(theta < 45.0) ||
      !is_finite_positive(d)) {
    return fail(
        "Tapered ball requires a positive tip radius within its cutting diameter and side angle "
        "between 0 and 45 degrees");
  }
  return TaperedBallValues{d, a, theta};
}

Result<std::optional<double>> validate_flute_and_shank(const Tool& tool) {
  if (tool.fluteLength) {
    if (!is_finite_positive(*tool.fluteLength)) return fail("Tool flute length must be finite and positive");
    return std::optional<double>(*tool.fluteLength);
  }
  if (tool.shaftDiameter && *tool.shaftDiameter > tool.diameter) {
    return fail("Tools with a shank wider than the cutter require a defined flute length");
  }
  // Success with an empty optional means no depth limit, which callers must tell apart from a
  // failure. A shank of 6 on a cutter of 3 never gets here without a flute length.
  return std::optional<double>();
}

Status validate_tool_values(const GeneratorSettings& settings) {
  const Tool& tool = settings.tool;
  if (tool.toolType != ToolType::ballNose && tool.toolType != ToolType::taperedBallNose) {
    return ok_status();
  }
  struct Named {
    std::optional<double> value;
    const char* name;
  };
  const Named checks[] = {
      {tool.diameter, "diameter"},        {tool.feedRate, "feed rate"},           {tool.plungeRate, "plunge rate"},
      {tool.fluteLength, "flute length"}, {tool.shaftDiameter, "shank diameter"},
  };
  for (const Named& check : checks) {
    // An unset value is skipped, not refused; only a value that is present has to be finite and
    // positive.
    if (check.value && !is_finite_positive(*check.value)) {
      return fail(std::string("Tool ") + check.name + " must be finite and positive");
    }
  }
  if (!is_finite_positive(tool.spindleSpeed)) {
    return fail("Ball nose spindle speed must be finite and positive");
  }
  return ok_status();
}

ToolType tool_infer_type_from_name(std::string_view name, std::optional<double> angle) {
  // Only ASCII letters are lowered. For the words searched here this equals
  // full Unicode lower-casing: the only non-ASCII characters whose lower case
  // contains ASCII letters are the Kelvin sign (k) and dotted capital I
  // (i followed by a combining dot), and neither can complete one of the words.
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto has = [&lower](std::string_view word) { return lower.find(word) != std::string::npos; };
  // The first match wins, so the order matters: a name with both "chamfer" and "v-bit" gives a
  // chamfer, and "Bull nose" stays a bull nose even with an angle, as the angle is looked at last.
  if (has("ball")) return ToolType::ballNose;
  if (has("chamfer")) return ToolType::chamfer;
  if (has("bull")) return ToolType::bullNose;
  if (has("v-bit")) return ToolType::vBit;
  if (has("vbit") || angle.has_value()) return ToolType::vBit;
  return ToolType::flat;
}

}  // namespace carvolane
