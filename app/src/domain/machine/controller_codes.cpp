/*
 * Turns a controller's "error:n" or "ALARM:n" line into a title, advice and a flag saying whether
 * the machine must be homed again. Both explain functions first take the number out of the line
 * with parseControllerCode, then search a fixed table by code and copy the matching row into Qt
 * strings. A line that does not parse gives no result, while a number without a row still gives a
 * generic explanation that quotes it. The tables are compile-time constants, so calls share no
 * changing state and may come in any order.
 */
#include "domain/machine/controller_codes.hpp"

#include <QRegularExpression>

#include <array>

namespace carvolane::machine {
namespace {

// One table row; the texts are plain pointers to string literals, which lets the tables be
// constexpr, and they become QStrings only when a row is returned.
struct Entry {
  int code;
  const char* title;
  const char* detail;
  // True where the row's advice is to home again; alarm 2 has false because motion stopped before
  // the limit and the position is retained.
  bool rehome;
};

// The size must follow the number of rows: too small does not compile, too large leaves a zeroed
// row that would match code 0 with null texts. Code 10 is not here because its meaning depends on
// the controller kind.
constexpr std::array<Entry, 9> kAlarms{{
    {1, "Hard limit triggered",
     "A limit switch stopped the machine instantly, so position is lost. Reset, move off the switch, and re-home.",
     true},
    {2, "Soft limit",
     "A move would leave the machine travel. Motion stopped before it, so position is retained. Reset, then check "
     "the job fits the work area.",
     false},
    {3, "Reset while moving", "The controller was reset during motion and may have lost steps. Re-home before cutting.",
     true},
    {4, "Probe already triggered",
     "The probe was not in its expected state before probing. Check the probe wiring and clip.", false},
    {5, "Probe made no contact", "The probe did not touch within the programmed distance.", false},
    {6, "Homing reset", "Homing was interrupted by a reset. Home again.", true},
    {7, "Homing door open", "The safety door opened during homing. Close it and home again.", true},
    {8, "Homing pull-off failed",
     "A limit switch stayed triggered after pull-off. Increase pull-off distance ($27) or check wiring.", true},
    {9, "Homing switch not found",
     "A limit switch was not reached within the search distance. Check switches, wiring and max travel.", true},
}};

constexpr Entry kSpindleFault{
    10, "Spindle control fault",
    "The spindle did not respond as commanded. Check the spindle/VFD, then re-home before cutting.", true};
constexpr Entry kHomingOrEstop{10, "Homing or E-stop failure",
                               "Homing could not find the second switch for squaring, or an E-stop is asserted. Check "
                               "switches and the E-stop, then re-home.",
                               true};

// Rows are found by their code, not by their index, so gaps are allowed: 18 and 19 have no row and
// get the generic text. None of these errors asks for re-homing.
constexpr std::array<Entry, 36> kErrors{{
    {1, "Expected command letter", "A G-code word is missing its letter.", false},
    {2, "Bad number format", "A value is missing or is not a valid number.", false},
    {3, "Invalid $ command", "The $ system command is not recognised by this controller.", false},
    {4, "Negative value", "A value that must be positive was negative.", false},
    {5, "Homing not enabled", "Homing is disabled in the controller settings ($22).", false},
    {6, "Step pulse too short", "The step pulse time must be at least 3 \u00b5s.", false},
    {7, "Settings read failed", "EEPROM read failed; defaults were restored.", false},
    {8, "Controller not Idle", "$ commands are only accepted while Idle. Stop or reset first.", false},
    {9, "G-code locked", "G-code is refused during Alarm or jog. Home or unlock first.", false},
    {10, "Homing required for soft limits", "Soft limits cannot be enabled without homing.", false},
    {11, "Line too long", "The line exceeded the controller line length.", false},
    {12, "Step rate too high", "A setting would exceed the maximum step rate.", false},
    {13, "Safety door open", "The safety door was opened. Close it before continuing.", false},
    {14, "Startup line too long", "The line exceeds the stored line limit.", false},
    {15, "Jog exceeds travel", "The jog target is outside the machine travel (soft limits).", false},
    {16, "Invalid jog command", "The jog command is malformed.", false},
    {17, "Laser mode unavailable", "Laser mode requires PWM spindle output.", false},
    {20, "Unsupported G-code", "The line contains a command this controller does not support.", false},
    {21, "Modal group conflict", "The line has two commands from the same modal group.", false},
    {22, "Feed rate missing", "A cutting move ran before any F feed was set.", false},
    {23, "Integer required", "A command needs a whole-number value.", false},
    {24, "Axis word conflict", "Two commands on one line both use XYZ words.", false},
    {25, "Repeated word", "A G-code word appears twice on the same line.", false},
    {26, "Axis words missing", "The command needs XYZ words but has none.", false},
    {27, "Invalid line number", "The N line number is out of range.", false},
    {28, "Value word missing", "The command is missing a required P or L.", false},
    {29, "Unsupported coordinate system", "Only G54\u2013G59 work coordinate systems are supported.", false},
    {30, "Invalid G53 motion", "G53 requires G0 or G1 motion mode.", false},
    {31, "Unused axis words", "Axis words were given while motion is cancelled (G80).", false},
    {32, "Arc has no target", "G2/G3 arc has no axis words in the plane.", false},
    {33, "Invalid motion target", "The arc or probe target cannot be reached from here.", false},
    {34, "Arc radius error", "The G2/G3 radius arc geometry is impossible.", false},
    {35, "Arc offset missing", "The G2/G3 arc is missing its I/J/K offset.", false},
    {36, "Unused words", "The line has words not used by any command.", false},
    {37, "Invalid tool length offset", "G43.1 only applies to the configured axis.", false},
    {38, "Tool number too high", "The tool number exceeds the supported maximum.", false},
}};

// The texts must be decoded as UTF-8, since some hold characters outside ASCII, such as the dash
// in "G54–G59".
ControllerCodeExplanation fromEntry(const Entry& e) {
  return {e.code, QString::fromUtf8(e.title), QString::fromUtf8(e.detail), e.rehome};
}

}  // namespace

std::optional<int> parseControllerCode(const QString& line) {
  // The match is case-sensitive and covers the whole trimmed line: "ALARM: 2" gives 2, but
  // "alarm:2", "error:-1" and "error:9 x" give nothing. The pattern is static so that it is built
  // only once.
  static const QRegularExpression pattern(QStringLiteral("^(?:error|ALARM):\\s*(\\d+)\\s*$"));
  const auto match = pattern.match(line.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const int code = match.captured(1).toInt(&ok);  // a run of digits past int range is no code
  return ok ? std::optional<int>(code) : std::nullopt;
}

// The parser accepts both prefixes and does not report which it saw, so the caller must pass only
// alarm lines: "error:2" would be explained here as the soft limit alarm.
std::optional<ControllerCodeExplanation> explainAlarm(const QString& line, ControllerKind kind) {
  const auto code = parseControllerCode(line);
  if (!code) return std::nullopt;
  // This is decided before the table search, so a row for 10 added to kAlarms would never be
  // reached. Every kind other than fluidNc gets the homing or E-stop text.
  if (*code == 10) return fromEntry(kind == ControllerKind::fluidNc ? kSpindleFault : kHomingOrEstop);
  for (const Entry& e : kAlarms) {
    if (e.code == *code) return fromEntry(e);
  }
  // An unlisted alarm, such as "ALARM:42", is treated as if position were lost, so it asks for
  // re-homing.
  return ControllerCodeExplanation{
      *code, QStringLiteral("Controller alarm %1").arg(*code),
      QStringLiteral("This alarm is specific to the controller firmware; check its documentation. Re-home before "
                     "cutting."),
      true};
}

// Needs no controller kind, because each listed error has one meaning here; as with alarms, the
// caller must have told the two prefixes apart.
std::optional<ControllerCodeExplanation> explainError(const QString& line) {
  const auto code = parseControllerCode(line);
  if (!code) return std::nullopt;
  for (const Entry& e : kErrors) {
    if (e.code == *code) return fromEntry(e);
  }
  // Unlike an unlisted alarm, an unlisted error does not ask for re-homing: "error:18" becomes
  // "Controller error 18" with the flag false.
  return ControllerCodeExplanation{
      *code, QStringLiteral("Controller error %1").arg(*code),
      QStringLiteral("This code is specific to the controller firmware; check its documentation."), false};
}

}  // namespace carvolane::machine
