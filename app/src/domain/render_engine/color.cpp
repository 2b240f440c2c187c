/*
 * Computes colours in floating point and packs them into ARGB words, with `toByte` as the common
 * last step that rounds and limits each computed channel.
 */
#include "domain/render_engine/color.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane::render {

namespace {

std::uint32_t toByte(double v) {
  if (!(v > 0)) return 0;  // NaN and negatives
  if (v >= 255) return 255;
  return static_cast<std::uint32_t>(roundHalfAway(v));
}

}  // namespace

double roundHalfAway(double value) { return std::round(value); }

Argb withAlpha(Argb color, double alpha) {
  // A NaN alpha passes through the clamp and becomes 0 in `toByte`; 0.4 gives 102.
  return (toByte(std::clamp(alpha, 0.0, 1.0) * 255.0) << 24) | (color & 0xFFFFFFu);
}

Argb lerpColor(Argb from, Argb to, double t) {
  // The clamp would let NaN through and zero all channels, so NaN yields `from`.
  if (std::isnan(t)) t = 0;
  t = std::clamp(t, 0.0, 1.0);
  auto channel = [t](std::uint32_t a, std::uint32_t b) {
    return toByte(static_cast<double>(a) + (static_cast<double>(b) - static_cast<double>(a)) * t);
  };
  return argb(channel(alphaOf(from), alphaOf(to)), channel(redOf(from), redOf(to)), channel(greenOf(from), greenOf(to)),
              channel(blueOf(from), blueOf(to)));
}

Argb hslColor(double hueDegrees, double saturation, double lightness) {
  double h = std::fmod(hueDegrees, 360.0);
  // `fmod` keeps the sign, so -90 becomes 270 here.
  if (h < 0) h += 360.0;
  const double s = std::clamp(saturation, 0.0, 1.0);
  const double l = std::clamp(lightness, 0.0, 1.0);
  const double chroma = (1.0 - std::fabs(2.0 * l - 1.0)) * s;
  const double hp = h / 60.0;
  const double x = chroma * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
  double r = 0, g = 0, b = 0;
  if (hp < 1) {
    r = chroma;
    g = x;
  } else if (hp < 2) {
    r = x;
    g = chroma;
  } else if (hp < 3) {
    g = chroma;
    b = x;
  } else if (hp < 4) {
    g = x;
    b = chroma;
  } else if (hp < 5) {
    r = x;
    b = chroma;
  } else {
    r = chroma;
    b = x;
  }
  // Hue 270, saturation 0.85 and lightness 0.6 give chroma 0.68, x 0.34 and m 0.26, hence the
  // bytes 153, 66, 240.
  const double m = l - chroma / 2.0;
  return argb(255, toByte((r + m) * 255.0), toByte((g + m) * 255.0), toByte((b + m) * 255.0));
}

}  // namespace carvolane::render
