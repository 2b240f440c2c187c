#pragma once

// One DXF entity into polylines of the design: layer selection, model space,
// the supported types, block inserts with their placement and arrays, and the
// limits that keep one import finite.

#include <2geom/affine.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "design/dxf/dxf_drawing.hpp"
#include "types/design.hpp"

namespace carvolane::dxf {

inline constexpr int kMaxNesting = 16;
inline constexpr std::size_t kMaxEntityVisits = 200'000;
inline constexpr std::int64_t kMaxArrayCells = 10'000;

// State shared by every entity of one import.
struct FlattenContext {
  const Drawing& drawing;
  // Indexed like Drawing::layers: whether that layer was selected. Built once
  // per import, so an entity's layer is looked up in constant time.
  std::vector<char> selected;
  std::vector<SvgPath> output;
  std::size_t visits = 0;
  std::size_t points = 0;
};

// Marks the drawing's layers whose names (byte for byte) are among `names`.
std::vector<char> select_layers(const Drawing& drawing, const std::vector<std::string>& names);

// Why an entity is passed over without a refusal: it carries no length (a
// LINE from a point to itself, an ARC of zero sweep or radius, a CIRCLE of
// zero radius, an ELLIPSE of zero major axis, a polyline whose vertices all
// coincide) or it is an attribute text. None for every other entity.
std::optional<DxfSkipped> skipped_dxf_entity(const Entity& entity);

// Appends the polylines of `entity`, mapped by `parent` (drawing units to mm,
// composed with the inserts above it), to the context. `inherited` is the
// layer (into Drawing::layers) of the insert that reached it, for entities on
// layer "0"; negative at the top level.
Status flatten_dxf_entities(FlattenContext& context, const Entity& entity, const Geom::Affine& parent,
                            std::int64_t inherited, int depth);

}  // namespace carvolane::dxf
