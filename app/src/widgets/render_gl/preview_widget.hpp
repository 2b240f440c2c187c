#pragma once

// A small QOpenGLWidget that paints one scene the way the preview viewport
// does: static layers, the shaded stock and tool, dynamic layers. Tests and
// the snapshot tool use it; the viewport proper lives with the screens.

#include <memory>

#include <QOpenGLWidget>

#include "domain/models/view_mode.hpp"
#include "domain/render_engine/camera.hpp"
#include "domain/render_engine/projection.hpp"
#include "widgets/render_gl/render_context.hpp"

namespace carvolane::render {
class Scene;
}

namespace carvolane::render::gl {

class LineMeshCache;

class PreviewGlWidget : public QOpenGLWidget {
  Q_OBJECT

 public:
  explicit PreviewGlWidget(QWidget* parent = nullptr);
  ~PreviewGlWidget() override;

  // The widget disposes the scene when it is replaced or the widget goes.
  void setScene(std::shared_ptr<Scene> scene, app::ViewMode mode, bool darkMode = false);
  const std::shared_ptr<Scene>& scene() const { return scene_; }
  Camera& camera() { return camera_; }
  // Hides the shaded tool (the stock alone, for comparisons).
  void setToolVisible(bool visible);
  // True once initializeGL found an OpenGL 3.3 core context.
  bool hasCoreContext() const { return core_; }

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  void releaseGl();

  std::shared_ptr<Scene> scene_;
  app::ViewMode mode_ = app::ViewMode::view2D;
  bool dark_ = false;
  bool toolVisible_ = true;
  bool core_ = false;
  Camera camera_;
  Projector projector_;
  std::unique_ptr<LineMeshCache> meshes_;
};

}  // namespace carvolane::render::gl
