#include "carved_panel.hpp"

namespace carvolane::testing_support {

void CarvedPanel::stamp_rows(const ReliefCutterProfile& profile, double reach, double x, double y, double z,
                             std::size_t first, std::size_t last) {
  const auto lo = [&](double v, double o) { return static_cast<std::ptrdiff_t>(std::ceil((v - o - reach) / spacing)); };
  const auto hi = [&](double v, double o) {
    return static_cast<std::ptrdiff_t>(std::floor((v - o + reach) / spacing));
  };
  const std::ptrdiff_t j0 = std::max<std::ptrdiff_t>(0, lo(x, x0));
  const std::ptrdiff_t i0 = std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(first), lo(y, y0));
  const std::ptrdiff_t j1 = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(columns) - 1, hi(x, x0));
  const std::ptrdiff_t i1 = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(last) - 1, hi(y, y0));
  // The square root of the sum of squares, not std::hypot: over a whole
  // panel hypot's care for overflow, which these distances never need,
  // took most of the carving's time.
  const double reach_squared = reach * reach;
  for (std::ptrdiff_t i = i0; i <= i1; ++i) {
    const double dy = py(i) - y;
    for (std::ptrdiff_t j = j0; j <= j1; ++j) {
      const double dx = px(j) - x;
      const double squared = dx * dx + dy * dy;
      if (squared > reach_squared) continue;
      const double d = std::sqrt(squared);
      double& s = stock[static_cast<std::size_t>(i) * columns + static_cast<std::size_t>(j)];
      s = std::min(s, z + profile(d));
    }
  }
}

}  // namespace carvolane::testing_support
