#pragma once

// Plain values the machine controller publishes and the line parser produces.
// Each is replaced as a whole; none is shared mutable state.

#include <QString>

#include <optional>

namespace carvolane::machine {

struct AxisPosition {
  double x = 0;
  double y = 0;
  double z = 0;

  AxisPosition operator-(const AxisPosition& o) const { return {x - o.x, y - o.y, z - o.z}; }
  AxisPosition operator+(const AxisPosition& o) const { return {x + o.x, y + o.y, z + o.z}; }
  bool operator==(const AxisPosition&) const = default;
};

enum class MachineConnectionState { disconnected, discovering, connecting, connected, disconnecting, error };
enum class MachineRunState { empty, ready, validating, running, holding, completed, aborted, error };
enum class ControllerState { idle, run, hold, jog, alarm, door, check, home, sleep, unknown };
enum class ControllerKind { unknown, grbl, fluidNc };
enum class ControllerRecovery { none, alarm, resetRequired, holdResumable, holdNeedsReset, doorOpen };
enum class SpindleState { off, cw, ccw };
enum class SafetyDoorPhase { ready, open, parking, restoring };
enum class MachineAxis { x, y, z };

// Value names as spelt in JSON, preferences and the tool's output.
QString valueName(MachineConnectionState value);
QString valueName(MachineRunState value);
QString valueName(ControllerState value);
QString valueName(ControllerKind value);
QString valueName(ControllerRecovery value);
QString valueName(SpindleState value);
QString valueName(SafetyDoorPhase value);
QString valueName(MachineAxis value);

// "MachineRunState.running" and the like.
QString textForm(MachineConnectionState value);
QString textForm(MachineRunState value);
QString textForm(ControllerKind value);

// The machine state word of a status report ("Idle", "Hold:0", " alarm ").
ControllerState parseControllerState(const QString& text);

struct MachineSnapshot {
  QString state = QStringLiteral("Unknown");
  AxisPosition machinePosition;
  AxisPosition workPosition;
  AxisPosition workOffset;
  double feedRate = 0;
  double spindleSpeed = 0;
  int feedOverride = 100;
  int rapidOverride = 100;
  int spindleOverride = 100;
  QString pins;
  SpindleState spindleState = SpindleState::off;
  bool floodCoolant = false;
  bool mistCoolant = false;
  // False while the last report's positions held a value no controller can
  // report (not finite, or absurdly large): the positions above are the last
  // known ones, and readouts show the axes as unknown.
  bool positionKnown = true;

  bool operator==(const MachineSnapshot&) const = default;

  // Derived from `state` on every call.
  ControllerState controllerState() const { return parseControllerState(state); }
  std::optional<int> subState() const;
  bool isIdle() const { return controllerState() == ControllerState::idle; }
  bool isAlarm() const { return controllerState() == ControllerState::alarm; }
  bool isHold() const { return controllerState() == ControllerState::hold; }
  bool isDoor() const { return controllerState() == ControllerState::door; }
  bool isMotionActive() const;
  std::optional<SafetyDoorPhase> doorPhase() const;
};

// The default snapshot that reset and disconnect return to.
const MachineSnapshot& defaultSnapshot();

struct ConsoleEntry {
  QString text;
  bool outgoing = false;
  bool operator==(const ConsoleEntry&) const = default;
};

}  // namespace carvolane::machine
