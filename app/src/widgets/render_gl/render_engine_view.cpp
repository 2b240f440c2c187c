/*
 * Shows a scene as a stack of pictures and turns mouse, touch and wheel input into gestures.
 * Static layers and overlays are drawn into offscreen images and reused, while the stock, tool and
 * dynamic layers are painted every time. setInputs compares the new inputs with the stored picture
 * keys and asks for a repaint when they differ; paintGL then redraws stale images and composes the
 * stack. Listeners on the camera, the layers and the scene's revisions also ask for repaints.
 * Camera moves that setInputs decides on are mostly put off with afterFrame, and GL objects live
 * no longer than their context.
 */
#include "widgets/render_gl/render_engine_view.hpp"

#include <algorithm>
#include <cmath>

#include <qcoro/qcorotimer.h>
#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QtMath>

#include "domain/render_engine/layers.hpp"
#include "widgets/render_gl/canvas_backend.hpp"
#include "widgets/render_gl/gl_canvas.hpp"
#include "widgets/render_gl/render_context.hpp"

namespace carvolane::render {

namespace {

QColor background(bool dark) { return dark ? QColor(0x1E, 0x1F, 0x22) : QColor(0xF3, 0xF4, 0xF6); }
const QColor kSelection(0xFF, 0xA0, 0x00);

Vec2 vec(QPointF p) { return {p.x(), p.y()}; }

int buttonMask(Qt::MouseButtons b) {
  return (b & Qt::LeftButton ? kPrimaryButton : 0) | (b & Qt::RightButton ? kSecondaryButton : 0) |
         (b & Qt::MiddleButton ? kMiddleButton : 0);
}

}  // namespace

// The camera is borrowed: the destructor still removes its listener from it, so it must outlive
// the view.
RenderEngineView::RenderEngineView(Camera* camera, QWidget* parent) : QOpenGLWidget(parent), camera_(camera) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  setMouseTracking(false);
  setFocusPolicy(Qt::StrongFocus);
  gestures_.setCamera(camera_);
  tapTimer_.setSingleShot(true);
  connect(&tapTimer_, &QTimer::timeout, this, [this] { gestures_.tap(vec(pendingTap_)); });
  motionRest_.setSingleShot(true);
  motionRest_.setInterval(kMotionRestMs);
  // Each change during motion restarts this timer, so it fires kMotionRestMs after the last one.
  connect(&motionRest_, &QTimer::timeout, this, [this] {
    inMotion_ = false;
    update();  // the stock in full again
  });
  cameraListener_ = camera_->addListener([this] {
    noteChange();
    update();
  });
}

RenderEngineView::~RenderEngineView() {
  // The listeners capture this view, so they are removed before anything they touch goes away. The
  // resource listener exists only once a first scene was shown, hence the check on shown_.
  camera_->removeListener(cameraListener_);
  detachScene();
  if (shown_) gl::CanvasBackend::resourceRevision().removeListener(resourceListener_);
  if (staticRenderer_) staticRenderer_->resources.dispose();
  if (dynamicRenderer_) dynamicRenderer_->resources.dispose();
  releaseGl();
  // The base class destroys the context after this body: nothing of ours may run then.
  QObject::disconnect(contextGone_);
}

// Called by the destructor and when the context is about to be destroyed. Mesh buffers and
// framebuffers can be freed only with their context current. Marking the pictures invalid keeps
// drawPicture from using them and makes the next paint draw them again.
void RenderEngineView::releaseGl() {
  if (!context()) return;
  makeCurrent();
  staticMeshes_.reset();
  overlayMeshes_.reset();
  dynamicMeshes_.reset();
  for (CachedPicture* picture : {&staticPicture_, &overlayPicture_}) {
    picture->target.reset();
    picture->resolved.reset();
    picture->valid = false;
  }
  doneCurrent();
}

BackendFactory RenderEngineView::backendFactory() { return gl::canvasBackendFactory(this); }

void RenderEngineView::setCallbacks(RenderViewCallbacks callbacks) { gestures_.setCallbacks(std::move(callbacks)); }

// Runs the step from the event loop once the current call has returned. It is dropped, not
// postponed, if the view is hidden or gone by then. The inputs may have changed in between, so
// steps that need the scene look it up again in inputs_.
void RenderEngineView::afterFrame(std::function<void()> step) {
  QPointer<RenderEngineView> self(this);
  QTimer::singleShot(0, this, [self, step = std::move(step)] {
    if (self && self->isVisible()) step();
  });
}

void RenderEngineView::detachScene() {
  for (auto& [layer, id] : staticLayerListeners_) layer->removeListener(id);
  staticLayerListeners_.clear();
  // The scene is held weakly here; if it no longer exists, its revisions went with it and have no
  // listeners left to remove.
  if (auto scene = listenedScene_.lock()) {
    scene->frameRevision().removeListener(frameListener_);
    scene->detailRevision().removeListener(detailListener_);
  }
  listenedScene_.reset();
}

void RenderEngineView::attachScene(const std::shared_ptr<Scene>& scene) {
  detachScene();
  if (!scene) return;
  for (const auto& layer : scene->staticLayers()) {
    // Layers that are not Observable cannot report changes. The flag is needed because the static
    // picture's key does not cover a layer's content, so a repaint alone would reuse the old
    // image.
    if (auto* observable = dynamic_cast<Observable*>(layer.get())) {
      const auto id = observable->addListener([this] {
        staticLayersChanged_ = true;
        update();
      });
      staticLayerListeners_.emplace_back(observable, id);
    }
  }
  frameListener_ = scene->frameRevision().addListener([this] {
    noteChange();
    update();
  });
  // A new detail level asks for a repaint but is not counted as motion, unlike a new frame.
  detailListener_ = scene->detailRevision().addListener([this] { update(); });
  listenedScene_ = scene;
}

void RenderEngineView::noteChange() {
  // A drag moves the camera from its first step on; otherwise a single change
  // (a click on a control, one wheel notch) is drawn in full at once.
  if (dragging_ || (lastChange_.isValid() && lastChange_.elapsed() < kMotionGapMs)) inMotion_ = true;
  // The gap is measured from the latest change, so a steady stream of changes keeps the view in
  // motion however long it lasts.
  lastChange_.start();
  if (inMotion_) motionRest_.start();
}

void RenderEngineView::prepareRenderResourcesIfNeeded() {
  if (inputs_.viewMode != app::ViewMode::view3DRender) return;
  prepareForRender();
}

void RenderEngineView::onRenderResourcesChanged() {
  if (isVisible() && inputs_.viewMode == app::ViewMode::view3DRender) update();
}

// Takes over the inputs, then brings camera and renderers into line, and finally decides whether a
// repaint is needed. The order matters: listeners and renderers must fit the new scene before the
// keys are compared.
void RenderEngineView::setInputs(RenderEngineViewInputs next) {
  // The previous inputs keep the old scene alive until this call returns, so attachScene can still
  // unregister from it.
  RenderEngineViewInputs previous = std::exchange(inputs_, std::move(next));
  // Missing lists become empty ones, so painting can dereference them without a check.
  if (!inputs_.overlayLayers) inputs_.overlayLayers = std::make_shared<const LayerList>();
  if (!inputs_.highlightedCurve) inputs_.highlightedCurve = std::make_shared<const std::vector<Vec2>>();
  if (!inputs_.regionSelectedPaths) {
    inputs_.regionSelectedPaths = std::make_shared<const std::vector<std::vector<Vec2>>>();
  }
  Scene* scene = inputs_.scene.get();
  const bool is3D = app::isThreeD(inputs_.viewMode);
  gestures_.setThreeD(is3D);
  gestures_.setRegionSelectionActive(inputs_.regionSelectionActive);
  if (scene) gestures_.setStock({scene->minX(), scene->minY(), scene->maxX(), scene->maxY()}, scene->thickness());
  if (inputs_.regionSelectionActive) {
    setCursor(Qt::CrossCursor);
  } else {
    unsetCursor();
  }
  // Without a scene the next paint fills the background and stops.
  if (!scene) {
    detachScene();
    update();
    return;
  }
  if (previous.scene != inputs_.scene) attachScene(inputs_.scene);

  // The first scene sets up what later calls only adjust: the renderers, the stock size to compare
  // with and the resource listener. It returns before the keys are compared, since a repaint is
  // needed in any case.
  if (!shown_) {
    shown_ = true;
    backend_ = &scene->backend();
    staticRenderer_ = std::make_unique<AppRenderer>(backend_);
    dynamicRenderer_ = std::make_unique<AppRenderer>(backend_);
    fittedStockMaxX_ = scene->maxX();
    fittedStockMaxY_ = scene->maxY();
    resourceListener_ = gl::CanvasBackend::resourceRevision().addListener([this] { onRenderResourcesChanged(); });
    prepareRenderResourcesIfNeeded();
    if (is3D) {
      afterFrame([this] { camera_->set3DDefaultOrientation(); });
    } else {
      camera_->resetOrientation(false);
    }
    update();
    return;
  }

  // 1. A new backend gets renderers of its own.
  if (&scene->backend() != backend_) {
    staticRenderer_->resources.dispose();
    dynamicRenderer_->resources.dispose();
    backend_ = &scene->backend();
    staticRenderer_ = std::make_unique<AppRenderer>(backend_);
    dynamicRenderer_ = std::make_unique<AppRenderer>(backend_);
  }
  // 2. The camera follows the view mode.
  if (previous.viewMode != inputs_.viewMode) {
    prepareRenderResourcesIfNeeded();
    const bool was3D = app::isThreeD(previous.viewMode);
    // Any change into a 2D mode resets the orientation now and again after the frame. A change
    // between two 3D modes leaves it as it is.
    if (!is3D) {
      camera_->resetOrientation(false);
      afterFrame([this] {
        camera_->resetOrientation();
        if (!camera_->isFitted() && inputs_.scene) {
          const Scene& s = *inputs_.scene;
          camera_->fitBounds(s.minX(), s.minY(), s.maxX(), s.maxY());
        }
      });
    } else if (!was3D) {
      afterFrame([this] { camera_->set3DDefaultOrientation(); });
    }
  }
  // 3. A new stock size refits the camera.
  if (camera_->isFitted() && (scene->maxX() != fittedStockMaxX_ || scene->maxY() != fittedStockMaxY_)) {
    // The size is recorded only while the camera is fitted, so a change that arrives earlier still
    // counts as new once the camera has been fitted. Thickness alone does not trigger a refit.
    fittedStockMaxX_ = scene->maxX();
    fittedStockMaxY_ = scene->maxY();
    follow_.restart();
    afterFrame([this] {
      if (!inputs_.scene) return;
      const Scene& s = *inputs_.scene;
      camera_->fitStock(s.minX(), s.minY(), s.maxX(), s.maxY(), s.thickness(), app::isThreeD(inputs_.viewMode));
    });
  }
  // 4. Follow-tool.
  const FollowStep step = follow_.update(inputs_.followTool, previous.frameState, inputs_.frameState, *camera_,
                                         scene->positions(), scene->moveCount());
  // A target that is not finite is dropped before it can reach the camera. The step is captured by
  // value because it is applied after this function has returned.
  if (step.kind != FollowStep::Kind::none && std::isfinite(step.x) && std::isfinite(step.y)) {
    afterFrame([this, step] { FollowTool::apply(step, *camera_); });
  }

  // Repaint only when a picture's inputs moved.
  const FrameState shown = pictureFrameState(*scene, inputs_.frameState);
  // The static picture depends on the active chunk, not on the exact move, so playback inside one
  // chunk can keep reusing the image.
  const std::size_t active = activeChunkIndex(scene->chunks(), shown.moveIndex);
  const StaticPictureKey sk{scene, active, camera_, is3D};
  DynamicPictureKey dk{
      scene,       shown.moveIndex, shown.toolX,
      shown.toolY, shown.toolZ,     camera_,
      is3D,        inputs_.dark,    RenderStateKey::of(*scene, gl::CanvasBackend::resourceRevision().value())};
  // No overlays have no picture: any empty list is as good as another.
  const OverlayPictureKey ok = inputs_.overlayLayers->empty()
                                   ? OverlayPictureKey{}
                                   : OverlayPictureKey{scene, camera_, is3D, inputs_.overlayLayers.get()};
  // The lists are identified by address, so a changed selection has to arrive as a new list.
  const RegionPictureKey rk{inputs_.regionStart, inputs_.regionEnd, inputs_.regionSelectedPaths.get(),
                            inputs_.highlightedCurve.get(), inputs_.dark};
  const bool regionShown = inputs_.regionSelectionActive || !inputs_.highlightedCurve->empty();
  // The very first inputs may still hold a null curve, because the empty lists above are filled in
  // for the new inputs only.
  const bool regionWasShown =
      previous.regionSelectionActive || (previous.highlightedCurve && !previous.highlightedCurve->empty());
  if (!(sk == staticKey_) || !(dk == dynamicKey_) || !(ok == overlayKey_) ||
      ((regionShown || regionWasShown) && !(rk == regionKey_)) || regionShown != regionWasShown ||
      previous.dark != inputs_.dark) {
    update();
  }
  // Only these two keys are stored here, as nothing is cached for them. The static and overlay
  // keys are stored by paintGL after it has drawn their pictures; storing them here would make it
  // take the old images for current.
  dynamicKey_ = std::move(dk);
  regionKey_ = rk;
}

// ---- Readiness ----

bool RenderEngineView::programsReady() const { return programsLoaded_ || gl::CanvasBackend::hasDrawnShaderFrame(); }

bool RenderEngineView::firstShaderDrawDone() { return gl::CanvasBackend::hasDrawnShaderFrame(); }

QCoro::Task<Status> RenderEngineView::prepareForRender() {
  // Success is remembered and later calls return at once; a failure is not, so the next call tries
  // again.
  if (programsLoaded_) co_return ok_status();
  if (!context() || !context()->isValid()) {
    // Not shown yet: the first paint makes the context; wait for it.
    QPointer<RenderEngineView> self(this);
    // Waits up to 50 turns of 20 ms, about one second. The view can be destroyed during each wait,
    // so self is tested before any member is touched.
    for (int i = 0; i < 50 && self && (!context() || !context()->isValid()); ++i) {
      QTimer turn;
      turn.setSingleShot(true);
      turn.start(20);
      co_await turn;
    }
    if (!self) co_return fail("the render view went away");
    if (!context() || !context()->isValid()) co_return fail("the render view has no OpenGL context");
  }
  makeCurrent();
  const bool loaded = gl::CanvasBackend::prepareForRender();
  doneCurrent();
  if (!loaded) {
    const std::string why = gl::CanvasBackend::lastShaderFailure();
    co_return fail(why.empty() ? std::string("the shader programs could not be loaded") : why);
  }
  programsLoaded_ = true;
  co_return ok_status();
}

QCoro::Task<void> RenderEngineView::nextShaderDraw() { return gl::CanvasBackend::nextShaderDraw(); }

QCoro::Task<void> RenderEngineView::waitForRasterIdle() { return gl::CanvasBackend::waitForRasterIdle(); }

// ---- Painting ----

void RenderEngineView::initializeGL() {
  const QSurfaceFormat f = context()->format();
  core_ = !context()->isOpenGLES() && f.version() >= qMakePair(3, 3);
  // The handle is kept so that a new context replaces the old connection and the destructor can
  // cut it before the base class destroys the context.
  QObject::disconnect(contextGone_);
  contextGone_ = connect(
      context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { releaseGl(); }, Qt::DirectConnection);
  // Three caches, because each picture ends its mesh frame at its own pace: the dynamic one on
  // every paint, the others only after a redraw.
  staticMeshes_ = std::make_unique<gl::LineMeshCache>();
  overlayMeshes_ = std::make_unique<gl::LineMeshCache>();
  dynamicMeshes_ = std::make_unique<gl::LineMeshCache>();
  staticPicture_ = {};
  overlayPicture_ = {};
}

// Complements the picture keys: a key says what is drawn, this says whether the size, camera
// position and theme of the image still match.
bool RenderEngineView::pictureStale(const CachedPicture& picture, QSize pixels) const {
  return !picture.valid || picture.pixels != pixels || picture.cameraRevision != camera_->revision() ||
         picture.dark != inputs_.dark;
}

// Draws into an offscreen target and reads the result back as an image. The target is allocated
// again only when the size changes or the context was lost; otherwise it is cleared and reused.
void RenderEngineView::renderPicture(CachedPicture& picture, QSize pixels, const std::function<void(QPainter&)>& draw) {
  if (!picture.target || picture.pixels != pixels) {
    // As many samples as the widget's own surface, so cached lines are as smooth as drawn ones.
    QOpenGLFramebufferObjectFormat fboFormat;
    // QPainter uses the stencil buffer to fill paths on an OpenGL device.
    fboFormat.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    fboFormat.setSamples(std::max(0, format().samples()));
    picture.target = std::make_unique<QOpenGLFramebufferObject>(pixels, fboFormat);
    picture.resolved = fboFormat.samples() > 0 ? std::make_unique<QOpenGLFramebufferObject>(pixels) : nullptr;
  }
  auto* f = context()->functions();
  picture.target->bind();
  f->glViewport(0, 0, pixels.width(), pixels.height());
  // Cleared to transparent, because the image is later laid over the background or, for overlays,
  // over the stock.
  f->glClearColor(0, 0, 0, 0);
  f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  {
    // The inner scope ends the painter, and with it all drawing, before the target is released and
    // its samples are resolved.
    QOpenGLPaintDevice device(pixels);
    device.setDevicePixelRatio(devicePixelRatioF());
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
  }
  picture.target->release();
  if (picture.resolved) QOpenGLFramebufferObject::blitFramebuffer(picture.resolved.get(), picture.target.get());
  QOpenGLFramebufferObject& source = picture.resolved ? *picture.resolved : *picture.target;
  picture.valid = source.isValid();
  // Read back once per redraw; every paint until the next one draws this image.
  picture.image = picture.valid ? source.toImage(true) : QImage();
  // With a ratio of 2, an 800 x 600 widget has a 1600 x 1200 image; this makes it cover 800 x 600
  // again when drawn.
  picture.image.setDevicePixelRatio(devicePixelRatioF());
  picture.valid = picture.valid && !picture.image.isNull();
  // Records the state the image was drawn for, which pictureStale compares. After a failure valid
  // is false, so the next paint tries again.
  picture.pixels = pixels;
  picture.cameraRevision = camera_->revision();
  picture.dark = inputs_.dark;
}

void RenderEngineView::drawPicture(QPainter& painter, const CachedPicture& picture) {
  // Through the painter, which keeps the image's texture while the image is
  // the same: native GL drawing of the texture between painter calls hid
  // everything the painter drew after it under llvmpipe.
  if (picture.valid) painter.drawImage(QPointF(0, 0), picture.image);
}

// Expects a scene and the mesh caches, which paintGL checks first. The shaded stock is drawn for a
// render view or a current frame, the dynamic layers only without a frame, so a render view that
// has no frame yet gets both.
void RenderEngineView::paintDynamic(QPainter& painter, double width, double height) {
  Scene& scene = *inputs_.scene;
  gl::GlCanvas canvas(painter, *dynamicMeshes_, width, height);
  if (scene.isRenderView() || scene.currentFrame()) {
    RenderContext context = gl::makeRenderContext(*camera_, scene, width, height, inputs_.dark);
    context.inMotion = inMotion_;
    RenderGraph graph;
    graph.passes.push_back(std::make_unique<MaterialPass>());
    dynamicRenderer_->begin(&canvas);
    // Raw OpenGL between painter calls must be bracketed like this, or the painter would go on
    // with state it no longer knows.
    painter.beginNativePainting();
    graph.execute(*dynamicRenderer_, scene, context);
    painter.endNativePainting();
    dynamicRenderer_->end();
    if (scene.debugView && scene.debugDirtyTiles) {
      for (const auto& quad : dirtyTileQuads(scene, *camera_, width, height)) {
        QPainterPath path;
        path.moveTo(quad[0].x, quad[0].y);
        for (int i = 1; i < 4; ++i) path.lineTo(quad[i].x, quad[i].y);
        path.closeSubpath();
        // Colours are ARGB: 0x22 is an opacity of about 13 percent for the fill, 0xCC is 80
        // percent for the outline.
        painter.fillPath(path, QColor::fromRgba(0x22FF9800));
        painter.strokePath(path, QPen(QColor::fromRgba(0xCCFF9800), 1.5));
      }
    }
  }
  dynamicRenderer_->begin(&canvas);
  if (!scene.currentFrame()) {
    scene.paintLayers(scene.dynamicLayers(), *dynamicRenderer_, projector_, *camera_, inputs_.frameState);
  }
  dynamicRenderer_->end();
}

void RenderEngineView::paintRegion(QPainter& painter) {
  const bool shown = inputs_.regionSelectionActive || !inputs_.highlightedCurve->empty();
  if (!shown) return;
  painter.setRenderHint(QPainter::Antialiasing);
  // Reads the first point unconditionally, so callers pass at least two. Points are projected anew
  // on each paint, which keeps the selection in step with the camera without a cache.
  auto polyline = [&](const std::vector<Vec2>& points) {
    QPainterPath path;
    const Vec2 first = camera_->worldToScreen(points[0]);
    path.moveTo(first.x, first.y);
    for (std::size_t i = 1; i < points.size(); ++i) {
      const Vec2 p = camera_->worldToScreen(points[i]);
      path.lineTo(p.x, p.y);
    }
    return path;
  };
  const QPen stroke(kSelection, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  for (const auto& path : *inputs_.regionSelectedPaths) {
    if (path.size() >= 2) painter.strokePath(polyline(path), stroke);
  }
  const auto& curve = *inputs_.highlightedCurve;
  if (!curve.empty()) {
    QColor halo = kSelection;
    halo.setAlphaF(0.28);
    if (curve.size() >= 2) {
      const QPainterPath path = polyline(curve);
      // The wide translucent stroke goes first so that the solid line lies on top of its halo.
      painter.strokePath(path, QPen(halo, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.strokePath(path, stroke);
    }
    // Also reached by a curve of a single point, which then shows as a dot without a line.
    const Vec2 start = camera_->worldToScreen(curve[0]);
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(QPointF(start.x, start.y), 5, 5);
    painter.setBrush(kSelection);
    painter.drawEllipse(QPointF(start.x, start.y), 3, 3);
  }
  if (inputs_.regionStart && inputs_.regionEnd) {
    const Vec2 a = camera_->worldToScreen(*inputs_.regionStart);
    const Vec2 b = camera_->worldToScreen(*inputs_.regionEnd);
    // The region may be dragged in any direction: from (200, 150) to (100, 50) becomes a 100 x 100
    // rectangle at (100, 50).
    const QRectF rect = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
    QColor fill = kSelection;
    fill.setAlphaF(0.14);
    painter.fillRect(rect, fill);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(inputs_.dark ? QColor(0xFF, 0xD7, 0x40) : QColor(0xB8, 0x5C, 0x00), 1.5));
    painter.drawRect(rect);
  }
}

void RenderEngineView::paintGL() {
  ++paints_;
  const int w = width(), h = height();
  // Rounded up so the image covers the whole widget: 801 wide at a ratio of 1.25 is 1001.25, so
  // 1002 pixels. The minimum of 1 keeps a collapsed widget from asking for an empty framebuffer.
  const QSize pixels(std::max(1, qCeil(w * devicePixelRatioF())), std::max(1, qCeil(h * devicePixelRatioF())));
  Scene* scene = inputs_.scene.get();
  const bool ready = scene && staticMeshes_;
  const bool is3D = app::isThreeD(inputs_.viewMode);
  std::size_t active = 0;
  bool overlays = false;
  if (ready) {
    // The first painter fits an unfitted camera, without notifying.
    prepareCamera(*camera_, *scene, w, h, is3D);
    projector_.devicePixelRatio = devicePixelRatioF();
    active = activeChunkIndex(scene->chunks(), pictureFrameState(*scene, inputs_.frameState).moveIndex);
    overlays = !inputs_.overlayLayers->empty();
    // Forgetting the key makes overlays that come back be drawn afresh. It also equals the empty
    // key setInputs uses for an empty list, so that list causes no repaint.
    if (!overlays) overlayKey_ = {};

    // The cached pictures are drawn again only when their key, the camera,
    // the size or the theme moved; playback frames reuse them.
    const StaticPictureKey sk{scene, active, camera_, is3D};
    if (!(sk == staticKey_) || staticLayersChanged_ || pictureStale(staticPicture_, pixels)) {
      auto drawStatic = [&](QPainter& painter) {
        gl::GlCanvas canvas(painter, *staticMeshes_, w, h);
        staticRenderer_->begin(&canvas);
        FrameState frame;
        // The static layers are drawn up to a move index derived from the active chunk, in line
        // with the key.
        frame.moveIndex = staticPictureMoveIndex(*scene, active);
        scene->paintLayers(scene->staticLayers(), *staticRenderer_, projector_, *camera_, frame);
        staticRenderer_->end();
      };
      renderPicture(staticPicture_, pixels, drawStatic);
      staticKey_ = sk;
      staticLayersChanged_ = false;
      ++staticPaints_;
    }
    const OverlayPictureKey ok{scene, camera_, is3D, inputs_.overlayLayers.get()};
    if (overlays && (!(ok == overlayKey_) || pictureStale(overlayPicture_, pixels))) {
      auto drawOverlay = [&](QPainter& painter) {
        gl::GlCanvas canvas(painter, *overlayMeshes_, w, h);
        staticRenderer_->begin(&canvas);
        scene->paintLayers(*inputs_.overlayLayers, *staticRenderer_, projector_, *camera_, FrameState{});
        staticRenderer_->end();
      };
      renderPicture(overlayPicture_, pixels, drawOverlay);
      overlayKey_ = ok;
      ++overlayPaints_;
    }
    // Drawing a picture binds another framebuffer and viewport, so the widget's own are restored
    // before its painter starts. A QOpenGLWidget renders into a framebuffer of its own, not into
    // number 0.
    context()->functions()->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    context()->functions()->glViewport(0, 0, pixels.width(), pixels.height());
  }

  gl::WidgetFramebufferDevice device(*this);
  QPainter painter(&device);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), background(inputs_.dark));
  if (!ready) return;
  // The order is the stacking: static layers at the bottom, then stock and dynamic layers,
  // overlays above them and the region selection on top.
  drawPicture(painter, staticPicture_);
  paintDynamic(painter, w, h);
  if (overlays) drawPicture(painter, overlayPicture_);
  paintRegion(painter);
  painter.end();
  // The mesh buffers of cached pictures stay while their pictures are reused.
  if (staticPaints_ != lastStaticPaints_) staticMeshes_->endFrame();
  if (overlayPaints_ != lastOverlayPaints_) overlayMeshes_->endFrame();
  lastStaticPaints_ = staticPaints_;
  lastOverlayPaints_ = overlayPaints_;
  dynamicMeshes_->endFrame();
}

// ---- Input ----

void RenderEngineView::mousePressEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  // Every button reaches the gestures as pointer 0, but only the left one can start a tap or a
  // drag.
  gestures_.pointerDown(0, vec(pos), buttonMask(event->buttons()));
  lastMouse_ = pos;
  if (event->button() == Qt::LeftButton) {
    pressPosition_ = pos;
    dragging_ = false;
  }
  event->accept();
}

void RenderEngineView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  const QPointF delta = pos - lastMouse_;
  lastMouse_ = pos;
  gestures_.pointerMove(0, vec(pos), vec(delta), buttonMask(event->buttons()));
  if ((event->buttons() & Qt::LeftButton) && pressPosition_) {
    // Movement below the toolkit's drag distance still counts as a tap. With a distance of 10, a
    // move by (6, 5) sums to 11 and starts the drag. The gesture starts at the current point, not
    // at the press, so the view does not jump by the distance already covered.
    if (!dragging_ && (pos - *pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
      dragging_ = true;
      gestures_.scaleStart(vec(pos));
    } else if (dragging_) {
      gestures_.scaleUpdate(1, vec(pos), 1);
    }
  }
  event->accept();
}

void RenderEngineView::mouseReleaseEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  gestures_.pointerUp(0, vec(pos));
  if (event->button() == Qt::LeftButton) {
    // Decided before the press position is cleared, since a press that never became a drag is a
    // tap.
    if (pressPosition_ && !dragging_) tapReleased(vec(pos));
    pressPosition_.reset();
    dragging_ = false;
  }
  event->accept();
}

void RenderEngineView::tapReleased(Vec2 position) {
  if (!gestures_.doubleTapEnabled()) {
    gestures_.tap(position);
    return;
  }
  // A second tap close to a waiting one within the toolkit's interval is a
  // double tap; a lone tap is reported once the interval has passed.
  const QPointF here(position.x, position.y);
  if (tapTimer_.isActive() && (here - pendingTap_).manhattanLength() <= QApplication::startDragDistance() * 2) {
    tapTimer_.stop();
    gestures_.doubleTap();
    return;
  }
  // A second tap too far away is no double tap: the waiting one is reported at once and the new
  // one starts its own wait.
  if (tapTimer_.isActive()) gestures_.tap(vec(pendingTap_));
  pendingTap_ = here;
  tapTimer_.start(QApplication::doubleClickInterval());
}

void RenderEngineView::wheelEvent(QWheelEvent* event) {
  const double dy = scrollDeltaPixels(event->angleDelta().y(), event->pixelDelta().y());
  const bool claimed = dy != 0 && gestures_.scroll(vec(event->position()), dy);
  // An unclaimed wheel event stays unaccepted, so Qt passes it on to the parent widget.
  event->setAccepted(claimed);
}

// Forwards each finger as a pointer, then reduces the fingers still down to a centre and a spread
// that drive the same scale gesture as the mouse.
void RenderEngineView::handleTouch(QTouchEvent* event) {
  std::vector<QPointF> down;
  for (const QEventPoint& p : event->points()) {
    if (p.state() != QEventPoint::Released) down.push_back(p.position());
  }
  for (const QEventPoint& p : event->points()) {
    // The offset keeps touch ids apart from the mouse, which uses 0.
    const int id = 1000 + p.id();
    switch (p.state()) {
      case QEventPoint::Pressed: gestures_.pointerDown(id, vec(p.position()), kPrimaryButton); break;
      case QEventPoint::Released: gestures_.pointerUp(id, vec(p.position())); break;
      case QEventPoint::Updated:
        gestures_.pointerMove(id, vec(p.position()), vec(p.position() - p.lastPosition()), kPrimaryButton);
        break;
      default: break;
    }
  }
  // A cancelled touch ends here, before its end could be taken for a tap.
  if (event->type() == QEvent::TouchCancel) {
    for (const QEventPoint& p : event->points()) gestures_.pointerCancel(1000 + p.id());
    touchActive_ = false;
    touchCount_ = 0;
    return;
  }
  if (down.empty()) {
    // touchCount_ still holds the count before the last finger was lifted. A touch that had
    // several fingers has set dragging_, so lifting them one by one does not end in a tap.
    if (touchActive_ && touchCount_ == 1 && !dragging_ && pressPosition_) tapReleased(vec(*pressPosition_));
    touchActive_ = false;
    touchCount_ = 0;
    pressPosition_.reset();
    dragging_ = false;
    return;
  }
  QPointF centre;
  for (const QPointF& p : down) centre += p;
  centre /= double(down.size());
  double spread = 0;
  // The spread is the mean distance from the centre. Fingers at (0, 0) and (100, 0) give 50; moved
  // 200 apart they give 100, a scale of 2 against the base.
  for (const QPointF& p : down) spread += std::hypot(p.x() - centre.x(), p.y() - centre.y());
  spread /= double(down.size());
  const int count = int(down.size());
  if (!touchActive_) {
    touchActive_ = true;
    pressPosition_ = centre;
    dragging_ = false;
  }
  // A finger added or lifted moves centre and spread abruptly, so the gesture starts over with the
  // new values as its base instead of jumping.
  if (count != touchCount_) {
    touchCount_ = count;
    touchBaseSpread_ = spread;
    if (count > 1) dragging_ = true;
    gestures_.scaleStart(vec(centre));
    return;
  }
  if (!dragging_ && (centre - *pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
    dragging_ = true;
  }
  if (dragging_) {
    // A single finger has no spread, so its scale stays 1 and it can only drag.
    gestures_.scaleUpdate(touchBaseSpread_ > 0 ? spread / touchBaseSpread_ : 1, vec(centre), count);
  }
}

bool RenderEngineView::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      handleTouch(static_cast<QTouchEvent*>(e));
      // Accepting the begin event is what makes Qt deliver the rest of the touch sequence to this
      // widget.
      e->accept();
      return true;
    case QEvent::NativeGesture: {
      auto* g = static_cast<QNativeGestureEvent*>(e);
      const QPointF pos = g->position();
      if (g->gestureType() == Qt::BeginNativeGesture) {
        nativeScale_ = 1;
        gestures_.scaleStart(vec(pos));
      } else if (g->gestureType() == Qt::ZoomNativeGesture) {
        // Each event carries an increment, while scaleUpdate is given the total since the start,
        // as with touch: two steps of 0.1 give 1.1 x 1.1 = 1.21.
        nativeScale_ *= 1 + g->value();
        gestures_.scaleUpdate(nativeScale_, vec(pos), 2);
      }
      e->accept();
      return true;
    }
    default: return QOpenGLWidget::event(e);
  }
}

}  // namespace carvolane::render
