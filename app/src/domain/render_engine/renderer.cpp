/*
 * Draws shapes on a canvas and passes recorded stock commands to a backend. The canvas is borrowed
 * between begin and end, and the shape methods do nothing outside that span. RenderGraph::execute
 * lets its passes queue commands first, then flushes them against the scene's resources.
 */
#include "domain/render_engine/renderer.hpp"

#include "domain/render_engine/scene.hpp"

namespace carvolane::render {

void RenderResourceManager::dispose() {
  for (auto& [id, resource] : resources) {
    // An entry may hold no resource; clearing the map afterwards means a second call disposes
    // nothing twice.
    if (resource) resource->dispose();
  }
  resources.clear();
}

MaterialState MaterialState::from(const MaterialAppearance& a) {
  // Values are matched by position, so this order must follow the members of MaterialState.
  return {a.baseColor,     a.darkColor,     a.lightColor,    a.grain,        a.grainScale,
          a.shadingParam1, a.shadingParam2, a.shadingParam3, a.shadingParam4};
}

void AppRenderer::begin(RenderCanvas* canvas) {
  canvas_ = canvas;
  if (backend_) backend_->bindCanvas(canvas);
  beginFrame();
}

void AppRenderer::end() {
  // Unbinding here keeps the backend from holding a canvas that may not outlive the frame.
  if (backend_) backend_->bindCanvas(nullptr);
  canvas_ = nullptr;
}

// Commands of other types are skipped, as are draws whose resource is not in the map. The backend
// receives the context alone, so two matching commands draw the representation twice.
void AppRenderer::flushCommandBuffer(const RenderContext& context, const ResourceMap& map) {
  for (const auto& command : commandBuffer_.commands()) {
    const auto* draw = dynamic_cast<const DrawHeightfieldCommand*>(command.get());
    if (!draw || !map.contains(draw->resource)) continue;
    if (backend_) backend_->drawRepresentation(context);
  }
}

// paint_ is shared by the shape methods, so they set its style and colour before drawing.
void AppRenderer::setFill(Argb color) {
  paint_.style = Paint::Style::fill;
  paint_.color = color;
}

void AppRenderer::setStroke(Argb color, double width) {
  paint_.style = Paint::Style::stroke;
  paint_.color = color;
  paint_.strokeWidth = width;
}

void AppRenderer::drawLine(Vec2 from, Vec2 to, Argb color, double width) {
  if (!canvas_) return;
  setStroke(color, width);
  canvas_->drawLine(from, to, paint_);
}

void AppRenderer::drawLines(std::span<const float> segments, Argb color, double width) {
  if (!canvas_ || segments.size() < 4) return;
  setStroke(color, width);
  // Rounds down to whole segments of four floats: 10 floats draw 8, two lines.
  canvas_->drawLines(segments.first(segments.size() / 4 * 4), paint_);
}

void AppRenderer::drawCircle(Vec2 centre, double radius, std::optional<Argb> fill, std::optional<Argb> stroke,
                             double strokeWidth) {
  if (!canvas_) return;
  // Fill goes first so that the stroke lies on top of its edge.
  if (fill) {
    setFill(*fill);
    canvas_->drawCircle(centre, radius, paint_);
  }
  if (stroke) {
    setStroke(*stroke, strokeWidth);
    canvas_->drawCircle(centre, radius, paint_);
  }
}

void AppRenderer::drawQuad(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, Argb fill, Argb stroke) {
  if (!canvas_) return;
  // The path object is reused between calls, so the previous quad must be cleared.
  path_.reset();
  path_.moveTo(p0.x, p0.y);
  path_.lineTo(p1.x, p1.y);
  path_.lineTo(p2.x, p2.y);
  path_.lineTo(p3.x, p3.y);
  path_.close();
  setFill(fill);
  canvas_->drawPath(path_, paint_);
  setStroke(stroke, 1);
  canvas_->drawPath(path_, paint_);
}

void AppRenderer::drawPath(const CanvasPath& path, std::optional<Argb> fill, std::optional<Argb> stroke,
                           double strokeWidth) {
  if (!canvas_) return;
  if (fill) {
    setFill(*fill);
    canvas_->drawPath(path, paint_);
  }
  if (stroke) {
    setStroke(*stroke, strokeWidth);
    canvas_->drawPath(path, paint_);
  }
}

void AppRenderer::drawLineMesh(const TriangleMesh& mesh) {
  if (!canvas_) return;
  // Uses its own paint, so a fill or stroke set earlier does not affect meshes.
  canvas_->drawMesh(mesh, meshPaint_);
}

void MaterialPass::record(AppRenderer& renderer) {
  // Queues the draw; nothing reaches the backend until flushCommandBuffer runs.
  renderer.submitCommand(std::make_unique<DrawHeightfieldCommand>(kStockResource));
}

void RenderGraph::execute(AppRenderer& renderer, const Scene& scene, const RenderContext& context) {
  renderer.beginFrame();
  // Passes record in list order, which is also the order their commands are drawn in.
  for (const auto& pass : passes) pass->record(renderer);
  renderer.flushCommandBuffer(context, scene.resources());
}

}  // namespace carvolane::render
