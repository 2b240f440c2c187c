#pragma once

// The wood maps of the render view: colour, normals and roughness, made by
// woodgen (our own procedural pattern) and shipped as resources. Loading never
// fails the view: a map that cannot be read becomes its 1 x 1 solid fallback.

#include <QImage>

#include "domain/render_engine/color.hpp"

namespace carvolane::render::gl {

inline constexpr Argb kWoodColorFallback = 0xFFB98252;
inline constexpr Argb kWoodNormalFallback = 0xFF8080FF;  // flat normal
inline constexpr Argb kWoodRoughnessFallback = 0xFFB3B3B3;

inline constexpr const char* kWoodTextureBase = "assets/textures/wood092/Wood092_2K-JPG";

struct WoodMaps {
  QImage color, normal, roughness;
};

QImage solidImage(Argb color);

// Reads base + "_" + suffix + ".jpg" from the resources; prints the failure
// line and returns the fallback when it cannot.
QImage loadWoodTexture(const char* suffix, Argb fallback);
// All three; safe on any thread.
WoodMaps loadWoodMaps();

enum class WoodMap { color, normal, roughness };
// The pattern woodgen writes: long grain along x with growth rings, pores and
// a little figure; tiles seamlessly.
QImage makeWoodMap(WoodMap map, int size);

}  // namespace carvolane::render::gl
