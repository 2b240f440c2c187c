/*
 * Flattens the paint's context and the backend's inputs into the float block the shaders read.
 * Positions in the block are the contract with the shaders, so a value that moves here has to move
 * there too. Numbers are narrowed to float, booleans become 0 or 1, and absent tool or detail data
 * gets placeholder values beside a flag that is 0.
 */
#include "render_engine/gl/uniforms.hpp"

namespace carvolane::render::gl {
namespace {

float f(double v) { return static_cast<float>(v); }
float flag(bool b) { return b ? 1.0f : 0.0f; }
// Maps 0 to 255 onto 0 to 1, so 51 becomes 0.2.
float channel(std::uint32_t byte) { return static_cast<float>(byte) / 255.0f; }

// Fills three slots and leaves alpha out. A colour may straddle two vec4s: the one at 27 has red
// in u[6][3] and green and blue in u[7][0] and u[7][1].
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
  // A real tool replaces the whole struct, so none of the values above are mixed into it.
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
  // Both conditions must hold: loaded textures are not used for another grain type.
  u[58] = flag(in.woodTexturesReady && m.grain == GrainType::linear);
  u[59] = f(1.0 / in.atlasWidth);
  u[60] = f(1.0 / in.atlasHeight);
  if (in.detailRegion) {
    const DetailRegion& d = *in.detailRegion;
    u[61] = 1.0f;
    u[62] = f(d.originX);
    u[63] = f(d.originY);
    // The region's extent, then the size of one texel as a fraction of it: 200 columns of 0.05
    // give 10 here and 0.005 in u[66].
    u[64] = f(d.columns * d.texelSize);
    u[65] = f(d.rows * d.texelSize);
    u[66] = f(1.0 / d.columns);
    u[67] = f(1.0 / d.rows);
  } else {
    u[61] = 0.0f;
    u[62] = u[63] = 0.0f;
    // Ones rather than zeros, so that dividing by an extent stays finite even without a region.
    u[64] = u[65] = u[66] = u[67] = 1.0f;
  }
  return u;
}

}  // namespace carvolane::render::gl
