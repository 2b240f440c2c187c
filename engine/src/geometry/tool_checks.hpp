#pragma once

// Shared checks of a tool's values, each giving the first problem as a
// sentence, and the guess of a tool kind from its name.

#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "types/settings.hpp"

namespace carvolane {

struct TaperedBallValues {
  double diameter = 0.0;
  double tip_radius = 0.0;
  double side_angle = 0.0;  // degrees
};

// Not NaN, not infinite, greater than zero.
bool is_finite_positive(double value);

// Tip radius and side angle present, 0 < tip radius <= D/2, 0 < angle < 45, D > 0.
Result<TaperedBallValues> validate_tapered_ball(const Tool& tool);

// The tool's cutting-depth limit: its flute length when set (which must be
// finite and positive); a shank wider than the cutter needs one.
Result<std::optional<double>> validate_flute_and_shank(const Tool& tool);

// Ball-nose kinds only: diameter, rates, optional lengths and spindle speed.
Status validate_tool_values(const GeneratorSettings& settings);

// Kind from words in the name (ball, chamfer, bull, v-bit, vbit); an angle
// alone makes a V-bit. Never a tapered ball nose.
ToolType tool_infer_type_from_name(std::string_view name, std::optional<double> angle);

}  // namespace carvolane
