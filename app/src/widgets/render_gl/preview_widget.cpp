/*
 * Paints one scene in three steps on a single QPainter: static layers, then the shaded stock and
 * tool through raw OpenGL, then the dynamic layers if there is no simulation frame. setScene swaps
 * the scene and resets the camera, and paintGL fits that camera lazily because the viewport size
 * is first known there. The mesh cache exists between initializeGL and releaseGl, and painting
 * stops at the background while it or the scene is absent.
 */
#include "widgets/render_gl/preview_widget.hpp"

#include <QOpenGLContext>
#include <QPainter>

#include "domain/render_engine/scene.hpp"
#include "widgets/render_gl/canvas_backend.hpp"
#include "widgets/render_gl/gl_canvas.hpp"

namespace carvolane::render::gl {

PreviewGlWidget::PreviewGlWidget(QWidget* parent) : QOpenGLWidget(parent) {}

PreviewGlWidget::~PreviewGlWidget() {
  releaseGl();
  if (scene_) scene_->dispose();
}

// Freeing GL buffers needs their context to be current, hence the makeCurrent around the reset. A
// widget that was never shown has no context and therefore no meshes either.
void PreviewGlWidget::releaseGl() {
  if (!context()) return;
  makeCurrent();
  meshes_.reset();
  doneCurrent();
}

void PreviewGlWidget::setScene(std::shared_ptr<Scene> scene, app::ViewMode mode, bool darkMode) {
  // Setting the same scene again, for instance in another view mode, must not dispose it, so
  // identity is checked first.
  if (scene_ && scene_ != scene) scene_->dispose();
  scene_ = std::move(scene);
  mode_ = mode;
  dark_ = darkMode;
  camera_ = Camera{};
  update();
}

void PreviewGlWidget::setToolVisible(bool visible) {
  toolVisible_ = visible;
  update();
}

void PreviewGlWidget::initializeGL() {
  const QSurfaceFormat f = context()->format();
  // The pair compares major version first, so 4.0 passes although its minor number is below 3.
  // OpenGL ES gives false whatever its version.
  core_ = !context()->isOpenGLES() && f.version() >= qMakePair(3, 3);
  // Mesh buffers belong to this context; a new context (reparenting) starts afresh.
  connect(
      context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { releaseGl(); }, Qt::DirectConnection);
  meshes_ = std::make_unique<LineMeshCache>();
}

void PreviewGlWidget::paintGL() {
  WidgetFramebufferDevice device(*this);
  QPainter painter(&device);
  painter.fillRect(rect(), dark_ ? QColor(0x1E, 0x1F, 0x22) : QColor(0xF3, 0xF4, 0xF6));
  if (!scene_ || !meshes_) return;
  const double w = width(), h = height();
  camera_.setViewport(w, h);
  // Runs on the first paint after setScene, which left an unfitted camera behind. Later paints
  // keep whatever view the camera was given since.
  if (!camera_.isFitted()) {
    camera_.fitBounds(scene_->minX(), scene_->minY(), scene_->maxX(), scene_->maxY(), false);
    if (app::isThreeD(mode_)) camera_.set3DDefaultOrientation(false);
  }
  projector_.devicePixelRatio = devicePixelRatioF();
  GlCanvas canvas(painter, *meshes_, w, h);
  AppRenderer renderer(&scene_->backend());
  renderer.begin(&canvas);
  FrameState all;
  all.moveIndex = static_cast<std::int64_t>(scene_->moveCount());
  scene_->paintLayers(scene_->staticLayers(), renderer, projector_, camera_, all);
  const bool shaded = scene_->isRenderView() || scene_->currentFrame();
  if (shaded) {
    RenderContext context = makeRenderContext(camera_, *scene_, w, h, dark_);
    // Without a tool state the context describes the stock alone.
    if (!toolVisible_) context.toolState.reset();
    RenderGraph graph;
    graph.passes.push_back(std::make_unique<MaterialPass>());
    painter.beginNativePainting();
    graph.execute(renderer, *scene_, context);
    painter.endNativePainting();
  }
  // A render view without a frame gets both the shaded stock and these layers; with a frame the
  // shaded pass stands in for them.
  if (!scene_->currentFrame()) {
    FrameState frame;
    frame.moveIndex = all.moveIndex;
    scene_->paintLayers(scene_->dynamicLayers(), renderer, projector_, camera_, frame);
  }
  renderer.end();
  painter.end();
  meshes_->endFrame();
}

}  // namespace carvolane::render::gl
