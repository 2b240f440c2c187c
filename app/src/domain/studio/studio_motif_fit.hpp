#pragma once

// How many cells of a lattice motif fit its design area. The sketch compiler
// refuses a component that leaves the area, so a count field whose range
// reaches past what fits invites a value that can only fail; the field's
// range is narrowed to this instead.

#include <functional>
#include <optional>
#include <string_view>

namespace carvolane::app {

// A component's resolved parameter values by key.
using StudioMotifValues = std::function<double(std::string_view key)>;

// Whether a kumiko component of these values lies within a design area of
// `width` by `height` mm, as the compiler judges it: every corner of every
// cell, after the component's scale, mirror, rotation and position.
bool studioKumikoFits(const StudioMotifValues& values, double width, double height);

// The largest count from `minimum` to `maximum` for the key "rows" or
// "columns" of a kumiko component that still fits, the other values kept.
// None for any other kind or key, or when not even `minimum` fits (the
// component is refused for another value then, which the build names).
std::optional<int> studioLargestFittingCount(std::string_view kind, std::string_view key,
                                             const StudioMotifValues& values, double width, double height, int minimum,
                                             int maximum);

}  // namespace carvolane::app
