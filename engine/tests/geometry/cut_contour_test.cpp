/*
 * Checks which contours validate_cut_contours accepts for a given stock thickness and flute
 * length, and the exact message when it refuses. A table probes the depth limits from both sides,
 * including NaN and infinite values. A separate test fixes the order of the checks, so that input
 * with several problems reports a predictable one.
 */
#include "geometry/cut_contour.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace carvolane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An empty flute means the tool states no flute length, and then only the stock limits the depth.
GeneratorSettings settings_with(double thickness, std::optional<double> flute) {
  GeneratorSettings s;
  s.tool.toolType = ToolType::flat;
  s.tool.diameter = 6;
  s.tool.fluteLength = flute;
  s.material.thickness = thickness;
  return s;
}

CutContour at_depth(double depth) {
  CutContour c;
  c.points = {{0, 0}, {10, 0}, {10, 10}};
  c.depth = depth;
  c.closed = true;
  return c;
}

struct DepthCase {
  const char* name;
  double thickness;
  std::optional<double> flute;
  double depth;
  const char* error;  // nullptr: valid
};

class ValidateCutContours : public ::testing::TestWithParam<DepthCase> {};

TEST_P(ValidateCutContours, DepthLimits) {
  const DepthCase& c = GetParam();
  // The valid contour at depth 1 comes first, so a depth error can only be found by going on to
  // the second contour.
  const Status r = validate_cut_contours({at_depth(1), at_depth(c.depth)}, settings_with(c.thickness, c.flute));
  if (c.error) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  } else {
    EXPECT_TRUE(r.ok()) << r.error();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValidateCutContours,
    ::testing::Values(DepthCase{"JustAboveTheTopPasses", 12, std::nullopt, -0.0000005, nullptr},
                      DepthCase{"AboveTheTopFails", 12, std::nullopt, -0.00001,
                                "Toolpath Validation: Invalid cutting depth -0.000 mm"},
                      DepthCase{"NaNDepthFails", 12, std::nullopt, kNaN,
                                "Toolpath Validation: Invalid cutting depth NaN mm"},
                      DepthCase{"StockSlackPasses", 12, std::nullopt, 12.001, nullptr},
                      DepthCase{"BelowTheStockFails", 12, std::nullopt, 12.0011,
                                "Toolpath Validation: Target depth 12.001 mm exceeds maximum material depth 12.000 mm"},
                      DepthCase{"InfiniteDepthFails", 12, std::nullopt, kInf,
                                "Toolpath Validation: Target depth inf mm exceeds maximum material depth 12.000 mm"},
                      DepthCase{"FluteSlackPasses", 30, 10.0, 10.0000005, nullptr},
                      DepthCase{"BeyondTheFlutesFails", 30, 10.0, 10.00001,
                                "Toolpath Validation: Target depth 10.000 mm exceeds the 10.000 mm tool flute length"},
                      DepthCase{"NoFluteAnyDepthInTheStock", 30, std::nullopt, 29.9, nullptr},
                      // A stock thickness that is not a number would switch the depth check off.
                      DepthCase{"NaNThicknessFails", kNaN, std::nullopt, 500,
                                "Toolpath Validation: Material thickness NaN mm is not a finite number"},
                      DepthCase{"InfiniteThicknessFails", kInf, std::nullopt, 500,
                                "Toolpath Validation: Material thickness inf mm is not a finite number"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(ValidateCutContoursOrder, ToolFirstThenEachContourInOrder) {
  // A bad flute length is reported before any contour, even for an empty list.
  EXPECT_EQ(validate_cut_contours({}, settings_with(12, 0.0)).error(), "Tool flute length must be finite and positive");
  EXPECT_TRUE(validate_cut_contours({}, settings_with(12, std::nullopt)).ok());
  CutContour empty;
  CutContour bad_point = at_depth(1);
  bad_point.points[1].y = kInf;
  // The contour without points stands before the one with the infinite coordinate, so its message
  // wins.
  EXPECT_EQ(validate_cut_contours({at_depth(1), empty, bad_point}, settings_with(12, std::nullopt)).error(),
            "Toolpath Validation: Empty path points");
  // The second contour is also wrong, at 50 mm in 12 mm stock, but the first is examined
  // completely before the second is reached.
  EXPECT_EQ(validate_cut_contours({bad_point, at_depth(50)}, settings_with(12, std::nullopt)).error(),
            "Toolpath Validation: Path contains a non-finite coordinate");
}

}  // namespace
}  // namespace carvolane
