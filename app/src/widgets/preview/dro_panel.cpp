/*
 * Formats the values handed to the readout and shows them in a panel that folds to a tab. build()
 * creates the labels once and refresh() fills them from inputs_ and expanded_. setInputs() and
 * setExpanded() store the new state first, then refresh, then resize if the space needed may have
 * changed. The free functions decide text and colour without touching a widget, and the statistics
 * rows are matched to their labels by position.
 */
#include "widgets/preview/dro_panel.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "controllers/simulation_controller.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace carvolane::app {

// Joins two sources: the latest update's statistics and frame, and the controller's own upload and
// budget figures. The numbers are copied out, so the result does not depend on the update staying
// alive.
std::optional<RenderDiagnostics> renderDiagnosticsOf(const SimulationController& simulation) {
  if (!simulation.currentUpdate()) return std::nullopt;
  const SimulationUpdate& update = *simulation.currentUpdate();
  RenderDiagnostics d;
  d.replayCpuAvgMs = update.stats.stepTime.mean;
  d.replayCpuMaxMs = update.stats.stepTime.max;
  d.restoreCpuAvgMs = update.stats.restoreTime.mean;
  d.restoreCpuMaxMs = update.stats.restoreTime.max;
  d.gpuUploadAvgMs = simulation.avgGpuUploadTimeMs();
  d.gpuUploadMaxMs = simulation.maxGpuUploadTimeMs();
  d.budgetUsed = simulation.frameBudgetUsed();
  d.dirtyRegionsAvg = update.stats.tilesPerFrame.mean;
  d.volumeRemoved = update.frame.removedVolume;
  d.maxCutDepth = update.frame.maxCutDepth;
  return d;
}

std::string droAxisText(double value) { return text::fixed(value, 3); }

// Looks for "FEED" anywhere in the text and minds the case: "FEED XY" gets the feed colour,
// "RAPID" and "feed" the motion colour.
QColor droStateColor(const std::string& stateText, bool dark) {
  const bool feed = stateText.find("FEED") != std::string::npos;
  if (feed) return QColor::fromRgba(dark ? panels::kFeedDark : panels::kFeedLight);
  return QColor::fromRgba(dark ? panels::kMotionDark : panels::kMotionLight);
}

QRgb budgetColor(double budgetUsed) {
  if (budgetUsed < 0.6) return panels::kBudgetGood;
  if (budgetUsed < 0.9) return panels::kBudgetWarn;
  return panels::kBudgetBad;  // also NaN, for which both tests above fail
}

// The number and order of rows are the same for any input. build() relies on that to take the
// labels from default values, and refresh() to pair values by index. The budget is coloured by its
// fraction but printed in percent: 0.95 gives "95.0 %" in the bad colour. The depth loses its
// sign, so -3.2 reads "3.20 mm".
std::vector<DroStatRow> renderDiagnosticRows(const RenderDiagnostics& d) {
  auto timing = [](double avg, double max) {
    return "Avg " + text::fixed(avg, 2) + " ms (Max " + text::fixed(max, 2) + " ms)";
  };
  return {
      {"Replay CPU", timing(d.replayCpuAvgMs, d.replayCpuMaxMs), std::nullopt},
      {"Restore CPU", timing(d.restoreCpuAvgMs, d.restoreCpuMaxMs), std::nullopt},
      {"GPU Upload", timing(d.gpuUploadAvgMs, d.gpuUploadMaxMs), std::nullopt},
      {"Budget Used", text::fixed(d.budgetUsed * 100, 1) + " %", budgetColor(d.budgetUsed)},
      {"Dirty Regions", text::fixed(d.dirtyRegionsAvg, 1) + " regions (Avg)", std::nullopt},
      {"Vol. Removed", text::fixed(d.volumeRemoved, 0) + " mm\u00B3", std::nullopt},
      {"Max Cut Depth", text::fixed(std::fabs(d.maxCutDepth), 2) + " mm", std::nullopt},
  };
}

namespace {

// HexArgb writes the alpha first (#AARRGGBB), a form Qt style sheets accept, so a translucent
// colour keeps its transparency.
QString css(const QColor& color, double opacity = 1.0) {
  QColor c = color;
  c.setAlphaF(c.alphaF() * opacity);
  return QStringLiteral("color:%1;background:transparent;").arg(c.name(QColor::HexArgb));
}

}  // namespace

// build() has to come first, because refresh() writes into the widgets it creates.
DroPanel::DroPanel(DroInputs inputs, QWidget* parent) : panels::PanelFrame(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("droPanel"));
  build();
  refresh();
  // The state and statistics colours are set per refresh.
  panels::followTheme(this, [this] { refresh(); });
  resizeToContents(true);
}

void DroPanel::build() {
  const panels::FoldingPanelParts parts =
      panels::buildFoldingPanel(this, panels::PanelIcon::analytics, 3, QStringLiteral("droCollapse"));
  collapsed_ = parts.collapsed;
  expandedView_ = parts.expanded;
  collapseButton_ = parts.collapseButton;
  QVBoxLayout* column = parts.column;
  parts.collapsedTitle->setText(QStringLiteral("DRO"));
  parts.expandedTitle->setText(QStringLiteral("DIGITAL READOUT (DRO)"));
  connect(collapseButton_, &QToolButton::clicked, this, [this] { setExpanded(false); });

  const char* axes[3] = {"X", "Y", "Z"};
  for (int i = 0; i < 3; ++i) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* label = new QLabel(QStringLiteral("%1: ").arg(QLatin1String(axes[i])), expandedView_);
    label->setFont(panels::monospaceFont(10));
    panels::setThemedTextColor(label, &panels::PanelPalette::onSurface, 0.5);
    auto* value = new QLabel(expandedView_);
    value->setFont(panels::monospaceFont(11, true));
    // A fixed width, right alignment and a monospace font keep the decimal points of the three
    // axes in one column, and the unit in place, while the digits change.
    value->setFixedWidth(80);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    panels::setThemedTextColor(value, &panels::PanelPalette::onSurface);
    auto* unit = new QLabel(QStringLiteral("mm"), expandedView_);
    QFont unitFont = unit->font();
    unitFont.setPointSizeF(unitFont.pointSizeF() * 0.75);
    unit->setFont(unitFont);
    panels::setThemedTextColor(unit, &panels::PanelPalette::onSurface, 0.4);
    row->addWidget(label);
    row->addWidget(value);
    row->addWidget(unit);
    row->addStretch(1);
    column->addLayout(row);
    axisValues_[i] = value;
  }

  auto* stateRow = new QHBoxLayout;
  stateRow->setSpacing(6);
  stateDot_ = new QLabel(expandedView_);
  // With the 4 px radius refresh() sets, the 8 px square is drawn as a circle.
  stateDot_->setFixedSize(8, 8);
  stateLabel_ = new QLabel(expandedView_);
  stateLabel_->setObjectName(QStringLiteral("droState"));
  stateLabel_->setFont(panels::monospaceFont(10, true));
  stateRow->addWidget(stateDot_);
  stateRow->addWidget(stateLabel_, 1);
  column->addSpacing(2);
  column->addLayout(stateRow);

  diagnosticsBlock_ = new QWidget(expandedView_);
  diagnosticsBlock_->setObjectName(QStringLiteral("renderDiagnostics"));
  auto* block = new QVBoxLayout(diagnosticsBlock_);
  block->setContentsMargins(0, 6, 0, 0);
  block->setSpacing(2);
  auto* heading = new QLabel(QStringLiteral("RENDER DIAGNOSTICS"), diagnosticsBlock_);
  heading->setFont(parts.expandedTitle->font());
  panels::setThemedTextColor(heading, &panels::PanelPalette::primary);
  block->addWidget(heading);
  // Default statistics serve only to obtain the labels here; the value labels stay empty until
  // refresh() has real ones. They are stored in row order, which is how refresh() finds them.
  for (const DroStatRow& row : renderDiagnosticRows({})) {
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    auto* label = new QLabel(QString::fromStdString(row.label), diagnosticsBlock_);
    label->setFixedWidth(86);
    label->setFont(panels::monospaceFont(8));
    panels::setThemedTextColor(label, &panels::PanelPalette::onSurface, 0.5);
    auto* value = new QLabel(diagnosticsBlock_);
    value->setFont(panels::monospaceFont(8, true));
    line->addWidget(label);
    line->addWidget(value, 1);
    block->addLayout(line);
    statValues_.push_back(value);
  }
  column->addWidget(diagnosticsBlock_);
}

// Unchanged inputs cost one comparison and no redraw. A NaN among the numbers never equals itself,
// so such inputs refresh each time.
void DroPanel::setInputs(DroInputs inputs) {
  if (inputs == inputs_) return;
  // Worked out before inputs_ is overwritten. Only the statistics block coming or going calls for
  // a resize, and a collapsed panel does not show it.
  const bool blockChanged = inputs.diagnostics.has_value() != inputs_.diagnostics.has_value();
  inputs_ = std::move(inputs);
  refresh();
  if (blockChanged && expanded_) resizeToContents();
}

void DroPanel::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  // Has to run before the resize, since it is what swaps the tab and the open view.
  refresh();
  resizeToContents();
}

void DroPanel::refresh() {
  const bool dark = panels::isDarkTheme();
  const panels::PanelPalette colors = panels::panelPalette(dark);
  collapsed_->setVisible(!expanded_);
  expandedView_->setVisible(expanded_);
  setCursor(expanded_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
  // Collapsed, the labels are left with old text; nothing is lost, because inputs_ is current and
  // setExpanded() refreshes on opening.
  if (!expanded_) return;
  const double values[3] = {inputs_.x, inputs_.y, inputs_.z};
  for (int i = 0; i < 3; ++i) axisValues_[i]->setText(QString::fromStdString(droAxisText(values[i])));
  const QColor state = droStateColor(inputs_.stateText, dark);
  stateDot_->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(state.name()));
  stateLabel_->setText(QString::fromStdString(inputs_.stateText));
  stateLabel_->setStyleSheet(css(state));
  diagnosticsBlock_->setVisible(inputs_.diagnostics.has_value());
  if (inputs_.diagnostics) {
    const std::vector<DroStatRow> rows = renderDiagnosticRows(*inputs_.diagnostics);
    for (std::size_t i = 0; i < rows.size() && i < statValues_.size(); ++i) {
      statValues_[i]->setText(QString::fromStdString(rows[i].value));
      // Rows without a colour of their own use the theme's text colour, which is why a theme
      // change needs a refresh.
      statValues_[i]->setStyleSheet(css(rows[i].color ? QColor::fromRgba(*rows[i].color) : colors.onSurface));
    }
  }
}

// Acting on release lets the user change their mind: a press on the tab that is dragged off before
// letting go opens nothing.
void DroPanel::mouseReleaseEvent(QMouseEvent* event) {
  // Collapsed, the whole tab opens the panel; expanded, only the chevron acts.
  if (!expanded_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    setExpanded(true);
    return;
  }
  panels::PanelFrame::mouseReleaseEvent(event);
}

// isVisibleTo() ignores whether the panel itself is on screen, so this also works for one that was
// never shown. The order is that in which the labels were created, so build() has to create them
// from top to bottom. The state dot is a label without text and drops out.
QStringList DroPanel::visibleTexts() const {
  QStringList out;
  for (const QLabel* label : findChildren<QLabel*>()) {
    if (label->isVisibleTo(this) && !label->text().isEmpty()) out << label->text();
  }
  return out;
}

}  // namespace carvolane::app
