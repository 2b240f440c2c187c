/*
 * Holds the modal dialogs around a job: the preflight before a start, the choice of a restart
 * checkpoint, the abort question, and the question of what to do with a job already in progress.
 * Each dialog only collects an answer; the caller opens it, waits for finished, reads the result
 * and deletes it. The preflight and checkpoint dialogs keep their state in members and draw it
 * through a redraw() of their own, so a setter changes the member first and redraws after. The
 * preflight also runs a travel check in the background, whose answer may arrive after the dialog
 * has closed.
 */
#include "widgets/machine/job_dialogs.hpp"

#include "controllers/machine/machine_controller.hpp"
#include "widgets/machine/machine_inputs.hpp"
#include "widgets/machine/machine_style.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace carvolane::app::machine_screen {

namespace {

QLabel* boldLabel(const QString& text, qreal scale = 1.0) {
  auto* label = new QLabel(text);
  QFont f = label->font();
  f.setBold(true);
  // The factor applies to the default point size, so 1.25 turns 10 pt into 12.5 pt. At 1.0 the
  // size is not touched at all.
  if (scale != 1.0) f.setPointSizeF(f.pointSizeF() * scale);
  label->setFont(f);
  return label;
}

QLabel* wrapped(const QString& text, const QString& name = QString()) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// One colour gives both parts of the box, a faint fill and a stronger border. The style is bound
// to the object name, so each box needs a name and the labels inside stay free of the border.
QFrame* toneBox(const QColor& color, const QString& name) {
  auto* box = new QFrame;
  box->setObjectName(name);
  box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                         .arg(name, tint(color, 30), tint(color, 150)));
  return box;
}

// The disabled look is part of the style, because a button with its own background would otherwise
// look the same whether it can be pressed or not.
QPushButton* filledButton(const QString& text, const QColor& color, const QString& name) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %3; font-weight: bold; padding: 7px 16px; "
                                  "border-radius: 6px; } QPushButton:disabled { background: %2; color: #eeeeee; }")
                       .arg(css(color), tint(machineColors().neutral, 140), css(machineColors().onTone)));
  return b;
}

}  // namespace

// ---- preflight ------------------------------------------------------------------------

PreflightDialog::PreflightDialog(machine::MachineController& controller, std::optional<RestartCheckpoint> restart,
                                 QWidget* parent)
    : QDialog(parent), controller_(controller), restart_(std::move(restart)) {
  // The parameter restart has been moved into restart_ by this point; the body must read the
  // member, as the parameter no longer holds a dependable value.
  setObjectName(QStringLiteral("preflightDialog"));
  setWindowTitle(QStringLiteral("Before starting motion"));
  setModal(true);
  setFixedWidth(480);
  const MachineColors& c = machineColors();
  auto* layout = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  auto* shield = new QLabel(QStringLiteral("\u25c8"));
  shield->setStyleSheet(QStringLiteral("color: %1; font-size: 22px;").arg(css(c.primary)));
  head->addWidget(shield);
  head->addWidget(boldLabel(QStringLiteral("Before starting motion"), 1.25), 1);
  layout->addLayout(head);

  stateLine_ = new QLabel;
  stateLine_->setObjectName(QStringLiteral("controllerStateLine"));
  layout->addWidget(stateLine_);

  // Present only for a recovery start. It is built once, since the checkpoint cannot change while
  // the dialog is open.
  if (restart_) {
    QFrame* box = toneBox(c.warning, QStringLiteral("recoveryStartBox"));
    auto* col = new QVBoxLayout(box);
    auto* top = new QHBoxLayout;
    auto* start = boldLabel(QStringLiteral("\u21ba ") + recoveryStartLine(*restart_));
    start->setObjectName(QStringLiteral("recoveryStartLine"));
    top->addWidget(start, 1);
    auto* percent = boldLabel(percentOf(restart_->fraction) + QLatin1Char('%'));
    percent->setObjectName(QStringLiteral("recoveryStartPercent"));
    top->addWidget(percent);
    col->addLayout(top);
    col->addWidget(wrapped(recoveryTargetLine(*restart_) +
                               QStringLiteral("\nThe machine will retract to safe Z, restore spindle/coolant state, "
                                              "and position above entry line."),
                           QStringLiteral("recoveryTarget")));
    layout->addWidget(box);
  }

  // Left empty here; redraw() writes the text, icon and colour from the state of the travel check.
  travelLine_ = wrapped(QString(), QStringLiteral("travelLine"));
  layout->addWidget(travelLine_);
  // Everything that matters only when the job exceeds the travel: the violations, the advice and
  // the acknowledgement. It is shown and hidden as one.
  exceeds_ = new QWidget;
  auto* exceedsLayout = new QVBoxLayout(exceeds_);
  exceedsLayout->setContentsMargins(24, 0, 0, 0);
  auto* violationHost = new QWidget;
  // A layout of its own for the violations, so that redraw() can tell from its count whether they
  // have been listed yet.
  violations_ = new QVBoxLayout(violationHost);
  violations_->setContentsMargins(0, 0, 0, 0);
  exceedsLayout->addWidget(violationHost);
  exceedsLayout->addWidget(wrapped(QStringLiteral("Check the work zero, or re-home if the machine lost position.")));
  // The line break is written into the text because a QCheckBox does not wrap its label.
  acknowledge_ = new QCheckBox(
      QStringLiteral("The machine is not homed or its limits differ;\nI have checked the travel myself."));
  acknowledge_->setObjectName(QStringLiteral("travelAcknowledged"));
  connect(acknowledge_, &QCheckBox::toggled, this, &PreflightDialog::setAcknowledged);
  exceedsLayout->addWidget(acknowledge_);
  exceeds_->hide();
  layout->addWidget(exceeds_);

  layout->addWidget(boldLabel(QStringLiteral("Ensure all manual checks are completed before running G-code:")));
  // The index links three things: the text, the box in boxes_ and the flag in checks_. Adding a
  // check means that both arrays must have room for it.
  for (std::size_t i = 0; i < kPreflightChecks.size(); ++i) {
    auto* box = new QCheckBox(QString::fromLatin1(kPreflightChecks[i]));
    box->setObjectName(QStringLiteral("check%1").arg(i));
    // The index is captured by value; a reference would point to a loop variable that is gone by
    // the time the box is clicked.
    connect(box, &QCheckBox::toggled, this, [this, i](bool on) { setCheck(static_cast<int>(i), on); });
    layout->addWidget(box);
    boxes_[i] = box;
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("CANCEL"));
  cancel->setObjectName(QStringLiteral("preflightCancel"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  start_ = filledButton(QStringLiteral("START JOB"), c.live, QStringLiteral("preflightStart"));
  // The condition is worked out again at the click. It reads the live controller state, which may
  // have changed since the button was last enabled.
  connect(start_, &QPushButton::clicked, this, [this] {
    if (startEnabled()) accept();
  });
  buttons->addWidget(start_);
  layout->addLayout(buttons);

  // The first draw shows the dialog with no travel result yet. It comes before the check is
  // started, and all widgets exist by then, so a check that answers at once can redraw without
  // harm.
  redraw();
  runTravelCheck();
}

// Runs the bounds check and stores its answer. The constructor drops the returned task, which runs
// on regardless, so the outcome is kept in locals and reaches the members only once the dialog is
// known to exist.
QCoro::Task<> PreflightDialog::runTravelCheck() {
  QPointer<PreflightDialog> self(this);
  std::optional<BoundsCheckResult> result;
  std::optional<QString> error;
  try {
    auto check = controller_.checkJobBounds();
    result = co_await std::move(check);
  } catch (const std::exception& e) {
    // An exception must not leave the line waiting forever. Its text is kept apart from the
    // result, which stays empty.
    error = machine::errorText(e);
  }
  // Closing the dialog drops a result still on its way.
  if (!self) co_return;
  // On failure travel_ remains empty while travelError_ is set; on success it is the other way
  // round. redraw() and startEnabled() rely on that difference.
  travel_ = result;
  travelError_ = error;
  redraw();
}

void PreflightDialog::setCheck(int index, bool on) {
  // The index arrives as a signed number, so both ends are tested before it is converted.
  if (index < 0 || index >= static_cast<int>(checks_.size())) return;
  checks_[static_cast<std::size_t>(index)] = on;
  // Serves two callers. After a click the box already agrees and is left alone; after a call from
  // code it is brought into line, with its signal blocked so that toggled does not call this
  // method a second time.
  if (boxes_[static_cast<std::size_t>(index)]->isChecked() != on) {
    const QSignalBlocker block(boxes_[static_cast<std::size_t>(index)]);
    boxes_[static_cast<std::size_t>(index)]->setChecked(on);
  }
  redraw();
}

void PreflightDialog::setAcknowledged(bool on) {
  acknowledged_ = on;
  if (acknowledge_->isChecked() != on) {
    // The same guard as in setCheck(): without it, setting the box from code would come back here
    // through toggled.
    const QSignalBlocker block(acknowledge_);
    acknowledge_->setChecked(on);
  }
  redraw();
}

// Puts the dialog's own answers and the controller's present state before preflightStartEnabled(),
// which makes the decision. Both the look of the button and its click use this method, so the two
// cannot follow different rules.
bool PreflightDialog::startEnabled() const {
  PreflightInputs in;
  in.checks = checks_;
  in.travel = travel_;
  in.acknowledged = acknowledged_;
  in.controllerState = controller_.snapshot().controllerState();
  in.jobValid = controller_.jobStartable();
  return preflightStartEnabled(in);
}

// Draws the controller line, the travel line, the violations and the start button from the members
// and the controller. Whatever changes one of those members has to call it, or the button keeps
// its earlier state.
void PreflightDialog::redraw() {
  const MachineColors& c = machineColors();
  const StateLine state = controllerStateLine(controller_.snapshot().state);
  stateLine_->setText((state.idle ? QStringLiteral("\u2714 ") : QStringLiteral("\u2716 ")) + state.text);
  stateLine_->setProperty("idle", state.idle);
  stateLine_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(css(state.idle ? c.live : c.danger)));

  // An error shows as a check that could not compare, yet delivers nothing.
  const std::optional<BoundsCheckResult> shown =
      travelError_ ? std::optional(BoundsCheckResult::unchecked(*travelError_)) : travel_;
  const TravelLine line = travelLine(shown);
  // Running is tested first, so an unfinished check shows the hourglass whatever its tone. Tones
  // other than live and danger fall through to the information sign.
  const char* icon = line.running                ? "\u231b "
                     : line.tone == Tone::live   ? "\u2714 "
                     : line.tone == Tone::danger ? "\u2716 "
                                                 : "\u2139 ";
  travelLine_->setText(QString::fromUtf8(icon) + line.text);
  // The sentence without its icon, for anything that needs the words alone.
  travelLine_->setProperty("plainText", line.text);
  travelLine_->setStyleSheet(QStringLiteral("color: %1;").arg(css(toneColor(line.tone))));
  const bool exceeds = shown && shown->status == BoundsCheckStatus::exceeds;
  exceeds_->setVisible(exceeds);
  // The lines are added only while the layout is empty. Every tick of a box comes through here
  // again, and without the count test each one would repeat the whole list.
  if (exceeds && violations_->count() == 0) {
    for (const machine::BoundsViolation& v : shown->violations) {
      auto* label = wrapped(v.description(), QStringLiteral("violation"));
      label->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.danger)));
      violations_->addWidget(label);
    }
  }
  start_->setEnabled(startEnabled());
  // Lines appear and wrap as the check answers; the dialog grows to hold
  // them once the new lines have been laid out.
  QTimer::singleShot(0, this, [this] { adjustSize(); });
}

// ---- restart checkpoints --------------------------------------------------------------

RestartCheckpointDialog::RestartCheckpointDialog(std::vector<RestartCheckpoint> checkpoints,
                                                 std::optional<std::size_t> initial, QWidget* parent)
    : QDialog(parent), checkpoints_(std::move(checkpoints)), selected_(initial.value_or(0)) {
  // Needs at least one checkpoint: selected_ starts at the suggestion, or at 0 without one, and
  // the redraw() at the end of this constructor uses it as an index right away.
  setObjectName(QStringLiteral("restartCheckpointDialog"));
  setWindowTitle(QStringLiteral("Restart from Checkpoint"));
  setModal(true);
  setMaximumWidth(540);
  resize(540, 420);
  const MachineColors& c = machineColors();
  auto* layout = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  auto* badge = new QLabel(QStringLiteral("\u21ba"));
  badge->setFixedSize(36, 36);
  badge->setAlignment(Qt::AlignCenter);
  badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 18px; font-size: 18px;")
                           .arg(tint(c.primary, 40), css(c.primary)));
  head->addWidget(badge);
  auto* titles = new QVBoxLayout;
  titles->addWidget(boldLabel(QStringLiteral("Restart from Checkpoint"), 1.2));
  titles->addWidget(wrapped(QStringLiteral("Resume cutting safely from an established rapid-Z position")));
  head->addLayout(titles, 1);
  auto* count = new QLabel(QString::number(checkpoints_.size()) + QStringLiteral(" Entry Points"));
  count->setObjectName(QStringLiteral("entryPointCount"));
  count->setStyleSheet(
      QStringLiteral("border: 1px solid %1; border-radius: 4px; padding: 2px 6px;").arg(css(c.border)));
  head->addWidget(count, 0, Qt::AlignTop);
  layout->addLayout(head);

  QFrame* info = toneBox(c.warning, QStringLiteral("restartInfo"));
  auto* infoLayout = new QHBoxLayout(info);
  // The text depends on whether there is a suggestion. With one it explains how that entry was
  // picked and what may be cut twice; without one it explains where checkpoints come from.
  infoLayout->addWidget(wrapped(
      initial
          ? QStringLiteral("The suggested checkpoint is the latest one before any move the controller may not have "
                           "finished, so a little cut path may be repeated. Re-home and verify the work offset first.")
          : QStringLiteral("Checkpoints are generated at absolute XY rapid moves at safe Z. This performs a recovery "
                           "start, restoring modal state & spindle."),
      QStringLiteral("restartInfoText")));
  layout->addWidget(info);

  layout->addWidget(new QLabel(QStringLiteral("\u2691 Select Checkpoint Entry")));
  choice_ = choiceField(QStringLiteral("checkpointChoice"));
  // Each entry carries its position in checkpoints_ as its value, and that number is all the
  // dropdown hands back. With a suggestion of 2, only the third entry is marked as suggested; with
  // none, no entry is.
  std::vector<inputs::DropdownEntry> entries;
  for (std::size_t i = 0; i < checkpoints_.size(); ++i) {
    entries.push_back({QVariant(static_cast<int>(i)), checkpointEntryText(checkpoints_[i], initial && *initial == i)});
  }
  choice_->setEntries(std::move(entries));
  // Connected after the entries are filled in, so that anything emitted while filling does not
  // count as a choice.
  connect(choice_, &inputs::AdaptiveDropdown::selected, this, [this](const QVariant& value) {
    // A negative number is turned away before the conversion, since -1 would become a huge index
    // as an unsigned value.
    if (value.isValid() && value.toInt() >= 0) select(static_cast<std::size_t>(value.toInt()));
  });
  layout->addWidget(choice_);

  layout->addWidget(boldLabel(QStringLiteral("</> RECOVERY PREAMBLE G-CODE")));
  preamble_ = new QPlainTextEdit;
  preamble_->setObjectName(QStringLiteral("preambleBox"));
  preamble_->setReadOnly(true);
  preamble_->setFont(monospaceFont(0.9));
  preamble_->setMaximumHeight(130);
  preamble_->setStyleSheet(
      QStringLiteral("background: %1; color: %2;").arg(css(c.consoleBackground), css(c.consoleIncoming)));
  layout->addWidget(preamble_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("CANCEL"));
  cancel->setObjectName(QStringLiteral("restartCancel"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  auto* next =
      filledButton(QStringLiteral("CONTINUE TO PREFLIGHT \u2192"), c.primary, QStringLiteral("continueToPreflight"));
  // Can accept without a further test, because some valid checkpoint is selected at all times.
  connect(next, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(next);
  layout->addLayout(buttons);
  redraw();
}

// An index beyond the list is ignored and the earlier selection stands, which keeps selected_
// valid for redraw() and for the caller that reads it after closing.
void RestartCheckpointDialog::select(std::size_t index) {
  if (index >= checkpoints_.size()) return;
  selected_ = index;
  redraw();
}

void RestartCheckpointDialog::redraw() {
  // The dropdown is set from selected_ as well, so a selection made from code shows up there just
  // as a user's does.
  choice_->setValue(QVariant(static_cast<int>(selected_)));
  // One instruction to a line. The box is read-only and serves to show what the recovery start of
  // this checkpoint involves.
  preamble_->setPlainText(checkpoints_[selected_].preamble.join(QLatin1Char('\n')));
}

// ---- abort ----------------------------------------------------------------------------

AbortDialog::AbortDialog(QWidget* parent) : QDialog(parent) {
  // The dialog sends nothing itself; its text speaks of a hold that the caller has to request
  // before opening it. Only the result matters: accepted means abort.
  setObjectName(QStringLiteral("abortDialog"));
  setWindowTitle(QStringLiteral("Abort this job?"));
  setModal(true);
  setMaximumWidth(460);
  const MachineColors& c = machineColors();
  auto* layout = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  auto* icon = new QLabel(QStringLiteral("\u26a0"));
  icon->setStyleSheet(QStringLiteral("color: %1; font-size: 22px;").arg(css(c.danger)));
  head->addWidget(icon);
  head->addWidget(boldLabel(QStringLiteral("Abort this job?"), 1.2), 1);
  layout->addLayout(head);
  layout->addWidget(
      wrapped(QStringLiteral("Motion has been held. Aborting sends a controller soft reset. You must "
                             "verify positions and work zero afterward.")));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* keep = new QPushButton(QStringLiteral("KEEP HELD"));
  keep->setObjectName(QStringLiteral("keepHeld"));
  // Closing the dialog with Escape rejects it too, so every way out except the abort button leaves
  // the job held.
  connect(keep, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(keep);
  auto* abort = filledButton(QStringLiteral("ABORT AND RESET"), c.danger, QStringLiteral("abortAndReset"));
  connect(abort, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(abort);
  layout->addLayout(buttons);
}

// ---- pending job ----------------------------------------------------------------------

PendingJobInputs pendingJobInputs(const machine::MachineController& controller) {
  // Copies the controller's facts into a plain struct, so that pendingJobView() can work out texts
  // and tones without a controller.
  PendingJobInputs in;
  in.progress = controller.jobProgress();
  in.run = controller.runState();
  in.connected = controller.connectionState() == MachineConnectionState::connected;
  in.canResume = controller.canResume();
  // Without a job the name and block count keep the defaults of the struct; the pointer must not
  // be followed then.
  if (controller.job()) {
    in.name = controller.job()->name;
    in.blocks = controller.job()->blockCount();
  }
  in.line = controller.lastAcknowledgedLine();
  return in;
}

PendingJobDialog::PendingJobDialog(const machine::MachineController& controller, QWidget* parent)
    : QDialog(parent), view_(pendingJobView(pendingJobInputs(controller))) {
  // view_ is already worked out in the initializer list, and everything below is drawn from it. It
  // is a snapshot from the moment of construction: the percentage, line and state belong together
  // and do not move while the dialog is open.
  setObjectName(QStringLiteral("pendingJobDialog"));
  setWindowTitle(QStringLiteral("Job In Progress"));
  setModal(true);
  setMaximumWidth(520);
  resize(520, 300);
  const MachineColors& c = machineColors();
  const QColor chipColor = toneColor(view_.chipTone);
  auto* layout = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  auto* badge = new QLabel(view_.held ? QStringLiteral("\u2016") : QStringLiteral("\u2699"));
  badge->setFixedSize(36, 36);
  badge->setAlignment(Qt::AlignCenter);
  badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 18px; font-size: 18px;")
                           .arg(tint(chipColor, 40), css(chipColor)));
  head->addWidget(badge);
  auto* titles = new QVBoxLayout;
  titles->addWidget(boldLabel(QStringLiteral("Job In Progress"), 1.2));
  titles->addWidget(wrapped(QStringLiteral("A G-code job is currently active on the machine")));
  head->addLayout(titles, 1);
  auto* chip = new QLabel(QStringLiteral("\u25cf ") + view_.chip);
  chip->setObjectName(QStringLiteral("pendingChip"));
  // The chip's text without the leading dot, kept beside the decorated form.
  chip->setProperty("plainText", view_.chip);
  chip->setStyleSheet(
      QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 2px 8px; font-weight: bold;")
          .arg(css(chipColor), tint(chipColor, 36)));
  head->addWidget(chip, 0, Qt::AlignTop);
  layout->addLayout(head);

  auto* job = new QFrame;
  job->setObjectName(QStringLiteral("pendingJobBox"));
  job->setStyleSheet(QStringLiteral("#pendingJobBox { border: 1px solid %1; border-radius: 8px; }").arg(css(c.border)));
  auto* jobLayout = new QVBoxLayout(job);
  auto* top = new QHBoxLayout;
  auto* name = new QLabel(QStringLiteral("\U0001F5CE ") + view_.name);
  name->setObjectName(QStringLiteral("pendingJobName"));
  // The job's name is shown literally, even if it resembles markup.
  name->setTextFormat(Qt::PlainText);
  // Lets a long name be cut short in the row instead of pushing the percentage out and widening
  // the dialog.
  name->setMinimumWidth(10);
  top->addWidget(name, 1);
  auto* percent = new QLabel(view_.percent);
  percent->setObjectName(QStringLiteral("pendingPercent"));
  percent->setFont(monospaceFont());
  top->addWidget(percent);
  jobLayout->addLayout(top);
  auto* bar = new QProgressBar;
  bar->setObjectName(QStringLiteral("pendingBar"));
  bar->setRange(0, 1000);
  // Turns the fraction into thousandths, so 0.25 gives 250. Nothing is clamped here, so the view
  // has to deliver a value from 0 to 1; the bar ignores anything beyond its range.
  bar->setValue(static_cast<int>(std::lround(view_.bar * 1000)));
  bar->setTextVisible(false);
  bar->setFixedHeight(7);
  bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: %1; border-radius: 3px; } "
                                    "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                         .arg(tint(c.neutral, 50), css(view_.held ? c.warning : c.primary)));
  jobLayout->addWidget(bar);
  auto* bottom = new QHBoxLayout;
  auto* line = new QLabel(view_.lineText);
  line->setObjectName(QStringLiteral("pendingLine"));
  bottom->addWidget(line, 1);
  auto* word = new QLabel(view_.stateWord);
  word->setObjectName(QStringLiteral("pendingStateWord"));
  bottom->addWidget(word);
  jobLayout->addLayout(bottom);
  layout->addWidget(job);

  // The tone warns more strongly when the job is active than when it is not. The sign beside the
  // text and the colour of the replace button follow the same flag.
  QFrame* notice = toneBox(view_.active ? c.danger : c.warning, QStringLiteral("pendingNotice"));
  auto* noticeLayout = new QHBoxLayout(notice);
  noticeLayout->addWidget(new QLabel(view_.active ? QStringLiteral("\u26a0") : QStringLiteral("\u2139")));
  noticeLayout->addWidget(wrapped(view_.notice, QStringLiteral("pendingNoticeText")), 1);
  layout->addWidget(notice);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("CANCEL"));
  cancel->setObjectName(QStringLiteral("pendingCancel"));
  connect(cancel, &QPushButton::clicked, this, [this] {
    // An empty choice stands for "cancelled". Closing by Escape ends the same way, as nothing has
    // set the choice by then.
    choice_.reset();
    reject();
  });
  buttons->addWidget(cancel);
  auto* keep = new QPushButton((view_.held ? QStringLiteral("\u25b6 ") : QStringLiteral("\u25c9 ")) + view_.keepLabel);
  keep->setObjectName(QStringLiteral("pendingKeep"));
  keep->setProperty("plainText", view_.keepLabel);
  connect(keep, &QPushButton::clicked, this, [this] {
    // Set before accept(), which emits finished; the waiting coroutine reads the choice after that
    // signal and must find it in place.
    choice_ = PendingJobChoice::currentJob;
    accept();
  });
  buttons->addWidget(keep);
  // "&" would be read as a mnemonic marker.
  auto* replace = filledButton((view_.active ? QStringLiteral("\u25a0 ") : QStringLiteral("\u21c4 ")) +
                                   QString(view_.replaceLabel).replace(QLatin1Char('&'), QStringLiteral("&&")),
                               view_.active ? c.danger : c.primary, QStringLiteral("pendingReplace"));
  // Keeps the label with its single ampersands: a label "A & B" is drawn from "A && B", while the
  // property still says "A & B".
  replace->setProperty("plainText", view_.replaceLabel);
  connect(replace, &QPushButton::clicked, this, [this] {
    choice_ = PendingJobChoice::newJob;
    accept();
  });
  buttons->addWidget(replace);
  layout->addLayout(buttons);
}

// Opens the dialog and completes with the user's choice, or with an empty optional if there was
// none. open() returns at once, so the rest of the application goes on working while this
// coroutine waits.
QCoro::Task<std::optional<PendingJobChoice>> showPendingJobDialog(QWidget* from,
                                                                  machine::MachineController& controller) {
  QPointer<PendingJobDialog> dialog = new PendingJobDialog(controller, from);
  // Blocks input only to the window the question belongs to, not to the whole application.
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  // The parent may be destroyed while the question is open and takes the dialog with it. The
  // caller then gets the same empty answer as for a cancel.
  if (!dialog) co_return std::optional<PendingJobChoice>{};
  // Copied before the dialog is handed to deleteLater(), so the answer does not depend on how long
  // the dialog still exists.
  const std::optional<PendingJobChoice> choice = dialog->choice();
  dialog->deleteLater();
  co_return std::optional<PendingJobChoice>(choice);
}

}  // namespace carvolane::app::machine_screen
