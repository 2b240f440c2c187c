// The machine screen's rules as tables: texts, colours by meaning and which
// control is enabled, straight from the controller's values.

#include "widgets/machine/machine_screen_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace carvolane::app::machine_screen {
namespace {

using machine::ValidationSeverity;
using MC = MachineConnectionState;
using RS = MachineRunState;

TEST(MachineScreenNumbers, HalvesGoAwayFromZeroAndTheSignStays) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {-0.0004, 3, "-0.000"}, {12.3456, 2, "12.35"}, {1234.5, 0, "1235"}, {1234.6, 0, "1235"}, {-2.5, 0, "-3"},
      {0.125, 2, "0.13"},     {10.26, 1, "10.3"},    {-3.54, 1, "-3.5"},  {5, 1, "5.0"},       {0, 3, "0.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixedText(c.value, c.decimals), QLatin1String(c.text)) << c.value;
}

// Spaces around the number, an exponent, a leading plus and a missing leading zero are accepted. A
// decimal comma, hexadecimal, a lone or doubled sign, the words for infinity and not-a-number, and
// a value too large for a double all give no number.
TEST(MachineScreenNumbers, ReadsTypedNumbersInTheCLocaleOnly) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {" 40 ", 40.0},        {"1e2", 100.0},         {"-12.5", -12.5},        {"+7", 7.0},
      {".5", 0.5},           {"", std::nullopt},     {"abc", std::nullopt},   {"Infinity", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt},  {"1,5", std::nullopt},   {"-", std::nullopt},
      {"+-1", std::nullopt}, {"0x10", std::nullopt}, {"1e999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(MachineScreenNumbers, ClockAndCounters) {
  using std::chrono::milliseconds;
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds.
  EXPECT_EQ(elapsedCounter(milliseconds(3725'000)), QStringLiteral("ELAPSED: 01:02:05"));
  // Hours are not wrapped at a day or cut to two digits.
  EXPECT_EQ(elapsedCounter(milliseconds(100LL * 3600'000)), QStringLiteral("ELAPSED: 100:00:00"));
  // Part of a second is dropped, not rounded up.
  EXPECT_EQ(elapsedCounter(milliseconds(999)), QStringLiteral("ELAPSED: 00:00:00"));
  // The fraction is scaled first and then rounded to one decimal: 0.12345 is 12.345 percent, shown
  // as 12.3.
  EXPECT_EQ(progressCounter(0.12345), QStringLiteral("PROGRESS: 12.3%"));
  EXPECT_EQ(progressCounter(1.0), QStringLiteral("PROGRESS: 100.0%"));
  EXPECT_EQ(lineCounter(42), QStringLiteral("LINE: 42"));
  EXPECT_EQ(blocksLine(120, 2), QStringLiteral("120 blocks \u2022 2 warnings"));
}

// The wide layout starts at 1050, and the readout and jog panels stand side by side once their
// group is 680 wide. In one column the group has the full width; in the wide rows it has 439 less.
// So the arrangement is not monotonic: side by side at 1049, stacked at 1050 (611 left), side by
// side again from 1119 (680 left).
TEST(MachineScreenLayout, WidthsChooseTheLayoutAndTheDroJogArrangement) {
  struct Case {
    int width;
    ScreenLayout layout;
    int group;
    bool sideBySide;
  };
  const Case cases[] = {
      {1049, ScreenLayout::singleColumn, 1049, true}, {1050, ScreenLayout::wide, 611, false},
      {1118, ScreenLayout::wide, 679, false},         {1119, ScreenLayout::wide, 680, true},
      {679, ScreenLayout::singleColumn, 679, false},  {680, ScreenLayout::singleColumn, 680, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layoutFor(c.width), c.layout) << c.width;
    // The three functions are chained as the screen needs them: width to layout, layout and width
    // to group width, group width to arrangement.
    EXPECT_EQ(droJogGroupWidth(layoutFor(c.width), c.width), c.group) << c.width;
    EXPECT_EQ(droJogSideBySide(droJogGroupWidth(layoutFor(c.width), c.width)), c.sideBySide) << c.width;
  }
  EXPECT_FALSE(telemetryChipsShown(879));
  EXPECT_TRUE(telemetryChipsShown(880));
}

TEST(MachineScreenLayout, TelemetryChipTexts) {
  MachineSnapshot s;
  EXPECT_EQ(feedChipText(s), QStringLiteral("F: 0 mm/m"));
  EXPECT_EQ(spindleChipText(s), QStringLiteral("S: 0 RPM (OFF)"));
  // Both new values end in a half and round up to whole units, 1234.5 to 1235 and 11999.5 to
  // 12000.
  s.feedRate = 1234.5;
  s.spindleSpeed = 11999.5;
  s.spindleState = SpindleState::ccw;
  EXPECT_EQ(feedChipText(s), QStringLiteral("F: 1235 mm/m"));
  EXPECT_EQ(spindleChipText(s), QStringLiteral("S: 12000 RPM (CCW)"));
}

TEST(MachineScreenPill, WordAndToneByState) {
  struct Case {
    MC connection;
    const char* state;
    RS run;
    const char* word;
    Tone tone;
  };
  // Any connection other than connected gives DISCONNECTED in the neutral tone, whatever state was
  // last reported. Connected, the word is the reported state in capitals. Hold and Door keep the
  // warning tone with a number after them, while Alarm is danger only as the bare word. The run
  // state matters for Run, which turns to warning while the job is holding, but not for Idle.
  const Case cases[] = {
      {MC::connecting, "Idle", RS::ready, "DISCONNECTED", Tone::neutral},
      {MC::error, "Alarm", RS::ready, "DISCONNECTED", Tone::neutral},
      {MC::disconnected, "Run", RS::running, "DISCONNECTED", Tone::neutral},
      {MC::connected, "Unknown", RS::empty, "UNKNOWN", Tone::primary},
      {MC::connected, "Idle", RS::holding, "IDLE", Tone::live},
      {MC::connected, "Hold:1", RS::ready, "HOLD:1", Tone::warning},
      {MC::connected, "Door:0", RS::ready, "DOOR:0", Tone::warning},
      {MC::connected, "Run", RS::holding, "RUN", Tone::warning},
      {MC::connected, "Alarm", RS::ready, "ALARM", Tone::danger},
      {MC::connected, "Alarm:1", RS::ready, "ALARM:1", Tone::primary},
      {MC::connected, "Error", RS::ready, "ERROR", Tone::danger},
      {MC::connected, "Check", RS::ready, "CHECK", Tone::primary},
      {MC::connected, "Jog", RS::ready, "JOG", Tone::primary},
  };
  for (const Case& c : cases) {
    const Pill pill = statusPill(c.connection, QString::fromLatin1(c.state), c.run);
    EXPECT_EQ(pill.word, QLatin1String(c.word)) << c.state;
    EXPECT_EQ(pill.tone, c.tone) << c.state;
  }
}

TEST(MachineScreenConnection, BannerButtonAndAction) {
  // While connected there is no button to press and its text is empty; while connecting it stays
  // but cannot be pressed. The other four states, discovering and disconnecting among them, offer
  // the same active button.
  EXPECT_EQ(connectButton(MC::connected), (ConnectButton{false, QString(), false}));
  EXPECT_EQ(connectButton(MC::connecting), (ConnectButton{true, QStringLiteral("CONNECTING..."), false}));
  for (MC state : {MC::disconnected, MC::discovering, MC::disconnecting, MC::error}) {
    EXPECT_EQ(connectButton(state), (ConnectButton{true, QStringLiteral("CONNECT TO CNC"), true}));
  }
  // The first flag wins over the second, so a network connection is chosen even when both are set.
  // With neither, the press starts a search.
  EXPECT_EQ(connectActionFor(true, true), ConnectAction::connectNetwork);
  EXPECT_EQ(connectActionFor(false, true), ConnectAction::connectSerial);
  EXPECT_EQ(connectActionFor(false, false), ConnectAction::discover);

  // A connection without an endpoint is described as a serial one, with a general title.
  EXPECT_EQ(connectedTitle(std::nullopt), QStringLiteral("Connected Controller"));
  EXPECT_EQ(connectedSummary(std::nullopt), QStringLiteral("USB Serial \u2022 115200 baud"));
  MachineEndpoint network{QStringLiteral("fluidnc"), QStringLiteral("FluidNC"), machine::TransportKind::network,
                          QStringLiteral("ws://10.0.0.5:81"), 0};
  EXPECT_EQ(connectedSummary(network), QStringLiteral("FluidNC WebSocket \u2022 ws://10.0.0.5:81"));
  EXPECT_TRUE(connectedOverNetwork(network));
}

TEST(MachineScreenAccessories, TargetStepsAreClampedAndHighlightsFollowTheReport) {
  // One step is 1000 RPM and the result is held between 0 and 30000: 29500 up would be 30500 and
  // becomes 30000, 500 down would be -500 and becomes 0.
  EXPECT_EQ(steppedSpindleTarget(29500, 1), 30000);
  EXPECT_EQ(steppedSpindleTarget(30000, 1), 30000);
  EXPECT_EQ(steppedSpindleTarget(500, -1), 0);
  // The sum is clamped, not the step, so a target already above the range comes back to 30000 even
  // when stepping up.
  EXPECT_EQ(steppedSpindleTarget(45000, 1), 30000);
  EXPECT_EQ(steppedSpindleTarget(10000, -1), 9000);

  struct Case {
    bool connected;
    SpindleState state;
    bool cw, ccw, stop;
    const char* tag;
  };
  // The stop button lights up only when a connected controller reports the spindle off. The
  // direction button follows the last reported state even without a connection, as the last row
  // shows, but the running tag needs the connection.
  const Case cases[] = {
      {false, SpindleState::off, false, false, false, nullptr},
      {true, SpindleState::off, false, false, true, nullptr},
      {true, SpindleState::cw, true, false, false, "RUNNING CW"},
      {true, SpindleState::ccw, false, true, false, "RUNNING CCW"},
      {false, SpindleState::cw, true, false, false, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spindleHighlighted(SpindleButton::cw, c.connected, c.state), c.cw);
    EXPECT_EQ(spindleHighlighted(SpindleButton::ccw, c.connected, c.state), c.ccw);
    EXPECT_EQ(spindleHighlighted(SpindleButton::stop, c.connected, c.state), c.stop);
    const auto tag = spindleRunningTag(c.connected, c.state);
    EXPECT_EQ(tag.has_value(), c.tag != nullptr);
    // EXPECT does not end the test, so the value is read only when there is one.
    if (tag) {
      EXPECT_EQ(*tag, QLatin1String(c.tag));
    }
  }
}

// ---- job card -----------------------------------------------------------------------------

JobCardInputs loaded(RS run, bool connected = true, bool valid = true) {
  JobCardInputs in;
  in.hasJob = true;
  in.jobValid = valid;
  in.run = run;
  in.connected = connected;
  // Set in each loaded case, so a hidden checkpoint box in the table can only come from the run
  // state.
  in.hasCheckpoints = true;
  in.controllerState = ControllerState::idle;
  // The two progress values differ so that the bar's value tells which one was taken.
  in.jobProgress = 0.25;
  in.uploadProgress = 0.75;
  return in;
}

TEST(MachineScreenJobCard, RunStateTable) {
  struct Case {
    const char* name;
    JobCardInputs in;
    bool loadNew, checkpoints, door, start, restart, pauseResume, showsResume, safetyDoor, abort;
    double bar;
    const char* badge;
    bool primary;
  };
  // A door that opens during a run shows the door box and disables the safety door button; pausing
  // and aborting stay possible.
  JobCardInputs runningDoor = loaded(RS::running);
  runningDoor.doorPhase = SafetyDoorPhase::open;
  runningDoor.controllerState = ControllerState::door;
  // A held job shows Resume in any case, but the button works only when canResume is set; compare
  // the two holding rows.
  JobCardInputs holdingResumable = loaded(RS::holding);
  holdingResumable.canResume = true;
  holdingResumable.doorPhase = SafetyDoorPhase::ready;
  // The same run state as the plain validating row. The unfinished job alone is what turns off
  // loading, starting and restarting here.
  JobCardInputs uploading = loaded(RS::validating);
  uploading.hasUnfinishedJob = true;
  // Lost replies change only the badge; the job still counts as completed and can be started
  // again.
  JobCardInputs repliesLost = loaded(RS::completed);
  repliesLost.lostAcknowledgements = 2;
  // The flags stand in the order of the struct's fields. Loading a new job ends with running,
  // holding or an unfinished job, and aborting is possible only while running or holding. Starting
  // needs a connection and a valid job. The bar shows 0.75, the upload's progress, in the
  // validating rows and 0.25, the job's, in the others.
  const Case cases[] = {
      {"ready", loaded(RS::ready), true, true, false, true, true, false, false, false, false, 0.25, "READY", false},
      {"ready, disconnected", loaded(RS::ready, false), true, true, false, false, false, false, false, false, false,
       0.25, "READY", false},
      {"ready, invalid", loaded(RS::ready, true, false), true, true, false, false, false, false, false, false, false,
       0.25, "READY", false},
      {"validating", loaded(RS::validating), true, true, false, true, true, false, false, false, false, 0.75,
       "VALIDATING", false},
      {"uploading", uploading, false, true, false, false, false, false, false, false, false, 0.75, "VALIDATING", false},
      {"completed", loaded(RS::completed), true, true, false, true, true, false, false, false, false, 0.25, "COMPLETED",
       false},
      {"completed, replies lost", repliesLost, true, true, false, true, true, false, false, false, false, 0.25,
       "FINISHED, REPLIES LOST", false},
      {"error", loaded(RS::error), true, true, false, true, true, false, false, false, false, 0.25, "ERROR", false},
      {"running", loaded(RS::running), false, false, false, false, false, true, false, true, true, 0.25, "RUNNING",
       true},
      {"running in door", runningDoor, false, false, true, false, false, true, false, false, true, 0.25, "RUNNING",
       true},
      {"holding", loaded(RS::holding), false, false, false, false, false, false, true, false, true, 0.25, "HOLDING",
       false},
      {"holding, resumable", holdingResumable, false, false, true, false, false, true, true, false, true, 0.25,
       "HOLDING", false},
  };
  for (const Case& c : cases) {
    const JobCardView v = jobCardView(c.in);
    EXPECT_EQ(v.loadNewEnabled, c.loadNew) << c.name;
    // The storage switch has no column of its own: in every row it must be enabled exactly when
    // loading a new job is.
    EXPECT_EQ(v.storageSwitchEnabled, c.loadNew) << c.name;
    EXPECT_EQ(v.checkpointBoxShown, c.checkpoints) << c.name;
    EXPECT_EQ(v.doorBoxShown, c.door) << c.name;
    EXPECT_EQ(v.startEnabled, c.start) << c.name;
    EXPECT_EQ(v.restartEnabled, c.restart) << c.name;
    EXPECT_EQ(v.pauseResumeEnabled, c.pauseResume) << c.name;
    EXPECT_EQ(v.pauseResumeShowsResume, c.showsResume) << c.name;
    EXPECT_EQ(v.safetyDoorEnabled, c.safetyDoor) << c.name;
    EXPECT_EQ(v.abortEnabled, c.abort) << c.name;
    EXPECT_DOUBLE_EQ(v.barValue, c.bar) << c.name;
    EXPECT_EQ(v.badge, QLatin1String(c.badge)) << c.name;
    EXPECT_EQ(v.badgePrimary, c.primary) << c.name;
  }
}

// START JOB over each state the controller reports, with a valid job ready
// and after a run that ended in error (as an alarm ends it).
TEST(MachineScreenJobCard, StartJobInEachControllerState) {
  // Alarm is the one state that blocks the button. An unknown or busy controller does not, because
  // the preflight below asks for Idle before the job really starts.
  const std::pair<ControllerState, bool> states[] = {{ControllerState::idle, true},   {ControllerState::run, true},
                                                     {ControllerState::hold, true},   {ControllerState::jog, true},
                                                     {ControllerState::alarm, false}, {ControllerState::door, true},
                                                     {ControllerState::check, true},  {ControllerState::home, true},
                                                     {ControllerState::sleep, true},  {ControllerState::unknown, true}};
  // A job that has completed follows the same table as one that is ready or ended in error.
  for (RS run : {RS::ready, RS::error, RS::completed}) {
    for (const auto& [state, start] : states) {
      JobCardInputs in;
      in.hasJob = true;
      in.jobValid = true;
      in.connected = true;
      in.run = run;
      in.controllerState = state;
      EXPECT_EQ(jobCardView(in).startEnabled, start)
          << machine::valueName(state).toStdString() << " " << machine::valueName(run).toStdString();
    }
  }
}

// GRBL clamps a spindle speed to $30..$31 without a word; the card says so.
TEST(MachineScreenAccessories, SpindleSpeedOutsideTheControllersRangeIsStated) {
  const QMap<int, double> grbl{{30, 1000}, {31, 0}};
  // Has a lower limit as well, for the speeds that are raised and not cut.
  const QMap<int, double> floor{{30, 24000}, {31, 6000}};
  // With known settings the target is compared with the limits, and the note appears even while
  // the spindle stands still; a target equal to the limit gives none. With unknown settings only
  // the running speed can tell: 1000 against a target of 12000 gives a note, while a spindle that
  // is off or runs as asked gives none.
  const struct {
    const char* name;
    double target;
    QMap<int, double> settings;
    double running;
    const char* note;  // nullptr: none
  } cases[] = {
      {"above $30", 12000, grbl, 0,
       "The controller's maximum spindle speed ($30) is 1000 RPM: 12000 RPM runs at "
       "1000 RPM."},
      {"at $30", 1000, grbl, 1000, nullptr},
      {"below $31", 3000, floor, 0,
       "The controller's minimum spindle speed ($31) is 6000 RPM: 3000 RPM runs at "
       "6000 RPM."},
      {"within", 12000, floor, 12000, nullptr},
      {"settings unknown, running slower",
       12000,
       {},
       1000,
       "The spindle runs at 1000 RPM, not 12000 RPM: the controller's maximum spindle speed ($30) limits it."},
      {"settings unknown, off", 12000, {}, 0, nullptr},
      {"settings unknown, running as asked", 12000, {}, 12000, nullptr},
      {"no target", 0, grbl, 0, nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<QString> note = spindleLimitNote(c.target, c.settings, c.running);
    if (c.note == nullptr) {
      // Falls back to an empty string, so the failure message can be built whether or not there is
      // a note.
      EXPECT_FALSE(note.has_value()) << c.name << ": " << note.value_or(QString()).toStdString();
    } else {
      EXPECT_EQ(note.value_or(QString()).toStdString(), c.note) << c.name;
    }
  }
}

TEST(MachineScreenJobCard, UploadButtonWithoutAJob) {
  JobCardInputs none;
  // With no job loaded, validating is the state that blocks the upload; the empty, error and ready
  // states allow it.
  none.run = RS::validating;
  EXPECT_FALSE(jobCardView(none).uploadEnabled);
  for (RS run : {RS::empty, RS::error, RS::ready}) {
    none.run = run;
    EXPECT_TRUE(jobCardView(none).uploadEnabled);
  }
}

TEST(MachineScreenJobCard, IssueLinesAndTheClosingLine) {
  // An error is worded as BLOCK and a warning as WARN. An issue without a source line leaves out
  // the line number but keeps the colon.
  const ValidationIssue block{ValidationSeverity::error, QStringLiteral("Unsupported word"), 12};
  const ValidationIssue warn{ValidationSeverity::warning, QStringLiteral("Long line"), 12};
  const ValidationIssue whole{ValidationSeverity::error, QStringLiteral("The program has no blocks."), std::nullopt};
  EXPECT_EQ(issueLine(block), QStringLiteral("\u2022 BLOCK Line 12: Unsupported word"));
  EXPECT_EQ(issueLine(warn), QStringLiteral("\u2022 WARN Line 12: Long line"));
  EXPECT_EQ(issueLine(whole), QStringLiteral("\u2022 BLOCK: The program has no blocks."));
  EXPECT_TRUE(issueLines({}).lines.isEmpty());
  // Three issues still fit, so there is no closing line. With five, the first three are listed and
  // the closing line counts the remaining two.
  const IssueLines three = issueLines({block, warn, whole});
  EXPECT_EQ(three.lines.size(), 3);
  EXPECT_FALSE(three.more.has_value());
  const IssueLines five = issueLines({block, warn, whole, block, warn});
  EXPECT_EQ(five.lines.size(), 3);
  EXPECT_EQ(five.more, QStringLiteral("and 2 more issue(s)..."));
}

TEST(MachineScreenJobCard, DoorAndCheckpointTexts) {
  EXPECT_EQ(doorPhaseText(SafetyDoorPhase::ready),
            QStringLiteral("The safety door is closed. Resume to restore the spindle and continue."));
  // The longer sentences are matched only by their start or one telling word, so the rest can be
  // reworded without touching this test.
  EXPECT_TRUE(
      doorPhaseText(SafetyDoorPhase::open).startsWith(QStringLiteral("The safety door is open: motion is held")));
  EXPECT_TRUE(doorPhaseText(SafetyDoorPhase::parking).contains(QStringLiteral("retracting")));
  EXPECT_TRUE(doorPhaseText(SafetyDoorPhase::restoring).startsWith(QStringLiteral("The door is closed and")));
  RestartCheckpoint cp;
  cp.sourceLine = 1204;
  cp.fraction = 0.125;
  // 0.125 is 12.5 percent and rounds up to 13. A suggested checkpoint takes the place of the
  // count, which is shown only when there is none.
  EXPECT_EQ(checkpointSummary(cp, 3), QStringLiteral("Suggested after the interruption: line 1204 (13%)"));
  EXPECT_EQ(checkpointSummary(std::nullopt, 3), QStringLiteral("3 safe rapid-Z entry points detected"));
}

// ---- preflight ----------------------------------------------------------------------------

TEST(MachineScreenPreflight, StartNeedsFiveTicksADeliveredResultIdleAndAValidJob) {
  // An input that passes every condition. Each case below copies it and spoils one thing, so a
  // failure points to the rule that was broken.
  PreflightInputs ok;
  ok.checks = {true, true, true, true, true};
  ok.travel = BoundsCheckResult{BoundsCheckStatus::within, {}, std::nullopt};
  ok.controllerState = ControllerState::idle;
  ok.jobValid = true;
  EXPECT_TRUE(preflightStartEnabled(ok));
  struct Case {
    const char* name;
    PreflightInputs in;
    bool enabled;
  };
  std::vector<Case> cases;
  for (std::size_t i = 0; i < 5; ++i) {
    PreflightInputs in = ok;
    in.checks[i] = false;
    cases.push_back({"one box clear", in, false});
  }
  PreflightInputs running = ok;
  // An empty result means the travel check has not finished, and the start waits for it.
  running.travel.reset();
  cases.push_back({"check still running", running, false});
  PreflightInputs unchecked = ok;
  // A check that could not be made does count as a delivered result, so it does not block the
  // start, unlike one that found the job too large.
  unchecked.travel = BoundsCheckResult::unchecked(QStringLiteral("the controller is not GRBL"));
  cases.push_back({"unchecked", unchecked, true});
  PreflightInputs exceeds = ok;
  exceeds.travel = BoundsCheckResult{BoundsCheckStatus::exceeds, {}, std::nullopt};
  cases.push_back({"exceeds", exceeds, false});
  // The case pushed before holds its own copy, so acknowledging here does not change it. The
  // acknowledgement is what lets a job beyond the travel start.
  exceeds.acknowledged = true;
  cases.push_back({"exceeds, acknowledged", exceeds, true});
  // The controller must report Idle itself: hold, alarm and unknown are all refused here, although
  // the job card's button is less strict.
  for (ControllerState state : {ControllerState::hold, ControllerState::alarm, ControllerState::unknown}) {
    PreflightInputs in = ok;
    in.controllerState = state;
    cases.push_back({"not idle", in, false});
  }
  PreflightInputs invalid = ok;
  invalid.jobValid = false;
  cases.push_back({"invalid job", invalid, false});
  for (const Case& c : cases) EXPECT_EQ(preflightStartEnabled(c.in), c.enabled) << c.name;
}

TEST(MachineScreenPreflight, TravelLinesStateLineAndStartPaths) {
  // Without a result the line is neutral and its last flag is true, as the check is still running.
  EXPECT_EQ(travelLine(std::nullopt),
            (TravelLine{Tone::neutral, QStringLiteral("Checking machine travel\u2026"), true}));
  EXPECT_EQ(travelLine(BoundsCheckResult{BoundsCheckStatus::within, {}, std::nullopt}).text,
            QStringLiteral("The job stays within the machine travel."));
  EXPECT_EQ(travelLine(BoundsCheckResult{BoundsCheckStatus::exceeds, {}, std::nullopt}).tone, Tone::danger);
  EXPECT_EQ(travelLine(BoundsCheckResult::unchecked(QStringLiteral("the link dropped"))).text,
            QStringLiteral("Travel not checked: the link dropped"));
  EXPECT_EQ(controllerStateLine(QStringLiteral("Idle")).text, QStringLiteral("Controller state: IDLE"));
  EXPECT_TRUE(controllerStateLine(QStringLiteral("Idle")).idle);
  // The comparison is with Idle alone; the reported text may carry a number after the state.
  EXPECT_FALSE(controllerStateLine(QStringLiteral("Hold:0")).idle);
  // Controller storage is used only when the second and third flags are both set; either one alone
  // means streaming. A start from a checkpoint, the first flag, is streamed even when the other
  // two are set.
  EXPECT_EQ(startPathFor(false, true, false), StartPath::streaming);
  EXPECT_EQ(startPathFor(false, true, true), StartPath::controllerStorage);
  EXPECT_EQ(startPathFor(false, false, true), StartPath::streaming);
  EXPECT_EQ(startPathFor(true, true, true), StartPath::streamingFromCheckpoint);

  RestartCheckpoint cp;
  cp.sourceLine = 88;
  cp.fraction = 0.125;
  cp.position = {10.5, 0, 0};
  cp.safeZ = 5;
  EXPECT_EQ(recoveryStartLine(cp), QStringLiteral("RECOVERY START: Line 88"));
  EXPECT_EQ(percentOf(cp.fraction), QStringLiteral("13"));
  // Coordinates have two decimals here. The height shown is the safe one, not the position's own
  // Z.
  EXPECT_EQ(recoveryTargetLine(cp), QStringLiteral("Target Position: X10.50 Y0.00 (Safe Z: 5.00 mm)"));
}

TEST(MachineScreenRestart, EntryTextsAndThePreselection) {
  RestartCheckpoint cp;
  cp.blockIndex = 7;
  cp.sourceLine = 1204;
  // 44.49 percent rounds to 44, so the whole percent is rounded once and not by way of 44.5.
  cp.fraction = 0.4449;
  cp.position = {10.26, -3.54, 0};
  cp.safeZ = 5;
  // A list entry shows one decimal, so 10.26 becomes 10.3 and -3.54 becomes -3.5, unlike the two
  // decimals of the recovery line above.
  EXPECT_EQ(checkpointEntryText(cp, false), QStringLiteral("Line 1204 \u00b7 44% \u00b7 X10.3 Y-3.5 (Safe Z: 5.0 mm)"));
  EXPECT_EQ(checkpointEntryText(cp, true),
            QStringLiteral("Line 1204 \u00b7 44% \u00b7 X10.3 Y-3.5 (Safe Z: 5.0 mm) \u00b7 Suggested"));
  RestartCheckpoint other = cp;
  // Differs from the first in the block index alone, so a match by source line or position would
  // pick the wrong entry.
  other.blockIndex = 3;
  const std::vector<RestartCheckpoint> list{other, cp};
  // The result is the place in the list, 1, not the block index, 7.
  EXPECT_EQ(preselectedCheckpoint(list, cp), 1u);
  EXPECT_EQ(preselectedCheckpoint(list, std::nullopt), std::nullopt);
  RestartCheckpoint stray = cp;
  stray.blockIndex = 99;
  // A suggestion that is not in the list selects nothing; there is no fallback to the first entry.
  EXPECT_EQ(preselectedCheckpoint(list, stray), std::nullopt);
}

TEST(MachineScreenPendingJob, LabelsByState) {
  struct Case {
    const char* name;
    PendingJobInputs in;
    const char* chip;
    const char* word;
    const char* keep;
    const char* replace;
    bool active;
  };
  const auto with = [](RS run, bool connected, bool canResume) {
    PendingJobInputs in;
    in.run = run;
    in.connected = connected;
    in.canResume = canResume;
    return in;
  };
  // A held job whose link is down is presented as running, since the hold wording needs a
  // connection. When connected, the keep button offers to resume only if canResume is set, and
  // otherwise just to view. A job that ended in error is not active, so replacing it does not
  // speak of aborting.
  const Case cases[] = {
      {"error after start", with(RS::error, true, false), "PENDING", "PAUSED", "VIEW CURRENT JOB", "REPLACE JOB",
       false},
      {"holding, link down", with(RS::holding, false, false), "RUNNING", "EXECUTING", "VIEW RUNNING JOB",
       "ABORT & REPLACE", true},
      {"held, door open", with(RS::holding, true, false), "HELD / PAUSED", "FEED HOLD", "VIEW HELD JOB",
       "ABORT & REPLACE", true},
      {"held, resumable", with(RS::holding, true, true), "HELD / PAUSED", "FEED HOLD", "RESUME CURRENT",
       "ABORT & REPLACE", true},
      {"running", with(RS::running, true, false), "RUNNING", "EXECUTING", "VIEW RUNNING JOB", "ABORT & REPLACE", true},
  };
  for (const Case& c : cases) {
    const PendingJobView v = pendingJobView(c.in);
    EXPECT_EQ(v.chip, QLatin1String(c.chip)) << c.name;
    EXPECT_EQ(v.stateWord, QLatin1String(c.word)) << c.name;
    EXPECT_EQ(v.keepLabel, QLatin1String(c.keep)) << c.name;
    EXPECT_EQ(v.replaceLabel, QLatin1String(c.replace)) << c.name;
    EXPECT_EQ(v.active, c.active) << c.name;
    // The warning notice must appear exactly when the job is active, so it is checked against that
    // flag.
    EXPECT_EQ(v.notice.startsWith(QStringLiteral("Replacing this job")), c.active) << c.name;
  }
}

TEST(MachineScreenPendingJob, PercentLineAndName) {
  struct Case {
    double progress;
    const char* percent;
    double bar;
  };
  // The percent is rounded to a whole number, but the bar keeps the fraction: 0.006 reads 1% with
  // a bar of 0.006. Values outside 0 to 1 are clamped first, so 1.7 gives 100% and -0.2 gives 0%,
  // and a value that is not a number counts as zero.
  const Case cases[] = {{0.006, "1%", 0.006}, {0.004, "0%", 0.004},  {1.7, "100%", 1.0},
                        {-0.2, "0%", 0.0},    {0.445, "45%", 0.445}, {NAN, "0%", 0.0}};
  for (const Case& c : cases) {
    PendingJobInputs in;
    in.progress = c.progress;
    const PendingJobView v = pendingJobView(in);
    EXPECT_EQ(v.percent, QLatin1String(c.percent)) << c.progress;
    EXPECT_DOUBLE_EQ(v.bar, c.bar) << c.progress;
  }
  PendingJobInputs in;
  in.line = 17;
  // With no block count the part after the number is left out but its space stays, so the trailing
  // space is expected.
  EXPECT_EQ(pendingJobView(in).lineText, QStringLiteral("Line 17 "));
  EXPECT_EQ(pendingJobView(in).name, QStringLiteral("Current CNC Job"));
  in.blocks = 240;
  in.name = QStringLiteral("sign.nc");
  EXPECT_EQ(pendingJobView(in).lineText, QStringLiteral("Line 17 of 240"));
  EXPECT_EQ(pendingJobView(in).name, QStringLiteral("sign.nc"));
}

TEST(MachineScreenRecovery, SentencesAndButtons) {
  struct Case {
    const char* name;
    RecoveryInputs in;
    const char* sentenceStart;
    std::vector<QString> labels;
  };
  const auto with = [](ControllerRecovery r, ControllerState s, std::optional<SafetyDoorPhase> door = std::nullopt) {
    RecoveryInputs in;
    in.recovery = r;
    in.controllerState = s;
    in.doorPhase = door;
    // All permissions are on, so the table tests which buttons are offered; whether they are
    // enabled is tested after it.
    in.canSendManualCommands = true;
    in.canHome = true;
    in.canUnlock = true;
    return in;
  };
  // The recovery kind decides the buttons and the door phase refines the sentence. A closed door
  // offers RESUME only with holdResumable; with doorOpen the phase is the same but STOP & RESET is
  // the only way on. A required reset replaces the three alarm buttons by a single one.
  const Case cases[] = {
      {"alarm",
       with(ControllerRecovery::alarm, ControllerState::alarm),
       "The controller is in Alarm and locked.",
       {QStringLiteral("HOME"), QStringLiteral("UNLOCK"), QStringLiteral("STOP & RESET")}},
      {"reset required",
       with(ControllerRecovery::resetRequired, ControllerState::alarm),
       "The controller stopped after a limit",
       {QStringLiteral("SOFT RESET")}},
      {"hold in door",
       with(ControllerRecovery::holdResumable, ControllerState::door, SafetyDoorPhase::ready),
       "The safety door is closed. Resume",
       {QStringLiteral("RESUME"), QStringLiteral("STOP & RESET")}},
      {"hold",
       with(ControllerRecovery::holdResumable, ControllerState::hold),
       "Motion is held. Resume to continue",
       {QStringLiteral("RESUME"), QStringLiteral("STOP & RESET")}},
      {"hold needs reset",
       with(ControllerRecovery::holdNeedsReset, ControllerState::hold),
       "Motion is held with moves this app",
       {QStringLiteral("STOP & RESET")}},
      {"door ready",
       with(ControllerRecovery::doorOpen, ControllerState::door, SafetyDoorPhase::ready),
       "The safety door is closed, but this app",
       {QStringLiteral("STOP & RESET")}},
      {"door open",
       with(ControllerRecovery::doorOpen, ControllerState::door, SafetyDoorPhase::open),
       "The safety door is open: motion is held",
       {QStringLiteral("STOP & RESET")}},
      {"door parking",
       with(ControllerRecovery::doorOpen, ControllerState::door, SafetyDoorPhase::parking),
       "The safety door is open and the controller is retracting",
       {QStringLiteral("STOP & RESET")}},
      {"door restoring",
       with(ControllerRecovery::doorOpen, ControllerState::door, SafetyDoorPhase::restoring),
       "The door is closed and the controller is restoring",
       {QStringLiteral("STOP & RESET")}},
      {"none", with(ControllerRecovery::none, ControllerState::idle), "", {}},
  };
  for (const Case& c : cases) {
    const QString sentence = recoverySentence(c.in);
    // Every string starts with the empty string, so a row that expects no sentence has to be
    // checked for emptiness instead.
    if (*c.sentenceStart == '\0') EXPECT_TRUE(sentence.isEmpty()) << c.name;
    else EXPECT_TRUE(sentence.startsWith(QLatin1String(c.sentenceStart))) << c.name;
    std::vector<QString> labels;
    for (const RecoveryButton& b : recoveryButtons(c.in)) labels.push_back(b.label);
    EXPECT_EQ(labels, c.labels) << c.name;
  }
  RecoveryInputs locked = with(ControllerRecovery::alarm, ControllerState::alarm);
  // With every permission off the alarm buttons are still listed but disabled, STOP & RESET
  // included.
  locked.canHome = false;
  locked.canUnlock = false;
  locked.canSendManualCommands = false;
  for (const RecoveryButton& b : recoveryButtons(locked)) EXPECT_FALSE(b.enabled) << b.label.toStdString();
  RecoveryInputs resumable = with(ControllerRecovery::holdResumable, ControllerState::hold);
  resumable.canSendManualCommands = false;
  // Resuming does not depend on the right to send manual commands, since a held job has to be able
  // to go on without it.
  EXPECT_TRUE(recoveryButtons(resumable).front().enabled);
}

TEST(MachineScreenJog, KeysActOnPressesOnlyAndMostOnlyInIdle) {
  struct Case {
    const char* name;
    JogKeyEvent event;
    bool keyboardJog;
    bool connected;
    ControllerState state;
    JogKeyAction action;
  };
  // The default action does nothing, which leaves the key to whoever handles it next.
  const JogKeyAction pass;
  const auto jog = [](const char* axis, double d) {
    return JogKeyAction{JogKeyAction::jog, QString::fromLatin1(axis), d};
  };
  const auto step = [](double s) {
    JogKeyAction a{JogKeyAction::setStep};
    a.step = s;
    return a;
  };
  const JogKeyAction cancel{JogKeyAction::cancelJog};
  const ControllerState idle = ControllerState::idle;
  const ControllerState alarm = ControllerState::alarm;
  // After the key, an event tells whether it is a press, a repeat and a keypad key. Arrows and
  // page keys move one axis by the current step, and the digits 1 to 4 of the main row choose a
  // step, both only in Idle. Space and Escape cancel in an alarm too, but like the others need a
  // connection. Repeats, releases and keypad digits are passed over, so holding a key down does
  // not queue up jogs.
  const Case cases[] = {
      {"up", {Qt::Key_Up}, true, true, idle, jog("Y", 0.1)},
      {"down", {Qt::Key_Down}, true, true, idle, jog("Y", -0.1)},
      {"right", {Qt::Key_Right}, true, true, idle, jog("X", 0.1)},
      {"left", {Qt::Key_Left}, true, true, idle, jog("X", -0.1)},
      {"page up", {Qt::Key_PageUp}, true, true, idle, jog("Z", 0.1)},
      {"page down", {Qt::Key_PageDown}, true, true, idle, jog("Z", -0.1)},
      {"repeat", {Qt::Key_Up, true, true}, true, true, idle, pass},
      {"release", {Qt::Key_Up, false}, true, true, idle, pass},
      {"switch off", {Qt::Key_Up}, false, true, idle, pass},
      {"space in alarm", {Qt::Key_Space}, true, true, alarm, cancel},
      {"escape in alarm", {Qt::Key_Escape}, true, true, alarm, cancel},
      {"arrow in alarm", {Qt::Key_Up}, true, true, alarm, pass},
      {"digit in alarm", {Qt::Key_3}, true, true, alarm, pass},
      {"space disconnected", {Qt::Key_Space}, true, false, idle, pass},
      {"3 main row", {Qt::Key_3}, true, true, idle, step(1.0)},
      {"1 main row", {Qt::Key_1}, true, true, idle, step(0.01)},
      {"4 main row", {Qt::Key_4}, true, true, idle, step(10.0)},
      {"3 keypad", {Qt::Key_3, true, false, true}, true, true, idle, pass},
      {"5", {Qt::Key_5}, true, true, idle, pass},
      {"letter", {Qt::Key_A}, true, true, idle, pass},
  };
  for (const Case& c : cases) {
    // The last argument is the current step: 0.1 here, which is where the distances of plus or
    // minus 0.1 in the table come from.
    EXPECT_EQ(jogKeyAction(c.event, c.keyboardJog, c.connected, c.state, 0.1), c.action) << c.name;
  }
}

TEST(MachineScreenJog, StepTextsHintsAndDialogMessages) {
  // At least one decimal is shown and a second only where it is needed, so 1 reads 1.0 and 0.01
  // stays whole.
  EXPECT_EQ(stepText(0.01), QStringLiteral("0.01mm"));
  EXPECT_EQ(stepText(0.1), QStringLiteral("0.1mm"));
  EXPECT_EQ(stepText(1.0), QStringLiteral("1.0mm"));
  EXPECT_EQ(stepText(10.0), QStringLiteral("10.0mm"));
  EXPECT_EQ(jogHint(true), QStringLiteral("Arrows: X/Y \u2022 PgUp/PgDn: Z \u2022 1-4: Step \u2022 Space/Esc: Stop"));
  struct Case {
    const char* text;
    bool positive;
    const char* message;
    const char* single;
  };
  // The flag marks a field that must be above zero, such as a feed. A coordinate may be negative,
  // so -100 passes without the flag and fails with it, and 0 fails as well because the limit is
  // strict. Text that is no number is reported before the sign is looked at. The single axis
  // dialog shortens both messages to one word.
  const Case cases[] = {
      {" 40 ", false, "", ""},
      {"1e2", false, "", ""},
      {"-100", false, "", ""},
      {"-12.5", false, "", ""},
      {"abc", false, "Enter a valid number", "Invalid"},
      {"", false, "Enter a valid number", "Invalid"},
      {"Infinity", false, "Enter a valid number", "Invalid"},
      {"0", true, "Must be greater than zero", "Invalid"},
      {"-100", true, "Must be greater than zero", "Invalid"},
      {"750", true, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jogTargetMessage(QString::fromLatin1(c.text), c.positive), QLatin1String(c.message)) << c.text;
    EXPECT_EQ(singleAxisMessage(QString::fromLatin1(c.text), c.positive), QLatin1String(c.single)) << c.text;
  }
  EXPECT_EQ(singleAxisTitle(QStringLiteral("Z")), QStringLiteral("Jog Z Axis to Work Coordinate"));
}

TEST(MachineScreenDro, ReadoutTexts) {
  // A work position and a machine position have three decimals and the offset has two, each
  // rounded by the rules tested at the top: 12.3456 becomes 12.35.
  EXPECT_EQ(positionText(-0.0004), QStringLiteral("-0.000"));
  EXPECT_EQ(offsetText(12.3456), QStringLiteral("WCO: 12.35"));
  EXPECT_EQ(machineText(-1.5), QStringLiteral("MACH: -1.500"));
  EXPECT_EQ(feedText(1234.6), QStringLiteral("1235 mm/m"));
  EXPECT_EQ(overrideBadge(120), QStringLiteral("120%"));
  EXPECT_EQ(spindleText(12000), QStringLiteral("12000 RPM"));
  EXPECT_EQ(pinsText(QStringLiteral("XZ")), QStringLiteral("ACTIVE PINS: XZ"));
  EXPECT_EQ(consoleLinesTag(3), QStringLiteral("3 LINES"));
  // The flag marks a line with the arrow, here the command $H; the reply stands without one.
  EXPECT_EQ(consoleRowText({QStringLiteral("$H"), true}), QStringLiteral("\u203a $H"));
  EXPECT_EQ(consoleRowText({QStringLiteral("ok"), false}), QStringLiteral("ok"));
}

}  // namespace
}  // namespace carvolane::app::machine_screen
