/*
 * Places markers on the screen for the job notes that have a usable box. stockBoxes shifts the
 * boxes into stock coordinates, markers projects them for the current view, and paint outlines the
 * result. Boxes stay matched to the notes by index throughout, which the highlight relies on.
 */
#include "domain/render_engine/note_layer.hpp"

#include <algorithm>
#include <cmath>

#include "domain/render_engine/projection.hpp"
#include "domain/render_engine/renderer.hpp"

namespace carvolane::render {

std::vector<std::optional<Rect>> NoteLayer::stockBoxes(const std::vector<JobNote>& notes,
                                                       const GeneratorSettings& settings) {
  const Material& m = settings.material;
  // With a centred origin on a stock 100 wide, a box from -10 to 10 moves to 40 to 60.
  const double ox = settings.originCenter ? m.width / 2 : 0.0;
  const double oy = settings.originCenter ? m.height / 2 : 0.0;
  std::vector<std::optional<Rect>> out;
  out.reserve(notes.size());
  for (const JobNote& n : notes) {
    const bool whole = n.minX == 0 && n.minY == 0 && n.maxX == 0 && n.maxY == 0;
    // Tested after the shift, so a sum that overflows is rejected along with NaN, which the
    // comparisons below would let through.
    const bool finite = std::isfinite(n.minX + ox) && std::isfinite(n.minY + oy) && std::isfinite(n.maxX + ox) &&
                        std::isfinite(n.maxY + oy);
    if (whole || !finite || n.minX > n.maxX || n.minY > n.maxY) {
      // An empty slot, where skipping would shift the rest, keeps index i pointing at note i.
      out.emplace_back(std::nullopt);
      continue;
    }
    out.emplace_back(Rect{n.minX + ox, n.minY + oy, n.maxX + ox, n.maxY + oy});
  }
  return out;
}

Argb NoteLayer::color(bool darkTheme) { return darkTheme ? 0xFFFFA726 : 0xFFE68A00; }

std::vector<NoteMarker> NoteLayer::markers(const Projector& projector) const {
  std::vector<NoteMarker> out;
  std::optional<NoteMarker> last;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    if (!boxes_[i]) continue;
    const Rect& b = *boxes_[i];
    // The box lies on the stock's top face; in 3D its corners project to a
    // quadrilateral, marked by the screen box around them.
    const Vec2 corners[4] = {projector.projectPoint(b.minX, b.minY, 0), projector.projectPoint(b.maxX, b.minY, 0),
                             projector.projectPoint(b.maxX, b.maxY, 0), projector.projectPoint(b.minX, b.maxY, 0)};
    Rect s{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Vec2& c : corners) {
      s.minX = std::min(s.minX, c.x);
      s.minY = std::min(s.minY, c.y);
      s.maxX = std::max(s.maxX, c.x);
      s.maxY = std::max(s.maxY, c.y);
    }
    if (!std::isfinite(s.minX) || !std::isfinite(s.minY) || !std::isfinite(s.maxX) || !std::isfinite(s.maxY)) continue;
    const double cx = (s.minX + s.maxX) / 2, cy = (s.minY + s.maxY) / 2;
    // A place 2 pixels wide gives 1 + 4 = 5, raised to 8, so a 16-pixel marker; one 40 wide gives
    // 24, so 48. Growing about the centre keeps the marker on its place.
    const double halfW = std::max((s.maxX - s.minX) / 2 + kMarginPx, kMinSidePx / 2);
    const double halfH = std::max((s.maxY - s.minY) / 2 + kMarginPx, kMinSidePx / 2);
    NoteMarker marker{i, Rect{cx - halfW, cy - halfH, cx + halfW, cy + halfH}, highlighted_ == i};
    // Held back until the loop ends; at most one index can match.
    if (marker.highlighted) {
      last = marker;
    } else {
      out.push_back(marker);
    }
  }
  if (last) out.push_back(*last);
  return out;
}

void NoteLayer::paint(AppRenderer& renderer, const Projector& projector, const FrameState&) {
  const Argb ink = color(dark_);
  // Markers are worked out anew on every paint, so they follow the projector without a cache to
  // invalidate.
  for (const NoteMarker& m : markers(projector)) {
    CanvasPath path;
    path.moveTo(m.screen.minX, m.screen.minY);
    path.lineTo(m.screen.maxX, m.screen.minY);
    path.lineTo(m.screen.maxX, m.screen.maxY);
    path.lineTo(m.screen.minX, m.screen.maxY);
    path.close();
    // A light fill makes the place read as one spot among the toolpath's
    // lines; the highlighted note's is stronger and its outline thicker.
    renderer.drawPath(path, withAlpha(ink, m.highlighted ? 0.3 : 0.12), ink, m.highlighted ? 3.0 : 2.0);
  }
}

}  // namespace carvolane::render
