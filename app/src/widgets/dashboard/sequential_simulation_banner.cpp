/*
 * Shows which tool is cutting at the simulation's current move, in a banner that can hide itself
 * while there are no operations. Changes in the simulation or the generation lead to recompute(),
 * which looks up the settings at the move and stores the whole sentence in the label's "fullText"
 * property. That property is the source for text(), the size hint and elide(), while the label's
 * own text holds just the part that fits.
 */
#include "widgets/dashboard/sequential_simulation_banner.hpp"

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/generation_controller.hpp"
#include "controllers/simulation_controller.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>

#include "widgets/dashboard/dashboard_slots.hpp"
#include "widgets/preview/preview_panel_style.hpp"

namespace carvolane::app {

namespace {

// A one-line label that asks for its full text's width and shows as much of
// it as it is given, cut with an ellipsis.
class BannerTextLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // Measured from the full text, not the shown one: otherwise a label once cut would ask only for
  // its cut width and not grow back when there is room again.
  QSize sizeHint() const override {
    const QString full = property("fullText").toString();
    return {fontMetrics().horizontalAdvance(full) + 4, QLabel::sizeHint().height()};
  }
  // Allows the layout to squeeze the label down to 40 px, the same floor elide() uses.
  QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }
};

}  // namespace

std::string sequentialBannerText(const std::optional<GeneratorSettings>& settings) {
  // Without settings for the move, a general name stands in for the tool's.
  const std::string tool = settings ? settings->tool.name : std::string("Active Tool");
  return tool + " \u00B7 Manual tool-change time excluded";
}

std::int64_t currentMoveIndex(const SimulationController& simulation) {
  const std::shared_ptr<const SimulationUpdate>& update = simulation.currentUpdate();
  // Before the first update there is no frame, and the banner describes move 0.
  return update ? update->frame.moveIndex : 0;
}

SequentialSimulationBanner::SequentialSimulationBanner(SimulationController& simulation,
                                                       GenerationController& generation, QWidget* parent,
                                                       bool hideWithoutOperations)
    : QFrame(parent), simulation_(simulation), generation_(generation), hideWithoutOperations_(hideWithoutOperations) {
  setObjectName(QStringLiteral("sequentialSimulationBanner"));
  // The selectors name the two frames because QLabel is a QFrame as well: a plain QFrame rule
  // would also paint the labels inside.
  panels::setThemedStyleSheet(this, [](const panels::PanelPalette& colors) {
    return QStringLiteral(
               "QFrame#sequentialSimulationBanner{background:%1;}"
               "QFrame#sequentialPill{background:%2;border-radius:10px;}")
        .arg(colors.surfaceContainerLow.name(), colors.secondaryContainer.name());
  });
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 4, 12, 4);
  layout->setSpacing(10);
  layout->addStretch(1);
  auto* pill = new QFrame(this);
  pill->setObjectName(QStringLiteral("sequentialPill"));
  auto* pillLayout = new QHBoxLayout(pill);
  pillLayout->setContentsMargins(8, 2, 10, 2);
  pillLayout->setSpacing(4);
  auto* icon = new QLabel(pill);
  panels::setThemedPixmap(icon, panels::PanelIcon::layers, &panels::PanelPalette::onSecondaryContainer, 16);
  auto* title = new QLabel(QStringLiteral("Sequential Simulation"), pill);
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 0.85);
  title->setFont(bold);
  panels::setThemedTextColor(title, &panels::PanelPalette::onSecondaryContainer);
  pillLayout->addWidget(icon);
  pillLayout->addWidget(title);
  layout->addWidget(pill);
  text_ = new BannerTextLabel(this);
  text_->setObjectName(QStringLiteral("sequentialBannerText"));
  // The tool's name is part of the text, so markup in it is shown as typed.
  text_->setTextFormat(Qt::PlainText);
  text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  panels::setThemedTextColor(text_, &panels::PanelPalette::onSurfaceVariant);
  layout->addWidget(text_);
  layout->addStretch(1);
  connect(&simulation_, &SimulationController::changed, this, &SequentialSimulationBanner::onSimulationChanged);
  connect(&generation_, &GenerationController::changed, this, &SequentialSimulationBanner::recompute);
  // Fills the text for the present state, since the signals only report later changes.
  recompute();
}

QString SequentialSimulationBanner::text() const { return text_->property("fullText").toString(); }

void SequentialSimulationBanner::onSimulationChanged() {
  // The simulation can report changes that stay on the same move; those skip the lookup. A change
  // in the generation always recomputes, as the settings may differ at an unchanged move.
  if (currentMoveIndex(simulation_) != moveIndex_) recompute();
}

void SequentialSimulationBanner::recompute() {
  ++recomputations_;
  moveIndex_ = currentMoveIndex(simulation_);
  const std::optional<GeneratorSettings> settings = generation_.settingsAtMove(moveIndex_);
  const QString full = QString::fromStdString(sequentialBannerText(settings));
  text_->setProperty("fullText", full);
  text_->setToolTip(full);
  // The layout can't see that a property behind the size hint has changed, so it is told.
  text_->updateGeometry();
  elide();
  if (hideWithoutOperations_) {
    const bool hasOperations =
        generation_.result() && generation_.result()->operations && !generation_.result()->operations->empty();
    // The flag records that the banner was hidden here, so show() only undoes such a hide. A
    // banner hidden by other code while operations exist stays hidden.
    if (!hasOperations && !hiddenForNoOperations_) {
      hide();
      hiddenForNoOperations_ = true;
    } else if (hasOperations && hiddenForNoOperations_) {
      hiddenForNoOperations_ = false;
      show();
    }
  }
}

void SequentialSimulationBanner::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  elide();
}

// One line, cut with an ellipsis at the width the label has now.
void SequentialSimulationBanner::elide() {
  // Starts from the full text each time, so a wider label gets back the words cut earlier.
  const QString full = text_->property("fullText").toString();
  text_->setText(text_->fontMetrics().elidedText(full, Qt::ElideRight, std::max(40, text_->width())));
}

QWidget* createSequentialSimulationBanner(DashboardCoordinator& coordinator, QWidget* parent) {
  // The dashboard's banner is the variant that hides while there are no operations.
  return new SequentialSimulationBanner(coordinator.simulation(), coordinator.generation(), parent, true);
}

}  // namespace carvolane::app
