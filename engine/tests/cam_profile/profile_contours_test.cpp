/*
 * Checks the contours that cut around or inside a part, from prepared regions to the ordered list
 * profile_contours returns. Region rings are offset by the tool radius plus any allowance, turned
 * to suit the cut direction and repeated for finishing; open design paths are added after them
 * unchanged. The on-path kind goes through on_path_contours instead. Tests share base_settings for
 * a known tool and depth and mostly reach the result through contours_of, while the refusal tests
 * call profile_contours directly to read its error.
 */
#include "cam/profile/profile_contours.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cam/profile/on_path_contours.hpp"
#include "contour_helpers.hpp"

namespace carvolane {
namespace {

using testing::bounds_of;
using testing::prepare;
using testing::rectangle;

// The 6 mm tool gives an offset of 3 mm, the number behind the expected ring sizes below.
// Finishing, tabs and lead-in keep their defaults unless a test sets them.
GeneratorSettings base_settings(ProfileType kind) {
  GeneratorSettings s;
  s.profileType = kind;
  s.tool.diameter = 6;
  s.engraveDepth = 3;
  s.material = {"stock", 100, 100, 19, 5};
  return s;
}

// A 40 x 40 square with a 16 x 16 hole in its middle: both rings survive a
// 3.5 mm offset either way.
Rings square_with_hole(bool input_clockwise) {
  // The hole runs against the outer ring for either argument, so the pair stays consistent. At 3.5
  // mm outward the outer ring is 47 wide and the hole 9; at 3.5 mm inward they are 33 and 23, so
  // neither vanishes and they do not touch.
  return {rectangle(0, 0, 40, 40, input_clockwise), rectangle(12, 12, 28, 28, !input_clockwise)};
}

// A refusal is recorded as a failure but does not end the test; the caller gets an empty list.
// Callers therefore check the size before they index. With the default design there are no open
// paths and only region rings come back.
std::vector<CutContour> contours_of(const PreparedGeometry& g, const GeneratorSettings& s,
                                    const SvgGeometry& design = {}) {
  auto got = profile_contours(g, design, s);
  if (!got) ADD_FAILURE() << got.error();
  return got ? *got : std::vector<CutContour>{};
}

// A negative signed area means clockwise. Outer ring and hole run in opposite directions so that
// the material stays on the same side of travel: outside climb goes clockwise round the part and
// counter-clockwise in the hole, with the part on the right both times.
TEST(ProfileContours, OrientationFollowsKindAndCutDirectionWhateverTheInput) {
  struct Case {
    std::string name;
    ProfileType kind;
    bool climb;
    bool outer_clockwise;  // expected orientation of the ring around the part's outside
  };
  const std::vector<Case> cases{
      {"outside climb runs clockwise", ProfileType::outside, true, true},
      {"outside conventional runs counter-clockwise", ProfileType::outside, false, false},
      {"inside climb runs counter-clockwise", ProfileType::inside, true, false},
      {"inside conventional runs clockwise", ProfileType::inside, false, true},
  };
  for (const Case& c : cases) {
    for (const bool input_clockwise : {false, true}) {
      SCOPED_TRACE(c.name + (input_clockwise ? ", clockwise input" : ", counter-clockwise input"));
      const PreparedGeometry g = prepare(square_with_hole(input_clockwise));
      GeneratorSettings s = base_settings(c.kind);
      s.pocketClimbMilling = c.climb;
      const auto out = contours_of(g, s);
      ASSERT_EQ(out.size(), 2u);
      // The ring of larger extent is the outside boundary; the other runs against it.
      const bool first_is_outer = std::fabs(signed_area(out[0].points)) > std::fabs(signed_area(out[1].points));
      // The larger area picks the outer ring, so this test does not depend on the order in which
      // the two rings come out.
      const CutContour& outer = first_is_outer ? out[0] : out[1];
      const CutContour& hole = first_is_outer ? out[1] : out[0];
      EXPECT_EQ(signed_area(outer.points) < 0, c.outer_clockwise);
      EXPECT_EQ(signed_area(hole.points) < 0, !c.outer_clockwise);
      for (const CutContour& k : out) {
        EXPECT_TRUE(k.closed);
        // A region ring carries no source, unlike the contours made from open design paths.
        EXPECT_FALSE(k.source.has_value());
      }
    }
  }
}

// Zero has no sign to tell outward from inward, so the choice is fixed here: climb gives a
// counter-clockwise ring, as for an inside cut, and conventional a clockwise one. The area stays
// 20 x 20 = 400 because nothing is offset.
TEST(ProfileContours, ZeroOffsetCountsAsInward) {
  const PreparedGeometry g = prepare({rectangle(0, 0, 20, 20)});
  for (const bool climb : {true, false}) {
    SCOPED_TRACE(climb ? "climb keeps" : "conventional reverses");
    GeneratorSettings s = base_settings(ProfileType::inside);
    s.pocketClimbMilling = climb;
    auto out = offset_region_contours(g, 0.0, s);
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_EQ(out->size(), 1u);
    EXPECT_EQ(signed_area(out->front().points) > 0, climb);
    EXPECT_NEAR(std::fabs(signed_area(out->front().points)), 400, 1e-9);
  }
}

// Roughing stands off by the radius plus the stock allowance, 3 + 0.5 = 3.5, and finishing by the
// radius alone. The pocket allowance is used when the finishing one is 0. The floor allowance
// lifts only roughing, 3 - 0.5 = 2.5, and removes it when nothing is left, 3 - 3 = 0. With
// finishing off, neither allowance has an effect.
TEST(ProfileContours, RoughingAndFinishingOffsetsAndDepths) {
  struct Case {
    std::string name;
    ProfileType kind;
    bool finish;
    double finish_allowance, pocket_allowance, floor_allowance;
    double rough_grow;   // how far the roughing ring lies outside the 20 mm square (negative: inside)
    double rough_depth;  // NaN: no roughing ring
    double finish_grow;  // NaN: no finishing ring
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases{
      {"outside, finishing off", ProfileType::outside, false, 0.5, 0, 0.4, 3, 3, none},
      {"outside with allowance", ProfileType::outside, true, 0.5, 0, 0, 3.5, 3, 3},
      {"inside with allowance", ProfileType::inside, true, 0.5, 0, 0, -3.5, 3, -3},
      {"pocket allowance stands in", ProfileType::outside, true, 0, 0.3, 0, 3.3, 3, 3},
      {"negative allowance counts as 0", ProfileType::outside, true, -0.5, 0, 0, 3, 3, 3},
      {"floor allowance lifts roughing", ProfileType::inside, true, 0, 0, 0.5, -3, 2.5, -3},
      {"floor allowance beyond the depth: finishing only", ProfileType::outside, true, 0, 0, 3, none, none, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreparedGeometry g = prepare({rectangle(0, 0, 20, 20)});
    GeneratorSettings s = base_settings(c.kind);
    s.finishPass = c.finish;
    s.finishStockAllowance = c.finish_allowance;
    s.pocketStockAllowance = c.pocket_allowance;
    s.finishFloorAllowance = c.floor_allowance;
    const auto out = contours_of(g, s);
    // Counts the rings already matched. The final comparison with the size then catches surplus
    // rings.
    std::size_t k = 0;
    const auto expect_ring = [&](double grow, double depth, bool finish_pass) {
      // A fatal assertion leaves only this lambda, which is enough to keep the next line from
      // reading past the end.
      ASSERT_LT(k, out.size());
      const CutContour& ring = out[k++];
      // The extent gives the offset whatever shape the corners take: a growth of 3.5 spans -3.5 to
      // 23.5, and one of -3.5 spans 3.5 to 16.5.
      const Bounds b = bounds_of({ring.points});
      EXPECT_NEAR(b.min_x, -grow, 2e-3);
      EXPECT_NEAR(b.max_x, 20 + grow, 2e-3);
      EXPECT_NEAR(b.min_y, -grow, 2e-3);
      EXPECT_DOUBLE_EQ(ring.depth, depth);
      EXPECT_EQ(ring.finish_pass, finish_pass);
    };
    if (!std::isnan(c.rough_depth)) expect_ring(c.rough_grow, c.rough_depth, false);
    // Finishing is expected at the full depth of 3 even where the floor allowance has lifted
    // roughing.
    if (!std::isnan(c.finish_grow)) expect_ring(c.finish_grow, 3, true);
    EXPECT_EQ(k, out.size());
  }
}

// The lead-in belongs on the waste side. Outside climb runs clockwise with the part on the right,
// so it enters from the left; conventional runs the other way and enters from the right. An open
// path has no inside, so its side stays right for both directions, and it gets no tabs.
TEST(ProfileContours, LeadInSideAndTabsByDirection) {
  struct Case {
    std::string name;
    bool lead_in, climb, tabs;
    LeadInSide region_side;
    LeadInSide open_side;
  };
  const std::vector<Case> cases{
      {"lead-in off", false, true, false, LeadInSide::none, LeadInSide::none},
      {"climb: left of travel", true, true, true, LeadInSide::left, LeadInSide::right},
      {"conventional: right of travel", true, false, true, LeadInSide::right, LeadInSide::right},
  };
  SvgGeometry design;
  // The closed triangle adds no contour of its own, since closed shapes are cut only through the
  // prepared regions. That leaves one ring and one open path.
  design.paths = {{{{0, 0}, {10, 0}, {10, 10}}, true}, {{{0, 0}, {5, 5}}, false}};
  design.width = design.height = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreparedGeometry g = prepare({rectangle(0, 0, 20, 20)});
    GeneratorSettings s = base_settings(ProfileType::outside);
    s.useLeadIn = c.lead_in;
    s.pocketClimbMilling = c.climb;
    s.useTabs = c.tabs;
    const auto out = contours_of(g, s, design);
    ASSERT_EQ(out.size(), 2u);  // the region's ring, then the one open path
    EXPECT_EQ(out[0].lead_in_side, c.region_side);
    EXPECT_EQ(out[0].tabs_allowed, c.tabs);
    EXPECT_EQ(out[1].lead_in_side, c.open_side);
    EXPECT_FALSE(out[1].tabs_allowed);
  }
}

// Two rings are roughed, then the finishing pair is cut 1 + 2 = 3 times, which makes 2 + 6
// contours. The pair is repeated as a whole, outer then hole, rather than each ring three times in
// a row.
TEST(ProfileContours, SpringPassesRepeatTheWholeFinishingSet) {
  const PreparedGeometry g = prepare(square_with_hole(false));
  GeneratorSettings s = base_settings(ProfileType::outside);
  s.finishPass = true;
  s.finishStockAllowance = 0.5;
  s.finishSpringPasses = 2;
  const auto out = contours_of(g, s);
  ASSERT_EQ(out.size(), 2u + 6u);
  const std::vector<bool> expected_outer{true, false, true, false, true, false, true, false};
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    // Outside climb: the outer ring runs clockwise, the (shrunk) hole counter-clockwise.
    EXPECT_EQ(signed_area(out[i].points) < 0, expected_outer[i]);
    EXPECT_EQ(out[i].finish_pass, i >= 2);
    // Indexes 4 to 7 are the spring passes, each equal to the ring two places earlier. Index 2
    // cannot be compared with index 0, because roughing stands 0.5 mm further off.
    if (i >= 4) {
      EXPECT_EQ(out[i].points, out[i - 2].points);
    }
  }
}

// The count must be checked before the passes are built: 4294967295 repeats would exhaust memory
// long before an error could be returned. The limit holds for the on-path kind too, and a count
// that finishing does not use is not checked.
TEST(ProfileContours, SpringPassCountIsBoundedBeforeAnyWork) {
  struct Case {
    std::string name;
    bool finishing;
    std::uint32_t passes;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases{
      {"ten is the most", true, 10, ""},
      {"eleven is refused", true, 11, "Finishing supports at most 10 spring passes, not 11."},
      {"the largest count is refused at once", true, 4294967295u,
       "Finishing supports at most 10 spring passes, not 4294967295."},
      {"unused while finishing is off", false, 4294967295u, ""},
  };
  const PreparedGeometry g = prepare({rectangle(0, 0, 20, 20)});
  for (const ProfileType kind : {ProfileType::outside, ProfileType::inside, ProfileType::onPath}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " for kind " + std::to_string(static_cast<int>(kind)));
      GeneratorSettings s = base_settings(kind);
      // Finishing is switched on by this flag here, while other tests use finishPass. The refused
      // rows show that this one is enough by itself.
      s.pocketFinishPass = c.finishing;
      s.finishSpringPasses = c.passes;
      SvgGeometry design;
      design.paths = {{{{0, 0}, {5, 0}}, false}};
      const auto out = profile_contours(g, design, s);
      if (c.error.empty()) {
        // The streamed error is evaluated only when the expectation fails, so error() is not
        // called on a successful result.
        EXPECT_TRUE(out.ok()) << out.error();
      } else {
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error(), c.error);
      }
    }
  }
}

// NaN needs its own row because it compares false with everything, so a plain test for below zero
// would let it through. By the same comparison -0.0 is not below zero and is accepted. The on-path
// kind does not refuse the sign here but leaves it in the contour's depth.
TEST(ProfileContours, NegativeOrNanDepthIsRefusedInsteadOfCuttingNothing) {
  struct Case {
    std::string name;
    ProfileType kind;
    double depth;
    bool finishing;
    std::string error;  // empty: accepted
  };
  const std::string negative = "Cut depth must be 0 mm or more, measured down from the stock top; -3 mm cannot be cut.";
  const std::vector<Case> cases{
      {"outside, finishing off", ProfileType::outside, -3, false, negative},
      {"inside, finishing on", ProfileType::inside, -3, true, negative},
      {"NaN", ProfileType::outside, std::numeric_limits<double>::quiet_NaN(), false,
       "Cut depth must be 0 mm or more, measured down from the stock top; NaN mm cannot be cut."},
      {"zero stays an empty job", ProfileType::outside, 0, false, ""},
      {"minus zero is zero", ProfileType::inside, -0.0, false, ""},
      {"on-path passes the sign on for validation", ProfileType::onPath, -3, false, ""},
  };
  const PreparedGeometry g = prepare({rectangle(0, 0, 20, 20)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = base_settings(c.kind);
    s.engraveDepth = c.depth;
    s.finishPass = c.finishing;
    const auto out = profile_contours(g, {}, s);
    if (c.error.empty()) {
      EXPECT_TRUE(out.ok()) << out.error();
    } else {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error(), c.error);
    }
  }
}

// The selection holds indexes into the design's path list, so leaving out 2 drops the path from
// (0,0) to (4,0). The one-point path is kept here, although on_path_contours ignores such a path.
TEST(ProfileContours, OpenDesignPathsFollowTheRegionRings) {
  SvgGeometry design;
  design.paths = {
      {{{0, 0}, {10, 0}, {10, 10}}, true},  // closed: only through the regions
      {{{3, 3}}, false},                    // one point, still a contour
      {{{0, 0}, {4, 0}}, false},            // not selected
      {{{1, 1}, {2, 2}, {3, 1}}, false},
  };
  design.width = design.height = 10;
  const PreparedGeometry g = prepare({rectangle(0, 0, 20, 20)});
  GeneratorSettings s = base_settings(ProfileType::inside);
  s.selectedPocketIndices = std::vector<std::uint32_t>{0, 1, 3};
  s.useLeadIn = true;
  s.useTabs = true;
  const auto out = contours_of(g, s, design);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[0].closed);
  // Each tuple holds the index in the output, the expected source and the number of points. The
  // ring takes index 0, so the open paths start at 1.
  for (const auto& [k, source, points] : {std::tuple{1, 1u, 1u}, std::tuple{2, 3u, 3u}}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(out[k].source, source);
    EXPECT_EQ(out[k].points.size(), points);
    EXPECT_FALSE(out[k].closed);
    EXPECT_FALSE(out[k].tabs_allowed);
    EXPECT_FALSE(out[k].finish_pass);
    EXPECT_EQ(out[k].lead_in_side, LeadInSide::right);
    EXPECT_DOUBLE_EQ(out[k].depth, 3);
  }
}

// In each of these cases the single contour is the open path. It is not repeated when finishing is
// on, whereas the on-path kind gives a path one contour per pass.
TEST(ProfileContours, OtherKindsGiveOnlyTheOpenPathsAndEmptyGeometryNoRings) {
  SvgGeometry design;
  design.paths = {{{{1, 1}, {2, 2}}, false}};
  const PreparedGeometry none = prepare({});
  for (const bool finishing : {false, true}) {
    GeneratorSettings s = base_settings(ProfileType::outside);
    s.finishPass = finishing;
    EXPECT_EQ(contours_of(none, s, design).size(), 1u);
  }
  const PreparedGeometry g = prepare({rectangle(0, 0, 20, 20)});
  EXPECT_EQ(contours_of(g, base_settings(ProfileType::pocket), design).size(), 1u);
  // An inside cut wider than the part leaves nothing of it.
  GeneratorSettings wide = base_settings(ProfileType::inside);
  // The radius of 12.5 exceeds half the 20 mm square, so the inward offset leaves no ring. That is
  // an ordinary result, not an error.
  wide.tool.diameter = 25;
  EXPECT_EQ(contours_of(g, wide, design).size(), 1u);
}

// The first two paths meet at (10,0), so the comparison holds only if profile_contours also asks
// for chaining. The prepared square must add nothing, because the on-path kind works from the
// design alone.
TEST(ProfileContours, OnPathIsTheChainedOnPathResult) {
  SvgGeometry design;
  design.paths = {{{{0, 0}, {10, 0}}, false}, {{{10, 0}, {10, 10}}, false}, {{{0, 0}, {5, 0}, {5, 5}}, true}};
  design.width = design.height = 10;
  GeneratorSettings s = base_settings(ProfileType::onPath);
  s.finishPass = true;
  s.finishSpringPasses = 1;
  const PreparedGeometry g = prepare({rectangle(0, 0, 20, 20)});
  const auto via_profile = profile_contours(g, design, s);
  const auto direct = on_path_contours(design, s, true);
  ASSERT_TRUE(via_profile.ok() && direct.ok());
  ASSERT_EQ(via_profile->size(), direct->size());
  for (std::size_t i = 0; i < direct->size(); ++i) {
    EXPECT_EQ((*via_profile)[i].points, (*direct)[i].points);
    EXPECT_EQ((*via_profile)[i].source, (*direct)[i].source);
    EXPECT_EQ((*via_profile)[i].depth, (*direct)[i].depth);
  }
}

}  // namespace
}  // namespace carvolane
