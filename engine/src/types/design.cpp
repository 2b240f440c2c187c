/*
 * Sums the XY length of rapid moves and wraps a move list together with that sum.
 */
#include "types/design.hpp"

#include <cmath>
#include <utility>

namespace carvolane {

double rapid_travel_length(const std::vector<Move>& moves) {
  double px = 0, py = 0, sum = 0;
  for (const Move& m : moves) {
    if (m.is_rapid()) sum += std::hypot(m.x - px, m.y - py);
    px = m.x;
    py = m.y;
  }
  return sum;
}

RoutedToolpath routed_toolpath_from_moves(std::vector<Move> moves) {
  // Measured first, because the next line moves the list away.
  const double length = rapid_travel_length(moves);
  return RoutedToolpath{Toolpath{std::move(moves)}, length, length, {}, {}};
}

}  // namespace carvolane
