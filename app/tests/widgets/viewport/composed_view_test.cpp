// The simulation slot as the dashboard gets it, over the real engine under
// Xvfb: a generated pocket played to half way, every panel in its place,
// the toolbar switching the viewport between 2D and 3D, the zoom slider
// moving the camera and the render settings opening beside the zoom
// controls. PNGs of 2D and 3D, light and dark, at 1280 and 899 px wide go to
// CARVOLANE_SCREENSHOT_DIR when it is set.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/pipeline_backend.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "widgets/dashboard/dashboard_simulation_view.hpp"
#include "widgets/dashboard/simulation_playback_panel.hpp"
#include "widgets/dashboard/toolpath_stats_bar.hpp"
#include "widgets/preview/dro_panel.hpp"
#include "widgets/preview/geometry_diagnostics_panel.hpp"
#include "widgets/preview/legend_panel.hpp"
#include "widgets/preview/render_settings_panel.hpp"
#include "widgets/preview/viewport_overlay.hpp"
#include "widgets/preview/viewport_toolbar.hpp"
#include "widgets/preview/zoom_controls.hpp"
#include "widgets/render_gl/render_engine_view.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "gl_view_support.hpp"

namespace carvolane::app {
namespace {

using viewport_testing::readData;
using viewport_testing::spinUntil;

void save(QWidget& widget, const std::string& name) {
  const QByteArray dir = qgetenv("CARVOLANE_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  widget.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromStdString(name + ".png")));
}

using viewport_testing::themePalette;

// The one visible panel of a type inside the viewport.
template <class Panel>
Panel* panelIn(QWidget& viewport) {
  Panel* found = nullptr;
  for (Panel* p : viewport.findChildren<Panel*>()) {
    EXPECT_EQ(found, nullptr) << "two panels of one kind";
    found = p;
  }
  return found;
}

// A widget's box in the viewport's coordinates.
QRect boxIn(QWidget& viewport, QWidget* w) { return QRect(w->mapTo(&viewport, QPoint(0, 0)), w->size()); }

class ComposedView : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("CARVOLANE_REDUCED_MOTION", "1");
    testing::ensureGlDisplayAndEngine();
  }
  void TearDown() override { qunsetenv("CARVOLANE_REDUCED_MOTION"); }
};

TEST_F(ComposedView, EveryPanelInItsPlaceDrivingTheViewport) {
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend());
  ASSERT_NO_FATAL_FAILURE(viewport_testing::generateHalfPlayedPocket(*coordinator));

  std::unique_ptr<QWidget> slot(createDashboardSimulationView(*coordinator, nullptr));
  auto* view = qobject_cast<DashboardSimulationView*>(slot.get());
  ASSERT_NE(view, nullptr);
  view->resize(1280, 800);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
  DashboardViewport& viewport = view->viewport();
  if (!viewport.renderView().hasCoreContext()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  QTest::qWait(300);

  // The column: viewport, then the playback panel; the statistics bar is the
  // viewport's bottom strip, and a pocket has no operation banner.
  ASSERT_NE(view->playbackPanel(), nullptr);
  ASSERT_NE(view->statsBar(), nullptr);
  EXPECT_EQ(view->banner(), nullptr);
  EXPECT_NE(qobject_cast<SimulationPlaybackPanel*>(view->playbackPanel()), nullptr);
  EXPECT_NE(qobject_cast<ToolpathStatsBar*>(view->statsBar()), nullptr);
  EXPECT_TRUE(view->playbackPanel()->isVisible());
  EXPECT_GE(view->playbackPanel()->geometry().top(), viewport.geometry().bottom());
  const QRect stats = boxIn(viewport, view->statsBar());
  EXPECT_TRUE(view->statsBar()->isVisible());
  EXPECT_EQ(stats.bottom(), viewport.height() - 1);
  EXPECT_EQ(stats.width(), viewport.width());
  const int areaBottom = stats.top();  // the floating panels sit above the strip

  auto* dro = panelIn<DroPanel>(viewport);
  auto* toolbar = panelIn<ViewportToolbar>(viewport);
  auto* zoom = panelIn<ZoomControls>(viewport);
  auto* legend = panelIn<LegendPanel>(viewport);
  auto* settingsPanel = panelIn<RenderSettingsPanel>(viewport);
  auto* diagnostics = panelIn<GeometryDiagnosticsPanel>(viewport);
  ASSERT_TRUE(dro && toolbar && zoom && legend && settingsPanel && diagnostics);
  EXPECT_EQ(viewport.toolbar(), toolbar);

  const auto expectPlaces = [&](const char* when) {
    SCOPED_TRACE(when);
    const int w = viewport.width();
    EXPECT_EQ(boxIn(viewport, dro).topLeft(), QPoint(20, 20));
    EXPECT_TRUE(dro->isVisible());
    const QRect bar = boxIn(viewport, toolbar);
    EXPECT_EQ(bar.top(), 20);
    EXPECT_EQ(bar.right(), w - 21);
    const QRect z = boxIn(viewport, zoom);
    EXPECT_EQ(z.top(), 100);
    EXPECT_EQ(z.right(), w - 21);
    EXPECT_TRUE(zoom->isVisible());
    if (viewport.lastBuild().viewMode != ViewMode::view3DRender) {
      const QRect l = boxIn(viewport, legend);
      EXPECT_TRUE(legend->isVisible());
      EXPECT_EQ(l.left(), 20);
      EXPECT_EQ(l.bottom(), areaBottom - 21);
    }
    if (diagnostics->isVisible()) {
      const QRect d = boxIn(viewport, diagnostics);
      EXPECT_EQ(d.right(), w - 21);
      EXPECT_EQ(d.bottom(), areaBottom - 21);
    }
  };
  expectPlaces("2D at first");

  // The readout opens, and the row it sits in grows with it.
  const int collapsedWidth = dro->width();
  QTest::mouseClick(dro, Qt::LeftButton, {}, QPoint(dro->width() / 2, dro->height() / 2));
  ASSERT_TRUE(spinUntil([&] { return dro->isExpanded() && dro->width() > collapsedWidth; }, 3000));
  EXPECT_EQ(boxIn(viewport, dro).topLeft(), QPoint(20, 20));

  // The toolbar switches the viewport's mode.
  const QRect option3D = boxIn(viewport, toolbar->viewModeOption(ViewMode::view3D));
  QTest::mouseClick(toolbar->viewModeOption(ViewMode::view3D), Qt::LeftButton, {},
                    toolbar->viewModeOption(ViewMode::view3D)->rect().center());
  ASSERT_TRUE(spinUntil([&] { return viewport.state().viewMode() == ViewMode::view3D; }))
      << "option at " << option3D.x() << "," << option3D.y();
  QTest::qWait(100);
  EXPECT_EQ(viewport.lastBuild().viewMode, ViewMode::view3D);
  expectPlaces("3D");
  QTest::mouseClick(toolbar->viewModeOption(ViewMode::view2D), Qt::LeftButton, {},
                    toolbar->viewModeOption(ViewMode::view2D)->rect().center());
  ASSERT_TRUE(spinUntil([&] { return viewport.state().viewMode() == ViewMode::view2D; }));

  // The zoom slider moves the camera: two steps up the log2 scale is four
  // times the home zoom.
  render::Camera& camera = viewport.state().camera();
  const double home = camera.homeZoom();
  ASSERT_GT(home, 0);
  zoom->slider()->setValue(2 * kZoomSliderResolution);
  EXPECT_NEAR(camera.zoom() / home, 4.0, 1e-6);
  zoom->resetZoom();
  EXPECT_NEAR(camera.zoom(), camera.homeZoom(), 1e-9);

  // In the rendered view the zoom controls offer the render settings, which
  // open beside them and close again.
  viewport.state().switchToViewMode(ViewMode::view3DRender);
  ASSERT_TRUE(spinUntil(
      [&] { return viewport.state().viewMode() == ViewMode::view3DRender && !viewport.state().preparingRender(); },
      30000));
  QTest::qWait(100);
  EXPECT_FALSE(settingsPanel->isVisible());
  ASSERT_TRUE(zoom->renderSettingsButton()->isVisible());
  QTest::mouseClick(zoom->renderSettingsButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return settingsPanel->isVisible(); }, 3000));
  const QRect rs = boxIn(viewport, settingsPanel);
  EXPECT_EQ(rs.top(), 100);
  EXPECT_EQ(rs.right(), viewport.width() - 75);
  EXPECT_FALSE(legend->isVisible());
  EXPECT_FALSE(diagnostics->isVisible());
  QTest::mouseClick(zoom->renderSettingsButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return !settingsPanel->isVisible(); }, 3000));

  // A background tap slides the sliding panels away; another brings them back.
  viewport.state().setOverlaysHidden(true);
  ASSERT_TRUE(spinUntil([&] { return viewport.topRow()->isOverlayHidden(); }, 3000));
  viewport.state().setOverlaysHidden(false);
  ASSERT_TRUE(spinUntil([&] { return !viewport.topRow()->isOverlayHidden() && dro->isVisible(); }, 3000));

  view->hide();
  slot.reset();

  // The panels take the theme they are made in: one view per theme.
  for (const bool dark : {false, true}) {
    QApplication::setPalette(themePalette(dark));
    std::unique_ptr<QWidget> themed(createDashboardSimulationView(*coordinator, nullptr));
    auto* shown = qobject_cast<DashboardSimulationView*>(themed.get());
    ASSERT_NE(shown, nullptr);
    shown->setPalette(themePalette(dark));
    shown->resize(1280, 800);
    shown->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    auto* bar = panelIn<ViewportToolbar>(shown->viewport());
    ASSERT_NE(bar, nullptr);
    for (const int width : {1280, 899}) {
      shown->resize(width, 800);
      for (const ViewMode mode : {ViewMode::view2D, ViewMode::view3D}) {
        // An option takes no tap while its scene is still being made, which on
        // a loaded machine outlasts a single tap: tap again until it takes.
        ASSERT_TRUE(spinUntil([&] {
          if (shown->viewport().state().viewMode() == mode) return true;
          bar->tapViewMode(mode);
          return false;
        }));
        if (mode == ViewMode::view3D) shown->viewport().state().camera().orbit(0.5, 0.25);
        QTest::qWait(300);
        EXPECT_EQ(boxIn(shown->viewport(), bar).right(), shown->viewport().width() - 21);
        save(*shown, "composed_" + std::string(mode == ViewMode::view2D ? "2d" : "3d") + "_" +
                         (dark ? "dark" : "light") + "_" + std::to_string(width));
      }
    }
  }
  QApplication::setPalette(QPalette());
  coordinator->dispose();
}

}  // namespace
}  // namespace carvolane::app
