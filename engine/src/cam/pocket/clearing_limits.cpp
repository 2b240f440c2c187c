/*
 * Builds the failures that refuse pocket settings asking for too much work. The pass and sample
 * refusals test nothing themselves, so a caller compares its count with the limit first; the
 * clearing-length check does its own comparison and returns no failure when the path fits.
 */
#include "cam/pocket/clearing_limits.hpp"

#include <algorithm>

#include "common/number_text.hpp"

namespace carvolane {

Failure stepover_too_small(double stepover, double needed, std::uint64_t limit, const char* what) {
  return fail("The pocket stepover of " + text::shortest(stepover) +
              " mm is too small for this design: it would need " + text::shortest(needed) + " " + what +
              " in one region, more than the " + text::shortest(static_cast<double>(limit)) +
              " allowed. Use a larger stepover.");
}

std::optional<Failure> clearing_too_long(double area, double stepover) {
  const double length = std::max(area, 0.0) / stepover;
  // A length exactly at the limit passes, and so does the NaN from zero area over zero stepover.
  // For example, 50000 mm² at 0.04 mm gives 1250000 mm, refused as 1250 m.
  if (!(length > kMaxClearingLength)) return std::nullopt;
  return fail("The pocket stepover of " + text::shortest(stepover) +
              " mm is too small for this design: it would need about " + text::fixed(length / 1000, 0) +
              " m of clearing path, more than the " + text::shortest(kMaxClearingLength / 1000) +
              " m allowed. Use a larger stepover.");
}

Failure too_many_samples(double needed, double spacing) {
  return fail("A pocket path is too long to sample every " + text::shortest(spacing) + " mm: it would need " +
              text::shortest(needed) + " points, more than the " +
              text::shortest(static_cast<double>(kMaxResampledPoints)) + " allowed.");
}

}  // namespace carvolane
