#pragma once

// How a design is placed on the stock: at the user's own scale, or fitted
// inside the margin. Projects store the bare name.

#include <optional>
#include <string>
#include <string_view>

namespace carvolane::app {

enum class SvgFitMode { manual, both };

// "manual", "both".
std::string_view svgFitModeName(SvgFitMode mode);
// "SvgFitMode." followed by the name.
std::string svgFitModeText(SvgFitMode mode);
std::optional<SvgFitMode> svgFitModeFromName(std::string_view name);

}  // namespace carvolane::app
