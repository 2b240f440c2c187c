/*
 * Checks how far down a V-carving cutter may go at a point. Settings are first turned into depth
 * parameters, which come back either ready to use or as an error message; a half width then gives
 * a depth together with the name of the limit that decided it. The last test puts outline segments
 * in a tree and lets the distance to the nearest side act as the half width. Limits are positive
 * depths, while the allowed depth at a position is a height, zero or negative.
 */
#include "cam/vcarve/depth_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "geometry/segment_bvh.hpp"
#include "types/settings.hpp"

namespace carvolane {
namespace {

GeneratorSettings vbit(double angle, double diameter, double thickness, double depth) {
  GeneratorSettings s = generator_settings_default();
  s.tool.toolType = ToolType::vBit;
  s.tool.angle = angle;
  s.tool.diameter = diameter;
  s.material.thickness = thickness;
  s.engraveDepth = depth;
  return s;
}

TEST(VcarveDepth, LimitsTable) {
  struct Case {
    const char* name;
    GeneratorSettings settings;
    double half_width;
    double depth;
    const char* factor;
  };
  // At 90 degrees depth grows as fast as half width, but only beyond the flat: its radius is 0.5,
  // so a half width of 2 gives 1.5.
  GeneratorSettings chamfer = vbit(90, 6, 10, 10);
  chamfer.tool.toolType = ToolType::chamfer;
  chamfer.tool.flatDiameter = 1;
  GeneratorSettings narrow_cut = chamfer;
  // A 4 mm flat would leave no depth at a half width of 1.5; held to the 2 mm cut diameter its
  // radius is 1, which leaves 0.5.
  narrow_cut.tool.flatDiameter = 4;
  narrow_cut.tool.maxCutDiameter = 2;  // the tip cannot be wider than what cuts
  GeneratorSettings vbit_flat = vbit(90, 6, 10, 10);
  vbit_flat.tool.flatDiameter = 2;  // ignored: a V-bit has a point
  GeneratorSettings no_angle = vbit(90, 6, 10, 10);
  no_angle.tool.angle.reset();
  GeneratorSettings flute = vbit(90, 6, 10, 10);
  // The width and the tool both allow 3 mm here, so the 1.25 mm flute decides; it is reported
  // under the same name as the asked depth.
  flute.tool.fluteLength = 1.25;
  const std::vector<Case> cases{
      {"tip at zero width", vbit(60, 6, 10, 10), 0, 0, "geometry"},
      {"90 degrees follows the width", vbit(90, 6, 10, 10), 2, 2, "geometry"},
      {"90 degrees reaches the tool", vbit(90, 6, 10, 10), 4, 3, "tool"},
      {"60 degrees, 6 mm, wide", vbit(60, 6, 10, 10), 10, 3 / std::tan(M_PI / 6), "tool"},
      {"60 degrees on 3 mm stock", vbit(60, 6, 3, 10), 10, 3, "material"},
      {"60 degrees, 2 mm asked", vbit(60, 6, 10, 2), 10, 2, "user_limit"},
      {"negatives act by magnitude", vbit(-60, 6, -3, -10), 10, 3, "material"},
      {"chamfer, 1 mm flat", chamfer, 2, 1.5, "geometry"},
      {"chamfer inside its flat", chamfer, 0.5, 0, "geometry"},
      {"chamfer tip from max cut diameter", narrow_cut, 1.5, 0.5, "geometry"},
      {"V-bit flat is not a tip", vbit_flat, 0.5, 0.5, "geometry"},
      {"no angle is 90", no_angle, 1, 1, "geometry"},
      {"angle 0.5 acts as 1", vbit(0.5, 6, 100, 100), 0.01, 0.01 / std::tan(0.5 * M_PI / 180), "geometry"},
      {"angle 180 acts as 179", vbit(180, 600, 100, 100), 1, 1 / std::tan(89.5 * M_PI / 180), "geometry"},
      {"depth 0", vbit(90, 6, 10, 0), 2, 0, "user_limit"},
      {"flute shorter than depth", flute, 3, 1.25, "user_limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = make_vcarve_depth_params(c.settings);
    ASSERT_TRUE(params.ok()) << params.error();
    const DepthLimit got = vcarve_depth_limit(c.half_width, *params);
    EXPECT_NEAR(got.depth, c.depth, 1e-9);
    EXPECT_EQ(got.limitingFactor, c.factor);
  }
  EXPECT_NEAR(vcarve_depth_limit(10, *make_vcarve_depth_params(vbit(60, 6, 10, 10))).depth, 5.1962, 5e-5);
}

TEST(VcarveDepth, RefusesValuesThatWouldDropALimit) {
  struct Case {
    const char* name;
    GeneratorSettings settings;
    const char* message;
  };
  // Ordered comparisons with NaN are false, so a NaN limit could drop out of a minimum unnoticed;
  // it has to be refused with a message instead.
  GeneratorSettings nan_angle = vbit(90, 6, 10, 1);
  nan_angle.tool.angle = NAN;
  // Carries two faults, an 8 mm shank on a 6 mm cutter and a NaN thickness, and the expected
  // message fixes which is reported first.
  GeneratorSettings shank = vbit(90, 6, NAN, 1);
  shank.tool.shaftDiameter = 8;
  const std::vector<Case> cases{
      {"NaN depth", vbit(90, 6, 10, NAN), "The cut depth must be a finite number"},
      {"NaN thickness", vbit(90, 6, NAN, 1), "Toolpath Validation: Material thickness NaN mm is not a finite number"},
      {"NaN diameter", vbit(90, NAN, 10, 1), "The V-Carve tool's diameter must be a finite number greater than 0 mm"},
      {"zero diameter", vbit(90, 0, 10, 1), "The V-Carve tool's diameter must be a finite number greater than 0 mm"},
      {"NaN angle", nan_angle, "The V-Carve tool's angle must be a finite number"},
      {"shank before anything", shank, "Tools with a shank wider than the cutter require a defined flute length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = make_vcarve_depth_params(c.settings);
    ASSERT_FALSE(params.ok());
    EXPECT_EQ(params.error(), c.message);
  }
}

TEST(VcarveDepth, AllowedDepthIsZeroOutsideAndInHoles) {
  // 20 mm square with a 4 mm square hole in the middle.
  const std::vector<Point2D> outer{{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}};
  const std::vector<Point2D> hole{{8, 8}, {8, 12}, {12, 12}, {12, 8}, {8, 8}};
  std::vector<Segment> segments;
  for (const auto* ring : {&outer, &hole}) {
    // Each ring repeats its first point at the end, so joining neighbours closes it without a
    // wrap-around step.
    for (std::size_t i = 0; i + 1 < ring->size(); ++i) segments.push_back({(*ring)[i], (*ring)[i + 1]});
  }
  const SegmentBvh tree = build_segment_bvh(segments);
  // With 10 mm of tool radius, stock and asked depth at 90 degrees, depth equals the distance to
  // the nearest side. At (3, 10) the outer side is 3 away and the hole 5, giving -3.
  const VcarveRegionContext context{tree.get(), *make_vcarve_depth_params(vbit(90, 20, 10, 10))};
  EXPECT_DOUBLE_EQ(vcarve_allowed_depth_at(context, 10, 10), 0.0);  // in the hole
  EXPECT_DOUBLE_EQ(vcarve_allowed_depth_at(context, 25, 10), 0.0);  // beyond the extent
  EXPECT_DOUBLE_EQ(vcarve_allowed_depth_at(context, -1, 10), 0.0);  // before it
  EXPECT_DOUBLE_EQ(vcarve_allowed_depth_at(context, 10, 30), 0.0);
  EXPECT_DOUBLE_EQ(vcarve_allowed_depth_at(context, 3, 10), -3.0);    // 3 mm from the outer side
  EXPECT_DOUBLE_EQ(vcarve_allowed_depth_at(context, 6.5, 10), -1.5);  // 1.5 mm from the hole
}

}  // namespace
}  // namespace carvolane
