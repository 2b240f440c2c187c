#pragma once

// The orbiting 3D view of a relief's preview grid: the wood-shaded mesh of
// ReliefPreviewMesh drawn as per-vertex-coloured triangles through the render
// engine's OpenGL 3.3 set-up, in painter's order without a depth test. A
// drag turns it (yaw) and tilts it (pitch, 0.2 to 1.4 rad); a two-finger
// pinch reports its change of scale to onZoom, since the zoom belongs to the
// owner (the viewport), as do trackpad gestures and the wheel.
//
// Without an OpenGL 3.3 core context the same triangles are painted flat
// with QPainter, so the view shows on any display.

#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLWidget>
#include <QSize>

#include "types/relief.hpp"
#include "widgets/studio/relief_preview_mesh.hpp"

class QOpenGLContext;
class QPainter;

namespace carvolane::render::gl {
class LineMeshCache;
}

namespace carvolane::app {

struct ReliefPreviewViewInputs {
  ReliefPreview preview;
  double width = 0, height = 0;  // mm, the panel the grid covers
  double zoom = 1;
  std::function<void(double)> onZoom;  // a pinch's change of scale
  int resolution = ReliefPreviewMesh::kMaxResolution;
};

class ReliefPreviewView : public QOpenGLWidget {
  Q_OBJECT

 public:
  static constexpr double kStartYaw = -0.5;
  static constexpr double kStartPitch = 0.8;
  static constexpr double kYawPerPixel = 0.008;
  static constexpr double kPitchPerPixel = 0.006;
  static constexpr double kMinPitch = 0.2;
  static constexpr double kMaxPitch = 1.4;

  explicit ReliefPreviewView(ReliefPreviewViewInputs inputs, QWidget* parent = nullptr);
  ~ReliefPreviewView() override;

  // The mesh is made again only for another grid, panel size or resolution;
  // a new zoom or onZoom repaints. Yaw and pitch survive.
  void setInputs(ReliefPreviewViewInputs inputs);
  void setZoom(double zoom);
  const ReliefPreviewViewInputs& inputs() const { return inputs_; }

  double yaw() const { return yaw_; }
  double pitch() const { return pitch_; }
  // Null when the grid cannot be drawn (see ReliefPreviewMesh::accepts).
  const ReliefPreviewMesh* mesh() const { return mesh_.get(); }
  std::uint64_t meshBuilds() const { return meshBuilds_; }
  // True once a paint drew through the OpenGL programs.
  bool drewWithGl() const { return drewWithGl_; }

  // ---- Gestures, as the event handlers call them ----
  void dragBy(double dx, double dy);
  void beginScale(bool fromTrackpad);
  void updateScale(double scale, int pointers, double dx = 0, double dy = 0);

 protected:
  void initializeGL() override;
  void paintGL() override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void rebuildMesh();
  void releaseGl();

  ReliefPreviewViewInputs inputs_;
  std::unique_ptr<ReliefPreviewMesh> mesh_;
  std::unique_ptr<render::gl::LineMeshCache> meshes_;
  double yaw_ = kStartYaw;
  double pitch_ = kStartPitch;
  double lastPinchScale_ = 1;
  bool trackpadGesture_ = false;
  std::optional<QPointF> lastDrag_;
  std::uint64_t meshBuilds_ = 0;
  bool drewWithGl_ = false;
};

// Paints the triangles with QPainter, each in the mean of its corner colours:
// the fallback where no OpenGL 3.3 context is to be had.
void paintTrianglesFlat(QPainter& painter, const render::TriangleMesh& mesh);

// Still pictures of reliefs for the studio library: each drawn once,
// offscreen, at resolution 32 from the start view, and kept by key.
class ReliefThumbnailRenderer {
 public:
  static constexpr int kResolution = 32;

  ReliefThumbnailRenderer();
  ~ReliefThumbnailRenderer();
  ReliefThumbnailRenderer(const ReliefThumbnailRenderer&) = delete;
  ReliefThumbnailRenderer& operator=(const ReliefThumbnailRenderer&) = delete;

  // The cached picture of `key` at `size` device pixels, drawn now when there
  // is none; a null image when the grid cannot be drawn. The background
  // stays transparent.
  QImage thumbnail(const QString& key, const ReliefPreview& preview, double width, double height, QSize size);
  // One drawing, not cached.
  QImage render(const ReliefPreview& preview, double width, double height, QSize size);
  void clear();
  std::size_t cachedCount() const;
  // "gl" or "software": how the last picture was drawn.
  const char* lastPath() const { return lastPath_; }

 private:
  bool ensureContext();

  struct Cache;
  std::unique_ptr<Cache> cache_;
  std::unique_ptr<QOpenGLContext> context_;
  std::unique_ptr<QOffscreenSurface> surface_;
  bool contextFailed_ = false;
  const char* lastPath_ = "software";
};

}  // namespace carvolane::app
