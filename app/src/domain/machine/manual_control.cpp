/*
 * Turns the operator's manual actions into command lines or realtime bytes and hands them to the
 * machine link, which supplies the connection state, the controller settings and the last
 * snapshot. A failed check is answered with a failure and nothing is sent for that action. Jogs
 * take a longer path: they may first fetch the axis settings, then shorten or check the distance
 * against the travel, and finally send through one helper that keeps the controller's error reply.
 * That reply, or the local refusal, is what the jog message shows for as long as the same link
 * lasts.
 */
#include "domain/machine/manual_control.hpp"

#include "common/number_text.hpp"
#include "domain/machine/gcode_validator.hpp"
#include "domain/machine/machine_envelope.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace carvolane::machine {
namespace {

// Sent as one raw byte through writeRealtime, with no line end; the value is above 127, hence the
// explicit cast to char.
constexpr char kJogCancel = static_cast<char>(0x85);

// Command numbers: to the nearest step, with a zero never signed.
QString commandNumber(double value, int decimals) {
  QString text = QString::fromStdString(text::fixed(value, decimals));
  // At three decimals -0.0004 rounds to "-0.000"; all that follows the sign is zeros and a point,
  // so the sign is dropped and "0.000" is sent. A value such as "-0.500" keeps its sign.
  const bool zero = std::all_of(text.begin() + (text.startsWith(QLatin1Char('-')) ? 1 : 0), text.end(),
                                [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); });
  if (zero && text.startsWith(QLatin1Char('-'))) text.remove(0, 1);
  return text;
}

// Feed and spindle overrides share one layout of realtime bytes: reset, then
// +10, -10, +1 and -1 percent after it. -1 for a command that is none of them.
int overrideStepByte(const QString& command, int resetByte) {
  // The position in this list is the offset from the reset byte, so the order must not change:
  // with 0x90 as reset, "+10" is index 1 and gives 0x91.
  static const QStringList steps{QStringLiteral("reset"), QStringLiteral("+10"), QStringLiteral("-10"),
                                 QStringLiteral("+1"), QStringLiteral("-1")};
  const qsizetype index = steps.indexOf(command);
  return index < 0 ? -1 : resetByte + static_cast<int>(index);
}

const QString kManualNotConnected = QStringLiteral("The machine is not connected.");

// Axes are numbered 0 to 2 for X, Y and Z throughout; any other number would read Z here.
double axisComponent(const AxisPosition& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

QString jogAxisLetter(int axis) { return QString(QLatin1Char("XYZ"[axis])); }

}  // namespace

// As with the other checks that return an optional failure, an empty result means the command may
// go on.
std::optional<MachineFailure> ManualControl::notConnected() const {
  if (link_.connectionState() != MachineConnectionState::connected) return refusal(kManualNotConnected);
  return std::nullopt;
}

// GRBL takes a jog past the travel when soft limits are off and drives the
// axis into its end; with them on it refuses it (error:15) after the user
// has pressed the button. Both are refused here before anything is sent: a
// step longer than the whole axis always, and a target outside the travel
// once homing has referenced the position on this link.
std::optional<MachineFailure> ManualControl::jogRefusal(const std::array<std::optional<double>, 3>& delta,
                                                        const std::array<std::optional<double>, 3>& target) const {
  const QMap<int, double>& settings = link_.controllerSettings();
  for (int axis = 0; axis < 3; ++axis) {
    // An axis without a delta is either not part of the jog or starts from an unknown position, so
    // its length cannot be judged.
    if (!delta[static_cast<std::size_t>(axis)]) continue;
    const double d = *delta[static_cast<std::size_t>(axis)];
    // GRBL keeps the maximum travel of X, Y and Z in $130, $131 and $132, so axis 1 reads $131. A
    // missing, zero or non-finite setting skips this check instead of refusing the jog.
    const auto it = settings.find(130 + axis);
    if (it == settings.end() || !std::isfinite(*it) || !(std::abs(*it) > 0)) continue;
    const double travel = std::abs(*it);
    // The small margin absorbs floating-point error: on a 300 mm axis a jog of exactly 300 passes
    // and one of 300.001 is refused.
    if (std::abs(d) > travel + 1e-6) {
      // The first arg call fills %1 to %3 together, and the second then fills the lowest marker
      // left, %4.
      return refusal(QStringLiteral("A jog of %1 mm along %2 is longer than the axis's %3 mm travel ($%4); nothing "
                                    "was sent.")
                         .arg(commandNumber(d, 3), jogAxisLetter(axis), commandNumber(travel, 1))
                         .arg(130 + axis));
    }
  }
  // Until homing, machine coordinates are not tied to the real ends of the axes, so only the
  // length check above can be applied.
  if (!link_.homed() || link_.controllerKind() != ControllerKind::grbl) return std::nullopt;
  const EnvelopeReading reading = envelopeFromGrblSettings(link_.controllerOptions(), link_.grblHal(), settings);
  // Settings that yield no envelope leave the jog with the length check alone.
  if (!reading.envelope) return std::nullopt;
  for (int axis = 0; axis < 3; ++axis) {
    if (!target[static_cast<std::size_t>(axis)]) continue;
    const double t = *target[static_cast<std::size_t>(axis)];
    // The cast relies on MachineAxis being declared in the order x, y, z.
    const AxisRange range = reading.envelope->travel.value(static_cast<MachineAxis>(axis));
    if (t < range.min - 1e-6 || t > range.max + 1e-6) {
      return refusal(
          QStringLiteral("The jog would take %1 to %2 mm (machine), beyond the %3 to %4 mm travel; "
                         "nothing was sent.")
              .arg(jogAxisLetter(axis), commandNumber(t, 3), commandNumber(range.min, 1), commandNumber(range.max, 1)));
    }
  }
  return std::nullopt;
}

ManualControl::ManualControl(MachineLink& link, QObject* parent) : QObject(parent), link_(link) {}

// The jog checks need the axis lengths; a link that has not read the
// settings yet asks for them once, quietly, before the first jog. Without an
// answer within 3 s the jog goes on unchecked, as the firmware's own limits
// are then all there is.
QCoro::Task<> ManualControl::readTravelBeforeJog() {
  const QMap<int, double>& settings = link_.controllerSettings();
  if (link_.controllerKind() != ControllerKind::grbl || travelAskedOn_ == link_.connectAttempt_ ||
      (settings.contains(130) && settings.contains(131) && settings.contains(132))) {
    co_return;
  }
  // Set before the first wait, so a second jog arriving meanwhile does not ask again. It holds the
  // attempt number, so a new link asks afresh, while an unanswered request is not repeated on the
  // same one.
  travelAskedOn_ = link_.connectAttempt_;
  // Shared because the command options and the timer callback hold it too, and either may outlive
  // this coroutine.
  auto done = std::make_shared<Completion>();
  CommandOptions options;
  options.quiet = true;
  options.answered = done;
  // The object can be deleted while the send is awaited. The pointer then turns null, and link_
  // must not be touched after that.
  const QPointer<ManualControl> alive(this);
  if (MachineStatus sent = co_await link_.sendCommand(QStringLiteral("$$\n"), options); !sent) co_return;
  // The answer may already have arrived by the time the send returns, and then no timer is needed.
  if (!alive || done->isDone()) co_return;
  auto timer = link_.clock().after(3000, [done] { done->complete(); });
  co_await waitUntilDone(*done);
}

std::optional<QString> ManualControl::jogMessage() const {
  // A refusal belongs to the link it was given on: after the link is lost or
  // made again the controller may hold another position and settings.
  if (link_.connectionState() != MachineConnectionState::connected || jogMessageOn_ != link_.connectAttempt_) {
    return std::nullopt;
  }
  // At most one of the two sources is set, because jogRefused clears the reply and sendJog clears
  // the refusal.
  if (jogRefusal_) return jogRefusal_;
  // The reply string is handed to the link with the command and stays empty unless an error comes
  // back, so empty means there is nothing to show.
  if (jogReply_ && !jogReply_->isEmpty()) {
    return QStringLiteral("The controller refused the jog: ") + *jogReply_;
  }
  return std::nullopt;
}

// Records the refusal for jogMessage and returns the same failure, so the caller and the screen
// give one sentence.
MachineStatus ManualControl::jogRefused(const MachineFailure& failure) {
  jogRefusal_ = failure.message;
  jogReply_.reset();
  // Must be set before notifyNow, since a listener that calls jogMessage at once would otherwise
  // see the message as belonging to another link.
  jogMessageOn_ = link_.connectAttempt_;
  notifyNow();
  return failure;
}

QCoro::Task<MachineStatus> ManualControl::sendJog(QString text) {
  // Read before the fields are cleared, so listeners are notified only when a visible message goes
  // away.
  const bool hadMessage = jogMessage().has_value();
  jogRefusal_.reset();
  // A new string for each jog: a late error for an earlier jog lands in that jog's own string and
  // is not shown as the reply to this one.
  jogReply_ = std::make_shared<QString>();
  jogMessageOn_ = link_.connectAttempt_;
  if (hadMessage) notifyNow();
  CommandOptions options;
  options.errorReply = jogReply_;
  co_return co_await link_.sendCommand(std::move(text), options);
}

// Emits changed() within the call. Once the link is disposed it does nothing, so callers need no
// check of their own.
void ManualControl::notifyNow() {
  if (link_.disposed()) return;
  link_.takePendingUpdate();
  emit changed();
}

std::optional<QString> ManualControl::mistCoolantUnavailable() const {
  if (link_.connectionState() != MachineConnectionState::connected) return std::nullopt;
  // The namespace is needed because the member of the same name hides the free function.
  return machine::mistCoolantUnavailable(link_.controllerKind(), link_.controllerOptions());
}

QCoro::Task<MachineStatus> ManualControl::cancelJog() {
  // Without a connection there is no jog to stop, so this counts as success instead of a refusal.
  // There is no Idle check either, as the controller reports Jog just when a cancel is wanted.
  if (link_.connectionState() != MachineConnectionState::connected) co_return machineOk();
  co_return co_await link_.writeRealtime(kJogCancel);
}

bool ManualControl::canMoveManually() const { return link_.canSendManualCommands() && link_.snapshot().isIdle(); }

bool ManualControl::canUnlock() const {
  // An alarm that needs a soft reset cannot be unlocked, so it is excluded although the state is
  // Alarm.
  return link_.canSendManualCommands() && !link_.resetRequired() && link_.snapshot().isAlarm();
}

// After a limit alarm GRBL takes nothing but a soft reset, $H included; the
// reset leaves it locked in Alarm, from where homing is the way out.
bool ManualControl::canHome() const {
  return link_.canSendManualCommands() && !link_.resetRequired() &&
         (link_.snapshot().isIdle() || link_.snapshot().isAlarm());
}

// The longest jog allowed towards the sign of direction, or nullopt when no limit is known. With a
// 300 mm axis ranging from -300 to 0 and the tool at -50, a positive jog has min(300, 50) = 50 mm
// and a negative one min(300, 250) = 250 mm.
std::optional<double> ManualControl::jogRoom(int axis, double direction) const {
  std::optional<double> room;
  const QMap<int, double>& settings = link_.controllerSettings();
  if (const auto it = settings.find(130 + axis); it != settings.end() && std::isfinite(*it) && std::abs(*it) > 0) {
    room = std::abs(*it);
  }
  // Without homing or a known position the distance to the end cannot be worked out, and the whole
  // axis length is the only limit.
  if (!link_.homed() || link_.controllerKind() != ControllerKind::grbl || !link_.snapshot().positionKnown) return room;
  const EnvelopeReading reading = envelopeFromGrblSettings(link_.controllerOptions(), link_.grblHal(), settings);
  if (!reading.envelope) return room;
  const AxisRange range = reading.envelope->travel.value(static_cast<MachineAxis>(axis));
  const double at = axisComponent(link_.snapshot().machinePosition, axis);
  // A position already past the end gives 0, not a negative room that would upset the callers'
  // scaling. A direction of 0 is measured towards the minimum.
  const double left = std::max(0.0, direction > 0 ? range.max - at : at - range.min);
  return room ? std::min(*room, left) : left;
}

// Jogs one axis by a signed distance in mm. With toTravelEnd a distance that is too long is
// shortened to the room left; without it the same distance is refused.
QCoro::Task<MachineStatus> ManualControl::jog(QString axis, double distance, double feed, bool toTravelEnd) {
  if (auto refused = notConnected()) co_return *refused;
  if (!canMoveManually()) co_return stateRefusal(QStringLiteral("Jogging requires an Idle controller and no job."));
  const qsizetype index = QStringLiteral("XYZ").indexOf(axis.toUpper());
  // The length test is needed because indexOf also finds "YZ" at 1 and an empty string at 0.
  if (axis.size() != 1 || index < 0) co_return refusal(QStringLiteral("Unknown axis \"%1\"; use X, Y or Z.").arg(axis));
  // NaN fails every comparison, so feed <= 0 alone would let it through.
  if (!std::isfinite(distance) || !std::isfinite(feed) || feed <= 0) {
    co_return refusal(QStringLiteral("Distance and feed must be finite; feed must be positive."));
  }
  {
    const QPointer<ManualControl> alive(this);
    co_await readTravelBeforeJog();
    // The object may have gone during the wait, so this comes before any member is used again.
    if (!alive) co_return refusal(kManualNotConnected);
  }
  if (toTravelEnd) {
    if (const auto room = jogRoom(static_cast<int>(index), distance)) {
      // Only the size is limited and the sign is kept: -500 with 250 mm of room becomes -250.
      distance = std::copysign(std::min(std::abs(distance), *room), distance);
    }
  }
  std::array<std::optional<double>, 3> delta;
  std::array<std::optional<double>, 3> target;
  delta[static_cast<std::size_t>(index)] = distance;
  // With an unknown position the target stays empty, and jogRefusal then checks only the length.
  if (link_.snapshot().positionKnown) {
    target[static_cast<std::size_t>(index)] =
        axisComponent(link_.snapshot().machinePosition, static_cast<int>(index)) + distance;
  }
  if (auto refused = jogRefusal(delta, target)) co_return jogRefused(*refused);
  // G91 makes the distance relative and G21 makes it millimetres, for this jog line only. A jog of
  // x by -250 at feed 1000 is sent as "$J=G91 G21 X-250.000 F1000.0".
  co_return co_await sendJog(QStringLiteral("$J=G91 G21 ") + axis.toUpper() + commandNumber(distance, 3) +
                             QStringLiteral(" F") + commandNumber(feed, 1) + QLatin1Char('\n'));
}

// Moves X and Y in one line so that they run together; two separate jogs would trace a corner
// instead of a diagonal.
QCoro::Task<MachineStatus> ManualControl::jogDiagonal(double dx, double dy, double feed, bool toTravelEnd) {
  if (auto refused = notConnected()) co_return *refused;
  if (!canMoveManually()) co_return stateRefusal(QStringLiteral("Jogging requires an Idle controller and no job."));
  if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(feed) || feed <= 0) {
    co_return refusal(QStringLiteral("Offsets and feed must be finite; feed must be positive."));
  }
  {
    const QPointer<ManualControl> alive(this);
    co_await readTravelBeforeJog();
    if (!alive) co_return refusal(kManualNotConnected);
  }
  if (toTravelEnd) {
    // Both axes shrink together, so the jog keeps its direction.
    double scale = 1.0;
    // The tighter axis decides: a jog of 100 by 50 with 40 mm of room in X and 200 in Y has scale
    // 0.4 and becomes 40 by 20. The test for a non-zero distance avoids dividing by zero.
    if (const auto room = jogRoom(0, dx); room && std::abs(dx) > 0) scale = std::min(scale, *room / std::abs(dx));
    if (const auto room = jogRoom(1, dy); room && std::abs(dy) > 0) scale = std::min(scale, *room / std::abs(dy));
    dx *= scale;
    dy *= scale;
  }
  {
    // Z is left empty, so jogRefusal passes over it.
    const std::array<std::optional<double>, 3> delta{dx, dy, std::nullopt};
    std::array<std::optional<double>, 3> target;
    if (link_.snapshot().positionKnown) {
      target[0] = link_.snapshot().machinePosition.x + dx;
      target[1] = link_.snapshot().machinePosition.y + dy;
    }
    if (auto refused = jogRefusal(delta, target)) co_return jogRefused(*refused);
  }
  co_return co_await sendJog(QStringLiteral("$J=G91 G21 X") + commandNumber(dx, 3) + QStringLiteral(" Y") +
                             commandNumber(dy, 3) + QStringLiteral(" F") + commandNumber(feed, 1) + QLatin1Char('\n'));
}

// Moves to an absolute point in work coordinates, unlike the two relative jogs above.
QCoro::Task<MachineStatus> ManualControl::jogToPosition(double x, double y, double z, double feed) {
  if (auto refused = notConnected()) co_return *refused;
  if (!link_.canSendManualCommands() || !link_.snapshot().isIdle()) {
    co_return stateRefusal(QStringLiteral("Jogging requires an Idle controller and no job."));
  }
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(feed) || feed <= 0) {
    co_return refusal(QStringLiteral("Position and feed must be finite; feed must be positive."));
  }
  {
    const QPointer<ManualControl> alive(this);
    co_await readTravelBeforeJog();
    if (!alive) co_return refusal(kManualNotConnected);
  }
  {
    // Work coordinates: machine = work + offset.
    const MachineSnapshot& s = link_.snapshot();
    // The snapshot is read after the wait, so the checks use the latest report, and the reference
    // to it ends with this block, before the next co_await.
    const AxisPosition work{x, y, z};
    std::array<std::optional<double>, 3> delta;
    std::array<std::optional<double>, 3> target;
    for (int axis = 0; axis < 3; ++axis) {
      // The target needs only the offset, so it is checked even when the position is unknown. Work
      // X 10 with an offset of -200 is machine X -190.
      target[static_cast<std::size_t>(axis)] = axisComponent(work, axis) + axisComponent(s.workOffset, axis);
      if (s.positionKnown) {
        // The distance also needs the present position: from work X 4 to 10 the delta is 6.
        delta[static_cast<std::size_t>(axis)] = axisComponent(work, axis) - axisComponent(s.workPosition, axis);
      }
    }
    if (auto refused = jogRefusal(delta, target)) co_return jogRefused(*refused);
  }
  // G90 makes the numbers absolute in the active work coordinate system.
  co_return co_await sendJog(QStringLiteral("$J=G90 G21 X") + commandNumber(x, 3) + QStringLiteral(" Y") +
                             commandNumber(y, 3) + QStringLiteral(" Z") + commandNumber(z, 3) + QStringLiteral(" F") +
                             commandNumber(feed, 1) + QLatin1Char('\n'));
}

QCoro::Task<MachineStatus> ManualControl::goToZero(bool xy, bool z) {
  if (auto refused = notConnected()) co_return *refused;
  if (!link_.canSendManualCommands() || !link_.snapshot().isIdle()) {
    co_return stateRefusal(QStringLiteral("Moving requires an Idle controller and no job."));
  }
  // The height check below relies on the reported Z, which may be out of date when the last report
  // was unreadable.
  if (xy && !link_.snapshot().positionKnown) {
    co_return refusal(
        QStringLiteral("The position is unknown: the controller's last report could not be read. "
                       "Wait for a readable report before moving XY."));
  }
  // The XY move runs at the present height, so a tool at work Z -0.5 would be dragged through the
  // material. Z exactly 0 is allowed.
  if (xy && link_.snapshot().workPosition.z < 0) {
    co_return refusal(QStringLiteral("The tool is below work Z0. Raise Z above work zero before moving XY."));
  }
  QStringList lines;
  // XY goes first and Z comes down afterwards; the other order would lower the tool and then move
  // it sideways at work zero.
  if (xy) lines << QStringLiteral("G90 G0 X0 Y0");
  if (z) lines << QStringLiteral("G90 G0 Z0");
  // With neither flag set there is nothing to do, which counts as success.
  if (lines.isEmpty()) co_return machineOk();
  co_return co_await link_.sendCommand(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// Makes the present position the zero of the named axes without moving: "x" and "y" give "G10 L20
// P0 X0 Y0". Axes not named keep their offset.
QCoro::Task<MachineStatus> ManualControl::zeroAxes(QStringList axes) {
  if (auto refused = notConnected()) co_return *refused;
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
  if (auto refused = notConnected()) co_return *refused;
  if (!canUnlock()) {
    // canUnlock fails for different reasons, so the reset flag is read again to choose the
    // sentence that tells the user what to do.
    co_return stateRefusal(link_.resetRequired()
                               ? QStringLiteral("This alarm can only be cleared with a soft reset.")
                               : QStringLiteral("Unlock is only needed while the controller is in Alarm."));
  }
  // $X lifts the alarm lock without moving the machine, so it does not restore a lost position as
  // homing does.
  co_return co_await link_.sendCommand(QStringLiteral("$X\n"));
}

QCoro::Task<MachineStatus> ManualControl::home() {
  if (auto refused = notConnected()) co_return *refused;
  // canHome would refuse this too, but only with the general sentence; testing it first tells the
  // user that a reset is needed.
  if (link_.resetRequired()) {
    co_return stateRefusal(QStringLiteral("This alarm can only be cleared with a soft reset."));
  }
  if (!canHome()) co_return stateRefusal(QStringLiteral("Homing requires an Idle or Alarm controller and no job."));
  co_return co_await link_.sendCommand(QStringLiteral("$H\n"));
}

// A switch that cannot be sent says why: a quiet return read as done to a
// script, which then believed the spindle had started or stopped.
std::optional<MachineFailure> ManualControl::manualCommandsRefusal() const {
  // The causes are told apart in order: no connection, then a running job, and what remains is put
  // down to a restart after a reset.
  if (link_.canSendManualCommands()) return std::nullopt;
  if (auto refused = notConnected()) return refused;
  if (link_.runActive()) return stateRefusal(QStringLiteral("Manual commands are disabled while a job is running."));
  return stateRefusal(QStringLiteral("The controller is restarting after a reset; wait until it reports again."));
}

// Sets the spindle to the state asked for, whatever it was before; asking for cw twice sends M3
// twice.
QCoro::Task<MachineStatus> ManualControl::toggleSpindle(SpindleState state) {
  if (auto refused = manualCommandsRefusal()) co_return *refused;
  // Rounded to whole revolutions: a target of 12000.4 is sent as S12000.
  const QString speed = commandNumber(spindleSpeedTarget_, 0);
  const QString text = state == SpindleState::off  ? QStringLiteral("M5\n")
                       : state == SpindleState::cw ? QStringLiteral("M3 S") + speed + QLatin1Char('\n')
                                                   : QStringLiteral("M4 S") + speed + QLatin1Char('\n');
  // The flags passed along describe the accessories as they should be after the command, so the
  // coolant values go through unchanged.
  co_return co_await link_.writeAccessoryCommand(text, link_.snapshot().floodCoolant, link_.snapshot().mistCoolant,
                                                 state);
}

// Changes only the stored target and sends nothing; a spindle already turning keeps its speed
// until toggleSpindle is called again. An equal value returns early, so a control that writes back
// what it was told causes no further signal.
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
    // M9 switches off both coolants, so M7 follows at once to bring mist back; M9 alone would stop
    // it too.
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
    // The mirror of the flood case: M9 stops both, and M8 restores flood.
    co_return co_await link_.writeAccessoryCommand(QStringLiteral("M9\nM8\n"), true, false, spindle);
  } else {
    co_return co_await link_.writeAccessoryCommand(QStringLiteral("M9\n"), false, false, spindle);
  }
}

QCoro::Task<MachineStatus> ManualControl::setFeedOverride(QString command) {
  // No Idle check is made here, because an override is meant to act on motion already under way.
  const int byte = overrideStepByte(command, 0x90);
  if (byte < 0) co_return refusal(QStringLiteral("Unknown feed override command \"%1\".").arg(command));
  co_return co_await link_.writeRealtime(static_cast<char>(byte));
}

QCoro::Task<MachineStatus> ManualControl::setSpindleOverride(QString command) {
  // The same five steps from another base: "-1" is index 4 and gives 0x9D.
  const int byte = overrideStepByte(command, 0x99);
  if (byte < 0) co_return refusal(QStringLiteral("Unknown spindle override command \"%1\".").arg(command));
  co_return co_await link_.writeRealtime(static_cast<char>(byte));
}

QCoro::Task<MachineStatus> ManualControl::setRapidOverride(int percent) {
  // Rapids have three fixed levels instead of steps, each with its own byte; 0 marks any other
  // percentage and is never sent.
  const int byte = percent == 100 ? 0x95 : percent == 50 ? 0x96 : percent == 25 ? 0x97 : 0;
  if (byte == 0) co_return refusal(QStringLiteral("Unknown rapid override %1%; use 100, 50 or 25.").arg(percent));
  co_return co_await link_.writeRealtime(static_cast<char>(byte));
}

}  // namespace carvolane::machine
