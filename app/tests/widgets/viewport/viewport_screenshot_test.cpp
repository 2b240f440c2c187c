// The dashboard's simulation view over the real engine under Xvfb: the
// sample drawing routed as a pocket, simulated and played to half way, then
// shown in 2D with a located curve and a region selection, in 3D after an
// orbit, and in the rendered view while it is prepared and after its first
// shader frame, in the light and the dark theme. PNGs go to
// CARVOLANE_SCREENSHOT_DIR when it is set.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/pipeline_backend.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "widgets/dashboard/dashboard_simulation_view.hpp"
#include "widgets/preview/region_selection_bar.hpp"
#include "widgets/preview/render_preparing_overlay.hpp"
#include "widgets/render_gl/render_engine_view.hpp"

#include "gl_view_support.hpp"

namespace carvolane::app {
namespace {

using viewport_testing::readData;
using viewport_testing::spinUntil;

void save(const QImage& image, const std::string& name) {
  const QByteArray dir = qgetenv("CARVOLANE_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  image.save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromStdString(name + ".png")));
}

// Pixels close to the selection orange.
int orangePixels(const QImage& image) {
  int n = 0;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); y += 2) {
    for (int x = 0; x < rgb.width(); x += 2) {
      const QColor c = rgb.pixelColor(x, y);
      if (c.red() > 230 && c.green() > 140 && c.green() < 185 && c.blue() < 60) ++n;
    }
  }
  return n;
}

class ViewportScreens : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureGlDisplayAndEngine(); }
};

TEST_F(ViewportScreens, GeneratedPocketInEveryModeAndTheme) {
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend());
  ASSERT_NO_FATAL_FAILURE(viewport_testing::generateHalfPlayedPocket(*coordinator));

  DashboardSimulationView view(*coordinator);
  view.resize(1000, 720);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  DashboardViewport& viewport = view.viewport();
  if (!viewport.renderView().hasCoreContext()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  QTest::qWait(300);

  for (const bool dark : {false, true}) {
    const std::string theme = dark ? "dark" : "light";
    SCOPED_TRACE(theme);
    view.setPalette(viewport_testing::themePalette(dark));
    viewport.state().switchToViewMode(ViewMode::view2D);
    QTest::qWait(300);

    // 2D with a located curve.
    ASSERT_TRUE(coordinator->locateCurve(0));
    QTest::qWait(400);
    const QImage located = view.grab().toImage();
    save(located, "viewport_2d_located_" + theme);
    EXPECT_GT(orangePixels(located), 20);
    EXPECT_EQ(viewport.lastBuild().viewMode, ViewMode::view2D);

    // A paint with nothing moved draws the cached static picture; a camera
    // change draws it again, and the painter's curve still shows over it.
    {
      render::RenderEngineView& gl = viewport.renderView();
      const int statics = gl.staticPaints(), paints = gl.paints();
      gl.update();
      ASSERT_TRUE(spinUntil([&] { return gl.paints() > paints; }, 5000));
      EXPECT_EQ(gl.staticPaints(), statics);
      EXPECT_GT(orangePixels(view.grab().toImage()), 20);
      render::Camera& camera = viewport.state().camera();
      camera.setZoom(camera.zoom() * 1.1);
      ASSERT_TRUE(spinUntil([&] { return gl.staticPaints() > statics; }, 5000));
      camera.setZoom(camera.zoom() / 1.1);
      QTest::qWait(200);
    }

    // 2D with a region selection.
    coordinator->enterRegionSelectionMode();
    QTest::qWait(50);
    SelectionController& sel = coordinator->selection();
    ASSERT_TRUE(sel.regionSelectionActive());
    const auto& m = coordinator->document().settings().material;
    sel.startRegionSelection({m.width * 0.1, m.height * 0.2});
    sel.updateRegionSelection({m.width * 0.6, m.height * 0.7});
    QTest::qWait(300);
    EXPECT_TRUE(viewport.regionBar()->isVisible());
    const QImage region = view.grab().toImage();
    save(region, "viewport_2d_region_" + theme);
    coordinator->cancelRegionSelection();
    QTest::qWait(100);

    // 3D after an orbit.
    viewport.state().switchToViewMode(ViewMode::view3D);
    QTest::qWait(200);
    viewport.state().camera().orbit(0.5, 0.25);
    QTest::qWait(300);
    save(view.grab().toImage(), "viewport_3d_orbit_" + theme);
    EXPECT_EQ(viewport.lastBuild().viewMode, ViewMode::view3D);

    // The rendered view: preparing (the first time in this process), then drawn.
    viewport.state().switchToViewMode(ViewMode::view3DRender);
    if (viewport.state().preparingRender()) {
      QTest::qWait(30);
      save(view.grab().toImage(), "viewport_render_preparing_" + theme);
      EXPECT_TRUE(viewport.preparingOverlay()->isVisible());
    }
    ASSERT_TRUE(spinUntil(
        [&] { return viewport.state().viewMode() == ViewMode::view3DRender && !viewport.state().preparingRender(); },
        30000));
    EXPECT_TRUE(render::RenderEngineView::firstShaderDrawDone());
    auto scene = viewport.state().cachedScene(ViewMode::view3DRender);
    ASSERT_TRUE(scene);
    ASSERT_TRUE(spinUntil([&] { return scene->currentFrame() != nullptr; }, 30000));
    QTest::qWait(500);
    EXPECT_FALSE(viewport.preparingOverlay()->isVisible());
    save(view.grab().toImage(), "viewport_render_" + theme);
  }
  view.hide();
  coordinator->dispose();
}

// An outside profile with holding tabs, played to its end: the tabs stand
// across the through-channel in the 3D and the rendered view.
TEST_F(ViewportScreens, OutsideProfileWithTabsShowsItsTabsStanding) {
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend());
  const std::string plate =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="80mm" viewBox="0 0 100 80">)"
      R"(<rect x="20" y="20" width="60" height="40" fill="none" stroke="black"/></svg>)";
  ASSERT_NO_FATAL_FAILURE(viewport_testing::importDesign(*coordinator, "plate.svg", plate));
  GeneratorSettings settings = coordinator->document().settings();
  settings.profileType = ProfileType::outside;
  settings.material.thickness = 6;
  settings.engraveDepth = 6;
  settings.maxDepthPerPass = 2;
  settings.useTabs = true;
  settings.tabCount = 4;
  settings.tabWidth = 5;
  settings.tabHeight = 2;
  coordinator->updateSettings(settings);
  ASSERT_NO_FATAL_FAILURE(viewport_testing::generateJob(*coordinator));
  const auto& result = coordinator->generation().result();
  ASSERT_TRUE(result);
  ASSERT_TRUE(std::any_of(result->toolpath->moves.begin(), result->toolpath->moves.end(),
                          [](const Move& m) { return m.isTab; }));
  ASSERT_NO_FATAL_FAILURE(viewport_testing::showSimulationAt(*coordinator, 1.0));

  DashboardSimulationView view(*coordinator);
  view.resize(1000, 720);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  DashboardViewport& viewport = view.viewport();
  if (!viewport.renderView().hasCoreContext()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  QTest::qWait(300);
  viewport.state().switchToViewMode(ViewMode::view3D);
  QTest::qWait(200);
  viewport.state().camera().orbit(0.4, 0.35);
  QTest::qWait(400);
  save(view.grab().toImage(), "tabs_3d");
  viewport.state().switchToViewMode(ViewMode::view3DRender);
  ASSERT_TRUE(spinUntil(
      [&] { return viewport.state().viewMode() == ViewMode::view3DRender && !viewport.state().preparingRender(); },
      30000));
  auto scene = viewport.state().cachedScene(ViewMode::view3DRender);
  ASSERT_TRUE(scene);
  ASSERT_TRUE(spinUntil([&] { return scene->currentFrame() != nullptr; }, 30000));
  QTest::qWait(500);
  save(view.grab().toImage(), "tabs_render");
  // Close up where the first tab begins.
  const auto tab = std::find_if(result->toolpath->moves.begin(), result->toolpath->moves.end(),
                                [](const Move& m) { return m.isTab; });
  render::Camera& camera = viewport.state().camera();
  camera.focusOn(tab->x, tab->y);
  camera.setZoom(camera.zoom() * 5);
  QTest::qWait(600);
  save(view.grab().toImage(), "tabs_render_close");
  view.hide();
  coordinator->dispose();
}

}  // namespace
}  // namespace carvolane::app
