// Machine controller rules that need no far end: discovery, the accessory
// state across reports, the application leaving the foreground.

#include "support/machine_test_rig.hpp"

#include <gtest/gtest.h>

namespace carvolane::machine::testing {
namespace {

class ScriptedTransport final : public MachineTransport {
 public:
  QList<MachineEndpoint> ports;
  QByteArray written;
  bool open_ = false;
  // Every write fails as a port that went away does.
  bool failWrites = false;
  // The port cannot be opened at all.
  bool failOpen = false;
  // A port with nothing behind it: "$I" gets no reply.
  bool silent = false;

  bool isOpen() const override { return open_; }
  // When set, a discovery ends only once it completes.
  std::shared_ptr<Completion> discoveryGate;
  QCoro::Task<QList<MachineEndpoint>> discover() override {
    if (auto gate = discoveryGate) co_await waitUntilDone(*gate);
    co_return ports;
  }
  QCoro::Task<MachineStatus> open(MachineEndpoint endpoint) override {
    if (failOpen) co_return refusal(QStringLiteral("Unable to open ") + endpoint.label + QStringLiteral("."));
    open_ = true;
    co_return machineOk();
  }
  QCoro::Task<MachineStatus> write(QByteArray bytes) override {
    if (failWrites) co_return refusal(QStringLiteral("The port went away."));
    written += bytes;
    // The controller identifies itself by its version reply.
    if (bytes == "$I\n" && !silent) emit incoming("[VER:1.1h.20190825:]\r\n[OPT:V,15,128]\r\nok\r\n");
    co_return machineOk();
  }
  QCoro::Task<> close() override {
    open_ = false;
    co_return;
  }
  QCoro::Task<bool> probeControllerStorage() override { co_return false; }
  QCoro::Task<MachineStatus> uploadJob(QString, std::function<void(double)>) override { co_return machineOk(); }
  void feed(const QByteArray& bytes) { emit incoming(bytes); }
};

MachineEndpoint port(const char* name) {
  const QString n = QString::fromLatin1(name);
  return {QStringLiteral("serial:") + n, n + QStringLiteral(" \u2014 USB"), TransportKind::serial, n, 115200};
}

struct Rig {
  ScriptedTransport* serial = nullptr;
  std::shared_ptr<FakeMachineClock> clock = std::make_shared<FakeMachineClock>();
  std::shared_ptr<RecordedNotifications> recorded = std::make_shared<RecordedNotifications>();
  std::unique_ptr<MachineController> controller;
  Rig() {
    MachineController::Services services = MachineController::defaultServices();
    services.clock = clock;
    services.notifications = recorded;
    services.preferences = std::make_shared<MemoryPreferences>();
    services.makeSerialTransport = [this] {
      auto t = std::make_unique<ScriptedTransport>();
      serial = t.get();
      return t;
    };
    controller = std::make_unique<MachineController>(std::move(services));
  }
  void feed(const QByteArray& bytes) {
    serial->feed(bytes);
    drain(1);
  }
};

TEST(MachineDiscovery, SelectionFollowsThePreviousPort) {
  Rig rig;
  rig.serial->ports = {port("/dev/ttyUSB0")};
  run(rig.controller->link().refreshSerialEndpoints());
  EXPECT_EQ(rig.controller->link().selectedSerialEndpoint(), port("/dev/ttyUSB0"));
  rig.controller->link().selectSerialEndpoint(std::nullopt);
  // With two, the user picks: the first listed may be another device.
  rig.serial->ports = {port("/dev/ttyUSB0"), port("/dev/ttyACM0")};
  run(rig.controller->link().refreshSerialEndpoints());
  EXPECT_FALSE(rig.controller->link().selectedSerialEndpoint().has_value());
  rig.controller->link().selectSerialEndpoint(port("/dev/ttyACM0"));
  rig.serial->ports = {port("/dev/ttyUSB1"), port("/dev/ttyACM0")};
  run(rig.controller->link().refreshSerialEndpoints());
  EXPECT_EQ(rig.controller->link().selectedSerialEndpoint(), port("/dev/ttyACM0"));
  rig.serial->ports = {port("/dev/ttyUSB1")};
  run(rig.controller->link().refreshSerialEndpoints());
  EXPECT_FALSE(rig.controller->link().selectedSerialEndpoint().has_value());
  EXPECT_EQ(rig.controller->link().connectionState(), MachineConnectionState::disconnected);
  EXPECT_FALSE(rig.controller->link().errorMessage().has_value());

  rig.serial->ports.clear();
  run(rig.controller->link().refreshSerialEndpoints());
  EXPECT_TRUE(rig.controller->link().errorMessage()->startsWith(QLatin1String("No USB serial devices were found.")));
}

TEST(MachineDiscovery, OverALiveLinkOnlyTheListChanges) {
  Rig rig;
  run(rig.controller->link().connectSerial(port("/dev/ttyACM0")));
  ASSERT_EQ(rig.controller->link().connectionState(), MachineConnectionState::connected);
  rig.serial->ports.clear();
  run(rig.controller->link().refreshSerialEndpoints());
  EXPECT_EQ(rig.controller->link().connectionState(), MachineConnectionState::connected);
  EXPECT_FALSE(rig.controller->link().errorMessage().has_value());
  EXPECT_TRUE(rig.controller->link().serialEndpoints().isEmpty());
}

// A list still being read when the user connects must not, on its end, call
// the new link disconnected: the poll would stop with the port left open.
TEST(MachineDiscovery, AListEndingAfterAConnectLeavesTheLinkConnected) {
  Rig rig;
  rig.serial->ports.clear();
  rig.serial->discoveryGate = std::make_shared<Completion>();
  auto listing = rig.controller->link().refreshSerialEndpoints();
  ASSERT_EQ(rig.controller->link().connectionState(), MachineConnectionState::discovering);
  run(rig.controller->link().connectSerial(port("/dev/ttyACM0")));
  ASSERT_EQ(rig.controller->link().connectionState(), MachineConnectionState::connected);
  rig.serial->discoveryGate->complete();
  run(std::move(listing));
  EXPECT_EQ(rig.controller->link().connectionState(), MachineConnectionState::connected);
  EXPECT_FALSE(rig.controller->link().errorMessage().has_value());
  EXPECT_TRUE(rig.controller->link().canSendManualCommands());
  const qsizetype before = rig.serial->written.size();
  rig.clock->advance(MachineController::kPollPeriodMs);
  drain(1);
  EXPECT_EQ(rig.serial->written.mid(before), QByteArray("?"));
}

TEST(MachineAccessories, ReportsWithOverridesKeepShowingTheSpindleAfterAModalReport) {
  Rig rig;
  run(rig.controller->link().connectSerial(port("/dev/ttyACM0")));
  rig.feed("[GC:G0 G54 G17 G21 G90 G94 M5 M9 T0 F0 S0]\r\nok\r\n");
  EXPECT_EQ(rig.controller->link().snapshot().spindleState, SpindleState::off);
  // The job's M3 and M8 show up in the next report that carries Ov and A.
  rig.feed("<Run|MPos:0,0,0|FS:500,12000|Ov:100,100,100|A:SF>\r\n");
  EXPECT_EQ(rig.controller->link().snapshot().spindleState, SpindleState::cw);
  EXPECT_TRUE(rig.controller->link().snapshot().floodCoolant);
  // Reports without Ov say nothing about accessories: the last state stays.
  rig.feed("<Run|MPos:1,0,0|FS:500,12000>\r\n");
  EXPECT_EQ(rig.controller->link().snapshot().spindleState, SpindleState::cw);
  EXPECT_TRUE(rig.controller->link().snapshot().floodCoolant);
  // Ov without A: everything is off.
  rig.feed("<Run|MPos:2,0,0|FS:500,0|Ov:100,100,100>\r\n");
  EXPECT_EQ(rig.controller->link().snapshot().spindleState, SpindleState::off);
  EXPECT_FALSE(rig.controller->link().snapshot().floodCoolant);
}

TEST(MachineQueries, RepliesAreRecorded) {
  Rig rig;
  run(rig.controller->link().connectSerial(port("/dev/ttyACM0")));
  rig.feed(
      "ok\r\n$130=400.000\r\n$131=x\r\n[G54:1.000,2.000,-3.000,9.000]\r\n[G92:a,0,0]\r\n[TLO:1.500]\r\n"
      "[OPT:V,15,128]\r\n");
  EXPECT_EQ(rig.controller->link().controllerSettings().value(130), 400.0);
  EXPECT_FALSE(rig.controller->link().controllerSettings().contains(131));
  EXPECT_EQ(rig.controller->link().coordinateOffsets().value(QStringLiteral("G54")), (AxisPosition{1, 2, -3}));
  EXPECT_FALSE(rig.controller->link().coordinateOffsets().contains(QStringLiteral("G92")));
  EXPECT_EQ(rig.controller->link().toolLengthOffset(), 1.5);
  EXPECT_EQ(rig.controller->link().controllerOptions(), QStringLiteral("V,15,128"));
  // A console query's replies are shown.
  EXPECT_TRUE(std::any_of(rig.controller->link().console().begin(), rig.controller->link().console().end(),
                          [](const ConsoleEntry& e) { return e.text == QLatin1String("$130=400.000"); }));
}

// The program releases its controllers at shutdown and the screen its own when
// it goes, whatever is still waiting: a connect waiting for the controller to
// identify itself, a reset waiting for its banner. Each ends without touching
// the released controller when its wait comes due.
TEST(MachineLifecycle, ReleasingTheControllerEndsWhatWaitsOnIt) {
  Rig connecting;
  connecting.serial->silent = true;
  bool connectEnded = false;
  const auto watch = [](QCoro::Task<> task, bool& ended) -> QCoro::Task<> {
    co_await std::move(task);
    ended = true;
  };
  auto connect = watch(connecting.controller->link().connectSerial(port("/dev/ttyACM0")), connectEnded);
  drain(5);
  ASSERT_TRUE(connecting.controller->link().awaitingController());

  Rig resetting;
  run(resetting.controller->link().connectSerial(port("/dev/ttyACM0")));
  std::optional<MachineStatus> reset;
  const auto keep = [](QCoro::Task<MachineStatus> task, std::optional<MachineStatus>& out) -> QCoro::Task<> {
    out = co_await std::move(task);
  };
  auto resetting_ = keep(resetting.controller->link().softReset(), reset);
  drain(5);
  ASSERT_FALSE(reset.has_value());
  ASSERT_TRUE(resetting.controller->link().awaitingResetBanner());

  connecting.controller.reset();
  resetting.controller.reset();
  // The first-byte limit and the banner limit come due.
  connecting.clock->advance(MachineLink::kFirstByteLimitMs + 1000);
  resetting.clock->advance(MachineLink::kResetBannerLimitMs + 1000);
  drain(20);
  EXPECT_TRUE(connectEnded);
  ASSERT_TRUE(reset.has_value());
  // No banner came: the reset is not reported as done.
  EXPECT_FALSE(reset->ok());
}

TEST(MachineLifecycle, LeavingTheForegroundCancelsAJog) {
  Rig rig;
  run(rig.controller->link().connectSerial(port("/dev/ttyACM0")));
  rig.serial->written.clear();
  rig.controller->onApplicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(rig.serial->written.isEmpty());
  rig.controller->onApplicationStateChanged(Qt::ApplicationInactive);
  EXPECT_EQ(rig.serial->written, QByteArray("\x85"));
}

TEST(MachineCommands, RefusedTextsKeepTheirSentences) {
  Rig rig;
  const auto notConnected = refusal(QStringLiteral("The machine is not connected."));
  EXPECT_EQ(refusalOf(rig.controller->link().sendCommand(QStringLiteral("$I\n"))), notConnected);
  // Switches too: a quiet return read as done.
  EXPECT_EQ(refusalOf(rig.controller->manual().toggleSpindle(SpindleState::cw)), notConnected);
  EXPECT_EQ(refusalOf(rig.controller->manual().toggleFloodCoolant()), notConnected);
  EXPECT_EQ(refusalOf(rig.controller->manual().toggleMistCoolant()), notConnected);
  run(rig.controller->link().connectSerial(port("/dev/ttyACM0")));
  EXPECT_EQ(refusalOf(rig.controller->link().sendCommand(QStringLiteral("$I"))),
            refusal(QStringLiteral("must end with a newline")));
  EXPECT_EQ(refusalOf(rig.controller->link().sendCommand(QString(127, QLatin1Char('G')) + QLatin1Char('\n'))),
            refusal(QStringLiteral("Command lines must be at most 127 bytes.")));
  EXPECT_EQ(refusalOf(rig.controller->link().sendConsoleCommand(QStringLiteral("G0 X1"))),
            stateRefusal(
                QStringLiteral("Manual console commands require an Idle controller or a hold outside an active job.")));

  // Real-time bytes never leave the console, wherever they stand in the text.
  rig.feed("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
  ASSERT_TRUE(rig.controller->link().canSendConsoleCommand());
  const qsizetype before = rig.serial->written.size();
  struct Refusal {
    QString text;
    QString message;
  };
  const std::vector<Refusal> refusals{
      {QStringLiteral("G4 P0.1 !"),
       QStringLiteral("The console does not send \"!\": GRBL takes it at once as a feed hold. Use the Hold control.")},
      {QStringLiteral("G0 X1 (go~)"),
       QStringLiteral("The console does not send \"~\": GRBL takes it at once as cycle start (resume). Use the "
                      "Resume control.")},
      {QStringLiteral("G0 X1 ?"), QStringLiteral("The console does not send \"?\": GRBL takes it at once as a status "
                                                 "query, which this app already sends.")},
      {QStringLiteral("G0 X1") + QChar(0x18) + QStringLiteral("Y2"),
       QStringLiteral("The console does not send Ctrl-X (0x18): GRBL takes it at once as a soft reset. Use the Soft "
                      "reset control.")},
      {QStringLiteral("G0 X1 (\u00e9)"),
       QStringLiteral("The console does not send \"\u00e9\" (U+00e9): GRBL takes bytes from 0x80 up as real-time "
                      "commands, and G-code is plain ASCII.")},
      {QStringLiteral("G1 X1 F") + QString(120, QLatin1Char('1')),
       QStringLiteral("The line is 128 bytes with its line feed; GRBL takes at most 127, so it was not sent: G1 X1 "
                      "F11111111111111111\u2026")},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(refusalOf(rig.controller->link().sendConsoleCommand(r.text)), refusal(r.message));
  }
  EXPECT_EQ(rig.serial->written.size(), before);
  // 126 characters and the line feed fit.
  run(rig.controller->link().sendConsoleCommand(QStringLiteral("G1 X1 F") + QString(119, QLatin1Char('1'))));
  EXPECT_EQ(rig.serial->written.size(), before + 127);
}

// A write the transport fails is the refusal of the operation that made it,
// with the transport's sentence.
TEST(MachineCommands, AFailedWriteIsTheOperationsRefusal) {
  Rig rig;
  run(rig.controller->link().connectSerial(port("/dev/ttyACM0")));
  rig.feed("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
  ASSERT_TRUE(rig.controller->manual().canMoveManually());
  rig.serial->written.clear();
  rig.serial->failWrites = true;
  const MachineFailure failed = refusal(QStringLiteral("The port went away."));
  EXPECT_EQ(refusalOf(rig.controller->manual().jog(QStringLiteral("X"), 1, 100)), failed);
  // Its bytes are taken back out of the budget.
  EXPECT_EQ(rig.controller->link().bytesInFlight(), 0);
  EXPECT_EQ(rig.controller->link().linesInFlight(), 0);
  EXPECT_EQ(refusalOf(rig.controller->link().sendConsoleCommand(QStringLiteral("G0 X1"))), failed);
  EXPECT_EQ(refusalOf(rig.controller->manual().setFeedOverride(QStringLiteral("+10"))), failed);
  EXPECT_EQ(refusalOf(rig.controller->manual().setRapidOverride(50)), failed);
  // A switch whose command did not go shows again what was on.
  EXPECT_EQ(refusalOf(rig.controller->manual().toggleFloodCoolant()), failed);
  EXPECT_FALSE(rig.controller->link().snapshot().floodCoolant);
  rig.feed("<Hold:0|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
  ASSERT_EQ(rig.controller->link().recovery(), ControllerRecovery::holdResumable);
  EXPECT_EQ(refusalOf(rig.controller->runner().resumeHold()), failed);
  // A reset whose feed hold could not be written is not sent.
  rig.feed("<Jog|MPos:0.000,0.000,0.000|FS:100,0>\r\n");
  EXPECT_EQ(refusalOf(rig.controller->link().softReset()), failed);
  EXPECT_FALSE(rig.controller->link().awaitingResetBanner());
  EXPECT_TRUE(rig.serial->written.isEmpty());
}

// A connected rig with a short job streaming; the transport never answers
// its lines, so the run stays on.
void startRun(Rig& rig) {
  JobRunner& runner = rig.controller->runner();
  run(runner.loadImportedJobInBackground("G21\nG90\nG1 X1 F500\nG1 X2 F500\n", QStringLiteral("holds.nc")));
  ASSERT_TRUE(runner.jobStartable());
  run(runner.startStreaming());
  rig.feed("<Run|MPos:0.000,0.000,0.000|FS:500,0>\r\n");
  ASSERT_EQ(runner.runState(), MachineRunState::running);
}

// The job's holds, the abort, the door and the jog cancel are real-time
// bytes: one the port fails to take is refused with the port's sentence and
// nothing here moves on as though the controller had heard it.
struct FailedRealtimeCase {
  const char* name;
  // Where the run stands when the write fails.
  MachineRunState before;
  std::function<QCoro::Task<MachineStatus>(MachineController&)> operation;
};

class FailedRealtimeWrite : public ::testing::TestWithParam<FailedRealtimeCase> {};

TEST_P(FailedRealtimeWrite, IsRefusedAndLeavesTheRunAsItWas) {
  const FailedRealtimeCase& c = GetParam();
  Rig rig;
  run(rig.controller->link().connectSerial(port("/dev/ttyACM0")));
  rig.feed("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
  JobRunner& runner = rig.controller->runner();
  if (c.before != MachineRunState::empty) {
    ASSERT_NO_FATAL_FAILURE(startRun(rig));
  }
  if (c.before == MachineRunState::holding) {
    run(runner.pause());
    rig.feed("<Hold:0|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
    ASSERT_EQ(runner.runState(), MachineRunState::holding);
    ASSERT_TRUE(runner.canResume());
  }
  const std::size_t pausedBefore = rig.recorded->paused.size();
  const qint64 elapsedBefore = runner.elapsed().count();
  rig.serial->written.clear();
  rig.serial->failWrites = true;

  std::optional<MachineFailure> refused;
  EXPECT_NO_THROW(refused = refusalOf(c.operation(*rig.controller)));
  EXPECT_EQ(refused, refusal(QStringLiteral("The port went away.")));
  EXPECT_EQ(runner.runState(), c.before);
  EXPECT_EQ(rig.recorded->paused.size(), pausedBefore) << "a hold the controller never got was announced";
  EXPECT_EQ(rig.controller->link().connectionState(), MachineConnectionState::connected);
  EXPECT_FALSE(rig.controller->link().awaitingResetBanner()) << "a reset that was not written is awaited";
  EXPECT_FALSE(rig.controller->link().errorMessage().has_value());
  EXPECT_TRUE(rig.serial->written.isEmpty());
  // A running job's clock keeps running; a held one's stays stopped.
  rig.clock->advance(1000);
  if (c.before == MachineRunState::running) {
    EXPECT_GT(runner.elapsed().count(), elapsedBefore);
  } else if (c.before == MachineRunState::holding) {
    EXPECT_EQ(runner.elapsed().count(), elapsedBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FailedRealtimeWrite,
    ::testing::Values(FailedRealtimeCase{"pause", MachineRunState::running,
                                         [](MachineController& c) { return c.runner().pause(); }},
                      FailedRealtimeCase{"resume", MachineRunState::holding,
                                         [](MachineController& c) { return c.runner().resume(); }},
                      FailedRealtimeCase{"holdForAbort", MachineRunState::running,
                                         [](MachineController& c) { return c.runner().holdForAbort(); }},
                      FailedRealtimeCase{"confirmAbort", MachineRunState::holding,
                                         [](MachineController& c) { return c.runner().confirmAbort(); }},
                      FailedRealtimeCase{"safetyDoor", MachineRunState::running,
                                         [](MachineController& c) { return c.runner().safetyDoor(); }},
                      FailedRealtimeCase{"cancelJog", MachineRunState::empty,
                                         [](MachineController& c) { return c.manual().cancelJog(); }},
                      FailedRealtimeCase{"softResetWhileIdle", MachineRunState::empty,
                                         [](MachineController& c) { return c.link().softReset(); }}),
    [](const ::testing::TestParamInfo<FailedRealtimeCase>& row) { return std::string(row.param.name); });

// Disconnecting closes the link whatever its last writes end with: a run
// through it has ended, even when its reset could not be written.
TEST(MachineConnect, ADisconnectWhoseResetFailsStillEndsTheRun) {
  Rig rig;
  run(rig.controller->link().connectSerial(port("/dev/ttyACM0")));
  rig.feed("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
  ASSERT_NO_FATAL_FAILURE(startRun(rig));
  rig.feed("<Hold:0|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
  rig.serial->failWrites = true;
  EXPECT_NO_THROW(run(rig.controller->link().disconnectFromMachine()));
  EXPECT_EQ(rig.controller->link().connectionState(), MachineConnectionState::disconnected);
  EXPECT_EQ(rig.controller->runner().runState(), MachineRunState::aborted);
  EXPECT_EQ(rig.controller->link().linesInFlight(), 0);
}

// Outside the state it acts in, a hold or a cancel has nothing to do and
// says nothing: the screen only offers it where it does.
TEST(MachineHolds, OutsideTheirStateTheyAreNoOperation) {
  Rig rig;
  // A pause holds the motion a script relies on being held: without a link
  // it holds nothing, and says so.
  EXPECT_EQ(refusalOf(rig.controller->runner().pause()), refusal(QStringLiteral("The machine is not connected.")));
  const std::vector<std::function<QCoro::Task<MachineStatus>(MachineController&)>> operations{
      [](MachineController& c) { return c.runner().resume(); },
      [](MachineController& c) { return c.runner().holdForAbort(); },
      [](MachineController& c) { return c.runner().confirmAbort(); },
      [](MachineController& c) { return c.runner().safetyDoor(); },
      [](MachineController& c) { return c.manual().cancelJog(); }};
  for (std::size_t i = 0; i < operations.size(); ++i) {
    std::optional<MachineFailure> refused;
    EXPECT_NO_THROW(refused = refusalOf(operations[i](*rig.controller)));
    EXPECT_EQ(refused, std::nullopt) << "operation " << i;
  }
  EXPECT_EQ(rig.controller->runner().runState(), MachineRunState::empty);
}

// A connection whose port will not open, or whose first line cannot be
// written, ends in the link's error state with the transport's sentence.
TEST(MachineConnect, AFailedOpenOrFirstWriteFailsTheConnection) {
  struct Case {
    bool failOpen;
    bool failWrites;
    QString error;
  };
  for (const Case& c : {Case{true, false, QStringLiteral("Connection failed: Unable to open /dev/ttyACM0 \u2014 USB.")},
                        Case{false, true, QStringLiteral("Connection failed: The port went away.")}}) {
    Rig rig;
    rig.serial->failOpen = c.failOpen;
    rig.serial->failWrites = c.failWrites;
    EXPECT_NO_THROW(run(rig.controller->link().connectSerial(port("/dev/ttyACM0"))));
    EXPECT_EQ(rig.controller->link().connectionState(), MachineConnectionState::error);
    EXPECT_EQ(rig.controller->link().errorMessage(), c.error);
    EXPECT_FALSE(rig.serial->isOpen());
    EXPECT_EQ(refusalOf(rig.controller->link().sendCommand(QStringLiteral("$I\n"))),
              refusal(QStringLiteral("The machine is not connected.")));
  }
}

}  // namespace
}  // namespace carvolane::machine::testing
