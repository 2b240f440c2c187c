// The machine controller over a real pseudo-terminal, against a GRBL 1.1
// responder on the far side.

#include "domain/machine/transports/desktop_serial_transport.hpp"
#include "support/grbl_pty_responder.hpp"
#include "support/machine_test_rig.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace carvolane::machine::testing {
namespace {

using Firmware = GrblPtyResponder::Firmware;

// The label is built by the transport's own code, and the tests take it from here to form the
// "Connected to ..." and timeout texts they expect, so those follow any change in how a label is
// composed.
MachineEndpoint endpointFor(const GrblPtyResponder& far) {
  return DesktopSerialTransport::endpointFor(far.devicePath(), QStringLiteral("test responder"));
}

// The text must match in full, not as a part. The direction matters too: "$I" sent and "$I"
// received would be different entries.
bool consoleHas(const MachineController& c, const QString& text, bool outgoing) {
  return std::any_of(c.link().console().begin(), c.link().console().end(),
                     [&](const ConsoleEntry& e) { return e.text == text && e.outgoing == outgoing; });
}

// Counts in what the console still holds. The console is capped, so a long run of traffic could
// push an early command out of the count.
int countOutgoing(const MachineController& c, const QString& text) {
  return static_cast<int>(std::count_if(c.link().console().begin(), c.link().console().end(),
                                        [&](const ConsoleEntry& e) { return e.outgoing && e.text == text; }));
}

// Steps the fake clock while the event loop carries the polls and their replies.
void advanceWithTraffic(MachineTestRig& rig, qint64 ms) {
  // The clock moves one poll period at a time, not in a single jump. Each turn of the event loop
  // lets a poll reach the far end and its reply come back before time moves on; otherwise a
  // healthy link could look silent to the watchdog.
  rig.clock->advanceInSteps(ms, MachineController::kPollPeriodMs, [] { drain(5); });
}

// Both ends of one link. Members are destroyed in reverse order, so the responder goes first,
// while the controller on the near side still exists.
struct Connected {
  MachineTestRig rig;
  GrblPtyResponder far;
  explicit Connected(Firmware firmware = Firmware::grbl) : far(firmware) {}
  // Connected, "$I" answered and one status report in.
  void connect() {
    // An ASSERT returns from connect() alone and needs a void function. The calling test goes on
    // after a failure here, with that failure recorded.
    run(rig.controller->link().connectSerial(endpointFor(far)));
    ASSERT_EQ(rig.controller->link().connectionState(), MachineConnectionState::connected);
    ASSERT_TRUE(settle([&] { return rig.controller->link().linesInFlight() == 0; }));
    // One period gives exactly one "?" on the wire. Tests that compare all realtime bytes count on
    // it, such as the "?" before the jog cancel when disconnecting at rest.
    rig.clock->advance(MachineController::kPollPeriodMs);
    ASSERT_TRUE(settle([&] { return rig.controller->link().snapshot().isIdle(); }));
  }
  MachineController& c() { return *rig.controller; }
};

// ---- connecting and detection ------------------------------------------------------

struct DetectionCase {
  // Becomes the last part of the test's name, so it has to be unique among the rows and made of
  // letters and digits.
  const char* name;
  Firmware firmware;
  ControllerKind kind;
  // The version as the controller keeps it: without brackets for the two GRBL rows, with them for
  // FluidNC.
  const char* version;
};

class SerialDetection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(SerialDetection, VersionReplySetsKindAndVersion) {
  Connected link(GetParam().firmware);
  link.connect();
  EXPECT_EQ(link.c().link().controllerKind(), GetParam().kind);
  EXPECT_EQ(link.c().link().firmwareVersion(), QString::fromLatin1(GetParam().version));
  EXPECT_TRUE(consoleHas(link.c(), QStringLiteral("Connected to ") + endpointFor(link.far).label, false));
  EXPECT_TRUE(consoleHas(link.c(), QStringLiteral("$I"), true));
  EXPECT_FALSE(link.c().link().controllerOptions().isEmpty());
  // A version query that is answered the first time is not asked again, so the far end sees a
  // single line.
  EXPECT_EQ(link.far.lines(), QStringList{QStringLiteral("$I")});
}

// grblHal is expected to report the same kind as plain GRBL; those two rows differ in the version
// text alone.
INSTANTIATE_TEST_SUITE_P(
    Firmwares, SerialDetection,
    ::testing::Values(DetectionCase{"grbl", Firmware::grbl, ControllerKind::grbl, "VER:1.1h.20190825:"},
                      DetectionCase{"grblHal", Firmware::grblHal, ControllerKind::grbl, "VER:1.1f.20230610:"},
                      DetectionCase{"fluidNc", Firmware::fluidNc, ControllerKind::fluidNc,
                                    "[VER:3.7 FluidNC v3.7.8:]"}),
    [](const auto& row) { return std::string(row.param.name); });

// The far end reads one "$I" although two are written, and the console shows one as well. The two
// counts check different things: the first query was lost, and the second was not shown.
TEST(SerialLink, BannerKindsAndTheLostFirstVersionQuery) {
  struct Case {
    Firmware firmware;
    ControllerKind kind;
  };
  for (const Case& c : {Case{Firmware::grbl, ControllerKind::grbl}, Case{Firmware::grblHal, ControllerKind::grbl},
                        Case{Firmware::fluidNc, ControllerKind::fluidNc}}) {
    // A new link for each firmware, so console counts and received lines start from nothing on
    // every pass.
    Connected link(c.firmware);
    // The board resets as the port opens: the first "$I" dies in its boot loader.
    link.far.setBooting(true);
    // Not run to its end here: the connect cannot complete before finishBoot() lets the far end
    // answer, and waiting for it at this point would hang the test.
    auto connecting = link.c().link().connectSerial(endpointFor(link.far));
    drain();
    EXPECT_TRUE(link.far.lines().isEmpty());
    // An open port is not yet a connection. The state stays at connecting until the controller has
    // been heard.
    EXPECT_EQ(link.c().link().connectionState(), MachineConnectionState::connecting);
    link.far.finishBoot();
    ASSERT_TRUE(settle([&] { return link.c().link().connectionState() == MachineConnectionState::connected; }));
    // The state can turn to connected before the repeated "$I" is answered, so the reply needs a
    // wait of its own before kind and version are read.
    ASSERT_TRUE(settle([&] { return link.far.lines().size() == 1 && link.c().link().linesInFlight() == 0; }));
    EXPECT_EQ(link.far.lines().first(), QStringLiteral("$I"));
    EXPECT_EQ(link.c().link().controllerKind(), c.kind);
    EXPECT_TRUE(link.c().link().firmwareVersion().startsWith(QLatin1String("VER:")) ||
                link.c().link().firmwareVersion().contains(QLatin1String("FluidNC")));
    // Asked again quietly: the console shows the one "$I" the user saw.
    EXPECT_EQ(countOutgoing(link.c(), QStringLiteral("$I")), 1);
  }
}

// The sentence, then the system's own reason: a missing port and a busy or
// forbidden one are mended differently.
TEST(SerialLink, RefusedOpenSaysTheSystemsReason) {
  MachineTestRig rig;
  // The open fails with the system's "no such file" error. The expected message joins the fixed
  // prefix, the path and description with a dash between them, and then that error's text.
  const MachineEndpoint missing =
      DesktopSerialTransport::endpointFor(QStringLiteral("/dev/does-not-exist-7"), QStringLiteral("USB adapter"));
  run(rig.controller->link().connectSerial(missing));
  EXPECT_EQ(rig.controller->link().connectionState(), MachineConnectionState::error);
  EXPECT_EQ(rig.controller->link().errorMessage(),
            QStringLiteral("Connection failed: Unable to open /dev/does-not-exist-7 \u2014 USB adapter. "
                           "No such file or directory."));
}

// A device path typed by the user, such as a /dev/serial/by-id/ link or the
// pseudo-terminal of a network bridge, which discovery does not list.
TEST(SerialLink, ATypedDevicePathConnectsThroughItsLinkAndIsRememberedAsTyped) {
  Connected link;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString bridge = dir.filePath(QStringLiteral("ttyV0"));
  // The first argument is the target and the second the new link's name: ttyV0 points at the
  // responder's device.
  ASSERT_TRUE(QFile::link(link.far.devicePath(), bridge));
  run(link.c().link().connectSerialPath(bridge));
  ASSERT_EQ(link.c().link().connectionState(), MachineConnectionState::connected)
      << link.c().link().errorMessage().value_or(QString()).toStdString();
  ASSERT_TRUE(link.c().link().activeEndpoint().has_value());
  // The address is the path as typed, not the device it resolves to. A by-id link keeps its name
  // when the adapter gets another number, so the resolved path would be the wrong one to remember.
  EXPECT_EQ(link.c().link().activeEndpoint()->address, bridge);
  ASSERT_TRUE(link.c().link().selectedSerialEndpoint().has_value());
  EXPECT_EQ(link.c().link().selectedSerialEndpoint()->address, bridge);
  EXPECT_EQ(link.rig.preferences->port, bridge);
  EXPECT_EQ(link.far.lines(), QStringList{QStringLiteral("$I")});
  // The typed device stays in the list over a refresh: discovery knows only adapters.
  run(link.c().link().refreshSerialEndpoints());
  EXPECT_TRUE(std::any_of(link.c().link().serialEndpoints().begin(), link.c().link().serialEndpoints().end(),
                          [&](const MachineEndpoint& e) { return e.address == bridge; }));
  ASSERT_TRUE(link.c().link().selectedSerialEndpoint().has_value());
  EXPECT_EQ(link.c().link().selectedSerialEndpoint()->address, bridge);
  // Frees the port before a second controller opens the same device.
  run(link.c().link().disconnectFromMachine());

  // The next start lists and selects it again, and connects to it.
  auto services = MachineController::defaultServices();
  services.clock = link.rig.clock;
  services.notifications = link.rig.recorded;
  services.wakeLock = link.rig.recorded;
  services.completedJobs = link.rig.recorded;
  // The shared preferences stand in for a restart: they carry the typed path from the first
  // controller to the next, which has made no connection of its own.
  services.preferences = link.rig.preferences;
  MachineController next(services);
  run(next.link().refreshSerialEndpoints());
  // The selection comes from the remembered port, before this controller has connected to
  // anything.
  ASSERT_TRUE(next.link().selectedSerialEndpoint().has_value());
  EXPECT_EQ(next.link().selectedSerialEndpoint()->address, bridge);
  run(next.link().connectSerial(*next.link().selectedSerialEndpoint()));
  EXPECT_EQ(next.link().connectionState(), MachineConnectionState::connected)
      << next.link().errorMessage().value_or(QString()).toStdString();
  // Ends this controller's use of the device before the link under it is removed.
  next.dispose();

  // Once the link is gone the device leaves the list with it.
  ASSERT_TRUE(QFile::remove(bridge));
  // Asked of the first controller, which connected through this path earlier. Having been typed
  // and used does not keep an entry whose path no longer exists.
  run(link.c().link().refreshSerialEndpoints());
  EXPECT_FALSE(std::any_of(link.c().link().serialEndpoints().begin(), link.c().link().serialEndpoints().end(),
                           [&](const MachineEndpoint& e) { return e.address == bridge; }));
}

// Each path must be turned down with its own reason, leave no active endpoint and not be stored as
// the remembered port. The responder is here to show, by receiving nothing, that no path was bent
// into one that opens.
TEST(SerialLink, ATypedPathThatIsNoDeviceFailsWithTheReasonAndOpensNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  GrblPtyResponder far;
  const QString d = dir.path();
  QFile file(d + QStringLiteral("/notes.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ASSERT_TRUE(QFile::link(d + QStringLiteral("/notes.txt"), d + QStringLiteral("/to-notes")));
  // A symbolic link may point at a name that does not exist yet, so the pair can be made in either
  // order. Following either one leads back to itself.
  ASSERT_TRUE(QFile::link(d + QStringLiteral("/loop-b"), d + QStringLiteral("/loop-a")));
  ASSERT_TRUE(QFile::link(d + QStringLiteral("/loop-a"), d + QStringLiteral("/loop-b")));
  // A named pipe exists and can be opened like a device, but the open may block until someone
  // opens the other end. It has to be told apart by its type before that.
  ASSERT_EQ(::mkfifo(QFile::encodeName(d + QStringLiteral("/fifo")).constData(), 0600), 0);
  // The responder's device under a name a shell pattern would match.
  ASSERT_TRUE(QFile::link(far.devicePath(), d + QStringLiteral("/ttyV0")));
  struct Case {
    QString path;
    QString reason;
  };
  // Paths are taken literally: neither "~" nor "*" is expanded, and the space after "/ttyV0 " is
  // kept, though both "/tty*" and the trimmed form would reach the responder. Links are followed
  // to judge what they lead to, yet the message names the path as typed: "/to-notes" is called an
  // ordinary file. The last row is one slash and 5000 letters, 5001 characters against a limit of
  // 4096.
  const std::vector<Case> cases = {
      {QString(), QStringLiteral("Type the serial device's path, such as /dev/ttyUSB0.")},
      {QStringLiteral("   "), QStringLiteral("Type the serial device's path, such as /dev/ttyUSB0.")},
      {QStringLiteral("ttyV0"),
       QStringLiteral("\u201cttyV0\u201d is not a full path: a device path starts with /, such as /dev/ttyUSB0.")},
      {QStringLiteral("~/ttyV0"),
       QStringLiteral("\u201c~/ttyV0\u201d is not a full path: a device path starts with /, such as /dev/ttyUSB0.")},
      {d + QStringLiteral("/tty*"), QStringLiteral("There is no device at ") + d + QStringLiteral("/tty*.")},
      {d + QStringLiteral("/ttyV0 "), QStringLiteral("There is no device at ") + d + QStringLiteral("/ttyV0 .")},
      {d + QStringLiteral("/missing"), QStringLiteral("There is no device at ") + d + QStringLiteral("/missing.")},
      {d, d + QStringLiteral(" is a folder, not a serial device.")},
      {d + QStringLiteral("/notes.txt"), d + QStringLiteral("/notes.txt is an ordinary file, not a serial device.")},
      {d + QStringLiteral("/to-notes"), d + QStringLiteral("/to-notes is an ordinary file, not a serial device.")},
      {d + QStringLiteral("/fifo"), d + QStringLiteral("/fifo is a named pipe, not a serial device.")},
      {d + QStringLiteral("/loop-a"), d + QStringLiteral("/loop-a is a loop of symbolic links.")},
      {d + QStringLiteral("/tty\nV0"),
       QStringLiteral("The device path holds a control character (0x0a); type the path as it is on disk.")},
      {QStringLiteral("/") + QString(5000, QLatin1Char('a')),
       QStringLiteral("The device path is 5001 characters long; a path has at most 4096.")},
  };
  for (const Case& c : cases) {
    // A fresh rig for each path, so an error or a stored port left by an earlier case cannot make
    // a later one pass or fail.
    MachineTestRig rig;
    run(rig.controller->link().connectSerialPath(c.path));
    EXPECT_EQ(rig.controller->link().connectionState(), MachineConnectionState::error) << c.path.toStdString();
    EXPECT_EQ(rig.controller->link().errorMessage(), QStringLiteral("Connection failed: ") + c.reason)
        << c.path.toStdString();
    EXPECT_FALSE(rig.controller->link().activeEndpoint().has_value()) << c.path.toStdString();
    EXPECT_FALSE(rig.preferences->port.has_value()) << c.path.toStdString();
  }
  // Gives bytes still on their way time to arrive; without it an empty buffer would prove little.
  drain();
  EXPECT_TRUE(far.received().isEmpty());
}

// ---- status, console ------------------------------------------------------------------

TEST(SerialLink, PollsFillTheSnapshotAndTheConsoleIsCapped) {
  Connected link;
  link.connect();
  // The single status report taken in by connect() is enough for this.
  EXPECT_TRUE(link.c().link().workOffsetReported());
  link.far.setState(QStringLiteral("Hold:0"));
  advanceWithTraffic(link.rig, 400);
  ASSERT_TRUE(settle([&] { return link.c().link().snapshot().state == QLatin1String("Hold:0"); }));
  // The report that shows Hold may answer an earlier poll than the last: the
  // far end reads the later ones in its own time.
  settle([&] { return link.far.realtimeBytes().size() >= 3; });
  // One poll from connect() and two from the 400 ms above. Comparing the whole buffer also shows
  // that no other realtime byte was sent.
  EXPECT_EQ(link.far.realtimeBytes(), QByteArray("???"));

  // Tops the running total up to exactly 551 whatever connecting has already logged. With 6
  // entries there, 545 notes go out, numbered 0 to 544, and the last one shown must be "note 544".
  const qint64 toSend = 551 - link.c().link().consoleAppendedCount();
  QByteArray messages;
  for (qint64 i = 0; i < toSend; ++i) messages += "[MSG:note " + QByteArray::number(i) + "]\r\n";
  link.far.sendRaw(messages);
  ASSERT_TRUE(settle([&] { return link.c().link().consoleAppendedCount() == 551; }));
  // 551 entries were appended and 501 are held: the appended count goes on rising while the
  // console drops its oldest entries.
  EXPECT_EQ(link.c().link().console().size(), 501);
  EXPECT_EQ(link.c().link().console().last().text, QStringLiteral("[MSG:note %1]").arg(toSend - 1));
}

TEST(SerialLink, OverlongReceivedLineIsCutWithOneNote) {
  Connected link;
  link.connect();
  const qint64 before = link.c().link().consoleAppendedCount();
  // Two writes without a line end make one line of 8000 characters that arrives in several reads.
  // The note belongs to the line, so the later pieces must not add another.
  link.far.sendRaw(QByteArray(5000, 'x'));
  link.far.sendRaw(QByteArray(3000, 'x'));
  // The line end closes the overlong line. The message after it has to come through whole, which
  // shows that cutting stops there.
  link.far.sendRaw("\r\n[MSG:after]\r\n");
  ASSERT_TRUE(settle([&] { return consoleHas(link.c(), QStringLiteral("[MSG:after]"), false); }));
  const auto& console = link.c().link().console();
  int notes = 0;
  // The difference of the appended counts is the number of new entries, and they sit at the end.
  // With 12 held and the count gone from 9 to 12, the loop starts at index 9. Counting from the
  // end still holds when old entries have been dropped from the front.
  for (qsizetype i = console.size() - (link.c().link().consoleAppendedCount() - before); i < console.size(); ++i) {
    if (console[i].text.startsWith(QLatin1String("Received a line longer"))) ++notes;
    EXPECT_LE(console[i].text.size(), GrblProtocolParser::kMaxPartialLine);
  }
  EXPECT_EQ(notes, 1);
}

// ---- watchdog, hangup, dispose ---------------------------------------------------------

TEST(SerialLink, WatchdogWaitsTenSecondsForAFirstByteThenFourForLaterSilence) {
  {
    // Nothing behind the port: never connected, and every control stays off.
    Connected link;
    link.far.setMuted(true);
    auto connecting = link.c().link().connectSerial(endpointFor(link.far));
    // The port is open and nothing has been heard. The clock is moved from this point on, so the
    // times below are measured from here.
    ASSERT_TRUE(settle([&] { return link.c().link().awaitingController(); }));
    // 4.8 s of silence: short of the 5 s at which the reset byte is due.
    advanceWithTraffic(link.rig, 4800);
    EXPECT_EQ(link.c().link().connectionState(), MachineConnectionState::connecting);
    EXPECT_FALSE(link.c().link().canSendManualCommands());
    EXPECT_FALSE(link.c().manual().canMoveManually());
    EXPECT_FALSE(link.far.realtimeBytes().contains('\x18'));
    advanceWithTraffic(link.rig, 400);
    // One soft reset for a controller that may be waiting for one.
    EXPECT_EQ(link.far.realtimeBytes().count('\x18'), 1);
    // 5.2 s and 4.6 s make 9.8 s, still within the ten. The reset sent halfway does not start the
    // wait again; 400 ms more brings the total to 10.2 s and ends it.
    advanceWithTraffic(link.rig, 4600);
    EXPECT_EQ(link.c().link().connectionState(), MachineConnectionState::connecting);
    advanceWithTraffic(link.rig, 400);
    ASSERT_TRUE(settle([&] { return link.c().link().connectionState() == MachineConnectionState::error; }));
    EXPECT_EQ(link.c().link().errorMessage(), QStringLiteral("Connection failed: no controller answered on ") +
                                                  endpointFor(link.far).label + QStringLiteral(" within 10 s."));
    EXPECT_FALSE(consoleHas(link.c(), QStringLiteral("Connected to ") + endpointFor(link.far).label, false));
  }
  {
    Connected link;
    link.connect();
    link.far.setMuted(true);
    // The silence runs from the report taken in by connect(): 2.0 s here, 3.8 s after the next
    // step, and 4.0 s after the last, at which the link is given up. Polls go on being sent all
    // the while, so what counts is bytes received, not bytes sent.
    advanceWithTraffic(link.rig, 2000);
    EXPECT_EQ(link.c().link().connectionState(), MachineConnectionState::connected);
    advanceWithTraffic(link.rig, 1800);
    EXPECT_EQ(link.c().link().connectionState(), MachineConnectionState::connected);
    advanceWithTraffic(link.rig, 200);
    EXPECT_EQ(link.c().link().errorMessage(),
              QStringLiteral("The machine disconnected: no response from the controller for 4 s"));
    ASSERT_EQ(link.rig.recorded->disconnects.size(), 1u);
    // No job was started, so the report must not say that one was interrupted.
    EXPECT_FALSE(link.rig.recorded->disconnects[0].duringJob);
  }
}

TEST(SerialLink, HangupIsReportedOnce) {
  Connected link;
  link.connect();
  link.far.hangUp();
  ASSERT_TRUE(settle([&] { return link.c().link().connectionState() == MachineConnectionState::error; }));
  drain(300);  // the port would keep signalling its error if it stayed open
  EXPECT_EQ(link.c().link().errorMessage(), QStringLiteral("The machine disconnected."));
  // Both the state and the notification are checked after the extra wait, since a second signal
  // from the port would show up as a second entry here.
  ASSERT_EQ(link.rig.recorded->disconnects.size(), 1u);
  EXPECT_EQ(link.rig.recorded->disconnects[0].message, QStringLiteral("The machine disconnected."));
}

TEST(SerialLink, DisposeWhileMovingHoldsThenResets) {
  Connected link;
  link.connect();
  link.far.setState(QStringLiteral("Jog"));
  advanceWithTraffic(link.rig, 200);
  // dispose() chooses its bytes by the last reported state, so the Jog report has to be in before
  // it is called.
  ASSERT_TRUE(settle([&] { return link.c().link().snapshot().isMotionActive(); }));
  // Lets polls already written reach the far end, so that "before" counts them and the comparison
  // below sees just what dispose() sent.
  drain();
  const qsizetype before = link.far.realtimeBytes().size();
  link.c().dispose();
  ASSERT_TRUE(settle([&] { return link.far.realtimeBytes().size() >= before + 2; }));
  drain();
  // "!" is the feed hold and 0x18 the soft reset. The hold comes first because it slows the axes;
  // after the reset there would be no motion left for it to act on.
  EXPECT_EQ(link.far.realtimeBytes().mid(before), QByteArray("\x21\x18"));
}

TEST(SerialLink, DisconnectAtRestSendsOnlyJogCancel) {
  Connected link;
  link.connect();
  run(link.c().link().disconnectFromMachine());
  EXPECT_EQ(link.c().link().connectionState(), MachineConnectionState::disconnected);
  drain();
  // The "?" is the poll from connect() and 0x85 is GRBL's jog cancel. A machine at rest gets no
  // hold and no soft reset.
  EXPECT_EQ(link.far.realtimeBytes(), QByteArray("?\x85"));
}

// ---- the 127-byte budget ---------------------------------------------------------------

TEST(SerialLink, BurstOfConsoleAndQuietCommandsStaysWithinTheBudget) {
  Connected link;
  link.connect();
  // From here a line is answered when answerNext() is called, so unanswered bytes pile up as they
  // do behind a busy controller.
  link.far.setManualAnswers(true);
  QStringList expected{QStringLiteral("$I")};
  for (int i = 0; i < 12; ++i) {
    // For i = 3 this is "G0 X3.000 Y97.000 Z5.000 F1500.0", 32 characters and a line end. Three
    // such lines with their "$$" come to about 108 bytes; a fourth would pass 127 and has to wait.
    const QString line = QStringLiteral("G0 X%1.000 Y%2.000 Z5.000 F1500.0").arg(i).arg(100 - i);
    expected << line;
    link.c().link().sendConsoleCommand(line);
    link.c().link().sendCommand(QStringLiteral("$$\n"), CommandOptions{.quiet = true});
    expected << QStringLiteral("$$");
  }
  // One command of eight lines, 248 bytes together: it goes line by line.
  QStringList block;
  for (int i = 0; i < 8; ++i) block << QStringLiteral("G1 X%1.000 Y0.000 Z-1.000 F800.0 ; ..").arg(i);
  link.c().link().sendConsoleCommand(block.join(QLatin1Char('\n')));
  // Appends the eight lines one by one, in the order the far end has to read them.
  expected << block;
  // Each try answers one line. That frees its bytes and lets the next lines go, so the queue
  // empties only as fast as the replies come in. All four conditions are needed: lines may be read
  // but unanswered, or still queued on the near side.
  ASSERT_TRUE(settle([&] {
    link.far.answerNext();
    return link.far.lines().size() == expected.size() && link.far.waitingLines() == 0 &&
           link.c().link().linesInFlight() == 0 && link.c().link().queuedCommands() == 0;
  })) << link.far.lines().size()
      << " of " << expected.size() << " lines, " << link.far.waitingLines() << " waiting, "
      << link.c().link().linesInFlight() << " in flight, " << link.c().link().queuedCommands() << " queued";
  // Typed and quiet commands share one order; a quiet "$$" does not overtake the line before it.
  EXPECT_EQ(link.far.lines(), expected);
  EXPECT_LE(link.far.mostHeldUnanswered(), MachineController::kReceiveBudget);
  // Sending one line at a time would hold at most one typed line, some 34 bytes.
  EXPECT_GT(link.far.mostHeldUnanswered(), 90);  // the budget was used, not one line at a time
  EXPECT_EQ(link.far.bytesLost(), 0);
  // Quiet hides the reply from the console but not from the parser: the settings are still read
  // from it.
  EXPECT_EQ(link.c().link().controllerSettings().value(130), 300.0);
  // Quiet replies stay out of the console; the typed commands do not.
  EXPECT_FALSE(consoleHas(link.c(), QStringLiteral("$130=300.000"), false));
  EXPECT_TRUE(consoleHas(link.c(), expected[1], true));
}

// GRBL can lose serial bytes while it stores a setting in EEPROM, so the receive budget is not
// enough here: even a short line sent behind "$110=500" could be damaged.
TEST(SerialLink, SettingsWriteGoesAloneAndNothingFollowsUntilItIsAnswered) {
  Connected link;
  link.connect();
  link.c().link().sendConsoleCommand(QStringLiteral("$110=500"));
  link.c().link().sendConsoleCommand(QStringLiteral("G0 X1"));
  // The same rule inside one command of two lines: "G0 X2" waits for the answer to "$111=400"
  // although both were handed over together.
  link.c().link().sendConsoleCommand(QStringLiteral("$111=400\nG0 X2"));
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0 && link.c().link().queuedCommands() == 0; }));
  EXPECT_EQ(link.far.bytesLost(), 0);
  EXPECT_EQ(link.far.lines(), (QStringList{"$I", "$110=500", "G0 X1", "$111=400", "G0 X2"}));
}

TEST(SerialLink, DwellKeepsItsLineUntilItsLateOk) {
  Connected link;
  link.connect();
  link.far.setHoldDwells(true);
  // Ten seconds of dwell. The send completes with the line written; its ok stays outstanding.
  run(link.c().link().sendConsoleCommand(QStringLiteral("G4 P10")));
  // GRBL reports Idle while it dwells; a 5 s drop would free bytes still held.
  advanceWithTraffic(link.rig, 9000);
  EXPECT_EQ(link.c().link().linesInFlight(), 1);
  EXPECT_FALSE(consoleHas(link.c(), QStringLiteral("No reply to 1 earlier command(s); continuing."), false));
  run(link.c().link().sendConsoleCommand(QStringLiteral("G0 X1")));
  // A waiting dwell does not block the line after it, as a settings write would. Both are counted
  // until their replies come.
  EXPECT_EQ(link.c().link().linesInFlight(), 2);
  link.far.releaseDwell();
  // Replies arrive in the order of the lines, so the late ok settles the dwell and the next one
  // settles the move. Had the dwell been dropped early, its ok would have been credited to the
  // wrong line.
  ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0; }));
  EXPECT_EQ(link.c().link().bytesInFlight(), 0);

  // A dwell that is never answered is still given up: 5 s after its own time.
  run(link.c().link().sendConsoleCommand(QStringLiteral("G4 P2")));
  // "P2" is 2 s of dwell plus 5 s of patience, 7 s in all: 6.8 s keeps the line and 7.2 s gives it
  // up.
  advanceWithTraffic(link.rig, 6800);
  EXPECT_EQ(link.c().link().linesInFlight(), 1);
  advanceWithTraffic(link.rig, 400);
  EXPECT_EQ(link.c().link().linesInFlight(), 0);
  EXPECT_TRUE(consoleHas(link.c(), QStringLiteral("No reply to 1 earlier command(s); continuing."), false));
}

TEST(SerialLink, AlarmIsExplainedAndLimitAlarmsRequireAReset) {
  Connected link;
  link.connect();
  link.far.raiseAlarm(1);
  ASSERT_TRUE(settle([&] { return link.c().link().alarmExplanation().has_value(); }));
  // The clock has not moved since the alarm, so this comes from the ALARM line itself and not from
  // a later poll.
  EXPECT_EQ(link.c().link().snapshot().state, QStringLiteral("Alarm"));
  EXPECT_TRUE(link.c().link().resetRequired());
  EXPECT_TRUE(consoleHas(link.c(), QStringLiteral("ALARM:1 \u2014 Hard limit triggered"), false));
  // The alarm is the present one. This turns true when a reset has followed and the explanation
  // tells of the past.
  EXPECT_FALSE(link.c().link().alarmBeforeReset());
  ASSERT_EQ(link.rig.recorded->alarms.size(), 1u);
}

// After a limit alarm GRBL answers nothing until it is reset. That silence is
// the alarm, not a lost link: the alarm stays on the screen, a soft reset is
// allowed, and after it the controller is in Alarm and can be unlocked.
TEST(SerialLink, ASilentLimitAlarmIsNoDisconnectAndResetThenUnlockClearIt) {
  for (const int code : {1, 2}) {
    Connected link;
    link.connect();
    link.far.raiseAlarm(code);
    ASSERT_TRUE(settle([&] { return link.c().link().resetRequired(); }));
    // Three times the 4 s after which silence otherwise counts as a lost link.
    advanceWithTraffic(link.rig, 12000);
    EXPECT_EQ(link.c().link().connectionState(), MachineConnectionState::connected) << code;
    EXPECT_TRUE(link.rig.recorded->disconnects.empty());
    EXPECT_EQ(link.c().link().recovery(), ControllerRecovery::resetRequired);
    ASSERT_TRUE(link.c().link().alarmExplanation());
    EXPECT_EQ(link.c().link().alarmExplanation()->code, code);
    // Refused on the near side with a reason, since a controller in this state would not answer
    // "$X".
    EXPECT_EQ(refusalOf(link.c().manual().unlock()),
              stateRefusal(QStringLiteral("This alarm can only be cleared with a soft reset.")));
    run(link.c().link().softReset());
    // Shows that the reset byte reached the far end, not merely that the call returned.
    EXPECT_FALSE(link.far.waitingForReset());
    // The state after the reset is learned from new status reports, so polls need time to go out
    // and be answered.
    advanceWithTraffic(link.rig, 400);
    EXPECT_TRUE(link.c().link().snapshot().isAlarm());
    EXPECT_EQ(link.c().link().recovery(), ControllerRecovery::alarm);
    // Why it is locked still shows, as what came before the reset.
    ASSERT_TRUE(link.c().link().alarmExplanation());
    EXPECT_EQ(link.c().link().alarmExplanation()->code, code);
    EXPECT_TRUE(link.c().link().alarmBeforeReset());
    EXPECT_TRUE(link.c().manual().canUnlock());
    run(link.c().manual().unlock());
    ASSERT_TRUE(settle([&] { return link.c().link().linesInFlight() == 0; }));
    advanceWithTraffic(link.rig, 400);
    EXPECT_TRUE(link.c().link().snapshot().isIdle());
    // Unlocking and the Idle report end the alarm, and its explanation goes with it.
    EXPECT_FALSE(link.c().link().alarmExplanation());
  }
}

// A reconnect to a controller still waiting for its reset: it says nothing,
// so after a few seconds it gets one, and connects in Alarm.
TEST(SerialLink, ReconnectingToAControllerWaitingForItsResetResetsItOnce) {
  Connected link;
  link.far.raiseAlarm(2);
  // The ALARM line was written before anyone listened. Left in the buffer it would be read on
  // opening and count as a sign of life, and the silent case would not be tested.
  link.far.discardUnread();
  auto connecting = link.c().link().connectSerial(endpointFor(link.far));
  ASSERT_TRUE(settle([&] { return link.c().link().awaitingController(); }));
  // Just past the 5 s at which a silent controller gets its reset. The reply to that reset is what
  // completes the connection.
  advanceWithTraffic(link.rig, 5200);
  ASSERT_TRUE(settle([&] { return link.c().link().connectionState() == MachineConnectionState::connected; }));
  EXPECT_EQ(link.far.realtimeBytes().count('\x18'), 1);
  EXPECT_TRUE(consoleHas(link.c(),
                         QStringLiteral("No answer from the controller; sending a soft reset (after a limit alarm GRBL "
                                        "answers nothing until it is reset)."),
                         false));
  advanceWithTraffic(link.rig, 400);
  EXPECT_TRUE(link.c().link().snapshot().isAlarm());
  EXPECT_EQ(link.c().link().recovery(), ControllerRecovery::alarm);
}

// Homing in each alarm GRBL 1.1 can be in: a limit alarm takes nothing but a
// soft reset, so $H is refused until then; the lock the reset leaves, the
// homing lock at power-up and a failed homing cycle all take $H.
struct HomingCase {
  const char* name;
  // Brings a connected, idle link into the state under test. An ASSERT inside it leaves this
  // function alone; the test body still runs on.
  std::function<void(Connected&)> reach;
  bool canHome;
  // GoogleTest finds this by argument lookup and prints the row's name in messages instead of the
  // raw bytes of the struct.
  friend void PrintTo(const HomingCase& c, std::ostream* os) { *os << c.name; }
};

class HomingInAlarm : public ::testing::TestWithParam<HomingCase> {};

TEST_P(HomingInAlarm, HomeIsOfferedExactlyWhenTheControllerTakesIt) {
  Connected link;
  link.connect();
  GetParam().reach(link);
  // Lets a few polls pass so that canHome() is judged on reported state, and on silence in the
  // rows that wait for a reset.
  advanceWithTraffic(link.rig, 400);
  EXPECT_EQ(link.c().manual().canHome(), GetParam().canHome);
  const int linesBefore = static_cast<int>(link.far.lines().size());
  if (GetParam().canHome) {
    run(link.c().manual().home());
    ASSERT_TRUE(settle([&] { return link.far.lines().size() > linesBefore; }));
    EXPECT_EQ(link.far.lines().last(), QStringLiteral("$H"));
  } else {
    EXPECT_EQ(refusalOf(link.c().manual().home()),
              stateRefusal(QStringLiteral("This alarm can only be cleared with a soft reset.")))
        << "homing was sent while the controller waits for a reset";
    // Time for a wrongly sent line to arrive. The raw bytes are checked as well as the lines,
    // since a controller waiting for its reset may not take "$H" as a line.
    advanceWithTraffic(link.rig, 200);
    EXPECT_EQ(link.far.lines().size(), linesBefore);
    EXPECT_FALSE(link.far.received().contains("$H"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, HomingInAlarm,
    ::testing::Values(HomingCase{"Idle", [](Connected&) {}, true},
                      HomingCase{"HardLimitBeforeReset",
                                 [](Connected& link) {
                                   link.far.raiseAlarm(1);
                                   ASSERT_TRUE(settle([&] { return link.c().link().resetRequired(); }));
                                 },
                                 false},
                      HomingCase{"SoftLimitBeforeReset",
                                 [](Connected& link) {
                                   link.far.raiseAlarm(2);
                                   ASSERT_TRUE(settle([&] { return link.c().link().resetRequired(); }));
                                 },
                                 false},
                      HomingCase{"SoftLimitAfterReset",
                                 [](Connected& link) {
                                   link.far.raiseAlarm(2);
                                   ASSERT_TRUE(settle([&] { return link.c().link().resetRequired(); }));
                                   run(link.c().link().softReset());
                                   advanceWithTraffic(link.rig, 400);
                                   ASSERT_TRUE(link.c().link().snapshot().isAlarm());
                                   // The pair that makes this row differ from the one above: still
                                   // in Alarm, but no longer in need of a reset.
                                   ASSERT_FALSE(link.c().link().resetRequired());
                                 },
                                 true},
                      HomingCase{"HomingLockAtPowerUp",
                                 [](Connected& link) {
                                   // Set before the banner, so that the first poll after it
                                   // already answers Alarm. No ALARM code is sent in this row: the
                                   // lock is known from the state alone.
                                   link.far.setState(QStringLiteral("Alarm"));
                                   link.far.sendBanner();
                                   link.far.sendRaw("[MSG:'$H'|'$X' to unlock]\r\n");
                                   advanceWithTraffic(link.rig, 400);
                                   ASSERT_TRUE(link.c().link().snapshot().isAlarm());
                                 },
                                 true},
                      HomingCase{"FailedHomingCycle",
                                 [](Connected& link) {
                                   link.far.raiseAlarm(9);
                                   // Waits for the explanation, not for resetRequired() as the
                                   // limit rows do: a failed homing cycle leaves the controller
                                   // answering and ready to home again.
                                   ASSERT_TRUE(settle([&] { return link.c().link().alarmExplanation().has_value(); }));
                                 },
                                 true}),
    [](const ::testing::TestParamInfo<HomingCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace carvolane::machine::testing
