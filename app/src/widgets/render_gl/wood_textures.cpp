/*
 * Supplies the wood maps in two separate ways: reading finished images from the resources, or
 * computing a pattern pixel by pixel. The computed path builds on hashed lattice noise, which is
 * summed and warped into one grain intensity; colour, normal and roughness are all derived from
 * that same intensity, so their features line up. The loading path replaces each unreadable map on
 * its own with a single-pixel image. No state is kept between calls.
 */
#include "widgets/render_gl/wood_textures.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include <QFile>
#include <QImageReader>

namespace carvolane::render::gl {
namespace {

constexpr double kTau = 6.283185307179586;

// Periodic value noise on a lattice of `period` cells, so the map tiles.
double latticeHash(int x, int y, int seed) {
  // Unsigned arithmetic makes the overflow wrap in a defined way, so the same cell and seed give
  // the same value on each run.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  // Keeps 24 bits and divides by 2^24 - 1, so both 0 and 1 can be reached.
  return static_cast<double>((h ^ (h >> 16)) & 0xFFFFFF) / 16777215.0;
}

double periodicNoise(double x, double y, int period, int seed) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  auto at = [&](int i, int j) {
    // The double modulo also wraps negative cells: with period 4, cell -1 becomes 3 and cell 4
    // becomes 0.
    return latticeHash(((i % period) + period) % period, ((j % period) + period) % period, seed);
  };
  // Smoothstep weights have zero slope at the cell borders, which hides the lattice in the blend.
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
  const double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
  return a + (b - a) * sy;
}

// Grain intensity in 0..1 at texture point (u, v) in 0..1.
double grain(double u, double v) {
  const double warp = 0.9 * periodicNoise(u * 4, v * 4, 4, 1) + 0.35 * periodicNoise(u * 16, v * 16, 16, 2);
  // The 14 rings are a whole number, so the sine meets itself at v = 1; the warp bends them by up
  // to 2.75 turns.
  const double rings = 0.5 + 0.5 * std::sin((v * 14 + warp * 2.2) * kTau);
  // 256 is a multiple of the period 64, so the pores still tile along u.
  const double pores = periodicNoise(u * 256, v * 64, 64, 3);
  // Only the top of the noise range makes a pore: 0.91 gives a mask of 0.5 and lowers the
  // intensity by 0.125.
  const double poreMask = pores > 0.82 ? (pores - 0.82) / 0.18 : 0;
  return std::clamp(0.15 + 0.7 * std::pow(rings, 1.6) - 0.25 * poreMask, 0.0, 1.0);
}

}  // namespace

QImage solidImage(Argb color) {
  QImage image(1, 1, QImage::Format_ARGB32);
  image.fill(QColor::fromRgba(color));
  return image;
}

QImage loadWoodTexture(const char* suffix, Argb fallback) {
  const auto started = std::chrono::steady_clock::now();
  const std::string path = std::string(kWoodTextureBase) + "_" + suffix + ".jpg";
  QImageReader reader(QStringLiteral(":/") + QString::fromStdString(path));
  QImage image = reader.read();
  if (!image.isNull()) return image;
  std::fprintf(stderr, "[TextureDetail] ❌ Exception loading %s: %s\n", path.c_str(),
               reader.errorString().toStdString().c_str());
  QImage solid = solidImage(fallback);
  // A QImage is null when its pixels could not be allocated.
  if (solid.isNull()) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "[TextureLoad] ❌ FAILED loading texture: %s after %lld ms: %s\n", suffix,
                 static_cast<long long>(ms), "no image for the fallback");
    solid = solidImage(fallback);
  }
  return solid;
}

WoodMaps loadWoodMaps() {
  return {loadWoodTexture("Color", kWoodColorFallback), loadWoodTexture("NormalGL", kWoodNormalFallback),
          loadWoodTexture("Roughness", kWoodRoughnessFallback)};
}

QImage makeWoodMap(WoodMap map, int size) {
  QImage image(size, size, QImage::Format_RGB32);
  const double step = 1.0 / size;
  for (int y = 0; y < size; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size; ++x) {
      const double u = x * step, v = y * step;
      const double g = grain(u, v);
      switch (map) {
        case WoodMap::color: {
          // The intensity is already clamped, so red stays within 120 to 215 and no channel can
          // overflow.
          const double r = 120 + 95 * g, gr = 78 + 70 * g, b = 42 + 45 * g;
          row[x] = qRgb(int(r), int(gr), int(b));
          break;
        }
        case WoodMap::normal: {
          // Slopes of the grain intensity as a shallow relief.
          const double dx = (grain(u + step, v) - grain(u - step, v)) * 0.5 * size * 0.02;
          // Central difference scaled to a slope per unit of v; samples beyond the edge wrap, so
          // the normals tile too.
          const double dy = (grain(u, v + step) - grain(u, v - step)) * 0.5 * size * 0.02;
          const double len = std::sqrt(dx * dx + dy * dy + 1);
          // Maps -1..1 to a byte. A level spot encodes as 128, 128, 255, the same as the flat
          // normal fallback.
          auto enc = [](double c) { return std::clamp(int(std::lround((c * 0.5 + 0.5) * 255)), 0, 255); };
          row[x] = qRgb(enc(-dx / len), enc(-dy / len), enc(1 / len));
          break;
        }
        case WoodMap::roughness: {
          const int r = std::clamp(int(150 + 70 * (1 - g)), 0, 255);
          row[x] = qRgb(r, r, r);
          break;
        }
      }
    }
  }
  return image;
}

}  // namespace carvolane::render::gl
