#pragma once

// DXF drawings as designs: what a file declares (its unit and layers) and the
// model-space geometry of the chosen layers as polylines in millimetres.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "design/dxf/dxf_drawing.hpp"
#include "types/design.hpp"

namespace carvolane {

// The largest file read: 64 MiB.
inline constexpr std::size_t kDxfMaxBytes = 67'108'864;

// Millimetres per drawing unit of a $INSUNITS code; none for unitless and
// for units a router never uses.
std::optional<double> dxf_unit_scale(std::int64_t insunits);

// Refuses input over the size limit before reading it.
Result<dxf::Drawing> load_dxf_drawing(std::string_view bytes);

// The unit scale, the model-space layer names sorted by bytes (of entities
// and of block records), per layer the entities an import passes over, and
// whether model space holds anything an import reads.
Result<DxfInfo> inspect_dxf(std::string_view bytes);

// The selected layers' geometry, scaled by `unit_scale` (mm per drawing unit),
// moved to start at (0, 0) and flipped to y down.
Result<SvgGeometry> parse_dxf(std::string_view bytes, double unit_scale, const std::vector<std::string>& layers);

}  // namespace carvolane
