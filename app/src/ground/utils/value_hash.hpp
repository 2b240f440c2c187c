#pragma once

// Hashes for records' hash() methods, consistent with their ==: 0.0 and -0.0
// hash alike, and fields combine in order.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

namespace carvolane::app::value_hash {

inline std::size_t mix(std::size_t seed, std::size_t h) {
  // Order matters for records: the hash_combine of boost.
  seed ^= h + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
  return seed;
}

template <class T>
requires std::is_arithmetic_v<T> || std::is_enum_v<T> std::size_t hashOf(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    // NaN equals nothing, so any hash serves.
    double v = value;
    if (v == 0.0) v = 0.0;
    return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(v));
  } else if constexpr (std::is_enum_v<T>) {
    return std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(value));
  } else {
    return std::hash<T>{}(value);
  }
}

}  // namespace carvolane::app::value_hash
