#include "widgets/dashboard_viewport/dashboard_viewport.hpp"

#include "controllers/dashboard_coordinator.hpp"

#include "controllers/document_controller.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>

#include "controllers/generation_controller.hpp"
#include "controllers/preview_controller.hpp"
#include "controllers/selection_controller.hpp"
#include "domain/render_engine/null_backend.hpp"
#include "widgets/preview/region_selection_bar.hpp"
#include "widgets/preview/relief_preview_badge.hpp"
#include "widgets/preview/render_empty_hint.hpp"
#include "widgets/preview/render_preparing_overlay.hpp"
#include "widgets/preview/viewport_overlay.hpp"
#include "widgets/preview/viewport_style.hpp"
#include "widgets/render_gl/gl_support.hpp"
#include "widgets/render_gl/render_engine_view.hpp"

namespace carvolane::app {

class DashboardViewport::Readiness final : public RenderReadiness {
 public:
  explicit Readiness(render::RenderEngineView* view) : view_(view) {}
  bool programsReady() const override { return view_ && view_->programsReady(); }
  bool firstShaderDrawDone() const override { return render::RenderEngineView::firstShaderDrawDone(); }
  QCoro::Task<Status> prepareForRender() override {
    QPointer<render::RenderEngineView> view = view_;
    if (!view) co_return fail("the render view went away");
    co_return co_await view->prepareForRender();
  }
  QCoro::Task<void> nextShaderDraw() override { return render::RenderEngineView::nextShaderDraw(); }
  QCoro::Task<void> waitForRasterIdle() override { return render::RenderEngineView::waitForRasterIdle(); }

 private:
  QPointer<render::RenderEngineView> view_;
};

DashboardViewport::DashboardViewport(const ViewportControllers& controllers, QWidget* parent,
                                     const DashboardViewportPanels& panels)
    : QWidget(parent), controllers_(controllers) {
  state_ = std::make_unique<DashboardViewportState>(controllers, render::BackendFactory{}, nullptr);
  // Every mode of the view draws with OpenGL; without it the panels stay,
  // the notice takes the view's place and the scenes' stock goes nowhere.
  if (!render::gl::openGlAvailable()) {
    canvas_ = render::gl::makeNoOpenGlNotice(this);
    state_->setRenderSide(render::nullBackendFactory(), nullptr);
  } else {
    view_ = new render::RenderEngineView(&state_->camera(), this);
    canvas_ = view_;
    readiness_ = std::make_unique<Readiness>(view_);
    state_->setRenderSide(view_->backendFactory(), readiness_.get());
  }

  render::RenderViewCallbacks callbacks;
  callbacks.onCameraInteraction = [this] { state_->cameraInteraction(); };
  callbacks.onTapWorld = [this](render::Vec2 p) { return state_->handleTapWorld({p.x, p.y}); };
  callbacks.onTapBackground = [this] { state_->setOverlaysHidden(!state_->overlaysHidden()); };
  callbacks.onZoom = [this](double factor) { state_->handleZoom(factor); };
  // The wheel zooms with the zoom column, the readout and the legend left
  // where they are: hiding them under the pointer's user helps nobody, and
  // the click that brought them back could toggle a curve.
  callbacks.onWheelZoom = [](double) {};
  callbacks.onRegionStart = [this](render::Vec2 p) { controllers_.selection.startRegionSelection({p.x, p.y}); };
  callbacks.onRegionUpdate = [this](render::Vec2 p) { controllers_.selection.updateRegionSelection({p.x, p.y}); };
  callbacks.onRegionEnd = callbacks.onRegionUpdate;
  if (view_) view_->setCallbacks(std::move(callbacks));

  // The sliding row at the top left: readout, relief badge, undo chip.
  rowContent_ = new QWidget;
  auto* row = new QHBoxLayout(rowContent_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  if (panels.dro) dro_ = panels.dro(*this, rowContent_);
  if (dro_) row->addWidget(dro_);
  badge_ = new ReliefPreviewBadge(this);
  badge_->setParent(rowContent_);
  row->addWidget(badge_);
  undoChip_ = new QPushButton(style()->standardIcon(QStyle::SP_ArrowBack), "Undo SVG replacement", rowContent_);
  undoChip_->setObjectName("undoSvgReplacement");
  connect(undoChip_, &QPushButton::clicked, this, [this] { state_->undoRegionReplacement(); });
  row->addWidget(undoChip_);
  row->addStretch(1);
  topRow_ = new ViewportOverlay(rowContent_, {-1.2, 0}, this);

  if (panels.toolbar) toolbar_ = panels.toolbar(*this, this);
  if (panels.zoomControls) {
    if (QWidget* zoom = panels.zoomControls(*this, nullptr)) zoomOverlay_ = new ViewportOverlay(zoom, {1.5, 0}, this);
  }
  if (panels.renderSettings) renderSettings_ = panels.renderSettings(*this, this);
  if (panels.legend) {
    if (QWidget* legend = panels.legend(*this, nullptr)) legendOverlay_ = new ViewportOverlay(legend, {-1.2, 0}, this);
  }
  if (panels.diagnostics) diagnosticsPanel_ = panels.diagnostics(*this, this);

  hint_ = new RenderEmptyHint(controllers_.generation, this);
  hintOverlay_ = new ViewportOverlay(hint_, {0, 1.5}, this);
  regionBar_ = new RegionSelectionBar([this] { state_->cancelRegionSelection(); },
                                      [this] { state_->useRegionSelection(); }, this);
  preparing_ = new RenderPreparingOverlay(this);

  connect(state_.get(), &DashboardViewportState::changed, this, &DashboardViewport::scheduleRebuild);
  connect(&controllers_.document, &DocumentController::changed, this, &DashboardViewport::scheduleRebuild);
  connect(&controllers_.preview, &PreviewController::changed, this, &DashboardViewport::scheduleRebuild);
  connect(&controllers_.selection, &SelectionController::changed, this, &DashboardViewport::scheduleRebuild);
  setMinimumSize(200, 150);
}

DashboardViewport::~DashboardViewport() {
  // The scenes' backends draw into the view: dispose them while it lives.
  state_->dispose();
}

bool DashboardViewport::isDark() const { return viewport_style::isDark(this); }

void DashboardViewport::setInputs(DashboardViewportInputs inputs) {
  inputs.reliefReach = reliefReach_;
  state_->setInputs(std::move(inputs));
  rebuild();
}

void DashboardViewport::setReliefReachAnalyzer(ReliefReachAnalyzer analyze) { reachAnalyzer_ = std::move(analyze); }

ReliefReachAnalyzer DashboardViewport::coordinatorReachAnalyzer() const {
  // A viewport without a coordinator has no relief to analyse.
  std::shared_ptr<DashboardCoordinator> coordinator = controllers_.coordinator.lock();
  return coordinator ? defaultReliefReachAnalyzer(coordinator->engine()) : ReliefReachAnalyzer();
}

void DashboardViewport::setReliefReach(const ReliefReach* reach) {
  if (!reach && !reliefReach_) return;
  reliefReach_ = reach ? std::make_shared<const ReliefReach>(*reach) : nullptr;
  DashboardViewportInputs in = state_->inputs();
  in.reliefReach = reliefReach_;
  state_->setInputs(std::move(in));
  // The overlay hands its grid over while a build places it.
  scheduleRebuild();
}

// The overlay lives while the 3D view shows a relief that has a definition
// and a preview grid; leaving that view drops it with its switch and result.
void DashboardViewport::syncReachOverlay() {
  DocumentController* doc = &controllers_.document;
  const std::shared_ptr<const ReliefPreview>& preview = state_->inputs().reliefPreview;
  const bool relief3D = build_.viewMode == ViewMode::view3D && preview && doc->relief().isRelief();
  if (relief3D) {
    const std::array<std::int64_t, 3> revisions{doc->documentRevision(), doc->generationRevision(),
                                                doc->relief().reliefSizeRevision()};
    // Reading the definition decodes the document's source (a height map
    // runs to megabytes): only when the document moved.
    if (revisions != reachRevisions_) {
      reachRevisions_ = revisions;
      auto surface = doc->relief().reliefSurface();
      reachDefinition_ = surface && *surface ? std::optional<ReliefDefinition>(**surface) : std::nullopt;
    }
  }
  if (!relief3D || !reachDefinition_) {
    // Deleted at once (builds never run inside the overlay's own calls), so
    // no late answer can hand a highlight back after it is gone.
    delete reach_;
    reach_ = nullptr;
    setReliefReach(nullptr);
    return;
  }
  ReliefReachInputs in;
  in.preview = preview;
  in.definition = reachDefinition_;
  in.tool = doc->settings().tool;
  in.waiting = doc->relief().reliefPreviewPending() || doc->relief().hasPendingReliefFinishing();
  if (reach_) {
    reach_->setInputs(std::move(in));
    return;
  }
  // No canvas of its own: the render view beneath draws the highlight.
  reach_ = new ReliefReachPreview(
      [this](QWidget*, const ReliefReach* reach, QWidget*) -> QWidget* {
        setReliefReach(reach);
        return nullptr;
      },
      std::move(in), reachAnalyzer_ ? reachAnalyzer_ : coordinatorReachAnalyzer(), this);
  reach_->show();
}

void DashboardViewport::setStatsBar(QWidget* statsBar) {
  if (statsBar_ == statsBar) return;
  if (statsBar_) statsBar_->hide();
  statsBar_ = statsBar;
  if (statsBar_) {
    statsBar_->setParent(this);
    statsBar_->show();
  }
  place();
}

void DashboardViewport::scheduleRebuild() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    rebuildQueued_ = false;
    rebuild();
  });
}

void DashboardViewport::rebuild() {
  if (rebuilding_ || state_->isDisposed()) return;
  rebuilding_ = true;
  state_->setDevicePixelRatio(devicePixelRatioF());
  const bool dark = isDark();
  build_ = state_->build(dark);

  render::RenderEngineViewInputs in;
  in.scene = build_.scene;
  in.frameState = build_.frameState;
  in.followTool = build_.followTool;
  in.viewMode = build_.viewMode;
  in.overlayLayers = build_.overlayLayers;
  in.highlightedCurve = build_.highlightedCurve;
  in.regionSelectionActive = build_.viewRegionSelection;
  in.regionStart = build_.regionStart;
  in.regionEnd = build_.regionEnd;
  in.regionSelectedPaths = build_.regionSelectedPaths;
  in.dark = dark;
  if (view_) view_->setInputs(std::move(in));

  for (ViewportOverlay* overlay : {topRow_, zoomOverlay_, legendOverlay_, hintOverlay_}) {
    if (overlay) overlay->setHidden(build_.overlaysHidden);
  }
  badge_->setVisible(build_.showReliefBadge);
  undoChip_->setVisible(build_.showUndoChip);
  if (renderSettings_) renderSettings_->setVisible(build_.showRenderSettings);
  if (legendOverlay_) legendOverlay_->setVisible(build_.showLegend);
  if (diagnosticsPanel_) diagnosticsPanel_->setVisible(build_.showDiagnosticsPanel);
  hintOverlay_->setVisible(build_.showEmptyHint);
  hint_->setProgramStop(build_.programStop ? std::optional<QString>(QString::fromStdString(*build_.programStop))
                                           : std::nullopt);
  if (controllers_.coordinator.lock()) {
    hint_->setOnGenerate([this] { state_->generate(); });
  } else {
    hint_->setOnGenerate(nullptr);
  }
  regionBar_->setVisible(build_.showRegionBar);
  regionBar_->setSelectedCount(build_.selectedPathCount);
  const std::optional<std::string> preparingText = preparingCardText(build_);
  if (preparingText) preparing_->label()->setText(QString::fromStdString(*preparingText));
  preparing_->setVisible(preparingText.has_value());
  syncReachOverlay();
  place();
  rebuilding_ = false;
  emit built();
}

namespace {

// The size a panel takes: its hint within the limits it set itself (panels
// fix their own size as they open and close).
QSize placedSize(const QWidget* w) { return w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize()); }

}  // namespace

void DashboardViewport::place() {
  const int bottomStrip = statsBar_ ? placedSize(statsBar_).height() : 0;
  const QRect area(0, 0, width(), height() - bottomStrip);
  canvas_->setGeometry(area);
  if (statsBar_) statsBar_->setGeometry(0, area.bottom() + 1, width(), bottomStrip);

  rowContent_->adjustSize();
  const QSize rowSize = placedSize(rowContent_);
  topRow_->setGeometry(20, 20, std::min(rowSize.width(), std::max(0, width() - 40)), rowSize.height());
  if (toolbar_) {
    const QSize s = placedSize(toolbar_);
    toolbar_->setGeometry(width() - 20 - s.width(), 20, s.width(), s.height());
    toolbar_->raise();
  }
  if (zoomOverlay_) {
    const QSize s = placedSize(zoomOverlay_);
    zoomOverlay_->setGeometry(width() - 20 - s.width(), 100, s.width(), s.height());
    // A fitted drawing stays clear of the zoom column and Fit under it.
    state_->camera().setFitInsets({0, 0, 20.0 + s.width() + 8, 0});
  }
  if (renderSettings_) {
    const QSize s = placedSize(renderSettings_);
    renderSettings_->setGeometry(width() - 74 - s.width(), 100, s.width(), s.height());
  }
  if (legendOverlay_) {
    const QSize s = placedSize(legendOverlay_);
    legendOverlay_->setGeometry(20, area.bottom() + 1 - 20 - s.height(), s.width(), s.height());
  }
  if (diagnosticsPanel_) {
    const QSize s = placedSize(diagnosticsPanel_);
    diagnosticsPanel_->setGeometry(width() - 20 - s.width(), area.bottom() + 1 - 20 - s.height(), s.width(),
                                   s.height());
  }
  {
    const int w = std::min(360, std::max(0, width() - 40));
    const int h = hint_->heightForWidth(w) > 0 ? hint_->heightForWidth(w) : placedSize(hint_).height();
    hintOverlay_->setGeometry((width() - w) / 2, area.bottom() + 1 - 20 - h, w, h);
  }
  {
    const QSize s = placedSize(regionBar_);
    const int w = std::min(std::max(s.width(), 360), std::max(0, width() - 40));
    const int bottom = statsBar_ ? 20 : 56;
    regionBar_->setGeometry((width() - w) / 2, height() - bottom - s.height(), w, s.height());
  }
  preparing_->setGeometry(rect());
  if (reach_) {
    reach_->setGeometry(area);
    reach_->setVisible(!build_.overlaysHidden);
    reach_->raise();
  }
  for (QWidget* w : std::initializer_list<QWidget*>{topRow_, zoomOverlay_, renderSettings_, legendOverlay_,
                                                    diagnosticsPanel_, hintOverlay_, regionBar_, toolbar_}) {
    if (w) w->raise();
  }
  if (statsBar_) statsBar_->raise();
  preparing_->raise();
}

bool DashboardViewport::event(QEvent* event) {
  // A panel that grew or shrank (expanded, collapsed, new content) asks for
  // a new place; the viewport has no layout, so it places them itself.
  if (event->type() == QEvent::LayoutRequest) place();
  // The scenes and the view take the theme from a build: a new palette
  // (the theme switched) needs one, as nothing else may move meanwhile.
  if (event->type() == QEvent::PaletteChange) scheduleRebuild();
  return QWidget::event(event);
}

void DashboardViewport::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
  state_->onMetricsChanged(canvas_->width(), canvas_->height());
}

void DashboardViewport::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), viewport_style::background(isDark()));
}

}  // namespace carvolane::app
