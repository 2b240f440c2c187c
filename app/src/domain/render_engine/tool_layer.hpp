#pragma once

// The cutter at its present position: a flat glyph seen from above, or a small
// shaded model of tool and holder once the 3D view is tilted.

#include <array>

#include "domain/render_engine/scene.hpp"
#include "types/settings.hpp"

namespace carvolane::render {

// The heights and radii of the drawn tool body, in millimetres.
struct ToolProfile {
  double flatHalfWidth = 0;  // chamfer tip
  double fluteLength = 0;
  double ballHeight = 0;  // ball nose: height of the ball part
  double shankRadius = 0;
  double holderLength = 0;
  double nutRadius = 0;
  static ToolProfile of(const Tool& tool, double radius);
};

class ToolLayer : public SceneLayer {
 public:
  ToolLayer(Positions positions, Argb fill, Argb stroke, Tool tool, bool is3D, bool darkTheme)
      : positions_(std::move(positions)),
        fill_(fill),
        stroke_(stroke),
        tool_(std::move(tool)),
        is3D_(is3D),
        dark_(darkTheme) {}
  void paint(AppRenderer& renderer, const Projector& projector, const FrameState& frame) override;

  Argb fillColor() const { return fill_; }
  Argb strokeColor() const { return stroke_; }
  const Tool& tool() const { return tool_; }
  bool is3D() const { return is3D_; }

 private:
  void paint2DTool(AppRenderer& r, const Projector& p, Vec2 tip, double x, double y, double z, double radius);
  void paint3DTool(AppRenderer& r, const Projector& p, Vec2 tip, double x, double y, double z, double radius);

  Positions positions_;
  Argb fill_, stroke_;
  Tool tool_;
  bool is3D_, dark_;
};

}  // namespace carvolane::render
