// The tool-reach analysis: its spacing and positions, its checks in order,
// and what a cutter leaves in a groove narrower than itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "cam/relief/grid.hpp"
#include "cam/relief/reach.hpp"
#include "cam/relief/schema.hpp"
#include "cam/relief/surface.hpp"

namespace carvolane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reads a built-in definition through the JSON reader. The pattern must be a known one, since
// neither the lookup nor the parse result is checked here.
ReliefSpec spec_for(const char* pattern) { return read_relief_spec_json(*relief_default_definition(pattern)).value(); }

Tool ball(double diameter) {
  Tool tool;
  tool.name = "ball";
  tool.toolType = ToolType::ballNose;
  tool.diameter = diameter;
  tool.feedRate = 1000;
  tool.plungeRate = 300;
  tool.fluteLength = 20;
  tool.spindleSpeed = 18000;
  return tool;
}

Tool tapered(double diameter, double tip, double angle) {
  Tool tool = ball(diameter);
  tool.toolType = ToolType::taperedBallNose;
  tool.cornerRadius = tip;
  tool.angle = angle;
  return tool;
}

TEST(ReliefReach, SpacingAndPositions) {
  // The expected spacing is the longer side / 160, or the resolution where that is larger, held to
  // half the tip radius but never below the side / 320. In the third row 2 exceeds 150 / 160 and
  // is cut to 3 / 2 = 1.5; in the fourth, half of 0.2 is below 150 / 320, so 0.46875 stands.
  struct Row {
    double width, height, resolution, diameter, tip;
    double spacing;
    std::uint64_t grid_columns, grid_rows, columns, rows;
  } const rows[] = {
      {150, 150, 0.5, 6, 3, 0.9375, 161, 161, 168, 168},      {150, 100, 0.5, 6, 3, 0.9375, 161, 108, 168, 115},
      {150, 150, 2, 6, 3, 1.5, 101, 101, 105, 105},            // half the tip radius
      {150, 150, 2, 3, 0.2, 150.0 / 320, 321, 321, 328, 328},  // a 320th of the side
      {2000, 2000, 0.1, 100, 50, 12.5, 161, 161, 169, 169},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << " x " << row.height << " D " << row.diameter);
    const double s = relief_reach_spacing(row.width, row.height, row.resolution, row.tip);
    EXPECT_EQ(s, row.spacing);
    ReliefSpec spec = spec_for("waves");
    spec.width = row.width, spec.height = row.height;
    const ReliefHeightGrid grid = relief_height_grid(spec, s).value();
    EXPECT_EQ(grid.columns, row.grid_columns);
    EXPECT_EQ(grid.rows, row.grid_rows);
    // Positions span the panel widened by one diameter, while the grid spans the panel alone. In
    // the first row (150 + 6) / 0.9375 = 166.4 rounds up to 167 steps and 168 columns, against 160
    // steps and 161 columns for the grid.
    const ReliefReachPositions positions = relief_reach_positions(row.width, row.height, row.diameter, s);
    EXPECT_EQ(positions.columns, row.columns);
    EXPECT_EQ(positions.rows, row.rows);
  }
}

struct Case {
  const char* name;
  // A std::function, not a plain function pointer, because some cases capture the finishing
  // values.
  std::function<void(ReliefSpec&, Tool&)> change;
  const char* message;  // nullptr: the analysis runs
};

TEST(ReliefReach, Checks) {
  // Complete and valid finishing values, so a case that uses them fails only on what it changes.
  // Declared ahead of the cases, whose lambdas hold it by reference.
  FinishingSpec finishing;
  finishing.diameter = 4, finishing.flute_length = 10, finishing.feed_rate = 800, finishing.plunge_rate = 200;
  finishing.spindle_speed = 16000, finishing.stepover = 0.4, finishing.pass_depth = 1;
  // Cases that break two rules at once pin the order of the checks: depth 60 is reported ahead of
  // the flat end mill, and the zero shank ahead of the NaN cutting diameter. The two tip cases lie
  // either side of the smallest spacing on 150 mm, 150 / 320 = 0.469: a 0.2 tip is refused and a
  // 0.5 tip runs.
  const Case cases[] = {
      {"a 6 mm ball", [](ReliefSpec&, Tool&) {}, nullptr},
      {"the definition's checks first", [](ReliefSpec& s, Tool& t) { s.depth = 60, t.toolType = ToolType::flat; },
       "Relief depth must be between 0.1 and 50"},
      {"an image never decoded",
       [](ReliefSpec& s, Tool&) { s.pattern = ReliefPattern::heightmap, s.heightmap = Heightmap{}; },
       "Invalid heightmap dimensions, rotation, or image data"},
      {"a flat end mill", [](ReliefSpec&, Tool& t) { t.toolType = ToolType::flat; },
       "Select a Ball Nose or Tapered Ball Nose finishing cutter in the project."},
      {"a V-bit", [](ReliefSpec&, Tool& t) { t.toolType = ToolType::vBit; },
       "Select a Ball Nose or Tapered Ball Nose finishing cutter in the project."},
      {"a flat end mill with a finishing tool",
       [&](ReliefSpec& s, Tool& t) { s.finishing = finishing, t.toolType = ToolType::flat; }, nullptr},
      {"a finishing taper of -1", [&](ReliefSpec& s, Tool&) { s.finishing = finishing, s.finishing->taper_angle = -1; },
       "Invalid finishing taper angle"},
      {"a NaN finishing taper", [&](ReliefSpec& s, Tool&) { s.finishing = finishing, s.finishing->taper_angle = kNaN; },
       "Invalid finishing taper angle"},
      {"as wide as the panel", [](ReliefSpec&, Tool& t) { t.diameter = 150; },
       "The cutter diameter must be positive and smaller than the panel."},
      {"no diameter", [](ReliefSpec&, Tool& t) { t.diameter = 0; },
       "The cutter diameter must be positive and smaller than the panel."},
      {"flute 2.99 for 3 mm", [](ReliefSpec& s, Tool& t) { s.depth = 3, t.fluteLength = 2.99; },
       "Set a finite flute length at least as long as the relief depth."},
      {"no flute length", [](ReliefSpec&, Tool& t) { t.fluteLength.reset(); },
       "Set a finite flute length at least as long as the relief depth."},
      {"a zero shank", [](ReliefSpec&, Tool& t) { t.shaftDiameter = 0, t.maxCutDiameter = kNaN; },
       "Reach analysis shank diameter must be positive and finite"},
      {"a NaN cutting diameter", [](ReliefSpec&, Tool& t) { t.maxCutDiameter = kNaN; },
       "Reach analysis effective cutting diameter must be positive and finite"},
      {"a tapered ball without a tip", [](ReliefSpec&, Tool& t) { t = tapered(3, 0.5, 10), t.cornerRadius.reset(); },
       "Set the tapered ball tip radius"},
      {"a 0.2 mm tip on 150 mm", [](ReliefSpec&, Tool& t) { t = tapered(3, 0.2, 10); },
       "The cutter tip is too small for this analysis resolution. Reduce the panel size."},
      {"a 0.5 mm tip on 150 mm", [](ReliefSpec&, Tool& t) { t = tapered(3, 0.5, 10); }, nullptr},
      {"a 140 mm ball on 150 mm", [](ReliefSpec&, Tool& t) { t = ball(140), t.fluteLength = 200; },
       "Reach analysis is too large for this cutter. Reduce the panel size or use a smaller cutter."},
  };
  for (const Case& c : cases) {
    ReliefSpec spec = spec_for("waves");
    Tool tool = ball(6);
    c.change(spec, tool);
    const Result<ReliefReach> reach = analyze_reach(spec, tool);
    if (c.message == nullptr) {
      EXPECT_TRUE(reach.ok()) << c.name << ": " << reach.error();
    } else {
      // An unexpected success is compared as the word "analysed", so it fails with a readable
      // difference and error() is read only from a refusal.
      EXPECT_EQ(reach.ok() ? std::string("analysed") : reach.error(), c.message) << c.name;
    }
  }
}

TEST(ReliefReach, TheAnalysedToolIsTheFinishingToolWhenThereIsOne) {
  ReliefSpec spec = spec_for("waves");
  FinishingSpec f;
  // Feeds and spindle speed are left at their defaults: the analysis must run on the cutter's
  // shape and flute length without them.
  f.diameter = 4, f.taper_angle = 8, f.tip_radius = 1, f.flute_length = 10;
  spec.finishing = f;
  const ReliefReach reach = analyze_reach(spec, ball(6)).value();
  EXPECT_EQ(reach.tool.name, "Finishing tapered ball nose");
  EXPECT_EQ(reach.tool.diameter, 4);
  EXPECT_EQ(reach.sampleSpacing, 0.5) << "half the finishing tip radius";
  spec.finishing.reset();
  EXPECT_EQ(analyze_reach(spec, ball(6)).value().tool, ball(6));
}

// A 60 mm panel, 3 mm deep, carved from an image: a groove 1 mm wide along Y
// and a 20 x 20 mm pocket at full depth. A 6 mm ball cannot get into the
// groove away from its open ends; it reaches the pocket floor away from the
// walls.
struct GroovedPanel {
  ReliefSpec spec = spec_for("waves");
  GroovedPanel() {
    spec.pattern = ReliefPattern::heightmap;
    spec.width = spec.height = 60, spec.depth = 3, spec.border = 0;
    auto image = std::make_shared<HeightmapImage>();
    image->columns = image->rows = 121;  // a pixel every 0.5 mm
    for (std::uint32_t r = 0; r < 121; ++r) {
      for (std::uint32_t c = 0; c < 121; ++c) {
        // 121 pixels leave 120 gaps of 0.5 mm over 60 mm. Multiples of 0.5 are exact in binary, so
        // the inclusive bounds below hit their pixels: the groove is columns 29, 30 and 31.
        const double x = 0.5 * c, y = 0.5 * r;
        const bool groove = x >= 14.5 && x <= 15.5;
        const bool pocket = x >= 32 && x <= 52 && y >= 20 && y <= 40;
        image->heights.push_back(groove || pocket ? 1 : 0);
      }
    }
    image->background.assign(std::size_t{121} * 121, 0);
    Heightmap heightmap;
    // The sizes are set here as well as in the image; the Checks test shows that a Heightmap left
    // empty is refused.
    heightmap.columns = heightmap.rows = 121;
    heightmap.image = image;
    spec.heightmap = heightmap;
  }
};

TEST(ReliefReach, AGrooveNarrowerThanTheBallKeepsItsStock) {
  const GroovedPanel panel;
  // A ball of radius 3 resting on edges 0.5 mm either side of its axis sinks 3 - sqrt(9 - 0.25) =
  // 0.04 mm, so nearly all of the groove's 3 mm should remain. The 2.5 mm bound below leaves room
  // for sampling.
  const ReliefReach reach = analyze_reach(panel.spec, ball(6)).value();
  const ReliefPreview preview = relief_preview_grid(panel.spec).value();
  ASSERT_EQ(reach.columns, preview.columns);
  ASSERT_EQ(reach.rows, preview.rows);
  // Fatal, because the loop below uses one index for both arrays.
  ASSERT_EQ(reach.stockLeft.size(), preview.heights.size());
  EXPECT_EQ(reach.stockLeftThreshold, 0.1);
  // One pitch serves both axes because the panel is square.
  const double pw = 60.0 / (preview.columns - 1);
  // Counts of the points judged in each region. Without the minimums at the end, the test would
  // pass even if no point fell into a region.
  std::size_t groove = 0, floor = 0, top = 0;
  for (std::size_t k = 0; k < preview.heights.size(); ++k) {
    const double x = pw * static_cast<double>(k % preview.columns), y = pw * static_cast<double>(k / preview.columns);
    const double z = preview.heights[k], left = reach.stockLeft[k];
    ASSERT_GE(left, 0);
    if (z == 0) {
      EXPECT_EQ(left, 0) << "on the stock top at " << x << ", " << y;
      ++top;
    } else if (std::fabs(x - 15) < 0.3 && z < -2.9 && y > 3 && y < 57) {
      // (At the panel's edges the ball enters the open groove from the side.)
      EXPECT_GT(left, 2.5) << "in the groove at " << x << ", " << y;
      ++groove;
    } else if (x > 36 && x < 48 && y > 24 && y < 36) {
      // The bounds stay 4 mm inside the pocket's walls, more than the ball's 3 mm radius, so no
      // wall holds the ball off the floor.
      EXPECT_LT(left, 0.1) << "on the pocket floor at " << x << ", " << y;
      ++floor;
    }
  }
  EXPECT_GT(groove, 50u);
  EXPECT_GT(floor, 300u);
  EXPECT_GT(top, 3000u);
  EXPECT_EQ(reach.maximumStockLeft, *std::max_element(reach.stockLeft.begin(), reach.stockLeft.end()));
}

TEST(ReliefReach, TheSameOnOneAndEightWorkers) {
  const ReliefSpec spec = spec_for("scallop");
  const ReliefReach one = analyze_reach(spec, ball(6), 1).value();
  const ReliefReach eight = analyze_reach(spec, ball(6), 8).value();
  EXPECT_EQ(one, eight);
  // Guards the comparison above: two results with no stock left anywhere would also be equal.
  EXPECT_GT(one.maximumStockLeft, 0);
}

}  // namespace
}  // namespace carvolane
