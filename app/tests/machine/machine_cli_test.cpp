// The headless tool end to end: a real process on a pseudo-terminal.

#include "support/grbl_pty_responder.hpp"
#include "support/machine_test_rig.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace carvolane::machine::testing {
namespace {

// Starts the tool on the responder's device, waits for an idle controller, pipes in four commands
// and closes stdin. The events are judged only after the tool has exited, from all the output
// gathered on the way.
TEST(MachineCli, ConsoleCommandsChangesAndResults) {
  GrblPtyResponder far;
  QProcess tool;
  tool.setProgram(QString::fromUtf8(CARVOLANE_MACHINE_CLI));
  tool.setArguments({QStringLiteral("connect"), QStringLiteral("--json"),
                     QStringLiteral("serial:") + far.devicePath()});
  tool.start();
  ASSERT_TRUE(tool.waitForStarted(5000));
  QByteArray out;
  // Every poll appends to the same buffer and searches all of it. Text that came in with an
  // earlier wait is therefore found at once, and nothing is lost to the event loop over the lines
  // below.
  const auto readUntil = [&](const QByteArray& needle) {
    return settle([&] {
      out += tool.readAllStandardOutput();
      return out.contains(needle);
    }, 10000);
  };
  ASSERT_TRUE(readUntil("\"firmwareVersion\":\"VER:1.1h.20190825:\""));
  // Console commands wait for the first status report, as on the screen.
  ASSERT_TRUE(readUntil("\"state\":\"Idle\""));
  // The first line goes to the controller as typed, while a leading colon names an operation of
  // the tool. The unlock is sent to an idle controller so that it gets refused.
  tool.write("$$\n:cancelJog\n:jog x 10 1000\n:unlock\n");
  // The end of input is what lets the tool disconnect and exit once it has dealt with the
  // commands.
  tool.closeWriteChannel();
  // The far end must keep answering while the tool finishes.
  ASSERT_TRUE(settle([&] { return tool.state() == QProcess::NotRunning; }, 10000));
  drain();
  // Output written between the last wait and the exit is still unread, and the final disconnected
  // state may be in it.
  out += tool.readAllStandardOutput();
  EXPECT_EQ(tool.exitCode(), 0);

  // Each flag starts false and is set only by a matching event, so an event that never arrives
  // fails the checks at the end.
  bool sawCommand = false;
  bool sawSetting = false;
  bool sawCancel = false;
  bool sawRefusal = false;
  bool sawJog = false;
  QString lastState;
  for (const QByteArray& line : out.split('\n')) {
    // The output ends with a newline, so the split leaves an empty last piece that is not an
    // event.
    if (line.isEmpty()) continue;
    QJsonParseError error{};
    const QJsonObject event = QJsonDocument::fromJson(line, &error).object();
    // With --json every line has to be a complete JSON document; a stray line of plain text fails
    // here.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    const QString kind = event.value("event").toString();
    if (kind == QLatin1String("console")) {
      EXPECT_EQ(event.value("time").toString().size(), 12);
      if (event.value("outgoing").toBool() && event.value("text").toString() == QLatin1String("$$")) sawCommand = true;
    } else if (kind == QLatin1String("changed")) {
      // Overwritten by each change, so after the loop it holds the state the tool ended in.
      lastState = event.value("connectionState").toString();
      // A missing object or key reads as 0, so events sent before the settings were known simply
      // do not match.
      if (event.value("controllerSettings").toObject().value("130").toDouble() == 300.0) sawSetting = true;
      EXPECT_TRUE(event.value("snapshot").toObject().contains("machinePosition"));
    } else if (kind == QLatin1String("result")) {
      if (event.value("op").toString() == QLatin1String("cancelJog")) sawCancel = event.value("ok").toBool();
      if (event.value("op").toString() == QLatin1String("jog")) sawJog = event.value("ok").toBool();
      if (event.value("op").toString() == QLatin1String("unlock")) {
        sawRefusal = event.value("error").toString() == QLatin1String("Unlock is only needed while the controller is in Alarm.");
      }
    }
  }
  EXPECT_TRUE(sawCommand);
  EXPECT_TRUE(sawSetting);
  EXPECT_TRUE(sawCancel);
  EXPECT_TRUE(sawRefusal);
  EXPECT_TRUE(sawJog);
  // The jog's axis, distance and feed come out as a relative move in millimetres: x 10 1000
  // becomes X10.000 and F1000.0.
  EXPECT_TRUE(far.lines().contains(QStringLiteral("$J=G91 G21 X10.000 F1000.0")));
  EXPECT_EQ(lastState, QStringLiteral("disconnected"));
  // Byte 85 hex is GRBL's realtime jog cancel. It travels outside the line protocol, so it is
  // looked for among the realtime bytes and not in the lines.
  EXPECT_TRUE(far.realtimeBytes().contains('\x85'));
}

// Runs the tool's validate command once and returns the summary it prints, with the exit code
// stored through the pointer. Output that is not a JSON object comes back as an empty one, whose
// values read as false, 0 or empty text.
QJsonObject runValidate(const QStringList& args, int* exitCode) {
  QProcess tool;
  tool.setProgram(QString::fromUtf8(CARVOLANE_MACHINE_CLI));
  tool.setArguments(QStringList{QStringLiteral("validate")} + args);
  tool.start();
  tool.waitForFinished(20000);
  *exitCode = tool.exitCode();
  return QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
}

TEST(MachineCli, ValidateWritesTheSummary) {
  QTemporaryDir dir;
  const QString good = dir.filePath(QStringLiteral("good.nc"));
  const QString bad = dir.filePath(QStringLiteral("bad.nc"));
  QFile g(good);
  ASSERT_TRUE(g.open(QIODevice::WriteOnly));
  g.write("G21 G90\nG0 Z5\nM3 S10000\nG0 X1 Y1\nG1 Z-1 F100\nG0 Z5\nG0 X5 Y5\nG1 Z-1\nG0 Z5\nM5\nM30\n");
  // Closing flushes the text to disk, which has to happen before another process reads the file.
  g.close();
  QFile b(bad);
  ASSERT_TRUE(b.open(QIODevice::WriteOnly));
  b.write("G21 G90\n$H\n");
  b.close();
  int code = -1;
  const QJsonObject ok = runValidate({QStringLiteral("--generated"), good}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ok.value("name").toString(), QStringLiteral("good.nc"));
  EXPECT_TRUE(ok.value("valid").toBool());
  EXPECT_EQ(ok.value("blocks").toInt(), 11);
  ASSERT_EQ(ok.value("checkpoints").toArray().size(), 2);
  EXPECT_EQ(ok.value("checkpoints").toArray()[1].toObject().value("sourceLine").toInt(), 7);
  const QJsonObject refused = runValidate({bad}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(refused.value("valid").toBool());
  const QJsonObject issue = refused.value("issues").toArray()[0].toObject();
  EXPECT_EQ(issue.value("line").toInt(), 2);
  EXPECT_EQ(issue.value("severity").toString(), QStringLiteral("error"));
  EXPECT_EQ(issue.value("message").toString(), QStringLiteral("The block is malformed or contains a non-GRBL command."));
}

TEST(MachineCli, LoadAndCheckAJob) {
  GrblPtyResponder far;
  // The work origin 30 mm under the machine's top, so the job's safe Z is inside the travel.
  far.setWorkOffset(10, 20, -30);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("job.nc"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Machine positions are these coordinates plus the work offset. Z5 becomes -25 and the cut at
  // Z-1 becomes -31, while X runs from -10 + 10 = 0 to -30 + 10 = -20, so the whole job lies at or
  // below machine zero.
  f.write("G21 G90 G54\nG0 Z5\nG0 X-10 Y-30\nG1 Z-1 F200\nG1 X-20\nG0 Z5\nG0 X-30 Y-30\nM30\n");
  f.close();
  QProcess tool;
  tool.setProgram(QString::fromUtf8(CARVOLANE_MACHINE_CLI));
  tool.setArguments({QStringLiteral("connect"), QStringLiteral("--json"), QStringLiteral("serial:") + far.devicePath()});
  tool.start();
  ASSERT_TRUE(tool.waitForStarted(5000));
  QByteArray out;
  const auto readUntil = [&](const QByteArray& needle) {
    return settle([&] {
      out += tool.readAllStandardOutput();
      return out.contains(needle);
    }, 10000);
  };
  ASSERT_TRUE(readUntil("\"state\":\"Idle\""));
  // The load comes first because the other two commands work on the loaded job.
  tool.write((QStringLiteral(":loadImportedJob ") + path + QStringLiteral("\n:checkJobBounds\n:restartCheckpoints\n"))
                 .toUtf8());
  // Stdin stays open until the last command has its result, so the end of input cannot cut the
  // sequence short.
  ASSERT_TRUE(readUntil("\"op\":\"restartCheckpoints\""));
  tool.closeWriteChannel();
  ASSERT_TRUE(settle([&] { return tool.state() == QProcess::NotRunning; }, 10000));
  out += tool.readAllStandardOutput();
  QJsonObject bounds;
  QJsonArray checkpoints;
  for (const QByteArray& line : out.split('\n')) {
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    // An empty or unparsable line gives an empty object, which has no event name and is skipped
    // here as well.
    if (event.value("event").toString() != QLatin1String("result")) continue;
    if (event.value("op").toString() == QLatin1String("checkJobBounds")) bounds = event.value("value").toObject();
    if (event.value("op").toString() == QLatin1String("restartCheckpoints")) checkpoints = event.value("value").toArray();
  }
  EXPECT_EQ(bounds.value("status").toString(), QStringLiteral("within")) << bounds.value("reason").toString().toStdString();
  ASSERT_EQ(checkpoints.size(), 2);
  // Block indexes count from 0, so index 2 is the third line, the first rapid move in X and Y.
  EXPECT_EQ(checkpoints[0].toObject().value("blockIndex").toInt(), 2);
  // The travel check asked quietly: the replies stay out of the console.
  EXPECT_TRUE(far.lines().contains(QStringLiteral("$$")));
  // The query did reach the controller, so only the tool can have kept this reply from its output.
  EXPECT_FALSE(out.contains("\"text\":\"$130=300.000\""));
}

// Commands piped in and stdin closed at once, as a script does: the run must
// still reach completed before the tool disconnects and exits.
TEST(MachineCli, StreamsAJobToCompletedWhenStdinEndsAfterTheStart) {
  GrblPtyResponder far;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("stream.nc"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  QByteArray program = "G21 G90 G54\nG0 Z5\nM3 S12000\nG0 X1 Y1\nG1 Z-1 F300\n";
  // The moves sweep three rows of 40 points: i = 0 gives X1 Y1, i = 45 gives X6 Y2 and i = 119
  // gives X40 Y3. Only these lines start with G1 X, since the plunge starts with G1 Z, and the
  // count of 120 at the end relies on that.
  for (int i = 0; i < 120; ++i) program += QStringLiteral("G1 X%1 Y%2\n").arg(1 + i % 40).arg(1 + i / 40).toLatin1();
  program += "G0 Z5\nM5\nM30\n";
  f.write(program);
  f.close();
  QProcess tool;
  tool.setProgram(QString::fromUtf8(CARVOLANE_MACHINE_CLI));
  tool.setArguments({QStringLiteral("connect"), QStringLiteral("--json"), QStringLiteral("serial:") + far.devicePath()});
  tool.start();
  ASSERT_TRUE(tool.waitForStarted(5000));
  QByteArray out;
  ASSERT_TRUE(settle([&] {
    out += tool.readAllStandardOutput();
    return out.contains("\"state\":\"Idle\"");
  }, 10000));
  tool.write((QStringLiteral(":loadImportedJob ") + path + QStringLiteral("\n:startStreaming\n")).toUtf8());
  // Nothing waits for the start to be answered, so the input ends while the job may hardly have
  // begun.
  tool.closeWriteChannel();
  ASSERT_TRUE(settle([&] {
    out += tool.readAllStandardOutput();
    return tool.state() == QProcess::NotRunning;
  }, 20000));
  out += tool.readAllStandardOutput();
  EXPECT_EQ(tool.exitCode(), 0);

  bool started = false;
  QStringList runStates;
  for (const QByteArray& line : out.split('\n')) {
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    const QString kind = event.value("event").toString();
    if (kind == QLatin1String("result") && event.value("op").toString() == QLatin1String("startStreaming")) {
      started = event.value("ok").toBool();
      EXPECT_TRUE(started) << event.value("error").toString().toStdString();
    }
    if (kind == QLatin1String("changed")) {
      const QString state = event.value("runState").toString();
      // Many events repeat the run state, so only its changes are kept, which also keeps the
      // failure messages short.
      if (runStates.isEmpty() || runStates.back() != state) runStates.push_back(state);
    }
  }
  EXPECT_TRUE(started);
  EXPECT_TRUE(runStates.contains(QStringLiteral("completed"))) << runStates.join(' ').toStdString();
  EXPECT_FALSE(runStates.contains(QStringLiteral("error"))) << runStates.join(' ').toStdString();
  // Everything reached the far side, never more than its buffer unanswered.
  EXPECT_EQ(far.lines().filter(QRegularExpression(QStringLiteral("^G1 X"))).size(), 120);
  EXPECT_TRUE(far.lines().contains(QStringLiteral("M30")));
  // Counts what was sent but not yet answered. Going over the limit would overrun the controller's
  // receive buffer, which the next check would show as lost bytes.
  EXPECT_LE(far.mostHeldUnanswered(), 127);
  EXPECT_EQ(far.bytesLost(), 0);
}

}  // namespace
}  // namespace carvolane::machine::testing
