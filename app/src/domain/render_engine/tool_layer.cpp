/*
 * Draws the cutter at its present place in a frame, on top of what the projector maps to the
 * screen. The tip position comes from the frame or, for an axis the frame leaves out, from the
 * toolpath point of the current move. From there the work goes either to a flat glyph or to a
 * solid body built of rings stacked upwards from the tip, with proportions taken from the tool's
 * profile. Both measure how long one projected millimetre is at the tip, so the drawing follows
 * the zoom. Painting changes no member, so frames may come in any order.
 */
#include "domain/render_engine/tool_layer.hpp"

#include <algorithm>
#include <cmath>

#include "common/math_constants.hpp"

namespace carvolane::render {

namespace {

double screenDistance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Alpha is kept and each colour channel is scaled, rounded and held to 0..255, so a shade above 1
// cannot spill into the next channel. A channel of 200 at shade 0.75 becomes 150.
Argb shaded(Argb color, double shade) {
  auto ch = [shade](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::clamp(std::round(v * shade), 0.0, 255.0));
  };
  return argb(alphaOf(color), ch(redOf(color)), ch(greenOf(color)), ch(blueOf(color)));
}

}  // namespace

ToolProfile ToolProfile::of(const Tool& tool, double r) {
  ToolProfile p;
  const double angle = tool.angle.value_or(90.0);
  // The angle is the full angle of the tip, hence the half. The floor of 0.1 keeps the division
  // below finite for a very small angle. At 90 degrees the slope is 1, so a V-bit of radius 3 gets
  // a flute of 3 mm.
  const double g = std::max(std::tan(angle * kPi / 180.0 / 2), 0.1);
  const bool chamfer = tool.toolType == ToolType::chamfer;
  p.flatHalfWidth = chamfer ? tool.flatDiameter.value_or(0.0) / 2 : 0.0;
  if (tool.fluteLength) {
    p.fluteLength = *tool.fluteLength;
  } else if (tool.toolType == ToolType::vBit || chamfer) {
    p.fluteLength = std::clamp((r - p.flatHalfWidth) / g, 2.0, 30.0);
  } else {
    // Radius 1 gives the lower limit of 8 mm, radius 3 gives 18 mm and radius 6 the upper limit of
    // 30 mm.
    p.fluteLength = std::clamp(6 * r, 8.0, 30.0);
  }
  // At most half the flute, so that a straight part remains above the ball.
  p.ballHeight = std::min(r, p.fluteLength / 2);
  // Without a stated shaft, a cutter up to 6.35 mm across gets a shaft of its own diameter and a
  // wider one gets 6.35 mm.
  const double shaft = tool.shaftDiameter ? *tool.shaftDiameter : (r > 3.175 ? 6.35 : 2 * r);
  p.shankRadius = std::max(shaft / 2, 0.5);
  p.holderLength = std::max(12.0, 2.5 * p.shankRadius);
  p.nutRadius = std::max(6.0, 1.8 * p.shankRadius);
  return p;
}

void ToolLayer::paint(AppRenderer& renderer, const Projector& projector, const FrameState& frame) {
  const std::vector<float>& pos = *positions_;
  const std::int64_t n = static_cast<std::int64_t>(pos.size() / 3);
  // This must come before the clamp below, whose upper bound would be -1 for an empty path.
  if (n == 0) return;
  const auto move = static_cast<std::size_t>(std::clamp<std::int64_t>(frame.moveIndex, 0, n - 1));
  const double x = frame.toolX.value_or(pos[3 * move]);
  const double y = frame.toolY.value_or(pos[3 * move + 1]);
  const double z = frame.toolZ.value_or(pos[3 * move + 2]);
  const Vec2 p = projector.projectPoint(x, y, z);
  const Vec2 q = projector.projectPoint(x, y, z + 10);
  const double radius = std::max(tool_.diameter / 2, 0.5);
  // The second point lies 10 mm above the tip. When both fall on nearly the same spot, the view is
  // along the tool's axis and a solid body would collapse into its own outline, so the flat glyph
  // is used.
  if (is3D_ && screenDistance(p, q) > 0.8) {
    paint3DTool(renderer, projector, p, x, y, z, radius);
  } else {
    paint2DTool(renderer, projector, p, x, y, z, radius);
  }
}

void ToolLayer::paint2DTool(AppRenderer& r, const Projector& proj, Vec2 p, double x, double y, double z,
                            double radius) {
  // Screen length of 1 mm along x, times the radius: at 4 pixels per mm a radius of 3 gives 12.
  // The floor of 3 keeps the glyph visible when zoomed far out.
  const double e = std::max(screenDistance(p, proj.projectPoint(x + 1, y, z)) * radius, 3.0);
  r.drawCircle(p, e, withAlpha(fill_, dark_ ? 0.22 : 0.15), stroke_, 1.5);
  if (e > 8) {
    r.drawCircle(p, 0.88 * e, std::nullopt, withAlpha(stroke_, 0.4), 0.8);
    r.drawCircle(p, 0.45 * e, withAlpha(stroke_, 0.08), withAlpha(stroke_, 0.35), 0.8);
  }
  CanvasPath flutes;
  for (double a : {0.0, kPi}) {
    flutes.reset();
    flutes.moveTo(p.x, p.y);
    // The control point lies half a radian before the end point, which bends the line. The second
    // pass is turned by half a circle, so the two form an S through the centre.
    flutes.quadraticTo(p.x + 0.6 * 0.95 * e * std::cos(a - 0.5), p.y + 0.6 * 0.95 * e * std::sin(a - 0.5),
                       p.x + 0.95 * e * std::cos(a), p.y + 0.95 * e * std::sin(a));
    r.drawPath(flutes, std::nullopt, withAlpha(stroke_, 0.85), 1.2);
  }
  const double f = std::max(6 + e, 10.0);
  const Argb hair = withAlpha(stroke_, 0.8);
  r.drawLine({p.x - f, p.y}, {p.x + f, p.y}, hair, 0.9);
  r.drawLine({p.x, p.y - f}, {p.x, p.y + f}, hair, 0.9);
  r.drawCircle(p, 1.5, dark_ ? kWhite : kBlack);
  if (e > 10) {
    const double rr = e + 4;
    const bool reverse = tool_.spindleReverse;
    const double s = reverse ? -0.2 : 0.2;
    const double w = reverse ? -1.0 : 1.0;
    const Argb arrow = withAlpha(stroke_, 0.65);
    CanvasPath arc;
    arc.arc(p.x, p.y, rr, s, w);
    r.drawPath(arc, std::nullopt, arrow, 1);
    const Vec2 t{p.x + rr * std::cos(s + w), p.y + rr * std::sin(s + w)};
    // The arc's direction at its end is a quarter turn from the radius, towards the side the sweep
    // runs to. The two back corners of the arrow head are set from this heading.
    const double m = reverse ? s + w - kPi / 2 : s + w + kPi / 2;
    CanvasPath head;
    head.moveTo(t.x, t.y);
    head.lineTo(t.x - 4 * std::cos(m - 0.5), t.y - 4 * std::sin(m - 0.5));
    head.lineTo(t.x - 4 * std::cos(m + 0.5), t.y - 4 * std::sin(m + 0.5));
    head.close();
    r.drawPath(head, arrow);
  }
}

void ToolLayer::paint3DTool(AppRenderer& r, const Projector& proj, Vec2 p, double x, double y, double z,
                            double radius) {
  const ToolProfile prof = ToolProfile::of(tool_, radius);
  const double t = std::max(screenDistance(p, proj.projectPoint(x + 1, y, z)) * radius, 2.5);
  r.drawCircle(p, t, withAlpha(stroke_, 0.18), stroke_, 1.2);
  r.drawLine({p.x - 4, p.y}, {p.x + 4, p.y}, stroke_, 1);
  r.drawLine({p.x, p.y - 4}, {p.x, p.y + 4}, stroke_, 1);

  // Every ring starts at the same angle, so points of equal index on two rings lie above each
  // other and can be joined into a face.
  auto ring = [&](double h, double rad) {
    std::array<Vec2, 12> pts;
    for (int k = 0; k < 12; ++k) {
      const double a = 2 * kPi * k / 12;
      pts[k] = proj.projectPoint(x + rad * std::cos(a), y + rad * std::sin(a), h);
    }
    return pts;
  };
  CanvasPath path;
  auto drawSegment = [&](double z0, double r0, double z1, double r1, Argb fill, Argb edge, bool spiral) {
    const auto ring0 = ring(z0, r0), ring1 = ring(z1, r1);
    for (int k = 0; k < 12; ++k) {
      const int k1 = (k + 1) % 12;
      // Uses the angle of the middle of the face against a fixed direction of 0.7 radians around
      // the tool. The result lies between 0.5 and 1, and does not change as the camera turns.
      const double shade = std::clamp(std::cos((k + 0.5) * kPi / 6 - 0.7), -1.0, 1.0) * 0.25 + 0.75;
      path.reset();
      path.moveTo(ring0[k].x, ring0[k].y);
      path.lineTo(ring0[k1].x, ring0[k1].y);
      path.lineTo(ring1[k1].x, ring1[k1].y);
      path.lineTo(ring1[k].x, ring1[k].y);
      path.close();
      // drawQuad would outline at 1 px; the faces want a finer edge.
      r.drawPath(path, shaded(fill, shade), withAlpha(edge, 0.35), 0.6);
    }
    for (const auto* rg : {&ring0, &ring1}) {
      path.reset();
      path.moveTo((*rg)[0].x, (*rg)[0].y);
      for (int k = 1; k < 12; ++k) path.lineTo((*rg)[k].x, (*rg)[k].y);
      path.close();
      r.drawPath(path, std::nullopt, withAlpha(edge, 0.6), 0.8);
    }
    if (!spiral) return;
    // Two lines half a turn apart, each making 0.8 of a turn. Their radius moves from r0 to r1
    // with the height, which keeps them on the surface of a cone too.
    for (int j = 0; j < 2; ++j) {
      path.reset();
      for (int k = 0; k <= 10; ++k) {
        const double a = (k / 10.0) * 1.6 * kPi + j * kPi;
        const double rad = r0 + (r1 - r0) * k / 10.0;
        const double h = z0 + (z1 - z0) * k / 10.0;
        const Vec2 pt = proj.projectPoint(x + rad * std::cos(a), y + rad * std::sin(a), h);
        if (k == 0) path.moveTo(pt.x, pt.y);
        else path.lineTo(pt.x, pt.y);
      }
      r.drawPath(path, std::nullopt, 0xFFE2E8F0u, 1.4);
    }
  };

  const Argb flute = dark_ ? 0xFF64748Bu : 0xFF78909Cu;
  const Argb cutEdge = 0xFFCBD5E1u;
  const double L = prof.fluteLength;
  const double top = z + L;
  switch (tool_.toolType) {
    case ToolType::taperedBallNose: {
      const double a = tool_.cornerRadius.value_or(radius);
      const double theta = tool_.angle.value_or(0.0) * kPi / 180.0;
      // The height at which the tip ball passes into the taper without a step. With a = 1 and 30
      // degrees, b is 0.5, and both formulas below give a radius of 0.866 there.
      const double b = a * (1 - std::sin(theta));
      auto radiusAt = [&](double h) {
        if (h < b) return std::sqrt(std::max(0.0, a * a - (a - h) * (a - h)));
        return std::min(radius, a * std::cos(theta) + (h - b) * std::tan(theta));
      };
      for (int i = 0; i < 24; ++i) {
        // Thin slices approximate the curve. They are drawn without spirals, since each slice
        // would start its own.
        const double h0 = i * L / 24, h1 = (i + 1) * L / 24;
        drawSegment(z + h0, radiusAt(h0), z + h1, radiusAt(h1), flute, cutEdge, false);
      }
      break;
    }
    case ToolType::ballNose: {
      const double ball = prof.ballHeight;
      drawSegment(z, 0.01, z + ball, radius, flute, cutEdge, true);
      drawSegment(z + ball, radius, top, radius, flute, cutEdge, true);
      break;
    }
    case ToolType::vBit: drawSegment(z, 0.01, top, radius, flute, cutEdge, true); break;
    // The floor leaves a chamfer tool without a flat a small but visible tip.
    case ToolType::chamfer: drawSegment(z, std::max(prof.flatHalfWidth, 0.2), top, radius, flute, cutEdge, true); break;
    default: drawSegment(z, radius, top, radius, flute, cutEdge, true); break;
  }
  const double s = prof.shankRadius, H = prof.holderLength, N = prof.nutRadius;
  // The parts share their end heights, so a change to one height moves all that is above it. They
  // are drawn from the bottom up, later ones over earlier ones.
  const double shankTop = top + 1.8 + H;
  drawSegment(top, radius, top + 1.8, s, flute, 0xFF94A3B8u, false);
  drawSegment(top + 1.8, s, shankTop, s, dark_ ? 0xFF94A3B8u : 0xFFB0BEC5u, 0xFFE2E8F0u, false);
  const Argb holder = dark_ ? 0xFF1E293Bu : 0xFF37474Fu;
  drawSegment(shankTop, s + 1, shankTop + 2, N, holder, 0xFF64748Bu, false);
  drawSegment(shankTop + 2, N, shankTop + 12, N, holder, 0xFF64748Bu, false);
  drawSegment(shankTop + 12, N + 2.5, shankTop + 20, N + 2.5, dark_ ? 0xFF475569u : 0xFF90A4AEu, 0xFF94A3B8u, false);
}

}  // namespace carvolane::render
