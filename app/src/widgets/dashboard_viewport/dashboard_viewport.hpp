#pragma once

// The dashboard's preview area: the render engine view with the floating
// panels around it. It keeps one DashboardViewportState for its life, builds
// again on every change of the state or of the document, preview, selection
// and simulation controllers, and places what the build says.
//
// The panels of the preview (position readout, toolbar, zoom controls,
// render settings, legend, geometry diagnostics) are made by the factories in
// DashboardViewportPanels; each panel re-reads `lastBuild()` on `built()`.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "widgets/dashboard_viewport/dashboard_viewport_state.hpp"
#include "widgets/studio/relief_reach_preview.hpp"

class QPushButton;

namespace carvolane::render {
class RenderEngineView;
}

namespace carvolane::app {

class DashboardViewport;
class RegionSelectionBar;
class RenderEmptyHint;
class RenderPreparingOverlay;
class ReliefPreviewBadge;
class ReliefReachPreview;
class ViewportOverlay;

using ViewportPanelFactory = std::function<QWidget*(DashboardViewport& viewport, QWidget* parent)>;

struct DashboardViewportPanels {
  ViewportPanelFactory dro;             // top 20, left 20, first in the sliding row
  ViewportPanelFactory toolbar;         // top 20, right 20
  ViewportPanelFactory zoomControls;    // top 100, right 20, slides right
  ViewportPanelFactory renderSettings;  // top 100, right 74, rendered view with the panel open
  ViewportPanelFactory legend;          // bottom 20, left 20, slides left; 2D and 3D
  ViewportPanelFactory diagnostics;     // bottom 20, right 20, when diagnostics are on
};

class DashboardViewport : public QWidget {
  Q_OBJECT

 public:
  DashboardViewport(const ViewportControllers& controllers, QWidget* parent = nullptr,
                    const DashboardViewportPanels& panels = {});
  ~DashboardViewport() override;

  void setInputs(DashboardViewportInputs inputs);
  // The analysis behind the tool-reach overlay of a relief's 3D view
  // (ReliefService::analyzeReach unless set).
  void setReliefReachAnalyzer(ReliefReachAnalyzer analyze);
  // Shown as a strip along the bottom edge; null removes it.
  void setStatsBar(QWidget* statsBar);

  DashboardViewportState& state() { return *state_; }
  render::RenderEngineView& renderView() { return *view_; }
  const ViewportBuild& lastBuild() const { return build_; }
  bool isDark() const;

  // ---- Placed controls, for tests and screenshots ----
  ViewportOverlay* topRow() const { return topRow_; }
  ViewportOverlay* emptyHintOverlay() const { return hintOverlay_; }
  RegionSelectionBar* regionBar() const { return regionBar_; }
  RenderPreparingOverlay* preparingOverlay() const { return preparing_; }
  ReliefPreviewBadge* reliefBadge() const { return badge_; }
  QPushButton* undoChip() const { return undoChip_; }
  QWidget* toolbar() const { return toolbar_; }
  // Present only in the 3D view of a relief with a definition and a preview grid.
  ReliefReachPreview* reachOverlay() const { return reach_; }

 signals:
  // After every build: panels re-read lastBuild().
  void built();

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void scheduleRebuild();
  void place();
  void syncReachOverlay();
  void setReliefReach(const ReliefReach* reach);

  class Readiness;
  ViewportControllers controllers_;
  std::unique_ptr<DashboardViewportState> state_;
  std::unique_ptr<Readiness> readiness_;
  render::RenderEngineView* view_ = nullptr;  // null where the display has no OpenGL
  QWidget* canvas_ = nullptr;                 // the view, or the notice in its place
  ViewportBuild build_;
  bool rebuildQueued_ = false;
  bool rebuilding_ = false;

  QWidget* rowContent_ = nullptr;
  ViewportOverlay* topRow_ = nullptr;
  QWidget* dro_ = nullptr;
  ReliefPreviewBadge* badge_ = nullptr;
  QPushButton* undoChip_ = nullptr;
  QWidget* toolbar_ = nullptr;
  ViewportOverlay* zoomOverlay_ = nullptr;
  QWidget* renderSettings_ = nullptr;
  ViewportOverlay* legendOverlay_ = nullptr;
  QWidget* diagnosticsPanel_ = nullptr;
  RenderEmptyHint* hint_ = nullptr;
  ViewportOverlay* hintOverlay_ = nullptr;
  RegionSelectionBar* regionBar_ = nullptr;
  QPointer<QWidget> statsBar_;
  RenderPreparingOverlay* preparing_ = nullptr;

  ReliefReachPreview* reach_ = nullptr;
  ReliefReachAnalyzer coordinatorReachAnalyzer() const;
  ReliefReachAnalyzer reachAnalyzer_;
  // The highlight the overlay last handed over, merged into every input.
  std::shared_ptr<const ReliefReach> reliefReach_;
  // The document's relief definition, read again only when the document moves.
  std::optional<ReliefDefinition> reachDefinition_;
  std::array<std::int64_t, 3> reachRevisions_{-1, -1, -1};
};

}  // namespace carvolane::app
