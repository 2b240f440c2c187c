#pragma once

// Bounds on the work a pocket's settings may ask for. A stepover of a few
// hundredths of a millimetre over a large sign would otherwise ask for
// millions of rings, lines or samples; such settings are refused with a
// sentence before anything is allocated.

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace carvolane {

// Offset levels of one region (concentric, spiral, morph and clean-up rings).
inline constexpr std::uint64_t kMaxOffsetLevels = 10000;
// Raster lines across one area.
inline constexpr std::uint64_t kMaxRasterLines = 100000;
// Points one resampled polyline may have.
inline constexpr std::uint64_t kMaxResampledPoints = 4000000;
// Length of clearing path (area over stepover) one operation may ask for, mm:
// a kilometre is many hours of cutting, and the swept-area arithmetic over
// more than that would run for minutes.
inline constexpr double kMaxClearingLength = 1e6;
// Extra finishing repetitions at the same depth.
inline constexpr std::uint32_t kMaxSpringPasses = 100;

// The refusal of a stepover that needs more than `limit` passes.
Failure stepover_too_small(double stepover, double needed, std::uint64_t limit, const char* what);

// The refusal of clearing `area` mm² at `stepover` when the path would be
// longer than kMaxClearingLength; none when it fits.
std::optional<Failure> clearing_too_long(double area, double stepover);

// The refusal of a sampling that needs more than kMaxResampledPoints points.
Failure too_many_samples(double needed, double spacing);

}  // namespace carvolane
