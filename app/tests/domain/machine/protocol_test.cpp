/*
 * Checks the machine layer from raw controller bytes up to the state of the link. Bytes handed to
 * the parser's add() are cut into lines and come back as a variant of message types, while
 * parseLine() classifies one line that is already cut. The parser keeps a running snapshot that
 * status and modal reports update, so the order of calls on one parser matters and independent
 * cases build a new one. Explanations of alarm and error codes and the link's phase transitions
 * are plain functions, checked row by row against tables.
 */
#include "domain/machine/controller_codes.hpp"
#include "domain/machine/grbl_protocol_parser.hpp"
#include "domain/machine/link_phase.hpp"
#include "domain/machine/machine_models.hpp"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace carvolane::machine {
namespace {

// ---- snapshot state words -------------------------------------------------------

struct StateCase {
  // State text as it stands in the snapshot, optionally with a colon and a sub-state.
  const char* state;
  ControllerState parsed;
  // The number after the colon. It is empty both when there is no colon and when the part after it
  // is not a number, as in "Door:x".
  std::optional<int> subState;
  // True while the axes may still be moving. Hold:1 counts because the machine is still slowing
  // down, whereas Hold:0 has come to rest.
  bool motion;
  // Set for door states alone. A bare "Door" or an unreadable sub-state reads as open, so missing
  // detail is never taken for ready.
  std::optional<SafetyDoorPhase> door;
};

class SnapshotState : public testing::TestWithParam<StateCase> {};

// The snapshot stores just the text. All four answers are derived from it on request, so setting
// state is enough to drive them.
TEST_P(SnapshotState, DerivesFromTheStateWord) {
  const StateCase& c = GetParam();
  MachineSnapshot s;
  s.state = QString::fromLatin1(c.state);
  EXPECT_EQ(s.controllerState(), c.parsed);
  EXPECT_EQ(s.subState(), c.subState);
  EXPECT_EQ(s.isMotionActive(), c.motion);
  EXPECT_EQ(s.doorPhase(), c.door);
}

// " alarm " shows that the state word is trimmed and matched without regard to case, unlike the
// line prefixes tested further down. "Tool" and the empty word both map to unknown and count as
// not moving.
INSTANTIATE_TEST_SUITE_P(
    Words, SnapshotState,
    testing::Values(StateCase{"Idle", ControllerState::idle, std::nullopt, false, std::nullopt},
                    StateCase{" alarm ", ControllerState::alarm, std::nullopt, false, std::nullopt},
                    StateCase{"Hold", ControllerState::hold, std::nullopt, false, std::nullopt},
                    StateCase{"Hold:0", ControllerState::hold, 0, false, std::nullopt},
                    StateCase{"Hold:1", ControllerState::hold, 1, true, std::nullopt},
                    StateCase{"Door", ControllerState::door, std::nullopt, false, SafetyDoorPhase::open},
                    StateCase{"Door:0", ControllerState::door, 0, false, SafetyDoorPhase::ready},
                    StateCase{"Door:1", ControllerState::door, 1, false, SafetyDoorPhase::open},
                    StateCase{"Door:2", ControllerState::door, 2, true, SafetyDoorPhase::parking},
                    StateCase{"Door:3", ControllerState::door, 3, true, SafetyDoorPhase::restoring},
                    StateCase{"Door:x", ControllerState::door, std::nullopt, false, SafetyDoorPhase::open},
                    StateCase{"Jog", ControllerState::jog, std::nullopt, true, std::nullopt},
                    StateCase{"Run", ControllerState::run, std::nullopt, true, std::nullopt},
                    StateCase{"Tool", ControllerState::unknown, std::nullopt, false, std::nullopt},
                    StateCase{"", ControllerState::unknown, std::nullopt, false, std::nullopt}));

// Subtraction works axis by axis, so z is 3 - (-1) = 4.
TEST(MachineModels, ValueNamesAndTextForms) {
  EXPECT_EQ(valueName(ControllerKind::fluidNc), QStringLiteral("fluidNc"));
  EXPECT_EQ(textForm(MachineRunState::running), QStringLiteral("MachineRunState.running"));
  EXPECT_EQ(valueName(ControllerRecovery::holdNeedsReset), QStringLiteral("holdNeedsReset"));
  EXPECT_EQ((AxisPosition{1, 2, 3} - AxisPosition{0.5, 2, -1}), (AxisPosition{0.5, 0, 4}));
}

// ---- splitting the stream ---------------------------------------------------------

int count(const std::vector<GrblMessage>& messages) { return static_cast<int>(messages.size()); }

// CR, LF and CRLF each end a line, and the empty lines between them produce no message. A piece
// without a terminator stays buffered, so "o" followed by "k\n" gives one acknowledgement.
TEST(GrblParserStream, TerminatorsAndSplitLines) {
  GrblProtocolParser p;
  const auto two = p.add("ok\r\nok\r\n");
  ASSERT_EQ(count(two), 2);
  EXPECT_TRUE(std::holds_alternative<GrblAcknowledgement>(two[0]));
  EXPECT_EQ(count(p.add("\r\n\n\r\r")), 0);
  EXPECT_EQ(count(p.add("o")), 0);
  const auto joined = p.add("k\n");
  ASSERT_EQ(count(joined), 1);
  EXPECT_TRUE(std::holds_alternative<GrblAcknowledgement>(joined[0]));
  // A CR ending one chunk and an LF starting the next make no empty message.
  EXPECT_EQ(count(p.add("ok\r")), 1);
  EXPECT_EQ(count(p.add("\nok\n")), 1);
}

// Bytes 0xB5 and 0xFF are not valid UTF-8 here. Latin-1 maps each byte to the code point of the
// same value, so nothing is replaced or lost.
TEST(GrblParserStream, Latin1BytesSurvive) {
  GrblProtocolParser p;
  const auto m = p.add(QByteArray("[MSG:\xb5\xff]\n"));
  ASSERT_EQ(count(m), 1);
  EXPECT_EQ(std::get<GrblText>(m[0]).text, QString::fromLatin1("[MSG:\xb5\xff]"));
}

// A stream that never sends a terminator must not grow the buffer without bound. The start of the
// line is kept up to the cap and the remainder is counted as discarded.
TEST(GrblParserStream, LineWithoutEndIsCappedAndTheRestDropped) {
  GrblProtocolParser p;
  EXPECT_EQ(count(p.add(QByteArray(3000, 'x'))), 0);
  EXPECT_EQ(count(p.add(QByteArray(2000, 'y'))), 0);
  EXPECT_EQ(p.buffer().size(), GrblProtocolParser::kMaxPartialLine);
  // Reading the discard counts also resets them, which is why the later call can report zero lines
  // for the same overlong line.
  const auto cut = p.takeDiscarded();
  EXPECT_EQ(cut.bytes, 5000 - GrblProtocolParser::kMaxPartialLine);
  EXPECT_EQ(cut.lines, 1);
  // More noise on the same line counts as dropped, not as a second cut line.
  p.add(QByteArray(100, 'z'));
  EXPECT_EQ(p.takeDiscarded().lines, 0);
  // The terminator finally releases the capped start as one text message and ends the dropping, so
  // the "ok" after it is read normally.
  const auto m = p.add("\nok\n");
  ASSERT_EQ(count(m), 2);
  EXPECT_EQ(std::get<GrblText>(m[0]).text.size(), GrblProtocolParser::kMaxPartialLine);
  EXPECT_TRUE(std::holds_alternative<GrblAcknowledgement>(m[1]));
  EXPECT_TRUE(p.buffer().isEmpty());
}

// A real session's bytes (see fixtures/README.md), whatever the chunks the
// port hands over: the same messages, every reply a reply, and only the one
// report the simulator broke dropped as garbled, both its pieces.
TEST(GrblParserStream, ARecordedSessionReadsTheSameInAnyChunks) {
  QFile file(QString::fromUtf8(CARVOLANE_MACHINE_FIXTURES) + QStringLiteral("/grbl-sim-unlock-and-jog.log"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // Guards against an empty or truncated fixture, with which comparing the chunked runs would
  // prove very little.
  ASSERT_GT(bytes.size(), 5000);
  // Turns each message into one string so that two runs can be compared as lists and a mismatch
  // prints readably.
  const auto describe = [](const std::vector<GrblMessage>& messages) {
    QStringList out;
    for (const GrblMessage& m : messages) {
      std::visit(
          [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The generic lambda is compiled for every alternative of the variant, so a message
            // type without a branch of its own must have a text member for the last branch.
            if constexpr (std::is_same_v<T, GrblAcknowledgement>) {
              out << QStringLiteral("ok");
            } else if constexpr (std::is_same_v<T, GrblStatus>) {
              const AxisPosition& p = v.snapshot.machinePosition;
              out << QStringLiteral("status %1 %2,%3,%4").arg(v.snapshot.state).arg(p.x).arg(p.y).arg(p.z);
            } else if constexpr (std::is_same_v<T, GrblGarbled>) {
              out << QStringLiteral("garbled ") + v.text;
            } else {
              out << QStringLiteral("text ") + v.text;
            }
          },
          m);
    }
    return out;
  };
  GrblProtocolParser whole;
  // The whole recording in a single call is the reference that the chunked runs are compared with.
  const QStringList once = describe(whole.add(bytes));
  EXPECT_EQ(once.count(QStringLiteral("ok")), 7);  // $I twice, $X, $$ and three jogs
  EXPECT_EQ(once.filter(QRegularExpression(QStringLiteral("^status "))).size(), 102);
  EXPECT_EQ(once.filter(QRegularExpression(QStringLiteral("^garbled "))),
            (QStringList{QStringLiteral("garbled <Alar"),
                         QStringLiteral("garbled <|MPos:0.000,0.000,0.000|FS:0,0|Pn:PXYZRHS|WCO:0.000,0.000,0.000>")}));
  EXPECT_TRUE(once.contains(QStringLiteral("text [MSG:Caution: Unlocked]")));
  EXPECT_TRUE(once.contains(QStringLiteral("text $132=200.000")));
  // QString::arg prints a double without trailing zeros, so a position of 1.000 appears as 1.
  EXPECT_EQ(once.last(), QStringLiteral("status Idle 1,1,1"));
  // Size 1 splits every CRLF pair and every report. The odd sizes shift the cut through the lines,
  // and 1000 puts many lines into one chunk.
  for (const int size : {1, 2, 3, 5, 7, 13, 64, 127, 1000}) {
    SCOPED_TRACE(size);
    GrblProtocolParser p;
    std::vector<GrblMessage> messages;
    // mid() returns a shorter piece at the end, so the last chunk needs no special handling.
    for (qsizetype at = 0; at < bytes.size(); at += size) {
      for (GrblMessage& m : p.add(bytes.mid(at, size))) messages.push_back(std::move(m));
    }
    EXPECT_EQ(describe(messages), once);
    // No line reached the length cap, so no chunk size made the parser cut one.
    EXPECT_EQ(p.takeDiscarded().lines, 0);
  }
}

// ---- classifying lines ---------------------------------------------------------

TEST(GrblParserLines, KindsAreCaseSensitive) {
  GrblProtocolParser p;
  EXPECT_TRUE(std::holds_alternative<GrblAcknowledgement>(p.parseLine("ok")));
  EXPECT_TRUE(std::holds_alternative<GrblError>(p.parseLine("error:22")));
  EXPECT_TRUE(std::holds_alternative<GrblAlarm>(p.parseLine("ALARM:1")));
  for (const char* text : {"OK", "Error:22", "alarm:1", "<Idle|MPos:0,0,0", "[GC:G0 M3"}) {
    EXPECT_TRUE(std::holds_alternative<GrblText>(p.parseLine(QString::fromLatin1(text)))) << text;
  }
}

TEST(GrblParserLines, ModalStateReport) {
  GrblProtocolParser p;
  // M3 means clockwise and M8 flood. Mist stays off because the report has no M7.
  const auto on = std::get<GrblModalState>(p.parseLine("[GC:G0 G54 G17 G21 G90 G94 M3 M8 T0 F0 S1000]"));
  EXPECT_EQ(on.spindleState, SpindleState::cw);
  EXPECT_TRUE(on.floodCoolant);
  EXPECT_FALSE(on.mistCoolant);
  // The modal report also updates the parser's running snapshot, not just the message it returns.
  EXPECT_EQ(p.lastSnapshot().spindleState, SpindleState::cw);
  // M5 stops the spindle and M9 clears both coolants, so values from the earlier report must not
  // linger.
  const auto off = std::get<GrblModalState>(p.parseLine("[GC:G0 G54 M5 M9]"));
  EXPECT_EQ(off.spindleState, SpindleState::off);
  EXPECT_FALSE(off.floodCoolant);
  EXPECT_FALSE(off.mistCoolant);
}

// Parses one status line and returns a copy of the merged snapshot. If the line is not taken as a
// status report, std::get throws and the test fails. The parser remembers what it read, so
// successive calls build on each other.
MachineSnapshot status(GrblProtocolParser& p, const char* line) {
  return std::get<GrblStatus>(p.parseLine(QString::fromLatin1(line))).snapshot;
}

TEST(GrblParserStatus, PositionsFromMachineOrWorkAndOffset) {
  GrblProtocolParser p;
  // Work position is machine position minus offset: z is 3 - (-10) = 13.
  auto s = status(p, "<Idle|MPos:1.000,2.000,3.000|FS:0,0|WCO:0.000,0.000,-10.000>");
  EXPECT_EQ(s.workPosition, (AxisPosition{1, 2, 13}));
  EXPECT_EQ(s.workOffset, (AxisPosition{0, 0, -10}));
  // This report has no offset, so the remembered one applies the other way round: machine z is 5 +
  // (-10) = -5.
  s = status(p, "<Idle|WPos:5.000,5.000,5.000|FS:0,0>");
  EXPECT_EQ(s.machinePosition, (AxisPosition{5, 5, -5}));

  // A second parser is needed because the first still holds the -10 offset. With no offset seen
  // yet, work and machine positions are equal.
  GrblProtocolParser fresh;
  EXPECT_EQ(status(fresh, "<Idle|WPos:5,5,5>").machinePosition, (AxisPosition{5, 5, 5}));
  // Rotary axes past the third are ignored.
  EXPECT_EQ(status(fresh, "<Idle|MPos:1,2,3,4,5>").machinePosition, (AxisPosition{1, 2, 3}));
}

// No controller reports these: the axes keep their last known values and the
// snapshot says the position is unknown until a report reads whole again.
TEST(GrblParserStatus, NonFiniteOrAbsurdValuesMarkThePositionUnknown) {
  // Each line spoils a single value, so every axis and each of the three position fields is
  // covered at least once.
  for (const char* line :
       {"<Idle|MPos:nan,20,30|FS:0,0>", "<Idle|MPos:10,inf,30|FS:0,0>", "<Idle|MPos:10,20,-inf|FS:0,0>",
        "<Idle|MPos:1e308,20,30|FS:0,0>", "<Idle|WPos:10,20,1e308|FS:0,0>", "<Idle|MPos:10,20,30|WCO:NaN,0,0>"}) {
    SCOPED_TRACE(line);
    GrblProtocolParser p;
    // A complete report first gives the parser good values to fall back on.
    EXPECT_TRUE(status(p, "<Idle|MPos:10,20,30|FS:100,0|WCO:0,0,0>").positionKnown);
    const MachineSnapshot s = status(p, line);
    EXPECT_FALSE(s.positionKnown);
    for (const AxisPosition& a : {s.machinePosition, s.workPosition, s.workOffset}) {
      EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z));
      // 1e308 is finite and would pass the isfinite check, so the size is limited too. The good
      // values add up to 60 at most.
      EXPECT_LT(std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z), 1e6);
    }
    // One readable position is enough to recover. The offset need not be sent again, even after a
    // NaN offset.
    EXPECT_TRUE(status(p, "<Idle|MPos:1,2,3|FS:0,0>").positionKnown);
  }
  GrblProtocolParser p;
  status(p, "<Idle|MPos:0,0,0|FS:100,2000>");
  // Feed and speed follow the same rule as the axes: an unusable number leaves the previous one in
  // place.
  const MachineSnapshot s = status(p, "<Idle|MPos:0,0,0|FS:nan,1e308>");
  EXPECT_EQ(s.feedRate, 100);
  EXPECT_EQ(s.spindleSpeed, 2000);
}

TEST(GrblParserStatus, GarbledOrMissingPartsKeepTheLastValue) {
  GrblProtocolParser p;
  status(p, "<Idle|MPos:10,20,30|WCO:1,2,-40>");
  // A garbled offset must not reach the travel check as zero.
  auto s = status(p, "<Idle|MPos:10,20,30|WCO:1,2,-4#.0>");
  EXPECT_EQ(s.workOffset, (AxisPosition{1, 2, -40}));
  // Worked from the kept offset: 10 - 1 = 9, 20 - 2 = 18 and 30 - (-40) = 70. A zeroed offset
  // would have given 30 for z.
  EXPECT_EQ(s.workPosition, (AxisPosition{9, 18, 70}));
  // With two numbers, x and y are updated and z keeps its last value of 30.
  s = status(p, "<Idle|MPos:11,21>");
  EXPECT_EQ(s.machinePosition, (AxisPosition{11, 21, 30}));
}

// A report always opens with its state word; one whose opening bytes were
// lost on the line (the simulator and electrical noise both do it) is no
// report: taken as one it would blank the state and, in an alarm, the
// alarm's explanation with it.
TEST(GrblParserStatus, AReportWithoutItsStateWordIsGarbled) {
  // The flag says whether the line counts as a report. A word the snapshot maps to unknown, such
  // as Tool, still qualifies, but a number or a bare sub-state in its place does not.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"<|MPos:0.000,0.000,0.000|FS:0,0|Pn:PXYZRHS|WCO:0.000,0.000,0.000>", false},
      {"<0.000,0.000|FS:0,0>", false},
      {"<:1|MPos:0,0,0>", false},
      {"<>", false},
      {"<Idle|MPos:1.000,2.000,3.000|FS:0,0>", true},
      {"<Hold:1|MPos:0,0,0>", true},
      {"<Door:3|MPos:0,0,0>", true},
      {"<Tool|MPos:0,0,0|FS:0,0>", true},  // grblHAL's tool change
      {"<Idle>", true},
  };
  for (const auto& [line, report] : cases) {
    SCOPED_TRACE(line);
    GrblProtocolParser p;
    const auto m = p.add(QByteArray(line) + "\r\n");
    ASSERT_EQ(count(m), 1);
    EXPECT_EQ(std::holds_alternative<GrblStatus>(m[0]), report);
    if (!report) {
      ASSERT_TRUE(std::holds_alternative<GrblGarbled>(m[0]));
      // The garbled message carries the full line without its terminator, so the text can still be
      // shown or logged.
      EXPECT_EQ(std::get<GrblGarbled>(m[0]).text, QString::fromLatin1(line));
    }
  }
}

TEST(GrblParserStatus, OverridesAndAccessories) {
  GrblProtocolParser p;
  // Everything is switched on beforehand, so the next report has something to clear.
  p.setAccessoryState(true, true, SpindleState::cw);
  // An Ov field without an A field means that all accessories are off, so the spindle and both
  // coolants are cleared.
  auto s = status(p, "<Run|MPos:0,0,0|FS:500,8000|Ov:110,50,90>");
  EXPECT_EQ(s.feedOverride, 110);
  EXPECT_EQ(s.rapidOverride, 50);
  EXPECT_EQ(s.spindleOverride, 90);
  EXPECT_EQ(s.spindleState, SpindleState::off);
  EXPECT_FALSE(s.floodCoolant);
  EXPECT_FALSE(s.mistCoolant);

  // In the A field, S stands for clockwise and F for flood. Mist stays off because there is no M.
  s = status(p, "<Run|MPos:0,0,0|FS:500,8000|Ov:100,100,100|A:SF>");
  EXPECT_EQ(s.spindleState, SpindleState::cw);
  EXPECT_TRUE(s.floodCoolant);
  EXPECT_FALSE(s.mistCoolant);

  // Two numbers: neither the overrides nor the accessories change.
  s = status(p, "<Run|MPos:0,0,0|Ov:120,25>");
  EXPECT_EQ(s.feedOverride, 100);
  EXPECT_EQ(s.spindleState, SpindleState::cw);
  EXPECT_TRUE(s.floodCoolant);

  // C stands for counter-clockwise and M for mist. The first Bf number is the count of free
  // planner blocks.
  const auto report = std::get<GrblStatus>(p.parseLine("<Idle|MPos:0,0,0|Bf:15,128|WCO:0,0,0|Ov:100,100,100|A:CM>"));
  EXPECT_TRUE(report.hasOverrides);
  EXPECT_TRUE(report.hasAccessories);
  EXPECT_TRUE(report.hasWorkOffset);
  EXPECT_EQ(report.plannerBlocksAvailable, 15);
  EXPECT_EQ(report.snapshot.spindleState, SpindleState::ccw);
  EXPECT_TRUE(report.snapshot.mistCoolant);
}

TEST(GrblParserStatus, FeedSpeedAndPins) {
  GrblProtocolParser p;
  auto s = status(p, "<Idle|MPos:0,0,0|FS:800,12000|Pn:XZ>");
  EXPECT_EQ(s.feedRate, 800);
  EXPECT_EQ(s.spindleSpeed, 12000);
  EXPECT_EQ(s.pins, QStringLiteral("XZ"));
  // An unreadable feed keeps 800 while the speed beside it is still taken, so each number stands
  // alone. The missing Pn field clears the pins, unlike feed and speed, because a report leaves it
  // out when no pin is active.
  s = status(p, "<Idle|MPos:0,0,0|FS:x,9000>");
  EXPECT_EQ(s.feedRate, 800);
  EXPECT_EQ(s.spindleSpeed, 9000);
  EXPECT_TRUE(s.pins.isEmpty());
  // A single number in FS is the feed, and the speed stays at 9000. The F field below behaves the
  // same way.
  s = status(p, "<Idle|MPos:0,0,0|FS:650>");
  EXPECT_EQ(s.feedRate, 650);
  EXPECT_EQ(s.spindleSpeed, 9000);
  s = status(p, "<Idle|MPos:0,0,0|F:300>");
  EXPECT_EQ(s.feedRate, 300);
  EXPECT_EQ(s.state, QStringLiteral("Idle"));
}

// ---- alarm and error explanations -----------------------------------------------

struct CodeCase {
  const char* line;
  // Chooses between the alarm and the error lookup. The line's own prefix does not decide this, so
  // "ALARM:3" looked up as an error gives the text of error 3.
  bool alarm;
  ControllerKind kind;
  // Empty when the line must not parse as a code at all, in which case no explanation may be
  // returned either.
  std::optional<int> code;
  const char* title;
  bool rehome;
};

class ControllerCodes : public testing::TestWithParam<CodeCase> {};

TEST_P(ControllerCodes, Explains) {
  const CodeCase& c = GetParam();
  const QString line = QString::fromLatin1(c.line);
  // The controller kind matters for alarms alone, because the same alarm number can mean different
  // things on different firmware.
  const auto e = c.alarm ? explainAlarm(line, c.kind) : explainError(line);
  if (!c.code) {
    EXPECT_FALSE(e.has_value());
    EXPECT_FALSE(parseControllerCode(line).has_value());
    return;
  }
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->code, *c.code);
  EXPECT_EQ(e->title, QString::fromUtf8(c.title));
  EXPECT_EQ(e->rehomeRequired, c.rehome);
  // Codes without an entry of their own, such as error 18 and alarm 14, must still come with a
  // detail text.
  EXPECT_FALSE(e->detail.isEmpty());
}

// Spaces around the number are accepted, but trailing letters, a missing number or one too large
// for an int reject the line. Alarm 10 depends on the controller, and an unknown controller gets
// the Grbl meaning. An alarm without an entry asks for homing as a precaution, while an error
// without one does not.
INSTANTIATE_TEST_SUITE_P(
    Table, ControllerCodes,
    testing::Values(CodeCase{"error:22", false, ControllerKind::grbl, 22, "Feed rate missing", false},
                    CodeCase{"error:  22  ", false, ControllerKind::grbl, 22, "Feed rate missing", false},
                    CodeCase{"error:", false, ControllerKind::grbl, std::nullopt, "", false},
                    CodeCase{"error:22a", false, ControllerKind::grbl, std::nullopt, "", false},
                    CodeCase{"Error:22", false, ControllerKind::grbl, std::nullopt, "", false},
                    CodeCase{"error:99999999999", false, ControllerKind::grbl, std::nullopt, "", false},
                    CodeCase{"error:18", false, ControllerKind::grbl, 18, "Controller error 18", false},
                    CodeCase{"error:19", false, ControllerKind::grbl, 19, "Controller error 19", false},
                    CodeCase{"ALARM:3", false, ControllerKind::grbl, 3, "Invalid $ command", false},
                    CodeCase{"ALARM:10", true, ControllerKind::fluidNc, 10, "Spindle control fault", true},
                    CodeCase{"ALARM:10", true, ControllerKind::grbl, 10, "Homing or E-stop failure", true},
                    CodeCase{"ALARM:10", true, ControllerKind::unknown, 10, "Homing or E-stop failure", true},
                    CodeCase{"ALARM:1", true, ControllerKind::grbl, 1, "Hard limit triggered", true},
                    CodeCase{"ALARM:2", true, ControllerKind::grbl, 2, "Soft limit", false},
                    CodeCase{"ALARM:14", true, ControllerKind::grbl, 14, "Controller alarm 14", true},
                    CodeCase{"error:5", true, ControllerKind::grbl, 5, "Probe made no contact", false},
                    CodeCase{"alarm:1", true, ControllerKind::grbl, std::nullopt, "", false}));

// U+00B5 is the micro sign and U+2013 the en dash. Either would be lost if the texts were decoded
// with the wrong encoding.
TEST(ControllerCodeTexts, KeepTheirSpecialCharacters) {
  EXPECT_TRUE(explainError("error:6")->detail.contains(QChar(0x00B5)));
  EXPECT_TRUE(explainError("error:29")->detail.contains(QChar(0x2013)));
}

// ---- the link's phase ---------------------------------------------------------------

// Every event in every phase. "-" is refused: the link changes nothing. The
// refusals are the combinations separate flags let through: a discovery's end
// calling a link being opened disconnected, an older disconnect's end closing
// the link a newer connect made, a banner taken as a reset's own long after
// its wait.
struct PhaseRow {
  // The phase the link is in before each event. Every event is tried from here separately, so a
  // row is not a sequence.
  LinkPhase from;
  // discoveryStarted, discoveryEnded, connectStarted, portOpened,
  // controllerIdentified, resetWritten, bannerSeen, resetWaitEnded,
  // connectFailed, linkLost, closeStarted, closeEnded
  std::array<const char*, 12> next;
};

// The order must match the columns of PhaseRow::next, since both are read with the same index. A
// new event needs an entry here and a name in every row, because a column left out would be a null
// pointer.
constexpr std::array kEvents{LinkEvent::discoveryStarted, LinkEvent::discoveryEnded,       LinkEvent::connectStarted,
                             LinkEvent::portOpened,       LinkEvent::controllerIdentified, LinkEvent::resetWritten,
                             LinkEvent::bannerSeen,       LinkEvent::resetWaitEnded,       LinkEvent::connectFailed,
                             LinkEvent::linkLost,         LinkEvent::closeStarted,         LinkEvent::closeEnded};

// Turns a table cell into the expected result. A misspelled phase makes at() throw, so it cannot
// pass for a refusal.
std::optional<LinkPhase> phaseNamed(const std::string& name) {
  static const std::map<std::string, LinkPhase> names{{"closed", LinkPhase::closed},
                                                      {"discovering", LinkPhase::discovering},
                                                      {"opening", LinkPhase::opening},
                                                      {"identifying", LinkPhase::identifying},
                                                      {"identifyingAfterReset", LinkPhase::identifyingAfterReset},
                                                      {"ready", LinkPhase::ready},
                                                      {"resetting", LinkPhase::resetting},
                                                      {"closing", LinkPhase::closing},
                                                      {"failed", LinkPhase::failed}};
  if (name == "-") return std::nullopt;
  return names.at(name);
}

class LinkPhases : public testing::TestWithParam<PhaseRow> {};

TEST_P(LinkPhases, EachEventLeadsToItsPhaseOrIsRefused) {
  const PhaseRow& row = GetParam();
  for (std::size_t i = 0; i < kEvents.size(); ++i) {
    // A refused event gives an empty optional, which equals the "-" cell. The number printed on
    // failure is the zero-based position in kEvents.
    EXPECT_EQ(linkPhaseAfter(row.from, kEvents[i]), phaseNamed(row.next[i])) << "event " << i;
  }
}

// A reset written while identifying is remembered: once the controller is identified the link goes
// to resetting, and the banner or the end of the wait then makes it ready. Closing accepts nothing
// but its own two events, so a link lost meanwhile does not turn into a failure. From failed, a
// new connect is refused until a discovery or a close has led back to closed.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkPhases,
    testing::Values(
        PhaseRow{LinkPhase::closed, {"discovering", "-", "opening", "-", "-", "-", "-", "-", "failed", "-", "-", "-"}},
        PhaseRow{LinkPhase::discovering,
                 {"discovering", "closed", "-", "-", "-", "-", "-", "-", "failed", "-", "closing", "-"}},
        PhaseRow{LinkPhase::opening,
                 {"-", "-", "opening", "identifying", "-", "-", "-", "-", "failed", "failed", "closing", "-"}},
        PhaseRow{LinkPhase::identifying,
                 {"-", "-", "-", "-", "ready", "identifyingAfterReset", "identifying", "-", "failed", "failed",
                  "closing", "-"}},
        PhaseRow{LinkPhase::identifyingAfterReset,
                 {"-", "-", "-", "-", "resetting", "identifyingAfterReset", "identifying", "identifying", "failed",
                  "failed", "closing", "-"}},
        PhaseRow{LinkPhase::ready,
                 {"-", "-", "-", "-", "-", "resetting", "ready", "-", "failed", "failed", "closing", "-"}},
        PhaseRow{LinkPhase::resetting,
                 {"-", "-", "-", "-", "-", "resetting", "ready", "ready", "failed", "failed", "closing", "-"}},
        PhaseRow{LinkPhase::closing, {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "closing", "closed"}},
        PhaseRow{LinkPhase::failed,
                 {"discovering", "-", "-", "-", "-", "-", "-", "-", "failed", "-", "closing", "-"}}));

TEST(LinkPhaseStates, TheScreensSeeTheConnectionState) {
  using S = MachineConnectionState;
  // Several phases share one visible state. Resetting still shows as connected, so a reset does
  // not look like a lost connection, and both identifying phases show as connecting until the
  // controller is known.
  const std::vector<std::pair<LinkPhase, S>> cases{{LinkPhase::closed, S::disconnected},
                                                   {LinkPhase::discovering, S::discovering},
                                                   {LinkPhase::opening, S::connecting},
                                                   {LinkPhase::identifying, S::connecting},
                                                   {LinkPhase::identifyingAfterReset, S::connecting},
                                                   {LinkPhase::ready, S::connected},
                                                   {LinkPhase::resetting, S::connected},
                                                   {LinkPhase::closing, S::disconnecting},
                                                   {LinkPhase::failed, S::error}};
  for (const auto& [phase, state] : cases) EXPECT_EQ(connectionStateOf(phase), state) << static_cast<int>(phase);
}

}  // namespace
}  // namespace carvolane::machine
