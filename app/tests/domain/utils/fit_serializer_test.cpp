/*
 * Checks the fitting of a drawing onto a 300 by 300 area and the exact text a drawing is written
 * as. The fit cases run as one table through a single parameterized test, while NaN input, scaled
 * copies and serialization have tests of their own. The tests share no mutable state, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domain/design/svg_fit_calculator.hpp"
#include "ground/utils/svg_serializer.hpp"

namespace carvolane::app {
namespace {

SvgGeometry box(double w, double h) { return SvgGeometry{{SvgPath{{{0, 0}, {w, 0}, {w, h}, {0, h}}, true}}, w, h}; }

struct FitCase {
  // Becomes part of the GoogleTest name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  const char* name;
  SvgFitMode mode;
  SvgGeometry geometry;
  bool keepAspect;
  double currentScale;
  // With the aspect kept, the factor is in scale and both axis scales stay 1; without it, scale
  // stays 1.
  SvgFitResult expected;
};

class Fit : public ::testing::TestWithParam<FitCase> {};

TEST_P(Fit, GivesTheExpectedScales) {
  const FitCase& c = GetParam();
  const SvgFitResult r = SvgFitCalculator::calculate(c.mode, &c.geometry, c.keepAspect, c.currentScale, 4, 300, 300);
  EXPECT_NEAR(r.scale, c.expected.scale, 1e-12);
  EXPECT_NEAR(r.xScale, c.expected.xScale, 1e-12);
  EXPECT_NEAR(r.yScale, c.expected.yScale, 1e-12);
}

// The margin of 4 on both sides leaves 300 - 2 * 4 = 292, so a 100 by 50 box gives 292 / 100 =
// 2.92 and 292 / 50 = 5.84, and the smaller wins when the aspect is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fit,
    ::testing::Values(FitCase{"bothKeepsAspect", SvgFitMode::both, box(100, 50), true, 1, {2.92, 1, 1}},
                      FitCase{"bothStretches", SvgFitMode::both, box(100, 50), false, 1, {1, 2.92, 5.84}},
                      FitCase{"manualKeepsUnclampedScale", SvgFitMode::manual, box(100, 50), true, 250, {250, 1, 1}},
                      FitCase{"manualWithoutAspect", SvgFitMode::manual, box(100, 50), false, 250, {1, 1, 1}},
                      FitCase{"farWiderThanTall", SvgFitMode::both, box(9.9e6, 3), true, 1, {292 / 9.9e6, 1, 1}},
                      FitCase{"singlePointClampsTo100",
                              SvgFitMode::both,
                              SvgGeometry{{SvgPath{{{5, 5}}, false}}, 1, 1},
                              true,
                              1,
                              {100, 1, 1}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SvgFitCalculator, NaNPointMakesTheScaleNaNInsteadOfAGuess) {
  const SvgGeometry g{{SvgPath{{{0, 0}, {std::numeric_limits<double>::quiet_NaN(), 5}}, false}}, 1, 1};
  EXPECT_TRUE(std::isnan(SvgFitCalculator::calculate(SvgFitMode::both, &g, true, 1, 4, 300, 300).scale));
}

TEST(SvgFitCalculator, ScaleGeometryKeepsTheLowerLeftCornerAndSharesAnEmptyDesign) {
  auto g = std::make_shared<const SvgGeometry>(SvgGeometry{{SvgPath{{{10, 0}, {20, 4}}, false}}, 50, 40});
  // Only the distance from the corner grows: x = 10 + (20 - 10) * 2 = 30.
  const auto scaled = SvgFitCalculator::scaleGeometry(g, 2, 1);
  EXPECT_EQ(scaled->paths[0].points, (std::vector<Point2D>{{10, 0}, {30, 4}}));
  EXPECT_EQ(scaled->width, 100);
  auto empty = std::make_shared<const SvgGeometry>(SvgGeometry{{}, 5, 5});
  // Compares shared pointers, so an equal copy would fail.
  EXPECT_EQ(SvgFitCalculator::scaleGeometry(empty, 2, 2), empty);
}

TEST(SvgSerializer, WritesMinimalStableText) {
  EXPECT_EQ(SvgSerializer::serialize(SvgGeometry{{}, 300, 200}),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 300.0 200.0\"></svg>");
  // The path without points must leave no element, and -0.0 must keep its sign.
  const SvgGeometry g{{SvgPath{{{0, 0}, {10, 0}, {0, 10}}, true}, SvgPath{{}, true}, SvgPath{{{2.5, 3}}, false},
                       SvgPath{{{0.1, -0.0}, {1e-7, 1.5e21}}, false}},
                      20,
                      20};
  EXPECT_EQ(SvgSerializer::serialize(g),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20.0 20.0\">"
            "<path fill=\"none\" stroke=\"black\" d=\"M 0.0 0.0 L 10.0 0.0 L 0.0 10.0 Z\"/>"
            "<path fill=\"none\" stroke=\"black\" d=\"M 2.5 3.0\"/>"
            "<path fill=\"none\" stroke=\"black\" d=\"M 0.1 -0.0 L 1e-7 1.5e+21\"/>"
            "</svg>");
}

}  // namespace
}  // namespace carvolane::app
