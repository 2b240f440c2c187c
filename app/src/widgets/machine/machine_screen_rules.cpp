/*
 * Turns machine state and typed text into what the machine screen shows and allows: labels, tones,
 * enabled flags and the action a key or button stands for. The functions take plain values, return
 * plain values and keep nothing between calls, so the same input gives the same answer. Numbers
 * leave through fixedText() and its short forms and come in through readNumber(), which the jog
 * checks near the end build on. Larger views such as the job card, the pending job and the
 * recovery buttons are derived in one pass from an input struct, so their flags agree with each
 * other.
 */
#include "common/number_text.hpp"

#include "widgets/machine/machine_screen_rules.hpp"

#include <QtCore/qnamespace.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace carvolane::app::machine_screen {

using machine::ValidationSeverity;

// ---- numbers --------------------------------------------------------------------------

QString fixedText(double value, int decimals) { return QString::fromStdString(text::fixed_ties_away(value, decimals)); }

QString wholeText(double value) { return fixedText(value, 0); }

// Takes a fraction and leaves the percent sign to the caller: 0.25 gives "25".
QString percentOf(double fraction) { return wholeText(fraction * 100); }

// Drops part seconds and treats a negative time as zero. 3725900 ms is 3725 s, shown as 01:02:05.
// Two digits are a minimum width, so hours do not wrap at 24 and 100 hours shows three digits.
QString clockText(std::chrono::milliseconds elapsed) {
  const qint64 total = std::max<qint64>(0, elapsed.count() / 1000);
  const qint64 hours = total / 3600;
  const qint64 minutes = (total / 60) % 60;
  const qint64 seconds = total % 60;
  const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
}

// Parses the whole trimmed text or returns nothing. The decimal separator is a point whatever the
// locale, so "1,5" is refused, while "1e3" is read as 1000.
std::optional<double> readNumber(const QString& text) {
  const std::string s = text.trimmed().toStdString();
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  // from_chars takes a minus sign but no plus sign.
  if (begin != end && *begin == '+') {
    ++begin;
    // With the plus skipped, "+-5" would otherwise be read as -5.
    if (begin != end && (*begin == '-' || *begin == '+')) return std::nullopt;
  }
  // Catches both an empty text and a lone plus sign.
  if (begin == end) return std::nullopt;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  // Three separate refusals: a value out of range such as 1e999, trailing text as in "12mm", and
  // the words inf and nan, which from_chars accepts as numbers.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// ---- screen frame ---------------------------------------------------------------------

ScreenLayout layoutFor(int bodyWidth) {
  return bodyWidth >= kWideLayoutMinWidth ? ScreenLayout::wide : ScreenLayout::singleColumn;
}

// In a single column the group has the whole body. In the wide layout the side column, one more
// pixel and two screen margins come off first.
int droJogGroupWidth(ScreenLayout layout, int bodyWidth) {
  if (layout == ScreenLayout::singleColumn) return bodyWidth;
  return bodyWidth - kSideColumnWidth - 1 - 2 * kScreenMargin;
}

bool droJogSideBySide(int groupWidth) { return groupWidth >= kDroJogSideBySideMinWidth; }

bool telemetryChipsShown(int windowWidth) { return windowWidth >= kTelemetryMinWindowWidth; }

QString spindleStateWord(SpindleState state) { return machine::valueName(state).toUpper(); }

QString feedChipText(const MachineSnapshot& snapshot) {
  return QStringLiteral("F: ") + wholeText(snapshot.feedRate) + QStringLiteral(" mm/m");
}

QString spindleChipText(const MachineSnapshot& snapshot) {
  return QStringLiteral("S: ") + wholeText(snapshot.spindleSpeed) + QStringLiteral(" RPM (") +
         spindleStateWord(snapshot.spindleState) + QLatin1Char(')');
}

// The connection is tested first, so a state text left from an earlier link is not shown as
// current. Hold and door match by prefix because the text can carry a suffix, as in "Hold:0". A
// run marked as holding also gives the warning tone under another word, so "Run" then shows as RUN
// in warning.
Pill statusPill(MachineConnectionState connection, const QString& stateText, MachineRunState run) {
  if (connection != MachineConnectionState::connected) return {QStringLiteral("DISCONNECTED"), Tone::neutral};
  const QString s = stateText.toLower();
  const QString word = stateText.toUpper();
  if (s == QLatin1String("idle")) return {word, Tone::live};
  if (s.startsWith(QLatin1String("hold")) || s.startsWith(QLatin1String("door")) || run == MachineRunState::holding)
    return {word, Tone::warning};
  if (s == QLatin1String("alarm") || s == QLatin1String("error")) return {word, Tone::danger};
  return {word, Tone::primary};
}

// ---- connection card ------------------------------------------------------------------

ConnectButton connectButton(MachineConnectionState connection) {
  // States other than connected and connecting share the default branch and offer a new
  // connection.
  switch (connection) {
    case MachineConnectionState::connected: return {false, QString(), false};
    case MachineConnectionState::connecting: return {true, QStringLiteral("CONNECTING..."), false};
    default: return {true, QStringLiteral("CONNECT TO CNC"), true};
  }
}

// Order sets the priority: network mode ignores the serial choices, a typed path wins over a
// selected device, and with neither the button searches for devices.
ConnectAction connectActionFor(bool networkMode, bool deviceSelected, bool pathTyped) {
  if (networkMode) return ConnectAction::connectNetwork;
  if (pathTyped) return ConnectAction::connectPath;
  return deviceSelected ? ConnectAction::connectSerial : ConnectAction::discover;
}

QString connectedTitle(const std::optional<MachineEndpoint>& active) {
  return active ? active->label : QStringLiteral("Connected Controller");
}

bool connectedOverNetwork(const std::optional<MachineEndpoint>& active) {
  return active && active->kind == machine::TransportKind::network;
}

// The network test is true only when an endpoint exists, so reading its address is valid. With no
// endpoint the text falls back to USB at 115200 baud.
QString connectedSummary(const std::optional<MachineEndpoint>& active) {
  if (connectedOverNetwork(active)) return QStringLiteral("FluidNC WebSocket \u2022 ") + active->address;
  return QStringLiteral("USB Serial \u2022 ") + QString::number(active ? active->baudRate : 115200) +
         QStringLiteral(" baud");
}

// ---- console card ---------------------------------------------------------------------

QString consoleLinesTag(qsizetype count) { return QString::number(count) + QStringLiteral(" LINES"); }

QString consoleRowText(const machine::ConsoleEntry& entry) {
  return entry.outgoing ? QStringLiteral("\u203a ") + entry.text : entry.text;
}

// ---- accessory card -------------------------------------------------------------------

double steppedSpindleTarget(double current, int direction) {
  // One press moves the target by 1000 RPM, held between zero and kMaxSpindleTarget: stepping down
  // from 500 gives 0, not -500.
  return std::clamp(current + 1000.0 * direction, 0.0, kMaxSpindleTarget);
}

bool spindleHighlighted(SpindleButton button, bool connected, SpindleState state) {
  switch (button) {
    case SpindleButton::cw: return state == SpindleState::cw;
    case SpindleButton::ccw: return state == SpindleState::ccw;
    // Off with no connection says nothing about the real spindle, so stop is highlighted only
    // while connected.
    case SpindleButton::stop: return connected && state == SpindleState::off;
  }
  return false;
}

std::optional<QString> spindleRunningTag(bool connected, SpindleState state) {
  if (!connected || state == SpindleState::off) return std::nullopt;
  return state == SpindleState::cw ? QStringLiteral("RUNNING CW") : QStringLiteral("RUNNING CCW");
}

// Explains why the spindle will not turn at the speed asked for, or returns nothing. The map is
// keyed by the controller's setting number, 30 for the maximum and 31 for the minimum. A limit
// that is absent or zero is skipped. With a maximum of 10000 and a target of 12000, the note says
// 12000 RPM runs at 10000 RPM.
std::optional<QString> spindleLimitNote(double target, const QMap<int, double>& settings, double running) {
  // Written as a negated test so that NaN also ends here.
  if (!(target > 0)) return std::nullopt;
  const auto number = [](double v) { return QString::number(v, 'f', 0); };
  if (const auto max = settings.find(30); max != settings.end() && *max > 0 && target > *max) {
    // %1 stands twice in the text and both places take the first argument, the limit.
    return QStringLiteral("The controller's maximum spindle speed ($30) is %1 RPM: %2 RPM runs at %1 RPM.")
        .arg(number(*max), number(target));
  }
  if (const auto min = settings.find(31); min != settings.end() && *min > 0 && target < *min) {
    return QStringLiteral("The controller's minimum spindle speed ($31) is %1 RPM: %2 RPM runs at %1 RPM.")
        .arg(number(*min), number(target));
  }
  // Settings not read yet: a running spindle slower than asked is clamped.
  if (!settings.contains(30) && running > 0 && running < target - 0.5) {
    // Here the limit is inferred from the measured speed. The half RPM of slack above keeps a
    // spindle at 11999.6 from being reported against a target of 12000.
    return QStringLiteral(
               "The spindle runs at %1 RPM, not %2 RPM: the controller's maximum spindle speed ($30) "
               "limits it.")
        .arg(number(running), number(target));
  }
  return std::nullopt;
}

// ---- job card -------------------------------------------------------------------------

QString runStateBadge(MachineRunState state) { return machine::valueName(state).toUpper(); }

// Derives all buttons and boxes of the job card from one set of inputs. `active` means running or
// holding; `busy` adds an upload in progress and blocks whatever would start or replace the job.
JobCardView jobCardView(const JobCardInputs& in) {
  JobCardView v;
  const bool running = in.run == MachineRunState::running;
  const bool holding = in.run == MachineRunState::holding;
  const bool active = running || holding;
  // An upload to controller storage reads as validating, yet the job is on
  // its way to the controller: nothing may start or replace it meanwhile.
  const bool uploading = in.run == MachineRunState::validating && in.hasUnfinishedJob;
  const bool busy = active || uploading;
  // Stricter than loadNewEnabled on purpose of state: any validation blocks an upload, while
  // loading a new job is blocked during validation only if an unfinished job exists.
  v.uploadEnabled = in.run != MachineRunState::validating;
  v.loadNewEnabled = !busy;
  v.storageSwitchShown = in.canUseStorage;
  v.storageSwitchEnabled = !busy;
  // Tests `active`, not `busy`, so during an upload the box can stay in view while restartEnabled
  // below keeps its button off.
  v.checkpointBoxShown = in.hasCheckpoints && !active;
  v.restartEnabled = in.connected && in.jobValid && !busy;
  v.doorBoxShown = active && in.doorPhase.has_value();
  // A controller in alarm takes no job until it is unlocked or homed: the
  // button would only open a checklist that cannot start.
  v.startEnabled = in.connected && in.jobValid && !busy && in.controllerState != ControllerState::alarm;
  v.pauseResumeShowsResume = holding;
  // Pausing is possible whenever the job runs; resuming also needs canResume, so a hold that
  // cannot be resumed leaves the button off.
  v.pauseResumeEnabled = running || (holding && in.canResume);
  v.safetyDoorEnabled = running && in.controllerState != ControllerState::door;
  v.abortEnabled = active;
  // One bar serves two measures: upload progress while validating, job progress otherwise.
  v.barValue = in.run == MachineRunState::validating ? in.uploadProgress : in.jobProgress;
  // A job that completed with unanswered lines gets its own badge, so it does not read as an
  // ordinary finish.
  v.badge = in.run == MachineRunState::completed && in.lostAcknowledgements > 0
                ? QStringLiteral("FINISHED, REPLIES LOST")
                : runStateBadge(in.run);
  v.badgePrimary = running;
  return v;
}

// The error part appears only when there are errors, and the warning count is shown even at zero:
// 120 blocks with two errors and no warnings reads "120 blocks • 2 errors • 0 warnings".
QString blocksLine(qsizetype blocks, int warnings, int errors) {
  QString text = QString::number(blocks) + QStringLiteral(" blocks \u2022 ");
  if (errors > 0)
    text +=
        QString::number(errors) + (errors == 1 ? QStringLiteral(" error \u2022 ") : QStringLiteral(" errors \u2022 "));
  return text + QString::number(warnings) + QStringLiteral(" warnings");
}

// Expects a fraction, so 0.425 reads 42.5%. The value is not clamped here.
QString progressCounter(double barValue) {
  return QStringLiteral("PROGRESS: ") + fixedText(barValue * 100, 1) + QLatin1Char('%');
}

QString lineCounter(int line) { return QStringLiteral("LINE: ") + QString::number(line); }

QString elapsedCounter(std::chrono::milliseconds elapsed) { return QStringLiteral("ELAPSED: ") + clockText(elapsed); }

// Only an error reads BLOCK; any other severity reads WARN. The line number is left out when the
// issue has none.
QString issueLine(const ValidationIssue& issue) {
  QString text = QStringLiteral("\u2022 ");
  text += issue.severity == ValidationSeverity::error ? QStringLiteral("BLOCK") : QStringLiteral("WARN");
  if (issue.line) text += QStringLiteral(" Line ") + QString::number(*issue.line);
  return text + QStringLiteral(": ") + issue.message;
}

// Shows at most three issues and counts the rest: five issues give three lines and "and 2 more
// issue(s)...", while exactly three leave `more` unset.
IssueLines issueLines(const std::vector<ValidationIssue>& issues) {
  IssueLines out;
  for (std::size_t i = 0; i < issues.size() && i < 3; ++i) out.lines.append(issueLine(issues[i]));
  if (issues.size() > 3) {
    out.more = QStringLiteral("and ") + QString::number(issues.size() - 3) + QStringLiteral(" more issue(s)...");
  }
  return out;
}

QString doorPhaseText(SafetyDoorPhase phase) {
  switch (phase) {
    case SafetyDoorPhase::ready:
      return QStringLiteral("The safety door is closed. Resume to restore the spindle and continue.");
    case SafetyDoorPhase::open:
      return QStringLiteral(
          "The safety door is open: motion is held and the spindle is stopped. Close the door before resuming.");
    case SafetyDoorPhase::parking:
      return QStringLiteral("The safety door is open and the controller is retracting. Wait, then close the door.");
    case SafetyDoorPhase::restoring:
      return QStringLiteral(
          "The door is closed and the controller is restoring the spindle and position. Keep clear; motion "
          "continues automatically.");
  }
  // Reached only by a value outside the named phases; the switch has no default, so compilers can
  // warn when a new phase is not handled.
  return {};
}

// A suggested checkpoint takes the place of the count, which is then not used.
QString checkpointSummary(const std::optional<RestartCheckpoint>& suggested, std::size_t count) {
  if (suggested) {
    return QStringLiteral("Suggested after the interruption: line ") + QString::number(suggested->sourceLine) +
           QStringLiteral(" (") + percentOf(suggested->fraction) + QStringLiteral("%)");
  }
  return QString::number(count) + QStringLiteral(" safe rapid-Z entry points detected");
}

// ---- preflight dialog -----------------------------------------------------------------

TravelLine travelLine(const std::optional<BoundsCheckResult>& result) {
  // No result yet means the check is still running. Only this line sets the last member to true;
  // finished checks leave it at its default.
  if (!result) return {Tone::neutral, QStringLiteral("Checking machine travel\u2026"), true};
  switch (result->status) {
    case BoundsCheckStatus::within: return {Tone::live, QStringLiteral("The job stays within the machine travel.")};
    case BoundsCheckStatus::exceeds:
      // Without homing only the size is known to be too large; say so.
      return {Tone::danger, QStringLiteral("The job goes beyond the machine travel.") +
                                (result->reason ? QStringLiteral(" Note: ") + *result->reason : QString())};
    case BoundsCheckStatus::unchecked:
      return {Tone::neutral, QStringLiteral("Travel not checked: ") + result->reason.value_or(QString())};
  }
  return {};
}

// The text shows the state as reported, but the flag comes from the parsed state and is true only
// for idle.
StateLine controllerStateLine(const QString& stateText) {
  return {QStringLiteral("Controller state: ") + stateText.toUpper(),
          machine::parseControllerState(stateText) == ControllerState::idle};
}

// Every condition has to hold at once. A missing travel result blocks the start even if
// acknowledged, a job beyond the travel needs the acknowledgement, and an unchecked travel does
// not block. An empty list of checks counts as passed.
bool preflightStartEnabled(const PreflightInputs& in) {
  if (!std::all_of(in.checks.begin(), in.checks.end(), [](bool b) { return b; })) return false;
  if (!in.travel) return false;
  if (in.travel->status == BoundsCheckStatus::exceeds && !in.acknowledged) return false;
  return in.controllerState == ControllerState::idle && in.jobValid;
}

// A restart always streams, whatever the storage switch says. The switch counts only while storage
// can be used, so one left on falls back to streaming.
StartPath startPathFor(bool restart, bool storageSwitchOn, bool canUseStorage) {
  if (restart) return StartPath::streamingFromCheckpoint;
  return storageSwitchOn && canUseStorage ? StartPath::controllerStorage : StartPath::streaming;
}

QString recoveryStartLine(const RestartCheckpoint& checkpoint) {
  return QStringLiteral("RECOVERY START: Line ") + QString::number(checkpoint.sourceLine);
}

QString recoveryTargetLine(const RestartCheckpoint& checkpoint) {
  return QStringLiteral("Target Position: X") + fixedText(checkpoint.position.x, 2) + QStringLiteral(" Y") +
         fixedText(checkpoint.position.y, 2) + QStringLiteral(" (Safe Z: ") + fixedText(checkpoint.safeZ, 2) +
         QStringLiteral(" mm)");
}

// ---- restart checkpoint dialog --------------------------------------------------------

QString checkpointEntryText(const RestartCheckpoint& checkpoint, bool suggested) {
  QString text = QStringLiteral("Line ") + QString::number(checkpoint.sourceLine) + QStringLiteral(" \u00b7 ") +
                 percentOf(checkpoint.fraction) + QStringLiteral("% \u00b7 X") + fixedText(checkpoint.position.x, 1) +
                 QStringLiteral(" Y") + fixedText(checkpoint.position.y, 1) + QStringLiteral(" (Safe Z: ") +
                 fixedText(checkpoint.safeZ, 1) + QStringLiteral(" mm)");
  if (suggested) text += QStringLiteral(" \u00b7 Suggested");
  return text;
}

// Finds the list position of the suggestion by blockIndex alone. Returns nothing when there is no
// suggestion or it is not in the list, so the caller must handle an empty result even when
// `suggested` is set.
std::optional<std::size_t> preselectedCheckpoint(const std::vector<RestartCheckpoint>& checkpoints,
                                                 const std::optional<RestartCheckpoint>& suggested) {
  if (!suggested) return std::nullopt;
  for (std::size_t i = 0; i < checkpoints.size(); ++i) {
    if (checkpoints[i].blockIndex == suggested->blockIndex) return i;
  }
  return std::nullopt;
}

// ---- pending job dialog ---------------------------------------------------------------

PendingJobView pendingJobView(const PendingJobInputs& in) {
  PendingJobView v;
  v.active = in.run == MachineRunState::running || in.run == MachineRunState::holding;
  // Held needs a live connection as well, because it leads to the offer to resume.
  v.held = in.run == MachineRunState::holding && in.connected;
  // NaN has to be caught before the clamp, which would pass it through; infinities also become
  // zero. A progress of 1.2 is shown as 100%.
  const double bar = std::isfinite(in.progress) ? std::clamp(in.progress, 0.0, 1.0) : 0.0;
  v.bar = bar;
  v.percent = wholeText(bar * 100) + QLatin1Char('%');
  v.name = in.name.value_or(QStringLiteral("Current CNC Job"));
  v.lineText = QStringLiteral("Line ") + QString::number(in.line) + QLatin1Char(' ');
  if (in.blocks >= 1) v.lineText += QStringLiteral("of ") + QString::number(in.blocks);
  // Held is tested before active because a held job is active too.
  if (v.held) {
    v.chip = QStringLiteral("HELD / PAUSED");
    v.chipTone = Tone::warning;
    v.stateWord = QStringLiteral("FEED HOLD");
  } else if (v.active) {
    v.chip = QStringLiteral("RUNNING");
    v.chipTone = Tone::primary;
    v.stateWord = QStringLiteral("EXECUTING");
  } else {
    v.chip = QStringLiteral("PENDING");
    v.chipTone = Tone::neutral;
    v.stateWord = QStringLiteral("PAUSED");
  }
  // Wording follows `active`, so a held job carries the same abort warning as a running one.
  v.notice = v.active ? QStringLiteral(
                            "Replacing this job will trigger an immediate feed hold, soft-reset the machine "
                            "controller, and cancel remaining progress.")
                      : QStringLiteral("Interrupted jobs are not resumed automatically if replaced.");
  // Keeping the job means resuming only if canResume allows it; a held job that cannot resume is
  // offered for viewing instead.
  if (v.held && in.canResume) v.keepLabel = QStringLiteral("RESUME CURRENT");
  else if (v.held) v.keepLabel = QStringLiteral("VIEW HELD JOB");
  else if (v.active) v.keepLabel = QStringLiteral("VIEW RUNNING JOB");
  else v.keepLabel = QStringLiteral("VIEW CURRENT JOB");
  v.replaceLabel = v.active ? QStringLiteral("ABORT & REPLACE") : QStringLiteral("REPLACE JOB");
  return v;
}

// ---- recovery card --------------------------------------------------------------------

QString recoverySentence(const RecoveryInputs& in) {
  // The sentence has to agree with the buttons recoveryButtons() returns for the same state: text
  // that invites a resume belongs only where that button exists.
  switch (in.recovery) {
    case ControllerRecovery::none: return {};
    case ControllerRecovery::alarm:
      return QStringLiteral(
          "The controller is in Alarm and locked. Home the machine, or unlock only if you are sure the position is "
          "still correct.");
    case ControllerRecovery::resetRequired:
      return QStringLiteral(
          "The controller stopped after a limit or critical alarm and ignores commands until it is reset. Re-home "
          "afterwards.");
    case ControllerRecovery::holdResumable:
      if (in.controllerState == ControllerState::door)
        return QStringLiteral("The safety door is closed. Resume to restore the spindle and continue.");
      return QStringLiteral("Motion is held. Resume to continue, or stop and reset to discard the remaining moves.");
    case ControllerRecovery::holdNeedsReset:
      return QStringLiteral(
          "Motion is held with moves this app no longer tracks. Stop and reset the controller before continuing; "
          "verify the work offset after.");
    case ControllerRecovery::doorOpen:
      // doorPhaseText() would say to resume for this phase, but doorOpen offers only the reset
      // button, so the text differs here.
      if (in.doorPhase == SafetyDoorPhase::ready)
        return QStringLiteral(
            "The safety door is closed, but this app cannot confirm the held moves are safe to continue. Stop and "
            "reset the controller.");
      // An unknown phase is described as open, the more cautious reading.
      return doorPhaseText(in.doorPhase.value_or(SafetyDoorPhase::open));
  }
  return {};
}

std::vector<RecoveryButton> recoveryButtons(const RecoveryInputs& in) {
  // Built once because all states except none include it; only the label varies, and it is enabled
  // when manual commands can be sent.
  const RecoveryButton reset{
      RecoveryAction::reset,
      in.recovery == ControllerRecovery::resetRequired ? QStringLiteral("SOFT RESET") : QStringLiteral("STOP & RESET"),
      in.canSendManualCommands};
  switch (in.recovery) {
    case ControllerRecovery::none: return {};
    case ControllerRecovery::alarm:
      return {{RecoveryAction::home, QStringLiteral("HOME"), in.canHome},
              {RecoveryAction::unlock, QStringLiteral("UNLOCK"), in.canUnlock},
              reset};
    // Resume is enabled without a further test, since this recovery state already means the hold
    // can be resumed.
    case ControllerRecovery::holdResumable: return {{RecoveryAction::resume, QStringLiteral("RESUME"), true}, reset};
    case ControllerRecovery::holdNeedsReset:
    case ControllerRecovery::doorOpen:
    case ControllerRecovery::resetRequired: return {reset};
  }
  return {};
}

// ---- jogging --------------------------------------------------------------------------

QString stepChipText(double step) { return step < 0.1 ? fixedText(step, 2) : fixedText(step, 1); }

// Steps below 0.1 keep two decimals and others one: 0.01 reads "0.01mm" and 1 reads "1.0mm".
QString stepText(double step) { return stepChipText(step) + QStringLiteral("mm"); }

// The keys named here are those jogKeyAction() handles, so change both together.
QString jogHint(bool keyboardJog) {
  return keyboardJog ? QStringLiteral("Arrows: X/Y \u2022 PgUp/PgDn: Z \u2022 1-4: Step \u2022 Space/Esc: Stop")
                     : QStringLiteral("Tap for single step. Long-press for continuous movement.");
}

// Maps one key event to an action. Releases and auto-repeat are passed over, so holding an arrow
// key down gives one step, not a stream of them. The default-made `pass` is the answer for
// anything not handled.
JogKeyAction jogKeyAction(const JogKeyEvent& event, bool keyboardJog, bool connected, ControllerState state,
                          double step) {
  JogKeyAction pass;
  if (!keyboardJog || !connected || !event.press || event.autoRepeat) return pass;
  // Comes before the idle test because the controller is not idle while a jog runs, and that is
  // when the stop key is needed.
  if (event.key == Qt::Key_Escape || event.key == Qt::Key_Space) return {JogKeyAction::cancelJog};
  if (state != ControllerState::idle) return pass;
  // The sign gives the direction: Left with a step of 0.1 jogs X by -0.1, and Page Up moves Z in
  // the positive direction.
  const auto jog = [&](const char* axis, double sign) {
    return JogKeyAction{JogKeyAction::jog, QString::fromLatin1(axis), sign * step};
  };
  switch (event.key) {
    case Qt::Key_Up: return jog("Y", 1);
    case Qt::Key_Down: return jog("Y", -1);
    case Qt::Key_Right: return jog("X", 1);
    case Qt::Key_Left: return jog("X", -1);
    case Qt::Key_PageUp: return jog("Z", 1);
    case Qt::Key_PageDown: return jog("Z", -1);
    default: break;
  }
  // The keypad's digits are other keys and belong to the rest of the screen.
  if (!event.keypad && event.key >= Qt::Key_1 && event.key <= Qt::Key_4) {
    JogKeyAction set{JogKeyAction::setStep};
    // The range test above keeps the index between 0 and 3, so kJogSteps needs at least four
    // entries; key 3 picks index 2.
    set.step = kJogSteps[static_cast<std::size_t>(event.key - Qt::Key_1)];
    return set;
  }
  return pass;
}

// ---- DRO card and the jog dialogs -----------------------------------------------------

QString positionText(double mm) { return fixedText(mm, 3); }
QString machineText(double mm) { return QStringLiteral("MACH: ") + fixedText(mm, 3); }
// The offset is shown with two decimals, one fewer than the work and machine positions.
QString offsetText(double mm) { return QStringLiteral("WCO: ") + fixedText(mm, 2); }
QString feedText(double mmPerMinute) { return wholeText(mmPerMinute) + QStringLiteral(" mm/m"); }
QString spindleText(double rpm) { return wholeText(rpm) + QStringLiteral(" RPM"); }
QString overrideBadge(int percent) { return QString::number(percent) + QLatin1Char('%'); }
QString pinsText(const QString& pins) { return QStringLiteral("ACTIVE PINS: ") + pins; }

// An empty result means valid and guarantees that readNumber() has a value for this text; the
// position dialog dereferences on that promise. With `positive` set, 0 and -5 are refused. Machine
// travel is not checked here.
QString jogTargetMessage(const QString& text, bool positive) {
  const std::optional<double> value = readNumber(text);
  if (!value) return QStringLiteral("Enter a valid number");
  if (positive && !(*value > 0)) return QStringLiteral("Must be greater than zero");
  return {};
}

// Applies the same tests as jogTargetMessage() with one short word for either failure, and gives
// the same guarantee to the single-axis dialog.
QString singleAxisMessage(const QString& text, bool positive) {
  const std::optional<double> value = readNumber(text);
  if (!value || (positive && !(*value > 0))) return QStringLiteral("Invalid");
  return {};
}

QString singleAxisTitle(const QString& axis) {
  return QStringLiteral("Jog ") + axis + QStringLiteral(" Axis to Work Coordinate");
}

}  // namespace carvolane::app::machine_screen
