#pragma once

// How the simulated stock looks: high-resolution detail patches of a region,
// and the material presets handed to the stock shader.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/models/material_type.hpp"
#include "domain/render_engine/color.hpp"

namespace carvolane::render {

struct DetailRegion {
  double originX = 0;
  double originY = 0;
  double texelSize = 0;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;

  // The other region lies inside this one (1e-6 mm slack) and this one is at
  // most 25 % coarser.
  bool covers(const DetailRegion& other) const;
  // "DetailRegion(12.50, 40.00, 800x600 @ 0.0250 mm)".
  std::string text() const;
  bool operator==(const DetailRegion&) const = default;
};

struct DetailPlanInput {
  std::array<double, 9> rotation{};
  double targetX = 0, targetY = 0, targetZ = 0;
  double baseTexel = 0;  // mm of one atlas texel
  double devicePixelRatio = 1;
  double zoom = 1;  // logical pixels per mm
  double stockWidth = 0, stockHeight = 0, stockThickness = 0;
  double viewportWidth = 0, viewportHeight = 0;
};

struct DetailPatchPlanner {
  // The region and texel worth asking the engine for; none when the atlas is
  // already fine enough or the view misses the stock.
  static std::optional<DetailRegion> plan(const DetailPlanInput& in);
};

enum class GrainType { none, linear, speckle };
std::string grainTypeText(GrainType grain);
inline int grainTypeShaderIndex(GrainType grain) { return static_cast<int>(grain); }

struct MaterialAppearance {
  std::string name;
  Argb baseColor = 0;
  Argb darkColor = 0;
  Argb lightColor = 0;
  GrainType grain = GrainType::none;
  double grainScale = 0;
  double shadingParam1 = 0, shadingParam2 = 0, shadingParam3 = 0, shadingParam4 = 0;

  static const MaterialAppearance& forMaterial(app::MaterialType type);
  // The scene's default look: Pine colours with its own grain and shading.
  static const MaterialAppearance& sceneDefault();
  // Matches a free-text stock name to a preset; Pine when nothing fits.
  static const MaterialAppearance& fromMaterialName(std::string_view name);
  bool operator==(const MaterialAppearance&) const = default;
};

}  // namespace carvolane::render
