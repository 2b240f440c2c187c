#pragma once

// IEEE-754 total order of doubles: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
// Every sort of reals in the kernel uses it, so NaN never breaks an ordering.

#include <bit>
#include <cstdint>

namespace carvolane {

// Key whose signed integer order is the total order of the doubles.
inline std::int64_t total_order_key(double v) {
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

inline bool total_order_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

}  // namespace carvolane
