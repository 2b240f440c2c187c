#pragma once

// The interactive drawing surface of the preview: one scene through one
// camera, in four stacked pictures (static layers, the stock through the
// shader render graph with the dynamic layers, overlay layers, and the region
// selection with the located curve on top). A rebuild asks for a paint only
// when one picture's repaint key moved; the camera, the scene's frame and
// detail revisions and its observable static layers ask for one themselves. Mouse, wheel, trackpad,
// pinch and touch input go through RenderViewGestures. The camera belongs to
// the caller.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QElapsedTimer>
#include <QImage>
#include <QOpenGLWidget>
#include <QPointer>
#include <QTimer>

#include "common/result.hpp"
#include "domain/models/view_mode.hpp"
#include "domain/render_engine/render_view_logic.hpp"

class QOpenGLFramebufferObject;
class QPainter;
class QTouchEvent;

namespace carvolane::render {

namespace gl {
class LineMeshCache;
}

struct RenderEngineViewInputs {
  std::shared_ptr<Scene> scene;
  FrameState frameState;
  bool followTool = false;
  app::ViewMode viewMode = app::ViewMode::view2D;
  std::shared_ptr<const LayerList> overlayLayers;
  std::shared_ptr<const std::vector<Vec2>> highlightedCurve;
  bool regionSelectionActive = false;
  std::optional<Vec2> regionStart, regionEnd;
  std::shared_ptr<const std::vector<std::vector<Vec2>>> regionSelectedPaths;
  bool dark = false;
};

class RenderEngineView : public QOpenGLWidget {
  Q_OBJECT

 public:
  RenderEngineView(Camera* camera, QWidget* parent = nullptr);
  ~RenderEngineView() override;

  void setCallbacks(RenderViewCallbacks callbacks);
  // One rebuild of the view by its parent.
  void setInputs(RenderEngineViewInputs inputs);
  const RenderEngineViewInputs& inputs() const { return inputs_; }
  // Backends of scenes that draw into this view.
  BackendFactory backendFactory();

  // ---- Shader readiness, process-wide ----
  bool programsReady() const;
  static bool firstShaderDrawDone();
  // Loads the shader programs in this view's context.
  QCoro::Task<Status> prepareForRender();
  static QCoro::Task<void> nextShaderDraw();
  static QCoro::Task<void> waitForRasterIdle();

  // ---- For tests and benchmarks ----
  int staticPaints() const { return staticPaints_; }
  int overlayPaints() const { return overlayPaints_; }
  int paints() const { return paints_; }
  bool hasCoreContext() const { return core_; }
  // Whether the camera or the frames are changing as part of one motion (a
  // drag, a scrub, playback), which lets the stock be drawn coarser until it
  // rests.
  bool inMotion() const { return inMotion_; }
  // A change that follows the previous one within this gap continues a motion.
  static constexpr int kMotionGapMs = 120;
  // A motion rests this long after its last change.
  static constexpr int kMotionRestMs = 150;
  const RenderViewGestures& gestures() const { return gestures_; }

 protected:
  void initializeGL() override;
  void paintGL() override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void releaseGl();
  void attachScene(const std::shared_ptr<Scene>& scene);
  void detachScene();
  void afterFrame(std::function<void()> step);
  void prepareRenderResourcesIfNeeded();
  void onRenderResourcesChanged();
  void paintDynamic(QPainter& painter, double width, double height);
  void paintRegion(QPainter& painter);

  // A picture kept between paints: drawn by GL into `target` (with samples),
  // resolved into `resolved` and read back into `image`, which the painter
  // keeps in a texture for as long as the image stays the same.
  struct CachedPicture {
    std::unique_ptr<QOpenGLFramebufferObject> target, resolved;
    QImage image;
    bool valid = false;
    std::int64_t cameraRevision = -1;
    QSize pixels;
    bool dark = false;
  };
  // Whether `picture` must be drawn again for this paint.
  bool pictureStale(const CachedPicture& picture, QSize pixels) const;
  void renderPicture(CachedPicture& picture, QSize pixels, const std::function<void(QPainter&)>& draw);
  void drawPicture(QPainter& painter, const CachedPicture& picture);
  void tapReleased(Vec2 position);
  void noteChange();
  void handleTouch(QTouchEvent* event);

  Camera* camera_;
  RenderViewCallbacks callbacks_;
  RenderEngineViewInputs inputs_;
  bool shown_ = false;
  RenderBackend* backend_ = nullptr;
  std::unique_ptr<AppRenderer> staticRenderer_, dynamicRenderer_;
  Projector projector_;
  RenderViewGestures gestures_;
  FollowTool follow_;
  double fittedStockMaxX_ = 0, fittedStockMaxY_ = 0;
  Observable::ListenerId resourceListener_ = 0;
  Observable::ListenerId cameraListener_ = 0;
  std::vector<std::pair<Observable*, Observable::ListenerId>> staticLayerListeners_;
  Observable::ListenerId frameListener_ = 0, detailListener_ = 0;
  std::weak_ptr<Scene> listenedScene_;

  // The keys of the pictures last painted and last asked for.
  StaticPictureKey staticKey_;
  OverlayPictureKey overlayKey_;
  DynamicPictureKey dynamicKey_;
  RegionPictureKey regionKey_;
  std::unique_ptr<gl::LineMeshCache> staticMeshes_, overlayMeshes_, dynamicMeshes_;
  bool core_ = false;
  QMetaObject::Connection contextGone_;
  bool programsLoaded_ = false;
  CachedPicture staticPicture_, overlayPicture_;
  // A static layer told of a change of its own.
  bool staticLayersChanged_ = true;
  int staticPaints_ = 0, overlayPaints_ = 0, paints_ = 0;
  int lastStaticPaints_ = -1, lastOverlayPaints_ = -1;

  // Pointer tracking for taps and drags.
  std::optional<QPointF> pressPosition_;
  QPointF lastMouse_;
  bool dragging_ = false;
  QTimer tapTimer_;
  QPointF pendingTap_;
  bool touchActive_ = false;
  int touchCount_ = 0;
  double touchBaseSpread_ = 0;
  double nativeScale_ = 1;

  bool inMotion_ = false;
  QElapsedTimer lastChange_;
  QTimer motionRest_;
};

}  // namespace carvolane::render
