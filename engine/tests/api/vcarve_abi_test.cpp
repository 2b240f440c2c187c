// V-carving down the whole road through the built library: a traced drawing
// and font outlines are carved with a 60 degree V-bit, written as G-code,
// read back and simulated. The checks hold the grooves to the outlines: no
// cutting point's groove reaches past its boundary, the stock outside stays
// whole, and each region goes as deep as its width allows.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "abi_client.hpp"
#include "geometry/prepared_geometry.hpp"
#include "geometry/segment_bvh.hpp"
#include "ring_fixtures.hpp"
#include "simulation/heightfield.hpp"

namespace carvolane::abi_testing {
namespace {

constexpr std::int32_t kAdvanceToTime = 4;
constexpr std::int32_t kTotalDuration = 10;
constexpr std::int32_t kSessionNew = 11;
constexpr std::int32_t kGenerateGcode = 19;
constexpr std::int32_t kGenerateRoutedToolpath = 23;
constexpr std::int32_t kInterpretGcode = 34;
constexpr std::int32_t kParseSvg = 36;

constexpr double kAngle = 60;
// Groove half-width per millimetre of depth: tan 30° is about 0.577, so a cut 1 mm deep opens
// 0.577 mm to each side of the bit's centre.
const double kTanHalf = std::tan(kAngle / 2 * M_PI / 180);

// A file that does not open records a failure and yields an empty string; the test itself goes on.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stock takes the size of the design, so design coordinates serve directly as stock
// coordinates in the later checks. Depth is given as a positive number.
GeneratorSettings vcarve_job(const SvgGeometry& design, double depth, double diameter, double thickness) {
  GeneratorSettings s = generator_settings_default();
  s.profileType = ProfileType::vCarve;
  s.tool.toolType = ToolType::vBit;
  s.tool.name = "60 degree V-bit";
  s.tool.angle = kAngle;
  s.tool.diameter = diameter;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.tool.spindleSpeed = 18000;
  s.tool.fluteLength = 30;
  s.material.width = design.width;
  s.material.height = design.height;
  s.material.thickness = thickness;
  s.material.safeZ = 5;
  s.engraveDepth = depth;
  s.maxDepthPerPass = 0;
  s.pocketStepover = 1;
  return s;
}

SvgGeometry glyph_design() {
  SvgGeometry design;
  for (const Ring& ring : fixtures::glyph_rings()) {
    SvgPath path;
    path.closed = true;
    // The 60 must equal the design height set below, so that the mirrored outlines stay on the
    // stock: a point at y = 0 lands at 60.
    for (const Point2D& p : ring) path.points.push_back({p.x, 60 - p.y});  // the design's y runs down
    design.paths.push_back(std::move(path));
  }
  design.width = 200;
  design.height = 60;
  return design;
}

// The region a point lies in, or -1 outside every region.
int region_of(const PreparedGeometry& g, const Point2D& p) {
  // An odd number of boundary crossings means inside. Regions and bvhs share their index, and the
  // first region that contains the point wins.
  for (std::size_t r = 0; r < g.regions.size(); ++r) {
    if (count_ray_crossings(p, *g.bvhs[r]) % 2 == 1) return static_cast<int>(r);
  }
  return -1;
}

// The distance has no sign; carve adds one from region_of. The smallest square found so far is
// passed on as the bound for the next boundary, and the root is taken once at the end.
double nearest_boundary(const PreparedGeometry& g, const Point2D& p) {
  double best = INFINITY;
  for (const auto& bvh : g.bvhs) best = std::min(best, boundary_distance_squared(*bvh, p, best));
  return std::sqrt(best);
}

// The largest inscribed radius: a 0.05 mm grid over the region, then the best
// grid points searched again on finer grids around them, since the depth
// model's slope turns a grid's radius error into six times the depth error.
double inscribed_radius(const PreparedGeometry& g, std::size_t r) {
  const BvhNode& boundary = *g.bvhs[r];
  // Zero outside the region, so that such points neither enter the grid nor win the finer search.
  auto room = [&](const Point2D& p) {
    if (count_ray_crossings(p, boundary) % 2 == 0) return 0.0;
    return std::sqrt(boundary_distance_squared(boundary, p, INFINITY));
  };
  const Bounds& b = g.regions[r].bounds;
  std::vector<std::pair<double, Point2D>> grid;
  for (double y = b.min_y; y <= b.max_y; y += 0.05) {
    for (double x = b.min_x; x <= b.max_x; x += 0.05) {
      const double d = room({x, y});
      if (d > 0) grid.push_back({d, {x, y}});
    }
  }
  // partial_sort needs a middle within the range, so small grids keep all their points. An empty
  // grid leaves the radius at 0.
  const std::size_t keep = std::min<std::size_t>(grid.size(), 40);
  std::partial_sort(grid.begin(), grid.begin() + static_cast<std::ptrdiff_t>(keep), grid.end(),
                    [](const auto& a, const auto& c) { return a.first > c.first; });
  double best = 0;
  for (std::size_t k = 0; k < keep; ++k) {
    auto [d, centre] = grid[k];
    // Three passes, at 0.005, 0.0005 and 0.00005 mm. Ten steps each way make the first window
    // reach 0.05 mm, one pitch of the coarse grid, and each later window reach one step of the
    // pass before.
    for (double step = 0.005; step > 1e-5; step /= 10) {
      // The window stays fixed around this copy while centre moves to better points during the
      // scan.
      const Point2D around = centre;
      for (int j = -10; j <= 10; ++j) {
        for (int i = -10; i <= 10; ++i) {
          const Point2D p{around.x + i * step, around.y + j * step};
          const double e = room(p);
          if (e > d) d = e, centre = p;
        }
      }
    }
    best = std::max(best, d);
  }
  return best;
}

// What carve measured. The geometry stays null when routing or the lookup fails, so the tests
// assert on it before they use the rest.
struct Carving {
  RoutedToolpath routed;
  std::shared_ptr<const PreparedGeometry> geometry;
  std::vector<double> deepest;  // per region, positive mm
  // Counts samples along the cuts, not moves.
  int cutting_points = 0;
  int gouges = 0;
  double worst_gouge = 0;
};

// carve fills a Carving and the other methods check it. They dereference its geometry, so they
// must run after the test has asserted that it is set.
class VcarveAbi : public AbiTest {
 protected:
  VcarveAbi() : AbiTest(5000) {}

  void SetUp() override {
    AbiTest::SetUp();
    // Replies stay in the inbox by port; the ports of an earlier test repeat.
    clear_inbox();
  }

  // Routes the design and walks its cuts every 0.02 mm: every cutting point's
  // groove half-width against its signed distance to the boundary.
  Carving carve(const SvgGeometry& design, const GeneratorSettings& s) {
    Carving c;
    const ByteVec reply = engine_.sync(kGenerateRoutedToolpath, args_of(design, s, path_routing_default()));
    EXPECT_EQ(action_of(reply), 0) << error_text(reply);
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded above and the function leaves by hand.
    if (action_of(reply) != 0) return c;
    c.routed = value_of<RoutedToolpath>(reply);
    // Prepared here from the same design and settings that the router was given, so the grooves
    // are measured against those outlines and not against anything in the reply.
    auto lookup = get_prepared_geometry(design, s);
    EXPECT_TRUE(lookup.ok());
    if (!lookup.ok()) return c;
    c.geometry = lookup->geometry;
    const PreparedGeometry& g = *c.geometry;
    for (const Region& region : g.regions) {
      EXPECT_TRUE(region.bounds.min_x >= 0 && region.bounds.max_x <= s.material.width && region.bounds.min_y >= 0 &&
                  region.bounds.max_y <= s.material.height)
          << "the design lies on the stock";
    }
    c.deepest.assign(g.regions.size(), 0);
    // The walk starts at the origin at safe height. Rapids are not sampled, but they do move this
    // position.
    double x = 0, y = 0, z = s.material.safeZ;
    for (const Move& m : c.routed.toolpath.moves) {
      if (!m.is_rapid()) {
        const double len = std::hypot(m.x - x, m.y - y);
        // At least one step, so a straight plunge with no sideways length does not divide by zero
        // and still has both ends sampled. A 0.05 mm move gets 3 steps and 4 samples.
        const int steps = std::max(1, static_cast<int>(std::ceil(len / 0.02)));
        for (int i = 0; i <= steps; ++i) {
          const double f = static_cast<double>(i) / steps;
          const Point2D p{x + f * (m.x - x), y + f * (m.y - y)};
          const double pz = z + f * (m.z - z);
          // Points at the stock top, or within 0.001 mm below it, do not count as cutting.
          if (pz >= -0.001) continue;
          const int r = region_of(g, p);
          // Negative outside every region, so a cut out there exceeds its room by even more.
          const double room = r < 0 ? -nearest_boundary(g, p) : nearest_boundary(g, p);
          ++c.cutting_points;
          // The tolerance is 0.05 mm. At 1 mm deep the groove needs 0.577 mm: with 0.53 mm of room
          // it passes, with 0.50 mm it is over by 0.027, and 0.2 mm outside the outline it is over
          // by 0.727.
          const double over = -pz * kTanHalf - (room + 0.05);
          if (over > 0) {
            ++c.gouges;
            c.worst_gouge = std::max(c.worst_gouge, over);
          }
          // A point outside has no region to credit with depth; it shows up among the gouges
          // instead.
          if (r >= 0) c.deepest[static_cast<std::size_t>(r)] = std::max(c.deepest[static_cast<std::size_t>(r)], -pz);
        }
      }
      x = m.x, y = m.y, z = m.z;
    }
    return c;
  }

  // G-code out, read back, simulated to the end; texels clearly outside the
  // outline must still be at the stock top.
  void write_read_and_simulate(const Carving& c, const GeneratorSettings& s) {
    const std::string program = value_of<std::string>(engine_.sync(kGenerateGcode, args_of(c.routed.toolpath, s)));
    ASSERT_FALSE(program.empty());
    const auto opened =
        value_of<ImportedProgram>(engine_.sync(kInterpretGcode, args_of(program, std::optional<ProgramPoint>{})));
    EXPECT_TRUE(opened.valid);
    double deepest = 0;
    // Heights below the stock top are negative, so the deepest cut is the minimum, and its sign is
    // turned for the comparison with maxCutDepth.
    for (const Move& m : c.routed.toolpath.moves) deepest = std::min(deepest, m.z);
    EXPECT_NEAR(opened.minExtent.z, deepest, 1e-3);

    constexpr std::uint32_t kTileRes = 128;
    const auto created =
        value_of<wire::HandleReply>(call(kSessionNew, args_of(c.routed.toolpath, s, s.material.width, s.material.height,
                                                              s.material.thickness, s.material.safeZ, kTileRes)));
    const std::uint64_t session = created.id;
    // A call on a handle uses up one count. The retain before each of the two calls pays for that
    // call, and the release after them gives back the count that came with creation.
    engine_.retain_session(session);
    const double total = value_of<double>(call(kTotalDuration, handle_args(session)));
    engine_.retain_session(session);
    // Advancing to the total duration plays the whole program, so the frame shows the finished
    // stock.
    const auto end = value_of<SimulationUpdate>(call(kAdvanceToTime, handle_args(session, total)));
    engine_.release_session(session);
    EXPECT_NEAR(end.frame.maxCutDepth, -deepest, 1e-3);

    const TileGrid grid = stock_tile_grid(s.material.width, s.material.height, kTileRes);
    // The size of one texel in millimetres: the stock is split evenly into tiles, and each tile
    // into 128 texels per side.
    const double tw = s.material.width / grid.tilesX / kTileRes;
    const double th = s.material.height / grid.tilesY / kTileRes;
    // A texel whose centre lies outside may still be touched by a groove at the outline, so one
    // texel plus the 0.05 mm gouge tolerance is left out of the check.
    const double margin = std::max(tw, th) + 0.05;
    int outside = 0, cut_outside = 0;
    for (const TileUpdate& tile : end.frame.tiles) {
      // Tiles are numbered row by row: with 3 tiles across, tile 7 is column 1, row 2.
      const std::uint32_t tc = tile.tileIndex % grid.tilesX, tr = tile.tileIndex / grid.tilesX;
      for (std::uint32_t j = 0; j < tile.height; ++j) {
        for (std::uint32_t i = 0; i < tile.width; ++i) {
          // Half a texel is added to test the centre and not the corner.
          const Point2D p{(tc * kTileRes + i + 0.5) * tw, (tr * kTileRes + j + 0.5) * th};
          if (region_of(*c.geometry, p) >= 0 || nearest_boundary(*c.geometry, p) <= margin) continue;
          ++outside;
          // 65535 is the largest 16 bit height and stands for the untouched stock top.
          if (tile.heights[j * tile.width + i] != 65535) ++cut_outside;
        }
      }
    }
    // Without this, a frame with no tiles, or a margin that skips every texel, would pass with
    // nothing checked.
    EXPECT_GT(outside, 1000);
    EXPECT_EQ(cut_outside, 0);
  }

  // At 1 mm every region wide enough for a 1 mm groove reaches it.
  void expect_full_depth(const Carving& c, const char* name) {
    int wide = 0;
    for (std::size_t r = 0; r < c.deepest.size(); ++r) {
      const double radius = inscribed_radius(*c.geometry, r);
      // A groove 1 mm deep needs a radius of 0.577 mm; with the 0.05 mm allowance, regions below
      // about 0.627 mm are skipped. The count of wide regions makes sure that some were checked.
      if (radius < kTanHalf + 0.05) continue;
      ++wide;
      EXPECT_NEAR(c.deepest[r], 1.0, 1e-3) << name << " region " << r + 1 << " inscribed radius " << radius;
    }
    EXPECT_GT(wide, 0);
  }

  // With a 10 mm limit and a 12 mm bit, each region's deepest point against
  // the depth its widest spot allows; the shortfall goes to the log.
  void expect_depth_follows_width(const Carving& c, const GeneratorSettings& s, const char* name) {
    // The depth at which the bit is buried to its full diameter: 6 / 0.577, about 10.39 mm for the
    // 12 mm bit.
    const double tool_limit = s.tool.diameter / 2 / kTanHalf;
    for (std::size_t r = 0; r < c.deepest.size(); ++r) {
      const double radius = inscribed_radius(*c.geometry, r);
      // The tightest limit wins. A radius of 2 mm allows 3.46 mm; a radius of 7 mm would allow
      // 12.1 mm, but the engraving depth holds it at 10.
      const double model = std::min({radius / kTanHalf, tool_limit, s.material.thickness, s.engraveDepth});
      std::cout << name << " region " << r + 1 << ": inscribed radius " << radius << " mm, model " << model
                << " mm, deepest " << c.deepest[r] << " mm, shortfall " << (1 - c.deepest[r] / model) * 100 << " %\n";
      // The route may fall short of the widest spot by up to 15 percent but may hardly go beyond
      // it, since a deeper point would open a groove wider than the region. For a model depth of
      // 3.46 mm, about 2.94 to 3.46 mm is accepted.
      EXPECT_GE(c.deepest[r], 0.85 * model) << name << " region " << r + 1;
      EXPECT_LE(c.deepest[r], model + 0.001) << name << " region " << r + 1;
    }
  }
};

// The drawing goes through the library's own SVG parser, so the parsing is part of what these
// tests cover.
SvgGeometry traced_design(Engine& engine) {
  const std::string svg = read_text(std::string(CARVOLANE_API_TEST_DATA) + "/cncjs-jsdc.svg");
  return value_of<SvgGeometry>(engine.sync(kParseSvg, args_of(svg, 0.1)));
}

TEST_F(VcarveAbi, TracedDrawingAtOneMillimetre) {
  const SvgGeometry design = traced_design(engine_);
  ASSERT_FALSE(design.paths.empty());
  const GeneratorSettings s = vcarve_job(design, 1, 12, 10);
  const Carving c = carve(design, s);
  ASSERT_TRUE(c.geometry);
  // No gouges would mean little if hardly anything was cut. Samples lie at most 0.02 mm apart
  // sideways, so 10000 of them stand for up to about 200 mm of cutting.
  EXPECT_GT(c.cutting_points, 10000);
  EXPECT_EQ(c.gouges, 0) << "worst by " << c.worst_gouge << " mm";
  expect_full_depth(c, "drawing");
  write_read_and_simulate(c, s);
}

// The same checks on outlines built in code, which do not pass through the SVG parser.
TEST_F(VcarveAbi, GlyphsAtOneMillimetre) {
  const SvgGeometry design = glyph_design();
  const GeneratorSettings s = vcarve_job(design, 1, 12, 10);
  const Carving c = carve(design, s);
  ASSERT_TRUE(c.geometry);
  EXPECT_GT(c.cutting_points, 10000);
  EXPECT_EQ(c.gouges, 0) << "worst by " << c.worst_gouge << " mm";
  expect_full_depth(c, "glyphs");
  write_read_and_simulate(c, s);
}

TEST_F(VcarveAbi, DeepestPointFollowsTheWidestSpot) {
  struct Case {
    const char* name;
    SvgGeometry design;
  };
  const std::vector<Case> cases{{"drawing", traced_design(engine_)}, {"glyphs", glyph_design()}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The 20 mm stock is thicker than the 10 mm depth limit, and the bit reaches 10.39 mm, so a
    // region's depth is held by its width or by the 10 mm limit.
    const GeneratorSettings s = vcarve_job(k.design, 10, 12, 20);
    const Carving c = carve(k.design, s);
    ASSERT_TRUE(c.geometry);
    EXPECT_EQ(c.gouges, 0) << "worst by " << c.worst_gouge << " mm";
    expect_depth_follows_width(c, s, k.name);
  }
}

}  // namespace
}  // namespace carvolane::abi_testing
