/*
 * Shows a generation result's geometry diagnostics in a floating card: overlay switches, a
 * traversal slider, kernel statistics and the selected node. The overlay flags, step and selection
 * live in the preview controller, and the card only mirrors them. Switches and slider write to
 * that controller, and a change signal from either controller leads to refresh(), which reads
 * everything again. build() makes the fixed frame once, while the statistics and inspector rows
 * are thrown away and rebuilt on each refresh that has diagnostics. The free functions above the
 * class turn data into text, colours and rows.
 */
#include "widgets/preview/geometry_diagnostics_panel.hpp"

#include <algorithm>
#include <climits>

#include "common/number_text.hpp"
#include "controllers/generation_controller.hpp"
#include "controllers/preview_controller.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "widgets/preview/preview_panel_controls.hpp"
#include "widgets/preview/preview_panel_style.hpp"

namespace carvolane::app {

// There is no default case, so a compiler that checks enum switches can point out an overlay added
// later; the return after the switch serves values outside the enum. The colour, getter and setter
// functions below follow the same pattern and need extending together.
std::string diagnosticOverlayLabel(DiagnosticOverlay overlay) {
  switch (overlay) {
    case DiagnosticOverlay::cleanGeometry: return "Show Clean Geometry";
    case DiagnosticOverlay::regions: return "Show Boundaries/Holes";
    case DiagnosticOverlay::boundingBoxes: return "Show Bounding Boxes";
    case DiagnosticOverlay::triangulation: return "Show Triangulation (Delaunay)";
    case DiagnosticOverlay::offsetLoops: return "Show Offset Loops";
    case DiagnosticOverlay::skeleton: return "Show Medial Axis (Skeleton)";
    case DiagnosticOverlay::heatmap: return "Show Distance Heatmap";
    case DiagnosticOverlay::traversal: return "Show Traversal Path";
  }
  return "";
}

// Opaque ARGB values. build() repeats the traversal colour for the slider handle, so the two have
// to be changed together.
QRgb diagnosticOverlayColor(DiagnosticOverlay overlay) {
  switch (overlay) {
    case DiagnosticOverlay::cleanGeometry: return 0xFF9E9E9E;
    case DiagnosticOverlay::regions: return 0xFF2196F3;
    case DiagnosticOverlay::boundingBoxes: return 0xFF9C27B0;
    case DiagnosticOverlay::triangulation: return 0xFF00BCD4;
    case DiagnosticOverlay::offsetLoops: return 0xFFE91E63;
    case DiagnosticOverlay::skeleton: return 0xFF4CAF50;
    case DiagnosticOverlay::heatmap: return 0xFFFFC107;
    case DiagnosticOverlay::traversal: return 0xFFFF9800;
  }
  return 0xFF9E9E9E;
}

// Has to read the same flag that setDiagnosticOverlay() writes for an overlay; otherwise the
// refresh after a click would put the switch back.
bool diagnosticOverlayValue(const PreviewController& preview, DiagnosticOverlay overlay) {
  switch (overlay) {
    case DiagnosticOverlay::cleanGeometry: return preview.showCleanGeometry();
    case DiagnosticOverlay::regions: return preview.showRegions();
    case DiagnosticOverlay::boundingBoxes: return preview.showBoundingBoxes();
    case DiagnosticOverlay::triangulation: return preview.showTriangulation();
    case DiagnosticOverlay::offsetLoops: return preview.showOffsetLoops();
    case DiagnosticOverlay::skeleton: return preview.showMedialAxis();
    case DiagnosticOverlay::heatmap: return preview.showHeatmap();
    case DiagnosticOverlay::traversal: return preview.showTraversal();
  }
  return false;
}

void setDiagnosticOverlay(PreviewController& preview, DiagnosticOverlay overlay, bool value, std::int64_t totalSteps) {
  switch (overlay) {
    case DiagnosticOverlay::cleanGeometry: preview.setShowCleanGeometry(value); break;
    case DiagnosticOverlay::regions: preview.setShowRegions(value); break;
    case DiagnosticOverlay::boundingBoxes: preview.setShowBoundingBoxes(value); break;
    case DiagnosticOverlay::triangulation: preview.setShowTriangulation(value); break;
    case DiagnosticOverlay::offsetLoops: preview.setShowOffsetLoops(value); break;
    case DiagnosticOverlay::skeleton: preview.setShowMedialAxis(value); break;
    case DiagnosticOverlay::heatmap: preview.setShowHeatmap(value); break;
    case DiagnosticOverlay::traversal:
      preview.setShowTraversal(value);
      // A traversal switched on at step 0 jumps to its end, while a step chosen earlier is kept:
      // with 120 steps, 0 becomes 120 but 40 stays 40. The flag is set first, so listeners may see
      // it on with the old step.
      if (value && preview.traversalStepIndex() == 0) preview.setTraversalStepIndex(totalSteps);
      break;
  }
}

// A contour of n points has n - 1 steps, so contours of 5, 1 and 0 points add up to 4. Empty ones
// are skipped because they would count as -1; the size is made signed before the subtraction.
std::int64_t traversalTotalSteps(const GeometryDiagnostics& diagnostics) {
  std::int64_t total = 0;
  for (const Contour& contour : diagnostics.operationContours) {
    if (!contour.points.empty()) total += static_cast<std::int64_t>(contour.points.size()) - 1;
  }
  return total;
}

// -1 means nothing is selected. Other indices are clamped, so one left over from a larger result
// still finds a node: with 10 nodes, 25 gives node 9. The empty check also keeps the clamp's upper
// bound from falling below 0. The pointer refers into the diagnostics and must not outlive them.
const DiagnosticNode* inspectedNode(const GeometryDiagnostics& diagnostics, std::int64_t selectedIndex) {
  if (selectedIndex == -1 || diagnostics.nodes.empty()) return nullptr;
  const std::int64_t last = static_cast<std::int64_t>(diagnostics.nodes.size()) - 1;
  return &diagnostics.nodes[static_cast<std::size_t>(std::clamp<std::int64_t>(selectedIndex, 0, last))];
}

// Compares in lower case, so the spelling "Tool" or "TOOL" makes no difference; an unknown factor
// gets grey.
QRgb limitingFactorColor(const std::string& factor) {
  const QString f = QString::fromStdString(factor).toLower();
  if (f == QLatin1String("geometry")) return 0xFF4CAF50;
  if (f == QLatin1String("tool")) return 0xFFF44336;
  if (f == QLatin1String("material")) return 0xFF9C27B0;
  if (f == QLatin1String("user_limit")) return 0xFFFF9800;
  return 0xFF9E9E9E;
}

// The result has 15 characters whatever the key's length, which keeps the row's width steady:
// "abc" becomes "abc" followed by twelve dots, nine as padding and three as the ending. An empty
// key gives dots alone.
std::string cacheKeyText(const std::string& key) {
  QString head = QString::fromStdString(key).left(12);
  while (head.size() < 12) head += QLatin1Char('.');
  return (head + QStringLiteral("...")).toStdString();
}

std::vector<InspectorRow> kernelStatRows(const KernelStats& s) {
  return {
      {"Vertices (Raw -> Clean)", std::to_string(s.rawVertexCount) + " -> " + std::to_string(s.cleanVertexCount),
       std::nullopt},
      {"Regions / Holes", std::to_string(s.regionCount) + " / " + std::to_string(s.holeCount), std::nullopt},
      {"BVH Nodes", std::to_string(s.bvhNodeCount), std::nullopt},
      {"Kernel Build Time", text::fixed(s.buildTimeMs, 2) + " ms", std::nullopt},
      {"Cache Key (paths hash)", cacheKeyText(s.cacheKey), std::nullopt},
  };
}

// The width is twice the distance to the boundary, the diameter of the circle that just reaches
// it: 1.25 mm away gives "2.500 mm". The limiting factor is the one row with a highlight, which
// inspectorHighlight() looks for.
std::vector<InspectorRow> nodeInspectorRows(const DiagnosticNode& node) {
  const std::string factor = QString::fromStdString(node.limitingFactor).toUpper().toStdString();
  return {
      {"Type", QString::fromStdString(node.kind).toUpper().toStdString(), std::nullopt},
      {"Position", "X: " + text::fixed(node.position.x, 2) + ", Y: " + text::fixed(node.position.y, 2), std::nullopt},
      {"Distance to Boundary", text::fixed(node.distanceToBoundary, 3) + " mm", std::nullopt},
      {"Calculated Width", text::fixed(2 * node.distanceToBoundary, 3) + " mm", std::nullopt},
      {"Plunge Depth (Z)", text::fixed(node.depth, 3) + " mm", std::nullopt},
      {"Limiting Factor", factor, limitingFactorColor(node.limitingFactor)},
  };
}

namespace {

QString colorCss(const QColor& color) {
  return QStringLiteral("color:%1;background:transparent;").arg(color.name(QColor::HexArgb));
}

QFrame* dividerLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  panels::setThemedStyleSheet(line, [](const panels::PanelPalette& colors) {
    return QStringLiteral("background:%1;").arg(colors.outlineVariant.name());
  });
  return line;
}

QLabel* boldTitle(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  panels::setThemedTextColor(label, &panels::PanelPalette::onSurface);
  return label;
}

// A layout item does not own its widget, so both are deleted, the widget first while the item can
// still name it. It goes one level deep, which fits the rows addInspectorRow() makes; deeper
// nesting would leave widgets behind. Deletion is immediate, so a search for labels right
// afterwards finds no old ones.
void clearLayout(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QLayout* inner = item->layout()) {
      while (QLayoutItem* child = inner->takeAt(0)) {
        delete child->widget();
        delete child;
      }
    }
    delete item->widget();
    delete item;
  }
}

// Adds exactly one label and one value, under fixed object names and in the same order.
// inspectorTexts() pairs them by position and depends on this.
void addInspectorRow(QVBoxLayout* layout, QWidget* parent, const InspectorRow& row) {
  auto* line = new QHBoxLayout;
  auto* label = new QLabel(QString::fromStdString(row.label), parent);
  label->setObjectName(QStringLiteral("inspectorLabel"));
  label->setMinimumWidth(40);
  // Ignoring the label's preferred width lets a long one be cut short instead of pushing the value
  // out of the fixed-width card.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  panels::setThemedTextColor(label, &panels::PanelPalette::onSurfaceVariant);
  auto* value = new QLabel(QString::fromStdString(row.value), parent);
  value->setObjectName(QStringLiteral("inspectorValue"));
  QFont bold = value->font();
  bold.setBold(true);
  value->setFont(bold);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (row.highlight) {
    value->setStyleSheet(colorCss(QColor::fromRgba(*row.highlight)));
  } else {
    panels::setThemedTextColor(value, &panels::PanelPalette::onSurface);
  }
  // Kept as a property so the colour can be read back without parsing the style sheet; an invalid
  // variant leaves the property unset.
  value->setProperty("highlight", row.highlight ? QVariant(QColor::fromRgba(*row.highlight)) : QVariant());
  line->addWidget(label, 1);
  line->addWidget(value);
  layout->addLayout(line);
}

}  // namespace

// build() comes before the connections and the first refresh, because refresh() uses the widgets
// without checking them for null.
GeometryDiagnosticsPanel::GeometryDiagnosticsPanel(GenerationController& generation, PreviewController& preview,
                                                   QWidget* parent)
    : QFrame(parent), generation_(generation), preview_(preview) {
  setObjectName(QStringLiteral("geometryDiagnosticsPanel"));
  build();
  connect(&generation, &GenerationController::changed, this, &GeometryDiagnosticsPanel::refresh);
  connect(&preview, &PreviewController::changed, this, &GeometryDiagnosticsPanel::refresh);
  refresh();
}

// Null without a result, and also when the result carries no diagnostics. The pointer is borrowed
// from the current result, so callers fetch it again each time instead of keeping it.
const GeometryDiagnostics* GeometryDiagnosticsPanel::diagnostics() const {
  if (!generation_.result()) return nullptr;
  return generation_.result()->diagnostics.get();
}

void GeometryDiagnosticsPanel::build() {
  panels::setThemedStyleSheet(this, [](const panels::PanelPalette& colors) {
    QColor fill = colors.surface;
    fill.setAlphaF(0.95);
    // The selector uses the object name set in the constructor; renaming one alone loses the
    // background and border. Without the name, the rule would also draw frames around the labels,
    // since QLabel is a QFrame.
    return QStringLiteral(
               "QFrame#geometryDiagnosticsPanel{background:%1;border:1px solid %2;border-radius:12px;}"
               "QScrollArea,QScrollArea>QWidget>QWidget{background:transparent;border:none;}")
        .arg(fill.name(QColor::HexArgb), colors.outlineVariant.name());
  });
  setFixedWidth(290);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 1, 1, 1);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll_);
  QFont small = content->font();
  small.setPixelSize(12);
  // Set before the children are created, so they inherit the size and boldTitle() starts from it.
  content->setFont(small);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(4);

  auto* header = new QHBoxLayout;
  auto* icon = new QLabel(content);
  panels::setThemedPixmap(icon, panels::PanelIcon::machine, &panels::PanelPalette::primary, 18);
  header->addWidget(icon);
  header->addWidget(boldTitle(QStringLiteral("Geometry Diagnostics"), content), 1);
  column->addLayout(header);
  column->addWidget(dividerLine(content));

  for (DiagnosticOverlay overlay : kDiagnosticOverlays) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QString::fromStdString(diagnosticOverlayLabel(overlay)), content);
    panels::setThemedTextColor(label, &panels::PanelPalette::onSurface);
    auto* toggle = new panels::PanelSwitch(content);
    toggle->setScale(0.7);
    toggle->setFixedHeight(24);
    toggle->setOnColor(QColor::fromRgba(diagnosticOverlayColor(overlay)));
    // The diagnostics are looked up at the click, not captured, since the result may have changed
    // since build(). The refresh afterwards makes the switch show what the controller holds.
    connect(toggle, &panels::PanelSwitch::clicked, this, [this, overlay](bool on) {
      const GeometryDiagnostics* d = diagnostics();
      setDiagnosticOverlay(preview_, overlay, on, d ? traversalTotalSteps(*d) : 0);
      refresh();
    });
    row->addWidget(label, 1);
    row->addWidget(toggle);
    column->addLayout(row);
    // Indexed by the enum's value. refresh() walks the same list, so each slot it reads has been
    // filled here.
    switches_[static_cast<std::size_t>(overlay)] = toggle;
  }

  stepBlock_ = new QWidget(content);
  auto* step = new QVBoxLayout(stepBlock_);
  step->setContentsMargins(0, 4, 0, 0);
  stepText_ = new QLabel(stepBlock_);
  stepText_->setObjectName(QStringLiteral("traversalStepText"));
  panels::setThemedTextColor(stepText_, &panels::PanelPalette::onSurface);
  stepSlider_ = new QSlider(Qt::Horizontal, stepBlock_);
  stepSlider_->setObjectName(QStringLiteral("traversalStepSlider"));
  panels::setThemedStyleSheet(stepSlider_, [](const panels::PanelPalette& colors) {
    return QStringLiteral(
               "QSlider::groove:horizontal{height:2px;background:%1;}"
               "QSlider::handle:horizontal{width:12px;height:12px;margin:-5px 0;border-radius:6px;background:%2;}")
        .arg(colors.outlineVariant.name(), QColor::fromRgba(0xFFFF9800).name());
  });
  connect(stepSlider_, &QSlider::valueChanged, this, [this](int value) {
    // The slider also emits this signal when refresh() moves it. Without the flag that would write
    // the clamped value back over the controller's step and could set off another refresh.
    if (!applying_) preview_.setTraversalStepIndex(value);
  });
  step->addWidget(stepText_);
  step->addWidget(stepSlider_);
  column->addWidget(stepBlock_);
  column->addWidget(dividerLine(content));

  kernelBlock_ = new QWidget(content);
  auto* kernel = new QVBoxLayout(kernelBlock_);
  kernel->setContentsMargins(0, 0, 0, 0);
  kernel->setSpacing(4);
  kernel->addWidget(boldTitle(QStringLiteral("Geometry Kernel Stats"), kernelBlock_));
  // The rows have a layout of their own, so clearing them leaves the title and the divider alone.
  kernelRows_ = new QVBoxLayout;
  kernelRows_->setSpacing(2);
  kernel->addLayout(kernelRows_);
  kernel->addWidget(dividerLine(kernelBlock_));
  column->addWidget(kernelBlock_);

  inspector_ = new QWidget(content);
  auto* inspector = new QVBoxLayout(inspector_);
  inspector->setContentsMargins(0, 0, 0, 0);
  inspector->setSpacing(4);
  inspector->addWidget(boldTitle(QStringLiteral("Selected Node Inspector"), inspector_));
  inspectorRows_ = new QVBoxLayout;
  inspectorRows_->setSpacing(2);
  inspector->addLayout(inspectorRows_);
  // Placed outside inspectorRows_, because clearLayout() would delete it there; refresh() only
  // shows or hides it.
  hint_ = new QLabel(QStringLiteral("Click on a skeleton vertex to inspect its geometry details."), inspector_);
  hint_->setObjectName(QStringLiteral("inspectorHint"));
  hint_->setWordWrap(true);
  panels::setThemedTextColor(hint_, &panels::PanelPalette::onSurfaceVariant);
  inspector->addWidget(hint_);
  column->addWidget(inspector_);
  column->addStretch(1);
  scroll_->setWidget(content);
  outer->addWidget(scroll_);
}

void GeometryDiagnosticsPanel::refresh() {
  const GeometryDiagnostics* d = diagnostics();
  hasCard_ = d != nullptr;
  // Hidden without diagnostics; shown again only when it was this card that
  // hid itself, so a parent's own choice to hide it stands.
  if (!d) {
    // The flag is set once per disappearance and records that the card hid itself, which the
    // branch below needs in order to show it again.
    if (!hiddenForNoCard_) {
      hide();
      hiddenForNoCard_ = true;
    }
    return;
  }
  if (hiddenForNoCard_) {
    hiddenForNoCard_ = false;
    show();
  }
  for (DiagnosticOverlay overlay : kDiagnosticOverlays) {
    switches_[static_cast<std::size_t>(overlay)]->setChecked(diagnosticOverlayValue(preview_, overlay));
  }
  const std::int64_t total = traversalTotalSteps(*d);
  // A path without steps gives the slider nothing to move over, so the block stays hidden even
  // with the overlay on.
  const bool showSteps = preview_.showTraversal() && total > 0;
  stepBlock_->setVisible(showSteps);
  if (showSteps) {
    const std::int64_t index = preview_.traversalStepIndex();
    stepText_->setText(
        QStringLiteral("Traversal Step: %1 / %2")
            .arg(QString::fromStdString(std::to_string(index)), QString::fromStdString(std::to_string(total))));
    applying_ = true;
    // The count is 64-bit but the slider takes an int, hence the cap. The range is set before the
    // value, which the old range could otherwise cut off. With 100 steps and a stored step of 150
    // the slider stands at 100, and the stored step is untouched.
    const int top = static_cast<int>(std::min<std::int64_t>(total, INT_MAX));
    stepSlider_->setRange(0, top);
    stepSlider_->setValue(static_cast<int>(std::clamp<std::int64_t>(index, 0, top)));
    applying_ = false;
  }

  // Cleared even when no statistics follow, so rows of an earlier result do not linger in the
  // hidden block.
  clearLayout(kernelRows_);
  kernelBlock_->setVisible(d->kernelStats.has_value());
  if (d->kernelStats) {
    for (const InspectorRow& row : kernelStatRows(*d->kernelStats)) addInspectorRow(kernelRows_, kernelBlock_, row);
  }

  clearLayout(inspectorRows_);
  const DiagnosticNode* node = inspectedNode(*d, preview_.selectedNodeIndex());
  // The hint and the node's rows take turns: exactly one of them is on show.
  hint_->setVisible(node == nullptr);
  if (node) {
    for (const InspectorRow& row : nodeInspectorRows(*node)) addInspectorRow(inspectorRows_, inspector_, row);
  }
  // Measured last, because the rows and visibilities set above decide the height. A content height
  // of 480 gives a card of 484; one of 700 is capped at 560 and scrolls.
  const int wanted = scroll_->widget()->sizeHint().height() + 4;
  setFixedHeight(std::min(wanted, 560));
}

// The search starts at the inspector block, which leaves out the kernel rows although their labels
// carry the same object names.
QStringList GeometryDiagnosticsPanel::inspectorTexts() const {
  QStringList out;
  if (hint_->isVisibleTo(this)) out << hint_->text();
  const QList<QLabel*> labels = inspector_->findChildren<QLabel*>(QStringLiteral("inspectorLabel"));
  const QList<QLabel*> values = inspector_->findChildren<QLabel*>(QStringLiteral("inspectorValue"));
  for (qsizetype i = 0; i < labels.size() && i < values.size(); ++i) {
    out << labels[i]->text() + QStringLiteral(": ") + values[i]->text();
  }
  return out;
}

// Returns the first highlight found, or an invalid colour when no node is shown.
QColor GeometryDiagnosticsPanel::inspectorHighlight() const {
  for (const QLabel* value : inspector_->findChildren<QLabel*>(QStringLiteral("inspectorValue"))) {
    if (value->property("highlight").isValid()) return value->property("highlight").value<QColor>();
  }
  return {};
}

}  // namespace carvolane::app
