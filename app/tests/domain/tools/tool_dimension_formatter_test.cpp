/*
 * Fixes the exact text for tool dimensions, so decimals, symbols and units all count. Diameters
 * and shanks near an inch size gain its fraction, and NaN or infinity prints as zero.
 */
#include "domain/tools/tool_dimension_formatter.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace carvolane::app {
namespace {

using F = ToolDimensionFormatter;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// At most two decimals are shown and at least one, so 4 becomes 4.0.
TEST(ToolDimensionFormatter, Millimetres) {
  struct Row {
    double mm;
    const char* text;
  } rows[] = {
      {3.175, "3.18 mm"},  // a named size; two decimals alone would give 3.17
      {4, "4.0 mm"},        {25.4, "25.4 mm"},  {0.127, "0.13 mm"},
      {0.125, "0.13 mm"},  // an exact tie rounds away from zero
      {0.375, "0.38 mm"},   {0.625, "0.63 mm"}, {9.5255, "9.53 mm"},
      {2.675, "2.67 mm"},  // stored just below the tie
      {-0.125, "-0.13 mm"}, {kNaN, "0.0 mm"},   {-kInf, "0.0 mm"},
  };
  for (const auto& row : rows) EXPECT_EQ(F::formatMm(row.mm), row.text) << row.mm;
}

TEST(ToolDimensionFormatter, DiameterShankLengthRadiusAngle) {
  EXPECT_EQ(F::formatDiameter(6.35), "Ø6.35 mm (1/4\")");
  EXPECT_EQ(F::formatDiameter(12.7), "Ø12.7 mm (1/2\")");
  EXPECT_EQ(F::formatShank(6.0), "6.0 mm");
  EXPECT_EQ(F::formatShank(3.175), "3.18 mm (1/8\")");
  EXPECT_EQ(F::formatLength(19.05), "19.1 mm");
  EXPECT_EQ(F::formatLength(30), "30.0 mm");
  EXPECT_EQ(F::formatLength(kNaN), "0.0 mm");
  // Finite, so it must not turn into zero, yet so large that scaling it by ten to round would
  // overflow.
  EXPECT_EQ(F::formatLength(1.7e308), "1.7e+308 mm");
  EXPECT_EQ(F::formatRadius(0.25), "R0.25 mm");
  EXPECT_EQ(F::formatRadius(3), "R3.0 mm");
  EXPECT_EQ(F::formatRadius(0.125), "R0.13 mm");
  EXPECT_EQ(F::formatRadius(kInf), "R0.0 mm");
  EXPECT_EQ(F::formatAngle(90), "90°");
  // Angles keep a decimal only when it is not zero, unlike lengths.
  EXPECT_EQ(F::formatAngle(5.2), "5.2°");
  EXPECT_EQ(F::formatAngle(0.25), "0.3°");
  EXPECT_EQ(F::formatAngle(-0.0), "0°");
  EXPECT_EQ(F::formatAngle(kInf), "0°");
}

TEST(ToolDimensionFormatter, ImperialFractionWithinFiveHundredths) {
  EXPECT_EQ(F::imperialFraction(6.354), "1/4\"");
  EXPECT_EQ(F::imperialFraction(6.356), std::nullopt);
  EXPECT_EQ(F::imperialFraction(31.75), "1-1/4\"");
  EXPECT_EQ(F::imperialFraction(0.79), "1/32\"");
  EXPECT_EQ(F::imperialFraction(kNaN), std::nullopt);
}

}  // namespace
}  // namespace carvolane::app
