// The relief preview through OpenGL 3.3 on a real display (Xvfb and Mesa
// here): a surface the real engine computed, orbited, and thumbnails drawn
// offscreen, compared with the software painting they fall back to.

#include <cmath>
#include <cstdlib>

#include <QDir>
#include <QImage>
#include <QOpenGLContext>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "domain/studio/relief/relief_models.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "support/engine_ready.hpp"
#include "widgets/studio/relief_preview_view.hpp"

namespace carvolane::app {
namespace {

// The panel size travels beside the grid because the view, the mesh and the thumbnail renderer
// take it as separate values.
struct EnginePreview {
  ReliefPreview grid;
  double width = 0, height = 0;
};

class ReliefPreviewGl : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureGlDisplayAndEngine(); }

  // Goes from a pattern name to its default text, a parsed definition and then the engine's grid.
  // The checks are EXPECT because gtest's ASSERT macros need a function returning void.
  static EnginePreview preview(const char* pattern) {
    const auto text = reliefDefaultDefinition(pattern);
    EXPECT_TRUE(text.ok()) << text.text();
    const auto definition = ReliefDefinition::fromText(*text);
    EXPECT_TRUE(definition.ok()) << definition.error();
    auto grid = previewRelief(definition->text());
    EXPECT_TRUE(grid.ok()) << grid.text();
    return {*grid, definition->definition().width(), definition->definition().height()};
  }

  static void save(const QImage& image, const char* name) {
    // Pictures are written only when the variable names a folder, so an ordinary run leaves no
    // files behind.
    const QByteArray dir = qgetenv("CARVOLANE_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    image.save(QString::fromLocal8Bit(dir) + "/" + name);
  }

  // Mean absolute channel difference over the pixels either picture covers.
  static double difference(const QImage& a, const QImage& b) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        // A pixel counts only where both pictures are nearly opaque, so edges blended with
        // transparency do not add to the result. The loops run over the size of a, so b must be at
        // least as large.
        if (qAlpha(p) < 250 || qAlpha(q) < 250) continue;
        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        count += 3;
      }
    }
    // With no pixel in common the result is huge rather than 0, so a check for an upper limit
    // fails instead of passing on nothing.
    return count ? sum / count : 1e9;
  }
};

TEST_F(ReliefPreviewGl, TheOrbitingSurfaceIsDrawnThroughTheSharedPrograms) {
  const EnginePreview waves = preview("waves");
  QWidget frame;
  auto* layout = new QVBoxLayout(&frame);
  layout->setContentsMargins(0, 0, 0, 0);
  ReliefPreviewViewInputs in{.preview = waves.grid, .width = waves.width, .height = waves.height};
  auto* view = new ReliefPreviewView(in);
  // The layout reparents the view to the frame, which deletes it. That is why it has no delete
  // here.
  layout->addWidget(view);
  frame.resize(640, 420);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  // The picture is grabbed before drewWithGl() is asked, since the answer depends on a paint
  // having happened.
  QImage start = view->grabFramebuffer();
  if (!view->drewWithGl()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  ASSERT_NE(view->mesh(), nullptr);
  save(start, "relief_preview_start.png");
  // The surface fills the middle; the corners show the background.
  const QRgb corner = start.pixel(2, 2);
  const QRgb middle = start.pixel(start.width() / 2, start.height() / 2);
  EXPECT_NE(corner, middle);
  // Both ends of the wood ramp pass this margin: the dark one has red 73 over blue 31, the light
  // one 222 over 138.
  EXPECT_GT(qRed(middle), qBlue(middle) + 20) << "wood colours";

  view->dragBy(120, 60);  // a turn and a steeper look
  const QImage turned = view->grabFramebuffer();
  save(turned, "relief_preview_orbit.png");
  EXPECT_GT(difference(start, turned), 2.0) << "the orbit changes the picture";
  // A drag turns by 0.008 per pixel across and tilts by 0.006 per pixel down: 120 gives 0.96, and
  // 60 gives 0.36 on top of 0.8.
  EXPECT_NEAR(view->yaw(), -0.5 + 0.96, 1e-12);
  EXPECT_NEAR(view->pitch(), 1.16, 1e-12);
}

TEST_F(ReliefPreviewGl, ThumbnailsRenderOffscreenLikeTheirSoftwarePainting) {
  const EnginePreview rings = preview("rings");
  ReliefThumbnailRenderer renderer;
  const QImage gl = renderer.thumbnail(QStringLiteral("rings"), rings.grid, rings.width, rings.height, QSize(96, 96));
  ASSERT_FALSE(gl.isNull());
  // The software fallback returns a picture too, so only lastPath() tells whether OpenGL drew this
  // one.
  if (std::string(renderer.lastPath()) != "gl") GTEST_SKIP() << "no offscreen OpenGL 3.3 context";
  save(gl, "relief_thumbnail_gl.png");
  EXPECT_EQ(qAlpha(gl.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(gl.pixel(48, 48)), 255);

  // Same grid, resolution, start angles and zoom of 1 as the thumbnail, so that the shading is the
  // main thing left to differ.
  ReliefPreviewMesh mesh(rings.grid, ReliefThumbnailRenderer::kResolution, rings.width, rings.height);
  const auto drawn = mesh.project(96, 96, ReliefPreviewView::kStartYaw, ReliefPreviewView::kStartPitch, 1);
  QImage software(96, 96, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, and difference() relies on the uncovered ones being
  // transparent.
  software.fill(Qt::transparent);
  QPainter painter(&software);
  paintTrianglesFlat(painter, *drawn);
  painter.end();
  save(software, "relief_thumbnail_software.png");
  // Smooth against flat shading: close, not equal.
  EXPECT_LT(difference(gl, software), 12.0);
}

}  // namespace
}  // namespace carvolane::app
