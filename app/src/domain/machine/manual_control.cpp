#include "domain/machine/manual_control.hpp"

#include "common/number_text.hpp"
#include "domain/machine/gcode_validator.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane::machine {
namespace {

constexpr char kJogCancel = static_cast<char>(0x85);

// Command numbers: to the nearest step, with a zero never signed.
QString commandNumber(double value, int decimals) {
  QString text = QString::fromStdString(text::fixed(value, decimals));
  const bool zero = std::all_of(text.begin() + (text.startsWith(QLatin1Char('-')) ? 1 : 0), text.end(),
                                [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); });
  if (zero && text.startsWith(QLatin1Char('-'))) text.remove(0, 1);
  return text;
}

// Feed and spindle overrides share one layout of realtime bytes: reset, then
// +10, -10, +1 and -1 percent after it. -1 for a command that is none of them.
int overrideStepByte(const QString& command, int resetByte) {
  static const QStringList steps{QStringLiteral("reset"), QStringLiteral("+10"), QStringLiteral("-10"),
                                 QStringLiteral("+1"), QStringLiteral("-1")};
  const qsizetype index = steps.indexOf(command);
  return index < 0 ? -1 : resetByte + static_cast<int>(index);
}

}  // namespace

ManualControl::ManualControl(MachineLink& link, QObject* parent) : QObject(parent), link_(link) {}

void ManualControl::notifyNow() {
  if (link_.disposed()) return;
  link_.takePendingUpdate();
  emit changed();
}

std::optional<QString> ManualControl::mistCoolantUnavailable() const {
  if (link_.connectionState() != MachineConnectionState::connected) return std::nullopt;
  return machine::mistCoolantUnavailable(link_.controllerKind(), link_.controllerOptions());
}

QCoro::Task<MachineStatus> ManualControl::cancelJog() {
  if (link_.connectionState() != MachineConnectionState::connected) co_return machineOk();
  co_return co_await link_.writeRealtime(kJogCancel);
}

bool ManualControl::canMoveManually() const { return link_.canSendManualCommands() && link_.snapshot().isIdle(); }

bool ManualControl::canUnlock() const {
  return link_.canSendManualCommands() && !link_.resetRequired() && link_.snapshot().isAlarm();
}

// After a limit alarm GRBL takes nothing but a soft reset, $H included; the
// reset leaves it locked in Alarm, from where homing is the way out.
bool ManualControl::canHome() const {
  return link_.canSendManualCommands() && !link_.resetRequired() &&
         (link_.snapshot().isIdle() || link_.snapshot().isAlarm());
}

QCoro::Task<MachineStatus> ManualControl::jog(QString axis, double distance, double feed) {
  if (!canMoveManually()) co_return stateRefusal(QStringLiteral("Jogging requires an Idle controller and no job."));
  co_return co_await link_.sendCommand(QStringLiteral("$J=G91 G21 ") + axis.toUpper() + commandNumber(distance, 3) +
                       QStringLiteral(" F") + commandNumber(feed, 1) + QLatin1Char('\n'));
}

QCoro::Task<MachineStatus> ManualControl::jogDiagonal(double dx, double dy, double feed) {
  if (!canMoveManually()) co_return stateRefusal(QStringLiteral("Jogging requires an Idle controller and no job."));
  if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(feed) || feed <= 0) {
    co_return refusal(QStringLiteral("Offsets and feed must be finite; feed must be positive."));
  }
  co_return co_await link_.sendCommand(QStringLiteral("$J=G91 G21 X") + commandNumber(dx, 3) + QStringLiteral(" Y") +
                       commandNumber(dy, 3) + QStringLiteral(" F") + commandNumber(feed, 1) + QLatin1Char('\n'));
}

QCoro::Task<MachineStatus> ManualControl::jogToPosition(double x, double y, double z, double feed) {
  if (!link_.canSendManualCommands() || !link_.snapshot().isIdle()) {
    co_return stateRefusal(QStringLiteral("Jogging requires an Idle controller and no job."));
  }
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(feed) || feed <= 0) {
    co_return refusal(QStringLiteral("Position and feed must be finite; feed must be positive."));
  }
  co_return co_await link_.sendCommand(QStringLiteral("$J=G90 G21 X") + commandNumber(x, 3) + QStringLiteral(" Y") +
                       commandNumber(y, 3) + QStringLiteral(" Z") + commandNumber(z, 3) + QStringLiteral(" F") +
                       commandNumber(feed, 1) + QLatin1Char('\n'));
}

QCoro::Task<MachineStatus> ManualControl::goToZero(bool xy, bool z) {
  if (!link_.canSendManualCommands() || !link_.snapshot().isIdle()) {
    co_return stateRefusal(QStringLiteral("Moving requires an Idle controller and no job."));
  }
  if (xy && !link_.snapshot().positionKnown) {
    co_return refusal(QStringLiteral("The position is unknown: the controller's last report could not be read. "
                                     "Wait for a readable report before moving XY."));
  }
  if (xy && link_.snapshot().workPosition.z < 0) {
    co_return refusal(QStringLiteral("The tool is below work Z0. Raise Z above work zero before moving XY."));
  }
  QStringList lines;
  if (xy) lines << QStringLiteral("G90 G0 X0 Y0");
  if (z) lines << QStringLiteral("G90 G0 Z0");
  if (lines.isEmpty()) co_return machineOk();
  co_return co_await link_.sendCommand(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

QCoro::Task<MachineStatus> ManualControl::zeroAxes(QStringList axes) {
  if (!link_.canSendManualCommands() || !link_.snapshot().isIdle()) {
    co_return stateRefusal(QStringLiteral("Zeroing requires an Idle controller and no job."));
  }
  QStringList words;
  for (const QString& axis : axes) words << axis.toUpper() + QLatin1Char('0');
  // P0 is the active system, the one the readout and the job's moves use;
  // P1 would always write G54.
  co_return co_await link_.sendCommand(QStringLiteral("G10 L20 P0 ") + words.join(QLatin1Char(' ')) +
                                       QLatin1Char('\n'));
}

QCoro::Task<MachineStatus> ManualControl::unlock() {
  if (!canUnlock()) {
    co_return stateRefusal(link_.resetRequired() ? QStringLiteral("This alarm can only be cleared with a soft reset.")
                                      : QStringLiteral("Unlock is only needed while the controller is in Alarm."));
  }
  co_return co_await link_.sendCommand(QStringLiteral("$X\n"));
}

QCoro::Task<MachineStatus> ManualControl::home() {
  if (link_.resetRequired()) {
    co_return stateRefusal(QStringLiteral("This alarm can only be cleared with a soft reset."));
  }
  if (!canHome()) co_return stateRefusal(QStringLiteral("Homing requires an Idle or Alarm controller and no job."));
  co_return co_await link_.sendCommand(QStringLiteral("$H\n"));
}

// A switch that cannot be sent says why: a quiet return read as done to a
// script, which then believed the spindle had started or stopped.
std::optional<MachineFailure> ManualControl::manualCommandsRefusal() const {
  if (link_.canSendManualCommands()) return std::nullopt;
  if (link_.connectionState() != MachineConnectionState::connected) {
    return refusal(QStringLiteral("The machine is not connected."));
  }
  if (link_.runActive()) return stateRefusal(QStringLiteral("Manual commands are disabled while a job is running."));
  return stateRefusal(QStringLiteral("The controller is restarting after a reset; wait until it reports again."));
}

QCoro::Task<MachineStatus> ManualControl::toggleSpindle(SpindleState state) {
  if (auto refused = manualCommandsRefusal()) co_return *refused;
  const QString speed = commandNumber(spindleSpeedTarget_, 0);
  const QString text = state == SpindleState::off  ? QStringLiteral("M5\n")
                       : state == SpindleState::cw ? QStringLiteral("M3 S") + speed + QLatin1Char('\n')
                                                   : QStringLiteral("M4 S") + speed + QLatin1Char('\n');
  co_return co_await link_.writeAccessoryCommand(text, link_.snapshot().floodCoolant, link_.snapshot().mistCoolant,
                                                 state);
}

void ManualControl::setSpindleSpeedTarget(double rpm) {
  if (rpm == spindleSpeedTarget_) return;
  spindleSpeedTarget_ = rpm;
  notifyNow();
}

QCoro::Task<MachineStatus> ManualControl::toggleFloodCoolant() {
  if (auto refused = manualCommandsRefusal()) co_return *refused;
  const bool flood = link_.snapshot().floodCoolant;
  const bool mist = link_.snapshot().mistCoolant;
  const SpindleState spindle = link_.snapshot().spindleState;
  if (!flood) {
    co_return co_await link_.writeAccessoryCommand(QStringLiteral("M8\n"), true, mist, spindle);
  } else if (mist) {
    co_return co_await link_.writeAccessoryCommand(QStringLiteral("M9\nM7\n"), false, true, spindle);
  } else {
    co_return co_await link_.writeAccessoryCommand(QStringLiteral("M9\n"), false, false, spindle);
  }
}

QCoro::Task<MachineStatus> ManualControl::toggleMistCoolant() {
  if (auto refused = manualCommandsRefusal()) co_return *refused;
  // Switching mist off (M9) is always allowed; on a build without it M7 is error:20.
  if (const auto reason = mistCoolantUnavailable(); reason && !link_.snapshot().mistCoolant) {
    co_return stateRefusal(*reason);
  }
  const bool flood = link_.snapshot().floodCoolant;
  const bool mist = link_.snapshot().mistCoolant;
  const SpindleState spindle = link_.snapshot().spindleState;
  if (!mist) {
    co_return co_await link_.writeAccessoryCommand(QStringLiteral("M7\n"), flood, true, spindle);
  } else if (flood) {
    co_return co_await link_.writeAccessoryCommand(QStringLiteral("M9\nM8\n"), true, false, spindle);
  } else {
    co_return co_await link_.writeAccessoryCommand(QStringLiteral("M9\n"), false, false, spindle);
  }
}

QCoro::Task<MachineStatus> ManualControl::setFeedOverride(QString command) {
  const int byte = overrideStepByte(command, 0x90);
  if (byte < 0) co_return refusal(QStringLiteral("Unknown feed override command \"%1\".").arg(command));
  co_return co_await link_.writeRealtime(static_cast<char>(byte));
}

QCoro::Task<MachineStatus> ManualControl::setSpindleOverride(QString command) {
  const int byte = overrideStepByte(command, 0x99);
  if (byte < 0) co_return refusal(QStringLiteral("Unknown spindle override command \"%1\".").arg(command));
  co_return co_await link_.writeRealtime(static_cast<char>(byte));
}

QCoro::Task<MachineStatus> ManualControl::setRapidOverride(int percent) {
  const int byte = percent == 100 ? 0x95 : percent == 50 ? 0x96 : percent == 25 ? 0x97 : 0;
  if (byte == 0) co_return refusal(QStringLiteral("Unknown rapid override %1%; use 100, 50 or 25.").arg(percent));
  co_return co_await link_.writeRealtime(static_cast<char>(byte));
}

}  // namespace carvolane::machine
