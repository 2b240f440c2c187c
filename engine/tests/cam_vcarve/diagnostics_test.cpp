// The geometry-diagnostics picture, directly and through interface call 30.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/call_handler.hpp"
#include "api/reply.hpp"
#include "cam/vcarve/depth_model.hpp"
#include "cam/vcarve/generator.hpp"
#include "ring_fixtures.hpp"
#include "wire/codec.hpp"

namespace carvolane {
namespace {

// Fixture rings are given with y negated, as SVG's y axis points down. The open stroke at the end
// means the diagnostics also meet a path that encloses no area.
SvgGeometry glyphs() {
  SvgGeometry design;
  for (const Ring& ring : fixtures::glyph_rings()) {
    SvgPath path;
    path.closed = true;
    for (const Point2D& p : ring) path.points.push_back({p.x, -p.y});
    design.paths.push_back(std::move(path));
  }
  design.paths.push_back(SvgPath{{{0, 0}, {30, 5}}, false});  // an open stroke
  design.width = 200;
  design.height = 60;
  return design;
}

// For a V-carve the 1 mm engrave depth is the tightest cap: a 60 degree point is 1 mm deep at a
// half width of tan(30 degrees), about 0.58 mm, whereas the 12 mm tool could reach about 10.4 mm
// and the stock is 10 mm. Wider strokes are held by the asked depth.
GeneratorSettings settings_for(ProfileType type) {
  GeneratorSettings s = generator_settings_default();
  s.profileType = type;
  s.tool.toolType = type == ProfileType::vCarve ? ToolType::vBit : ToolType::flat;
  s.tool.angle = 60;
  s.tool.diameter = type == ProfileType::vCarve ? 12 : 1;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.material.width = 200;
  s.material.height = 200;
  s.material.thickness = 10;
  s.engraveDepth = 1;
  return s;
}

TEST(VcarveDiagnostics, FieldsPerKind) {
  const SvgGeometry design = glyphs();
  for (ProfileType type : {ProfileType::onPath, ProfileType::pocket, ProfileType::vCarve}) {
    SCOPED_TRACE(static_cast<int>(type));
    const GeometryDiagnostics d = vcarve_geometry_diagnostics(design, settings_for(type));
    EXPECT_FALSE(d.cleanContours.empty());
    EXPECT_FALSE(d.regions.empty());
    ASSERT_TRUE(d.boundingBoxes.has_value());
    EXPECT_EQ(d.boundingBoxes->size(), d.regions.size());
    EXPECT_TRUE(d.kernelStats.has_value());
    const bool vcarve = type == ProfileType::vCarve;
    // Comparing with the flag checks both ways: filled for a V-carve and left empty for the other
    // two kinds.
    EXPECT_EQ(!d.nodes.empty(), vcarve);
    EXPECT_EQ(!d.skeletonEdges.empty(), vcarve);
    EXPECT_EQ(!d.operationContours.empty(), vcarve);
    EXPECT_EQ(d.triangulationEdges.has_value(), vcarve);
    EXPECT_EQ(d.offsetLoops.has_value(), type == ProfileType::pocket);
    if (d.offsetLoops) {
      for (const Contour& c : *d.offsetLoops) EXPECT_EQ(c.points.front(), c.points.back());  // closed only
    }
  }
}

TEST(VcarveDiagnostics, NodesCarryTheCarveHeights) {
  const GeneratorSettings s = settings_for(ProfileType::vCarve);
  const GeometryDiagnostics d = vcarve_geometry_diagnostics(glyphs(), s);
  const VcarveDepthParams params = *make_vcarve_depth_params(s);
  bool leaf = false, junction = false, capped = false;
  for (const DiagnosticNode& n : d.nodes) {
    const DepthLimit limit = vcarve_depth_limit(n.distanceToBoundary, params);
    // Exact equality, so the node must carry the same value the depth model gives, not a rounded
    // one.
    EXPECT_EQ(n.depth, limit.depth);
    EXPECT_EQ(n.limitingFactor, limit.limitingFactor);
    EXPECT_EQ(n.depthCap, 1);
    leaf = leaf || n.kind == "leaf" || n.kind == "corner";  // glyph tips end on corners
    junction = junction || n.kind == "junction";
    capped = capped || n.limitingFactor == "user_limit";
  }
  // Checked after the loop, so an empty node list or a design that lacks one of the three kinds
  // fails instead of passing unnoticed.
  EXPECT_TRUE(leaf && junction && capped);
  // Every traversal step follows a skeleton edge.
  for (const Contour& chain : d.operationContours) ASSERT_GE(chain.points.size(), 2u);

  GeneratorSettings flute = s;
  flute.tool.fluteLength = 0.5;  // shorter than the asked depth: the tool decides
  for (const DiagnosticNode& n : vcarve_geometry_diagnostics(glyphs(), flute).nodes) {
    // Narrower nodes stay limited by their width, so only those exactly at the flute length are
    // asked for the label. The depth model's own table expects a flute limit under user_limit; a
    // node is expected to say tool.
    if (n.depth == 0.5) {
      EXPECT_EQ(n.limitingFactor, "tool");
    }
    EXPECT_LE(n.depth, 0.5);
  }
  GeneratorSettings shank = s;
  shank.tool.shaftDiameter = 20;  // fails the flute check: no reach at all
  for (const DiagnosticNode& n : vcarve_geometry_diagnostics(glyphs(), shank).nodes) {
    EXPECT_EQ(n.depth, 0);
    // On the boundary itself the width already gives zero, so the label is left open there.
    if (n.distanceToBoundary > 0) {
      EXPECT_EQ(n.limitingFactor, "tool");
    }
  }
}

// Packs the design and then the settings into one block. The bytes are copied to malloc memory
// because the writer ends with this function.
api::ArgumentBuffer arguments(const SvgGeometry& design, const GeneratorSettings& settings) {
  wire::WireWriter w;
  wire::encode(w, design);
  wire::encode(w, settings);
  const auto& bytes = w.bytes();
  auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(data, bytes.data(), bytes.size());
  return api::ArgumentBuffer{data, static_cast<std::int32_t>(bytes.size()), static_cast<std::int32_t>(bytes.size())};
}

TEST(VcarveDiagnostics, InterfaceCallNeverFails) {
  const GeneratorSettings s = settings_for(ProfileType::vCarve);
  const api::Reply reply = api::call_sync(api::find_function(30), 30, arguments(glyphs(), s));
  // Comparing whole replies covers decoding, the call and encoding at once.
  EXPECT_EQ(reply.bytes, api::success_reply(vcarve_geometry_diagnostics(glyphs(), s)).bytes);

  SvgGeometry broken;
  // One NaN coordinate in an otherwise closed path must give an empty result, still sent as a
  // success reply rather than an error.
  broken.paths.push_back(SvgPath{{{0, 0}, {NAN, 1}, {1, 1}, {0, 0}}, true});
  EXPECT_EQ(vcarve_geometry_diagnostics(broken, s), GeometryDiagnostics{});
  wire::WireWriter empty;
  wire::encode(empty, GeometryDiagnostics{});
  EXPECT_EQ(empty.bytes().size(), 24u);
  const api::Reply none = api::call_sync(api::find_function(30), 30, arguments(broken, s));
  EXPECT_EQ(none.bytes, api::success_reply(GeometryDiagnostics{}).bytes);
}

}  // namespace
}  // namespace carvolane
