#pragma once

// Reading a request's fields, with the sentences carvolane-designgen answers.

#include <cmath>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace carvolane::app::designgen {

// A number field; an absent or null one is the fallback, or refused without one.
inline Result<double> number_field(const nlohmann::ordered_json& object, const char* key,
                                   std::optional<double> fallback = {}) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    if (fallback) return *fallback;
    return fail(std::string("Missing \"") + key + "\".");
  }
  if (!it->is_number()) return fail(std::string("\"") + key + "\" must be a number.");
  return it->get<double>();
}

// The ranges a request's numbers are held to before any generator sees them.
// The generators judge sign, zero and how the values fit together; a value
// far outside anything a router cuts would overflow their arithmetic to
// infinity (or underflow it to nothing) and reach the SVG as "inf" or "nan".
enum class Quantity {
  length,      // 0, or a size from 0.001 to 10000 mm either side of it
  coordinate,  // a position from -1000000 to 1000000
  percent,     // at most 100 either side of 0
};

inline constexpr double kSmallestLength = 0.001;
inline constexpr double kLargestLength = 10'000;
inline constexpr double kLargestCoordinate = 1'000'000;
inline constexpr double kLargestPercent = 100;

// The sentence for a value outside its quantity's range, or nothing.
inline std::optional<std::string> out_of_range(const char* key, double value, Quantity quantity) {
  const double size = std::fabs(value);
  switch (quantity) {
    case Quantity::length:
      if (value == 0 || (size >= kSmallestLength && size <= kLargestLength)) return std::nullopt;
      return std::string("\"") + key + "\" must be a length from 0.001 to 10000 mm.";
    case Quantity::coordinate:
      if (size <= kLargestCoordinate) return std::nullopt;
      return std::string("\"") + key + "\" must be a coordinate from -1000000 to 1000000.";
    case Quantity::percent:
      if (size <= kLargestPercent) return std::nullopt;
      return std::string("\"") + key + "\" must be a percentage from 0 to 100.";
  }
  return std::nullopt;
}

// A number field held to its quantity's range.
inline Result<double> bounded_field(const nlohmann::ordered_json& object, const char* key, Quantity quantity,
                                    std::optional<double> fallback = {}) {
  auto v = number_field(object, key, fallback);
  if (!v.ok()) return v;
  if (auto broken = out_of_range(key, *v, quantity)) return fail(*broken);
  return v;
}

}  // namespace carvolane::app::designgen
