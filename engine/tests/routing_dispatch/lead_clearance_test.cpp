#include "routing/lead_clearance.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "routing/contour_passes.hpp"
#include "routing_fixtures.hpp"

namespace carvolane {
namespace {

using testing::flat_settings;

std::vector<Segment> square_segments(double x0, double y0, double x1, double y1) {
  const std::vector<Point2D> c{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  std::vector<Segment> out;
  for (std::size_t i = 0; i < c.size(); ++i) out.push_back({c[i], c[(i + 1) % c.size()]});
  return out;
}

// The outside ring of a 20 mm part for a 6 mm tool, starting on its right
// side heading up, so the right-hand lead points at a neighbour further right.
CutContour ring_around_part() {
  CutContour c;
  c.points = {{23, 10}, {23, 23}, {-3, 23}, {-3, -3}, {23, -3}, {23, 10}};
  c.depth = 1;
  c.closed = true;
  c.lead_in_side = LeadInSide::right;
  return c;
}

TEST(LeadClearance, LeadsStopShortOfNeighboursOrAreLeftOut) {
  struct Case {
    std::string name;
    std::optional<double> neighbour_left;  // x of the neighbour's left side; none: no keep-out
    double lead;
    std::optional<double> lead_x;  // where the lead ends; none: no lead
  };
  const std::vector<Case> cases{
      {"a lead that stays clear is kept whole", 30, 3, 26},
      {"a long lead stops at the clearance", 30, 6, 30 - 2.99},
      {"less than a useful lead is left out", 26.05, 6, std::nullopt},
      {"without a keep-out the lead is as set", std::nullopt, 6, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutContour contour = ring_around_part();
    if (c.neighbour_left) {
      std::vector<Segment> boundary = square_segments(0, 0, 20, 20);
      for (const Segment& s : square_segments(*c.neighbour_left, 0, *c.neighbour_left + 20, 20)) boundary.push_back(s);
      auto keep_out = std::make_shared<LeadKeepOut>();
      keep_out->boundary = build_segment_bvh(boundary);
      keep_out->clearance = 3;
      contour.lead_keep_out = keep_out;
    }
    GeneratorSettings s = flat_settings(1, 1);
    s.profileType = ProfileType::outside;
    s.leadInLength = c.lead;
    const std::vector<Move> moves = ramp_closed_path({contour}, s);
    ASSERT_GE(moves.size(), 3u);
    const Move& lift = moves.back();
    // The job names each lead it leaves out, over the tool's reach around
    // the loop's start; a shortened lead is still a lead.
    const std::vector<JobNote> notes = lead_notes({contour}, s);
    if (!c.lead_x) {
      EXPECT_EQ(moves.front(), Move::rapid(23, 10));
      EXPECT_FALSE(lift.isLead);
      const double r = s.tool.diameter / 2;
      EXPECT_EQ(
          notes,
          (std::vector<JobNote>{
              {"Lead-in left out at x 23, y 10 mm: it would cut into a part.", 23 - r, 10 - r, 23 + r, 10 + r},
              {"Lead-out left out at x 23, y 10 mm: it would cut into a part.", 23 - r, 10 - r, 23 + r, 10 + r}}));
      continue;
    }
    EXPECT_TRUE(notes.empty()) << notes.front().message;
    // Lead-in and lead-out leave from the same point along the same normal.
    EXPECT_NEAR(moves.front().x, *c.lead_x, 2e-4);
    EXPECT_DOUBLE_EQ(moves.front().y, 10);
    EXPECT_TRUE(lift.isLead);
    EXPECT_NEAR(lift.x, *c.lead_x, 2e-4);
  }
}

}  // namespace
}  // namespace carvolane
