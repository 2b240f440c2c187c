#pragma once

// A short text that tells whether a re-parsed design is the very geometry a
// saved curve selection was made on: "v1:sha256:" and the SHA-256 of a
// canonical text of its size, paths, closed flags and points, each number to
// six decimals. Taken on the geometry as parsed, before any stretch of the fit.

#include <string>

#include "types/design.hpp"

namespace carvolane::app {

class GeometryFingerprint {
 public:
  static std::string compute(const SvgGeometry& geometry);
  // The text that is hashed; every line ends with a line feed.
  static std::string canonicalText(const SvgGeometry& geometry);
  // One number of that text: six decimals, a half rounded away from zero,
  // the sign kept on a zero; NaN, and the shortest form from 1e21 up.
  static void appendNumber(std::string& out, double value);
};

}  // namespace carvolane::app
