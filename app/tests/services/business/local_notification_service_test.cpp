/*
 * Sends notifications through the real service to a fake desktop on a private D-Bus bus, then
 * reads back the calls that desktop received. A test usually starts the desktop, makes the
 * service, initializes it and only then raises notifications; the tests about failure leave out or
 * reorder one of these steps. To know when to look, the fixture sends a test alert as a marker and
 * reads the calls that came before it. Time is a plain variable that the service reads through a
 * callback, so the wait before a retry is tested without real waiting. Clicks travel the other
 * way, from the desktop through the service into a list of routes.
 */
#include "services/business/local_notification_service.hpp"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QJsonArray>
#include <QSettings>
#include <QTest>
#include <set>

#include "desktop_bus.hpp"

namespace carvolane::app {
namespace {

using namespace std::chrono_literals;
using test::ConsoleCapture;
using test::FakeDesktop;
using test::PrivateBus;
using test::TemporaryPreferences;

QString str(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }
// A missing key, or a value that is not a number, gives 0.
int num(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toInt(); }

struct DurationCase {
  std::chrono::milliseconds elapsed;
  const char* text;
};

class RunDuration : public testing::TestWithParam<DurationCase> {};

// One test per row of the table below, so each duration passes or fails separately.
TEST_P(RunDuration, Text) { EXPECT_EQ(formatRunDuration(GetParam().elapsed), GetParam().text); }

// 3725 s is 3600 + 120 + 5, hence 1h 2m 5s. Leading units that are zero are left out, but once
// hours are shown the zero minutes and seconds stay. Fractions are cut off and not rounded (59999
// ms is 59s), hours are not turned into days, and a negative time counts as zero.
INSTANTIATE_TEST_SUITE_P(Table, RunDuration,
                         testing::Values(DurationCase{3725s, "1h 2m 5s"}, DurationCase{65s, "1m 5s"},
                                         DurationCase{3600s, "1h 0m 0s"}, DurationCase{400ms, "0s"},
                                         DurationCase{59999ms, "59s"}, DurationCase{100h + 1s, "100h 0m 1s"},
                                         DurationCase{-5s, "0s"}));

// A service on a private bus with the fake desktop, the clock under the test's hand.
class NotificationServiceTest : public testing::Test {
 protected:
  // A failure here makes gtest skip the test body, so no test runs without its bus.
  void SetUp() override { ASSERT_TRUE(bus.ok()) << bus.problem().toStdString(); }

  void startDesktop(QStringList args = {}) {
    // The arguments go to the fake server, for example to set the capabilities it announces. A
    // second call replaces the desktop held so far, and the recorded calls are then read from the
    // new one.
    desktop = std::make_unique<FakeDesktop>(bus, args);
    ASSERT_TRUE(desktop->ok());
  }

  void makeService() {
    service = std::make_unique<LocalNotificationService>(bus.connect(QStringLiteral("app")));
    // The callback reads `now` at each call, so a test moves the service's time just by changing
    // the variable. The service is left uninitialized, so that tests can act before that step.
    service->setClock([this] { return now; });
    service->setNavigationSink([this](const QString& route) { routes.push_back(route); });
  }

  void initialize() { QCoro::waitFor(service->initialize()); }

  // The test alert is always shown, so once it has arrived, every request
  // made before it has been shown or dropped.
  std::vector<QJsonObject> notifiesUpToMarker() {
    const NotificationDelivery marker = QCoro::waitFor(service->notifyTestAlert());
    EXPECT_TRUE(marker.shown) << marker.problem.toStdString();
    // The list covers the whole life of this desktop, not just the time since the last call. Only
    // the newest marker is removed: after one alarm, a second call returns the alarm and the first
    // test alert.
    std::vector<QJsonObject> notifies = desktop->calls(QStringLiteral("Notify"));
    EXPECT_FALSE(notifies.empty());
    // The EXPECT above does not stop the function, and `back` on an empty list would be undefined.
    if (!notifies.empty()) {
      EXPECT_EQ(str(notifies.back(), "summary"), "Test Alert: Carvolane");
      notifies.pop_back();
    }
    return notifies;
  }

  // Members are destroyed in reverse order, so the service goes first, then the desktop, then the
  // bus that both use.
  TemporaryPreferences prefs;
  PrivateBus bus;
  std::unique_ptr<FakeDesktop> desktop;
  std::unique_ptr<LocalNotificationService> service;
  // Starts far from the clock's zero, so a time point that was never set lies much more than a
  // minute in the past.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000h;
  QStringList routes;
};

// `raise` is a function because the kinds take different arguments, and `off` changes just the one
// switch that governs the kind.
struct KindCase {
  const char* name;
  std::function<QCoro::Task<>(LocalNotificationService&)> raise;
  NotificationPreferences::Changes off;
  const char* summary;
  const char* body;
  int urgency;
};

// Eight rows for five kinds: pause, alarm and disconnect each appear twice, because their text or
// urgency depends on the arguments. Urgency follows the desktop notification standard, where 1 is
// normal and 2 critical.
const KindCase kKinds[] = {
    {"jobCompleted",
     [](LocalNotificationService& s) { return s.notifyJobCompleted(3725s, QStringLiteral("sign.nc")); },
     {.notifyOnJobCompleted = false},
     "Milling Complete: sign.nc",
     "Milling completed in 1h 2m 5s. All toolpaths milled.",
     1},
    {"toolChange",
     [](LocalNotificationService& s) { return s.notifyToolChangeRequired(); },
     {.notifyOnToolChange = false},
     "Tool Change Required: Next Tool",
     "Change tool to Next Tool for M0 Program Pause. Verify work Z before resuming.",
     2},
    {"jobPaused",
     [](LocalNotificationService& s) {
       return s.notifyJobPaused(QStringLiteral("Milling Job"), QStringLiteral("Safety door open"));
     },
     {.notifyOnJobPaused = false},
     "Job Paused: Milling Job",
     "Safety door open",
     1},
    {"jobPausedNoReason",
     [](LocalNotificationService& s) { return s.notifyJobPaused(QStringLiteral("sign.nc"), QString()); },
     {.notifyOnJobPaused = false},
     "Job Paused: sign.nc",
     "Milling has paused. Tap to inspect controller state.",
     1},
    {"alarmWithCode",
     [](LocalNotificationService& s) {
       return s.notifyMachineAlarm(1, QStringLiteral("Hard limit"), QStringLiteral("A limit switch was triggered."));
     },
     {.notifyOnAlarm = false},
     "Machine Alarm (1): Hard limit",
     "A limit switch was triggered.",
     2},
    {"alarmWithoutCode",
     [](LocalNotificationService& s) {
       // Without a code the title drops the brackets as well as the number.
       return s.notifyMachineAlarm(std::nullopt, QStringLiteral("Hard limit"), QStringLiteral("ALARM:99"));
     },
     {.notifyOnAlarm = false},
     "Machine Alarm: Hard limit",
     "ALARM:99",
     2},
    {"disconnectMidJob",
     [](LocalNotificationService& s) {
       // The same event is critical during a job and normal when idle, and the title changes with
       // it.
       return s.notifyMachineDisconnected(true, QStringLiteral("Serial port closed"));
     },
     {.notifyOnDisconnect = false},
     "Emergency: Controller Disconnected Mid-Job",
     "Serial port closed",
     2},
    {"disconnectIdle",
     [](LocalNotificationService& s) {
       return s.notifyMachineDisconnected(false, QStringLiteral("Serial port closed"));
     },
     {.notifyOnDisconnect = false},
     "Machine Controller Disconnected",
     "Serial port closed",
     1},
};

// gtest finds this by argument lookup and shows the row's name in messages; otherwise it would
// print the raw bytes of the struct.
void PrintTo(const KindCase& k, std::ostream* os) { *os << k.name; }

// The fixture already derives from `Test`, so the parameter comes in through the interface class
// and not through `TestWithParam`.
class NotificationKinds : public NotificationServiceTest, public testing::WithParamInterface<KindCase> {};

TEST_P(NotificationKinds, TitleBodyUrgencyAndActionThenOffBehindItsSwitch) {
  startDesktop();
  makeService();
  initialize();
  QCoro::waitFor(GetParam().raise(*service));
  std::vector<QJsonObject> shown = notifiesUpToMarker();
  ASSERT_EQ(shown.size(), 1u);
  const QJsonObject& n = shown[0];
  EXPECT_EQ(str(n, "app"), "Carvolane");
  EXPECT_EQ(str(n, "summary"), GetParam().summary);
  EXPECT_EQ(str(n, "body"), GetParam().body);
  // Actions are listed as pairs of key and label, so the first entry is a key. In the notification
  // standard, `default` is the action for a click on the notification itself.
  EXPECT_EQ(n.value(QStringLiteral("actions")).toArray().first().toString(), "default");
  const QJsonObject hints = n.value(QStringLiteral("hints")).toObject();
  EXPECT_EQ(hints.value(QStringLiteral("urgency")).toInt(), GetParam().urgency);
  // Sound is on by default, so the hint to silence it has to be absent.
  EXPECT_FALSE(hints.contains(QStringLiteral("suppress-sound")));

  // Only this kind's switch changes, so the silence that follows cannot come from another one.
  QCoro::waitFor(service->updatePreferences(service->currentPreferences().copyWith(GetParam().off)));
  QCoro::waitFor(GetParam().raise(*service));
  EXPECT_EQ(notifiesUpToMarker().size(), 2u)
      << "nothing new behind the switch: the first one and the first test alert only";
}

// gtest puts this name into the test's name, where it has to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Table, NotificationKinds, testing::ValuesIn(kKinds),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(NotificationServiceTest, RequestsBeforeInitializeAreDroppedAndNotShownLater) {
  startDesktop();
  makeService();
  QCoro::waitFor(service->notifyMachineAlarm(1, QStringLiteral("Hard limit"), QStringLiteral("x")));
  const NotificationDelivery early = QCoro::waitFor(service->notifyTestAlert());
  EXPECT_FALSE(early.shown);
  initialize();
  // Looks again after the service is ready: an early request that had been queued would turn up
  // here, ahead of the marker.
  EXPECT_TRUE(notifiesUpToMarker().empty());
}

TEST_F(NotificationServiceTest, ASecondInitializeDoesNotReloadTheSwitches) {
  startDesktop();
  // The temporary object writes its value when it is destroyed at the end of the statement, so the
  // store holds it before the service is made.
  QSettings(QStringLiteral("Carvolane"), QStringLiteral("Carvolane")).setValue(QLatin1String(kNotifyAlarmKey), false);
  makeService();
  initialize();
  EXPECT_FALSE(service->currentPreferences().notifyOnAlarm());
  // Changes the store behind the service's back; a second load would pick up true.
  QSettings(QStringLiteral("Carvolane"), QStringLiteral("Carvolane")).setValue(QLatin1String(kNotifyAlarmKey), true);
  initialize();
  EXPECT_FALSE(service->currentPreferences().notifyOnAlarm());
  // The second call does not ask the desktop for its capabilities again either.
  EXPECT_EQ(desktop->calls(QStringLiteral("GetCapabilities")).size(), 1u);
}

TEST_F(NotificationServiceTest, UpdatedSwitchesAreInForceAtOnceAndStored) {
  startDesktop();
  makeService();
  initialize();
  // The tool change below follows without another initialize, so the hint it carries has to come
  // from the switches set here.
  QCoro::waitFor(service->updatePreferences(NotificationPreferences::defaults().copyWith({.playSound = false})));
  EXPECT_EQ(QSettings(QStringLiteral("Carvolane"), QStringLiteral("Carvolane"))
                .value(QLatin1String(kNotifySoundKey))
                .toString(),
            "false");
  QCoro::waitFor(service->notifyToolChangeRequired());
  const std::vector<QJsonObject> shown = notifiesUpToMarker();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].value(QStringLiteral("hints")).toObject().value(QStringLiteral("suppress-sound")).toBool());
}

TEST_F(NotificationServiceTest, EachKindReplacesOnlyItsOwnLastNotification) {
  startDesktop();
  makeService();
  initialize();
  // Alarm, pause, alarm, pause: with the kinds interleaved, a service that remembered only one
  // last id would replace the wrong notification.
  QCoro::waitFor(service->notifyMachineAlarm(1, QStringLiteral("Hard limit"), QStringLiteral("a")));
  QCoro::waitFor(service->notifyJobPaused(QStringLiteral("j"), QString()));
  QCoro::waitFor(service->notifyMachineAlarm(2, QStringLiteral("Soft limit"), QStringLiteral("b")));
  QCoro::waitFor(service->notifyJobPaused(QStringLiteral("j"), QStringLiteral("door")));
  const std::vector<QJsonObject> n = notifiesUpToMarker();
  ASSERT_EQ(n.size(), 4u);
  // In the notification standard, replacing 0 means a new notification.
  EXPECT_EQ(num(n[0], "replaces"), 0);
  EXPECT_EQ(num(n[1], "replaces"), 0);
  EXPECT_NE(num(n[0], "id"), num(n[1], "id"));
  EXPECT_EQ(num(n[2], "replaces"), num(n[0], "id"));
  EXPECT_EQ(num(n[3], "replaces"), num(n[1], "id"));

  // Once the user has dismissed the alarm, the next one is new.
  desktop->close(static_cast<uint>(num(n[2], "id")));
  // The service has to hear of the closing before the next alarm, or it would still name the old
  // id.
  desktop->settle();
  QCoro::waitFor(service->notifyMachineAlarm(3, QStringLiteral("Abort"), QStringLiteral("c")));
  // The list still holds the four earlier calls and their marker, so the new alarm is the last
  // one.
  EXPECT_EQ(num(notifiesUpToMarker().back(), "replaces"), 0);
}

TEST_F(NotificationServiceTest, AClickOnAnyKindOpensTheMachineScreen) {
  startDesktop();
  makeService();
  initialize();
  for (const KindCase& k : kKinds) QCoro::waitFor(k.raise(*service));
  // Called for its waiting; the value it returns is overwritten on the next line.
  std::vector<QJsonObject> all = notifiesUpToMarker();
  all = desktop->calls(QStringLiteral("Notify"));  // with the test alert
  std::set<int> ids;
  for (const QJsonObject& n : all) ids.insert(num(n, "id"));
  // Replaced ones share an id: one per kind.
  ASSERT_EQ(ids.size(), 6u);
  for (int id : ids) desktop->invokeAction(static_cast<uint>(id), QStringLiteral("default"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return routes.size() >= 6; }, 10000));
  EXPECT_EQ(routes, QStringList(6, QStringLiteral("/machine")));

  // Another program's notification and a non-default action are not ours.
  desktop->invokeAction(9876, QStringLiteral("default"));
  desktop->invokeAction(static_cast<uint>(*ids.begin()), QStringLiteral("snooze"));
  // This valid click comes last on purpose. D-Bus keeps the order of signals from one sender, so
  // once its route has arrived, the two before it have been handled, and a total of seven shows
  // that they opened nothing.
  desktop->invokeAction(static_cast<uint>(*ids.begin()), QStringLiteral("default"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return routes.size() >= 7; }, 10000));
  desktop->settle();
  EXPECT_EQ(routes.size(), 7);
}

TEST_F(NotificationServiceTest, AClickWithoutARouterIsOneConsoleLine) {
  startDesktop();
  makeService();
  // An empty function stands for an application without a router.
  service->setNavigationSink({});
  initialize();
  ConsoleCapture console;
  notifiesUpToMarker();
  const int id = num(desktop->calls(QStringLiteral("Notify")).back(), "id");
  desktop->invokeAction(static_cast<uint>(id), QStringLiteral("default"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !console.linesStartingWith(QStringLiteral("Failed to navigate on notification click: ")).isEmpty();
      },
      10000));
}

TEST_F(NotificationServiceTest, BodiesAreEscapedForAMarkupServerOnly) {
  const QString body = QStringLiteral("error:20 <G5> & \"M3\"");
  for (const bool markup : {true, false}) {
    SCOPED_TRACE(markup ? "markup" : "plain");
    // The notification standard has a server that reads markup in bodies announce `body-markup`.
    // The second round uses the fake desktop's own defaults.
    startDesktop(markup ? QStringList{QStringLiteral("--capabilities"), QStringLiteral("actions,body,body-markup")}
                        : QStringList{});
    makeService();
    initialize();
    QCoro::waitFor(service->notifyMachineAlarm(std::nullopt, QStringLiteral("<b>x</b>"), body));
    const std::vector<QJsonObject> n = notifiesUpToMarker();
    ASSERT_EQ(n.size(), 1u);
    // With markup, < & and > become entities while the quotes stay as they are; without it, the
    // body arrives unchanged.
    EXPECT_EQ(str(n[0], "body"), markup ? "error:20 &lt;G5&gt; &amp; \"M3\"" : body);
    // The summary is never markup.
    EXPECT_EQ(str(n[0], "summary"), "Machine Alarm: <b>x</b>");
    // The service is dropped before the desktop it talks to, and both are gone before the next
    // round makes new ones.
    service.reset();
    desktop.reset();
  }
}

TEST_F(NotificationServiceTest, AServerThatAppearsLateCarriesTheNextAlarmAfterAMinute) {
  makeService();
  ConsoleCapture console;
  initialize();
  EXPECT_FALSE(service->isInitialized());
  EXPECT_EQ(console.linesStartingWith(QStringLiteral("LocalNotificationService initialization failed: ")).size(), 1);

  startDesktop();
  // Half a minute after the failed attempt is too early, so this alarm is dropped although a
  // server is now running.
  now += 30s;
  QCoro::waitFor(service->notifyMachineAlarm(1, QStringLiteral("Hard limit"), QStringLiteral("early")));
  EXPECT_FALSE(service->isInitialized());
  // 61 seconds in all since the failure, just past the minute, so this request first initializes
  // the service and is then shown.
  now += 31s;
  QCoro::waitFor(service->notifyMachineAlarm(1, QStringLiteral("Hard limit"), QStringLiteral("late")));
  EXPECT_TRUE(service->isInitialized());
  const std::vector<QJsonObject> n = notifiesUpToMarker();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(str(n[0], "body"), "late");
}

TEST_F(NotificationServiceTest, AServerThatGoesAwayIsLookedForAgainAtTheNextRequest) {
  startDesktop();
  makeService();
  initialize();
  desktop->quit();
  ConsoleCapture console;
  // The desktop is gone, so this alarm is lost with one console line, and it is not sent again
  // later.
  QCoro::waitFor(service->notifyMachineAlarm(1, QStringLiteral("Hard limit"), QStringLiteral("lost")));
  EXPECT_EQ(console.linesStartingWith(QStringLiteral("Failed to display local notification: ")).size(), 1);
  startDesktop();
  // The clock has not moved: the minute's wait applies after a failed initialization, not after
  // losing a server that had worked.
  QCoro::waitFor(service->notifyMachineAlarm(1, QStringLiteral("Hard limit"), QStringLiteral("found")));
  const std::vector<QJsonObject> n = notifiesUpToMarker();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(str(n[0], "body"), "found");
  EXPECT_EQ(num(n[0], "replaces"), 0) << "ids of the old server mean nothing to the new one";
}

TEST_F(NotificationServiceTest, TheTestAlertSaysWhyItWasNotShown) {
  makeService();
  initialize();
  const NotificationDelivery d = QCoro::waitFor(service->notifyTestAlert());
  EXPECT_FALSE(d.shown);
  // The reason names the bus name that nobody owns, which tells the user what is missing.
  EXPECT_TRUE(d.problem.contains(QStringLiteral("org.freedesktop.Notifications"))) << d.problem.toStdString();
}

TEST_F(NotificationServiceTest, AStoreThatCannotBeReadLeavesTheServiceUninitialised) {
  startDesktop();
  // A folder where the preferences file should be: the store cannot read it.
  QDir().mkpath(prefs.fileName());
  makeService();
  ConsoleCapture console;
  initialize();
  EXPECT_FALSE(service->isInitialized());
  EXPECT_EQ(console.linesStartingWith(QStringLiteral("LocalNotificationService initialization failed: ")).size(), 1);
  QCoro::waitFor(service->notifyMachineAlarm(1, QStringLiteral("Hard limit"), QStringLiteral("x")));
  // A running desktop is not enough: while the preferences are unread, the service sends nothing.
  EXPECT_TRUE(desktop->calls(QStringLiteral("Notify")).empty());
}

TEST(NotificationServiceWithoutBus, OneConsoleLineAndTheApplicationCarriesOn) {
  TemporaryPreferences prefs;
  // Starts before the service is made, so that messages from its construction are caught too.
  ConsoleCapture console;
  // Nothing listens at this address, so the connection object exists but is not connected. The
  // fixture is not used because this case needs no bus.
  LocalNotificationService service(
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/carvolane-bus"), QStringLiteral("nobus")));
  QCoro::waitFor(service.initialize());
  QCoro::waitFor(service.notifyMachineAlarm(1, QStringLiteral("Hard limit"), QStringLiteral("x")));
  const NotificationDelivery d = QCoro::waitFor(service.notifyTestAlert());
  EXPECT_FALSE(d.shown);
  EXPECT_FALSE(service.isInitialized());
  const QStringList lines =
      console.linesStartingWith(QStringLiteral("LocalNotificationService initialization failed: "));
  // Three requests go out and just one line is written, so a missing bus does not fill the
  // console.
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains(QStringLiteral("no D-Bus session bus")));
  // Qt keeps named connections in a table for the whole process, so the name is released here.
  QDBusConnection::disconnectFromBus(QStringLiteral("nobus"));
}

}  // namespace
}  // namespace carvolane::app
