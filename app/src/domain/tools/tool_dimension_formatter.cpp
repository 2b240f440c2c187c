/*
 * Turns tool dimensions into display text. Millimetre values are first compared with a short table
 * of inch-based sizes that have fixed spellings, and otherwise rounded to two decimals; diameters
 * and shanks then gain an inch fraction from a second table when one is close enough. Lengths,
 * radii and angles follow their own rounding and use neither table.
 */
#include "domain/tools/tool_dimension_formatter.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "common/number_text.hpp"

namespace carvolane::app {

namespace {

// Rounded as people round the written decimal, then read back, so 0.125
// shows as 0.13 and 3.175 (stored just below) as 3.17.
double twoDecimals(double x) {
  const std::string digits = text::fixed_ties_away(x, 2);
  double value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// Fixed texts are needed where plain rounding would give something else: 3.175 would come out as
// 3.17, and 2.38125 as 2.38 instead of 2.4.
constexpr std::array<std::pair<double, const char*>, 7> kNamedSizes{{
    {0.79375, "0.8 mm"},
    {1.5875, "1.6 mm"},
    {2.38125, "2.4 mm"},
    {3.175, "3.18 mm"},
    {6.35, "6.35 mm"},
    {9.525, "9.53 mm"},
    {12.7, "12.7 mm"},
}};

// Neighbouring entries lie at least 0.39 mm apart, far more than the 0.005 mm tolerance, so at
// most one can match and their order does not affect the result.
constexpr std::array<std::pair<double, const char*>, 21> kFractions{{
    {0.79375, "1/32\""},  {1.190625, "3/64\""}, {1.5875, "1/16\""},  {1.984375, "5/64\""}, {2.38125, "3/32\""},
    {2.778125, "7/64\""}, {3.175, "1/8\""},     {3.96875, "5/32\""}, {4.7625, "3/16\""},   {5.55625, "7/32\""},
    {6.35, "1/4\""},      {7.9375, "5/16\""},   {9.525, "3/8\""},    {11.1125, "7/16\""},  {12.7, "1/2\""},
    {15.875, "5/8\""},    {19.05, "3/4\""},     {25.4, "1\""},       {31.75, "1-1/4\""},   {38.1, "1-1/2\""},
    {50.8, "2\""},
}};

// The fraction is sought from the raw value, not the rounded text: 3.177 matches 1/8" with a
// difference of 0.002.
std::string withFraction(std::string text, double mm) {
  if (auto fraction = ToolDimensionFormatter::imperialFraction(mm)) text += " (" + *fraction + ")";
  return text;
}

}  // namespace

std::string ToolDimensionFormatter::formatMm(double mm) {
  if (!std::isfinite(mm)) return "0.0 mm";
  for (const auto& [value, text] : kNamedSizes) {
    if (std::fabs(mm - value) < 0.001) return text;
  }
  return text::shortest_real(twoDecimals(mm)) + " mm";
}

std::string ToolDimensionFormatter::formatLength(double mm) {
  if (!std::isfinite(mm)) return "0.0 mm";
  const double tenths = 10 * mm;
  // Beyond the double range the tenths cannot be formed; such a value has no fraction to round.
  const double rounded = std::isfinite(tenths) ? std::round(tenths) / 10 : mm;
  return text::shortest_real(rounded) + " mm";
}

std::string ToolDimensionFormatter::formatDiameter(double mm) { return withFraction("Ø" + formatMm(mm), mm); }

std::string ToolDimensionFormatter::formatShank(double mm) { return withFraction(formatMm(mm), mm); }

// Skips the named sizes, so a radius of 3.175 reads "R3.17 mm" although the same diameter reads
// 3.18.
std::string ToolDimensionFormatter::formatRadius(double mm) {
  if (!std::isfinite(mm)) return "R0.0 mm";
  std::string out = "R";
  out += text::shortest_real(twoDecimals(mm));
  return out + " mm";
}

std::string ToolDimensionFormatter::formatAngle(double degrees) {
  if (!std::isfinite(degrees)) return "0°";
  // Negative zero compares equal to zero and is replaced by it, which avoids a "-0°". Fractional
  // angles keep their decimal even when it rounds to zero: 89.96 gives "90.0°".
  if (degrees == std::trunc(degrees)) return text::shortest(degrees == 0 ? 0.0 : degrees) + "°";
  return text::fixed_ties_away(degrees, 1) + "°";
}

// NaN and infinities fail every comparison and so give no fraction.
std::optional<std::string> ToolDimensionFormatter::imperialFraction(double mm) {
  for (const auto& [value, text] : kFractions) {
    if (std::fabs(value - mm) < 0.005) return std::string(text);
  }
  return std::nullopt;
}

}  // namespace carvolane::app
