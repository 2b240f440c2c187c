// The texture kernels: bounds, the invariances each pattern promises, the edge
// fade, and a few golden points from an independent evaluation of the
// formulas (scripts/relief_texture_reference.py).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cam/relief/schema.hpp"
#include "cam/relief/textures.hpp"

namespace carvolane {
namespace {

using P = ReliefPattern;

// Goes from the enumerator to its name and on to the default JSON definition, so each call gives a
// separate spec that a test may alter. Neither lookup is checked before its result is used.
ReliefSpec spec_for(P pattern) {
  ReliefSpec s = read_relief_spec_json(*relief_default_definition(relief_pattern_name(pattern))).value();
  return s;
}

std::vector<P> texture_patterns() {
  std::vector<P> out;
  // Counting starts at 1, so the enumerator with value 0 is left out of the kernel tests. The cast
  // needs the enumerators to be numbered without gaps up to kReliefPatternCount.
  for (std::size_t i = 1; i < kReliefPatternCount; ++i) out.push_back(static_cast<P>(i));
  return out;
}

// Heights over a grid that includes the edges and points outside the panel.
template <class F>
void for_grid(const ReliefSpec& s, F f) {
  for (double x = -5; x <= s.width + 5; x += 3.7) {
    for (double y = -5; y <= s.height + 5; y += 4.3) f(x, y);
  }
}

// Holds no state: GetParam() supplies the pattern, and each TEST_P below runs once for every
// pattern listed in the instantiation.
class ReliefKernels : public ::testing::TestWithParam<P> {};

TEST_P(ReliefKernels, HeightsStayWithinTheDepthForAnySeedAndDistortion) {
  for (const std::uint32_t seed : {0u, 1u, 77u, 4294967295u}) {
    for (const double k : {0.0, 0.65, 1.0}) {
      ReliefSpec s = spec_for(GetParam());
      s.seed = seed;
      s.distortion = k;
      s.direction = 33;
      // Built after the last field is set, since the frame is derived from the spec, and then
      // reused for all points of the grid.
      const ReliefTextureFrame frame = relief_texture_frame(s);
      for_grid(s, [&](double x, double y) {
        const double z = relief_surface_height(frame, x, y);
        // A NaN height fails too, because both comparisons are then false. Inside the lambda a
        // failed ASSERT only leaves that call, so the scan goes on to the next point.
        ASSERT_TRUE(z >= -s.depth && z <= 0) << z << " at " << x << "," << y << " seed " << seed << " k " << k;
        const double f = relief_depth_fraction(frame, x, y);
        ASSERT_TRUE(f >= 0 && f <= 1) << f;
      });
    }
  }
}

TEST_P(ReliefKernels, DepthScalesLinearlyAndTheFadeMeetsTheEdge) {
  ReliefSpec s = spec_for(GetParam());
  ReliefSpec deeper = s;
  deeper.depth = 2 * s.depth;
  ReliefSpec no_fade = s;
  no_fade.border = 0;
  for_grid(s, [&](double x, double y) {
    // Exact equality is fair here: doubling a binary floating-point number does not round, so a
    // depth applied as a plain factor gives exactly twice the height.
    EXPECT_EQ(relief_surface_height(deeper, x, y), 2 * relief_surface_height(s, x, y));
    const bool on_or_off_panel = x <= 0 || y <= 0 || x >= s.width || y >= s.height;
    if (on_or_off_panel) {
      EXPECT_EQ(relief_surface_height(s, x, y), 0.0);
    }
    // Without a fade the pattern runs to the edge at its full value.
    EXPECT_EQ(relief_surface_height(no_fade, x, y), -s.depth * relief_depth_fraction(relief_texture_frame(s), x, y));
  });
  // Deep inside the border the fade is 1.
  const double x = s.width / 2 + 1.3, y = s.height / 2 - 2.1;
  // Compared without a tolerance, so the fade must be exactly 1 here and not merely close to it.
  EXPECT_EQ(relief_surface_height(s, x, y), relief_surface_height(no_fade, x, y));
}

TEST_P(ReliefKernels, TextureCellIsFiniteEverywhere) {
  // Far-off and non-finite texture coordinates saturate instead of
  // overflowing (run under UBSan).
  ReliefSpec s = spec_for(GetParam());
  const double inf = std::numeric_limits<double>::infinity();
  // With the second list this makes 40 pairs, mixing huge, infinite, NaN and ordinary values so
  // that one bad coordinate is also met beside a normal one.
  for (const double u : {-1e300, -3.5, 0.0, 2.25, 1e12, 1e300, inf, std::nan("")}) {
    for (const double v : {-inf, -1e15, 0.5, 7.0, 1e300}) {
      const auto cell = relief_texture_cell(s, u, v);
      (void)cell;
    }
  }
  SUCCEED();
}

INSTANTIATE_TEST_SUITE_P(Patterns, ReliefKernels, ::testing::ValuesIn(texture_patterns()),
                         [](const ::testing::TestParamInfo<P>& row_info) {
                           // The name becomes part of the test name, where GoogleTest accepts only
                           // letters, digits and underscores and wants no duplicates; a pattern
                           // name with a hyphen would break the suite.
                           return std::string(relief_pattern_name(row_info.param));
                         });

bool same_surface(const ReliefSpec& a, const ReliefSpec& b) {
  bool same = true;
  // Only the first spec sets the grid, so both should have the same panel size. Once a point
  // differs, the && skips further height calls, though the loops still run to their end.
  for_grid(
      a, [&](double x, double y) { same = same && relief_surface_height(a, x, y) == relief_surface_height(b, x, y); });
  return same;
}

TEST(ReliefTextures, SeedInvariances) {
  // These must ignore the seed with their default parameters, distortion included.
  for (const P p : {P::flutes, P::rings, P::chladni, P::scales, P::chevron}) {
    ReliefSpec a = spec_for(p), b = a;
    b.seed = 991;
    EXPECT_TRUE(same_surface(a, b)) << relief_pattern_name(p);
  }
  // The seed phase enters these only inside their distortion terms.
  for (const P p : {P::drape, P::waves, P::dunes, P::ribbons}) {
    ReliefSpec a = spec_for(p), b = a;
    a.distortion = b.distortion = 0;
    b.seed = 991;
    EXPECT_TRUE(same_surface(a, b)) << relief_pattern_name(p);
    // The same two seeds must now differ, which shows that the equality above came from the zero
    // distortion and not from a seed that is never read.
    a.distortion = b.distortion = 0.5;
    EXPECT_FALSE(same_surface(a, b)) << relief_pattern_name(p);
  }
  for (const P p : {P::scallop, P::seafoam, P::current, P::petals, P::ripples, P::dimples, P::pebbles, P::undulating,
                    P::rope, P::guilloche}) {
    ReliefSpec a = spec_for(p), b = a;
    b.seed = 991;
    // One differing grid point is enough to pass, as same_surface asks for equality at all of
    // them.
    EXPECT_FALSE(same_surface(a, b)) << relief_pattern_name(p);
  }
}

TEST(ReliefTextures, ParametersOfOtherPatternsHaveNoEffect) {
  ReliefSpec a = spec_for(P::ripples), b = a;
  b.parameters["lobes"] = 12;
  b.parameters["twist"] = 0.9;
  EXPECT_TRUE(same_surface(a, b));
  // The control case: decay does belong to ripples, so changing it must show. Without this, a
  // kernel that ignored its parameters altogether would pass.
  b.parameters["decay"] = 0.5;
  EXPECT_FALSE(same_surface(a, b));
}

TEST(ReliefTextures, RippleDropsStayInTheMiddleOfThePanel) {
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    ReliefSpec s = spec_for(P::ripples);
    s.seed = seed;
    // With no rotation the texture axes line up with the panel, so multiplying a drop by the scale
    // is enough to get its panel position.
    s.direction = 0;
    s.parameters["drops"] = 5;
    const ReliefTextureFrame frame = relief_texture_frame(s);
    // Checked before the loop, because a count of zero would let the bounds below pass without
    // testing a single drop.
    ASSERT_EQ(frame.drop_count, 5);
    for (int i = 0; i < frame.drop_count; ++i) {
      const double x = frame.drops[i].first * s.scale, y = frame.drops[i].second * s.scale;
      // On a panel 150 wide the limits are 22.5 and 127.5. The 1e-9 absorbs the rounding of
      // converting to texture units and back.
      ASSERT_GE(x, 0.15 * s.width - 1e-9);
      ASSERT_LE(x, 0.85 * s.width + 1e-9);
      ASSERT_GE(y, 0.15 * s.height - 1e-9);
      ASSERT_LE(y, 0.85 * s.height + 1e-9);
    }
  }
}

TEST(ReliefTextures, RipplesWithoutDecayKeepTheirAmplitude) {
  ReliefSpec s = spec_for(P::ripples);
  // Assigning the map replaces it whole, so the other default parameters are gone and not merely
  // overridden.
  s.parameters = {{"drops", 2}, {"decay", 0}};
  s.scale = 5;
  const ReliefTextureFrame frame = relief_texture_frame(s);
  // One drop's rings stay full-height far away: somewhere near each far
  // point the fraction still reaches both ends.
  double lo = 1, hi = 0;
  // About 200 samples over a length of 10, which is two scale lengths at scale 5, so the sweep can
  // meet both high and low parts of the rings.
  for (double x = 140; x < 150; x += 0.05) {
    const double f = relief_depth_fraction(frame, x, 149);
    lo = std::min(lo, f), hi = std::max(hi, f);
  }
  EXPECT_GT(hi - lo, 0.5);
}

TEST(ReliefTextures, ChevronWithoutAngleGivesStraightRows) {
  ReliefSpec s = spec_for(P::chevron);
  s.parameters["chevron_angle"] = 0;
  const ReliefTextureFrame frame = relief_texture_frame(s);
  // Along a row (constant y) the fraction repeats with the tile width.
  for (double x = 10; x < 100; x += 7.3) {
    // The tile is two texture units wide, hence scale * 2. The small tolerance allows for rounding
    // in the shifted x.
    EXPECT_NEAR(relief_depth_fraction(frame, x, 40), relief_depth_fraction(frame, x + s.scale * 2, 40), 1e-12);
  }
  // The same period in texture units: 0.5 and 2.5 are one tile apart. Only the second key is
  // compared, as the first may differ between tiles.
  EXPECT_EQ(relief_texture_cell(s, 0.5, 3.5).second, relief_texture_cell(s, 2.5, 3.5).second);
}

TEST(ReliefTextures, UndulatingProfileOneIsTheInverseWithinTheEnvelope) {
  ReliefSpec concave = spec_for(P::undulating), convex = concave;
  convex.parameters["profile"] = 1;
  const ReliefTextureFrame a = relief_texture_frame(concave), b = relief_texture_frame(convex);
  for (double x = 3; x < 150; x += 11.1) {
    for (double y = 5; y < 150; y += 13.7) {
      const auto [u, v] = relief_texture_coordinates(a, x, y);
      const double envelope = 0.75 + 0.25 * std::sin(0.8 * v + a.seed_phase);
      // Each fraction is a profile times the same envelope, p * e and (1 - p) * e, so the sum is
      // e. With p = 0.3 and e = 0.8 that is 0.24 + 0.56 = 0.8. Both specs share a seed, so the
      // phase of one frame serves for both.
      EXPECT_NEAR(relief_depth_fraction(a, x, y) + relief_depth_fraction(b, x, y), envelope, 1e-12);
    }
  }
}

TEST(ReliefTextures, HashAndSaturation) {
  // mix(0) = 0; mix(1) = 0x4BF19F61 ^ (0x4BF19F61 >> 16).
  EXPECT_EQ(relief_hash_mix(0), 0u);
  // The shift leaves 0x4BF1, which changes only the low half: 0x9F61 ^ 0x4BF1 is 0xD490, so the
  // result is 0x4BF1D490.
  EXPECT_EQ(relief_hash_mix(1), 0x4BF19F61u ^ (0x4BF19F61u >> 16));
  // The unit range includes its upper end: the largest hash gives exactly 1, not a value just
  // below it.
  EXPECT_EQ(relief_hash_unit(0xFFFFFFFFu), 1.0);
  // The -1 wraps to 0xFFFFFFFF and the unsigned product wraps modulo 2^32, giving 0xD82B14D1. The
  // zero coordinate adds nothing.
  EXPECT_EQ(relief_lattice_key(-1, 0), 0xFFFFFFFFu * 0x27D4EB2Fu);
  // NaN needs an answer of its own, since it compares false with both limits and converting it to
  // an integer is undefined.
  EXPECT_EQ(relief_saturate_i32(std::nan("")), 0);
  EXPECT_EQ(relief_saturate_i32(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(relief_saturate_i32(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(relief_saturate_i32(-2.0), -2);
}

TEST(ReliefTextures, FeatureKeys) {
  const ReliefSpec dimples = spec_for(P::dimples);
  EXPECT_EQ(relief_texture_cell(dimples, 10.5, 20.5), (std::pair<std::int32_t, std::int32_t>{10, 20}));
  ReliefSpec petals = spec_for(P::petals);
  // The sweep crosses u = 0, so points on both sides of the origin are keyed. Neither key may turn
  // negative there, and the default petals have sectors 0 to 5.
  for (double u = -4; u < 4; u += 0.37) {
    const auto [ring, sector] = relief_texture_cell(petals, u, 1.1);
    EXPECT_GE(ring, 0);
    EXPECT_GE(sector, 0);
    EXPECT_LE(sector, 5);
  }
  const ReliefSpec flutes = spec_for(P::flutes);
  EXPECT_EQ(relief_texture_cell(flutes, 2.4, 9).first, 2);
  EXPECT_EQ(relief_texture_cell(flutes, -2.5, 9).first, -3);  // halves away from zero
}

// Depth, direction and seed replace the defaults of the named pattern; x and y are panel positions
// and z is the expected height, negative below the surface.
struct GoldenPoint {
  const char* pattern;
  double depth, direction;
  std::uint32_t seed;
  double x, y, z;
};

// From scripts/relief_texture_reference.py, which evaluates the formulas
// without the engine's code; reviewed once.
TEST(ReliefTextures, GoldenPoints) {
  const GoldenPoint points[] = {
      {"scallop", 3.0, 0.0, 1u, 37.3, 81.9, -0.07250476860962883},
      {"scallop", 3.0, 0.0, 1u, 75.0, 75.0, -2.2540359030497763},
      {"scallop", 3.0, 0.0, 1u, 4.0, 120.5, -0.03932473498990244},
      {"current", 3.0, 20.0, 9u, 37.3, 81.9, -9.379702978644408e-07},
      {"current", 3.0, 20.0, 9u, 110.2, 14.6, -0.3709836223474569},
      {"ripples", 2.0, 0.0, 5u, 37.3, 81.9, -1.1577629987695128},
      {"ripples", 2.0, 0.0, 5u, 75.0, 75.0, -1.271138742245295},
      {"guilloche", 1.0, -45.0, 1u, 37.3, 81.9, -0.5021962028194684},
      {"guilloche", 1.0, -45.0, 1u, 80.0, 71.0, -0.5947707921193286},
  };
  for (const GoldenPoint& g : points) {
    // All other fields come from the default definition, so changing a default that the pattern
    // uses, such as its scale, moves these points and calls for new reference values.
    ReliefSpec s = read_relief_spec_json(*relief_default_definition(g.pattern)).value();
    s.depth = g.depth, s.direction = g.direction, s.seed = g.seed;
    // The tolerance is absolute and leaves room for small differences between math libraries. For
    // the height near -9.4e-07 it amounts to about one part in a million.
    EXPECT_NEAR(relief_surface_height(s, g.x, g.y), g.z, 1e-12) << g.pattern << " at " << g.x << "," << g.y;
  }
}

}  // namespace
}  // namespace carvolane
