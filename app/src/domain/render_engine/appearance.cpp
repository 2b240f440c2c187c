/*
 * Decides which part of the stock deserves a finer height patch and at what texel size, and
 * supplies the colours and shading values of each material. The planner projects the viewport onto
 * the stock, clips the result and picks a texel within fixed size limits; covers then tells
 * whether a region already held can serve a wanted one. Materials live in one static table that is
 * reached by enum value or by searching a free-text name, and callers get references that stay
 * valid for the whole run.
 */
#include "domain/render_engine/appearance.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"

namespace carvolane::render {

bool DetailRegion::covers(const DetailRegion& o) const {
  constexpr double eps = 1e-6;
  // The last term allows a slightly coarser patch to be reused: for a wanted texel of 0.02 the
  // limit is 0.025, so 0.024 still covers it and 0.03 does not. A finer patch passes at any ratio.
  return o.originX >= originX - eps && o.originY >= originY - eps &&
         o.originX + o.columns * o.texelSize <= originX + columns * texelSize + eps &&
         o.originY + o.rows * o.texelSize <= originY + rows * texelSize + eps && texelSize <= 1.25 * o.texelSize;
}

std::string DetailRegion::text() const {
  return "DetailRegion(" + text::fixed(originX, 2) + ", " + text::fixed(originY, 2) + ", " + std::to_string(columns) +
         "x" + std::to_string(rows) + " @ " + text::fixed(texelSize, 4) + " mm)";
}

std::optional<DetailRegion> DetailPatchPlanner::plan(const DetailPlanInput& in) {
  // Written as a negated conjunction so that a NaN, which fails every comparison, is rejected
  // along with zero and negative sizes.
  if (!(in.zoom > 0 && in.viewportWidth > 0 && in.viewportHeight > 0 && in.stockWidth > 0 && in.stockHeight > 0 &&
        in.baseTexel > 0)) {
    return std::nullopt;
  }
  const auto& r = in.rotation;
  // r[8] is the cosine of the tilt away from a straight top view, so views tilted beyond about 78
  // degrees get no patch. This also keeps the division by r[8] below well away from zero.
  if (!(std::fabs(r[8]) >= 0.2)) return std::nullopt;
  const double pixelRatio = in.devicePixelRatio > 0 ? in.devicePixelRatio : 1;
  // Size in mm of one physical pixel: zoom 10 with a pixel ratio of 2 gives 0.05. A base texel of
  // 0.1 is then twice as coarse and passes the 1.5 test.
  const double screenTexel = 1 / (in.zoom * pixelRatio);
  if (!(in.baseTexel / screenTexel >= 1.5)) return std::nullopt;

  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (double sx : {-0.5, 0.5}) {
    for (double sy : {-0.5, 0.5}) {
      const double a = sx * in.viewportWidth, b = sy * in.viewportHeight;
      // Columns 0 and 1 of the rotation are the screen's right and up axes in world space. The b
      // terms are subtracted because screen y grows downwards.
      const double px = in.targetX + (a * r[0] - b * r[1]) / in.zoom;
      const double py = in.targetY + (a * r[3] - b * r[4]) / in.zoom;
      const double pz = in.targetZ + (a * r[6] - b * r[7]) / in.zoom;
      // Follows the view axis, column 2, from each viewport corner to the stock's top at z = 0 and
      // its bottom at -stockThickness. In a tilted view the two hits differ, and the box must hold
      // both.
      for (double z : {0.0, -in.stockThickness}) {
        const double u = (z - pz) / r[8];
        const double qx = px + u * r[2], qy = py + u * r[5];
        minX = std::min(minX, qx);
        maxX = std::max(maxX, qx);
        minY = std::min(minY, qy);
        maxY = std::max(maxY, qy);
      }
    }
  }
  // An eighth of the extent is added on each side, so a view 80 mm wide gains 10 mm left and right
  // before clipping to the stock.
  const double marginX = (maxX - minX) * 0.125, marginY = (maxY - minY) * 0.125;
  const double x0 = std::max(0.0, minX - marginX), y0 = std::max(0.0, minY - marginY);
  const double x1 = std::min(in.stockWidth, maxX + marginX);
  const double y1 = std::min(in.stockHeight, maxY + marginY);
  const double w = x1 - x0, h = y1 - y0;
  if (!(w > 0 && h > 0)) return std::nullopt;
  // The largest term wins: screen resolution, at most 4096 texels a side, or about 4194304 texels
  // in all. For 400 x 400 mm the area term gives 0.195 against 0.098 for the side; for 400 x 50 mm
  // the side term is the larger of the two.
  const double texel = std::max({screenTexel, std::max(w, h) / 4096, std::sqrt(w * h / 4194304.0)});
  // Tested again because the size limits may have made the texel coarser than the screen needs,
  // leaving too little gain over the atlas.
  if (!(in.baseTexel / texel >= 1.5)) return std::nullopt;
  auto count = [](double v) { return static_cast<std::uint32_t>(std::clamp(std::ceil(v), 1.0, 4096.0)); };
  return DetailRegion{x0, y0, texel, count(w / texel), count(h / texel)};
}

std::string grainTypeText(GrainType grain) {
  switch (grain) {
    case GrainType::none: return "GrainType.none";
    case GrainType::linear: return "GrainType.linear";
    case GrainType::speckle: return "GrainType.speckle";
  }
  return "GrainType.none";
}

namespace {

const std::array<MaterialAppearance, 9>& presets() {
  using G = GrainType;
  // forMaterial indexes this table with the enum's number, so the row order must follow the values
  // of app::MaterialType.
  static const std::array<MaterialAppearance, 9> table = {{
      {"Pine", 0xFFD9B98C, 0xFFA87B4F, 0xFFEAD3A8, G::linear, 9.0, 0.75, 0.15, 0.0, 0.5},
      {"Oak", 0xFFC29A6B, 0xFF8A6238, 0xFFD8B786, G::linear, 6.0, 0.7, 0.2, 0.0, 0.6},
      {"MDF", 0xFFC7A97E, 0xFFB89A70, 0xFFD7BE96, G::speckle, 1.5, 0.9, 0.05, 0.0, 0.2},
      {"Plywood", 0xFFE0C296, 0xFFB08D58, 0xFFC9A468, G::linear, 12.0, 0.8, 0.12, 0.0, 0.4},
      {"Aluminum", 0xFFB8BEC4, 0xFFA2A8AE, 0xFFD4DAE0, G::none, 4.0, 0.35, 0.9, 0.9, 0.3},
      {"Brass", 0xFFD4AF37, 0xFFC59B27, 0xFFE5BE47, G::none, 4.0, 0.25, 0.95, 0.95, 0.3},
      {"Steel", 0xFF7A7F85, 0xFF6B7075, 0xFF8B9095, G::none, 4.0, 0.3, 0.85, 0.85, 0.4},
      {"Plastic", 0xFF4A7FA8, 0xFF3F6E92, 0xFF6E9FC4, G::none, 4.0, 0.5, 0.6, 0.0, 0.1},
      {"Custom", 0xFF808080, 0xFF606060, 0xFF909090, G::none, 4.0, 0.5, 0.5, 0.0, 0.5},
  }};
  return table;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

const MaterialAppearance& MaterialAppearance::forMaterial(app::MaterialType type) {
  return presets()[static_cast<std::size_t>(type)];
}

const MaterialAppearance& MaterialAppearance::sceneDefault() {
  static const MaterialAppearance value{"Pine", 0xFFD9B98C, 0xFFA87B4F, 0xFFEAD3A8, GrainType::linear,
                                        8.0,    0.7,        0.3,        0.0,        0.5};
  return value;
}

const MaterialAppearance& MaterialAppearance::fromMaterialName(std::string_view name) {
  const std::string n = lower(name);
  for (app::MaterialType type : app::kMaterialTypes) {
    const MaterialAppearance& preset = forMaterial(type);
    if (n.find(lower(preset.name)) != std::string::npos) return preset;
  }
  // Keywords are tried only after no preset name was found in the text. For instance "aluminium"
  // does not contain "aluminum", so it is "alu" that catches it.
  auto has = [&n](const char* word) { return n.find(word) != std::string::npos; };
  if (has("wood")) return forMaterial(app::MaterialType::oak);
  if (has("metal") || has("alu")) return forMaterial(app::MaterialType::aluminum);
  if (has("acrylic") || has("hdpe")) return forMaterial(app::MaterialType::plastic);
  return forMaterial(app::MaterialType::pine);
}

}  // namespace carvolane::render
