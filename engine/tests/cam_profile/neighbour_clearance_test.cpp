// Outside and inside profiles of parts that lie closer together than the tool
// diameter: the tool centre keeps its radius from every part, not only from
// the one it goes around, and the simulated stock shows no cut inside a part.
// An inside profile keeps the tool inside its region, clear of the islands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cam/profile/profile_contours.hpp"
#include "cam/profile/region_groups.hpp"
#include "contour_helpers.hpp"
#include "design/dxf/dxf_import.hpp"
#include "geometry/cutter.hpp"
#include "geometry/prepared_geometry.hpp"
#include "routing/dispatch.hpp"
#include "simulation/engine.hpp"
#include "simulation/heightfield.hpp"

namespace carvolane {
namespace {

using testing::rectangle;

constexpr double kStockWidth = 120;
constexpr double kStockHeight = 80;
constexpr double kThickness = 10;

SvgPath closed_path(const Ring& ring) {
  SvgPath path;
  path.points = ring;
  path.closed = true;
  return path;
}

SvgGeometry design_of(const Rings& rings) {
  SvgGeometry design;
  for (const Ring& ring : rings) design.paths.push_back(closed_path(ring));
  design.width = kStockWidth;
  design.height = kStockHeight;
  return design;
}

Ring square(double x, double y, double size) { return rectangle(x, y, x + size, y + size); }

// Design units are millimetres with y down, so rings are given as drawn.
Rings two_squares(double gap) { return {square(20, 20, 20), square(40 + gap, 20, 20)}; }

Rings ring_with_island(double gap) {
  // A 50 mm frame 10 mm wide around a hole; the island fills the hole but for `gap`.
  return {square(10, 10, 50), square(20, 20, 30), square(20 + gap, 20 + gap, 30 - 2 * gap)};
}

// The same square twice, the second 0.01 mm inside the first, as some
// drawing programs export a shape with both a fill and a stroke outline.
Rings doubled_square() { return {square(30, 20, 30), square(30.01, 20.01, 29.98)}; }

// A 10 x 20 rectangle and a copy of it 0.05 mm inside.
Rings doubled_rectangle() { return {rectangle(30, 20, 40, 40), rectangle(30.05, 20.05, 39.95, 39.95)}; }

// DejaVu Sans "AVA", 25 mm per em, set with the font's kerning: the
// letters stand about 5.4 mm apart.
Rings kerned_glyphs() { return fixtures::load_rings("ava_kerned_rings.txt"); }

enum class Extras { none, everything };

GeneratorSettings settings_for(ProfileType kind, Extras extras) {
  GeneratorSettings s = generator_settings_default();
  s.profileType = kind;
  s.tool.toolType = ToolType::flat;
  s.tool.diameter = 6;
  s.tool.stepover = 2.4;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.tool.spindleSpeed = 18000;
  s.material.width = kStockWidth;
  s.material.height = kStockHeight;
  s.material.thickness = kThickness;
  s.material.safeZ = 5;
  s.engraveDepth = 3;
  s.maxDepthPerPass = 1.5;
  if (extras == Extras::everything) {
    s.finishPass = true;
    s.finishStockAllowance = 0.3;
    s.finishSpringPasses = 1;
    s.useLeadIn = true;
    s.leadInLength = 5;
    s.useTabs = true;
    s.tabCount = 4;
    s.tabWidth = 4;
    s.tabHeight = 1;
    s.pocketEntry = PocketEntry::ramp;
  }
  return s;
}

// What the tool must not cut: the parts for an outside profile, everything
// around the regions for an inside one.
struct PartBoundaries {
  std::shared_ptr<const PreparedGeometry> geometry;
  bool keep_inside = true;

  bool inside(Point2D p) const {
    bool in_region = false;
    for (const SegmentBvh& tree : geometry->bvhs) {
      if (count_ray_crossings(p, *tree) % 2 == 1) in_region = true;
    }
    return in_region == keep_inside;
  }
  double distance(Point2D p) const {
    double best = std::numeric_limits<double>::infinity();
    for (const SegmentBvh& tree : geometry->bvhs) best = boundary_distance_squared(*tree, p, best);
    return std::sqrt(best);
  }
};

PartBoundaries parts_of(const SvgGeometry& design, const GeneratorSettings& settings) {
  auto lookup = get_prepared_geometry(design, settings);
  if (!lookup) throw std::runtime_error(lookup.error());
  return {lookup->geometry, settings.profileType == ProfileType::outside};
}

// The nearest the tool centre comes to a part while cutting (below the stock
// top), sampled every 0.1 mm; negative inside a part.
double closest_cutting_approach(const std::vector<Move>& moves, const PartBoundaries& parts, double safe_z) {
  double closest = std::numeric_limits<double>::infinity();
  Point2D at{0, 0};
  double z = safe_z;
  for (const Move& m : moves) {
    const Point2D to{m.x, m.y};
    const double to_z = m.is_rapid() ? safe_z : m.z;
    if (!m.is_rapid() && (z < 0 || to_z < 0)) {
      const double length = std::hypot(to.x - at.x, to.y - at.y);
      const int steps = std::max(1, static_cast<int>(std::ceil(length / 0.1)));
      for (int k = 0; k <= steps; ++k) {
        const Point2D p{at.x + (to.x - at.x) * k / steps, at.y + (to.y - at.y) * k / steps};
        const double d = parts.distance(p);
        closest = std::min(closest, parts.inside(p) ? -d : d);
      }
    }
    at = to;
    z = to_z;
  }
  return closest;
}

// Simulates the moves and returns how far (mm) the deepest-reaching lowered
// texel lies inside a part; 0 when none does beyond one texel of the edge.
double deepest_cut_into_parts(const std::vector<Move>& moves, const PartBoundaries& parts,
                              const GeneratorSettings& settings) {
  constexpr std::uint32_t kTiles = 8, kRes = 128;
  auto cutter = build_cutter(settings.tool);
  if (!cutter) throw std::runtime_error(cutter.error());
  auto field = std::make_unique<StockHeightfield>(kStockWidth, kStockHeight, kThickness, kTiles, kTiles, kRes);
  const StockHeightfield& stock = *field;
  SimulationEngine engine =
      make_simulation_engine(*cutter, moves, std::move(field), settings.tool.spindleSpeed, 0, settings.material.safeZ);
  for (std::uint32_t i = 0; i < moves.size(); ++i) {
    engine.moveIndex = i;
    apply_move(engine);
  }
  const double texel = std::max(stock.texel_width(), stock.texel_height());
  const double tile_w = kStockWidth / kTiles, tile_h = kStockHeight / kTiles;
  double deepest = 0;
  for (std::uint32_t tile = 0; tile < kTiles * kTiles; ++tile) {
    const auto heights = stock.tile_heights(tile);
    const double ox = (tile % kTiles) * tile_w, oy = (tile / kTiles) * tile_h;
    for (std::uint32_t t = 0; t < heights.size(); ++t) {
      if (heights[t] == kUncutHeight) continue;
      const Point2D p{ox + ((t % kRes) + 0.5) * stock.texel_width(), oy + ((t / kRes) + 0.5) * stock.texel_height()};
      if (!parts.inside(p)) continue;
      const double d = parts.distance(p);
      if (d > texel) deepest = std::max(deepest, d);
    }
  }
  return deepest;
}

struct Case {
  std::string name;
  Rings design;
  Rings parts;  // the parts as the user means them, when they differ from the design
  ProfileType kind = ProfileType::outside;
  bool through = false;  // cut through the stock: inner parts are cut first
  // The offsets flatten round joins to chords that come up to about
  // 0.0045 x radius short of the radius at convex corners of a part (its
  // own, as before; the joins between merged parts are sharp).
  double slack = 0.0135;  // mm the tool centre may come short of its radius
};

TEST(NeighbourClearance, ToolNeverCutsIntoAnotherPart) {
  const std::vector<Case> cases{
      {"two squares 4 mm apart", two_squares(4), {}},
      {"two squares 5.99 mm apart", two_squares(5.99), {}},
      {"two squares 6.01 mm apart", two_squares(6.01), {}},
      {"two squares 10 mm apart", two_squares(10), {}},
      {"ring with an island 4 mm inside its hole", ring_with_island(4), {}},
      {"inside profile of a ring with an island", ring_with_island(4), {}, ProfileType::inside},
      {"ring with an island, cut through", ring_with_island(4), {}, ProfileType::outside, true},
      {"kerned AVA", kerned_glyphs(), {}},
      {"a square drawn twice 0.01 mm apart", doubled_square(), {square(30, 20, 30)}},
      {"a rectangle drawn twice 0.05 mm apart", doubled_rectangle(), {rectangle(30, 20, 40, 40)}},
      {"inside profile of a rectangle drawn twice 0.05 mm apart",
       doubled_rectangle(),
       {rectangle(30, 20, 40, 40)},
       ProfileType::inside},
  };
  for (const Case& c : cases) {
    for (const Extras extras : {Extras::none, Extras::everything}) {
      SCOPED_TRACE(c.name + (extras == Extras::none ? "" : ", finishing, leads, tabs and ramps"));
      GeneratorSettings s = settings_for(c.kind, extras);
      if (c.through) s.engraveDepth = kThickness;
      const SvgGeometry design = design_of(c.design);
      auto routed = generate_routed_toolpath(design, s, PathRouting{});
      ASSERT_TRUE(routed.ok()) << routed.error();
      const std::vector<Move>& moves = routed->toolpath.moves;
      ASSERT_FALSE(moves.empty());
      const PartBoundaries parts = parts_of(c.parts.empty() ? design : design_of(c.parts), s);
      const double r = s.tool.diameter / 2;
      EXPECT_GE(closest_cutting_approach(moves, parts, s.material.safeZ), r - c.slack);
      EXPECT_EQ(deepest_cut_into_parts(moves, parts, s), 0.0);
    }
  }
}

// Parts at least 2r + allowance apart get exactly the rings each would get on
// its own, in region order; just closer, the roughing rings merge.
TEST(NeighbourClearance, PartsFarEnoughApartKeepTheirOwnRings) {
  GeneratorSettings s = settings_for(ProfileType::outside, Extras::none);
  s.finishPass = true;
  s.finishStockAllowance = 0.3;
  s.finishSpringPasses = 1;
  struct Case {
    std::string name;
    double gap;
    bool separate;
  };
  for (const Case& c : std::vector<Case>{{"6.31 mm apart", 6.31, true}, {"6.29 mm apart", 6.29, false}}) {
    SCOPED_TRACE(c.name);
    const Rings parts{rectangle(0, 0, 20, 20), rectangle(20 + c.gap, 0, 40 + c.gap, 20),
                      rectangle(0, 20 + c.gap, 20, 40 + c.gap), rectangle(5, 25 + c.gap, 15, 35 + c.gap)};
    const PreparedGeometry together = testing::prepare(parts);
    ASSERT_EQ(together.regions.size(), 3u);
    auto all = profile_contours(together, {}, s);
    ASSERT_TRUE(all.ok()) << all.error();
    std::vector<CutContour> alone;
    for (const Region& region : together.regions) {
      Rings rings{region.outer};
      rings.insert(rings.end(), region.holes.begin(), region.holes.end());
      auto own = profile_contours(testing::prepare(rings), {}, s);
      ASSERT_TRUE(own.ok()) << own.error();
      alone.insert(alone.end(), own->begin(), own->end());
    }
    if (!c.separate) {
      EXPECT_LT(all->size(), alone.size());
      continue;
    }
    ASSERT_EQ(all->size(), alone.size());
    for (std::size_t k = 0; k < alone.size(); ++k) {
      EXPECT_EQ((*all)[k].points, alone[k].points) << "contour " << k;
      EXPECT_EQ((*all)[k].depth, alone[k].depth);
      EXPECT_EQ((*all)[k].finish_pass, alone[k].finish_pass);
    }
  }
}

// A part with a hole whose outlines were both exported twice is still a part
// with a hole: the same rings as the part drawn once, not a cut across it.
TEST(NeighbourClearance, ADoubledOutlineKeepsThePartsHole) {
  const GeneratorSettings s = settings_for(ProfileType::outside, Extras::none);
  const Rings once{rectangle(0, 0, 40, 40), rectangle(12, 12, 28, 28)};
  const Rings twice{rectangle(0, 0, 40, 40), rectangle(0.01, 0.01, 39.99, 39.99), rectangle(12, 12, 28, 28),
                    rectangle(12.01, 12.01, 27.99, 27.99)};
  auto single = profile_contours(testing::prepare(once), {}, s);
  auto doubled = profile_contours(testing::prepare(twice), {}, s);
  ASSERT_TRUE(single.ok() && doubled.ok());
  ASSERT_EQ(doubled->size(), single->size());
  ASSERT_EQ(single->size(), 2u);
  double single_area = 0, doubled_area = 0;
  for (const CutContour& c : *single) single_area += signed_area(c.points);
  for (const CutContour& c : *doubled) doubled_area += signed_area(c.points);
  EXPECT_NEAR(doubled_area, single_area, 1e-6);
}

// Closeness chains through a neighbour; a part with a close island in its
// hole groups with it although their boxes nest.
TEST(NeighbourClearance, RegionsGroupThroughChainsOfCloseNeighbours) {
  struct Case {
    std::string name;
    Rings rings;
    std::vector<std::vector<std::uint32_t>> groups;
  };
  const auto column = [](const std::vector<double>& gaps) {
    Rings rings;
    double y = 0;
    rings.push_back(rectangle(0, y, 10, y + 10));
    for (const double gap : gaps) {
      y += 10 + gap;
      rings.push_back(rectangle(0, y, 10, y + 10));
    }
    return rings;
  };
  const std::vector<Case> cases{
      {"close, far, close", column({4, 10, 4}), {{0, 1}, {2, 3}}},
      {"a chain of close parts", column({4, 5, 2}), {{0, 1, 2, 3}}},
      {"just at the reach stays apart", column({6}), {{0}, {1}}},
      {"island in a hole", ring_with_island(4), {{0, 1}}},
      {"island far inside a hole", ring_with_island(8), {{0}, {1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(regions_closer_than(testing::prepare(c.rings), 6), c.groups);
  }
}

}  // namespace
}  // namespace carvolane

namespace carvolane {
namespace {

double point_segment_distance(Point2D p, Point2D a, Point2D b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Texels, lowered or not, for which `counts(p, lowered)` holds.
template <typename Counts>
int texels_where(const std::vector<Move>& moves, const GeneratorSettings& settings, Counts counts) {
  constexpr std::uint32_t kTiles = 4, kRes = 128;
  auto cutter = build_cutter(settings.tool);
  if (!cutter) throw std::runtime_error(cutter.error());
  auto field = std::make_unique<StockHeightfield>(kStockWidth, kStockHeight, kThickness, kTiles, kTiles, kRes);
  const StockHeightfield& stock = *field;
  SimulationEngine engine =
      make_simulation_engine(*cutter, moves, std::move(field), settings.tool.spindleSpeed, 0, settings.material.safeZ);
  for (std::uint32_t i = 0; i < moves.size(); ++i) {
    engine.moveIndex = i;
    apply_move(engine);
  }
  const double tile_w = kStockWidth / kTiles, tile_h = kStockHeight / kTiles;
  int count = 0;
  for (std::uint32_t tile = 0; tile < kTiles * kTiles; ++tile) {
    const auto heights = stock.tile_heights(tile);
    const double ox = (tile % kTiles) * tile_w, oy = (tile / kTiles) * tile_h;
    for (std::uint32_t t = 0; t < heights.size(); ++t) {
      const Point2D p{ox + ((t % kRes) + 0.5) * stock.texel_width(), oy + ((t / kRes) + 0.5) * stock.texel_height()};
      if (counts(p, heights[t] != kUncutHeight)) ++count;
    }
  }
  return count;
}

// Every operation reads the design through the same regions: a doubled
// outline is one solid part to pockets and V-carving as to profiles.
TEST(NeighbourClearance, DoubledOutlineIsOneSolidPartForEveryOperation) {
  for (const Rings& rings : {doubled_square(), doubled_rectangle()}) {
    const SvgGeometry design = design_of(rings);
    const GeneratorSettings s = settings_for(ProfileType::pocket, Extras::none);
    auto lookup = get_prepared_geometry(design, s);
    ASSERT_TRUE(lookup.ok()) << lookup.error();
    ASSERT_EQ(lookup->geometry->regions.size(), 1u);
    const Region& region = lookup->geometry->regions[0];
    EXPECT_TRUE(region.holes.empty());
    EXPECT_NEAR(std::fabs(signed_area(region.outer)), std::fabs(signed_area(rings[0])), 1e-6);
  }
  // A copy 0.1 mm inside leaves a wall a tool can follow: still a ring.
  const SvgGeometry ring = design_of({rectangle(30, 20, 40, 40), rectangle(30.1, 20.1, 39.9, 39.9)});
  auto lookup = get_prepared_geometry(ring, settings_for(ProfileType::pocket, Extras::none));
  ASSERT_TRUE(lookup.ok()) << lookup.error();
  ASSERT_EQ(lookup->geometry->regions.size(), 1u);
  EXPECT_EQ(lookup->geometry->regions[0].holes.size(), 1u);
}

// A 60 x 40 part with a 20 mm line drawn inside it: whatever the profile
// kind, the line is cut where it was drawn and nowhere past its ends, leads
// or not; the material there is the part's.
TEST(NeighbourClearance, OpenPathInsideAPartIsCutOnlyWhereDrawn) {
  for (const bool clockwise : {false, true}) {
    SvgGeometry design = design_of({rectangle(30, 20, 90, 60, clockwise)});
    SvgPath line;
    line.points = {{50, 40}, {70, 40}};
    design.paths.push_back(line);
    for (const ProfileType kind : {ProfileType::outside, ProfileType::inside, ProfileType::onPath}) {
      for (const double diameter : {6.0, 3.0}) {
        for (const bool leads : {false, true}) {
          SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", " + std::to_string(diameter) + " mm tool" +
                       (leads ? ", 5 mm leads" : "") + (clockwise ? ", outline drawn the other way" : ""));
          GeneratorSettings s = settings_for(kind, Extras::none);
          s.tool.diameter = diameter;
          s.useLeadIn = leads;
          s.leadInLength = 5;
          auto routed = generate_routed_toolpath(design, s, PathRouting{});
          ASSERT_TRUE(routed.ok()) << routed.error();
          const std::vector<Move>& moves = routed->toolpath.moves;
          auto placed = place_design_on_stock(design, s);
          ASSERT_TRUE(placed.ok()) << placed.error();
          const Point2D a = (*placed)[1].points.front(), b = (*placed)[1].points.back();
          const PartBoundaries part{parts_of(design_of({rectangle(30, 20, 90, 60)}), s).geometry, true};
          const double r = diameter / 2;
          // Clear of the line's own cut and of anything the outline's cut
          // (an inside ring and its leads) may reach; cut on the outline
          // itself, only its own width.
          const double outline_reach = kind == ProfileType::onPath ? r + 0.5 : 2 * r + s.leadInLength + 0.5;
          const auto protect = [&](Point2D p) {
            return part.inside(p) && point_segment_distance(p, a, b) > r + 0.5 && part.distance(p) > outline_reach;
          };
          EXPECT_EQ(texels_where(moves, s, [&](Point2D p, bool lowered) { return lowered && protect(p); }), 0);
          // And the tool centre never leaves the drawn line near it.
          double furthest = 0;
          Point2D at{0, 0};
          for (const Move& m : moves) {
            const Point2D to{m.x, m.y};
            if (!m.is_rapid() && m.z < 0) {
              for (int k = 0; k <= 20; ++k) {
                const Point2D p{at.x + (to.x - at.x) * k / 20, at.y + (to.y - at.y) * k / 20};
                const double d = point_segment_distance(p, a, b);
                if (d < 10) furthest = std::max(furthest, d);
              }
            }
            at = to;
          }
          EXPECT_LE(furthest, 1e-9);
          // The job says where the asked-for lead was not cut, over the
          // line's own box for the view to show.
          std::vector<JobNote> open_notes;
          for (const JobNote& note : routed->notes) {
            if (note.message.starts_with("Open path at ")) open_notes.push_back(note);
          }
          if (!leads) {
            EXPECT_TRUE(routed->notes.empty()) << routed->notes.front().message;
          } else {
            ASSERT_EQ(open_notes.size(), 1u);
            const JobNote& note = open_notes.front();
            EXPECT_NEAR(note.minX, std::min(a.x, b.x), 1e-9);
            EXPECT_NEAR(note.maxX, std::max(a.x, b.x), 1e-9);
            EXPECT_NEAR(note.minY, a.y, 1e-9);
            EXPECT_NEAR(note.maxY, a.y, 1e-9);
            EXPECT_NE(note.message.find("entered by a ramp along the path"), std::string::npos) << note.message;
          }
        }
      }
    }
  }
}

// A drawing as CAD programs export it: a 60 x 40 outline on "Cut" drawn
// again 0.05 mm inside on "Outline", and a LINE and an ARC on "Lines" inside
// it (data/README.md in the DXF tests). The outline is one solid part to
// every profile; the open paths are cut where drawn and nowhere past their
// ends; an outside profile leaves no reachable material around the part, an
// inside one cuts nothing outside it.
TEST(NeighbourClearance, DoubledDxfOutlineWithOpenPathsIsCutAsDrawn) {
  std::ifstream in(std::string(CARVOLANE_DXF_FAULTS_DIR) + "/doubled_outline_open_lines.dxf", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  auto design = parse_dxf(bytes.str(), 1, {"Cut", "Outline", "Lines"});
  ASSERT_TRUE(design.ok()) << design.error();
  ASSERT_EQ(design->paths.size(), 4u);
  for (const ProfileType kind : {ProfileType::outside, ProfileType::inside, ProfileType::onPath}) {
    for (const double diameter : {6.0, 3.0}) {
      for (const bool leads : {false, true}) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", " + std::to_string(diameter) + " mm tool" +
                     (leads ? ", 5 mm leads" : ""));
        GeneratorSettings s = settings_for(kind, Extras::none);
        s.tool.diameter = diameter;
        s.useLeadIn = leads;
        s.leadInLength = 5;
        auto routed = generate_routed_toolpath(*design, s, PathRouting{});
        ASSERT_TRUE(routed.ok()) << routed.error();
        const std::vector<Move>& moves = routed->toolpath.moves;
        auto placed = place_design_on_stock(*design, s);
        ASSERT_TRUE(placed.ok()) << placed.error();
        std::vector<std::pair<Point2D, Point2D>> open_segments;
        SvgGeometry outline = *design;
        outline.paths.clear();
        for (std::size_t i = 0; i < design->paths.size(); ++i) {
          if (design->paths[i].closed) {
            if (outline.paths.empty()) outline.paths.push_back(design->paths[i]);
            continue;
          }
          const auto& points = (*placed)[i].points;
          for (std::size_t k = 1; k < points.size(); ++k) open_segments.emplace_back(points[k - 1], points[k]);
        }
        ASSERT_EQ(open_segments.empty(), false);
        const PartBoundaries part{parts_of(outline, s).geometry, true};
        const double r = diameter / 2;
        const auto from_open = [&](Point2D p) {
          double best = std::numeric_limits<double>::infinity();
          for (const auto& [a, b] : open_segments) best = std::min(best, point_segment_distance(p, a, b));
          return best;
        };
        // The outline's own cut: none inside for an outside profile, its
        // width on the outline, an inside ring with its leads.
        const double outline_reach = kind == ProfileType::outside  ? 0.5
                                     : kind == ProfileType::onPath ? r + 0.5
                                                                   : 2 * r + s.leadInLength + 0.5;
        const int wrong = texels_where(moves, s, [&](Point2D p, bool lowered) {
          const bool inside = part.inside(p);
          const double edge = part.distance(p);
          if (lowered) {
            // In the part, away from its outline's cut and the open paths' own.
            if (inside) return edge > outline_reach && from_open(p) > r + 0.5;
            // Outside the part an inside profile has nothing to do.
            return kind == ProfileType::inside && edge > 0.5;
          }
          // An outside profile clears the channel around the part.
          return kind == ProfileType::outside && !inside && edge > 0.3 && edge < 2 * r - 0.3;
        });
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

}  // namespace
}  // namespace carvolane

namespace carvolane {
namespace {

Ring polygon_circle(double cx, double cy, double radius, bool clockwise = false) {
  Ring ring;
  constexpr int kSides = 96;
  for (int k = 0; k <= kSides; ++k) {
    const double a = 2 * std::numbers::pi * (clockwise ? kSides - k : k) / kSides;
    ring.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  ring.back() = ring.front();
  return ring;
}

// The places where the simulated stock stands lower than a tab's top across
// the middle of the tab's crossing, by more than the simulation's rounding.
std::vector<Point2D> cut_tabs(const std::vector<Move>& moves, const GeneratorSettings& settings) {
  constexpr std::uint32_t kTiles = 4, kRes = 128;
  auto cutter = build_cutter(settings.tool);
  if (!cutter) throw std::runtime_error(cutter.error());
  auto field = std::make_unique<StockHeightfield>(kStockWidth, kStockHeight, kThickness, kTiles, kTiles, kRes);
  const StockHeightfield& stock = *field;
  SimulationEngine engine =
      make_simulation_engine(*cutter, moves, std::move(field), settings.tool.spindleSpeed, 0, settings.material.safeZ);
  for (std::uint32_t i = 0; i < moves.size(); ++i) {
    engine.moveIndex = i;
    apply_move(engine);
  }
  const double tile_w = kStockWidth / kTiles, tile_h = kStockHeight / kTiles;
  const auto z_at = [&](Point2D p) {
    const auto tx = static_cast<std::uint32_t>(std::clamp(p.x / tile_w, 0.0, kTiles - 1e-9));
    const auto ty = static_cast<std::uint32_t>(std::clamp(p.y / tile_h, 0.0, kTiles - 1e-9));
    const auto ix = static_cast<std::uint32_t>(std::clamp((p.x - tx * tile_w) / stock.texel_width(), 0.0, kRes - 1e-9));
    const auto iy =
        static_cast<std::uint32_t>(std::clamp((p.y - ty * tile_h) / stock.texel_height(), 0.0, kRes - 1e-9));
    return decode_height_z(stock.tile_heights(ty * kTiles + tx)[iy * kRes + ix], kThickness);
  };
  // A crossing lifts over the tab and the cutter's reach on either side, so
  // only its middle stands at the tab top: that is where the tab must be.
  std::vector<Point2D> cut;
  Point2D at{0, 0};
  std::vector<std::pair<Point2D, Point2D>> run;
  double run_z = 0;
  const auto check_run = [&] {
    double length = 0;
    for (const auto& [a, b] : run) length += std::hypot(b.x - a.x, b.y - a.y);
    double half = length / 2;
    for (const auto& [a, b] : run) {
      const double l = std::hypot(b.x - a.x, b.y - a.y);
      if (half <= l && l > 0) {
        const Point2D mid{a.x + (b.x - a.x) * half / l, a.y + (b.y - a.y) * half / l};
        if (z_at(mid) < run_z - 0.05) cut.push_back(mid);
        break;
      }
      half -= l;
    }
    run.clear();
  };
  for (const Move& m : moves) {
    const Point2D to{m.x, m.y};
    if (!m.is_rapid() && m.isTab) {
      run.emplace_back(at, to);
      run_z = m.z;
    } else if (!run.empty()) {
      check_run();
    }
    at = to;
  }
  if (!run.empty()) check_run();
  return cut;
}

// Parts near each other with tabs and leads: every tab of every part stands
// at its height when the job is done. A ring's hole is a loop so short that
// its tabs' lifts meet at its start, where a lead at full depth cut them.
TEST(NeighbourClearance, EveryTabOfNeighbouringPartsSurvives) {
  struct Case {
    std::string name;
    Rings design;
  };
  const auto grid = [](double radius, double gap, bool holes) {
    Rings rings;
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        const double cx = 30 + i * (2 * radius + gap), cy = 20 + j * (2 * radius + gap);
        rings.push_back(polygon_circle(cx, cy, radius));
        if (holes) rings.push_back(polygon_circle(cx, cy, radius / 2, true));
      }
    }
    return rings;
  };
  std::vector<Case> cases;
  for (const double gap : {3.0, 8.0, 12.0, 20.0}) {
    cases.push_back({"four discs " + std::to_string(gap) + " mm apart", grid(10, gap, false)});
    cases.push_back({"four rings " + std::to_string(gap) + " mm apart", grid(10, gap, true)});
  }
  for (const Case& c : cases) {
    for (const ProfileType kind : {ProfileType::outside, ProfileType::inside}) {
      // A ring's 5 mm wall takes no inside cut of a 6 mm tool.
      if (kind == ProfileType::inside && c.name.starts_with("four rings")) continue;
      for (const DepthPassOrder order : {DepthPassOrder::regionFirst, DepthPassOrder::levelFirst}) {
        SCOPED_TRACE(c.name + (kind == ProfileType::outside ? ", outside" : ", inside") +
                     (order == DepthPassOrder::levelFirst ? ", level by level" : ", region by region"));
        GeneratorSettings s = settings_for(kind, Extras::everything);
        s.depthPassOrder = order;
        const SvgGeometry design = design_of(c.design);
        auto routed = generate_routed_toolpath(design, s, PathRouting{});
        ASSERT_TRUE(routed.ok()) << routed.error();
        int tab_moves = 0;
        for (const Move& m : routed->toolpath.moves) tab_moves += m.isTab ? 1 : 0;
        EXPECT_GT(tab_moves, 0);
        const std::vector<Point2D> cut = cut_tabs(routed->toolpath.moves, s);
        for (const Point2D& p : cut) ADD_FAILURE() << "tab cut at " << p.x << ", " << p.y;
      }
    }
  }
}

}  // namespace
}  // namespace carvolane
