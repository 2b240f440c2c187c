/*
 * Builds the spindle, coolant and override controls and mirrors the machine controller's state in
 * them. The constructors create and wire the widgets once; afterwards the controller's changed
 * signal runs refresh(), which rewrites labels, styles and enabled states from the current
 * snapshot. Button presses travel the other way, as controller calls whose tasks are detached, so
 * the handlers do not wait for the machine. What is shown as running or active therefore comes
 * from the snapshot and not from the press itself.
 */
#include "widgets/machine/accessory_cards.hpp"

#include "controllers/machine/machine_controller.hpp"
#include "widgets/machine/machine_inputs.hpp"
#include "widgets/machine/machine_style.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvolane::app::machine_screen {

namespace {

// A line edit's frame and text margins, on both sides.
constexpr int kRpmFieldMargins = 10;

// Style sheet of a spindle or coolant tile. A lit tile uses its own colour for text, border and a
// faint fill; an unlit one ignores that argument and takes the neutral border and text colours.
// Both have a disabled rule, so a lit tile stays recognisable while it cannot be pressed.
QString toggleStyle(const QColor& color, bool on) {
  const MachineColors& c = machineColors();
  if (on) {
    return QStringLiteral(
               "QPushButton { background: %1; border: 2px solid %2; border-radius: 8px; padding: 8px; "
               "font-weight: bold; color: %2; } QPushButton:disabled { color: %3; border-color: %3; }")
        .arg(tint(color, 40), css(color), tint(color, 140));
  }
  return QStringLiteral(
             "QPushButton { background: transparent; border: 1px solid %1; border-radius: 8px; "
             "padding: 8px; color: %2; } QPushButton:disabled { color: %3; }")
      .arg(css(c.border), css(c.text), tint(c.muted, 120));
}

}  // namespace

// ---- accessory card -------------------------------------------------------------------

AccessoryCard::AccessoryCard(machine::MachineController& controller, QWidget* parent)
    : PanelCard(QStringLiteral("Accessories"), QStringLiteral("\u2393"), parent), controller_(controller) {
  setObjectName(QStringLiteral("accessoryCard"));
  const MachineColors& c = machineColors();
  auto* head = new QHBoxLayout;
  head->addWidget(captionLabel(QStringLiteral("SPINDLE CONTROL")));
  head->addStretch(1);
  runningTag_ = new QLabel;
  runningTag_->setObjectName(QStringLiteral("spindleRunning"));
  runningTag_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(css(c.warning)));
  head->addWidget(runningTag_);
  body()->addLayout(head);

  auto* target = new QHBoxLayout;
  rpmInput_ = numberInput(QStringLiteral("targetRpm"), {false, false});
  rpm_ = rpmInput_->field();
  rpm_->setPlaceholderText(QStringLiteral("Target Speed (RPM)"));
  rpm_->setToolTip(QStringLiteral("Target Speed"));
  // The field is seeded once here. refresh() does not write its text, so a controller change in
  // the middle of typing does not replace the digits.
  rpm_->setText(wholeText(controller_.spindleSpeedTarget()));
  // The step buttons beside it give way first: an alarm's recovery card
  // brings the side column's scroll bar, and the field was squeezed until
  // the speed's leading digit was cut off.
  rpm_->setMinimumWidth(rpm_->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + kRpmFieldMargins);
  // Connected after the seed text is set: handleRpmChanged() ends in refresh(), which uses buttons
  // and labels that are created further down and are still null here.
  onNumberEdited(rpmInput_, this, &AccessoryCard::handleRpmChanged);
  target->addWidget(new QLabel(QStringLiteral("Target Speed")));
  target->addWidget(rpmInput_, 1);
  target->addWidget(new QLabel(QStringLiteral("RPM")));
  minus_ = new QPushButton(QStringLiteral("-1k"));
  minus_->setObjectName(QStringLiteral("rpmMinus"));
  plus_ = new QPushButton(QStringLiteral("+1k"));
  plus_->setObjectName(QStringLiteral("rpmPlus"));
  connect(minus_, &QPushButton::clicked, this, [this] { updateTargetRpm(-1); });
  connect(plus_, &QPushButton::clicked, this, [this] { updateTargetRpm(1); });
  target->addWidget(minus_);
  target->addWidget(plus_);
  body()->addLayout(target);
  spindleLimit_ = new QLabel;
  spindleLimit_->setObjectName(QStringLiteral("spindleLimit"));
  spindleLimit_->setWordWrap(true);
  spindleLimit_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(css(c.warning)));
  spindleLimit_->hide();
  body()->addWidget(spindleLimit_);

  struct SpindleRow {
    const char* label;
    const char* icon;
    const char* name;
    SpindleState state;
  };
  // The order matters: the index in this table becomes the index in spindle_, and refresh() pairs
  // it with its own kinds and colors arrays. A row moved here has to move there too.
  const SpindleRow rows[] = {{"CW (M3)", "\u21bb", "spindleCw", SpindleState::cw},
                             {"CCW (M4)", "\u21ba", "spindleCcw", SpindleState::ccw},
                             {"STOP (M5)", "\u25cf", "spindleStop", SpindleState::off}};
  auto* spindleRow = new QHBoxLayout;
  for (std::size_t i = 0; i < 3; ++i) {
    // The icons lie outside Latin-1 and need fromUtf8; the labels are plain ASCII. The line feed
    // puts the icon above the label.
    auto* b = new QPushButton(QString::fromUtf8(rows[i].icon) + QLatin1Char('\n') + QString::fromLatin1(rows[i].label));
    b->setObjectName(QString::fromLatin1(rows[i].name));
    b->setMinimumHeight(54);
    // Copied out so the lambda captures a value; the rows array is gone once the constructor
    // returns.
    const SpindleState state = rows[i].state;
    connect(b, &QPushButton::clicked, this, [this, state] { detach(controller_.toggleSpindle(state)); });
    spindleRow->addWidget(b, 1);
    spindle_[i] = b;
  }
  body()->addLayout(spindleRow);

  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  body()->addWidget(divider);
  body()->addWidget(captionLabel(QStringLiteral("COOLANT & MIST")));
  auto* coolantRow = new QHBoxLayout;
  // Index 0 is flood and 1 is mist, an order refresh() relies on. The tiles get their text there
  // as well, because it changes with the coolant state.
  coolant_[0] = new QPushButton;
  coolant_[0]->setObjectName(QStringLiteral("floodCoolant"));
  coolant_[1] = new QPushButton;
  coolant_[1]->setObjectName(QStringLiteral("mistCoolant"));
  connect(coolant_[0], &QPushButton::clicked, this, [this] { detach(controller_.toggleFloodCoolant()); });
  connect(coolant_[1], &QPushButton::clicked, this, [this] { detach(controller_.toggleMistCoolant()); });
  for (QPushButton* b : coolant_) {
    b->setMinimumHeight(54);
    coolantRow->addWidget(b, 1);
  }
  body()->addLayout(coolantRow);
  mistReason_ = new QLabel;
  mistReason_->setObjectName(QStringLiteral("mistUnavailable"));
  mistReason_->setWordWrap(true);
  mistReason_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(css(machineColors().muted)));
  mistReason_->hide();
  body()->addWidget(mistReason_);

  // Last, because refresh() dereferences nearly every widget made above. The direct call fills in
  // the state that holds before the first changed signal.
  connect(&controller_, &machine::MachineController::changed, this, &AccessoryCard::refresh);
  refresh();
}

// Text that readNumber() cannot read, such as a half-typed entry, leaves the stored target as it
// was. The refresh then brings the limit note in line with whatever target is stored.
void AccessoryCard::handleRpmChanged(const QString& text) {
  if (const std::optional<double> value = readNumber(text)) controller_.setSpindleSpeedTarget(*value);
  refresh();
}

// The step starts from the controller's stored target and not from the text in the field, so
// unreadable text there does not affect it. The new value is written to the field here because
// refresh() leaves that text alone.
void AccessoryCard::updateTargetRpm(int direction) {
  const double next = steppedSpindleTarget(controller_.spindleSpeedTarget(), direction);
  controller_.setSpindleSpeedTarget(next);
  rpm_->setText(wholeText(next));
  refresh();
}

void AccessoryCard::refresh() {
  const MachineColors& c = machineColors();
  // Two separate gates: a connection is enough to edit the target speed, while the spindle and
  // coolant tiles also depend on the controller accepting manual commands. A connected machine
  // that refuses them leaves the target editable and the tiles disabled.
  const bool connected = controller_.connectionState() == MachineConnectionState::connected;
  const bool manual = controller_.canSendManualCommands();
  const MachineSnapshot& s = controller_.snapshot();
  const std::optional<QString> tag = spindleRunningTag(connected, s.spindleState);
  runningTag_->setText(tag ? QStringLiteral("\u25cc ") + *tag : QString());
  runningTag_->setProperty("tag", tag.value_or(QString()));
  runningTag_->setVisible(tag.has_value());
  setNumberInputEnabled(rpmInput_, connected);
  // With the spindle off, 0 is passed as the running speed, whatever speed the snapshot holds, so
  // the note is worked out from the target and the settings without a stale reading.
  const std::optional<QString> limit =
      spindleLimitNote(controller_.spindleSpeedTarget(), controller_.controllerSettings(),
                       s.spindleState == SpindleState::off ? 0.0 : s.spindleSpeed);
  spindleLimit_->setText(limit.value_or(QString()));
  // The text is set even while disconnected, but the label shows only with both a connection and a
  // note.
  spindleLimit_->setVisible(connected && limit.has_value());
  minus_->setEnabled(connected);
  plus_->setEnabled(connected);
  // Same order as the rows table in the constructor: index 0 is CW, 1 is CCW and 2 is STOP.
  const SpindleButton kinds[] = {SpindleButton::cw, SpindleButton::ccw, SpindleButton::stop};
  const QColor colors[] = {c.warning, c.orange, c.danger};
  for (std::size_t i = 0; i < 3; ++i) {
    const bool lit = spindleHighlighted(kinds[i], connected, s.spindleState);
    spindle_[i]->setProperty("highlighted", lit);
    // Reapplied on each refresh, since the sheet itself differs between the lit and the unlit
    // state.
    spindle_[i]->setStyleSheet(toggleStyle(colors[i], lit));
    spindle_[i]->setEnabled(manual);
  }
  const bool on[] = {s.floodCoolant, s.mistCoolant};
  const char* labels[] = {"Flood Coolant", "Mist Coolant"};
  const char* codes[] = {"M8 / M9", "M7 / M9"};
  const QColor onColors[] = {c.blue, c.teal};
  // A build without mist answers M7 with error:20: the tile stays off (it
  // still switches a reported mist off) and says why.
  const std::optional<QString> noMist = controller_.mistCoolantUnavailable();
  // With mist unavailable but reported on, this is false: the tile reads ACTIVE and stays enabled
  // if manual commands are allowed. Once the snapshot reports mist off it becomes true, and the
  // tile is disabled with the reason shown below.
  const bool mistBlocked = noMist && !s.mistCoolant;
  for (std::size_t i = 0; i < 2; ++i) {
    // Only index 1, the mist tile, can be blocked; flood depends on the manual gate alone.
    const bool blocked = i == 1 && mistBlocked;
    coolant_[i]->setText(QString::fromLatin1(labels[i]) + QLatin1Char('\n') +
                         (on[i]     ? QStringLiteral("ACTIVE")
                          : blocked ? QStringLiteral("NOT IN FIRMWARE")
                                    : QString::fromLatin1(codes[i])));
    coolant_[i]->setProperty("on", on[i]);
    coolant_[i]->setStyleSheet(toggleStyle(onColors[i], on[i]));
    coolant_[i]->setEnabled(manual && !blocked);
    coolant_[i]->setToolTip(blocked ? *noMist : QString());
  }
  mistReason_->setText(mistBlocked ? *noMist : QString());
  mistReason_->setVisible(mistBlocked);
}

// ---- override card --------------------------------------------------------------------

namespace {

// A push button's style asks for a wide minimum whatever its text; five of
// them in a row would push the card past the side column, which cuts it off.
// Their text and padding are the real minimum.
void fitToText(QPushButton* button) {
  // Measures the current text in the current font, so both must be set before the call. A text 30
  // pixels wide gives a minimum of 46. A later change of text or font does not update it.
  const int text = button->fontMetrics().horizontalAdvance(button->text());
  button->setMinimumWidth(text + 16);
}

}  // namespace

OverrideCard::OverrideCard(machine::MachineController& controller, QWidget* parent)
    : PanelCard(QStringLiteral("Overrides"), QStringLiteral("\u2637"), parent), controller_(controller) {
  setObjectName(QStringLiteral("overrideCard"));
  body()->addWidget(section(QStringLiteral("feed"), QStringLiteral("Feedrate Override"), false));
  body()->addWidget(section(QStringLiteral("spindle"), QStringLiteral("Spindle Speed Override"), true));
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  body()->addWidget(divider);
  auto* rapidRow = new QHBoxLayout;
  rapidRow->addWidget(captionLabel(QStringLiteral("RAPID OVERRIDE")));
  rapidRow->addStretch(1);
  // rapid_ has three slots and is filled by the index of kRapidChoices, while refresh() loops over
  // rapid_ and reads kRapidChoices. The two sizes have to match.
  for (std::size_t i = 0; i < kRapidChoices.size(); ++i) {
    const int percent = kRapidChoices[i];
    auto* chip = new QPushButton(QString::number(percent) + QLatin1Char('%'));
    chip->setObjectName(QStringLiteral("rapid%1").arg(percent));
    chip->setCheckable(true);
    chip->setStyleSheet(choiceChipStyle());
    fitToText(chip);
    // Qt flips a checkable button before it emits clicked. The refresh puts the check marks back
    // to what the snapshot reports, so pressing the chip already in force sends nothing and leaves
    // it checked, and another chip stays checked only once its percentage is reported.
    connect(chip, &QPushButton::clicked, this, [this, percent] {
      if (controller_.snapshot().rapidOverride != percent) detach(controller_.setRapidOverride(percent));
      refresh();
    });
    rapidRow->addWidget(chip);
    rapid_[i] = chip;
  }
  body()->addLayout(rapidRow);
  connect(&controller_, &machine::MachineController::changed, this, &OverrideCard::refresh);
  refresh();
}

// Builds one override block and returns it without a parent; adding it to the card's layout gives
// it one. The spindle flag decides which badge member is set and which controller call the buttons
// make. Both blocks append to buttons_, so refresh() can enable them together.
QWidget* OverrideCard::section(const QString& name, const QString& title, bool spindle) {
  const MachineColors& c = machineColors();
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  auto* head = new QHBoxLayout;
  head->addWidget(captionLabel(title.toUpper()));
  head->addStretch(1);
  auto* badge = new QLabel;
  badge->setObjectName(name + QStringLiteral("OverrideBadge"));
  badge->setFont(monospaceFont());
  badge->setStyleSheet(
      QStringLiteral("border: 1px solid %1; border-radius: 4px; padding: 1px 6px;").arg(css(c.border)));
  head->addWidget(badge);
  (spindle ? spindleBadge_ : feedBadge_) = badge;
  column->addLayout(head);
  auto* buttons = new QHBoxLayout;
  for (const OverrideButton& def : kOverrideButtons) {
    auto* b = new QPushButton(QString::fromLatin1(def.label));
    b->setObjectName(name + QStringLiteral("Override ") + QString::fromLatin1(def.label));
    // The bold font goes on before fitToText(), as bold text is wider and the minimum would
    // otherwise be too small.
    if (QLatin1String(def.command) == QLatin1String("reset")) {
      QFont f = b->font();
      f.setBold(true);
      b->setFont(f);
    }
    fitToText(b);
    // Held as a QString that the lambda copies, so the command text lives as long as the
    // connection.
    const QString command = QString::fromLatin1(def.command);
    connect(b, &QPushButton::clicked, this, [this, command, spindle] {
      detach(spindle ? controller_.setSpindleOverride(command) : controller_.setFeedOverride(command));
    });
    buttons->addWidget(b, 1);
    buttons_.push_back(b);
  }
  column->addLayout(buttons);
  return box;
}

void OverrideCard::refresh() {
  // The connection is the only gate here, unlike the tiles of AccessoryCard: overrides stay usable
  // while manual commands are refused.
  const bool connected = controller_.connectionState() == MachineConnectionState::connected;
  const MachineSnapshot& s = controller_.snapshot();
  feedBadge_->setText(overrideBadge(s.feedOverride));
  spindleBadge_->setText(overrideBadge(s.spindleOverride));
  for (QPushButton* b : buttons_) b->setEnabled(connected);
  for (std::size_t i = 0; i < rapid_.size(); ++i) {
    // A reported value that matches none of the choices leaves all the chips unchecked.
    rapid_[i]->setChecked(s.rapidOverride == kRapidChoices[i]);
    rapid_[i]->setEnabled(connected);
  }
}

}  // namespace carvolane::app::machine_screen
