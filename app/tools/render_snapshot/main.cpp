// Routes a pocket into an SVG drawing, simulates it to the end through the
// engine library and writes the 2D, 3D and render views as PNGs:
//   carvolane-render-snapshot design.svg out-folder [width height]
// Needs a display with OpenGL 3.3 (run it under xvfb-run -a when headless).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QDir>
#include <QSurfaceFormat>
#include <QTest>

#include "domain/render_engine/frame_upload.hpp"
#include "domain/render_engine/scene.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "widgets/render_gl/pocket_snapshot.hpp"
#include "widgets/render_gl/preview_widget.hpp"

using namespace carvolane;

namespace {

// Yields the exit status: 0 once all the views are written, 1 at the first failure, which leaves
// the pictures already saved in place. The text and folder are taken by value so that the
// coroutine owns them across its suspensions.
QCoro::Task<int> run(std::string svg, QString folder, int width, int height) {
  const app::EngineStatus ready = co_await app::EngineLib::instance().init();
  if (!ready.ok()) {
    std::fprintf(stderr, "Engine: %s\n", ready.text().c_str());
    co_return 1;
  }
  // The simulation runs once; every view below draws the same result.
  auto pocket = co_await render::gl::simulatePocket(std::move(svg), render::gl::pocketSettings(120, 90));
  if (!pocket.ok()) {
    std::fprintf(stderr, "Simulation failed: %s\n", pocket.text().c_str());
    co_return 1;
  }
  render::gl::PreviewGlWidget widget;
  widget.resize(width, height);
  widget.show();
  // Processes events until the window is really on screen, since the context check and the
  // framebuffer grab below depend on a shown widget.
  if (!QTest::qWaitForWindowExposed(&widget)) {
    std::fprintf(stderr, "The window was never shown\n");
    co_return 1;
  }
  const std::pair<app::ViewMode, const char*> views[] = {{app::ViewMode::view2D, "view_2d.png"},
                                                         {app::ViewMode::view3D, "view_3d.png"},
                                                         {app::ViewMode::view3DRender, "view_render.png"}};
  for (const auto& [mode, name] : views) {
    auto scene = render::gl::pocketScene(*pocket, mode, &widget);
    // The final frame has to be uploaded before the grab, or the picture could miss the finished
    // cut.
    const Status uploaded = co_await render::awaitUpload(scene->updateFrame(pocket->finalFrame));
    if (!uploaded.ok()) {
      std::fprintf(stderr, "Upload failed: %s\n", uploaded.error().c_str());
      co_return 1;
    }
    widget.setScene(scene, mode);
    if (!widget.hasCoreContext()) {
      std::fprintf(stderr, "No OpenGL 3.3 core context on this display\n");
      co_return 1;
    }
    const QString path = QDir(folder).filePath(name);
    // The image format follows from the .png suffix of the name.
    if (!widget.grabFramebuffer().save(path)) {
      std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
      co_return 1;
    }
    std::printf("%s\n", qPrintable(path));
  }
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A width without a height is refused: only two or four arguments pass.
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: %s DESIGN.svg OUT-FOLDER [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  // atoi turns text that is no number into 0, so a width of "abc" is caught by the lower bound
  // below.
  const int width = argc == 5 ? std::atoi(argv[3]) : 800, height = argc == 5 ? std::atoi(argv[4]) : 600;
  if (width < 16 || height < 16 || width > 8192 || height > 8192) {
    std::fprintf(stderr, "WIDTH and HEIGHT must lie in 16 ... 8192\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "Cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream svg;
  svg << in.rdbuf();
  // Checked before the QApplication is made, because Qt aborts the process when it cannot reach a
  // display, and this way the user gets a hint and status 1.
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "No display: run under xvfb-run -a\n");
    return 1;
  }
  // Context sharing and the default format must be set before the application object exists, so
  // that the shared context and the widget's own both ask for 3.3 core.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QSurfaceFormat format;
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  QSurfaceFormat::setDefaultFormat(format);
  QApplication app(argc, argv);
  QDir().mkpath(QString::fromLocal8Bit(argv[2]));
  // Spins the event loop until the coroutine ends, which its awaits need in order to resume; its
  // result becomes the exit status.
  return QCoro::waitFor(run(svg.str(), QString::fromLocal8Bit(argv[2]), width, height));
}
