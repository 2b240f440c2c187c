#pragma once

// The scene's drawing surface on a QOpenGLWidget: lines, circles and paths
// through QPainter, line meshes from vertex buffers kept across paints.

#include <cstdint>
#include <unordered_map>

#include <QOpenGLPaintDevice>
#include <QPainterPath>

#include "domain/render_engine/canvas.hpp"

class QOpenGLWidget;
class QPainter;

namespace carvolane::render::gl {

// Buffers of the meshes drawn recently, per widget. Create, use and destroy
// it only with that widget's context current.
class LineMeshCache {
 public:
  LineMeshCache() = default;
  ~LineMeshCache();
  LineMeshCache(const LineMeshCache&) = delete;
  LineMeshCache& operator=(const LineMeshCache&) = delete;

  // Draws with the current viewport of `width` x `height` logical pixels.
  void draw(const TriangleMesh& mesh, double width, double height);
  // Frees the buffers of meshes not drawn since the previous call.
  void endFrame();
  // Frees everything (the context is going away).
  void release();
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    unsigned vao = 0, positions = 0, colors = 0, indices = 0;
    int indexCount = 0;
    std::uint64_t frame = 0;
  };
  void free(Entry& entry);
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t frame_ = 1;
};

// What a QOpenGLWidget's paintGL paints on: the widget's own framebuffer,
// bound again whenever the painter resumes after native GL drawing. A
// QPainter opened on the widget itself paints wherever the widget is being
// rendered to, and QWidget::grab() (the still under a card or sheet, the
// theme's cross-fade) renders it into a pixmap: paintGL then drew nothing
// into the framebuffer the grab had just cleared, and the window showed it
// black until something else asked for a paint. Use only inside paintGL.
class WidgetFramebufferDevice final : public QOpenGLPaintDevice {
 public:
  explicit WidgetFramebufferDevice(QOpenGLWidget& widget);
  void ensureActiveTarget() override;

 private:
  QOpenGLWidget& widget_;
};

// The painter's path for `path`. An arc that opens a path starts where the
// arc does: the painter would otherwise draw a line to it from the corner.
QPainterPath painterPath(const CanvasPath& path);

class GlCanvas final : public RenderCanvas {
 public:
  // `width` and `height` are the paint's logical size.
  GlCanvas(QPainter& painter, LineMeshCache& meshes, double width, double height)
      : painter_(painter), meshes_(meshes), width_(width), height_(height) {}

  void drawLine(Vec2 from, Vec2 to, const Paint& paint) override;
  void drawLines(std::span<const float> segments, const Paint& paint) override;
  void drawCircle(Vec2 centre, double radius, const Paint& paint) override;
  void drawPath(const CanvasPath& path, const Paint& paint) override;
  void drawMesh(const TriangleMesh& mesh, const Paint& paint) override;

 private:
  void apply(const Paint& paint);
  QPainter& painter_;
  LineMeshCache& meshes_;
  double width_, height_;
};

}  // namespace carvolane::render::gl
