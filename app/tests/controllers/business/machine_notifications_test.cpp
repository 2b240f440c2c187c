// The machine controller's events reaching the desktop: the controller on a
// pseudo-terminal against the GRBL responder, its notifications through the
// local notification service to the fake desktop server on a private bus.

#include "controllers/machine/machine_desktop_services.hpp"
#include "domain/machine/transports/desktop_serial_transport.hpp"
#include "services/business/local_notification_service.hpp"
#include "services/business/screen_wake_lock.hpp"
#include "support/grbl_pty_responder.hpp"
#include "support/machine_test_rig.hpp"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include "desktop_bus.hpp"

namespace carvolane::app {
namespace {

using machine::MachineController;
using machine::MachineRunState;
using machine::testing::drain;
using machine::testing::GrblPtyResponder;
using machine::testing::run;
using machine::testing::settle;
using test::FakeDesktop;
using test::PrivateBus;
using test::TemporaryPreferences;

// A missing key or a value that is not a string gives an empty string, so a wrong line shows up as
// a failed comparison.
QString str(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }

// Joins a real controller, notification service and wake lock to two fakes: the serial responder
// at one end and the desktop server at the other. Time moves when a test advances the clock.
class MachineNotificationsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.ok()) << bus.problem().toStdString();
    // The fake desktop has to own its names before the service initializes against the bus. The
    // service and the wake lock each get a client connection of their own.
    desktop = std::make_unique<FakeDesktop>(bus);
    ASSERT_TRUE(desktop->ok());
    notifications = std::make_unique<LocalNotificationService>(bus.connect(QStringLiteral("app")));
    QCoro::waitFor(notifications->initialize());
    ASSERT_TRUE(notifications->isInitialized());
    wakeLock = std::make_unique<ScreenWakeLock>(bus.connect(QStringLiteral("lock")));
    MachineController::Services services = desktopMachineServices(*notifications, *wakeLock);
    // The desktop services are taken as they are, then the clock and the preferences are swapped
    // for test ones. The byte counter must be hooked in before the move, since the controller
    // takes the whole bundle.
    services.clock = clock;
    services.preferences = std::make_shared<machine::testing::MemoryPreferences>();
    bytesRead = machine::testing::countSerialBytes(services);
    controller = std::make_unique<MachineController>(std::move(services));
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when there may be no controller yet.
    if (controller) controller->dispose();
  }

  // Returns with the link connected, nothing in flight and an idle status read, so each test
  // starts from the same state. The asserts leave just this helper, not the calling test.
  void connect() {
    run(controller->link().connectSerial(
        machine::DesktopSerialTransport::endpointFor(far.devicePath(), QStringLiteral("responder"))));
    ASSERT_EQ(controller->link().connectionState(), machine::MachineConnectionState::connected);
    ASSERT_TRUE(settle([&] { return controller->link().linesInFlight() == 0; }));
    poll();
    ASSERT_TRUE(settle([&] { return controller->link().snapshot().isIdle(); }));
  }
  // Advancing by one period makes a status query due. The first wait sees it reach the responder,
  // the second sees the bytes of the answer read back, so the snapshot is fresh afterwards.
  // Neither result is checked here; the caller's own assertion catches a timeout.
  void poll() {
    const int before = far.statusQueriesReceived();
    clock->advance(MachineController::kPollPeriodMs);
    settle([&] { return far.statusQueriesReceived() > before; });
    settle([&] { return far.allDelivered(*bytesRead); });
  }
  // The summaries the desktop has been asked to show, up to a test alert
  // sent last: everything raised before it has been shown or dropped.
  QStringList summaries() {
    // The test alert works as an end marker: once it has been shown, earlier notifications have
    // been dealt with, so no fixed delay is needed to show that something was not sent.
    EXPECT_TRUE(QCoro::waitFor(notifications->notifyTestAlert()).shown);
    QStringList out;
    for (const QJsonObject& n : desktop->calls(QStringLiteral("Notify"))) out << str(n, "summary");
    // takeLast removes this call's marker. Markers of earlier calls are still in the server's log,
    // so they are removed too: a second call may see an alarm, a marker and a marker, and returns
    // just the alarm.
    EXPECT_EQ(out.takeLast(), QStringLiteral("Test Alert: Carvolane"));
    out.removeAll(QStringLiteral("Test Alert: Carvolane"));
    return out;
  }

  // Members are destroyed in reverse order: the controller goes before the wake lock and the
  // notification service it uses, and those go before the desktop and the bus.
  TemporaryPreferences prefs;
  PrivateBus bus;
  std::unique_ptr<FakeDesktop> desktop;
  std::unique_ptr<LocalNotificationService> notifications;
  std::unique_ptr<ScreenWakeLock> wakeLock;
  std::shared_ptr<machine::testing::FakeMachineClock> clock = std::make_shared<machine::testing::FakeMachineClock>();
  GrblPtyResponder far;
  std::shared_ptr<qint64> bytesRead;
  std::unique_ptr<MachineController> controller;
};

TEST_F(MachineNotificationsTest, ARunThatIsPausedResumedAndCompletedNotifiesAndHoldsTheScreenAwake) {
  connect();
  QStringList lines;
  // Twenty short moves, X0 to X19, give the run enough lines to be caught in the middle.
  for (int i = 0; i < 20; ++i) lines << QStringLiteral("G1 X%1 F500").arg(i);
  run(controller->runner().loadImportedJobInBackground(lines.join(QLatin1Char('\n')).toUtf8(),
                                                       QStringLiteral("sign.nc")));
  ASSERT_EQ(controller->runner().runState(), MachineRunState::ready);
  // With answers held back the job cannot run to its end, which leaves time to see the wake lock
  // taken and to pause and resume.
  far.setManualAnswers(true);
  run(controller->runner().startStreaming());
  ASSERT_TRUE(settle([&] { return wakeLock->isHeld(); }, 10000)) << "a run keeps the screen on";
  // The responder has to report Run, and the controller has to read it, before the pause is asked
  // for.
  far.setState(QStringLiteral("Run"));
  poll();
  run(controller->runner().pause());
  poll();
  ASSERT_TRUE(controller->runner().canResume());
  run(controller->runner().resume());
  far.setManualAnswers(false);
  while (far.answerNext()) drain(2);
  // Each round drains the lines in flight, then reports Idle and polls so that the controller can
  // notice the end. The limit of 400 turns a stuck run into a failed assertion instead of an
  // endless loop.
  for (int i = 0; i < 400 && controller->runner().runState() == MachineRunState::running; ++i) {
    settle([&] { return controller->link().linesInFlight() == 0; }, 200);
    far.setState(QStringLiteral("Idle"));
    poll();
  }
  ASSERT_EQ(controller->runner().runState(), MachineRunState::completed);
  // Starting and resuming raise no notification: two entries are the whole list.
  EXPECT_EQ(summaries(),
            (QStringList{QStringLiteral("Job Paused: sign.nc"), QStringLiteral("Milling Complete: sign.nc")}));
  // This raw list also holds the test alert sent by summaries, but after the other two, so 0 is
  // the pause and 1 the completion.
  const std::vector<QJsonObject> shown = desktop->calls(QStringLiteral("Notify"));
  EXPECT_EQ(str(shown[0], "body"), QStringLiteral("Milling paused. Tap to inspect controller state."));
  // The rest of the text depends on the length of the run, so just the start is compared.
  EXPECT_TRUE(str(shown[1], "body").startsWith(QStringLiteral("Milling completed in ")));
  EXPECT_TRUE(settle([&] { return !wakeLock->isHeld(); }, 10000)) << "the end of the run lets the screen sleep";
}

TEST_F(MachineNotificationsTest, AnAlarmShowsOnlyWhileItsSwitchIsOn) {
  connect();
  far.raiseAlarm(1);
  // An alarm may need several polls to reach the snapshot; fifty is the limit before the assertion
  // fails.
  for (int i = 0; i < 50 && !controller->link().snapshot().isAlarm(); ++i) poll();
  ASSERT_TRUE(controller->link().snapshot().isAlarm());
  QStringList shown = summaries();
  // Has to be an assertion that stops the test, because shown[0] is read next.
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Machine Alarm (1): "))) << shown[0].toStdString();

  // The user turns alarms off: the next one shows nothing.
  QCoro::waitFor(
      notifications->updatePreferences(notifications->currentPreferences().copyWith({.notifyOnAlarm = false})));
  far.raiseAlarm(2);
  poll();
  // The server's log adds up over the test, so the first alarm is still counted. One means that
  // the second alarm added nothing; two would mean that it got through.
  EXPECT_EQ(summaries().size(), 1);
}

TEST_F(MachineNotificationsTest, ALostLinkIsReported) {
  connect();
  far.hangUp();
  // Wait for the error state first: summaries sends its marker at once, and a marker sent before
  // the loss was noticed would prove nothing.
  ASSERT_TRUE(settle([&] { return controller->link().connectionState() == machine::MachineConnectionState::error; }));
  EXPECT_EQ(summaries(), QStringList{QStringLiteral("Machine Controller Disconnected")});
}

}  // namespace
}  // namespace carvolane::app
