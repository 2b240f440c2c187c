/*
 * Shows a region toggle, a follow toggle and a row of view mode options, all drawn from one
 * ViewportToolbarInputs value. setInputs() replaces that value and refresh() derives every icon,
 * colour, help text and option state from it. Clicks change nothing in the toolbar; they call the
 * callbacks in the inputs, and the look follows once new inputs arrive. The free functions hold
 * the labels and state rules, apart from the widgets that use them.
 */
#include "widgets/preview/viewport_toolbar.hpp"

#include "controllers/document_controller.hpp"
#include "controllers/simulation_controller.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include "widgets/inputs/info_popup.hpp"
#include "widgets/preview/preview_panel_controls.hpp"
#include "widgets/preview/preview_panel_style.hpp"

namespace carvolane::app {

// True only when both hold: G-code has been imported and there is no simulation session. A design
// without imported G-code never makes the option unavailable here.
bool renderOptionUnavailable(const DocumentController& document, const SimulationController& simulation) {
  return document.importedGcode() && !simulation.session();
}

std::string viewModeLabel(ViewMode mode) {
  switch (mode) {
    case ViewMode::view2D: return "2D";
    case ViewMode::view3D: return "3D";
    case ViewMode::view3DRender: return "Render";
  }
  return "";
}

// Ties each mode to a step of the first-run guide; the 2D mode has none and maps to hidden.
FirstRunGuideStep viewModeGuideStep(ViewMode mode) {
  switch (mode) {
    case ViewMode::view2D: return FirstRunGuideStep::hidden;
    case ViewMode::view3D: return FirstRunGuideStep::inspect3d;
    case ViewMode::view3DRender: return FirstRunGuideStep::render;
  }
  return FirstRunGuideStep::hidden;
}

// Loading and disabled can apply to the Render option alone, whereas enabled drops for all modes
// at once while the render is prepared.
ViewModeOptionState viewModeOptionState(ViewMode mode, const ViewportToolbarInputs& inputs) {
  ViewModeOptionState state;
  state.selected = mode == inputs.viewMode;
  state.loading = mode == ViewMode::view3DRender && inputs.renderPreparing;
  state.disabled = mode == ViewMode::view3DRender && inputs.renderUnavailable;
  state.enabled = !inputs.renderPreparing;
  return state;
}

PopupText regionSelectionPopup(bool active) {
  return {"Select Region", active ? "Drag around the vectors to keep" : "Select part of the imported SVG"};
}

PopupText followToolPopup(bool on) {
  return {"Follow Tool", on ? "Camera follows the tool (tap to unlock)" : "Follow the tool during simulation"};
}

namespace {

// One option of the view switch: a bold label, a spinner while loading.
class ViewModeOption : public QFrame {
 public:
  ViewModeOption(ViewMode mode, std::function<void(ViewMode)> onTap, QWidget* parent)
      : QFrame(parent), mode_(mode), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("viewModeOption"));
    // The guide step and corner radius are attached as dynamic properties, so other code can read
    // them from the widget without knowing this file-local class.
    setProperty("firstRunStep", static_cast<int>(viewModeGuideStep(mode)));
    setProperty("firstRunRadius", 6);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(4);
    spinner_ = new panels::PanelSpinner(12, this);
    label_ = new QLabel(QString::fromStdString(viewModeLabel(mode)), this);
    QFont bold = label_->font();
    bold.setBold(true);
    label_->setFont(bold);
    row->addWidget(spinner_);
    row->addWidget(label_);
  }
  // Stores the state that tap() later checks, then restyles the option to match. Until the first
  // call state_ holds its defaults, so the toolbar's constructor ends with a refresh.
  void apply(const ViewModeOptionState& state) {
    state_ = state;
    const panels::PanelPalette colors = panels::panelPalette();
    spinner_->setVisible(state.loading);
    QColor text = state.selected ? colors.onPrimary : colors.onSurface;
    if (state.disabled) text.setAlphaF(0.45);
    QColor fill = state.selected ? colors.primary : QColor(Qt::transparent);
    // Scales the existing alpha instead of setting it: an unselected option has alpha 0 and stays
    // transparent, while a selected one fades to 0.45.
    if (state.disabled) fill.setAlphaF(fill.alphaF() * 0.45);
    panels::setStyleSheetIfChanged(this, QStringLiteral("QFrame#viewModeOption{background:%1;border-radius:12px;}"
                                                        "QLabel{color:%2;background:transparent;}")
                                             .arg(fill.name(QColor::HexArgb), text.name(QColor::HexArgb)));
    // Records the dimming as a property; the visible fading comes from the alphas worked out
    // above.
    setProperty("opacity", state.disabled ? 0.45 : 1.0);
    setCursor(state.acceptsTap() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  void setOnTap(std::function<void(ViewMode)> onTap) { onTap_ = std::move(onTap); }
  void tap() {
    // The selected mode is passed too; the viewport ignores it.
    if (state_.acceptsTap() && onTap_) onTap_(mode_);
  }

 protected:
  // Accepting the press makes this widget the mouse grabber, so the release arrives here.
  // QWidget's default would ignore the press and pass it to the parent.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on the release, and only inside the option, so dragging off before letting go cancels
    // the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
  }

 private:
  ViewMode mode_;
  std::function<void(ViewMode)> onTap_;
  ViewModeOptionState state_;
  panels::PanelSpinner* spinner_ = nullptr;
  QLabel* label_ = nullptr;
};

QToolButton* toggleButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setFixedSize(36, 36);
  button->setIconSize(QSize(20, 20));
  return button;
}

// The button as the trigger of its help bubble: hover on a desktop, a long
// press on touch, so a tap still toggles the button; the bubble opens below,
// the toolbar being at the top right of the preview.
inputs::InfoPopup* helpFor(QToolButton* button, QWidget* parent) {
  // The title and message start empty because refresh() sets them from the current toggle state.
  auto* popup = new inputs::InfoPopup(QString(), inputs::InfoPopupTriggerMode::hoverOrLongPress, parent);
  popup->setChild(button);
  popup->setPopupAlignment(Qt::AlignTop | Qt::AlignRight);
  return popup;
}

}  // namespace

ViewportToolbar::ViewportToolbar(ViewportToolbarInputs inputs, QWidget* parent)
    : QFrame(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("viewportToolbar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  region_ = toggleButton(this);
  region_->setObjectName(QStringLiteral("regionSelectionToggle"));
  // Looks the callback up in inputs_ at click time, so setInputs() can swap it without a new
  // connection.
  connect(region_, &QToolButton::clicked, this, [this] {
    if (inputs_.onToggleRegionSelection) inputs_.onToggleRegionSelection();
  });
  regionPopup_ = helpFor(region_, this);
  follow_ = toggleButton(this);
  follow_->setObjectName(QStringLiteral("followToolToggle"));
  connect(follow_, &QToolButton::clicked, this, [this] {
    // Unlike the region toggle, this button is not disabled when its callback is absent; the click
    // then has no effect.
    if (inputs_.onToggleFollowTool) inputs_.onToggleFollowTool();
  });
  followPopup_ = helpFor(follow_, this);
  auto* modes = new QFrame(this);
  modes->setObjectName(QStringLiteral("viewModeSwitch"));
  auto* modeRow = new QHBoxLayout(modes);
  modeRow->setContentsMargins(3, 3, 3, 3);
  modeRow->setSpacing(2);
  for (ViewMode mode : kViewModeOrder) {
    auto* option = new ViewModeOption(
        mode,
        [this](ViewMode m) {
          // Goes through the toolbar's inputs_ rather than a copied callback, so options built
          // once keep working after later setInputs() calls.
          if (inputs_.onViewModeSelected) inputs_.onViewModeSelected(m);
        },
        modes);
    modeRow->addWidget(option);
    // Stored by enumerator, not by position in the row, so reordering kViewModeOrder does not
    // disturb the lookups.
    options_[static_cast<std::size_t>(mode)] = option;
  }
  // The popups go into the row in place of the bare buttons, since each one has taken its button
  // as its child.
  row->addWidget(regionPopup_);
  row->addWidget(followPopup_);
  row->addWidget(modes);
  // Every colour of the toolbar is set per refresh.
  panels::followTheme(this, [this] { refresh(); });
  refresh();
}

void ViewportToolbar::setInputs(ViewportToolbarInputs inputs) {
  // Replaces the inputs as a whole, callbacks included: one left empty in the new value is gone,
  // not kept from before.
  inputs_ = std::move(inputs);
  refresh();
}

// Runs the same check as a mouse click, so a tap the option's state does not accept is dropped
// here too.
void ViewportToolbar::tapViewMode(ViewMode mode) {
  // The cast holds because the constructor puts nothing but ViewModeOption objects into options_.
  static_cast<ViewModeOption*>(options_[static_cast<std::size_t>(mode)])->tap();
}

void ViewportToolbar::refresh() {
  const panels::PanelPalette colors = panels::panelPalette();
  QColor surface = colors.surface;
  surface.setAlphaF(0.85);
  // HexArgb keeps the 0.85 alpha in the style sheet. The disabled rule uses a colour with alpha 0,
  // so a disabled button loses its fill but keeps its border.
  const QString translucent =
      QStringLiteral(
          "QToolButton{background:%1;border:1px solid %2;border-radius:18px;}"
          "QToolButton:disabled{background:%3;}")
          .arg(surface.name(QColor::HexArgb), colors.outlineVariant.name(), QColor(0, 0, 0, 0).name(QColor::HexArgb));
  const bool active = inputs_.regionSelectionActive;
  panels::setIconIfChanged(region_, active ? panels::PanelIcon::close : panels::PanelIcon::selectAll,
                           active ? colors.onPrimary : colors.onSurfaceVariant, 20);
  panels::setStyleSheetIfChanged(
      region_,
      active ? QStringLiteral("QToolButton{background:%1;border:none;border-radius:18px;}").arg(colors.primary.name())
             : translucent);
  // Without a callback the region toggle is greyed out, which also brings the disabled rule above
  // into play.
  region_->setEnabled(static_cast<bool>(inputs_.onToggleRegionSelection));
  const PopupText regionText = regionSelectionPopup(active);
  regionPopup_->setTitle(QString::fromStdString(regionText.title));
  regionPopup_->setMessage(QString::fromStdString(regionText.message));

  const bool on = inputs_.followTool;
  panels::setIconIfChanged(follow_, on ? panels::PanelIcon::focusStrong : panels::PanelIcon::focusWeak,
                           on ? colors.primary : colors.onSurfaceVariant, 20);
  panels::setStyleSheetIfChanged(
      follow_, QStringLiteral("QToolButton{background:%1;border:1px solid %2;border-radius:8px;}")
                   .arg(surface.name(QColor::HexArgb), on ? colors.primary.name() : colors.outlineVariant.name()));
  const PopupText followText = followToolPopup(on);
  followPopup_->setTitle(QString::fromStdString(followText.title));
  followPopup_->setMessage(QString::fromStdString(followText.message));

  // The switch's frame is not kept as a member; it is reached as the parent of an option, so the
  // options must exist before the first refresh.
  QWidget* modes = options_[0]->parentWidget();
  panels::setStyleSheetIfChanged(
      modes, QStringLiteral("QFrame#viewModeSwitch{background:%1;border:1px solid %2;border-radius:15px;}")
                 .arg(surface.name(QColor::HexArgb), colors.outlineVariant.name()));
  for (ViewMode mode : kViewModeOrder) {
    static_cast<ViewModeOption*>(options_[static_cast<std::size_t>(mode)])->apply(viewModeOptionState(mode, inputs_));
  }
}

}  // namespace carvolane::app
