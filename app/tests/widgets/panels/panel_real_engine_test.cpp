// The panels over a design generated and simulated by the real engine: play
// at 10x to the end, scrub back, and (with CARVOLANE_SCREENSHOT_DIR set) a
// picture of every panel, collapsed and open, in the light and dark themes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/pipeline_backend.hpp"
#include "fake_machine_clock.hpp"
#include "ground/bindings/engine_lib.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "support/engine_ready.hpp"
#include "support/pipeline_steps.hpp"
#include "support/spin_until.hpp"
#include "support/test_data.hpp"
#include "widgets/dashboard/sequential_simulation_banner.hpp"
#include "widgets/dashboard/simulation_playback_panel.hpp"
#include "widgets/dashboard/toolpath_stats_bar.hpp"
#include "widgets/inputs/info_popup.hpp"
#include "widgets/preview/dro_panel.hpp"
#include "widgets/preview/geometry_diagnostics_panel.hpp"
#include "widgets/preview/legend_panel.hpp"
#include "widgets/preview/preview_panel_controls.hpp"
#include "widgets/preview/render_settings_panel.hpp"
#include "widgets/preview/viewport_toolbar.hpp"
#include "widgets/preview/zoom_controls.hpp"

namespace carvolane::app {
namespace {

using testing::spinUntil;

// Returns the raw bytes of a test input given by bare file name. The directory comes from
// CARVOLANE_PIPELINE_DATA_DIR, a string macro the build has to define, so the test does not depend
// on the working directory.
std::string readData(const std::string& name) {
  return testing::readFileBytes(std::string(CARVOLANE_PIPELINE_DATA_DIR) + "/" + name);
}

// Sets the palette of the whole application, so it reaches widgets already on screen as well as
// those built afterwards. It stays in force until another palette is set, which is why the picture
// loop calls it before building any panel.
void applyTheme(bool dark) {
  QPalette palette;
  const QColor window = dark ? QColor(0x12, 0x13, 0x16) : QColor(0xF7, 0xF7, 0xFA);
  const QColor text = dark ? QColor(0xE3, 0xE3, 0xE6) : QColor(0x1A, 0x1C, 0x1E);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, dark ? QColor(0x1E, 0x21, 0x25) : QColor(Qt::white));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, dark ? QColor(0x2A, 0x2D, 0x32) : QColor(0xE8, 0xE8, 0xEC));
  palette.setColor(QPalette::ButtonText, text);
  QApplication::setPalette(palette);
}

// Where a panel sits: a patch of preview background around it.
class Stage : public QWidget {
 public:
  // The background is painted from this widget's own Window role, and only because
  // autoFillBackground is on. palette() hands out a const reference, so a copy is changed and set
  // back.
  explicit Stage(bool dark) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, dark ? QColor(0x26, 0x29, 0x2E) : QColor(0xDD, 0xE1, 0xE6));
    setPalette(p);
  }
  // Puts the panel 16 px in from the top left corner. show() has to follow setParent(), which
  // hides a widget it moves to a new parent. An invalid size, the default, keeps whatever size the
  // panel chose. The stage is now the panel's parent and would delete it, so a panel living on the
  // stack must be detached before the stage goes.
  template <class W>
  W* hold(W* panel, QSize size = {}) {
    panel->setParent(this);
    panel->move(16, 16);
    if (size.isValid()) panel->resize(size);
    panel->show();
    return panel;
  }
  // Resizes the stage to its direct children plus a 16 px margin. QRect::right() is left + width -
  // 1, hence the 17: a panel at x 16 that is 100 wide has right 115, and 115 + 17 gives 132 = 16 +
  // 100 + 16.
  void fit() {
    QRect area;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) area |= child->geometry();
    resize(area.right() + 17, area.bottom() + 17);
  }
};

// Does nothing unless CARVOLANE_SCREENSHOT_DIR is set, so an ordinary run writes no files. The
// directory is created on demand, and the outcome of the write does not affect the test.
void save(QWidget* widget, const QString& name) {
  const QByteArray dir = qgetenv("CARVOLANE_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  widget->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
}

// Collects the distinct cutting depths of a toolpath, shallowest first. Rounding to 0.001 merges
// depths that differ by floating-point noise. The set sorts ascending, so it is read backwards:
// moves at -2, -0.7 and -1.4 come out as -0.7, -1.4, -2.
std::vector<double> zLevelsOf(const Toolpath& toolpath) {
  std::set<double> levels;
  for (const Move& move : toolpath.moves) {
    if (move.is_rapid()) continue;
    const double z = std::round(move.z * 1000) / 1000;
    // Moves at or above Z 0 are no level. The check runs on the rounded value, so -0.0004 becomes
    // -0.0, which is not below zero, and is dropped too.
    if (z < 0) levels.insert(z);
  }
  return {levels.rbegin(), levels.rend()};
}

class RealPanels : public ::testing::Test {
 protected:
  // The wrapper is needed because a fatal failure inside ensureEngine() ends that helper alone.
  // With it SetUp stops as well, and gtest then skips the test body but still runs TearDown.
  void SetUp() override {
    qputenv("CARVOLANE_REDUCED_MOTION", "1");
    ASSERT_NO_FATAL_FAILURE(testing::ensureEngine());
  }
  void TearDown() override { qunsetenv("CARVOLANE_REDUCED_MOTION"); }
};

TEST_F(RealPanels, SampleDesignPlaysToTheEndScrubsBackAndShowsEveryPanel) {
  // The test keeps its own pointer to the clock it gives the coordinator, because the waiting
  // loops below move time forward by hand while they poll.
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  ASSERT_NO_FATAL_FAILURE(
      testing::importDesign(*coordinator, "cncjs-jsdc.svg", readData("cncjs-jsdc.svg"), [&] { clock->advance(1); }));
  // Works on a copy; nothing changes until updateSettings() takes it. A depth of 2.0 with at most
  // 0.7 per pass needs three passes (two reach 1.4), which supplies the several Z levels the
  // legend pictures need.
  GeneratorSettings settings = coordinator->document().settings();
  settings.profileType = ProfileType::pocket;
  settings.engraveDepth = 2.0;
  settings.maxDepthPerPass = 0.7;
  coordinator->updateSettings(settings);
  ASSERT_NO_FATAL_FAILURE(testing::generateJob(*coordinator, [&] { clock->advance(10); }));
  ASSERT_TRUE(coordinator->generation().result());
  SimulationController& sim = coordinator->simulation();
  ASSERT_TRUE(sim.session());

  // Play at 10x to the end with the panel's own buttons.
  SimulationPlaybackPanel playback(sim, coordinator->firstRunGuide());
  playback.resize(900, 90);
  playback.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&playback));
  QTest::mouseClick(playback.speedButton(3), Qt::LeftButton);
  ASSERT_EQ(sim.simSpeed(), 10.0);
  QTest::mouseClick(playback.playButton(), Qt::LeftButton);
  ASSERT_TRUE(sim.isPlaying());
  // Large clock steps bring the job to its end in few polls. The end of playback and the arrival
  // of the last frame are separate events, so the next wait looks at the frame's own time before
  // its figures are read.
  ASSERT_TRUE(spinUntil([&] { return !sim.isPlaying(); }, [&] { clock->advance(1000); }));
  ASSERT_TRUE(
      spinUntil([&] { return sim.currentUpdate() && sim.currentUpdate()->frame.time >= sim.totalDuration() - 1e-9; },
                [&] { clock->advance(16); }));
  EXPECT_EQ(playback.progressLabel()->text(), "100.0%");
  EXPECT_GT(sim.currentUpdate()->frame.removedVolume, 0);
  // Copied as a number because the scrub below replaces the current update.
  const double removedAtEnd = sim.currentUpdate()->frame.removedVolume;

  // Scrub back to a quarter.
  playback.slider()->setValue(kPlaybackSliderSteps / 4);
  EXPECT_EQ(playback.progressLabel()->text(), "25.0%");
  // The slider was set to a quarter of its steps, so the frame to wait for lies at a quarter of
  // the duration. The wait checks for a frame before reading it and compares with a tolerance, as
  // the time is a floating-point product.
  const double target = sim.totalDuration() / 4;
  ASSERT_TRUE(
      spinUntil([&] { return sim.currentUpdate() && std::fabs(sim.currentUpdate()->frame.time - target) < 1e-6; },
                [&] { clock->advance(16); }));
  // Less material is gone at a quarter than at the end, so the earlier state was really restored
  // and not merely relabelled. Scrubbing must not start playback again either.
  EXPECT_LT(sim.currentUpdate()->frame.removedVolume, removedAtEnd);
  EXPECT_FALSE(sim.isPlaying());

  const GenerationResult& result = *coordinator->generation().result();
  const std::vector<double> levels = zLevelsOf(*result.toolpath);
  ASSERT_GE(levels.size(), 2u);
  const std::optional<RenderDiagnostics> diagnostics = renderDiagnosticsOf(sim);
  ASSERT_TRUE(diagnostics);
  // This refers into the simulation's current update instead of copying it, so the picture loop
  // below must not seek or play.
  const FrameData& frame = sim.currentUpdate()->frame;

  for (bool dark : {false, true}) {
    applyTheme(dark);
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    // Photographs one panel on a fresh stage. The first event pass lets the panel settle its size,
    // fit() then wraps the stage around it, and the second pass lays out the new size before the
    // picture is taken.
    auto shot = [&](QWidget* panel, const QString& name, QSize size = {}) {
      Stage stage(dark);
      stage.hold(panel, size);
      stage.show();
      QCoreApplication::processEvents();
      stage.fit();  // panels settle their size once shown
      QCoreApplication::processEvents();
      save(&stage, theme + QStringLiteral("_") + name);
      // The panel lives on the caller's stack, while a QWidget deletes its children when
      // destroyed. Without this line the stage, which dies at the end of the lambda, would delete
      // the panel.
      panel->setParent(nullptr);
    };

    {
      SimulationPlaybackPanel wide(sim, coordinator->firstRunGuide());
      shot(&wide, QStringLiteral("playback_900"), QSize(900, 70));
      SimulationPlaybackPanel narrow(sim, coordinator->firstRunGuide());
      shot(&narrow, QStringLiteral("playback_599"), QSize(599, 110));
      EXPECT_FALSE(narrow.isWideLayout());
    }
    {
      ToolpathStatsBar bar(coordinator->generation(), coordinator->document());
      // The bar gets its own stage instead of shot(), because several pictures are taken of the
      // same pair, one for the closed bar and one per bubble.
      Stage stage(dark);
      stage.hold(&bar, QSize(760, bar.height()));
      // The width is 16 + 760 + 16. The height is set by hand, since fit() would wrap the bar and
      // leave no room for the bubbles under it.
      stage.resize(792, 260);
      stage.show();
      QCoreApplication::processEvents();
      save(&stage, theme + QStringLiteral("_stats_bar"));
      // Each bubble open below its figure, the bar and the bubble in one picture.
      // The bubble is a child of the stage, so one picture holds both.
      const std::vector<inputs::InfoPopup*> figures = bar.figureWidgets();
      for (std::size_t i = 0; i < figures.size(); ++i) {
        // A figure that does not apply is hidden and gets no picture. The file name keeps the
        // figure's own index, so a skipped one leaves a gap in the numbering.
        if (!figures[i]->isVisibleTo(&bar)) continue;
        figures[i]->showPopup();
        QCoreApplication::processEvents();
        ASSERT_TRUE(figures[i]->isPopupShowing());
        save(&stage, theme + QStringLiteral("_stats_bubble_%1").arg(i));
        figures[i]->hidePopup();
      }
      // The stage was declared after the bar and is destroyed first, so the bar has to leave it
      // before the block ends.
      bar.setParent(nullptr);
    }
    {
      DroInputs inputs{frame.toolX, frame.toolY, frame.toolZ, "FEED G1", diagnostics};
      DroPanel collapsed(inputs);
      shot(&collapsed, QStringLiteral("dro_collapsed"));
      DroPanel open(inputs);
      open.setExpanded(true);
      shot(&open, QStringLiteral("dro_open_render"));
      inputs.diagnostics.reset();
      inputs.stateText = "RAPID G0";
      DroPanel plain(inputs);
      plain.setExpanded(true);
      shot(&plain, QStringLiteral("dro_open"));
    }
    {
      LegendPanel collapsed({ViewMode::view3D, levels, ProfileType::pocket, -2});
      shot(&collapsed, QStringLiteral("legend_collapsed"));
      LegendPanel twoD({ViewMode::view2D, levels, ProfileType::pocket, -2});
      twoD.setExpanded(true);
      shot(&twoD, QStringLiteral("legend_2d"));
      LegendPanel layers({ViewMode::view3D, levels, ProfileType::pocket, -2});
      layers.setExpanded(true);
      shot(&layers, QStringLiteral("legend_3d_levels"));
      // The V-carve key is drawn from the depth alone, so the level list may stay empty.
      LegendPanel bar({ViewMode::view3D, {}, ProfileType::vCarve, -3});
      bar.setExpanded(true);
      shot(&bar, QStringLiteral("legend_3d_vcarve"));
    }
    {
      render::Camera camera;
      camera.setViewport(800, 600);
      camera.fitBounds(0, 0, 300, 300);
      // Home zoom is known only after the viewport and bounds are set. At 2.8 times home the
      // slider stands at log2(2.8), about 1.49, visibly off its centre.
      camera.setZoom(camera.homeZoom() * 2.8);
      ZoomControls zoom(&camera, {300, 300, true, true, {}});
      shot(&zoom, QStringLiteral("zoom_render"));
      ViewportToolbarInputs inputs;
      inputs.viewMode = ViewMode::view3D;
      inputs.followTool = true;
      // An empty callback leaves the region button disabled, so this do-nothing one is what makes
      // it look usable. Clearing it further down shows the disabled look.
      inputs.onToggleRegionSelection = [] {};
      ViewportToolbar toolbar(inputs);
      shot(&toolbar, QStringLiteral("toolbar_3d"));
      inputs.viewMode = ViewMode::view2D;
      inputs.followTool = false;
      inputs.onToggleRegionSelection = {};
      inputs.renderUnavailable = true;
      ViewportToolbar dead(inputs);
      shot(&dead, QStringLiteral("toolbar_render_unavailable"));
      inputs.renderUnavailable = false;
      inputs.renderPreparing = true;
      ViewportToolbar preparing(inputs);
      shot(&preparing, QStringLiteral("toolbar_preparing"));
    }
    {
      // The coordinator outlives the theme loop. The light pass leaves the diagnostics switched
      // on, so the dark pass needs this line to get the closed card again.
      coordinator->preview().setShowRenderDiagnostics(false);
      RenderSettingsPanel closedOverlays(*coordinator, {});
      shot(&closedOverlays, QStringLiteral("render_settings"));
      coordinator->preview().setShowRenderDiagnostics(true);
      coordinator->preview().setShowRenderStepHeatmap(true);
      RenderSettingsPanel overlays(*coordinator, {});
      shot(&overlays, QStringLiteral("render_settings_overlays"));
    }
    {
      // Hand-built diagnostics: the engine call that computes them is not wired.
      GenerationController generation;
      PreviewController preview;
      GenerationResult withDiagnostics;
      GeometryDiagnostics d;
      Contour path;
      // 41 points in a row make 40 traversal steps, so step 12 below puts the slider partway
      // along.
      for (int i = 0; i < 41; ++i) path.points.push_back({static_cast<double>(i), 0});
      d.operationContours = {path};
      d.nodes = {{{12.5, 40.25}, "junction", 1.2345, -2.1, 0, "Tool"}};
      d.kernelStats = KernelStats{15234, 9120, 14, 3, 2047, 3.456, "9f2c1ab0e47d55c3"};
      withDiagnostics.diagnostics = std::make_shared<const GeometryDiagnostics>(d);
      generation.setGenerationResult(withDiagnostics);
      preview.setShowTraversal(true);
      preview.setTraversalStepIndex(12);
      preview.setShowMedialAxis(true);
      preview.setSelectedNodeIndex(0);
      GeometryDiagnosticsPanel panel(generation, preview);
      shot(&panel, QStringLiteral("geometry_diagnostics"));
    }
    {
      // A relief job of two operations, in the middle of the second.
      GenerationController generation;
      GenerationResult relief;
      ReliefOperation roughing, finishing;
      roughing.settings.tool.name = "6 mm Flat Roughing";
      roughing.toolpath.moves.resize(3);
      finishing.settings.tool.name = "3 mm Ball Finishing";
      finishing.toolpath.moves.resize(3);
      relief.operations =
          std::make_shared<const std::vector<ReliefOperation>>(std::vector<ReliefOperation>{roughing, finishing});
      generation.setGenerationResult(relief);
      SimulationController idle(enginePipelineBackend(), clock);
      SequentialSimulationBanner banner(idle, generation);
      shot(&banner, QStringLiteral("sequential_banner"), QSize(700, 34));
    }
  }
  coordinator->dispose();
}

}  // namespace
}  // namespace carvolane::app
