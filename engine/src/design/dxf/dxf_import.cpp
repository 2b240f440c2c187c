#include "design/dxf/dxf_import.hpp"

#include <2geom/transforms.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "common/excerpt.hpp"
#include "design/dxf/dxf_flatten.hpp"

namespace carvolane {
namespace {

struct UnitRow {
  double scale;
  bool present;
};

// Indexed by code - 1; miles, microinches, angstroms and nanometres are
// beyond what a router cuts.
constexpr std::array<UnitRow, 14> kUnits = {{
    {25.4, true},          // inches
    {304.8, true},         // feet
    {1'609'344.0, false},  // miles
    {1.0, true},           // millimetres
    {10.0, true},          // centimetres
    {1000.0, true},        // metres
    {1'000'000.0, true},   // kilometres
    {0.0000254, false},    // microinches
    {0.0254, true},        // mils
    {914.4, true},         // yards
    {1e-7, false},         // angstroms
    {1e-6, false},         // nanometres
    {0.001, true},         // microns
    {100.0, true},         // decimetres
}};

}  // namespace

std::optional<double> dxf_unit_scale(std::int64_t insunits) {
  if (insunits < 1 || insunits > static_cast<std::int64_t>(kUnits.size())) return std::nullopt;
  const UnitRow& row = kUnits[static_cast<std::size_t>(insunits - 1)];
  if (!row.present) return std::nullopt;
  return row.scale;
}

Result<dxf::Drawing> load_dxf_drawing(std::string_view bytes) {
  if (bytes.size() > kDxfMaxBytes) return fail("DXF exceeds the 64 MB import limit");
  return dxf::read_drawing(bytes);
}

Result<DxfInfo> inspect_dxf(std::string_view bytes) {
  auto drawing = load_dxf_drawing(bytes);
  if (!drawing.ok()) return drawing.failure();
  const dxf::Drawing& d = drawing.value();
  DxfInfo info;
  if (d.insunits) info.unitScale = dxf_unit_scale(*d.insunits);
  std::set<std::string> layers;
  std::map<std::pair<std::string, DxfSkipped>, std::uint32_t> skipped;
  const auto collect = [&](const std::vector<dxf::Entity>& entities) {
    for (const dxf::Entity& e : entities) {
      if (e.paper_space) continue;
      layers.insert(d.layer_of(e));
      if (const auto why = dxf::skipped_dxf_entity(e)) {
        std::uint32_t& n = skipped[{d.layer_of(e), *why}];
        if (n < UINT32_MAX) ++n;
      }
    }
  };
  collect(d.entities);
  // The import reads the ENTITIES section alone; blocks count only through
  // an insert there.
  // The first of these the import meets refuses the whole drawing, so each
  // is named before the layers are chosen.
  std::map<std::pair<std::string, std::string>, std::uint32_t> refused;
  for (const dxf::Entity& e : d.entities) {
    if (e.paper_space || e.kind != dxf::EntityKind::other || dxf::skipped_dxf_entity(e)) continue;
    std::uint32_t& n = refused[{d.layer_of(e), text::excerpt(d.type_of(e))}];
    if (n < UINT32_MAX) ++n;
  }
  for (const auto& [key, count] : refused) info.refused.push_back({key.first, key.second, count});
  info.modelSpaceEmpty = std::none_of(d.entities.begin(), d.entities.end(), [](const dxf::Entity& e) {
    return !e.paper_space && !dxf::skipped_dxf_entity(e);
  });
  for (const dxf::Block& b : d.blocks) {
    // A block's own record names a layer too: the layer a drawing of only
    // block definitions (arrowheads, symbols) uses.
    if (b.layer && !b.paper_space) layers.insert(d.layers[*b.layer]);
    collect(b.entities);
  }
  info.layers.assign(layers.begin(), layers.end());
  for (const auto& [key, count] : skipped) info.skipped.push_back({key.first, key.second, count});
  return info;
}

Result<SvgGeometry> parse_dxf(std::string_view bytes, double unit_scale, const std::vector<std::string>& layers) {
  if (!std::isfinite(unit_scale) || !(unit_scale > 0) || unit_scale > 1'000'000) {
    return fail("Invalid DXF units");
  }
  if (layers.empty()) return fail("Select at least one DXF layer");
  auto drawing = load_dxf_drawing(bytes);
  if (!drawing.ok()) return drawing.failure();

  dxf::FlattenContext context{drawing.value(), dxf::select_layers(drawing.value(), layers), {}, 0, 0};
  const Geom::Affine top = Geom::Scale(unit_scale, unit_scale);
  for (const dxf::Entity& e : drawing.value().entities) {
    if (Status s = dxf::flatten_dxf_entities(context, e, top, -1, 0); !s.ok()) {
      return s.failure();
    }
  }
  if (context.output.empty()) return fail("No supported model-space geometry in selected DXF layers");

  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -min_x, max_y = -min_x;
  for (const SvgPath& path : context.output) {
    for (const Point2D& p : path.points) {
      // fmin and fmax pass over coordinates that are not numbers.
      min_x = std::fmin(min_x, p.x);
      max_x = std::fmax(max_x, p.x);
      min_y = std::fmin(min_y, p.y);
      max_y = std::fmax(max_y, p.y);
    }
  }
  for (SvgPath& path : context.output) {
    for (Point2D& p : path.points) p = Point2D{p.x - min_x, max_y - p.y};
  }
  SvgGeometry geometry;
  geometry.paths = std::move(context.output);
  geometry.width = std::max(max_x - min_x, 0.001);
  geometry.height = std::max(max_y - min_y, 0.001);
  return geometry;
}

}  // namespace carvolane
