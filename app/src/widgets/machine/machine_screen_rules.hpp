#pragma once

// What the machine screen shows and offers, as plain functions of the
// controller's values: texts, colours by meaning, and which control is
// enabled. The cards only copy these onto widgets, so every rule can be
// checked as a table without building a window.

#include "domain/machine/job_models.hpp"
#include "domain/machine/machine_models.hpp"
#include "domain/machine/machine_transport.hpp"

#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <optional>
#include <vector>

namespace carvolane::app::machine_screen {

using machine::AxisPosition;
using machine::BoundsCheckResult;
using machine::BoundsCheckStatus;
using machine::CncJob;
using machine::ControllerRecovery;
using machine::ControllerState;
using machine::MachineConnectionState;
using machine::MachineEndpoint;
using machine::MachineRunState;
using machine::MachineSnapshot;
using machine::RestartCheckpoint;
using machine::SafetyDoorPhase;
using machine::SpindleState;
using machine::ValidationIssue;

// ---- numbers --------------------------------------------------------------------------

// Fixed decimals, an exact half away from zero, the sign kept (-0.0004 at 3
// decimals is "-0.000").
QString fixedText(double value, int decimals);
// A whole number, halves away from zero, no grouping.
QString wholeText(double value);
// fraction × 100 as a whole number.
QString percentOf(double fraction);
// Hours (any number of digits, at least two), minutes and seconds.
QString clockText(std::chrono::milliseconds elapsed);
// A decimal number as people type it: trimmed, an optional sign, fraction and
// exponent; none for anything else or a value that is not finite. The C
// locale always, never the desktop's.
std::optional<double> readNumber(const QString& text);

// ---- colours by meaning ---------------------------------------------------------------

enum class Tone { neutral, live, warning, danger, primary };

// ---- screen frame ---------------------------------------------------------------------

inline constexpr int kWideLayoutMinWidth = 1050;
inline constexpr int kSideColumnWidth = 410;
inline constexpr int kTelemetryMinWindowWidth = 880;
inline constexpr int kDroJogSideBySideMinWidth = 680;
inline constexpr int kScreenMargin = 14;

enum class ScreenLayout { wide, singleColumn };
ScreenLayout layoutFor(int bodyWidth);
// The width the DRO and jog cards share: the body itself in one column, the
// right pane inside its margins in the wide layout.
int droJogGroupWidth(ScreenLayout layout, int bodyWidth);
bool droJogSideBySide(int groupWidth);
bool telemetryChipsShown(int windowWidth);
// What a readout shows while no controller is connected, or while the last
// report's positions could not be read.
inline const QString kUnknownReadout = QStringLiteral("\u2014");
QString feedChipText(const MachineSnapshot& snapshot);
QString spindleChipText(const MachineSnapshot& snapshot);
QString spindleStateWord(SpindleState state);

struct Pill {
  QString word;
  Tone tone = Tone::neutral;
  bool operator==(const Pill&) const = default;
};
Pill statusPill(MachineConnectionState connection, const QString& stateText, MachineRunState run);

// ---- connection card ------------------------------------------------------------------

struct ConnectButton {
  bool shown = true;  // the connected banner has none
  QString label;
  bool enabled = true;
  bool operator==(const ConnectButton&) const = default;
};
ConnectButton connectButton(MachineConnectionState connection);

enum class ConnectAction { connectNetwork, connectSerial, connectPath, discover };
// A typed device path wins over the chosen entry: it is what the user did last.
ConnectAction connectActionFor(bool networkMode, bool deviceSelected, bool pathTyped = false);

QString connectedTitle(const std::optional<MachineEndpoint>& active);
QString connectedSummary(const std::optional<MachineEndpoint>& active);
bool connectedOverNetwork(const std::optional<MachineEndpoint>& active);

// ---- console card ---------------------------------------------------------------------

struct QuickCommand {
  const char* label;
  const char* command;
};
inline constexpr std::array<QuickCommand, 6> kQuickCommands{{
    {"HOME ($H)", "$H"},
    {"UNLOCK ($X)", "$X"},
    {"ZERO ORG (G0 X0 Y0)", "G0 X0 Y0"},
    {"STOP SPINDLE (M5)", "M5"},
    {"INFO ($I)", "$I"},
    {"MODAL ($G)", "$G"},
}};
QString consoleLinesTag(qsizetype count);
QString consoleRowText(const machine::ConsoleEntry& entry);

// ---- accessory card -------------------------------------------------------------------

inline constexpr double kMaxSpindleTarget = 30000;
// ±1000 from the current target, limited to 0..30000.
double steppedSpindleTarget(double current, int direction);

enum class SpindleButton { cw, ccw, stop };
bool spindleHighlighted(SpindleButton button, bool connected, SpindleState state);
// "RUNNING CW" / "RUNNING CCW", or none while stopped or disconnected.
std::optional<QString> spindleRunningTag(bool connected, SpindleState state);
// GRBL runs a speed above $30 at $30 and one below $31 at $31, without a
// word: the card says so beside the target, from the settings once read,
// else from the speed a running spindle reports (`running`, 0 when off).
// None when the target is within the controller's range.
std::optional<QString> spindleLimitNote(double target, const QMap<int, double>& settings, double running);

// ---- override card --------------------------------------------------------------------

inline constexpr std::array<int, 3> kRapidChoices{25, 50, 100};
struct OverrideButton {
  const char* label;
  const char* command;
};
inline constexpr std::array<OverrideButton, 5> kOverrideButtons{
    {{"-10", "-10"}, {"-1", "-1"}, {"100", "reset"}, {"+1", "+1"}, {"+10", "+10"}}};

// ---- job card -------------------------------------------------------------------------

QString runStateBadge(MachineRunState state);

struct JobCardInputs {
  bool hasJob = false;
  bool jobValid = false;
  MachineRunState run = MachineRunState::empty;
  bool connected = false;
  bool hasUnfinishedJob = false;
  bool canResume = false;
  bool canUseStorage = false;
  bool hasCheckpoints = false;
  ControllerState controllerState = ControllerState::unknown;
  std::optional<SafetyDoorPhase> doorPhase;
  double uploadProgress = 0;
  double jobProgress = 0;
  // Replies the finished run never got: it ended, but not plainly completed.
  int lostAcknowledgements = 0;
};

struct JobCardView {
  bool uploadEnabled = false;  // the button shown without a job
  bool loadNewEnabled = false;
  bool storageSwitchShown = false;
  bool storageSwitchEnabled = false;
  bool checkpointBoxShown = false;
  bool restartEnabled = false;
  bool doorBoxShown = false;
  bool startEnabled = false;
  bool pauseResumeEnabled = false;
  bool pauseResumeShowsResume = false;  // play icon, "Resume Motion"
  bool safetyDoorEnabled = false;
  bool abortEnabled = false;
  double barValue = 0;
  QString badge;
  bool badgePrimary = false;
  bool operator==(const JobCardView&) const = default;
};
JobCardView jobCardView(const JobCardInputs& in);

// The error count shows only when there are errors.
QString blocksLine(qsizetype blocks, int warnings, int errors = 0);
QString progressCounter(double barValue);
QString lineCounter(int line);
QString elapsedCounter(std::chrono::milliseconds elapsed);
QString issueLine(const ValidationIssue& issue);
// At most three issue lines, then "and N more issue(s)..." when there are more.
struct IssueLines {
  QStringList lines;
  std::optional<QString> more;
};
IssueLines issueLines(const std::vector<ValidationIssue>& issues);
QString doorPhaseText(SafetyDoorPhase phase);
QString checkpointSummary(const std::optional<RestartCheckpoint>& suggested, std::size_t count);

// ---- preflight dialog -----------------------------------------------------------------

inline constexpr std::array<const char*, 5> kPreflightChecks{
    "The correct tool is installed and secured.", "Stock and clamps are clear of the toolpath.",
    "The work zero has been verified.",           "Safe Z and travel clearance have been checked.",
    "A physical E-stop is within reach.",
};

struct TravelLine {
  Tone tone = Tone::neutral;
  QString text;
  bool running = false;  // hourglass
  bool operator==(const TravelLine&) const = default;
};
// None: the check is still running.
TravelLine travelLine(const std::optional<BoundsCheckResult>& result);

struct StateLine {
  QString text;
  bool idle = false;
};
StateLine controllerStateLine(const QString& stateText);

struct PreflightInputs {
  std::array<bool, 5> checks{};
  std::optional<BoundsCheckResult> travel;  // none while running or after an error
  bool acknowledged = false;
  ControllerState controllerState = ControllerState::unknown;
  bool jobValid = false;  // a job is held and it is valid
};
bool preflightStartEnabled(const PreflightInputs& in);

enum class StartPath { streaming, streamingFromCheckpoint, controllerStorage };
StartPath startPathFor(bool restart, bool storageSwitchOn, bool canUseStorage);

QString recoveryStartLine(const RestartCheckpoint& checkpoint);
QString recoveryTargetLine(const RestartCheckpoint& checkpoint);

// ---- restart checkpoint dialog --------------------------------------------------------

QString checkpointEntryText(const RestartCheckpoint& checkpoint, bool suggested);
// The first checkpoint with the suggestion's block index; none without one.
std::optional<std::size_t> preselectedCheckpoint(const std::vector<RestartCheckpoint>& checkpoints,
                                                 const std::optional<RestartCheckpoint>& suggested);

// ---- pending job dialog ---------------------------------------------------------------

struct PendingJobInputs {
  double progress = 0;
  MachineRunState run = MachineRunState::empty;
  bool connected = false;
  bool canResume = false;
  std::optional<QString> name;
  qsizetype blocks = 0;
  int line = 0;
};

struct PendingJobView {
  bool held = false;
  bool active = false;
  QString chip;
  Tone chipTone = Tone::neutral;
  QString name;
  QString percent;
  double bar = 0;
  QString lineText;
  QString stateWord;
  QString notice;
  QString keepLabel;
  QString replaceLabel;
  bool operator==(const PendingJobView&) const = default;
};
PendingJobView pendingJobView(const PendingJobInputs& in);

// ---- recovery card --------------------------------------------------------------------

enum class RecoveryAction { home, unlock, resume, reset };
struct RecoveryButton {
  RecoveryAction action;
  QString label;
  bool enabled = false;
  bool operator==(const RecoveryButton&) const = default;
};
struct RecoveryInputs {
  ControllerRecovery recovery = ControllerRecovery::none;
  ControllerState controllerState = ControllerState::unknown;
  std::optional<SafetyDoorPhase> doorPhase;
  bool canSendManualCommands = false;
  bool canHome = false;
  bool canUnlock = false;
};
QString recoverySentence(const RecoveryInputs& in);
std::vector<RecoveryButton> recoveryButtons(const RecoveryInputs& in);

// ---- jogging --------------------------------------------------------------------------

inline constexpr std::array<double, 4> kJogSteps{0.01, 0.1, 1.0, 10.0};
inline constexpr std::array<double, 4> kJogFeeds{100, 500, 1000, 2000};
inline constexpr double kLongJogDistance = 1000;
QString stepChipText(double step);  // "0.01" ... "10.0"
QString stepText(double step);      // "1.0mm"
QString jogHint(bool keyboardJog);

struct JogKeyEvent {
  int key = 0;
  bool press = true;
  bool autoRepeat = false;
  bool keypad = false;
};
struct JogKeyAction {
  enum Kind { passOn, cancelJog, jog, setStep } kind = passOn;
  QString axis;
  double distance = 0;
  double step = 0;
  bool operator==(const JogKeyAction&) const = default;
};
JogKeyAction jogKeyAction(const JogKeyEvent& event, bool keyboardJog, bool connected, ControllerState state,
                          double step);

// ---- DRO card and the jog dialogs -----------------------------------------------------

QString positionText(double mm);  // 3 decimals
QString machineText(double mm);   // "MACH: "
QString offsetText(double mm);    // "WCO: " and 2 decimals
QString feedText(double mmPerMinute);
QString spindleText(double rpm);
QString overrideBadge(int percent);
QString pinsText(const QString& pins);

// "Enter a valid number", "Must be greater than zero", or empty when valid.
QString jogTargetMessage(const QString& text, bool positive);
// "Invalid" or empty.
QString singleAxisMessage(const QString& text, bool positive);
QString singleAxisTitle(const QString& axis);

}  // namespace carvolane::app::machine_screen
