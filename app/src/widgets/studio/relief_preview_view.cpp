/*
 * Shows a relief's height grid as a mesh that can be turned and tilted, and draws still pictures
 * of such meshes offscreen. New inputs decide whether there is a mesh at all. Gestures change only
 * yaw and pitch and ask for a repaint, and the repaint projects the mesh for the current view and
 * draws it through OpenGL, or with QPainter if that fails. Zoom flows the other way: a pinch is
 * reported to the owner, who sets the new zoom. GPU buffers belong to one context and are given up
 * while that context is current.
 */
#include "widgets/studio/relief_preview_view.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QPinchGesture>
#include <QPolygonF>

#include "widgets/render_gl/canvas_backend.hpp"
#include "widgets/render_gl/gl_canvas.hpp"
#include "widgets/studio/studio_colors.hpp"

namespace carvolane::app {
namespace {

// Leaves out zoom and onZoom, since a change of those needs a repaint but no new mesh.
bool sameGrid(const ReliefPreviewViewInputs& a, const ReliefPreviewViewInputs& b) {
  return a.preview == b.preview && a.width == b.width && a.height == b.height && a.resolution == b.resolution;
}

// Draws `drawn` through the shared line-mesh program; false when the
// programs cannot be had in the current context.
bool drawWithGl(QPainter& painter, render::gl::LineMeshCache& cache, const render::TriangleMesh& drawn, double width,
                double height) {
  // Raw OpenGL work inside an active QPainter must stand between these two calls, so that the
  // painter flushes its own drawing first and restores its state afterwards.
  painter.beginNativePainting();
  const bool ready = render::gl::CanvasBackend::prepareForRender();
  painter.endNativePainting();
  if (!ready) return false;
  render::gl::GlCanvas canvas(painter, cache, width, height);
  canvas.drawMesh(drawn, render::Paint{});
  return true;
}

}  // namespace

// Fills triangles in index order, so later ones cover earlier ones; the mesh must already be
// sorted farthest first. One or two indices left over at the end are not drawn.
void paintTrianglesFlat(QPainter& painter, const render::TriangleMesh& mesh) {
  const auto indices = mesh.indices();
  const std::size_t vertices = mesh.vertexCount();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  QPolygonF triangle(3);
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    const std::size_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
    // An index outside the vertices ends the whole drawing, not just this triangle.
    if (a >= vertices || b >= vertices || c >= vertices) break;
    int channels[4] = {0, 0, 0, 0};
    for (std::size_t v : {a, b, c}) {
      const render::Argb colour = mesh.colors[v];
      channels[0] += int(render::alphaOf(colour));
      channels[1] += int(render::redOf(colour));
      channels[2] += int(render::greenOf(colour));
      channels[3] += int(render::blueOf(colour));
    }
    // Adding 1 before dividing by 3 rounds to the nearest value: 200 + 201 + 201 = 602 gives 603 /
    // 3 = 201, where plain division gives 200. Three times 255 still gives 255.
    const QColor mean((channels[1] + 1) / 3, (channels[2] + 1) / 3, (channels[3] + 1) / 3, (channels[0] + 1) / 3);
    triangle[0] = QPointF(mesh.positions[2 * a], mesh.positions[2 * a + 1]);
    triangle[1] = QPointF(mesh.positions[2 * b], mesh.positions[2 * b + 1]);
    triangle[2] = QPointF(mesh.positions[2 * c], mesh.positions[2 * c + 1]);
    // An outline in the same colour closes the hairline seams between
    // neighbours that aliased filling leaves.
    painter.setPen(QPen(mean, 0));
    painter.setBrush(mean);
    painter.drawPolygon(triangle);
  }
  painter.restore();
}

// ---- ReliefPreviewView ----

ReliefPreviewView::ReliefPreviewView(ReliefPreviewViewInputs inputs, QWidget* parent)
    : QOpenGLWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("relief-preview-view"));
  setMinimumSize(32, 32);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setCursor(Qt::OpenHandCursor);
  // Without this Qt sends no QGestureEvent for touch pinches to event().
  grabGesture(Qt::PinchGesture);
  rebuildMesh();
}

// Buffers go first, while the context still exists: the base class destroys it only after this
// body has run.
ReliefPreviewView::~ReliefPreviewView() {
  releaseGl();
  if (mesh_) mesh_->dispose();
}

void ReliefPreviewView::releaseGl() {
  if (!meshes_) return;
  if (context()) {
    // OpenGL objects can be deleted only with their context current.
    makeCurrent();
    meshes_.reset();
    doneCurrent();
  } else {
    meshes_.reset();
  }
}

// A grid that accepts() refuses leaves mesh_ null, and paintGL() then shows the bare background.
// meshBuilds_ counts only meshes really made.
void ReliefPreviewView::rebuildMesh() {
  if (mesh_) mesh_->dispose();
  mesh_.reset();
  if (ReliefPreviewMesh::accepts(inputs_.preview, inputs_.resolution, inputs_.width, inputs_.height)) {
    mesh_ = std::make_unique<ReliefPreviewMesh>(inputs_.preview, inputs_.resolution, inputs_.width, inputs_.height);
    ++meshBuilds_;
  }
  update();
}

void ReliefPreviewView::setInputs(ReliefPreviewViewInputs inputs) {
  // Compared before the move, which overwrites the old inputs.
  const bool rebuild = !sameGrid(inputs_, inputs);
  inputs_ = std::move(inputs);
  if (rebuild) {
    rebuildMesh();
  } else {
    update();
  }
}

// Never calls onZoom, so the owner can set the zoom from inside that callback without a loop.
void ReliefPreviewView::setZoom(double zoom) {
  if (inputs_.zoom == zoom) return;
  inputs_.zoom = zoom;
  update();
}

// Yaw may grow without limit, but pitch is clamped: from the start pitch 0.8, a drag of 150 pixels
// down adds 0.9 and is held at 1.4. Non-finite steps are refused because each drag adds to the
// last, so one NaN would stay for good.
void ReliefPreviewView::dragBy(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  yaw_ += dx * kYawPerPixel;
  pitch_ = std::clamp(pitch_ + dy * kPitchPerPixel, kMinPitch, kMaxPitch);
  update();
}

// The scales passed to updateScale() are totals since the gesture began, hence the starting value
// of 1. With `fromTrackpad` set, updateScale() does nothing until a left press or a touch pinch
// clears the flag.
void ReliefPreviewView::beginScale(bool fromTrackpad) {
  lastPinchScale_ = 1;
  trackpadGesture_ = fromTrackpad;
}

void ReliefPreviewView::updateScale(double scale, int pointers, double dx, double dy) {
  if (trackpadGesture_) return;
  if (pointers < 2) {
    dragBy(dx, dy);
    return;
  }
  // Turns the running total into a step: totals of 1.2 and then 1.5 are reported as 1.2 and 1.25.
  const double ratio = scale / lastPinchScale_;
  lastPinchScale_ = scale;
  // The owner zooms; this view only reports.
  if (std::isfinite(ratio) && ratio > 0 && ratio != 1 && inputs_.onZoom) inputs_.onZoom(ratio);
}

void ReliefPreviewView::initializeGL() {
  // Buffers belong to this context; a new context (reparenting) starts afresh.
  connect(
      context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { releaseGl(); }, Qt::DirectConnection);
  meshes_ = std::make_unique<render::gl::LineMeshCache>();
}

void ReliefPreviewView::paintGL() {
  // Declared before the painter, so on the early returns below the painter ends while its device
  // still exists.
  render::gl::WidgetFramebufferDevice device(*this);
  QPainter painter(&device);
  painter.fillRect(rect(), studioColors().previewBackground);
  if (!mesh_ || width() <= 0 || height() <= 0) return;
  const auto drawn = mesh_->project(width(), height(), yaw_, pitch_, inputs_.zoom);
  if (!drawn) return;
  // drewWithGl_ is not cleared when a later paint falls back to QPainter.
  if (meshes_ && drawWithGl(painter, *meshes_, *drawn, width(), height())) {
    drewWithGl_ = true;
  } else {
    paintTrianglesFlat(painter, *drawn);
  }
  painter.end();
  if (meshes_) meshes_->endFrame();
}

bool ReliefPreviewView::event(QEvent* event) {
  if (event->type() == QEvent::Gesture) {
    auto* gestures = static_cast<QGestureEvent*>(event);
    if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
      if (pinch->state() == Qt::GestureStarted) beginScale(false);
      // The starting event may already carry a scale, so it counts as an update too.
      if (pinch->state() == Qt::GestureStarted || pinch->state() == Qt::GestureUpdated) {
        updateScale(pinch->totalScaleFactor(), 2);
      }
      gestures->accept(pinch);
      return true;
    }
  }
  if (event->type() == QEvent::NativeGesture) {
    // Trackpad pinches and rotations are the surrounding viewport's.
    auto* native = static_cast<QNativeGestureEvent*>(event);
    if (native->gestureType() == Qt::BeginNativeGesture) beginScale(true);
    event->ignore();
    return false;
  }
  return QOpenGLWidget::event(event);
}

void ReliefPreviewView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // Lets the mouse drag again after a trackpad gesture has switched updateScale() off.
  trackpadGesture_ = false;
  lastDrag_ = event->position();
  setCursor(Qt::ClosedHandCursor);
}

void ReliefPreviewView::mouseMoveEvent(QMouseEvent* event) {
  // lastDrag_ is empty unless a left press began on this view.
  if (!lastDrag_ || !(event->buttons() & Qt::LeftButton)) {
    event->ignore();
    return;
  }
  const QPointF delta = event->position() - *lastDrag_;
  lastDrag_ = event->position();
  // One pointer makes updateScale() treat this as a drag; the step is measured from the previous
  // move, not from the press.
  updateScale(1, 1, delta.x(), delta.y());
}

void ReliefPreviewView::mouseReleaseEvent(QMouseEvent*) {
  lastDrag_.reset();
  setCursor(Qt::OpenHandCursor);
}

// ---- ReliefThumbnailRenderer ----

struct ReliefThumbnailRenderer::Cache {
  // Key, then width and height, so one key can hold pictures of several sizes. Grid and panel size
  // are not part of it: a relief that changes under the same key keeps its old picture until
  // clear().
  std::map<std::pair<QString, std::pair<int, int>>, QImage> images;
};

ReliefThumbnailRenderer::ReliefThumbnailRenderer() : cache_(std::make_unique<Cache>()) {}

ReliefThumbnailRenderer::~ReliefThumbnailRenderer() {
  if (context_ && surface_ && context_->makeCurrent(surface_.get())) context_->doneCurrent();
}

void ReliefThumbnailRenderer::clear() { cache_->images.clear(); }

std::size_t ReliefThumbnailRenderer::cachedCount() const { return cache_->images.size(); }

// Creates the context on first use. A failure is remembered, so later pictures go straight to the
// software path.
bool ReliefThumbnailRenderer::ensureContext() {
  if (contextFailed_) return false;
  if (context_) return true;
  auto context = std::make_unique<QOpenGLContext>();
  // In the application's share group, so the programs are the ones the
  // views already built.
  context->setShareContext(QOpenGLContext::globalShareContext());
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  context->setFormat(format);
  auto surface = std::make_unique<QOffscreenSurface>();
  surface->setFormat(format);
  surface->create();
  bool made = context->create();
  if (!made && context->shareContext()) {
    // A group of another profile cannot be joined; programs of our own then.
    context = std::make_unique<QOpenGLContext>();
    context->setFormat(format);
    made = context->create();
  }
  // Tried once before it is kept, so a non-null context_ has been current at least once with its
  // surface.
  if (!made || !surface->isValid() || !context->makeCurrent(surface.get())) {
    contextFailed_ = true;
    return false;
  }
  context->doneCurrent();
  context_ = std::move(context);
  surface_ = std::move(surface);
  return true;
}

QImage ReliefThumbnailRenderer::thumbnail(const QString& key, const ReliefPreview& preview, double width, double height,
                                          QSize size) {
  const auto at = std::make_pair(key, std::make_pair(size.width(), size.height()));
  if (auto found = cache_->images.find(at); found != cache_->images.end()) return found->second;
  QImage image = render(preview, width, height, size);
  // A null image is not kept, so the next request tries again.
  if (!image.isNull()) cache_->images.emplace(at, image);
  return image;
}

QImage ReliefThumbnailRenderer::render(const ReliefPreview& preview, double width, double height, QSize size) {
  // A thumbnail is small; a bad size must not allocate a huge picture.
  if (size.width() <= 0 || size.height() <= 0 || size.width() > 1024 || size.height() > 1024) return {};
  ReliefPreviewMesh mesh(preview, kResolution, width, height);
  const auto drawn =
      mesh.project(size.width(), size.height(), ReliefPreviewView::kStartYaw, ReliefPreviewView::kStartPitch, 1);
  if (!drawn) return {};
  if (ensureContext() && context_->makeCurrent(surface_.get())) {
    QImage image;
    {
      // This scope ends before doneCurrent(), because the framebuffer and the mesh cache free
      // their OpenGL objects on leaving it and need the context for that.
      QOpenGLFramebufferObjectFormat format;
      format.setSamples(4);
      QOpenGLFramebufferObject target(size, format);
      render::gl::LineMeshCache cache;
      bool drew = false;
      if (target.isValid() && target.bind()) {
        QOpenGLPaintDevice device(size);
        QPainter painter(&device);
        // Source mode writes the transparent pixels over whatever the buffer holds; blending them
        // with SourceOver would change nothing.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drew = drawWithGl(painter, cache, *drawn, size.width(), size.height());
        painter.end();
        target.release();
        if (drew) image = target.toImage();
      }
      cache.release();
    }
    // No context is current on this thread afterwards, so a caller using its own must make it
    // current again.
    context_->doneCurrent();
    if (!image.isNull()) {
      lastPath_ = "gl";
      return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
  }
  // Reached when the context, the framebuffer or the programs could not be had.
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintTrianglesFlat(painter, *drawn);
  painter.end();
  lastPath_ = "software";
  return image;
}

}  // namespace carvolane::app
