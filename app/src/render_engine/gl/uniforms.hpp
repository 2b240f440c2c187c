#pragma once

// The float block both stock and tool programs read: 68 values sent as
// `uniform vec4 u[17]` in one call, value i at u[i / 4][i % 4].

#include <array>
#include <optional>

#include "render_engine/appearance.hpp"
#include "render_engine/renderer.hpp"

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

}  // namespace carvolane::render::gl
