#pragma once

// The one parameter record every parametric shape reads a subset of, and its
// JSON form, which studio drafts and project files store.

#include <cstddef>
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"

namespace carvolane::app {

struct CncShapeParameters {
  double width = 100;
  double height = 60;
  double diameter = 100;
  double cornerRadius = 8;
  std::int64_t sides = 6;
  double holeDiameter = 5;
  double holeInset = 10;
  double boreDiameter = 30;
  double boltCircleDiameter = 70;
  std::int64_t holeCount = 4;
  double spacing = 20;
  double armWidth = 20;
  double barThickness = 20;
  std::int64_t pointCount = 5;
  double innerRatioPercent = 45;
  std::int64_t rowCount = 3;
  std::int64_t columnCount = 4;

  // Missing keys and nulls take the defaults; any number serves every key
  // (integers truncated toward zero); any other kind fails naming the key.
  // Unknown keys are ignored.
  static Result<CncShapeParameters> fromJson(const nlohmann::ordered_json& json);
  // The 17 keys in field order; integer fields as JSON integers.
  nlohmann::ordered_json toJson() const;

  // Reals compare numerically: +0 equals -0, NaN equals nothing.
  bool operator==(const CncShapeParameters&) const = default;
  std::size_t hash() const;
};

}  // namespace carvolane::app
