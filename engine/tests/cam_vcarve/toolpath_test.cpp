#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "cam/vcarve/flats.hpp"
#include "cam/vcarve/generator.hpp"
#include "common/cancellation.hpp"
#include "gcode/writer.hpp"
#include "gcode_import/interpreter.hpp"
#include "geometry/prepared_geometry.hpp"
#include "measured_run.hpp"
#include "ring_fixtures.hpp"
#include "routing/dispatch.hpp"
#include "simulation/session.hpp"
#include "work_bounds.hpp"

namespace carvolane {
namespace {

SvgGeometry design_of(const Rings& rings) {
  SvgGeometry design;
  for (const Ring& ring : rings) {
    SvgPath path;
    path.closed = true;
    for (const Point2D& p : ring) path.points.push_back({p.x, -p.y});  // the design's y runs down
    design.paths.push_back(std::move(path));
  }
  design.width = 200;
  design.height = 60;
  return design;
}

GeneratorSettings vcarve_settings(double angle, double diameter, double depth, double pass) {
  GeneratorSettings s = generator_settings_default();
  s.profileType = ProfileType::vCarve;
  s.tool.toolType = ToolType::vBit;
  s.tool.name = "V-bit";
  s.tool.angle = angle;
  s.tool.diameter = diameter;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.tool.spindleSpeed = 18000;
  s.material.width = 200;
  s.material.height = 200;
  s.material.thickness = 10;
  s.material.safeZ = 5;
  s.engraveDepth = depth;
  s.maxDepthPerPass = pass;
  s.pocketStepover = 1;
  return s;
}

// Every cutting point, sampled along the cuts, keeps its groove inside the
// region it lies in: groove half-width within boundary distance + 0.05 mm.
void expect_no_gouge(const std::vector<Move>& moves, const PreparedGeometry& geometry, double angle) {
  const double t = std::tan(angle / 2 * M_PI / 180);
  double x = 0, y = 0, z = 5;
  int checked = 0, gouges = 0;
  for (const Move& m : moves) {
    if (m.is_rapid()) {
      x = m.x, y = m.y;
      continue;
    }
    const double len = std::hypot(m.x - x, m.y - y);
    const int steps = std::max(1, static_cast<int>(std::ceil(len / 0.02)));
    for (int i = 0; i <= steps; ++i) {
      const double f = static_cast<double>(i) / steps;
      const Point2D p{x + f * (m.x - x), y + f * (m.y - y)};
      const double pz = z + f * (m.z - z);
      if (pz >= -0.001) continue;
      double room = -INFINITY;
      for (std::size_t r = 0; r < geometry.regions.size(); ++r) {
        if (count_ray_crossings(p, *geometry.bvhs[r]) % 2 == 1) {
          room = std::sqrt(boundary_distance_squared(*geometry.bvhs[r], p, INFINITY));
        }
      }
      ++checked;
      if (-pz * t > room + 0.05) ++gouges;
    }
    x = m.x, y = m.y, z = m.z;
  }
  EXPECT_GT(checked, 1000);
  EXPECT_EQ(gouges, 0);
}

TEST(VcarveToolpath, GlyphsEndToEnd) {
  const SvgGeometry design = design_of(fixtures::glyph_rings());
  const GeneratorSettings s = vcarve_settings(60, 12, 1, 0.4);
  auto routed = generate_routed_toolpath(design, s, PathRouting{});
  ASSERT_TRUE(routed.ok()) << routed.error();
  const std::vector<Move>& moves = routed->toolpath.moves;
  ASSERT_FALSE(moves.empty());
  EXPECT_TRUE(routed->curveOrder.empty());
  EXPECT_DOUBLE_EQ(routed->rapidLength, rapid_travel_length(moves));
  EXPECT_DOUBLE_EQ(routed->baselineRapidLength, routed->rapidLength);

  double deepest = 0;
  for (const Move& m : moves) {
    if (!m.is_rapid()) deepest = std::min(deepest, m.z);
  }
  EXPECT_NEAR(deepest, -1.0, 1e-9);  // the wide letters reach the asked depth

  auto geometry = get_prepared_geometry(design, s);
  ASSERT_TRUE(geometry.ok());
  expect_no_gouge(moves, *geometry->geometry, 60);

  auto gcode = generate_gcode(routed->toolpath, s);
  ASSERT_TRUE(gcode.ok()) << gcode.error();
  const ImportedProgram program = interpret_gcode(*gcode, std::nullopt);
  EXPECT_TRUE(program.valid);
  EXPECT_NEAR(program.minExtent.z, -1.0, 1e-3);

  auto session = SimulationSession_new(routed->toolpath, s, 200, 200, 10, 5, 64);
  ASSERT_TRUE(session.ok()) << session.error();
  auto end = SimulationSession_seek(**session, static_cast<std::uint32_t>(moves.size()), 0);
  ASSERT_TRUE(end.ok()) << end.error();
}

TEST(VcarveToolpath, SameMovesOnOneAndEightWorkers) {
  const SvgGeometry design = design_of(fixtures::glyph_rings());
  const GeneratorSettings s = vcarve_settings(90, 6, 2, 0.75);
  clear_prepared_geometry_cache();
  auto one = generate_vcarve_toolpath_on_workers(design, s, 1);
  clear_prepared_geometry_cache();
  auto eight = generate_vcarve_toolpath_on_workers(design, s, 8);
  ASSERT_TRUE(one.ok()) << one.error();
  ASSERT_TRUE(eight.ok()) << eight.error();
  EXPECT_EQ(*one, *eight);
}

TEST(VcarveToolpath, Refusals) {
  struct Case {
    const char* name;
    Rings rings;
    GeneratorSettings settings;
    const char* message;
  };
  const Ring square{{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}};
  const Ring sliver{{40, 0}, {60, 0}, {60, 0.004}, {40, 0.004}, {40, 0}};
  GeneratorSettings tiny_pass = vcarve_settings(90, 6, 3, 1e-4);
  GeneratorSettings flat_tool = vcarve_settings(90, 6, 3, 0);
  flat_tool.tool.toolType = ToolType::flat;
  GeneratorSettings nan_depth = vcarve_settings(90, 6, NAN, 0);
  GeneratorSettings wide_shank = vcarve_settings(90, 6, 3, 0);
  wide_shank.tool.shaftDiameter = 8;
  wide_shank.tool.fluteLength.reset();
  const std::vector<Case> cases{
      {"bad shank before the geometry",
       {},
       wide_shank,
       "Tools with a shank wider than the cutter require a defined flute length"},
      {"only a sliver",
       {sliver},
       vcarve_settings(90, 6, 3, 0),
       "V-Carve shapes are narrower than 0.10 mm and cannot be carved"},
      {"open paths only", {}, vcarve_settings(90, 6, 3, 0), "V-Carve requires at least one closed shape"},
      {"depth levels bounded",
       {square},
       tiny_pass,
       "Depth per pass 0.0001 mm would need more than 10000 passes to reach 3 mm; use a larger depth per pass"},
      {"not a V tool", {square}, flat_tool, "V-Carve requires a V-bit or chamfer cutter"},
      {"NaN depth", {square}, nan_depth, "The cut depth must be a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SvgGeometry design = design_of(c.rings);
    if (c.rings.empty()) design.paths.push_back(SvgPath{{{0, 0}, {10, 10}}, false});
    auto routed = generate_routed_toolpath(design, c.settings, PathRouting{});
    ASSERT_FALSE(routed.ok());
    EXPECT_EQ(routed.error(), c.message);
  }
  // A sliver beside a real shape does not fail the job.
  auto mixed = generate_routed_toolpath(design_of({square, sliver}), vcarve_settings(90, 6, 3, 0), PathRouting{});
  ASSERT_TRUE(mixed.ok()) << mixed.error();
  EXPECT_FALSE(mixed->toolpath.moves.empty());
}

TEST(VcarveToolpath, FlatsStepInwardFromWhereTheFlanksMeetTheFloor) {
  // 90 degrees, 6 mm, 5 mm asked on 10 mm stock: the floor is at 3 mm and
  // starts 3 mm inside the boundary, then every 1 mm.
  const Ring square{{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 0}};
  GeneratorSettings s = vcarve_settings(90, 6, 5, 0);
  auto geometry = get_prepared_geometry(design_of({square}), s);
  ASSERT_TRUE(geometry.ok());
  const Region& region = geometry->geometry->regions[0];
  auto flats = clear_vcarve_flats(region, 90, 0, 5, s);
  ASSERT_TRUE(flats.ok()) << flats.error();
  ASSERT_FALSE(flats->empty());
  const Bounds b = region.bounds;
  std::vector<double> found;
  for (std::size_t i = 0; i < flats->size(); ++i) {
    const Move& m = (*flats)[i];
    if (m.is_rapid()) {
      // Each loop begins with a rapid and descends at its first point at the feed.
      ASSERT_LT(i + 1, flats->size());
      EXPECT_EQ((*flats)[i + 1].x, m.x);
      EXPECT_EQ((*flats)[i + 1].feed, 1000);
      continue;
    }
    EXPECT_DOUBLE_EQ(m.z, -3);
    const double inset = std::min({m.x - b.min_x, b.max_x - m.x, m.y - b.min_y, b.max_y - m.y});
    bool known = false;
    for (double f : found) known = known || std::fabs(f - inset) < 0.02;
    if (!known) found.push_back(inset);
  }
  std::sort(found.begin(), found.end());
  ASSERT_EQ(found.size(), 17u);  // 3 .. 19 mm in, then the 40 mm square closes
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], 3.0 + static_cast<double>(i), 0.02);

  s.pocketStepover = 0.05;
  const Ring big{{0, 0}, {1500, 0}, {1500, 1500}, {0, 1500}, {0, 0}};
  GeneratorSettings large = s;
  large.material.width = 2000;
  large.material.height = 2000;
  EXPECT_TRUE(clear_vcarve_flats(region, 90, 0, 0, s)->empty());  // no floor at depth 0
  auto refused = generate_vcarve_toolpath(design_of({big}), large);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("V-Carve region 1 could not be carved: The pocket stepover of 0.05 mm is too small"),
            std::string::npos)
      << refused.error();
}

TEST(VcarveToolpath, TheLowestFailingRegionIsNamedAfterOthersSucceed) {
  // A long strip comes first and carves; the wide frame after it would need
  // more offset rings than allowed at this stepover, so the job names the
  // frame by its own number.
  const Ring strip{{0, 1300}, {2000, 1300}, {2000, 1320}, {0, 1320}, {0, 1300}};
  const Ring frame{{0, 0}, {1200, 0}, {1200, 1200}, {0, 1200}, {0, 0}};
  const Ring window{{5, 5}, {5, 1195}, {1195, 1195}, {1195, 5}, {5, 5}};
  GeneratorSettings s = vcarve_settings(90, 6, 5, 0);
  s.pocketStepover = 0.05;
  s.material.width = 2100;
  s.material.height = 1400;
  const SvgGeometry design = design_of({frame, window, strip});
  auto geometry = get_prepared_geometry(design, s);
  ASSERT_TRUE(geometry.ok());
  ASSERT_EQ(geometry->geometry->regions.size(), 2u);
  ASSERT_EQ(geometry->geometry->regions[1].holes.size(), 1u) << "the frame is region 2";
  auto refused = generate_vcarve_toolpath(design, s);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(
      refused.error().rfind("V-Carve region 2 could not be carved: The pocket stepover of 0.05 mm is too small", 0), 0u)
      << refused.error();
  // And says where on the stock the frame lies, as nothing on screen is numbered.
  const std::string place = " It lies at x 650, y 640 mm, 1200 by 1200 mm.";  // the design is centred
  ASSERT_GE(refused.error().size(), place.size());
  EXPECT_EQ(refused.error().substr(refused.error().size() - place.size()), place) << refused.error();
}

// A sliver the chamfer cutter's flat tip cannot enter is left out; the
// square beside it is carved. Alone, the refusal says where the sliver lies.
TEST(VcarveToolpath, ARegionTooSmallForTheFlatTipIsLeftOutAndTheRestCarved) {
  const Ring square{{10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}};
  const Ring sliver{{50, 20}, {50.8, 20}, {50.8, 20.7}, {50, 20.7}, {50, 20}};
  GeneratorSettings s = vcarve_settings(90, 12, 3, 0);
  s.tool.toolType = ToolType::chamfer;
  s.tool.flatDiameter = 2;
  const SvgGeometry both = design_of({square, sliver});
  auto geometry = get_prepared_geometry(both, s);
  ASSERT_TRUE(geometry.ok());
  ASSERT_EQ(geometry->geometry->regions.size(), 2u);
  const Bounds& square_box = geometry->geometry->regions[0].bounds;
  std::vector<JobNote> notes;
  auto carved = generate_vcarve_toolpath(both, s, &notes);
  ASSERT_TRUE(carved.ok()) << carved.error();
  // The job tells where the left-out sliver lies, over its box for the view.
  ASSERT_EQ(notes.size(), 1u);
  const Bounds& sliver_box = geometry->geometry->regions[1].bounds;
  // The design is centred on the stock, so the sliver lies right of its centre.
  EXPECT_EQ(notes[0], (JobNote{"A V-Carve shape is too small for the tool and is not carved. It lies at x 120, "
                               "y 100.3 mm, 0.8 by 0.7 mm.",
                               sliver_box.min_x, sliver_box.min_y, sliver_box.max_x, sliver_box.max_y}))
      << notes[0].message;
  bool any = false;
  for (const Move& m : *carved) {
    if (m.is_rapid() || m.z >= 0) continue;
    any = true;
    EXPECT_LE(m.x, square_box.max_x) << "cut outside the square at " << m.x << ", " << m.y;
  }
  EXPECT_TRUE(any);

  auto alone = generate_vcarve_toolpath(design_of({sliver}), s);
  ASSERT_FALSE(alone.ok());
  EXPECT_EQ(alone.error(),
            "V-Carve region 1 could not be carved: it is too small for the tool; it lies at x 100, y 100 mm, "
            "0.8 by 0.7 mm");  // alone, it is placed in the middle of the 200 mm stock
}

// A traced drawing's kind of outline: a ring of many short, ragged edges
// filling a 300 mm stock.
SvgGeometry ragged_outline(int points) {
  SvgPath path;
  path.closed = true;
  for (int i = 0; i < points; ++i) {
    const double a = 2 * M_PI * i / points;
    const double r = 120 + 12 * std::sin(37 * a) + 5 * std::sin(211 * a) + ((i * 7919) % 13) * 0.35;
    path.points.push_back({150 + r * std::cos(a), 150 + r * std::sin(a)});
  }
  SvgGeometry design;
  design.paths.push_back(std::move(path));
  design.width = design.height = 300;
  return design;
}

// A cancel is seen only where the work asks whether it is still wanted, so
// the longest stretch of processor time between two questions is how long a
// cancelled V-carve goes on. The flat floor's rings, offset from the outline
// by an ever larger distance, once made it seconds of work with stretches of
// a sixth of a second in one library call.
TEST(VCarveToolpath, ACancelIsSeenWithinAShortStretchOfWorkOnADetailedDrawing) {
  GeneratorSettings s = vcarve_settings(90, 12.7, 4, 1.5);
  s.material.width = s.material.height = 300;
  s.material.thickness = 19;
  s.pocketStepover = 1.5;
  std::mutex guard;
  double longest = 0;
  int asked = 0;
  thread_local double last = -1;
  {
    CancelScope scope([&] {
      const double now = testing_support::thread_cpu_seconds();
      std::lock_guard lock(guard);
      if (last >= 0) longest = std::max(longest, now - last);
      last = now;
      ++asked;
      return false;
    });
    last = testing_support::thread_cpu_seconds();
    auto carved = generate_vcarve_toolpath(ragged_outline(1000), s);
    ASSERT_TRUE(carved.ok()) << carved.error();
    EXPECT_FALSE(carved->empty());
  }
  EXPECT_GT(asked, 10);
  EXPECT_LT(longest, 0.05 * testing_support::kWorkBoundScale)
      << "the V-carve went " << longest << " s of processor time without looking for a cancel";
}

}  // namespace
}  // namespace carvolane
