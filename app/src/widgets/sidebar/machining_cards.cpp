/*
 * Builds three sidebar cards for machining settings and keeps them in step with the document. A
 * user's edit goes from a control's callback to the card's model, which writes it to the document;
 * the document's changed signal then brings the card back through refresh(), which reads the model
 * and sets texts, switches, visibility and the summary line. Constructors create the controls
 * first, connect the signal next and then refresh twice, once directly and once from the event
 * loop. In the two cards that use settingFields_, the model has to sync its texts before the
 * fields show them, and a snapshot of what was last shown skips needless rebuilds.
 */
#include "widgets/sidebar/machining_cards.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/sidebar/setting_field.hpp"
#include "widgets/sidebar/sidebar_inputs.hpp"
#include "widgets/sidebar/sidebar_style.hpp"

namespace carvolane::app::sidebar {

namespace {

// Puts the card into a layout without margins on `self`, so that the outer widget is exactly as
// large as its card and hiding it leaves no gap. Adding the card to the layout also makes `self`
// its parent, which then deletes it.
QWidget* cardHolder(QWidget* self, SidebarCard* card) {
  auto* layout = new QVBoxLayout(self);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(card);
  return self;
}

}  // namespace

// ---- Spindle and coolant ----

SpindleCoolantCard::SpindleCoolantCard(DocumentController& document, QWidget* parent)
    : SidebarCard(QStringLiteral("Advanced Spindle & Coolant"), false, parent), model_(document), document_(document) {
  setObjectName(QStringLiteral("spindleCoolantCard"));
  QWidget* body = content();
  delay_ = new SidebarField(FieldOptions{QStringLiteral("Spindle Delay"), QStringLiteral("s"),
                                         QStringLiteral("The dwell time (wait duration) after starting the spindle "
                                                        "before any movement starts, in seconds."),
                                         false, true},
                            body);
  // A starting text that refresh() keeps when the document's delay reads the same, and replaces
  // when it differs.
  delay_->setText(QStringLiteral("2"));
  delay_->onChanged = [this] { model_.editDelay(delay_->text()); };
  finishDelay_ =
      new SidebarField(FieldOptions{QStringLiteral("Finishing Delay"), QStringLiteral("s"),
                                    QStringLiteral("The dwell time (wait duration) after starting the spindle "
                                                   "before finishing movement starts, in seconds."),
                                    false, true},
                       nullptr);
  // Matches the 5.0 that the model's finishingDelay() falls back to. Without a finishing tool
  // refresh() leaves this text alone and hides the field.
  finishDelay_->setText(QStringLiteral("5"));
  finishDelay_->onChanged = [this] { model_.editFinishingDelay(finishDelay_->text()); };
  contentLayout()->addWidget(sidebarRow(delay_, finishDelay_, body));
  reverse_ = new SidebarSwitchRow(QStringLiteral("Reverse Spindle"), {},
                                  QStringLiteral("Emits M4 (spindle counter-clockwise) instead of M3 (clockwise). "
                                                 "Required for left-hand cutting tools."),
                                  body);
  reverse_->onToggled = [this](bool on) { model_.setReverse(on); };
  contentLayout()->addWidget(reverse_);
  auto* coolantCaption = new QHBoxLayout;
  coolantCaption->addWidget(new QLabel(QStringLiteral("Coolant Control"), body));
  coolantCaption->addWidget(
      makeHelpButton(QStringLiteral("Coolant Control"),
                     QStringLiteral("Select mist (M7) or flood (M8) coolant to reduce heat buildup "
                                    "and clear chips during cutting."),
                     body));
  coolantCaption->addStretch(1);
  contentLayout()->addLayout(coolantCaption);
  auto* tiles = new QHBoxLayout;
  // The enum value doubles as the index into tiles_, here and again in refresh() and
  // coolantTile(). The values must therefore stay within 0 to 2; a further coolant type needs a
  // larger array as well as an entry in this list.
  for (const CoolantType type : {CoolantType::none, CoolantType::mist, CoolantType::flood}) {
    const std::string_view label = choiceLabel(jobChoice(JobChoice::coolant), static_cast<int>(type));
    auto* tile = new QToolButton(body);
    tile->setText(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tile->setMinimumHeight(34);
    // Captured by value below, because the click comes long after the loop has ended.
    const CoolantType t = type;
    // The marked tile writes its value again too.
    connect(tile, &QToolButton::clicked, this, [this, t] { model_.setCoolant(t); });
    tiles->addWidget(tile, 1);
    tiles_[static_cast<std::size_t>(type)] = tile;
  }
  contentLayout()->addLayout(tiles);
  // With `this` as the context object, Qt drops the connection when the card is destroyed, so the
  // lambda cannot run on a dead card.
  connect(&document_, &BatchedChangeNotifier::changed, this, [this] { refresh(); });
  refresh();
  // Runs once more when control is back in the event loop, which picks up whatever changed in the
  // document between construction and then. The timer is tied to `this` and does nothing if the
  // card is gone by that time.
  QTimer::singleShot(0, this, [this] { refresh(); });
}

// The argument is used as an array index without a range check, so it must be one of the three
// types that have a tile.
QAbstractButton* SpindleCoolantCard::coolantTile(CoolantType type) const {
  return tiles_[static_cast<std::size_t>(type)];
}

// Has no snapshot to compare with, unlike the other two cards, so it runs in full on each change
// signal. What keeps the user's typing intact is the delay text rule, not an early return.
void SpindleCoolantCard::refresh() {
  const GeneratorSettings& s = model_.settings();
  const bool finishing = model_.hasFinishingTool();
  // Works on a copy of the text and writes it back only when the rule changed it. With 2 stored, a
  // typed "2.0" reads as the same number and stays as it is, and the field is not touched.
  QString text = delay_->text();
  if (SpindleCoolantModel::syncDelayText(text, s.tool.spindleDelay)) delay_->setText(text);
  if (finishing) {
    QString finish = finishDelay_->text();
    if (SpindleCoolantModel::syncDelayText(finish, model_.finishingDelay())) finishDelay_->setText(finish);
  }
  finishDelay_->setVisible(finishing);
  // With a finishing tool there are two delays, so the first one is renamed to tell them apart.
  // The caption is looked up by object name and used without a null check: the field must contain
  // a QLabel called "fieldCaption".
  delay_->findChild<QLabel*>(QStringLiteral("fieldCaption"))
      ->setText(finishing ? QStringLiteral("Roughing Delay (s)") : QStringLiteral("Spindle Delay (s)"));
  reverse_->setChecked(s.tool.spindleReverse);
  const SidebarColors& c = sidebarColors();
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const bool marked = static_cast<std::size_t>(s.coolant) == i;
    tiles_[i]->setStyleSheet(
        marked ? QStringLiteral("QToolButton { background: %1; color: %2; font-weight: bold;"
                                " border: 1px solid %2; border-radius: 6px; }")
                     .arg(cssColor(c.primaryTint), cssColor(c.primary))
               : QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 6px; }").arg(cssColor(c.outline)));
    // The mark is also kept as a dynamic property, so that it can be read without parsing the
    // style sheet.
    tiles_[i]->setProperty("selected", marked);
  }
  setSummary(model_.summary());
}

// ---- Allowances and finishing ----

AllowancesFinishingCard::AllowancesFinishingCard(DocumentController& document, QWidget* parent)
    : QWidget(parent), model_(document), document_(document) {
  setObjectName(QStringLiteral("allowancesFinishingCard"));
  card_ = new SidebarCard(QStringLiteral("Allowances & Finishing"), true, this);
  cardHolder(this, card_);
  QWidget* body = card_->content();
  climb_ = new SidebarSwitchRow(QStringLiteral("Climb Milling"),
                                QStringLiteral("Climb (preferred for finish) vs Conventional milling"), {}, body);
  climb_->onToggled = [this](bool on) { model_.setClimb(on); };
  card_->contentLayout()->addWidget(climb_);
  finish_ = new SidebarSwitchRow(QStringLiteral("Finishing Pass"), QStringLiteral("Runs final geometry after roughing"),
                                 {}, body);
  finish_->onToggled = [this](bool on) { model_.setFinishPass(on); };
  card_->contentLayout()->addWidget(finish_);
  // Holds the fields that matter only with a finishing pass, so refresh() can show or hide them
  // together with one call.
  details_ = new QWidget(body);
  auto* details = new QVBoxLayout(details_);
  details->setContentsMargins(0, 0, 0, 0);
  details->setSpacing(10);
  details->addWidget(divider(details_));
  // Fields made through settingFields_ report edits to the model's editText() by their JobSetting,
  // so they need no callback of their own here.
  wall_ = settingFields_.add(JobSetting::finishStockAllowance,
                             QStringLiteral("Radial stock left for the dimensional finish contour."), nullptr);
  floor_ = settingFields_.add(JobSetting::finishFloorAllowance,
                              QStringLiteral("Depth stock left for the final finishing pass."), nullptr);
  details->addWidget(sidebarRow(wall_, floor_, details_));
  FieldOptions feed = settingFieldOptions(
      JobSetting::finishFeedRate,
      QStringLiteral("Finishing feed rate in mm/min. Zero uses the selected tool feed rate."), false);
  feed.suffix.clear();  // the help names the unit
  feed_ = settingFields_.add(JobSetting::finishFeedRate, feed, nullptr);
  spring_ = settingFields_.add(JobSetting::finishSpringPasses,
                               QStringLiteral("Extra repeats of final geometry to remove deflection."), nullptr);
  details->addWidget(sidebarRow(feed_, spring_, details_));
  card_->contentLayout()->addWidget(details_);
  settingFields_.show([this](JobSetting setting) { return model_.text(setting); });
  connect(&document_, &BatchedChangeNotifier::changed, this, [this] { refresh(); });
  refresh(true);
  // The second pass first takes the texts from the document again. That changes the model's texts
  // but not the document, so an unforced refresh could find an equal snapshot and return before
  // showing them.
  QTimer::singleShot(0, this, [this] {
    model_.setTextsFromDocument();
    refresh(true);
  });
}

void AllowancesFinishingCard::refresh(bool force) {
  // The settings alone would not tell whether a rebuild is due: visibility and labels also depend
  // on the relief state, which the model reads from outside the settings. The document revision is
  // compared for that reason.
  const std::pair<GeneratorSettings, std::int64_t> now{model_.settings(), document_.documentRevision()};
  if (!force && shown_ && *shown_ == now) return;
  // Stored before the early return below, so a card that is hidden for a relief also skips
  // repeated signals for the same state.
  shown_ = now;
  // Returns before sync(), so the model's previous settings stay those of the last full refresh.
  // When the card comes back, its texts are compared with that older state and not with one the
  // user never saw here.
  if (model_.hiddenForRelief()) {
    setVisible(false);
    return;
  }
  // Has to come before show(), which reads the texts that sync() brings up to date.
  model_.sync();
  settingFields_.show([this](JobSetting setting) { return model_.text(setting); });
  setVisible(model_.shown());
  const GeneratorSettings& s = model_.settings();
  climb_->setVisible(model_.showsClimb());
  climb_->setChecked(s.pocketClimbMilling);
  finish_->setChecked(s.finishPass);
  details_->setVisible(s.finishPass);
  // A relief or an on-path cut has a single allowance, the axial one, so the wall field goes and
  // the floor field stays under the label chosen below.
  wall_->setVisible(!model_.singleAxialField());
  // The label depends on the operation, so the unit is added again each time. As with the delay
  // caption, the label must exist.
  floor_->findChild<QLabel*>(QStringLiteral("fieldCaption"))->setText(model_.floorLabel() + QStringLiteral(" (mm)"));
  card_->setSummary(model_.summary());
}

// ---- Tabs and lead-ins ----

TabsLeadInsCard::TabsLeadInsCard(DocumentController& document, QWidget* parent)
    : QWidget(parent), model_(document), document_(document) {
  setObjectName(QStringLiteral("tabsLeadInsCard"));
  card_ = new SidebarCard(QStringLiteral("Tabs & Lead-ins"), false, this);
  cardHolder(this, card_);
  QWidget* body = card_->content();
  tabs_ = new SidebarSwitchRow(QStringLiteral("Use Hold-down Tabs"), {},
                               QStringLiteral("Insert small bridges (tabs) along the profile path to prevent the cut "
                                              "part from flying loose."),
                               body);
  tabs_->onToggled = [this](bool on) { model_.setUseTabs(on); };
  card_->contentLayout()->addWidget(tabs_);
  // The three tab fields share this parent, so one setVisible() call in refresh() follows the tabs
  // switch for them all.
  tabFields_ = new QWidget(body);
  auto* tabFields = new QVBoxLayout(tabFields_);
  tabFields->setContentsMargins(0, 0, 0, 0);
  width_ = settingFields_.add(JobSetting::tabWidth,
                              QStringLiteral("The horizontal length of each hold-down tab bridge."), tabFields_);
  height_ = settingFields_.add(JobSetting::tabHeight,
                               QStringLiteral("The vertical height of each hold-down tab bridge (measured up from the "
                                              "cut floor)."),
                               tabFields_);
  count_ = settingFields_.add(JobSetting::tabCount,
                              QStringLiteral("The number of support tabs distributed along each closed contour."),
                              tabFields_);
  for (SidebarField* f : {width_, height_, count_}) tabFields->addWidget(f);
  card_->contentLayout()->addWidget(tabFields_);
  card_->contentLayout()->addWidget(divider(body));
  leadIn_ = new SidebarSwitchRow(QStringLiteral("Use Lead-in / Lead-out"), {},
                                 QStringLiteral("Add smooth entry/exit ramps to avoid tool blemishes on the finished "
                                                "outline."),
                                 body);
  leadIn_->onToggled = [this](bool on) { model_.setUseLeadIn(on); };
  card_->contentLayout()->addWidget(leadIn_);
  length_ = settingFields_.add(JobSetting::leadInLength,
                               QStringLiteral("The path length of the ramp-in segment in millimeters."), body);
  card_->contentLayout()->addWidget(length_);
  settingFields_.show([this](JobSetting setting) { return model_.text(setting); });
  connect(&document_, &BatchedChangeNotifier::changed, this, [this] { refresh(); });
  refresh(true);
  // Forced for the same reason as in the allowances card: reloading the texts leaves the settings
  // snapshot unchanged.
  QTimer::singleShot(0, this, [this] {
    model_.setTextsFromDocument();
    refresh(true);
  });
}

void TabsLeadInsCard::refresh(bool force) {
  const GeneratorSettings& s = model_.settings();
  // Comparing the settings is enough here, since the model decides visibility, texts and summary
  // from the settings without looking at the relief.
  if (!force && shown_ && *shown_ == s) return;
  shown_ = s;
  setVisible(model_.shown());
  // A hidden card is not synced. The snapshot is already stored, and the next change to a profile
  // that shows the card differs from it, so the rebuild then takes place.
  if (!model_.shown()) return;
  model_.sync();
  settingFields_.show([this](JobSetting setting) { return model_.text(setting); });
  tabs_->setChecked(s.useTabs);
  tabFields_->setVisible(s.useTabs);
  leadIn_->setChecked(s.useLeadIn);
  length_->setVisible(s.useLeadIn);
  card_->setSummary(model_.summary());
}

}  // namespace carvolane::app::sidebar
