#pragma once

// Colours of the render engine are ARGB words (alpha in bits 24..31).

#include <cstdint>

namespace carvolane::render {

using Argb = std::uint32_t;

inline constexpr Argb kWhite = 0xFFFFFFFFu;
inline constexpr Argb kBlack = 0xFF000000u;

inline constexpr std::uint32_t alphaOf(Argb c) { return c >> 24; }
inline constexpr std::uint32_t redOf(Argb c) { return (c >> 16) & 0xFFu; }
inline constexpr std::uint32_t greenOf(Argb c) { return (c >> 8) & 0xFFu; }
inline constexpr std::uint32_t blueOf(Argb c) { return c & 0xFFu; }
inline constexpr Argb argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// The colour with its red, green and blue kept and the alpha `alpha` (0..1,
// clamped), rounded to the nearest byte.
Argb withAlpha(Argb color, double alpha);

// Channel-wise linear interpolation, t clamped to 0..1.
Argb lerpColor(Argb from, Argb to, double t);

// An opaque colour from hue (degrees), saturation and lightness (0..1).
Argb hslColor(double hueDegrees, double saturation, double lightness);

// Rounds half away from zero, as every rule of the render engine asks.
double roundHalfAway(double value);

}  // namespace carvolane::render
