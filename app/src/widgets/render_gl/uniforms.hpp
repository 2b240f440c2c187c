#pragma once

// The float block both stock and tool programs read: 68 values sent as
// `uniform vec4 u[17]` in one call, value i at u[i / 4][i % 4].

#include <array>
#include <optional>

#include "domain/render_engine/appearance.hpp"
#include "domain/render_engine/renderer.hpp"

namespace carvolane::render::gl {

inline constexpr int kUniformCount = 68;
using UniformBlock = std::array<float, kUniformCount>;

// What the backend adds to the paint's context.
struct BackendUniformInputs {
  double stockWidth = 100, stockHeight = 100, stockThickness = 10;
  double atlasWidth = 1024, atlasHeight = 1024;
  std::optional<DetailRegion> detailRegion;
  bool woodTexturesReady = false;
};

UniformBlock packUniforms(const RenderContext& context, const BackendUniformInputs& inputs);

// A rectangle of the paint in logical pixels, y down: [x0, x1) x [y0, y1).
struct PixelRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const PixelRect&) const = default;
};

// Where each program can colour a pixel, from the block it is given: every
// ray outside these rectangles misses the stock box or the tool's bounding
// cylinder, and the program would discard it. Rectangles are clipped to the
// paint and grown by a pixel; none when nothing of it is in sight (or, for
// the tool, when the block draws no tool). Software rasterisers run a
// program's every instruction on pixels it discards, so the draws cover only
// these.
struct ProgramFootprints {
  std::optional<PixelRect> stock, tool;
};
ProgramFootprints programFootprints(const UniformBlock& block);

// The rectangle of the pixels whose rays pass through the axis-aligned box
// `lo` .. `hi` (mm), as above; none when it is out of sight.
std::optional<PixelRect> boxFootprint(const UniformBlock& block, const std::array<double, 3>& lo,
                                      const std::array<double, 3>& hi);

// The pixels of the stock that the tool's soft shadow can darken: none
// without a tool. A stored picture of the stock is drawn again there when
// the tool moves.
std::optional<PixelRect> toolShadowFootprint(const UniformBlock& block);

// The block as the stock program's picture depends on it: the values only
// the tool program reads, and the tool's place (whose shadow is handled by
// toolShadowFootprint), set to zero.
UniformBlock stockPictureKey(const UniformBlock& block);

}  // namespace carvolane::render::gl
