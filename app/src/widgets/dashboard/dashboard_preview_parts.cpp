/*
 * Makes the widget factories that the simulation view calls to fill its viewport and column.
 * Nothing is built here until a factory is called; the factories only carry pointers to the
 * coordinator's controllers. The readout, toolbar, zoom controls and legend are fed by the helper
 * functions, which copy the viewport's last build and inputs into plain input structs, once at
 * creation and again on the viewport's built signal. User actions go the other way, through
 * callbacks that write to the viewport's state.
 */
#include "widgets/dashboard/dashboard_preview_parts.hpp"

#include "controllers/dashboard_coordinator.hpp"
#include "widgets/dashboard/sequential_simulation_banner.hpp"
#include "widgets/dashboard/simulation_playback_panel.hpp"
#include "widgets/dashboard/toolpath_stats_bar.hpp"
#include "widgets/preview/dro_panel.hpp"
#include "widgets/preview/geometry_diagnostics_panel.hpp"
#include "widgets/preview/legend_panel.hpp"
#include "widgets/preview/render_settings_panel.hpp"
#include "widgets/preview/viewport_toolbar.hpp"
#include "widgets/preview/zoom_controls.hpp"

#include <QObject>

namespace carvolane::app {
namespace {

// Calls `sync` now and after every build of the viewport, for as long as the
// panel lives.
template <class Panel, class Sync>
Panel* followBuilds(DashboardViewport& viewport, Panel* panel, Sync sync) {
  // The panel is the connection's context object, so Qt drops the connection when the panel is
  // destroyed and the raw panel pointer inside `sync` is not used after that. The viewport is the
  // sender, so its captured pointer is alive whenever the signal fires.
  QObject::connect(&viewport, &DashboardViewport::built, panel, sync);
  // Most callers construct the panel with empty inputs, so without this first call it would show
  // them until the next build.
  sync();
  return panel;
}

// The callbacks capture only the viewport pointer, not `b`, so they stay usable after this
// function returns and act on the state as it is when the user clicks.
ViewportToolbarInputs toolbarInputs(DashboardViewport* viewport) {
  const ViewportBuild& b = viewport->lastBuild();
  ViewportToolbarInputs in;
  in.viewMode = b.viewMode;
  in.regionSelectionActive = b.selectionActive;
  // When the build does not allow region selection the callback keeps its default value, which is
  // how the toolbar can tell that there is nothing to toggle.
  if (b.canToggleRegionSelection) {
    in.onToggleRegionSelection = [viewport] { viewport->state().toggleRegionSelection(); };
  }
  in.followTool = b.followTool;
  // Negates the live state rather than the copied b.followTool, so a click flips the current
  // setting even if it has changed since the last build.
  in.onToggleFollowTool = [viewport] { viewport->state().setFollowTool(!viewport->state().followTool()); };
  in.renderPreparing = b.preparingRender;
  in.renderUnavailable = b.renderUnavailable;
  in.onViewModeSelected = [viewport](ViewMode mode) { viewport->state().switchToViewMode(mode); };
  return in;
}

// Mixes two sources: the material size and the open flag come from the viewport's state, the view
// mode from its last build.
ZoomControlsInputs zoomInputs(DashboardViewport* viewport) {
  const Material& material = viewport->state().inputs().material;
  ZoomControlsInputs in;
  in.materialWidth = material.width;
  in.materialHeight = material.height;
  in.materialThickness = material.thickness;
  in.threeD = isThreeD(viewport->lastBuild().viewMode);
  in.showRenderSettingsButton = viewport->lastBuild().viewMode == ViewMode::view3DRender;
  in.renderSettingsOpen = viewport->state().showRenderSettings();
  in.onToggleRenderSettings = [viewport] {
    viewport->state().setShowRenderSettings(!viewport->state().showRenderSettings());
  };
  return in;
}

DroInputs droInputs(const ViewportBuild& b) {
  DroInputs in;
  in.x = b.tool.x;
  in.y = b.tool.y;
  in.z = b.tool.z;
  in.stateText = b.tool.stateText;
  // Without diagnostics in the build, in.diagnostics keeps its default. The ten values below are
  // matched to RenderDiagnostics by position alone, so a change to the field order there must be
  // repeated here.
  if (b.diagnostics) {
    const ViewportRenderDiagnostics& d = *b.diagnostics;
    in.diagnostics =
        RenderDiagnostics{d.replayCpuAvgMs, d.replayCpuMaxMs, d.restoreCpuAvgMs, d.restoreCpuMaxMs, d.gpuUploadAvgMs,
                          d.gpuUploadMaxMs, d.budgetUsed,     d.dirtyRegionsAvg, d.volumeRemoved,   d.maxCutDepth};
  }
  return in;
}

LegendInputs legendInputs(DashboardViewport* viewport, const DocumentController& document) {
  const ViewportBuild& b = viewport->lastBuild();
  const DashboardViewportInputs& inputs = viewport->state().inputs();
  // Either source is enough, because the viewport's inputs are refreshed by a queued rebuild and
  // can lag behind the document. With a program shown the legend gets onPath, whatever profile the
  // settings hold.
  const bool programShown = inputs.importedProgram || document.importedProgram();
  LegendInputs in;
  in.viewMode = b.viewMode;
  in.zLevels = b.sortedZLevels;
  in.profileType = programShown ? ProfileType::onPath : inputs.settings.profileType;
  in.engraveDepth = inputs.settings.engraveDepth;
  return in;
}

}  // namespace

// The controller pointers lead into the coordinator and own nothing. The legend keeps `document`
// in its sync function beyond the factory call, so the panel itself, not just the factory, must go
// before the coordinator.
DashboardViewportPanels dashboardViewportPanels(DashboardCoordinator& coordinator) {
  DocumentController* document = &coordinator.document();
  GenerationController* generation = &coordinator.generation();
  PreviewController* preview = &coordinator.preview();
  // Needs a coordinator owned by a shared_ptr; otherwise this pointer is empty and the render
  // settings factory returns null.
  std::weak_ptr<DashboardCoordinator> weak = coordinator.weak_from_this();

  DashboardViewportPanels panels;
  panels.dro = [](DashboardViewport& viewport, QWidget* parent) -> QWidget* {
    auto* dro = new DroPanel({}, parent);
    DashboardViewport* v = &viewport;
    return followBuilds(viewport, dro, [dro, v] { dro->setInputs(droInputs(v->lastBuild())); });
  };
  panels.toolbar = [](DashboardViewport& viewport, QWidget* parent) -> QWidget* {
    auto* bar = new ViewportToolbar({}, parent);
    DashboardViewport* v = &viewport;
    return followBuilds(viewport, bar, [bar, v] { bar->setInputs(toolbarInputs(v)); });
  };
  panels.zoomControls = [](DashboardViewport& viewport, QWidget* parent) -> QWidget* {
    DashboardViewport* v = &viewport;
    // The zoom controls also receive a pointer to the camera in the viewport's state, so they must
    // not outlive the viewport. Their parent should therefore be within it.
    auto* zoom = new ZoomControls(&viewport.state().camera(), zoomInputs(v), parent);
    return followBuilds(viewport, zoom, [zoom, v] { zoom->setInputs(zoomInputs(v)); });
  };
  panels.renderSettings = [weak](DashboardViewport& viewport, QWidget* parent) -> QWidget* {
    DashboardViewport* v = &viewport;
    const std::shared_ptr<DashboardCoordinator> held = weak.lock();
    if (!held) return nullptr;
    // This panel does not follow builds. Its close callback clears the same flag that the zoom
    // controls' render settings button flips, so both work on one open state.
    return new RenderSettingsPanel(
        *held, [v] { v->state().setShowRenderSettings(false); }, parent);
  };
  panels.legend = [document](DashboardViewport& viewport, QWidget* parent) -> QWidget* {
    auto* legend = new LegendPanel({}, parent);
    DashboardViewport* v = &viewport;
    return followBuilds(viewport, legend, [legend, v, document] { legend->setInputs(legendInputs(v, *document)); });
  };
  panels.diagnostics = [generation, preview](DashboardViewport&, QWidget* parent) -> QWidget* {
    return new GeometryDiagnosticsPanel(*generation, *preview, parent);
  };
  return panels;
}

// Only stores pointers and makes no widget, so it can run before the view exists, as
// createDashboardSimulationView does.
DashboardSimulationParts dashboardSimulationParts(DashboardCoordinator& coordinator) {
  DocumentController* document = &coordinator.document();
  GenerationController* generation = &coordinator.generation();
  SimulationController* simulation = &coordinator.simulation();
  FirstRunGuideController* guide = &coordinator.firstRunGuide();

  DashboardSimulationParts parts;
  parts.banner = [simulation, generation](QWidget* parent) -> QWidget* {
    return new SequentialSimulationBanner(*simulation, *generation, parent);
  };
  parts.playbackPanel = [simulation, guide](QWidget* parent) -> QWidget* {
    return new SimulationPlaybackPanel(*simulation, *guide, parent);
  };
  PreviewController* preview = &coordinator.preview();
  parts.statsBar = [generation, document, preview](QWidget* parent) -> QWidget* {
    return new ToolpathStatsBar(*generation, *document, parent, preview);
  };
  parts.viewportPanels = dashboardViewportPanels(coordinator);
  return parts;
}

}  // namespace carvolane::app
