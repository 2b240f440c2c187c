/*
 * Builds a fixed-width panel of two dropdowns and a column of switches that mirror controller
 * state. User input goes out through the coordinator or the preview controller, and refresh()
 * reads the values back into the widgets. The changed signals of the preview, simulation and
 * document controllers lead to the same refresh(), so changes made elsewhere show up too. The free
 * functions at the top tie each overlay to its label, getter and setter, which lets the panel
 * build and update the overlay rows in loops.
 */
#include "widgets/preview/render_settings_panel.hpp"

#include "controllers/dashboard_coordinator.hpp"
#include "domain/render_engine/appearance.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/inputs/adaptive_dropdown.hpp"
#include "widgets/preview/preview_panel_controls.hpp"
#include "widgets/preview/preview_panel_style.hpp"

namespace carvolane::app {

// The label is the name held by the appearance preset, so renaming a preset also renames the
// dropdown entry.
std::string materialEntryLabel(MaterialType type) { return render::MaterialAppearance::forMaterial(type).name; }

std::string renderOverlayLabel(RenderOverlay overlay) {
  switch (overlay) {
    case RenderOverlay::normals: return "Normals";
    case RenderOverlay::heightmap: return "Heightmap";
    case RenderOverlay::stepHeatmap: return "Step Heatmap";
    case RenderOverlay::depthMap: return "Cut Depth";
    case RenderOverlay::wireframe: return "Wireframe Grid";
    case RenderOverlay::dirtyTiles: return "Dirty Tiles";
  }
  // Reached only by a value outside the enumerators, as each case above returns.
  return "";
}

// The read half of a pair with setRenderOverlayValue(); a new overlay needs a case in both, or its
// switch would read false and its clicks would change nothing.
bool renderOverlayValue(const PreviewController& preview, RenderOverlay overlay) {
  switch (overlay) {
    case RenderOverlay::normals: return preview.showRenderNormals();
    case RenderOverlay::heightmap: return preview.showRenderHeightmap();
    case RenderOverlay::stepHeatmap: return preview.showRenderStepHeatmap();
    case RenderOverlay::depthMap: return preview.showRenderDepthMap();
    case RenderOverlay::wireframe: return preview.showRenderWireframe();
    case RenderOverlay::dirtyTiles: return preview.showRenderDirtyTiles();
  }
  return false;
}

// Writes one flag and leaves the others as they are. An unmatched value is ignored.
void setRenderOverlayValue(PreviewController& preview, RenderOverlay overlay, bool value) {
  switch (overlay) {
    case RenderOverlay::normals: preview.setShowRenderNormals(value); break;
    case RenderOverlay::heightmap: preview.setShowRenderHeightmap(value); break;
    case RenderOverlay::stepHeatmap: preview.setShowRenderStepHeatmap(value); break;
    case RenderOverlay::depthMap: preview.setShowRenderDepthMap(value); break;
    case RenderOverlay::wireframe: preview.setShowRenderWireframe(value); break;
    case RenderOverlay::dirtyTiles: preview.setShowRenderDirtyTiles(value); break;
  }
}

namespace {

// The colour is passed as a pointer to a palette member rather than as a fixed colour, so it is
// looked up in whichever palette applies.
QLabel* rowLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  panels::setThemedTextColor(label, &panels::PanelPalette::onSurface);
  return label;
}

}  // namespace

// Keeps references to the coordinator and three of its controllers, not copies, so all of them
// must outlive the panel.
RenderSettingsPanel::RenderSettingsPanel(DashboardCoordinator& coordinator, std::function<void()> onClose,
                                         QWidget* parent)
    : QFrame(parent),
      coordinator_(coordinator),
      preview_(coordinator.preview()),
      simulation_(coordinator.simulation()),
      document_(coordinator.document()),
      onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("renderSettingsPanel"));
  setFixedWidth(230);
  // The selector names this object, which keeps the background, border and radius off child frames
  // such as the divider.
  panels::setThemedStyleSheet(this, [](const panels::PanelPalette& colors) {
    QColor fill = colors.surface;
    fill.setAlphaF(0.95);
    // HexArgb is needed for the fill because the plain name() drops the alpha and the panel would
    // turn opaque.
    return QStringLiteral("QFrame#renderSettingsPanel{background:%1;border:1px solid %2;border-radius:12px;}")
        .arg(fill.name(QColor::HexArgb), colors.outlineVariant.name());
  });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 8, 10);
  column->setSpacing(6);

  auto* header = new QHBoxLayout;
  auto* icon = new QLabel(this);
  panels::setThemedPixmap(icon, panels::PanelIcon::settings, &panels::PanelPalette::primary, 18);
  auto* title = rowLabel(QStringLiteral("Render Settings"), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("renderSettingsClose"));
  close->setAutoRaise(true);
  close->setToolTip(QStringLiteral("Close"));
  panels::setThemedIcon(close, panels::PanelIcon::close, &panels::PanelPalette::onSurfaceVariant, 18);
  // An empty onClose_ is allowed; the button then does nothing. The panel never hides itself, that
  // is left to the callback.
  connect(close, &QToolButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  header->addWidget(icon);
  header->addWidget(title, 1);
  header->addWidget(close);
  column->addLayout(header);
  auto* divider = new QFrame(this);
  divider->setFixedHeight(1);
  panels::setThemedStyleSheet(divider, [](const panels::PanelPalette& colors) {
    return QStringLiteral("background:%1;").arg(colors.outlineVariant.name());
  });
  column->addWidget(divider);

  auto* materialRow = new QHBoxLayout;
  materialRow->addWidget(rowLabel(QStringLiteral("Material"), this), 1);
  std::vector<inputs::DropdownEntry> materials;
  materials.reserve(kMaterialTypes.size());
  for (MaterialType type : kMaterialTypes) {
    // The enumerator's integer serves as the entry's value. The selected handler casts it back,
    // and refresh() passes the same integer to setValue().
    materials.push_back({static_cast<int>(type), QString::fromStdString(materialEntryLabel(type))});
  }
  material_ = new inputs::AdaptiveDropdown(std::move(materials), this);
  material_->setObjectName(QStringLiteral("materialField"));
  material_->setDense(true);
  material_->setFieldWidth(120);
  connect(material_, &inputs::AdaptiveDropdown::selected, this, [this](const QVariant& value) {
    // An invalid QVariant would convert to 0 and be taken for the material numbered 0, so it is
    // dropped first.
    if (value.isValid()) coordinator_.setRenderMaterialType(static_cast<MaterialType>(value.toInt()));
  });
  materialRow->addWidget(material_);
  column->addLayout(materialRow);

  auto* resolutionRow = new QHBoxLayout;
  resolutionRow->addWidget(rowLabel(QStringLiteral("Resolution"), this), 1);
  busy_ = new panels::PanelSpinner(14, this);
  busy_->setObjectName(QStringLiteral("resolutionBusy"));
  resolutionRow->addWidget(busy_);
  std::vector<inputs::DropdownEntry> resolutions;
  resolutions.reserve(kTileResolutionEntries.size());
  // The stored value is the tile resolution and the pixel size is only its label: choosing "2048
  // px" sends 256 to setSimTileRes().
  for (const auto& [value, label] : kTileResolutionEntries) resolutions.push_back({value, QString::fromLatin1(label)});
  resolution_ = new inputs::AdaptiveDropdown(std::move(resolutions), this);
  resolution_->setObjectName(QStringLiteral("resolutionField"));
  resolution_->setDense(true);
  resolution_->setFieldWidth(120);
  connect(resolution_, &inputs::AdaptiveDropdown::selected, this, [this](const QVariant& value) {
    // A choice made while the session is rebuilt would start a second
    // rebuild under the first; the field is disabled then, and this holds
    // even if a choice slips through.
    if (resolutionAcceptsChoice_ && value.isValid()) coordinator_.setSimTileRes(value.toInt());
  });
  resolutionRow->addWidget(resolution_);
  column->addLayout(resolutionRow);

  // Adds one labelled row to the column and returns its switch. The row itself is handed back
  // through rowOut for callers that must hide label and switch together; the master switch passes
  // null because its row stays visible.
  auto addSwitch = [&](const QString& label, QWidget** rowOut) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(rowLabel(label, row), 1);
    auto* toggle = new panels::PanelSwitch(row);
    line->addWidget(toggle);
    column->addWidget(row);
    if (rowOut) *rowOut = row;
    return toggle;
  };
  master_ = addSwitch(QStringLiteral("Enable Overlays"), nullptr);
  master_->setObjectName(QStringLiteral("enableOverlays"));
  // Refreshes directly after the write so the overlay rows appear or vanish with the click,
  // whether or not the controller reports a change.
  connect(master_, &panels::PanelSwitch::clicked, this, [this](bool on) {
    preview_.setShowRenderDiagnostics(on);
    refresh();
  });
  for (RenderOverlay overlay : kRenderOverlays) {
    // The enumerator doubles as the index into overlays_ and overlayRows_, which works as long as
    // the values run from 0 to 5 without gaps.
    const std::size_t i = static_cast<std::size_t>(overlay);
    overlays_[i] = addSwitch(QString::fromStdString(renderOverlayLabel(overlay)), &overlayRows_[i]);
    // The overlay is captured by value; a reference to the loop variable would dangle once the
    // constructor returns.
    connect(overlays_[i], &panels::PanelSwitch::clicked, this, [this, overlay](bool on) {
      setRenderOverlayValue(preview_, overlay, on);
      refresh();
    });
  }

  connect(&preview_, &PreviewController::changed, this, &RenderSettingsPanel::refresh);
  connect(&simulation_, &SimulationController::changed, this, &RenderSettingsPanel::refresh);
  connect(&document_, &DocumentController::changed, this, &RenderSettingsPanel::refresh);
  // Fills the widgets for the first time. All of them must exist by now, as refresh() uses every
  // pointer without a check.
  refresh();
}

// Copies the controllers' state into the widgets in one direction only and keeps no values besides
// resolutionAcceptsChoice_.
void RenderSettingsPanel::refresh() {
  const MaterialType material = document_.renderMaterialType();
  const int tileRes = simulation_.simTileRes();
  const bool rebuilding = simulation_.isRebuildingSession();
  material_->setValue(static_cast<int>(material));
  resolution_->setValue(tileRes);
  busy_->setVisible(rebuilding);
  resolution_->setInputEnabled(!rebuilding);
  // Set together with the field's enabled state so that the selected handler and the widget agree
  // on whether a choice counts.
  resolutionAcceptsChoice_ = !rebuilding;
  const bool master = preview_.showRenderDiagnostics();
  master_->setChecked(master);
  for (RenderOverlay overlay : kRenderOverlays) {
    const std::size_t i = static_cast<std::size_t>(overlay);
    overlays_[i]->setChecked(renderOverlayValue(preview_, overlay));
    // Switching the master off hides the rows but writes none of the six flags, so the earlier
    // selection is there when it is switched on again.
    overlayRows_[i]->setVisible(master);
  }
  // Showing or hiding the six rows changes the height the layout needs, so the panel is fitted to
  // its contents again.
  adjustSize();
}

}  // namespace carvolane::app
