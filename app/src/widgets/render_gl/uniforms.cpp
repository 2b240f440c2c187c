#include "widgets/render_gl/uniforms.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane::render::gl {
namespace {

float f(double v) { return static_cast<float>(v); }
float flag(bool b) { return b ? 1.0f : 0.0f; }
float channel(std::uint32_t byte) { return static_cast<float>(byte) / 255.0f; }

void putColor(UniformBlock& u, int at, Argb c) {
  u[at] = channel(redOf(c));
  u[at + 1] = channel(greenOf(c));
  u[at + 2] = channel(blueOf(c));
}

void putVec(UniformBlock& u, int at, const Vec3& v) {
  for (int i = 0; i < 3; ++i) u[at + i] = f(v[i]);
}

}  // namespace

UniformBlock packUniforms(const RenderContext& c, const BackendUniformInputs& in) {
  UniformBlock u{};
  u[0] = f(c.viewportState.width);
  u[1] = f(c.viewportState.height);
  u[2] = f(in.stockWidth);
  u[3] = f(in.stockHeight);
  u[4] = f(in.stockThickness);
  putVec(u, 5, c.cameraState.eye);
  putVec(u, 8, c.cameraState.forward);
  putVec(u, 11, c.cameraState.down);
  putVec(u, 14, c.cameraState.right);
  u[17] = f(c.cameraState.worldPerPixel);
  u[18] = 1.0f;
  putVec(u, 19, c.lightingState.lightPosition);
  u[22] = flag(c.darkMode);
  u[23] = flag(c.debugState.wireframe);
  u[24] = flag(c.debugState.normals);
  u[25] = flag(c.debugState.heightmap);
  u[26] = f(c.stepBudget);
  const MaterialState& m = c.materialState;
  putColor(u, 27, m.baseColor);
  putColor(u, 30, m.darkColor);
  putColor(u, 33, m.lightColor);
  u[36] = static_cast<float>(grainTypeShaderIndex(m.grain));
  u[37] = f(m.grainScale);
  u[38] = f(m.shadingParam1);
  u[39] = f(m.shadingParam2);

  // Shape values of a tool nobody draws: the shaders still read a sane body.
  ToolRenderState tool;
  tool.toolDiameter = 3.175;
  tool.tipAngleDeg = 90;
  tool.cutLength = 10;
  tool.holderRadius = 10;
  tool.visibleLength = 30;
  if (c.toolState) tool = *c.toolState;
  u[40] = flag(c.toolState.has_value());
  putVec(u, 41, tool.tipPosition);
  u[44] = static_cast<float>(tool.toolTypeIndex);
  u[45] = f(tool.toolDiameter);
  u[46] = f(tool.tipAngleDeg);
  u[47] = f(tool.tipFlatDiameter);
  u[48] = f(tool.tipCornerRadius);
  u[49] = f(tool.shankDiameter);
  u[50] = f(tool.spindleAngle);
  u[51] = flag(c.debugState.stepHeatmap);
  u[52] = flag(c.debugState.depthMap);
  u[53] = f(tool.cutLength);
  u[54] = f(tool.holderRadius);
  u[55] = f(tool.visibleLength);
  u[56] = f(m.shadingParam3);
  u[57] = f(m.shadingParam4);
  u[58] = flag(in.woodTexturesReady && m.grain == GrainType::linear);
  u[59] = f(1.0 / in.atlasWidth);
  u[60] = f(1.0 / in.atlasHeight);
  if (in.detailRegion) {
    const DetailRegion& d = *in.detailRegion;
    u[61] = 1.0f;
    u[62] = f(d.originX);
    u[63] = f(d.originY);
    u[64] = f(d.columns * d.texelSize);
    u[65] = f(d.rows * d.texelSize);
    u[66] = f(1.0 / d.columns);
    u[67] = f(1.0 / d.rows);
  } else {
    u[61] = 0.0f;
    u[62] = u[63] = 0.0f;
    u[64] = u[65] = u[66] = u[67] = 1.0f;
  }
  return u;
}

// The screen rectangle of an axis-aligned box seen along the block's parallel
// rays: the inverse of the programs' viewRay, applied to the box's corners.
std::optional<PixelRect> boxFootprint(const UniformBlock& u, const std::array<double, 3>& lo,
                                      const std::array<double, 3>& hi) {
  const double width = std::max<double>(u[0], 1), height = std::max<double>(u[1], 1);
  const double perPixel = u[17];
  if (!(perPixel > 0) || !std::isfinite(perPixel)) return PixelRect{0, 0, width, height};
  const std::array<double, 3> eye{u[5], u[6], u[7]}, down{u[11], u[12], u[13]}, right{u[14], u[15], u[16]};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (int corner = 0; corner < 8; ++corner) {
    const std::array<double, 3> p{corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]};
    double alongRight = 0, alongDown = 0;
    for (int i = 0; i < 3; ++i) {
      alongRight += (p[i] - eye[i]) * right[i];
      alongDown += (p[i] - eye[i]) * down[i];
    }
    const double x = alongRight / perPixel + 0.5 * width, y = alongDown / perPixel + 0.5 * height;
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  // Anything not finite (a degenerate camera) keeps the whole paint.
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) {
    return PixelRect{0, 0, width, height};
  }
  PixelRect r{std::max(0.0, std::floor(x0) - 1), std::max(0.0, std::floor(y0) - 1), std::min(width, std::ceil(x1) + 1),
              std::min(height, std::ceil(y1) + 1)};
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return std::nullopt;
  return r;
}

ProgramFootprints programFootprints(const UniformBlock& u) {
  ProgramFootprints out;
  const double thickness = std::max<double>(u[4], 1e-4);
  out.stock = boxFootprint(u, {0, 0, -thickness}, {u[2], u[3], 0});
  // The tool program discards everything without a tool and in the step and
  // depth views.
  if (u[40] > 0.5 && !(u[51] > 0.5) && !(u[52] > 0.5)) {
    // The bounding cylinder of material_tool.frag, widened a little for the
    // float rounding of the program.
    const double toolRadius = 0.5 * std::max<double>(u[45], 0.05);
    const double shankRadius = u[49] > 0 ? 0.5 * double(u[49]) : toolRadius;
    const double outer = std::max({double(u[54]), toolRadius, shankRadius}) + 0.01;
    const double cutLength = std::max<double>(u[53], 0.1);
    const double visible = std::max<double>(u[55], cutLength + 1.0);
    const double pad = 1e-3 * (outer + visible) + 1e-3;
    const std::array<double, 3> tip{u[41], u[42], u[43]};
    out.tool = boxFootprint(u, {tip[0] - outer - pad, tip[1] - outer - pad, tip[2] - pad},
                            {tip[0] + outer + pad, tip[1] + outer + pad, tip[2] + visible + pad});
  }
  return out;
}

std::optional<PixelRect> toolShadowFootprint(const UniformBlock& u) {
  if (!(u[40] > 0.5)) return std::nullopt;
  const double width = u[2], height = u[3], thickness = std::max<double>(u[4], 1e-4);
  const std::array<double, 3> tip{u[41], u[42], u[43]}, light{u[19], u[20], u[21]};
  // material_render.frag darkens a hit point p below the tip when the light
  // ray from p passes within 1.6 radii of the tip at the tip's height.
  if (!(tip[2] > -thickness)) return std::nullopt;
  const double reach = 1.6 * 0.5 * std::max<double>(u[45], 0.1);
  const double drop = tip[2] + thickness;  // the most the tip stands above a point of the stock
  // The light ray's run per unit of rise, over the stock box: extreme at its corners.
  double lowX = 0, highX = 0, lowY = 0, highY = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const double px = corner & 1 ? width : 0, py = corner & 2 ? height : 0, pz = corner & 4 ? 0 : -thickness;
    const double rise = light[2] - pz;
    if (!(rise > 1e-9)) return boxFootprint(u, {0, 0, -thickness}, {width, height, 0});
    lowX = std::min(lowX, (light[0] - px) / rise);
    highX = std::max(highX, (light[0] - px) / rise);
    lowY = std::min(lowY, (light[1] - py) / rise);
    highY = std::max(highY, (light[1] - py) / rise);
  }
  // p.xy = where the ray crosses the tip's height, less run x rise.
  const double pad = 0.01 * reach + 0.01;
  std::array<double, 3> lo{tip[0] - reach - highX * drop - pad, tip[1] - reach - highY * drop - pad, -thickness};
  std::array<double, 3> hi{tip[0] + reach - lowX * drop + pad, tip[1] + reach - lowY * drop + pad, 0};
  lo[0] = std::max(lo[0], 0.0), lo[1] = std::max(lo[1], 0.0);
  hi[0] = std::min(hi[0], width), hi[1] = std::min(hi[1], height);
  if (!(hi[0] >= lo[0]) || !(hi[1] >= lo[1])) return std::nullopt;
  return boxFootprint(u, lo, hi);
}

UniformBlock stockPictureKey(const UniformBlock& block) {
  UniformBlock key = block;
  for (int i : {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 53, 54, 55}) key[std::size_t(i)] = 0;
  return key;
}

}  // namespace carvolane::render::gl
