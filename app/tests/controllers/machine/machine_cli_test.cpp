// The headless tool end to end: a real process on a pseudo-terminal.

#include "desktop_bus.hpp"
#include "support/grbl_pty_responder.hpp"
#include "support/machine_test_rig.hpp"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace carvolane::machine::testing {
namespace {

// No bus at all: the tool must not reach the desktop of whoever runs the
// tests, nor their settings (it remembers the last port it connected to).
QProcessEnvironment withoutDesktop() {
  // Being static, the directory is made on the first call and lasts until the test process exits.
  // Later calls share it, so settings the tool saves in one run are there for the next one.
  static const QTemporaryDir config;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // insert() replaces an inherited value. Removing the variable instead could let a D-Bus client
  // fall back to another way of finding the user's bus, while a path that does not exist makes the
  // connection fail.
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/carvolane-test-bus"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
  return env;
}

// What one run of the tool left behind. The exit code stays -1 when the process never started,
// which no expectation here accepts. A line of output that is not a JSON object becomes an empty
// object in events, which neither results() nor runStates() picks up.
struct ToolRun {
  int exitCode = -1;
  QByteArray out;
  std::vector<QJsonObject> events;
  std::vector<QJsonObject> results(const QString& op) const {
    std::vector<QJsonObject> found;
    for (const QJsonObject& e : events) {
      if (e.value("event").toString() == QLatin1String("result") && e.value("op").toString() == op) found.push_back(e);
    }
    return found;
  }
  // Folds repeats that follow each other, because a changed event is also sent when something
  // other than the run state moved. The states a, a, b, a come out as a, b, a, so the order is
  // kept and a state that returns is listed again.
  QStringList runStates() const {
    QStringList states;
    for (const QJsonObject& e : events) {
      if (e.value("event").toString() != QLatin1String("changed")) continue;
      const QString state = e.value("runState").toString();
      if (states.isEmpty() || states.back() != state) states.push_back(state);
    }
    return states;
  }
};

// A script piped in whole, stdin closed at once, as `printf ... | tool` does.
ToolRun runScript(const QString& device, const QByteArray& script, const QProcessEnvironment& env = withoutDesktop()) {
  // The process is local to the call. The caller's responder and job file must outlive it, since
  // the tool uses both until it exits.
  QProcess tool;
  tool.setProgram(QString::fromUtf8(CARVOLANE_MACHINE_CLI));
  tool.setArguments({QStringLiteral("connect"), QStringLiteral("--json"), QStringLiteral("serial:") + device});
  tool.setProcessEnvironment(env);
  tool.start();
  ToolRun r;
  if (!tool.waitForStarted(5000)) return r;
  // write() only queues the bytes. closeWriteChannel() lets the queue drain before it closes
  // stdin, so the tool still gets the whole script followed by end of file.
  tool.write(script);
  tool.closeWriteChannel();
  // The wait goes through settle rather than a plain waitForFinished, because the far end has to
  // keep answering the tool meanwhile. Standard output is collected on the way.
  const bool ended = settle(
      [&] {
        r.out += tool.readAllStandardOutput();
        return tool.state() == QProcess::NotRunning;
      },
      30000);
  if (!ended) {
    // A tool that hangs is killed so that it cannot outlive the test. ADD_FAILURE does not return,
    // so the output gathered so far is still parsed and the caller's messages can show how far the
    // run came.
    tool.kill();
    tool.waitForFinished(2000);
    ADD_FAILURE() << "the tool did not end";
  }
  // Output can arrive between the last read in the loop and the moment the process is seen to have
  // ended, so what remains is fetched once more before parsing.
  r.out += tool.readAllStandardOutput();
  r.exitCode = tool.exitCode();
  // The tool writes one JSON object per line. The text after the last newline is empty and is
  // skipped.
  for (const QByteArray& line : r.out.split('\n')) {
    if (!line.isEmpty()) r.events.push_back(QJsonDocument::fromJson(line).object());
  }
  return r;
}

// Returns the full path for use in a script or as an argument. The directory belongs to the caller
// and removes the file when it is destroyed, so it must live until the tool has finished.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QString path = dir.filePath(name);
  QFile f(path);
  // The ASSERT macros need a function returning void, so a failed open is recorded and the helper
  // goes on. The file is flushed and closed when f goes out of scope, before the caller can start
  // the tool.
  if (!f.open(QIODevice::WriteOnly)) ADD_FAILURE() << "cannot write " << path.toStdString();
  f.write(bytes);
  return path;
}

// Shared by several tests, which depend on its lines: "G1 X5" is the one that gets failed on
// purpose, and M30 at the end is looked for as proof that the whole program was sent.
const QByteArray kSmallProgram = "G21 G90 G54\nG0 Z5\nM3 S12000\nG0 X1 Y1\nG1 Z-1 F300\nG1 X5\nG1 Y5\nG0 Z5\nM5\nM30\n";

// Drives the tool step by step instead of through runScript, because the commands must be held
// back until the connection is up. Stdin stays open until they have been written.
TEST(MachineCli, ConsoleCommandsChangesAndResults) {
  GrblPtyResponder far;
  QProcess tool;
  tool.setProgram(QString::fromUtf8(CARVOLANE_MACHINE_CLI));
  tool.setArguments(
      {QStringLiteral("connect"), QStringLiteral("--json"), QStringLiteral("serial:") + far.devicePath()});
  tool.setProcessEnvironment(withoutDesktop());
  tool.start();
  ASSERT_TRUE(tool.waitForStarted(5000));
  QByteArray out;
  // Searches all output since the start, not only what is new, so text that has already been seen
  // matches at once. A needle must therefore be something that cannot have appeared before the
  // step being waited for.
  const auto readUntil = [&](const QByteArray& needle) {
    return settle(
        [&] {
          out += tool.readAllStandardOutput();
          return out.contains(needle);
        },
        10000);
  };
  ASSERT_TRUE(readUntil("\"firmwareVersion\":\"VER:1.1h.20190825:\""));
  // Console commands wait for the first status report, as on the screen.
  ASSERT_TRUE(readUntil("\"state\":\"Idle\""));
  tool.write("$$\n:cancelJog\n:jog x 10 1000\n:unlock\n");
  tool.closeWriteChannel();
  // The far end must keep answering while the tool finishes.
  ASSERT_TRUE(settle([&] { return tool.state() == QProcess::NotRunning; }, 10000));
  // The loop above stops when the process is gone. What is still pending is worked off and the
  // rest of stdout read, since the final disconnected event is among the last lines.
  drain();
  out += tool.readAllStandardOutput();
  EXPECT_EQ(tool.exitCode(), 0);

  bool sawCommand = false;
  bool sawSetting = false;
  bool sawCancel = false;
  bool sawRefusal = false;
  bool sawJog = false;
  // Overwritten by each changed event, so after the loop it holds the state the tool reported
  // last.
  QString lastState;
  for (const QByteArray& line : out.split('\n')) {
    if (line.isEmpty()) continue;
    QJsonParseError error{};
    const QJsonObject event = QJsonDocument::fromJson(line, &error).object();
    // Each line that is not empty has to parse by itself. A stray diagnostic on stdout would break
    // programs that read the stream line by line, and it fails here with the line quoted.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    const QString kind = event.value("event").toString();
    if (kind == QLatin1String("console")) {
      EXPECT_EQ(event.value("time").toString().size(), 12);
      if (event.value("outgoing").toBool() && event.value("text").toString() == QLatin1String("$$")) sawCommand = true;
    } else if (kind == QLatin1String("changed")) {
      lastState = event.value("connectionState").toString();
      // A missing setting reads as 0.0, so events sent before the controller's answer to $$ leave
      // the flag alone. Once true it stays true.
      if (event.value("controllerSettings").toObject().value("130").toDouble() == 300.0) sawSetting = true;
      EXPECT_TRUE(event.value("snapshot").toObject().contains("machinePosition"));
    } else if (kind == QLatin1String("result")) {
      if (event.value("op").toString() == QLatin1String("cancelJog")) sawCancel = event.value("ok").toBool();
      if (event.value("op").toString() == QLatin1String("jog")) sawJog = event.value("ok").toBool();
      // The machine is Idle at this point, so a refusal is the right outcome for unlock. The text
      // is compared in full and has to be changed together with the tool's wording.
      if (event.value("op").toString() == QLatin1String("unlock")) {
        sawRefusal =
            event.value("error").toString() == QLatin1String("Unlock is only needed while the controller is in Alarm.");
      }
    }
  }
  EXPECT_TRUE(sawCommand);
  EXPECT_TRUE(sawSetting);
  EXPECT_TRUE(sawCancel);
  EXPECT_TRUE(sawRefusal);
  EXPECT_TRUE(sawJog);
  // ":jog x 10 1000" becomes a relative move in millimetres: axis X, distance 10 with three
  // decimals, feed 1000 with one.
  EXPECT_TRUE(far.lines().contains(QStringLiteral("$J=G91 G21 X10.000 F1000.0")));
  EXPECT_EQ(lastState, QStringLiteral("disconnected"));
  // 0x85 is GRBL's jog cancel. It is a single realtime byte without a newline, so it is looked for
  // among those bytes and not in lines().
  EXPECT_TRUE(far.realtimeBytes().contains('\x85'));
}

// Runs the validate command and parses its whole stdout as one JSON object. Output that is no
// object gives an empty one, in which "valid" reads as false, so callers check the exit code as
// well. No controller takes part, so a blocking wait is enough.
QJsonObject runValidate(const QStringList& args, int* exitCode) {
  QProcess tool;
  tool.setProgram(QString::fromUtf8(CARVOLANE_MACHINE_CLI));
  tool.setArguments(QStringList{QStringLiteral("validate")} + args);
  tool.setProcessEnvironment(withoutDesktop());
  tool.start();
  tool.waitForFinished(20000);
  *exitCode = tool.exitCode();
  return QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
}

// Checks both outcomes of validate: exit code 0 with checkpoints for a good program, and 1 with
// the offending line for a bad one.
TEST(MachineCli, ValidateWritesTheSummary) {
  QTemporaryDir dir;
  const QString good = dir.filePath(QStringLiteral("good.nc"));
  const QString bad = dir.filePath(QStringLiteral("bad.nc"));
  QFile g(good);
  ASSERT_TRUE(g.open(QIODevice::WriteOnly));
  g.write("G21 G90\nG0 Z5\nM3 S10000\nG0 X1 Y1\nG1 Z-1 F100\nG0 Z5\nG0 X5 Y5\nG1 Z-1\nG0 Z5\nM5\nM30\n");
  // Closed explicitly because the QFile object lives on to the end of the test, and the tool must
  // not find bytes still held in its buffer.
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
  // The program has eleven lines and each counts as a block, M5 and M30 included.
  EXPECT_EQ(ok.value("blocks").toInt(), 11);
  ASSERT_EQ(ok.value("checkpoints").toArray().size(), 2);
  EXPECT_EQ(ok.value("checkpoints").toArray()[1].toObject().value("sourceLine").toInt(), 7);
  const QJsonObject refused = runValidate({bad}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(refused.value("valid").toBool());
  const QJsonObject issue = refused.value("issues").toArray()[0].toObject();
  EXPECT_EQ(issue.value("line").toInt(), 2);
  EXPECT_EQ(issue.value("severity").toString(), QStringLiteral("error"));
  EXPECT_EQ(issue.value("message").toString(),
            QStringLiteral("The block is malformed or contains a non-GRBL command."));
}

// Loads a job without starting it, and asks for its bounds and its restart points over a live
// connection.
TEST(MachineCli, LoadAndCheckAJob) {
  GrblPtyResponder far;
  // The work origin 30 mm under the machine's top, so the job's safe Z is inside the travel.
  far.setWorkOffset(10, 20, -30);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("job.nc"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Adding the work offset gives machine positions: X-10, X-20 and X-30 become 0, -10 and -20,
  // Y-30 becomes -10, Z5 becomes -25 and Z-1 becomes -31. X touches the end of its -300 to 0
  // travel exactly, which still counts as within.
  f.write("G21 G90 G54\nG0 Z5\nG0 X-10 Y-30\nG1 Z-1 F200\nG1 X-20\nG0 Z5\nG0 X-30 Y-30\nM30\n");
  f.close();
  QProcess tool;
  tool.setProgram(QString::fromUtf8(CARVOLANE_MACHINE_CLI));
  tool.setArguments(
      {QStringLiteral("connect"), QStringLiteral("--json"), QStringLiteral("serial:") + far.devicePath()});
  tool.setProcessEnvironment(withoutDesktop());
  tool.start();
  ASSERT_TRUE(tool.waitForStarted(5000));
  QByteArray out;
  const auto readUntil = [&](const QByteArray& needle) {
    return settle(
        [&] {
          out += tool.readAllStandardOutput();
          return out.contains(needle);
        },
        10000);
  };
  ASSERT_TRUE(readUntil("\"state\":\"Idle\""));
  tool.write((QStringLiteral(":loadImportedJob ") + path + QStringLiteral("\n:checkJobBounds\n:restartCheckpoints\n"))
                 .toUtf8());
  // The result of the last command is awaited before stdin is closed, so the end of the session
  // cannot cut the queries short.
  ASSERT_TRUE(readUntil("\"op\":\"restartCheckpoints\""));
  tool.closeWriteChannel();
  ASSERT_TRUE(settle([&] { return tool.state() == QProcess::NotRunning; }, 10000));
  out += tool.readAllStandardOutput();
  QJsonObject bounds;
  QJsonArray checkpoints;
  for (const QByteArray& line : out.split('\n')) {
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    if (event.value("event").toString() != QLatin1String("result")) continue;
    if (event.value("op").toString() == QLatin1String("checkJobBounds")) bounds = event.value("value").toObject();
    if (event.value("op").toString() == QLatin1String("restartCheckpoints"))
      checkpoints = event.value("value").toArray();
  }
  EXPECT_EQ(bounds.value("status").toString(), QStringLiteral("within"))
      << bounds.value("reason").toString().toStdString();
  ASSERT_EQ(checkpoints.size(), 2);
  // Block indexes count from 0, unlike the source lines in the validate summary: block 2 is the
  // third line, "G0 X-10 Y-30".
  EXPECT_EQ(checkpoints[0].toObject().value("blockIndex").toInt(), 2);
  // The travel check asked quietly: the replies stay out of the console.
  EXPECT_TRUE(far.lines().contains(QStringLiteral("$$")));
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
  // Gives 120 moves in three rows of forty: i = 0 is X1 Y1, i = 39 is X40 Y1, i = 40 is X1 Y2 and
  // i = 119 is X40 Y3. At nine bytes or more each they come to over 1000 bytes, far more than the
  // controller's buffer takes, so the sender has to wait for replies.
  for (int i = 0; i < 120; ++i) program += QStringLiteral("G1 X%1 Y%2\n").arg(1 + i % 40).arg(1 + i / 40).toLatin1();
  program += "G0 Z5\nM5\nM30\n";
  f.write(program);
  f.close();
  QProcess tool;
  tool.setProgram(QString::fromUtf8(CARVOLANE_MACHINE_CLI));
  tool.setArguments(
      {QStringLiteral("connect"), QStringLiteral("--json"), QStringLiteral("serial:") + far.devicePath()});
  tool.setProcessEnvironment(withoutDesktop());
  tool.start();
  ASSERT_TRUE(tool.waitForStarted(5000));
  QByteArray out;
  ASSERT_TRUE(settle(
      [&] {
        out += tool.readAllStandardOutput();
        return out.contains("\"state\":\"Idle\"");
      },
      10000));
  // Stdin is closed right behind the start command, so the tool meets end of file while the job
  // still has most of its lines to send.
  tool.write((QStringLiteral(":loadImportedJob ") + path + QStringLiteral("\n:startStreaming\n")).toUtf8());
  tool.closeWriteChannel();
  ASSERT_TRUE(settle(
      [&] {
        out += tool.readAllStandardOutput();
        return tool.state() == QProcess::NotRunning;
      },
      20000));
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
      if (runStates.isEmpty() || runStates.back() != state) runStates.push_back(state);
    }
  }
  EXPECT_TRUE(started);
  EXPECT_TRUE(runStates.contains(QStringLiteral("completed"))) << runStates.join(' ').toStdString();
  EXPECT_FALSE(runStates.contains(QStringLiteral("error"))) << runStates.join(' ').toStdString();
  // Everything reached the far side, never more than its buffer unanswered.
  EXPECT_EQ(far.lines().filter(QRegularExpression(QStringLiteral("^G1 X"))).size(), 120);
  EXPECT_TRUE(far.lines().contains(QStringLiteral("M30")));
  // GRBL's receive buffer is a ring of 128 bytes that can hold 127. Sending more before a reply
  // would overrun it, which the next check would show as lost bytes.
  EXPECT_LE(far.mostHeldUnanswered(), 127);
  EXPECT_EQ(far.bytesLost(), 0);
}

// The script arrives before the controller has said anything: the tool waits
// for the first status report, so the start is not refused.
TEST(MachineCli, AScriptPipedAtOnceRunsItsJob) {
  GrblPtyResponder far;
  QTemporaryDir dir;
  const QString path = writeFile(dir, QStringLiteral("small.nc"), kSmallProgram);
  const ToolRun r =
      runScript(far.devicePath(),
                (QStringLiteral(":loadImportedJob ") + path + QStringLiteral("\n:startStreaming\nG4 P0\n")).toUtf8());
  EXPECT_EQ(r.exitCode, 0);
  // The size is asserted before the element is used, because indexing an empty vector is
  // undefined. It also shows that one command gives exactly one result.
  ASSERT_EQ(r.results(QStringLiteral("startStreaming")).size(), 1u);
  EXPECT_TRUE(r.results(QStringLiteral("startStreaming"))[0].value("ok").toBool())
      << r.results(QStringLiteral("startStreaming"))[0].value("error").toString().toStdString();
  EXPECT_TRUE(r.runStates().contains(QStringLiteral("completed"))) << r.runStates().join(' ').toStdString();
  EXPECT_TRUE(far.lines().contains(QStringLiteral("M30")));
}

// A run that fails, one aborted by the end of the session, and a start that
// is refused all end the tool with 1; a run that completes with 0.
TEST(MachineCli, ExitsWithOneWhenItsJobFailsOrIsRefused) {
  QTemporaryDir dir;
  const QString path = writeFile(dir, QStringLiteral("small.nc"), kSmallProgram);
  {
    // Each block has a responder of its own, so neither the injected failure nor the recorded
    // lines carry over to the next case.
    GrblPtyResponder far;
    // The text has to be a line of kSmallProgram, otherwise nothing fails and the run completes.
    far.failLine(QStringLiteral("G1 X5"), 33);
    const ToolRun r =
        runScript(far.devicePath(),
                  (QStringLiteral(":loadImportedJob ") + path + QStringLiteral("\n:startStreaming\n")).toUtf8());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.runStates().contains(QStringLiteral("error"))) << r.runStates().join(' ').toStdString();
  }
  {
    GrblPtyResponder far;
    const QString mist =
        writeFile(dir, QStringLiteral("mist.nc"), "G21 G90\nG0 Z5\nM3 S1000\nM7\nG1 Z-1 F100\nG0 Z5\nM9\nM5\nM30\n");
    const ToolRun r =
        runScript(far.devicePath(),
                  (QStringLiteral(":loadImportedJob ") + mist + QStringLiteral("\n:startStreaming\n")).toUtf8());
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.results(QStringLiteral("startStreaming")).size(), 1u);
    EXPECT_TRUE(
        r.results(QStringLiteral("startStreaming"))[0].value("error").toString().contains(QStringLiteral("M7")));
    // The refusal must come before anything is streamed, so M7 may not show up on the wire either.
    EXPECT_FALSE(far.lines().contains(QStringLiteral("M7")));
  }
  {
    GrblPtyResponder far;
    far.setHoldDwells(true);  // the job never gets past its dwell
    const QString dwell = writeFile(dir, QStringLiteral("dwell.nc"), "G21 G90\nG4 P100\nG0 X1\n");
    // ":quit" arrives while the dwell is unanswered and a move is still to come, so the session
    // ends with the job unfinished and the run state has to become aborted.
    const ToolRun r = runScript(
        far.devicePath(),
        (QStringLiteral(":loadImportedJob ") + dwell + QStringLiteral("\n:startStreaming\n:quit\n")).toUtf8());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.runStates().contains(QStringLiteral("aborted"))) << r.runStates().join(' ').toStdString();
  }
}

// A job beyond the travel the controller reported does not start headless
// unless the script says the travel was checked ("force", as the help says).
TEST(MachineCli, AStartBeyondTheTravelNeedsForce) {
  QTemporaryDir dir;
  // X10 lies beyond the responder's -300 to 0 mm of X travel.
  const QString path =
      writeFile(dir, QStringLiteral("wide.nc"), "G21 G90\nG0 Z-5\nG0 X10 Y-10\nG1 Z-6 F100\nG0 Z-5\nM30\n");
  // Used by both runs below, which then differ only in the word "force". The bounds check comes
  // ahead of the start in each script.
  const QByteArray load = (QStringLiteral(":loadImportedJob ") + path + QStringLiteral("\n:checkJobBounds\n")).toUtf8();
  {
    GrblPtyResponder far;
    const ToolRun r = runScript(far.devicePath(), load + ":startStreaming\n");
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.results(QStringLiteral("startStreaming")).size(), 1u);
    EXPECT_TRUE(r.results(QStringLiteral("startStreaming"))[0].value("error").toString().startsWith(
        QStringLiteral("The job goes beyond the machine travel. X reaches 10.00 mm (machine)")));
    // M30 is the last line of the program, so its absence here and its presence in the forced run
    // tell the two apart.
    EXPECT_FALSE(far.lines().contains(QStringLiteral("M30")));
  }
  {
    GrblPtyResponder far;
    const ToolRun r = runScript(far.devicePath(), load + ":startStreaming force\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.runStates().contains(QStringLiteral("completed"))) << r.runStates().join(' ').toStdString();
    EXPECT_TRUE(far.lines().contains(QStringLiteral("M30")));
  }
  QProcess help;
  help.start(QString::fromUtf8(CARVOLANE_MACHINE_CLI), {QStringLiteral("--help")});
  ASSERT_TRUE(help.waitForFinished(5000));
  EXPECT_EQ(help.exitCode(), 0);
  // Ties the help text to the argument the run above has just used, so one cannot be renamed
  // without the other.
  EXPECT_TRUE(help.readAllStandardOutput().contains(":startStreaming force"));
}

// With a session bus the tool raises the desktop's notifications under the
// user's switches and holds the wake lock while its job runs.
TEST(MachineCli, UsesTheDesktopWhenASessionBusIsThere) {
  // The fake desktop is built on this bus, so the bus is declared first and destroyed after it.
  test::PrivateBus bus;
  ASSERT_TRUE(bus.ok()) << bus.problem().toStdString();
  test::FakeDesktop desktop(bus);
  ASSERT_TRUE(desktop.ok());
  QTemporaryDir config;
  // withoutDesktop() would point the tool at a dead bus, so the environment is built here. The
  // fresh configuration directory keeps out the tester's notification switches and anything saved
  // by other tests in the shared one.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
  GrblPtyResponder far;
  QTemporaryDir dir;
  const QString path = writeFile(dir, QStringLiteral("small.nc"), kSmallProgram);
  const ToolRun r =
      runScript(far.devicePath(),
                (QStringLiteral(":loadImportedJob ") + path + QStringLiteral("\n:startStreaming\n")).toUtf8(), env);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.runStates().contains(QStringLiteral("completed")));
  desktop.settle();
  EXPECT_FALSE(desktop.calls(QStringLiteral("Inhibit")).empty());
  const auto shown = desktop.calls(QStringLiteral("Notify"));
  // back() on an empty list is undefined, hence the assertion. Only the last notification is
  // examined, as others may come before it.
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(shown.back().value("summary").toString().contains(QStringLiteral("Complete"), Qt::CaseInsensitive))
      << QJsonDocument(shown.back()).toJson().toStdString();
}

// GRBL's own reading: spaces inside words, any bytes in comments and a byte
// order mark are accepted; the summary comes for every file, also one that
// is not UTF-8 or cannot be read.
TEST(MachineCli, ValidateReadsAsGrblDoesAndAlwaysAnswers) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    QByteArray bytes;
    int exitCode;
    bool valid;
    const char* firstMessage;  // nullptr: no issue other than the unit warnings
  };
  // "Y -1 . 5" reads as Y-1.5. A bad byte inside a comment only adds an issue, while one in a word
  // makes the file invalid. For the arc, the end point is 10 mm away, so the radius must be at
  // least 5 and 4 is refused. When adding bytes, note that a \x escape swallows all hex digits
  // after it: "\xBFG21" works because G is not one.
  const std::vector<Case> cases{
      {"spaces.nc", "G21 G90\nG0 X 0.027237 Y -1 . 5\nG1 Z - 1 F 300\n", 0, true, nullptr},
      {"bom.nc", "\xEF\xBB\xBFG21 G90\nG0 X1\n", 0, true, nullptr},
      {"utf8_comment.nc", "G21 G90 (caf\xC3\xA9 \xE2\x80\x94 \xC3\xBC)\nG0 X1 ; \xC3\x9C\n", 0, true, nullptr},
      {"latin1_comment.nc", "G21 G90\n(Op\xE9ration 1)\nG0 X1\n", 0, true,
       "The file is not valid UTF-8 text; comments are read as raw bytes and are not sent."},
      {"latin1_word.nc", "G21 G90\nG0 X1 \xB5\n", 1, false,
       "The file is not valid UTF-8 text; comments are read as raw bytes and are not sent."},
      {"short_radius.nc", "G21 G90\nG0 X0 Y0\nG2 X10 Y0 R4 F100\n", 1, false,
       "The arc radius 4 mm is less than half the 10 mm distance to its end point; GRBL refuses it (error:34)."},
  };
  for (const Case& c : cases) {
    const QString path = writeFile(dir, QString::fromLatin1(c.name), c.bytes);
    int code = -1;
    const QJsonObject summary = runValidate({path}, &code);
    EXPECT_EQ(code, c.exitCode) << c.name;
    EXPECT_EQ(summary.value("valid").toBool(), c.valid) << c.name;
    EXPECT_EQ(summary.value("name").toString(), QString::fromLatin1(c.name));
    const QJsonArray issues = summary.value("issues").toArray();
    if (c.firstMessage) {
      ASSERT_FALSE(issues.isEmpty()) << c.name;
      EXPECT_EQ(issues[0].toObject().value("message").toString(), QString::fromUtf8(c.firstMessage)) << c.name;
    } else {
      EXPECT_TRUE(issues.isEmpty()) << c.name << " " << QJsonDocument(issues).toJson().toStdString();
    }
  }
  int code = -1;
  const QJsonObject missing = runValidate({dir.filePath(QStringLiteral("absent.nc"))}, &code);
  // The exit codes keep three outcomes apart: 0 for a valid program, 1 for one that was read and
  // found invalid, 2 for one that could not be read.
  EXPECT_EQ(code, 2);
  EXPECT_FALSE(missing.value("valid").toBool());
  EXPECT_EQ(missing.value("issues").toArray().size(), 1);
}

// What is not a regular file is refused at once, never waited on (a FIFO
// without a writer) nor read without end (a device); a read error is no
// empty program.
TEST(MachineCli, ValidateRefusesWhatIsNoRegularFileAtOnce) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("pipe.nc"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends.
  // /proc/self/mem passes as a regular file but fails on the first read, because address 0 is not
  // mapped, so it reaches the read error path.
  const struct {
    QString path;
    const char* reason;
  } cases[] = {
      {fifo, "is not a regular file"},
      {QStringLiteral("/dev/zero"), "is not a regular file"},
      {QStringLiteral("/proc/self/mem"), "Input/output error"},
  };
  for (const auto& c : cases) {
    QElapsedTimer clock;
    clock.start();
    int code = -1;
    const QJsonObject summary = runValidate({c.path}, &code);
    // Well under the 20 seconds runValidate waits, so a tool that hangs is caught by the clock as
    // well as by its missing summary.
    EXPECT_LT(clock.elapsed(), 5000) << c.path.toStdString();
    EXPECT_EQ(code, 2) << c.path.toStdString();
    EXPECT_FALSE(summary.value("valid").toBool());
    const QJsonArray issues = summary.value("issues").toArray();
    ASSERT_EQ(issues.size(), 1) << c.path.toStdString();
    EXPECT_EQ(issues[0].toObject().value("message").toString(),
              QStringLiteral("Cannot read %1: %2").arg(c.path, QString::fromUtf8(c.reason)));
  }
}

// A path of 100013 characters still fits into a single Linux command line argument, yet is far too
// long to open. The message and the name must both be shortened.
TEST(MachineCli, ValidateQuotesTheStartOfAnOverlongPath) {
  const QString path = QStringLiteral("/nonexistent/") + QString(100000, QLatin1Char('p'));
  int code = -1;
  const QJsonObject summary = runValidate({path}, &code);
  EXPECT_EQ(code, 2);
  const QJsonArray issues = summary.value("issues").toArray();
  ASSERT_EQ(issues.size(), 1);
  const QString message = issues[0].toObject().value("message").toString();
  // The first 120 characters are "/nonexistent/" and 107 times p, followed by an ellipsis
  // character. With "Cannot read " and the colon and space the prefix takes 135, which leaves up
  // to 164 for the reason under the limit of 300.
  EXPECT_TRUE(
      message.startsWith(QStringLiteral("Cannot read ") + path.left(120) + QChar(0x2026) + QStringLiteral(": ")))
      << message.left(300).toStdString();
  EXPECT_LT(message.size(), 300);
  // The name is cut on its own and not taken from the shortened path: it holds 120 times p, where
  // the quoted path has room for only 107.
  EXPECT_EQ(summary.value("name").toString(), QString(120, QLatin1Char('p')) + QChar(0x2026));
}

}  // namespace
}  // namespace carvolane::machine::testing
