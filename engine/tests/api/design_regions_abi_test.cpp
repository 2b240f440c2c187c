// Overlapping shapes and inlays through the built library, as the application
// calls it: a design read by the engine's SVG reader, its regions as the
// diagnostics overlay shows them, an outside profile around them, and the
// inlay pocket and plug of a design and of its mirror image.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abi_client.hpp"
#include "even_odd_fill.hpp"
#include "geometry/prepared_geometry.hpp"

namespace carvolane::abi_testing {
namespace {

constexpr std::int32_t kGenerateRoutedToolpath = 23;
constexpr std::int32_t kGeometryDiagnostics = 30;
constexpr std::int32_t kParseSvg = 36;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double segment_distance(const Point2D& p, const Point2D& a, const Point2D& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

class DesignRegionsAbi : public ::testing::Test {
 protected:
  void SetUp() override { engine_.open(); }

  SvgGeometry parse(const std::string& file) {
    const ByteVec reply = engine_.sync(kParseSvg, args_of(read_text(file), 0.1));
    EXPECT_EQ(action_of(reply), 0) << error_text(reply);
    return value_of<SvgGeometry>(reply);
  }

  Engine engine_;
};

GeneratorSettings outside_profile(const SvgGeometry& design) {
  GeneratorSettings s = generator_settings_default();
  s.profileType = ProfileType::outside;
  s.tool.toolType = ToolType::flat;
  s.tool.diameter = 3;
  s.tool.stepover = 1.2;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.tool.spindleSpeed = 18000;
  s.material.width = design.width + 20;
  s.material.height = design.height + 20;
  s.material.thickness = 10;
  s.material.safeZ = 5;
  s.engraveDepth = 3;
  s.maxDepthPerPass = 3;
  return s;
}

TEST_F(DesignRegionsAbi, TwoOverlappingRingsKeepTheirMaterialAndTheProfileStaysOut) {
  // The two crescents of the rings' even-odd fill touch where the rings
  // cross; one of them used to become a hole of the other (half the
  // material gone) and the profile cut 1.95 mm into it.
  const SvgGeometry design = parse(std::string(CARVOLANE_GEOMETRY_TEST_DATA) + "/two-overlapping-rings.svg");
  ASSERT_EQ(design.paths.size(), 2u);
  const GeneratorSettings s = outside_profile(design);
  auto placed = place_design_on_stock(design, s);
  ASSERT_TRUE(placed.ok());
  Rings rings;
  for (const SvgPath& p : *placed) rings.push_back(p.points);
  const double fill = testing::even_odd_area(rings);
  EXPECT_NEAR(fill, 371.27, 0.01);

  const auto shown = value_of<GeometryDiagnostics>(engine_.sync(kGeometryDiagnostics, args_of(design, s)));
  std::vector<testing::RegionRings> regions;
  for (const DiagnosticRegion& r : shown.regions) {
    testing::RegionRings ring_set{r.outline, {}};
    for (const Contour& h : r.holes) ring_set.holes.push_back(h.points);
    regions.push_back(std::move(ring_set));
  }
  EXPECT_EQ(regions.size(), 2u);
  EXPECT_NEAR(testing::region_material_area(regions), fill, 1e-4 * fill);

  const ByteVec reply = engine_.sync(kGenerateRoutedToolpath, args_of(design, s, path_routing_default()));
  ASSERT_EQ(action_of(reply), 0) << error_text(reply);
  const auto routed = value_of<RoutedToolpath>(reply);
  // Every ring edge bounds the material here, so the tool's reach into it is
  // its radius less the distance to the nearest edge, plus that distance
  // again where the centre itself stands in the material.
  const double r = s.tool.diameter / 2;
  double worst = -1e9;
  int samples = 0;
  Point2D from{};
  for (const Move& m : routed.toolpath.moves) {
    const Point2D to{m.x, m.y};
    if (!m.is_rapid() && m.z < 0) {
      const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(to.x - from.x, to.y - from.y) / 0.02)));
      for (int i = 0; i <= steps; ++i) {
        const double f = static_cast<double>(i) / steps;
        const Point2D p{from.x + f * (to.x - from.x), from.y + f * (to.y - from.y)};
        double d = 1e300;
        int inside = 0;
        for (const Ring& ring : rings) {
          for (std::size_t k = 0; k < ring.size(); ++k)
            d = std::min(d, segment_distance(p, ring[k], ring[(k + 1) % ring.size()]));
          if (ring_contains_point(p, ring)) ++inside;
        }
        worst = std::max(worst, inside % 2 ? r + d : r - d);
        ++samples;
      }
    }
    from = to;
  }
  EXPECT_GT(samples, 1000);
  EXPECT_LE(worst, 0.01) << "the profile cuts into the material";
}

GeneratorSettings inlay_job(ProfileType type) {
  GeneratorSettings s = generator_settings_default();
  s.profileType = type;
  s.tool.toolType = ToolType::flat;
  s.tool.diameter = 6;
  s.tool.stepover = 2.4;
  s.tool.feedRate = 1524;
  s.tool.plungeRate = 508;
  s.tool.spindleSpeed = 18000;
  s.material.width = 300;
  s.material.height = 300;
  s.material.thickness = 19;
  s.material.safeZ = 5;
  s.engraveDepth = 4;
  s.maxDepthPerPass = 1.5;
  s.pocketStepover = 1.5;
  s.inlayClearance = 0.15;
  return s;
}

TEST_F(DesignRegionsAbi, TracedDrawingInlaysWhicheverWayItFaces) {
  // A user cut this pocket and was then refused its plug (and the other way
  // round for the mirror image).
  const SvgGeometry design = parse(std::string(CARVOLANE_API_TEST_DATA) + "/cncjs-jsdc.svg");
  SvgGeometry flipped = design;
  for (SvgPath& p : flipped.paths)
    for (Point2D& q : p.points) q.x = design.width - q.x;
  for (const SvgGeometry* d : {&design, static_cast<const SvgGeometry*>(&flipped)}) {
    for (const ProfileType type : {ProfileType::inlayPocket, ProfileType::inlayPlug}) {
      SCOPED_TRACE(std::string(d == &design ? "as drawn " : "mirrored ") +
                   (type == ProfileType::inlayPocket ? "pocket" : "plug"));
      const ByteVec reply = engine_.sync(kGenerateRoutedToolpath, args_of(*d, inlay_job(type), path_routing_default()));
      ASSERT_EQ(action_of(reply), 0) << error_text(reply);
      EXPECT_GT(value_of<RoutedToolpath>(reply).toolpath.moves.size(), 1000u);
    }
  }
}

}  // namespace
}  // namespace carvolane::abi_testing
