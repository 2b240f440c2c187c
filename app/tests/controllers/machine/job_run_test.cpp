// Jobs on the machine controller over a real pseudo-terminal against the GRBL
// 1.1 responder (and the loopback FluidNC for runs from controller storage):
// the bytes in flight at the far side, replies, completion, holds, restarts
// and the manual commands' exact texts.

#include "domain/machine/gcode_validator.hpp"
#include "domain/machine/transports/desktop_serial_transport.hpp"
#include "support/fluidnc_loopback.hpp"
#include "support/grbl_pty_responder.hpp"
#include "support/machine_test_rig.hpp"

#include <QFile>

#include <gtest/gtest.h>

namespace carvolane::machine::testing {
namespace {

bool consoleHas(const MachineController& c, const QString& text) {
  return std::any_of(c.link().console().begin(), c.link().console().end(),
                     [&](const ConsoleEntry& e) { return e.text == text; });
}

QString block(int textLength) { return QStringLiteral("G1 F1 X1.") + QString(textLength - 9, QLatin1Char('0')); }

struct Link {
  MachineTestRig rig;
  GrblPtyResponder far;
  explicit Link(GrblPtyResponder::Firmware firmware = GrblPtyResponder::Firmware::grbl) : far(firmware) {}
  MachineController& c() { return *rig.controller; }

  void connect(const QString& path = {}) {
    const QString device = path.isEmpty() ? far.devicePath() : path;
    run(c().link().connectSerial(DesktopSerialTransport::endpointFor(device, QStringLiteral("responder"))));
    ASSERT_EQ(c().link().connectionState(), MachineConnectionState::connected);
    ASSERT_TRUE(settle([&] { return c().link().linesInFlight() == 0; }));
    poll();
    ASSERT_TRUE(settle([&] { return c().link().snapshot().isIdle(); }));
  }
  // One status poll, and time for its report to arrive.
  void poll() {
    const int before = far.statusQueriesReceived();
    rig.clock->advance(MachineController::kPollPeriodMs);
    settle([&] { return far.statusQueriesReceived() > before; });
    settle([&] { return far.allDelivered(*rig.bytesRead); });
  }
  void load(const QString& text, bool generated = false, const QString& name = QStringLiteral("job.nc")) {
    if (generated) {
      run(c().runner().loadGeneratedJobInBackground(text, name));
    } else {
      run(c().runner().loadImportedJobInBackground(text.toUtf8(), name));
    }
  }
  QStringList jobLines() const {
    QStringList lines = far.lines();
    lines.removeAll(QStringLiteral("$I"));
    return lines;
  }
  // Polls until the run leaves running, as the screen would see it.
  void finish(int boundPolls = 2000) {
    for (int i = 0; i < boundPolls && c().runner().runState() == MachineRunState::running; ++i) {
      settle([&] { return c().link().linesInFlight() == 0; }, 200);
      poll();
    }
  }
};

// ---- flow control ------------------------------------------------------------------

TEST(JobStreaming, BudgetOf127BytesAtTheFarSide) {
  Link link;
  link.connect();
  link.load(QStringList{block(49), block(49), block(39)}.join(QLatin1Char('\n')));
  ASSERT_EQ(link.c().runner().runState(), MachineRunState::ready);
  link.far.setManualAnswers(true);
  run(link.c().runner().startStreaming());
  ASSERT_TRUE(settle([&] { return link.far.waitingLines() == 2; }));
  drain();
  EXPECT_EQ(link.far.waitingLines(), 2);
  EXPECT_EQ(link.c().link().bytesInFlight(), 100);
  EXPECT_EQ(link.far.received().size() - 3 /* $I */, 100 + link.far.realtimeBytes().size());
  ASSERT_TRUE(link.far.answerNext());
  ASSERT_TRUE(settle([&] { return link.far.waitingLines() == 2 && link.c().link().bytesInFlight() == 90; }));
  while (link.far.answerNext()) drain(10);
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0; }));
  // The last "ok" does not end the run; the next Idle report does.
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::running);
  EXPECT_EQ(link.c().runner().acknowledgedBlocks(), 3);
  link.poll();
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed);
  EXPECT_DOUBLE_EQ(link.c().runner().jobProgress(), 1.0);
  ASSERT_EQ(link.rig.recorded->completed.size(), 1u);
  EXPECT_EQ(link.rig.recorded->completed[0].name, QStringLiteral("job.nc"));
  EXPECT_EQ(link.rig.recorded->completedJobCount, 1);
  EXPECT_EQ(link.rig.recorded->wakeLock.back(), false);
  EXPECT_LE(link.far.mostHeldUnanswered(), 127);
}

TEST(JobStreaming, A127ByteBlockGoesAlone) {
  Link link;
  link.connect();
  link.load(QStringList{block(9), block(126), block(9)}.join(QLatin1Char('\n')));
  link.far.setManualAnswers(true);
  run(link.c().runner().startStreaming());
  ASSERT_TRUE(settle([&] { return link.far.waitingLines() == 1; }));
  drain();
  EXPECT_EQ(link.far.waitingLines(), 1);
  link.far.answerNext();
  ASSERT_TRUE(settle([&] { return link.c().link().bytesInFlight() == 127; }));
  drain();
  EXPECT_EQ(link.far.waitingLines(), 1);
  link.far.answerNext();
  ASSERT_TRUE(settle([&] { return link.c().link().bytesInFlight() == 10; }));
}

// ---- replies ----------------------------------------------------------------------------

TEST(JobStreaming, ErrorReplyFailsTheRunWithItsLineAndHolds) {
  Link link;
  link.connect();
  QStringList lines;
  for (int i = 1; i <= 20; ++i) lines << (i == 15 ? QStringLiteral("G1 X15 Y2 F100") : QStringLiteral("G0 X%1").arg(i));
  link.far.failLine(QStringLiteral("G1 X15 Y2 F100"), 22);
  link.load(lines.join(QLatin1Char('\n')));
  run(link.c().runner().startStreaming());
  ASSERT_TRUE(settle([&] { return link.c().runner().runState() == MachineRunState::error; }));
  EXPECT_EQ(
      link.c().link().errorMessage(),
      QStringLiteral("error:22 on line 15 (G1 X15 Y2 F100). Feed rate missing. A cutting move ran before any F feed "
                     "was set. Last acknowledged source line: 14. Motion was held; use Stop & reset to clear "
                     "the controller."));
  ASSERT_TRUE(settle([&] { return link.far.realtimeBytes().contains('\x21'); }));
  EXPECT_TRUE(link.c().link().holdRequiresReset());
  EXPECT_TRUE(link.c().runner().hasUnfinishedJob());
}

TEST(JobStreaming, ProgramPauseRaisesTheToolChangeNotice) {
  Link link;
  link.connect();
  // M30 and M03 open with M and a digit too; only a zero-valued word pauses.
  link.load(QStringLiteral("G21 G90\nM0\nM00 X1\nM03 S1000\nM1\nM5\nG0 X0\nM30"));
  run(link.c().runner().startStreaming());
  link.finish();
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed);
  EXPECT_EQ(link.rig.recorded->toolChanges, 2);
}

// ---- refusals and loads --------------------------------------------------------------------

TEST(JobStreaming, RefusalsBeforeARun) {
  const auto refused = [](MachineController& c) { return refusalOf(c.runner().startStreaming()); };
  Link link;
  EXPECT_EQ(refused(link.c()), stateRefusal(QStringLiteral("Connect to a machine first.")));
  link.connect();
  EXPECT_EQ(refused(link.c()), stateRefusal(QStringLiteral("Load a valid GRBL program first.")));
  link.load(QStringLiteral("$H"));
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::error);
  EXPECT_EQ(link.c().link().errorMessage(), QStringLiteral("The imported program contains blocked commands. Line 1: "
                                                           "The block is malformed or contains a non-GRBL command."));
  EXPECT_EQ(refused(link.c()), stateRefusal(QStringLiteral("Load a valid GRBL program first.")));
  link.load(QStringLiteral("G0 X1"));
  link.far.setState(QStringLiteral("Hold:0"));
  link.poll();
  EXPECT_EQ(refused(link.c()), stateRefusal(QStringLiteral("The controller must report Idle before a job can start.")));
  link.far.setState(QStringLiteral("Idle"));
  link.poll();
  link.far.setManualAnswers(true);
  run(link.c().link().sendConsoleCommand(QStringLiteral("G0 X0")));
  EXPECT_EQ(refused(link.c()),
            refusal(QStringLiteral("The controller is still answering earlier commands. Try again in a moment.")));
}

TEST(JobLoading, TheLaterLoadWinsWhicheverFinishesFirst) {
  QByteArray big;
  for (int i = 0; i < 200000; ++i) big += "G1 X1 Y2 Z-0.5 F100\n";
  for (const bool bigFirst : {true, false}) {
    Link link;
    auto first = bigFirst ? link.c().runner().loadImportedJobInBackground(big, QStringLiteral("first"))
                          : link.c().runner().loadImportedJobInBackground("G0 X1\n", QStringLiteral("first"));
    run(bigFirst ? link.c().runner().loadImportedJobInBackground("G0 X2\n", QStringLiteral("second"))
                 : link.c().runner().loadImportedJobInBackground(big, QStringLiteral("second")));
    ASSERT_TRUE(settle([&] { return first.isReady(); }, 20000));
    ASSERT_TRUE(link.c().runner().job());
    EXPECT_EQ(link.c().runner().job()->name, QStringLiteral("second"));
    EXPECT_EQ(link.c().runner().runState(), MachineRunState::ready);
  }
}

TEST(JobLoading, NotUtf8AndTheSizeLimit) {
  Link link;
  // GRBL never sees comments (they are not sent): a Latin-1 comment loads,
  // with the file's encoding named; such a byte outside a comment is refused.
  run(link.c().runner().loadImportedJobInBackground(QByteArray("G0 X1 (caf\xe9)\n"), QStringLiteral("latin1.nc")));
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::ready);
  ASSERT_TRUE(link.c().runner().job());
  EXPECT_EQ(link.c().runner().job()->issues.front().message,
            QStringLiteral("The file is not valid UTF-8 text; comments are read as raw bytes and are not sent."));
  run(link.c().runner().loadImportedJobInBackground(QByteArray("G0 X1 \xe9\n"), QStringLiteral("latin1.nc")));
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::error);
  EXPECT_EQ(link.c().link().errorMessage(),
            QStringLiteral("The imported program contains blocked commands. Line 1: Only ASCII G-code is supported."));
  run(link.c().runner().loadImportedJobInBackground(QByteArray(GcodeValidator::kMaxProgramBytes * 2 + 1, '\xff'),
                                                    QStringLiteral("huge.nc")));
  ASSERT_TRUE(link.c().runner().job());
  EXPECT_EQ(link.c().runner().job()->issues.size(), 1u);
  EXPECT_EQ(link.c().runner().job()->issues[0].message, QStringLiteral("The program exceeds the 50 MB safety limit."));
  EXPECT_EQ(link.c().link().errorMessage(), QStringLiteral("The program exceeds the 50 MB safety limit."));
  // An arc GRBL refuses is named with its line, not as a blocked command.
  run(link.c().runner().loadImportedJobInBackground(QByteArray("G21 G90\nG0 X0 Y0\nG2 X10 Y0 R0 F100\n"),
                                                    QStringLiteral("arc.nc")));
  ASSERT_TRUE(link.c().link().errorMessage());
  EXPECT_TRUE(link.c().link().errorMessage()->contains(QStringLiteral(" Line 3: ")))
      << link.c().link().errorMessage()->toStdString();
}

// ---- restarts -----------------------------------------------------------------------------------

TEST(JobRestart, PreambleThenTheBlocksAfterTheCheckpoint) {
  // Checkpoints at every XY rapid at the safe height; the one at block 40 is used.
  QStringList lines{QStringLiteral("G21 G90 G17 G54"), QStringLiteral("G0 Z5")};
  while (lines.size() < 80) {
    const int n = static_cast<int>(lines.size());
    lines << (n % 2 == 0 ? QStringLiteral("G0 X%1 Y1").arg(n) : QStringLiteral("G0 Z5"));
  }
  Link link;
  link.connect();
  link.load(lines.join(QLatin1Char('\n')));
  const auto& checkpoints = link.c().runner().restartCheckpoints();
  const auto it = std::find_if(checkpoints.begin(), checkpoints.end(),
                               [](const RestartCheckpoint& c) { return c.blockIndex == 40; });
  ASSERT_NE(it, checkpoints.end());
  const int preamble = static_cast<int>(it->preamble.size());
  EXPECT_EQ(preamble, 11);
  // A checkpoint that is not among the job's own is refused.
  RestartCheckpoint stale = *it;
  stale.sourceLine += 1;
  EXPECT_EQ(refusalOf(link.c().runner().startStreamingFrom(stale)),
            refusal(QStringLiteral("The selected restart checkpoint is no longer valid.")));

  link.far.setManualAnswers(true);
  run(link.c().runner().startStreamingFrom(*it));
  ASSERT_TRUE(settle([&] { return link.far.waitingLines() > 0; }));
  ASSERT_TRUE(link.far.answerNext());
  ASSERT_TRUE(settle([&] { return link.c().runner().acknowledgedBlocks() == 1; }));
  EXPECT_EQ(link.c().runner().lastAcknowledgedBlockIndex(), 40);
  EXPECT_DOUBLE_EQ(link.c().runner().jobProgress(), 41.0 / 80.0);
  for (int i = 1; i <= preamble; ++i) {
    ASSERT_TRUE(settle([&] { return link.far.waitingLines() > 0; }));
    link.far.answerNext();
  }
  ASSERT_TRUE(settle([&] { return link.c().runner().acknowledgedBlocks() == preamble + 1; }));
  EXPECT_EQ(link.c().runner().lastAcknowledgedBlockIndex(), 41);
  EXPECT_DOUBLE_EQ(link.c().runner().jobProgress(), 42.0 / 80.0);
  const QStringList sent = link.jobLines();
  EXPECT_EQ(sent.mid(0, preamble), it->preamble);
  EXPECT_EQ(sent.value(preamble), lines[41]);
}

// The preamble against the responder's GRBL rules, from a controller left in
// G80 by the console: every checkpoint of a program with a tool offset,
// inverse time and a spindle restarts and runs to its end.
TEST(JobRestart, EveryCheckpointRestartsOnGrblFromAnyMotionMode) {
  const QStringList lines{"G21 G90",     "G43.1 Z-2.5", "G0 Z5",      "M4 S9000", "G0 X1 Y1", "G93 G1 Z-1 F10",
                          "G0 Z5",       "G0 X2 Y2",    "G1 Z-1 F10", "G0 Z5",    "G94",      "G0 X3 Y3",
                          "G1 Z-1 F200", "G0 Z5",       "M5",         "M30"};
  Link link;
  link.connect();
  link.load(lines.join(QLatin1Char('\n')));
  const std::vector<RestartCheckpoint> checkpoints = link.c().runner().restartCheckpoints();
  ASSERT_EQ(checkpoints.size(), 3u);
  for (const RestartCheckpoint& checkpoint : checkpoints) {
    run(link.c().link().sendConsoleCommand(QStringLiteral("G80")));
    ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0; }));
    run(link.c().runner().startStreamingFrom(checkpoint));
    link.finish();
    EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed)
        << checkpoint.blockIndex << " " << link.c().link().errorMessage().value_or(QString()).toStdString();
  }
}

// A refused preamble line ends the restart there: nothing behind it, no
// spindle start and no move, reaches the controller.
TEST(JobRestart, ARefusedPreambleLineStopsBeforeTheSpindleAndAnyMove) {
  const QStringList lines{"G21 G90", "G43.1 Z-2.5", "G0 Z5",  "M4 S9000", "G0 X1 Y1", "G1 Z-1 F100",
                          "G0 Z5",   "G0 X2 Y2",    "G1 Z-1", "G0 Z5",    "M5",       "M30"};
  Link link;
  link.connect();
  link.load(lines.join(QLatin1Char('\n')));
  ASSERT_FALSE(link.c().runner().restartCheckpoints().empty());
  const RestartCheckpoint checkpoint = link.c().runner().restartCheckpoints().back();
  link.far.failLine(QStringLiteral("G43.1 Z-2.5"), 31);
  const qsizetype before = link.far.lines().size();
  run(link.c().runner().startStreamingFrom(checkpoint));
  ASSERT_TRUE(settle([&] { return link.c().runner().runState() == MachineRunState::error; }));
  drain(100);
  const QStringList sent = link.far.lines().mid(before);
  EXPECT_EQ(sent, (QStringList{"G21", "G90", "G17", "G54", "G40 G49", "G0", "G43.1 Z-2.5"}));
  EXPECT_TRUE(link.c().link().errorMessage()->startsWith(
      QStringLiteral("error:31 on the restart line \"G43.1 Z-2.5\"; nothing after it was sent.")))
      << link.c().link().errorMessage()->toStdString();
}

TEST(JobRestart, SuggestionStepsBackOverThePlannerDepth) {
  QStringList lines{QStringLiteral("G21 G90"), QStringLiteral("G0 Z5")};
  for (int i = 0; i < 30; ++i)
    lines << QStringLiteral("G0 X%1 Y0").arg(i) << QStringLiteral("G1 Z-1 F100") << QStringLiteral("G1 X%1 Y5").arg(i)
          << QStringLiteral("G0 Z5");
  lines << QStringLiteral("M30");
  Link link;
  link.connect();
  link.load(lines.join(QLatin1Char('\n')));
  link.far.failLine(lines[100], 33);
  run(link.c().runner().startStreaming());
  ASSERT_TRUE(settle([&] { return link.c().runner().runState() == MachineRunState::error; }));
  // No planner count was reported: 40 motion blocks back from block 99.
  const auto suggested = link.c().runner().suggestedRestartCheckpoint();
  ASSERT_TRUE(suggested);
  EXPECT_EQ(link.c().runner().lastAcknowledgedBlockIndex(), 99);
  EXPECT_LE(suggested->blockIndex, 99 - 40 + 1);
  EXPECT_GT(suggested->blockIndex, 99 - 40 - 4);
}

// ---- lost and broken replies ----------------------------------------------------------------

TEST(JobReplies, AHalfReportInFrontOfAnOkDoesNotTakeTheOkWithIt) {
  QStringList lines;
  for (int i = 0; i < 30; ++i) lines << QStringLiteral("G1 X%1 F500").arg(i);
  Link link;
  link.connect();
  link.load(lines.join(QLatin1Char('\n')));
  link.far.garbleReplyTo(lines[7], "<Idle|MPos:1.0");
  link.far.garbleReplyTo(lines[12], "\xff\xfe");
  run(link.c().runner().startStreaming());
  link.finish();
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed);
  EXPECT_EQ(link.c().runner().lostAcknowledgements(), 0);
  EXPECT_TRUE(consoleHas(link.c(), QStringLiteral("Dropped a garbled reply: <Idle|MPos:1.0")));
}

// A reply lost on the wire: the controller is Idle with its buffers empty and
// every line sent, so after a few seconds the job is finished, and says how
// many replies never came. Not sooner, and not while lines are still unsent.
TEST(JobReplies, LostRepliesEndAFinishedJobWithTheirCount) {
  for (const bool bufferReports : {false, true}) {
    QStringList lines;
    for (int i = 0; i < 30; ++i) lines << QStringLiteral("G1 X%1 F500").arg(i);
    Link link;
    link.connect();
    link.far.setBufferReports(bufferReports);
    link.load(lines.join(QLatin1Char('\n')));
    link.far.loseReplyTo(lines[3]);
    link.far.loseReplyTo(lines[29]);
    run(link.c().runner().startStreaming());
    ASSERT_TRUE(
        settle([&] { return link.c().link().linesInFlight() == 2 && link.c().runner().nextBlockIndex() == 30; }));
    for (int i = 0; i < 20; ++i) link.poll();  // 4 s
    EXPECT_EQ(link.c().runner().runState(), MachineRunState::running);
    for (int i = 0; i < 8; ++i) link.poll();
    EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed);
    EXPECT_EQ(link.c().runner().lostAcknowledgements(), 2);
    EXPECT_EQ(link.c().link().linesInFlight(), 0);
    ASSERT_TRUE(link.c().link().errorMessage());
    EXPECT_TRUE(link.c().link().errorMessage()->startsWith(
        QStringLiteral("Job finished with lost acknowledgements: 2 replies")));
    EXPECT_EQ(link.rig.recorded->completed.size(), 1u);
  }
}

// Replies lost mid-job: three of E1's 38-byte lines fill the budget, so the
// stream stalls while the controller sits Idle with everything it got
// answered. The lines in flight are counted lost after the stale limit, the
// user is told, and the job goes on; it ends finished with lost
// acknowledgements, never hung and never plainly completed.
struct LostReplies {
  int lost;
  bool bufferReports;
};

class JobLostReplies : public ::testing::TestWithParam<LostReplies> {};

TEST_P(JobLostReplies, EndToldNeverHung) {
  const LostReplies param = GetParam();
  QStringList lines;
  for (int i = 0; i < 60; ++i) {
    lines << QStringLiteral("G1 X%1 Y%2 Z-3.000 F1000.00").arg(100.0 + i, 0, 'f', 3).arg(200.0 + i, 0, 'f', 3);
  }
  ASSERT_EQ(lines[0].size() + 1, 38);
  Link link;
  link.connect();
  link.far.setBufferReports(param.bufferReports);
  link.load(lines.join(QLatin1Char('\n')));
  ASSERT_TRUE(link.c().runner().jobStartable());
  for (int k = 0; k < param.lost; ++k) link.far.loseReplyTo(lines[5 + 5 * k]);
  run(link.c().runner().startStreaming());
  bool toldOnTheWay = false;
  for (int i = 0; i < 400 && link.c().runner().runState() == MachineRunState::running; ++i) {
    const int before = link.far.statusQueriesReceived();
    link.rig.clock->advance(MachineController::kPollPeriodMs);
    settle([&] { return link.far.statusQueriesReceived() > before; });
    settle([&] { return link.far.allDelivered(*link.rig.bytesRead); });
    if (link.c().runner().runState() == MachineRunState::running && link.c().link().errorMessage() &&
        link.c().link().errorMessage()->startsWith(QStringLiteral("No reply to "))) {
      toldOnTheWay = true;
    }
  }
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed);
  EXPECT_EQ(link.c().runner().lostAcknowledgements(), param.lost);
  ASSERT_TRUE(link.c().link().errorMessage());
  EXPECT_TRUE(link.c().link().errorMessage()->startsWith(QStringLiteral("Job finished with lost acknowledgements: ")))
      << link.c().link().errorMessage()->toStdString();
  // Buffers empty is said only where the controller reported them.
  EXPECT_EQ(link.c().link().errorMessage()->contains(QStringLiteral("Idle with its buffers empty.")),
            param.bufferReports)
      << link.c().link().errorMessage()->toStdString();
  EXPECT_TRUE(link.c().link().errorMessage()->contains(QStringLiteral("while the controller was Idle")));
  EXPECT_EQ(link.c().link().linesInFlight(), 0);
  // Every line went out once, and the budget held throughout.
  EXPECT_EQ(link.jobLines().size(), lines.size());
  EXPECT_LE(link.far.mostHeldUnanswered(), 127);
  // Three lost in a row stall the stream: the user hears of it before the end.
  if (param.lost >= 3) {
    EXPECT_TRUE(toldOnTheWay);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, JobLostReplies,
                         ::testing::Values(LostReplies{1, false}, LostReplies{2, false}, LostReplies{3, false},
                                           LostReplies{3, true}, LostReplies{10, false}, LostReplies{10, true}));

// One lost reply in a restart's preamble: the restart waits for each line's
// answer, so it would wait for ever. It stops, told, with nothing after the
// line sent.
TEST(JobRestart, ALostPreambleReplyStopsTheRestartTold) {
  const QStringList lines{"G21 G90",  "G0 Z5",  "M3 S9000", "G0 X1 Y1", "G1 Z-1 F100", "G0 Z5",
                          "G0 X2 Y2", "G1 Z-1", "G0 Z5",    "M5",       "M30"};
  Link link;
  link.connect();
  link.load(lines.join(QLatin1Char('\n')));
  ASSERT_FALSE(link.c().runner().restartCheckpoints().empty());
  const RestartCheckpoint checkpoint = link.c().runner().restartCheckpoints().back();
  ASSERT_TRUE(checkpoint.preamble.contains(QStringLiteral("G40 G49")));
  link.far.loseReplyTo(QStringLiteral("G40 G49"));
  const qsizetype before = link.far.lines().size();
  run(link.c().runner().startStreamingFrom(checkpoint));
  for (int i = 0; i < 100 && link.c().runner().runState() == MachineRunState::running; ++i) link.poll();
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::error);
  ASSERT_TRUE(link.c().link().errorMessage());
  EXPECT_TRUE(link.c().link().errorMessage()->startsWith(QStringLiteral(
      "No reply to the restart line \"G40 G49\" in 5 s while the controller was Idle; nothing after it was sent.")))
      << link.c().link().errorMessage()->toStdString();
  const QStringList sent = link.far.lines().mid(before);
  ASSERT_FALSE(sent.isEmpty());
  EXPECT_EQ(sent.back(), QStringLiteral("G40 G49"));
  EXPECT_EQ(link.c().link().linesInFlight(), 0);
}

// ---- holds, door, abort ------------------------------------------------------------------------

TEST(JobHolds, PauseResumeDoorAndAbort) {
  Link link;
  link.connect();
  QStringList lines;
  for (int i = 0; i < 40; ++i) lines << QStringLiteral("G1 X%1 F500").arg(i);
  link.load(lines.join(QLatin1Char('\n')));
  link.far.setManualAnswers(true);
  run(link.c().runner().startStreaming());
  ASSERT_TRUE(settle([&] { return link.far.waitingLines() > 0; }));
  link.far.setState(QStringLiteral("Run"));
  link.poll();

  run(link.c().runner().pause());
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::holding);
  ASSERT_EQ(link.rig.recorded->paused.size(), 1u);
  EXPECT_EQ(link.rig.recorded->paused[0].reason, QStringLiteral("Milling paused. Tap to inspect controller state."));
  link.poll();  // the responder is now in Hold:0
  EXPECT_TRUE(link.c().runner().canResume());
  const int sentBefore = static_cast<int>(link.far.lines().size());
  while (link.far.answerNext()) drain(5);
  drain();
  // Held: replies free room but nothing more is written.
  EXPECT_EQ(link.far.lines().size(), sentBefore);
  run(link.c().runner().resume());
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::running);
  ASSERT_TRUE(settle([&] { return link.far.lines().size() > sentBefore; }));
  EXPECT_TRUE(link.far.realtimeBytes().contains('\x7E'));

  // The door opens during the run.
  link.far.setState(QStringLiteral("Door:1"));
  link.poll();
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::holding);
  EXPECT_EQ(link.rig.recorded->paused.back().reason,
            QStringLiteral("Safety door opened. Spindle stopped and motion held."));
  EXPECT_TRUE(consoleHas(link.c(), QStringLiteral("Safety door: The safety door is open: motion is held and the "
                                                  "spindle is stopped. Close the door before resuming.")));
  EXPECT_FALSE(link.c().runner().canResume());
  const auto pausedCount = link.rig.recorded->paused.size();
  const auto consoleCount = link.c().link().consoleAppendedCount();
  link.far.setState(QStringLiteral("Door:2"));
  link.poll();
  EXPECT_EQ(link.rig.recorded->paused.size(), pausedCount);
  link.far.setState(QStringLiteral("Door:0"));
  link.poll();
  EXPECT_TRUE(link.c().runner().canResume());
  EXPECT_GT(link.c().link().consoleAppendedCount(), consoleCount);
  EXPECT_TRUE(consoleHas(link.c(), QStringLiteral("Safety door: The safety door is closed. Resume to restore the "
                                                  "spindle and continue.")));

  // Two-step abort.
  run(link.c().runner().holdForAbort());
  link.far.setState(QStringLiteral("Hold:0"));
  link.poll();
  run(link.c().runner().confirmAbort());
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::aborted);
  EXPECT_EQ(link.c().link().errorMessage(),
            QStringLiteral("Job aborted. Re-home and verify the work offset before running again."));
  EXPECT_TRUE(settle([&] { return link.far.realtimeBytes().contains('\x18'); }));
  EXPECT_EQ(link.c().link().bytesInFlight(), 0);
}

TEST(JobHolds, RecoveryOutsideAJob) {
  struct Case {
    const char* state;
    ControllerRecovery recovery;
  };
  Link link;
  link.connect();
  for (const Case& c : {Case{"Hold:0", ControllerRecovery::holdResumable}, Case{"Hold:1", ControllerRecovery::none},
                        Case{"Alarm", ControllerRecovery::alarm}, Case{"Door:1", ControllerRecovery::doorOpen},
                        Case{"Door", ControllerRecovery::doorOpen}, Case{"Door:0", ControllerRecovery::holdResumable},
                        Case{"Sleep", ControllerRecovery::resetRequired}, Case{"Check", ControllerRecovery::none},
                        Case{"Home", ControllerRecovery::none}, Case{"Idle", ControllerRecovery::none}}) {
    link.far.setState(QString::fromLatin1(c.state));
    link.poll();
    EXPECT_EQ(link.c().link().recovery(), c.recovery) << c.state;
  }
  link.far.setState(QStringLiteral("Door:0"));
  link.poll();
  run(link.c().runner().resumeHold());
  EXPECT_TRUE(settle([&] { return link.far.realtimeBytes().endsWith('\x7E'); }));
  link.far.setState(QStringLiteral("Idle"));
  link.poll();
  EXPECT_EQ(refusalOf(link.c().runner().resumeHold()),
            stateRefusal(QStringLiteral("Motion cannot be resumed from the current state.")));
}

TEST(JobHolds, AHoldFoundOnConnectingNeedsAReset) {
  Link link;
  link.far.setState(QStringLiteral("Hold:0"));
  run(link.c().link().connectSerial(DesktopSerialTransport::endpointFor(link.far.devicePath(), QStringLiteral("r"))));
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0; }));
  link.poll();
  EXPECT_EQ(link.c().link().recovery(), ControllerRecovery::holdNeedsReset);
}

// ---- manual commands ------------------------------------------------------------------------------

TEST(ManualCommands, ExactTexts) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<MachineStatus>(MachineController&)> call;
    const char* sent;
  };
  const std::vector<Case> cases{
      {"jog", [](MachineController& c) { return c.manual().jog(QStringLiteral("x"), -1, 1000); },
       "$J=G91 G21 X-1.000 F1000.0"},
      {"jog_to_position", [](MachineController& c) { return c.manual().jogToPosition(-0.0, 12.3456, 5, 800); },
       "$J=G90 G21 X0.000 Y12.346 Z5.000 F800.0"},
      {"jog_diagonal", [](MachineController& c) { return c.manual().jogDiagonal(1.5, -2, 300); },
       "$J=G91 G21 X1.500 Y-2.000 F300.0"},
      {"zero_active_system",
       [](MachineController& c) {
         return c.manual().zeroAxes({"x", "y", "z"});
       },
       "G10 L20 P0 X0 Y0 Z0"},
      {"home", [](MachineController& c) { return c.manual().home(); }, "$H"},
      {"go_to_zero_z", [](MachineController& c) { return c.manual().goToZero(false, true); }, "G90 G0 Z0"},
      {"spindle_rounds",
       [](MachineController& c) {
         c.manual().setSpindleSpeedTarget(12000.4);
         return c.manual().toggleSpindle(SpindleState::cw);
       },
       "M3 S12000"},
  };
  Link link;
  link.connect();
  for (const Case& c : cases) {
    const auto before = link.far.lines().size();
    run(c.call(link.c()));
    // The first jog of a link reads the axis lengths ("$$") before it goes.
    ASSERT_TRUE(settle([&] {
      return link.far.lines().size() > before && link.far.lines().back() != QLatin1String("$$");
    })) << c.name;
    EXPECT_EQ(link.far.lines().back(), QString::fromLatin1(c.sent)) << c.name;
  }
  EXPECT_EQ(refusalOf(link.c().manual().setRapidOverride(75)),
            refusal(QStringLiteral("Unknown rapid override 75%; use 100, 50 or 25.")));
  EXPECT_EQ(refusalOf(link.c().manual().setFeedOverride(QStringLiteral("+5"))),
            refusal(QStringLiteral("Unknown feed override command \"+5\".")));
  EXPECT_EQ(refusalOf(link.c().manual().jogDiagonal(INFINITY, 0, 100)),
            refusal(QStringLiteral("Offsets and feed must be finite; feed must be positive.")));
  EXPECT_EQ(refusalOf(link.c().manual().unlock()),
            stateRefusal(QStringLiteral("Unlock is only needed while the controller is in Alarm.")));
  run(link.c().manual().setRapidOverride(25));
  run(link.c().manual().setFeedOverride(QStringLiteral("-1")));
  EXPECT_TRUE(settle([&] { return link.far.realtimeBytes().endsWith(QByteArray("\x97\x94")); }));
}

// A controller still moving when the port opens answers "$I" with error:8; its
// status report proves it is GRBL, but its build options come only from "$I".
// A jog longer than its axis never leaves; once homing has referenced the
// position, neither does one past the travel. A refusal, here or by the
// controller itself, is kept for the jog pad to show.
TEST(ManualCommands, JogsAreCheckedAgainstTheTravel) {
  Link link;
  link.connect();
  ManualControl& manual = link.c().manual();
  const qsizetype before = link.far.lines().size();
  // The first jog of the link reads the axis lengths quietly.
  auto refused = refusalOf(manual.jog(QStringLiteral("x"), 500, 1000));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, QStringLiteral("A jog of 500.000 mm along X is longer than the axis's 300.0 mm travel "
                                             "($130); nothing was sent."));
  EXPECT_EQ(manual.jogMessage(), refused->message);
  refused = refusalOf(manual.jogToPosition(0, 250, 0, 1000));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->message.startsWith(QStringLiteral("A jog of 250.000 mm along Y")))
      << refused->message.toStdString();
  EXPECT_TRUE(refusalOf(manual.jogDiagonal(10, -201, 1000)));
  EXPECT_EQ(link.far.lines().mid(before), QStringList{QStringLiteral("$$")});
  EXPECT_FALSE(consoleHas(link.c(), QStringLiteral("$130=300.000")));
  // Not homed: the position is not referenced, so only the length counts.
  run(manual.jog(QStringLiteral("z"), 10, 500));
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0; }));
  EXPECT_EQ(link.far.lines().mid(before),
            (QStringList{QStringLiteral("$$"), QStringLiteral("$J=G91 G21 Z10.000 F500.0")}));
  EXPECT_FALSE(manual.jogMessage());
  run(manual.home());
  ASSERT_TRUE(settle([&] { return link.c().link().homed(); }));
  refused = refusalOf(manual.jog(QStringLiteral("x"), 10, 1000));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, QStringLiteral("The jog would take X to 10.000 mm (machine), beyond the -300.0 to 0.0 mm "
                                             "travel; nothing was sent."));
  run(manual.jog(QStringLiteral("x"), -10, 1000));
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0; }));
  EXPECT_FALSE(manual.jogMessage());
  link.far.failLine(QStringLiteral("$J=G91 G21 X-20.000 F1000.0"), 15);
  run(manual.jog(QStringLiteral("x"), -20, 1000));
  ASSERT_TRUE(settle([&] { return manual.jogMessage().has_value(); }));
  EXPECT_TRUE(manual.jogMessage()->startsWith(QStringLiteral("The controller refused the jog: error:15")))
      << manual.jogMessage()->toStdString();
  // The refusal was about that link: once it is lost, it is not shown.
  link.far.hangUp();
  ASSERT_TRUE(settle([&] { return link.c().link().connectionState() == MachineConnectionState::error; }));
  EXPECT_FALSE(manual.jogMessage());
}

// The user changes an axis's travel from the console after the link read the
// settings: the jogs are checked against what the controller now holds, both
// ways (a longer axis no longer refuses, a shorter one refuses sooner).
TEST(ManualCommands, ATravelWrittenFromTheConsoleIsWhatJogsAreCheckedAgainst) {
  Link link;
  link.connect();
  ManualControl& manual = link.c().manual();
  ASSERT_TRUE(refusalOf(manual.jog(QStringLiteral("x"), 500, 1000)));  // 300 mm read first
  const auto write = [&](const QString& line) {
    run(link.c().link().sendConsoleCommand(line));
    ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0 && link.c().link().queuedCommands() == 0; }));
  };
  write(QStringLiteral("$130=600."));  // GRBL reads a number ending in its point
  run(manual.jog(QStringLiteral("x"), 500, 1000));
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0; }));
  EXPECT_TRUE(link.far.lines().contains(QStringLiteral("$J=G91 G21 X500.000 F1000.0")));
  EXPECT_FALSE(manual.jogMessage());
  write(QStringLiteral("$130=40"));
  const auto refused = refusalOf(manual.jog(QStringLiteral("x"), 50, 1000));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, QStringLiteral("A jog of 50.000 mm along X is longer than the axis's 40.0 mm travel "
                                             "($130); nothing was sent."));
  // A refused write changes nothing.
  link.far.failLine(QStringLiteral("$130=900"), 3);
  write(QStringLiteral("$130=900"));
  EXPECT_TRUE(refusalOf(manual.jog(QStringLiteral("x"), 50, 1000)));
  // Restoring the defaults changes every setting: they are read again.
  write(QStringLiteral("$RST=$"));
  const auto restored = refusalOf(manual.jog(QStringLiteral("x"), 500, 1000));
  ASSERT_TRUE(restored);
  EXPECT_TRUE(restored->message.contains(QStringLiteral("300.0 mm travel"))) << restored->message.toStdString();
}

// grblHAL keeps the error of a refused "$" command and answers every G-code
// line after it with that error: the link's own "$I" after the controller
// reset itself must not leave the latch for the next job.
TEST(JobRestart, AGrblHalLatchAfterTheLinksOwnQueryIsCleared) {
  Link link(GrblPtyResponder::Firmware::grblHal);
  link.connect();
  EXPECT_TRUE(link.c().link().grblHal());
  link.load(QStringLiteral("G21 G90\nG0 Z5\nG0 X1 Y1\nG1 Z-1 F100\nG0 Z5\nM30"));
  link.far.failLine(QStringLiteral("$I"), 8);
  link.far.sendBanner();
  ASSERT_TRUE(settle([&] { return link.far.lines().count(QStringLiteral("$I")) == 2; }));
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0 && link.c().link().queuedCommands() == 0; }));
  link.far.stopFailingLine(QStringLiteral("$I"));
  link.poll();
  run(link.c().runner().startStreaming());
  link.finish();
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed)
      << link.c().link().errorMessage().value_or(QString()).toStdString();
  const QStringList lines = link.far.lines();
  const qsizetype refused = lines.lastIndexOf(QStringLiteral("$I"));
  EXPECT_EQ(lines.value(refused + 1), QString()) << lines.join(QLatin1Char('|')).toStdString();
  // A console line the user saw refused latches the same way.
  link.far.failLine(QStringLiteral("G0 X7"), 33);
  run(link.c().link().sendConsoleCommand(QStringLiteral("G0 X7")));
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0 && link.c().link().queuedCommands() == 0; }));
  link.poll();
  run(link.c().runner().startStreaming());
  link.finish();
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed)
      << link.c().link().errorMessage().value_or(QString()).toStdString();
}

// The reply to a line written just before grblHAL reset itself can take the
// place of the reply to the link's own "$I"; that query's refusal then comes
// with no line left to match, and its latch must be cleared all the same.
TEST(JobRestart, AGrblHalRefusalMatchingNoLineClearsTheLatch) {
  Link link(GrblPtyResponder::Firmware::grblHal);
  link.connect();
  link.load(QStringLiteral("G21 G90\nG0 Z5\nG0 X1 Y1\nG1 Z-1 F100\nG0 Z5\nM30"));
  link.far.failLine(QStringLiteral("$I"), 8);
  link.far.setManualAnswers(true);
  link.far.sendBanner();
  ASSERT_TRUE(settle([&] { return link.far.lines().count(QStringLiteral("$I")) == 2; }));
  link.far.sendRaw("ok\r\n");  // a reply the reset left behind, taken for the "$I"'s
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0; }));
  ASSERT_TRUE(link.far.answerNext());  // "error:8", latched
  link.far.setManualAnswers(false);
  ASSERT_TRUE(settle([&] { return link.far.lines().endsWith(QString()); }))
      << link.far.lines().join(QLatin1Char('|')).toStdString();
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0 && link.c().link().queuedCommands() == 0; }));
  link.far.stopFailingLine(QStringLiteral("$I"));
  link.poll();
  run(link.c().runner().startStreaming());
  link.finish();
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed)
      << link.c().link().errorMessage().value_or(QString()).toStdString();
}

// After a lost link nothing the controller reported holds, and what cannot
// be done says so for that reason.
TEST(JobHolds, WordsAfterALostLink) {
  Link link;
  link.connect();
  link.far.setFeedAndSpeed("3000", "12000");
  link.load(QStringLiteral("G21 G90\nG0 Z5\nM3 S12000\nG0 X1 Y1\nG1 Z-1 F3000\nG0 Z5\nM5\nM30"));
  link.far.setManualAnswers(true);
  run(link.c().runner().startStreaming());
  link.far.setState(QStringLiteral("Run"));
  link.poll();
  ASSERT_EQ(link.c().link().snapshot().state, QStringLiteral("Run"));
  ASSERT_EQ(link.c().link().snapshot().feedRate, 3000);
  link.far.hangUp();
  ASSERT_TRUE(settle([&] { return link.c().link().connectionState() == MachineConnectionState::error; }));
  const MachineSnapshot& s = link.c().link().snapshot();
  EXPECT_NE(s.state, QStringLiteral("Run"));
  EXPECT_EQ(s.feedRate, 0);
  EXPECT_EQ(s.spindleSpeed, 0);
  EXPECT_EQ(s.spindleState, SpindleState::off);
  EXPECT_FALSE(s.positionKnown);
  const MachineFailure notConnected = refusal(QStringLiteral("The machine is not connected."));
  EXPECT_EQ(refusalOf(link.c().manual().unlock()), notConnected);
  EXPECT_EQ(refusalOf(link.c().manual().jog(QStringLiteral("x"), 1, 100)), notConnected);
  EXPECT_EQ(refusalOf(link.c().manual().home()), notConnected);
  EXPECT_EQ(refusalOf(link.c().runner().pause()), notConnected);
}

// A run that failed keeps its own sentence when the reset that clears its
// hold comes afterwards.
TEST(JobStreaming, AFailedRunKeepsItsSentenceThroughTheReset) {
  Link link;
  link.connect();
  link.load(QStringLiteral("G21 G90\nG0 Z5\nG0 X1 Y1\nG1 Z-1 F100\nG1 X5\nG0 Z5\nM30"));
  link.far.failLine(QStringLiteral("G1 X5"), 22);
  run(link.c().runner().startStreaming());
  ASSERT_TRUE(settle([&] { return link.c().runner().runState() == MachineRunState::error; }));
  run(link.c().link().softReset());
  ASSERT_TRUE(link.c().link().errorMessage());
  EXPECT_TRUE(link.c().link().errorMessage()->startsWith(
      QStringLiteral("error:22 on line 5 (G1 X5). Feed rate missing. A cutting move ran before any F feed was set.")))
      << link.c().link().errorMessage()->toStdString();
}

// A reset whose banner was lost expects none for good only within its wait:
// a controller that restarts by itself later, mid-job, is a restart, and the
// rest of the job is not streamed into its fresh state (spindle off).
TEST(JobStreaming, ARestartLongAfterAResetWhoseBannerWasLostStopsTheRun) {
  Link link;
  link.connect();
  link.far.setMuted(true);
  auto reset = link.c().link().softReset();
  for (int waited = 0; waited <= MachineLink::kResetBannerLimitMs; waited += 100) {
    drain(2);
    link.rig.clock->advance(100);
  }
  run(std::move(reset));
  link.far.setMuted(false);
  link.poll();
  ASSERT_TRUE(link.c().link().canSendManualCommands());
  QStringList lines;
  for (int i = 1; i <= 40; ++i) lines << QStringLiteral("G1 X%1 F500").arg(i);
  link.load(lines.join(QLatin1Char('\n')));
  link.far.setManualAnswers(true);
  run(link.c().runner().startStreaming());
  ASSERT_TRUE(settle([&] { return link.far.waitingLines() > 0; }));
  link.far.sendBanner();
  ASSERT_TRUE(settle([&] { return link.c().runner().runState() != MachineRunState::running; }, 1000));
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::error);
  ASSERT_TRUE(link.c().link().errorMessage());
  EXPECT_TRUE(link.c().link().errorMessage()->startsWith(QStringLiteral("The controller reset during the job.")))
      << link.c().link().errorMessage()->toStdString();
  const QStringList sent = link.jobLines();
  while (link.far.answerNext()) drain(5);
  link.poll();
  EXPECT_EQ(link.jobLines(), sent);
}

TEST(ManualCommands, AControllerBusyWhenConnectedIsAskedForItsBuildOnceIdle) {
  Link link;
  link.far.setOptionLetters("V");  // stock: no mist
  link.far.setState(QStringLiteral("Run"));
  auto connecting = link.c().link().connectSerial(
      DesktopSerialTransport::endpointFor(link.far.devicePath(), QStringLiteral("responder")));
  ASSERT_TRUE(settle([&] {
    link.rig.clock->advance(MachineController::kPollPeriodMs);
    return link.c().link().connectionState() == MachineConnectionState::connected;
  }));
  link.poll();
  EXPECT_EQ(link.far.lines().count(QStringLiteral("$I")), 1);
  link.far.setState(QStringLiteral("Idle"));
  for (int i = 0; i < 3; ++i) link.poll();
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0; }));
  EXPECT_EQ(link.far.lines().count(QStringLiteral("$I")), 2);
  EXPECT_EQ(link.c().link().controllerKind(), ControllerKind::grbl);
  EXPECT_TRUE(link.c().manual().mistCoolantUnavailable());
  for (int i = 0; i < 3; ++i) link.poll();
  EXPECT_EQ(link.far.lines().count(QStringLiteral("$I")), 2);  // asked again once, not at every report
}

TEST(ManualCommands, CoolantShowsAtOnceAndARefusalShowsTheReport) {
  Link link;
  link.far.setOptionLetters("VM");  // a build with mist
  link.connect();
  EXPECT_FALSE(link.c().manual().mistCoolantUnavailable());
  link.far.setManualAnswers(true);
  run(link.c().manual().toggleMistCoolant());
  ASSERT_TRUE(settle([&] { return link.far.answerNext(); }));
  run(link.c().manual().toggleFloodCoolant());
  ASSERT_TRUE(settle([&] { return link.far.answerNext(); }));
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0; }));
  EXPECT_TRUE(link.c().link().snapshot().floodCoolant);
  EXPECT_TRUE(link.c().link().snapshot().mistCoolant);
  run(link.c().manual().toggleFloodCoolant());
  // Shown before any reply.
  EXPECT_FALSE(link.c().link().snapshot().floodCoolant);
  EXPECT_TRUE(link.c().link().snapshot().mistCoolant);
  ASSERT_TRUE(settle([&] { return link.far.waitingLines() == 2; }));
  EXPECT_EQ(link.far.lines().mid(link.far.lines().size() - 2), (QStringList{"M9", "M7"}));
  while (link.far.answerNext()) drain(5);
  link.far.setManualAnswers(false);
  run(link.c().manual().toggleMistCoolant());  // M9: all off
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0; }));

  // In Alarm GRBL refuses M8: the flood asked for must not stay shown.
  link.far.raiseAlarm(9);
  link.poll();
  run(link.c().manual().toggleFloodCoolant());
  EXPECT_TRUE(link.c().link().snapshot().floodCoolant);
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0; }));
  EXPECT_FALSE(link.c().link().snapshot().floodCoolant);
  for (int i = 0; i < 25; ++i) link.poll();
  EXPECT_FALSE(link.c().link().snapshot().floodCoolant);
}

// ---- firmware build options ------------------------------------------------------------------------

// Stock GRBL 1.1 reports [OPT:V,15,128]: no mist. A program with M7 would stop
// at that line with error:20, so it is flagged before Start and not started,
// and the mist control refuses with the reason.
TEST(FirmwareOptions, StockBuildRefusesMistBeforeAnythingIsSent) {
  Link link;
  link.connect();
  EXPECT_EQ(link.c().link().controllerOptions(), QStringLiteral("V,15,128"));
  link.load(QStringLiteral("G21 G90 G54\nG0 Z5\nM3 S12000\nM7\nG0 X1 Y1\nG1 Z-1 F300\nG1 X5\nG0 Z5\nM9\nM5\nM30"));
  ASSERT_EQ(link.c().runner().runState(), MachineRunState::ready);
  const std::vector<ValidationIssue> lacking = link.c().runner().firmwareIssues();
  ASSERT_EQ(lacking.size(), 1u);
  EXPECT_EQ(lacking[0].line, 4);
  EXPECT_FALSE(link.c().runner().jobStartable());
  EXPECT_EQ(link.c().runner().jobIssues().size(), link.c().runner().job()->issues.size() + 1);
  const int linesBefore = static_cast<int>(link.far.lines().size());
  const std::optional<MachineFailure> refused = refusalOf(link.c().runner().startStreaming());
  ASSERT_TRUE(refused) << "a job with M7 started on a build without mist";
  EXPECT_EQ(refused->kind, MachineFailureKind::state);
  EXPECT_TRUE(refused->message.startsWith(QStringLiteral("Line 4: M7 (mist coolant) is not built into")))
      << refused->message.toStdString();
  drain();
  EXPECT_EQ(link.far.lines().size(), linesBefore);
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::ready);

  EXPECT_EQ(link.c().manual().mistCoolantUnavailable(),
            QStringLiteral("This controller's firmware was built without mist coolant (M7)."));
  EXPECT_EQ(refusalOf(link.c().manual().toggleMistCoolant()),
            stateRefusal(QStringLiteral("This controller's firmware was built without mist coolant (M7).")));
  drain();
  EXPECT_FALSE(link.far.lines().contains(QStringLiteral("M7")));
  EXPECT_FALSE(link.c().link().snapshot().mistCoolant);

  // The same job without M7 runs to its end on the same firmware.
  link.load(QStringLiteral("G21 G90 G54\nG0 Z5\nM3 S12000\nM8\nG0 X1 Y1\nG1 Z-1 F300\nG1 X5\nG0 Z5\nM9\nM5\nM30"));
  EXPECT_TRUE(link.c().runner().firmwareIssues().empty());
  run(link.c().runner().startStreaming());
  link.finish();
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed)
      << link.c().link().errorMessage().value_or(QString()).toStdString();
}

// The responder answers as stock firmware does: M7 is error:20.
TEST(FirmwareOptions, MistOnAStockBuildIsError20) {
  Link link;
  link.connect();
  run(link.c().link().sendConsoleCommand(QStringLiteral("M7")));
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0; }));
  EXPECT_TRUE(consoleHas(link.c(), QStringLiteral("error:20 \u2014 Unsupported G-code")));
}

// ---- travel check ----------------------------------------------------------------------------------

// Homing off ($22=0): where the machine stands is unknown, but a job 300 mm
// long in Y cannot fit a 200 mm travel wherever it starts.
TEST(TravelCheckLive, WithoutHomingTheSizeIsStillChecked) {
  Link link;
  link.far.setHomingEnabled(false);
  link.connect();
  link.load(QStringLiteral("G21 G90 G54\nG0 Z5\nG0 X0 Y0\nG1 Z-1 F300\nG1 Y300\nG1 X100\nG0 Z5\nM30"));
  BoundsCheckResult result = run(link.c().runner().checkJobBounds());
  ASSERT_EQ(result.status, BoundsCheckStatus::exceeds) << (result.reason ? result.reason->toStdString() : "");
  ASSERT_EQ(result.violations.size(), 1u);
  EXPECT_EQ(result.violations[0].axis, MachineAxis::y);
  EXPECT_EQ(result.violations[0].description(),
            QStringLiteral("Y spans 300.00 mm, 100.00 mm more than its 200.0 mm travel."));
  ASSERT_TRUE(result.reason);
  EXPECT_TRUE(result.reason->contains(QStringLiteral("machine position is unknown")));
  // One that fits is not called "within": its placement is unknown.
  link.load(QStringLiteral("G21 G90 G54\nG0 Z5\nG0 X0 Y0\nG1 Z-1 F300\nG1 Y150\nG0 Z5\nM30"));
  result = run(link.c().runner().checkJobBounds());
  EXPECT_EQ(result.status, BoundsCheckStatus::unchecked);
  EXPECT_EQ(result.reason, QStringLiteral("homing is disabled, so the machine position is unknown; the job's size fits "
                                          "the travel, but where it runs was not checked."));
}

TEST(TravelCheckLive, ReadsSettingsAndOffsetsQuietly) {
  Link link;
  link.far.setWorkOffset(10, 20, -30);
  link.connect();
  // Work offset X 10, Y 20, Z -30 from "$#"; travel -300..0, -200..0, -80..0.
  link.load(QStringLiteral("G21 G90 G54\nG0 X-100 Y-50\nG1 Z-10 F100"));
  BoundsCheckResult result = run(link.c().runner().checkJobBounds());
  EXPECT_EQ(result.status, BoundsCheckStatus::within) << (result.reason ? result.reason->toStdString() : "");
  EXPECT_FALSE(consoleHas(link.c(), QStringLiteral("$$")));
  EXPECT_FALSE(consoleHas(link.c(), QStringLiteral("$130=300.000")));
  link.load(QStringLiteral("G21 G90 G54\nG0 X0 Y-50"));
  result = run(link.c().runner().checkJobBounds());
  ASSERT_EQ(result.status, BoundsCheckStatus::exceeds);
  EXPECT_EQ(result.violations[0].description(),
            QStringLiteral("X reaches 10.00 mm (machine), 10.00 mm beyond the -300.0 to 0.0 mm travel."));
  link.load(QStringLiteral("G0 X1\nG92 X0"));
  result = run(link.c().runner().checkJobBounds());
  EXPECT_EQ(result.reason, QStringLiteral("Line 2: the program changes coordinate offsets (G92)."));
}

// A job beyond the travel the controller reported does not start unless the
// user confirmed the travel; a restart of it neither. With the travel
// confirmed it runs; a job within the travel needs nothing.
TEST(TravelCheckLive, AStartBeyondTheTravelNeedsTheTravelConfirmed) {
  Link link;
  link.far.setWorkOffset(10, 20, -30);
  link.connect();
  const QString beyond =
      QStringLiteral("G21 G90\nG0 Z5\nG0 X0 Y-50\nG1 Z-1 F100\nG0 Z5\nG0 X-20 Y-50\nG1 Z-1\nG0 Z5\nM30");
  link.load(beyond);
  ASSERT_EQ(run(link.c().runner().checkJobBounds()).status, BoundsCheckStatus::exceeds);
  const qsizetype before = link.far.lines().size();
  const auto refused = refusalOf(link.c().runner().startStreaming());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message,
            QStringLiteral("The job goes beyond the machine travel. X reaches 10.00 mm (machine), 10.00 mm beyond the "
                           "-300.0 to 0.0 mm travel. Check the work zero, or re-home if the machine lost position; "
                           "confirm the travel to start anyway."));
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::ready);
  ASSERT_FALSE(link.c().runner().restartCheckpoints().empty());
  EXPECT_TRUE(refusalOf(link.c().runner().startStreamingFrom(link.c().runner().restartCheckpoints().back())));
  EXPECT_EQ(link.far.lines().mid(before), QStringList());
  run(link.c().runner().startStreaming(true));
  link.finish();
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed);
  EXPECT_TRUE(link.far.lines().contains(QStringLiteral("M30")));
  link.load(QStringLiteral("G21 G90\nG0 X-100 Y-50\nG1 Z-10 F100\nM30"));
  ASSERT_EQ(run(link.c().runner().checkJobBounds()).status, BoundsCheckStatus::within);
  run(link.c().runner().startStreaming());
  link.finish();
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed);
}

// ---- end to end -------------------------------------------------------------------------------------

QByteArray fixture(const char* name) {
  QFile file(QString::fromUtf8(CARVOLANE_MACHINE_FIXTURES) + QLatin1Char('/') + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

TEST(JobEndToEnd, AnotherSendersProgramStreamsWithinTheBudget) {
  const QByteArray program = fixture("cncjs-jsdc.gcode");
  ASSERT_FALSE(program.isEmpty());
  Link link;
  link.connect();
  // Answered as lines leave a buffer drained at a rate (faster than a real
  // wire, to keep the test short), the 128 bytes fill up: a sender that
  // overran its budget would overflow them.
  link.far.setWireRate(200000);
  run(link.c().runner().loadImportedJobInBackground(program, QStringLiteral("cncjs-jsdc.gcode")));
  ASSERT_EQ(link.c().runner().runState(), MachineRunState::ready);
  const qsizetype blocks = link.c().runner().job()->blockCount();
  run(link.c().runner().startStreaming());
  link.finish();
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed);
  EXPECT_EQ(link.jobLines().size(), blocks);
  EXPECT_LE(link.far.mostHeldUnanswered(), 127);
  EXPECT_EQ(link.far.bytesLost(), 0);
}

TEST(JobEndToEnd, RepliesSplitIntoDelayedBytesChangeNothing) {
  const QByteArray program = fixture("cncjs-jsdc.gcode");
  ASSERT_FALSE(program.isEmpty());
  Link link;
  link.far.setReplySplitting(20261215);
  link.connect();
  // Drained at a rate, as above, so the buffer fills and the budget counts.
  link.far.setWireRate(200000);
  run(link.c().runner().loadImportedJobInBackground(program, QStringLiteral("cncjs-jsdc.gcode")));
  ASSERT_EQ(link.c().runner().runState(), MachineRunState::ready);
  const qsizetype blocks = link.c().runner().job()->blockCount();
  run(link.c().runner().startStreaming());
  link.finish();
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed);
  // Every block went once, in order, and every "ok" was matched to one.
  EXPECT_EQ(link.jobLines().size(), blocks);
  EXPECT_EQ(link.c().runner().acknowledgedBlocks(), blocks);
  EXPECT_LE(link.far.mostHeldUnanswered(), 127);
  EXPECT_EQ(link.far.bytesLost(), 0);
  EXPECT_FALSE(std::any_of(link.c().link().console().begin(), link.c().link().console().end(),
                           [](const ConsoleEntry& e) { return e.text.startsWith(QLatin1String("error")); }));
}

// ---- controller storage ----------------------------------------------------------------------------

struct NetworkLink {
  FluidNcLoopback peer;
  MachineTestRig rig;
  MachineController& c() { return *rig.controller; }
  void connect() {
    run(c().link().connectNetwork(peer.hostText()));
    ASSERT_EQ(c().link().connectionState(), MachineConnectionState::connected);
    ASSERT_TRUE(settle([&] { return c().link().linesInFlight() == 0; }));
    report();
  }
  void report() {
    const int before = peer.statusQueries();
    rig.clock->advance(MachineController::kPollPeriodMs);
    settle([&] { return peer.statusQueries() > before; });
    settle([&] { return peer.allDelivered(*rig.networkBytesRead); });
  }
};

TEST(ControllerStorageRun, ADwellDoesNotEndTheRun) {
  const QString program = QStringLiteral("G21 G90\nG0 X1 (a (nested) comment)\nM3 S1000\nG4 P3\nG1 X5 F100\nM5");
  for (const bool withSd : {true, false}) {
    NetworkLink link;
    link.connect();
    run(link.c().runner().loadImportedJobInBackground(program.toUtf8(), QStringLiteral("dwell.nc")));
    ASSERT_EQ(link.c().runner().runState(), MachineRunState::ready);
    run(link.c().runner().startControllerJob());
    EXPECT_EQ(link.c().runner().runState(), MachineRunState::running);
    // What was validated is what was uploaded.
    const auto& upload = link.peer.requests().back();
    EXPECT_TRUE(upload.body.contains("G21 G90\nG0 X1\nM3 S1000\nG4 P3\nG1 X5 F100\nM5\n"));
    EXPECT_FALSE(upload.body.contains("nested"));
    const QString sd = withSd ? QStringLiteral("|SD:40.00,/carvolane_job.nc") : QString();
    link.peer.statusReport = QStringLiteral("<Run|MPos:0.000,0.000,0.000|FS:100,1000") + sd + QStringLiteral(">\n");
    for (int i = 0; i < 10; ++i) link.report();
    // Dwelling: Idle, for longer than a second.
    link.peer.statusReport = QStringLiteral("<Idle|MPos:1.000,0.000,0.000|FS:0,1000") + sd + QStringLiteral(">\n");
    for (int i = 0; i < 12; ++i) link.report();
    EXPECT_EQ(link.c().runner().runState(), MachineRunState::running) << withSd;
    link.peer.statusReport = QStringLiteral("<Idle|MPos:5.000,0.000,0.000|FS:0,0>\n");
    // With SD the first plain Idle ends it; without, Idle must outlast the
    // 3 s dwell and a second.
    if (withSd) link.report();
    for (int i = 0; i < 12 && link.c().runner().runState() == MachineRunState::running; ++i) link.report();
    EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed) << withSd;
  }
}

TEST(ControllerStorageRun, AnUploadHoldsTheJobAndANewLoadStopsIt) {
  NetworkLink link;
  link.connect();
  run(link.c().runner().loadImportedJobInBackground("G0 X1\n", QStringLiteral("old.nc")));
  link.peer.uploadAnswer.silent = true;
  auto starting = link.c().runner().startControllerJob();
  ASSERT_TRUE(settle([&] { return link.c().runner().uploadProgress() > 0; }));
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::validating);
  EXPECT_TRUE(link.c().runner().hasUnfinishedJob());
  run(link.c().runner().loadImportedJobInBackground("G0 X2\n", QStringLiteral("new.nc")));
  EXPECT_EQ(link.c().runner().job()->name, QStringLiteral("new.nc"));
  // The upload gives up; the old file must not start under the new name.
  for (int i = 0; i < 2000 && !starting.isReady(); ++i) {
    link.rig.clock->advance(1000);
    drain(2);
  }
  ASSERT_TRUE(starting.isReady());
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::ready);
  for (const auto& frame : link.peer.binaryFrames()) EXPECT_FALSE(frame.contains("LocalFS/Run"));
}

}  // namespace
}  // namespace carvolane::machine::testing
