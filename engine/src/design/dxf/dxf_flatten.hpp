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
  const std::vector<std::string>& layers;  // selected, compared byte for byte
  std::vector<SvgPath> output;
  std::size_t visits = 0;
  std::size_t points = 0;
};

// Appends the polylines of `entity`, mapped by `parent` (drawing units to mm,
// composed with the inserts above it), to the context. `inherited` is the
// layer of the insert that reached it, for entities on layer "0".
Status flatten_dxf_entities(FlattenContext& context, const Entity& entity,
                            const Geom::Affine& parent, const std::string* inherited, int depth);

}  // namespace carvolane::dxf
