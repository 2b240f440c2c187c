/*
 * Turns the machine enums into their text names and reads the controller's state text back into
 * enums, numbers and flags. The name tables are indexed by enumerator value, so naming and parsing
 * both depend on the tables keeping the order of the enums. The snapshot methods store no parsed
 * result: each call reads the state string again and splits it at the first colon into a state
 * word and an optional number.
 */
#include "domain/machine/machine_models.hpp"

#include <array>

namespace carvolane::machine {
namespace {

// An index outside the table gives a null QString instead of a read past the array, so an enum
// cast from a bad integer simply has no name.
template <std::size_t N>
QString nameAt(const std::array<const char*, N>& names, int index) {
  return (index >= 0 && static_cast<std::size_t>(index) < N) ? QString::fromLatin1(names[index]) : QString();
}

// The enumerator's number is the index into its table, so adding or moving an enumerator needs the
// same change here, array size included.
constexpr std::array<const char*, 6> kConnection{"disconnected", "discovering",   "connecting",
                                                 "connected",    "disconnecting", "error"};
constexpr std::array<const char*, 8> kRun{"empty",   "ready",     "validating", "running",
                                          "holding", "completed", "aborted",    "error"};
constexpr std::array<const char*, 10> kControllerState{"idle", "run",   "hold", "jog",   "alarm",
                                                       "door", "check", "home", "sleep", "unknown"};
constexpr std::array<const char*, 3> kKind{"unknown", "grbl", "fluidNc"};
constexpr std::array<const char*, 6> kRecovery{"none",          "alarm",          "resetRequired",
                                               "holdResumable", "holdNeedsReset", "doorOpen"};
constexpr std::array<const char*, 3> kSpindle{"off", "cw", "ccw"};
constexpr std::array<const char*, 4> kDoor{"ready", "open", "parking", "restoring"};
constexpr std::array<const char*, 3> kAxis{"x", "y", "z"};

}  // namespace

QString valueName(MachineConnectionState v) { return nameAt(kConnection, static_cast<int>(v)); }
QString valueName(MachineRunState v) { return nameAt(kRun, static_cast<int>(v)); }
QString valueName(ControllerState v) { return nameAt(kControllerState, static_cast<int>(v)); }
QString valueName(ControllerKind v) { return nameAt(kKind, static_cast<int>(v)); }
QString valueName(ControllerRecovery v) { return nameAt(kRecovery, static_cast<int>(v)); }
QString valueName(SpindleState v) { return nameAt(kSpindle, static_cast<int>(v)); }
QString valueName(SafetyDoorPhase v) { return nameAt(kDoor, static_cast<int>(v)); }
QString valueName(MachineAxis v) { return nameAt(kAxis, static_cast<int>(v)); }

QString textForm(MachineConnectionState v) { return QStringLiteral("MachineConnectionState.") + valueName(v); }
QString textForm(MachineRunState v) { return QStringLiteral("MachineRunState.") + valueName(v); }
QString textForm(ControllerKind v) { return QStringLiteral("ControllerKind.") + valueName(v); }

ControllerState parseControllerState(const QString& text) {
  const int colon = text.indexOf(QLatin1Char(':'));
  // "Hold:0" becomes "hold" and " alarm " becomes "alarm", which lets the comparison below be
  // exact.
  const QString head = (colon < 0 ? text : text.left(colon)).trimmed().toLower();
  for (std::size_t i = 0; i < kControllerState.size(); ++i) {
    // The table position is cast straight back to the enum, the reverse of valueName.
    if (head == QLatin1String(kControllerState[i])) return static_cast<ControllerState>(i);
  }
  return ControllerState::unknown;
}

// "Hold:0" gives 0; "Idle", which has no colon, and "Door:", which has no number, both give
// nullopt.
std::optional<int> MachineSnapshot::subState() const {
  const int colon = state.indexOf(QLatin1Char(':'));
  if (colon < 0) return std::nullopt;
  bool ok = false;
  const int value = state.mid(colon + 1).toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

bool MachineSnapshot::isMotionActive() const {
  switch (controllerState()) {
    case ControllerState::run:
    case ControllerState::jog: return true;
    // "Hold:1" is still slowing down and counts as motion; "Hold:0" and a bare "Hold" count as
    // standing still.
    case ControllerState::hold: return subState().value_or(0) != 0;
    // Door 2 and 3 are the parking and restoring moves; 0, 1 and a bare "Door" are at rest.
    case ControllerState::door: return subState().value_or(0) > 1;
    default: return false;
  }
}

std::optional<SafetyDoorPhase> MachineSnapshot::doorPhase() const {
  if (!isDoor()) return std::nullopt;
  // The -1 stands for a missing number and has no case, so a bare "Door" falls to open, as do 1
  // and unknown numbers.
  switch (subState().value_or(-1)) {
    case 0: return SafetyDoorPhase::ready;
    case 2: return SafetyDoorPhase::parking;
    case 3: return SafetyDoorPhase::restoring;
    default: return SafetyDoorPhase::open;
  }
}

const MachineSnapshot& defaultSnapshot() {
  static const MachineSnapshot snapshot;
  return snapshot;
}

}  // namespace carvolane::machine
