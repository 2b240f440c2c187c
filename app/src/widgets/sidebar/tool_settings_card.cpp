/*
 * Shows the document's cutters as one sidebar card and switches between a roughing editor that
 * exists for the card's whole life and a finishing editor that comes and goes with the document.
 * Edits go through the two models into the document, and its change signal leads back to
 * refresh(), which brings the widgets in line with the document again. The finishing widgets exist
 * only between buildFinishing() and dropFinishing(), so code that touches them must test
 * finishing_ first. selected_ holds the visible operation, 0 for roughing and 1 for finishing.
 */
#include "widgets/sidebar/tool_settings_card.hpp"

#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/sidebar/sidebar_style.hpp"

namespace carvolane::app::sidebar {

namespace {

QPushButton* makeOperationTab(const QString& badge, QWidget* parent) {
  auto* tab = new QPushButton(parent);
  tab->setCheckable(true);
  tab->setMinimumHeight(48);
  tab->setProperty("badge", badge);
  return tab;
}

}  // namespace

// Builds only the parts that stay: stepper, roughing editor and add tile. The finishing editor is
// left to refresh(), so a document that already has a finishing operation takes the same path as
// one that gains it later.
ToolSettingsCard::ToolSettingsCard(DocumentController& document, QWidget* parent, ReliefRecommendAction recommend)
    : SidebarCard(QStringLiteral("Tool Settings"), true, parent),
      model_(document),
      finishingModel_(document),
      document_(document),
      reliefRecommend_(std::move(recommend)) {
  setObjectName(QStringLiteral("toolSettingsCard"));
  QWidget* body = content();
  const SidebarColors& c = sidebarColors();

  stepper_ = new QWidget(body);
  stepper_->setObjectName(QStringLiteral("toolOperationStepper"));
  auto* tabs = new QHBoxLayout(stepper_);
  tabs->setContentsMargins(0, 0, 0, 0);
  roughingTab_ = makeOperationTab(QStringLiteral("1"), stepper_);
  finishingTab_ = makeOperationTab(QStringLiteral("2"), stepper_);
  tabs->addWidget(roughingTab_, 1);
  tabs->addWidget(new QLabel(QStringLiteral("→"), stepper_));
  tabs->addWidget(finishingTab_, 1);
  // Listens to clicked, not toggled: refreshStepper() calls setChecked() on these tabs, and a
  // toggled handler would run selectOperation() again from inside the refresh.
  connect(roughingTab_, &QPushButton::clicked, this, [this] { selectOperation(0); });
  connect(finishingTab_, &QPushButton::clicked, this, [this] { selectOperation(1); });
  contentLayout()->addWidget(stepper_);
  stepperDivider_ = divider(body);
  contentLayout()->addWidget(stepperDivider_);

  roughing_ = new ToolOperationSection(model_, body);
  roughing_->setObjectName(QStringLiteral("primary-tool-editor"));
  contentLayout()->addWidget(roughing_);

  // The roughing footer of a relief without finishing operation.
  addTile_ = new QPushButton(roughing_);
  addTile_->setObjectName(QStringLiteral("addFinishingOperation"));
  addTile_->setMinimumHeight(52);
  addTile_->setStyleSheet(QStringLiteral("QPushButton#addFinishingOperation { text-align: left; border: 1px dashed %1;"
                                         " border-radius: 8px; padding: 6px 10px; }")
                              .arg(cssColor(c.outline)));
  addTile_->setText(
      QStringLiteral("⊕  Add Finishing Operation   ›\n     Add a 2nd pass with a finer ball-nose or tapered cutter"));
  connect(addTile_, &QPushButton::clicked, this, [this] {
    document_.relief().setSeparateReliefFinishing(true);
    selectOperation(1);
    scrollToCard();
  });
  roughing_->footerLayout()->addWidget(divider(roughing_));
  roughing_->footerLayout()->addWidget(addTile_);

  // Connected before the first refresh, which runs once by hand because no change signal announces
  // the state the document already has.
  connect(&document_, &BatchedChangeNotifier::changed, this, [this] { refresh(); });
  refresh();
}

// Null for an unknown key, and for every key while no finishing operation exists, since
// dropFinishing() empties the map.
SidebarField* ToolSettingsCard::finishingField(const std::string& key) const {
  auto it = finishingFields_.find(key);
  return it == finishingFields_.end() ? nullptr : it->second;
}

// Falls back to roughing when 1 is asked for but the finishing section has not been built. The
// test comes before refresh(), so a section that this refresh creates does not count yet.
void ToolSettingsCard::selectOperation(int operation) {
  selected_ = finishing_ && operation == 1 ? 1 : 0;
  refresh();
}

// Must run only while finishing_ is null, as refresh() ensures. It fills no values in; refresh()
// does that right after.
void ToolSettingsCard::buildFinishing() {
  finishing_ = new ToolOperationSection(finishingModel_, content());
  finishing_->setObjectName(QStringLiteral("finishing-tool-editor"));
  contentLayout()->addWidget(finishing_);
  QVBoxLayout* footer = finishing_->footerLayout();
  footer->addWidget(divider(finishing_));
  recommend_ = new QPushButton(QStringLiteral("🪄  Recommend settings"), finishing_);
  recommend_->setObjectName(QStringLiteral("reliefRecommendButton"));
  footer->addWidget(recommend_);
  // The action may be empty, in which case a click has no effect.
  connect(recommend_, &QPushButton::clicked, this, [this] {
    if (reliefRecommend_) openReliefRecommendationDialog(document_, reliefRecommend_, this);
  });
  finishingFields_.clear();
  std::vector<SidebarField*> made;
  for (const FinishingFieldSpec& spec : finishingFieldSpecs()) {
    // The fourth option is true only for a range that reaches below zero: the raster angle starts
    // at -360, while the other three start at 0 or above.
    auto* f = new SidebarField(FieldOptions{spec.label, spec.unit, spec.help, spec.bounds.min < 0, true}, nullptr);
    f->setObjectName(QStringLiteral("relief-finish-") + QString::fromLatin1(spec.key));
    f->setValueRange(spec.bounds.min, spec.bounds.max);
    // The callbacks outlive this loop, so each captures its own copy of the key.
    const std::string key = spec.key;
    f->onValueChanged = [this, key](double v) { finishingModel_.updateValue(key, v); };
    f->onPendingChanged = [this, key](bool pending) { finishingModel_.setValuePending(key, pending); };
    finishingFields_[key] = f;
    made.push_back(f);
  }
  // Pairs the fields by their position in finishingFieldSpecs(): stock to leave with stepover,
  // then pass depth with raster angle. The list must keep at least four entries, and reordering it
  // moves the fields.
  footer->addWidget(sidebarRow(made[0], made[1], finishing_));
  footer->addWidget(sidebarRow(made[2], made[3], finishing_));
  remove_ = new QPushButton(QStringLiteral("🗑  Remove Finishing Operation"), finishing_);
  remove_->setObjectName(QStringLiteral("removeFinishingOperation"));
  remove_->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(cssColor(sidebarColors().error)));
  connect(remove_, &QPushButton::clicked, this, [this] {
    // Back to roughing before the document changes, so a refresh set off by that change already
    // finds a valid selection.
    selected_ = 0;
    document_.relief().setSeparateReliefFinishing(false);
    refresh();
    scrollToCard();
  });
  footer->addWidget(remove_);
}

// Can run from the click handler of remove_, which is a child of this section. Deleting at once
// would destroy the button while it is still emitting, so the section is hidden and detached now
// and deleted from the event loop. The raw pointers into it are cleared here because nothing else
// resets them.
void ToolSettingsCard::dropFinishing() {
  if (!finishing_) return;
  finishing_->hide();
  finishing_->setParent(nullptr);
  finishing_->deleteLater();
  finishing_ = nullptr;
  recommend_ = nullptr;
  remove_ = nullptr;
  finishingFields_.clear();
}

void ToolSettingsCard::refreshStepper() {
  const std::optional<ReliefFinishing> f = finishingModel_.finishing();
  const QString roughing = QStringLiteral("Ø") + compactNumber(model_.tool().diameter) + QStringLiteral(" mm");
  QString finishing;
  if (f) {
    // A taper angle above 0 means a tapered cutter, named by its tip radius; otherwise the
    // diameter names it. A tip radius of 0.5 gives "R0.5 mm".
    finishing = f->value("taper_angle") > 0
                    ? QStringLiteral("R") + compactNumber(f->value("tip_radius")) + QStringLiteral(" mm")
                    : QStringLiteral("Ø") + compactNumber(f->value("diameter")) + QStringLiteral(" mm");
  }
  const SidebarColors& c = sidebarColors();
  const auto style = [&](QPushButton* tab, const QString& title, const QString& subtitle, bool selected) {
    // A click on a checkable button flips its state, so clicking the selected tab would uncheck
    // it. Setting the state from selected_ on each refresh puts that right.
    tab->setChecked(selected);
    const QFontMetrics fm(tab->font());
    // Leaves 46 pixels for badge, indent and padding but at least 40 for text: a 200 pixel tab
    // gets 154, a 60 pixel tab gets 40. The tooltip keeps the full text when the label is cut.
    const int room = std::max(40, tab->width() - 46);
    tab->setText(tab->property("badge").toString() + QStringLiteral("  ") + fm.elidedText(title, Qt::ElideRight, room) +
                 QStringLiteral("\n     ") + fm.elidedText(subtitle, Qt::ElideRight, room));
    tab->setToolTip(title + QStringLiteral(" · ") + subtitle);
    tab->setStyleSheet(selected ? QStringLiteral("QPushButton { text-align: left; background: %1; border: 2px solid %2;"
                                                 " border-radius: 8px; font-weight: bold; padding: 4px 8px; }")
                                      .arg(cssColor(c.primaryTint), cssColor(c.primary))
                                : QStringLiteral("QPushButton { text-align: left; border: 1px solid %1;"
                                                 " border-radius: 8px; padding: 4px 8px; }")
                                      .arg(cssColor(c.outline)));
  };
  style(roughingTab_, QStringLiteral("Roughing"), roughing, selected_ == 0);
  style(finishingTab_, QStringLiteral("Finishing"), finishing, selected_ == 1);
}

// Creating or dropping the finishing section comes first, because everything below relies on
// finishing_ and selected_ agreeing with the document. Safe to repeat: an existing section is
// updated, not rebuilt.
void ToolSettingsCard::refresh() {
  const bool present = model_.hasFinishingOperation();
  if (!present) {
    selected_ = 0;
    dropFinishing();
  } else if (!finishing_) {
    buildFinishing();
  }
  setTitle(present ? QStringLiteral("Tool & Operations") : QStringLiteral("Tool Settings"));
  stepper_->setVisible(present);
  stepperDivider_->setVisible(present);
  addTile_->setVisible(model_.isRelief() && !present);
  roughing_->refresh();
  roughing_->setVisible(selected_ == 0);
  if (finishing_) {
    finishing_->refresh();
    finishing_->setVisible(selected_ == 1);
    const std::optional<ReliefFinishing> f = finishingModel_.finishing();
    // The value is present here, since hasFinishingOperation() tests the same conditions as
    // finishing().
    for (auto& [key, field] : finishingFields_) field->setValue(f->value(key));
    recommend_->setEnabled(!finishingModel_.hasPendingFields());
    refreshStepper();
  }
  // The divider above the add tile goes with it.
  if (QLayoutItem* item = roughing_->footerLayout()->itemAt(0); item && item->widget()) {
    // Relies on the divider being the first footer item. isVisibleTo() is used because isVisible()
    // is false whenever the section or the card itself is hidden, which would hide the divider for
    // the wrong reason.
    item->widget()->setVisible(addTile_->isVisibleTo(roughing_));
  }
  setSummary(model_.summary());
}

void ToolSettingsCard::scrollToCard() {
  QPointer<ToolSettingsCard> self(this);
  // After the next frame, when the card has its new height.
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->isVisible()) return;
    QScrollArea* area = nullptr;
    // Takes the nearest enclosing scroll area; without one there is nothing to scroll.
    for (QWidget* w = self->parentWidget(); w && !area; w = w->parentWidget()) area = qobject_cast<QScrollArea*>(w);
    if (!area || !area->widget()) return;
    QScrollBar* bar = area->verticalScrollBar();
    // The card's y position inside the scrolled widget equals the bar value that puts the card at
    // the top. Near the end the bar cannot go that far: a card at 600 with a maximum of 450
    // scrolls to 450.
    const int target = std::clamp(self->mapTo(area->widget(), QPoint(0, 0)).y(), bar->minimum(), bar->maximum());
    if (!sidebarAnimationsEnabled()) {
      bar->setValue(target);
      return;
    }
    // The bar owns the animation, so it cannot outlive its target, and it deletes itself once it
    // stops.
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(350);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  });
}

}  // namespace carvolane::app::sidebar
