/*
 * Shows what the controller needs to recover and turns button presses into controller commands.
 * The constructor builds the labels and an empty button row once, then has the controller's
 * changed signal drive refresh(), which reads the state afresh and rewrites the card. A click goes
 * to run(), which starts one command and leaves the card's content to later refreshes. shown_ and
 * buttonWidgets_ describe the same row, so they have to change together.
 */
#include "widgets/machine/recovery_card.hpp"

#include "controllers/machine/machine_controller.hpp"
#include "widgets/machine/machine_style.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvolane::app::machine_screen {

RecoveryCard::RecoveryCard(machine::MachineController& controller, QWidget* parent)
    : PanelCard(QStringLiteral("Controller Recovery"), QStringLiteral("\u26a0"), parent), controller_(controller) {
  setObjectName(QStringLiteral("recoveryCard"));
  alarmTitle_ = new QLabel;
  alarmTitle_->setObjectName(QStringLiteral("alarmTitle"));
  QFont bold = alarmTitle_->font();
  bold.setBold(true);
  alarmTitle_->setFont(bold);
  alarmTitle_->setWordWrap(true);
  body()->addWidget(alarmTitle_);
  alarmDetail_ = new QLabel;
  alarmDetail_->setObjectName(QStringLiteral("alarmDetail"));
  alarmDetail_->setWordWrap(true);
  body()->addWidget(alarmDetail_);
  rehome_ = new QLabel(QStringLiteral("Position is not trustworthy: home instead of unlocking."));
  rehome_->setObjectName(QStringLiteral("rehomeWarning"));
  QFont semi = rehome_->font();
  semi.setWeight(QFont::DemiBold);
  rehome_->setFont(semi);
  rehome_->setWordWrap(true);
  body()->addWidget(rehome_);
  sentence_ = new QLabel;
  sentence_->setObjectName(QStringLiteral("recoverySentence"));
  sentence_->setWordWrap(true);
  body()->addWidget(sentence_);
  buttons_ = new QHBoxLayout;
  body()->addLayout(buttons_);
  connect(&controller_, &machine::MachineController::changed, this, &RecoveryCard::refresh);
  // The signal reports later changes only, so the state at construction is read here; it needs the
  // labels and the button row above to exist.
  refresh();
}

// The lambda runs at once and starts exactly one command; reset leaves the switch and reaches the
// final return. The click handler drops the returned task, which is fine for QCoro: a task starts
// immediately and runs on without being awaited.
QCoro::Task<> RecoveryCard::run(RecoveryAction action) {
  QCoro::Task<machine::MachineStatus> task = [&]() {
    switch (action) {
      case RecoveryAction::home: return controller_.home();
      case RecoveryAction::unlock: return controller_.unlock();
      case RecoveryAction::resume: return controller_.resumeHold();
      case RecoveryAction::reset: break;
    }
    return controller_.softReset();
  }();
  // QCoro tasks can only be moved, so ownership passes to the failure guard and then to the await.
  auto guarded = noticeOnFailure(this, QStringLiteral("Command failed: "), std::move(task));
  co_await std::move(guarded);
}

void RecoveryCard::refresh() {
  // Gathered once, so that the sentence and the buttons are worked out from the same inputs.
  RecoveryInputs in;
  in.recovery = controller_.recovery();
  in.controllerState = controller_.snapshot().controllerState();
  in.doorPhase = controller_.snapshot().doorPhase();
  in.canSendManualCommands = controller_.canSendManualCommands();
  in.canHome = controller_.canHome();
  in.canUnlock = controller_.canUnlock();
  // Nothing to recover: the card takes no space at all.
  setVisible(in.recovery != ControllerRecovery::none);
  // While hidden, the labels, the buttons and shown_ keep their last content. shown_ still matches
  // the widgets, so the next recovery can compare against it.
  if (in.recovery == ControllerRecovery::none) return;
  setSubtitle(QStringLiteral("State: ") + controller_.snapshot().state);
  const auto& explanation = controller_.alarmExplanation();
  alarmTitle_->setVisible(explanation.has_value());
  // After a reset the alarm is history and its advice ("Reset, then …")
  // done with: the title says so and the sentence below says what now.
  const bool beforeReset = controller_.alarmBeforeReset();
  alarmDetail_->setVisible(explanation.has_value() && !beforeReset);
  // Unlike the detail text, this warning also stays up after a reset, for as long as the
  // explanation asks for homing.
  rehome_->setVisible(explanation && explanation->rehomeRequired);
  if (explanation) {
    // With code 9 this reads "ALARM 9: " and the title, or "Locked after ALARM 9: " and the title
    // once a reset has happened.
    alarmTitle_->setText((beforeReset ? QStringLiteral("Locked after ALARM ") : QStringLiteral("ALARM ")) +
                         QString::number(explanation->code) + QStringLiteral(": ") + explanation->title);
    alarmDetail_->setText(explanation->detail);
  }
  sentence_->setText(recoverySentence(in));
  const std::vector<RecoveryButton> next = recoveryButtons(in);
  // Signals that leave the list alike keep the existing buttons, and with them focus and a press
  // in progress. Label, action and enabled state are applied only while building, so the
  // comparison of RecoveryButton has to cover all three.
  if (next != shown_) {
    // A button's own click may be what changed them: it goes once that
    // click has returned.
    for (QPushButton* b : buttonWidgets_) {
      // Unparenting also takes the button out of the layout, so the row is empty before new
      // buttons go in, even though deletion waits for the event loop.
      b->hide();
      b->setParent(nullptr);
      b->deleteLater();
    }
    buttonWidgets_.clear();
    const MachineColors& c = machineColors();
    for (const RecoveryButton& def : next) {
      const bool filled = def.action == RecoveryAction::home || def.action == RecoveryAction::resume;
      const char* glyph = def.action == RecoveryAction::home     ? "\u2302 "
                          : def.action == RecoveryAction::unlock ? "\u25c7 "
                          : def.action == RecoveryAction::resume ? "\u25b6 "
                                                                 : "\u21ba ";
      // "&" would be read as a mnemonic marker.
      auto* b = new QPushButton(QString::fromUtf8(glyph) +
                                QString(def.label).replace(QLatin1Char('&'), QStringLiteral("&&")));
      b->setObjectName(QStringLiteral("recovery ") + def.label);
      b->setEnabled(def.enabled);
      if (filled) {
        b->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %3; font-weight: bold; padding: 6px 12px; "
                           "border-radius: 6px; } QPushButton:disabled { background: %2; }")
                .arg(css(c.primary), tint(c.neutral, 120), css(c.onTone)));
      }
      // Copied because def refers into the local list, which is gone by the time of a click.
      const RecoveryAction action = def.action;
      connect(b, &QPushButton::clicked, this, [this, action] { run(action); });
      buttons_->addWidget(b);
      buttonWidgets_.push_back(b);
    }
    shown_ = next;
  }
}

}  // namespace carvolane::app::machine_screen
