/*
 * Drives the notification settings dialog through real clicks and checks three outcomes: what the
 * dialog shows, what reaches the settings store, and which Notify calls arrive at a fake desktop
 * on a private bus. The fixture builds bus, optional fake server, notification service and dialog
 * in that order, and a scripted messaging service supplies the permission answer. A test that
 * needs a stored value must write it before start(), since the dialog is created there. The last
 * tests skip the fixture and call showNotificationSettingsDialog() directly, to check that its
 * task ends and the dialog is deleted however it is closed.
 */
#include "widgets/machine/notification_settings_dialog.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "desktop_bus.hpp"
#include "services/business/desktop_services.hpp"

namespace carvolane::app {
namespace {

using test::FakeDesktop;
using test::PrivateBus;
using test::TemporaryPreferences;

// Each call opens a fresh handle that dies at the end of the statement. QSettings objects on the
// same store within one process see each other's changes at once, so a value the dialog has just
// set can be read here without a sync.
QSettings store() { return QSettings(QStringLiteral("Carvolane"), QStringLiteral("Carvolane")); }

// Answers the permission request as told and counts the registration steps.
class ScriptedMessaging : public MessagingService {
 public:
  // Empty by default, which plays the part of a request that got no answer; a test sets it before
  // calling requestPermission().
  std::optional<NotificationSettings> answer;
  // Both steps below add to this one counter, so a full registration reads 2 and a skipped one 0.
  int registrations = 0;
  QCoro::Task<std::optional<NotificationSettings>> requestPermission() override { co_return answer; }
  QCoro::Task<> registerDevice() override {
    ++registrations;
    co_return;
  }
  QCoro::Task<> subscribeToMachineAlerts() override {
    ++registrations;
    co_return;
  }
};

class NotificationDialogTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus.ok()) << bus.problem().toStdString(); }

  // With withServer false, desktop stays null and nothing answers for notifications on the bus, so
  // such a test must not touch desktop. The fake server comes before the service so that it is
  // already there when initialize() runs.
  void start(bool withServer) {
    if (withServer) {
      desktop = std::make_unique<FakeDesktop>(bus);
      ASSERT_TRUE(desktop->ok());
    }
    service = std::make_unique<LocalNotificationService>(bus.connect(QStringLiteral("app")));
    QCoro::waitFor(service->initialize());
    dialog = std::make_unique<NotificationSettingsDialog>(*service, messaging);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }

  template <class W>
  W* find(const char* name) {
    // The lookup goes by object name and type together, so renaming a widget in the dialog breaks
    // these tests. A miss is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value; the caller then gets null.
    W* w = dialog->findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QPushButton* testButton() { return find<QPushButton>("sendTestAlertButton"); }
  QWidget* banner() { return find<QWidget>("permissionBanner"); }

  void screenshot(const char* name) {
    // Pictures are saved only when the variable names a directory; in an ordinary run this does
    // nothing.
    const QByteArray dir = qgetenv("CARVOLANE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) dialog->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QLatin1String(name)));
  }

  // Members are destroyed in reverse order, so the dialog goes first, before the messaging object
  // and the service it was given, and the bus outlives everything connected to it. Keep the order
  // when adding a member.
  TemporaryPreferences prefs;
  PrivateBus bus;
  std::unique_ptr<FakeDesktop> desktop;
  std::unique_ptr<LocalNotificationService> service;
  ScriptedMessaging messaging;
  std::unique_ptr<NotificationSettingsDialog> dialog;
};

TEST_F(NotificationDialogTest, OpensWithTheStoredSwitchesAndNoBanner) {
  // Written before start() so that the dialog finds it on opening. The alarm switch, left unset,
  // must still show its default of on.
  store().setValue(QLatin1String(kNotifyJobPausedKey), false);
  start(true);
  EXPECT_FALSE(dialog->isLoading());
  EXPECT_EQ(dialog->permissionStatus(), PermissionStatus::authorized);
  EXPECT_TRUE(banner()->isHidden());
  EXPECT_FALSE(find<QCheckBox>("notifyOnJobPausedSwitch")->isChecked());
  EXPECT_TRUE(find<QCheckBox>("notifyOnAlarmSwitch")->isChecked());
  EXPECT_EQ(testButton()->text(), "Send Test Alert");
  EXPECT_LE(dialog->width(), 480);
  screenshot("notification-settings.png");
}

struct SwitchCase {
  const char* name;
  const char* key;
  // A pointer to the getter lets one test body read whichever preference belongs to the row.
  bool (NotificationPreferences::*read)() const;
};

class DialogSwitches : public NotificationDialogTest, public testing::WithParamInterface<SwitchCase> {};

// Every row relies on its switch being on by default: the first click must store "false" and the
// second "true".
TEST_P(DialogSwitches, EachFlipIsInForceAndStoredAtOnce) {
  start(true);
  QCheckBox* toggle = find<QCheckBox>(GetParam().name);
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(toggle->isChecked());
  // The parentheses are needed because a call binds tighter than the .* operator.
  EXPECT_FALSE((service->currentPreferences().*GetParam().read)());
  // Compared as text, which holds whether the store hands back a bool or the string read from a
  // file.
  EXPECT_EQ(store().value(QLatin1String(GetParam().key)).toString(), "false");
  // Only this one.
  EXPECT_EQ(QCoro::waitFor(NotificationPreferences::load()), NotificationPreferences::defaults().copyWith([&] {
    // Builds the one expected difference from the defaults. For playSoundSwitch only playSound is
    // set to false, so the comparison fails if the click also changed another preference. A new
    // row in the table needs its own line here.
    NotificationPreferences::Changes c;
    const std::string n = GetParam().name;
    if (n == "notifyOnJobCompletedSwitch") c.notifyOnJobCompleted = false;
    if (n == "notifyOnToolChangeSwitch") c.notifyOnToolChange = false;
    if (n == "notifyOnJobPausedSwitch") c.notifyOnJobPaused = false;
    if (n == "notifyOnAlarmSwitch") c.notifyOnAlarm = false;
    if (n == "notifyOnDisconnectSwitch") c.notifyOnDisconnect = false;
    if (n == "playSoundSwitch") c.playSound = false;
    return c;
  }()));
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(store().value(QLatin1String(GetParam().key)).toString(), "true");
}

// The switch name doubles as the test name suffix, so it must be unique and hold only characters
// that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Table, DialogSwitches,
    testing::Values(
        SwitchCase{"notifyOnJobCompletedSwitch", kNotifyJobCompletedKey,
                   &NotificationPreferences::notifyOnJobCompleted},
        SwitchCase{"notifyOnToolChangeSwitch", kNotifyToolChangeKey, &NotificationPreferences::notifyOnToolChange},
        SwitchCase{"notifyOnJobPausedSwitch", kNotifyJobPausedKey, &NotificationPreferences::notifyOnJobPaused},
        SwitchCase{"notifyOnAlarmSwitch", kNotifyAlarmKey, &NotificationPreferences::notifyOnAlarm},
        SwitchCase{"notifyOnDisconnectSwitch", kNotifyDisconnectKey, &NotificationPreferences::notifyOnDisconnect},
        SwitchCase{"playSoundSwitch", kNotifySoundKey, &NotificationPreferences::playSound}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(NotificationDialogTest, TestAlertReadsAlertSentDisabledForThreeSecondsThenReturns) {
  start(true);
  QTest::mouseClick(testButton(), Qt::LeftButton);
  // Sending finishes asynchronously, so the event loop has to run until the dialog reports it; the
  // ten seconds are only an upper limit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->testAlertSent(); }, 10000));
  EXPECT_EQ(testButton()->text(), "Alert Sent");
  EXPECT_FALSE(testButton()->isEnabled());
  EXPECT_TRUE(dialog->testAlertTimerPending());
  const auto notifies = desktop->calls(QStringLiteral("Notify"));
  // An ASSERT, since the next line indexes the first element.
  ASSERT_EQ(notifies.size(), 1u);
  EXPECT_EQ(notifies[0].value(QStringLiteral("summary")).toString(), "Test Alert: Carvolane");
  screenshot("notification-settings-alert-sent.png");
  // A click on the disabled button sends nothing.
  QTest::mouseClick(testButton(), Qt::LeftButton);
  // The button is held by one running timer of three seconds; it is run out
  // here rather than waited for, which would only hold a test slot.
  QList<QTimer*> holding;
  // Looks through all timers below the dialog, at any depth, and keeps only running single-shot
  // ones. Exactly one may remain, otherwise restarting it would not prove which timer holds the
  // button.
  for (QTimer* timer : dialog->findChildren<QTimer*>()) {
    if (timer->isActive() && timer->isSingleShot()) holding << timer;
  }
  ASSERT_EQ(holding.size(), 1);
  EXPECT_EQ(holding[0]->interval(), 3000);
  EXPECT_FALSE(testButton()->isEnabled());
  // start(0) replaces the interval as well as restarting the timer, so the check for 3000 has to
  // come first.
  holding[0]->start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return testButton()->isEnabled(); }, 10000));
  EXPECT_EQ(testButton()->text(), "Send Test Alert");
  // Still one call, counted after the button has recovered, which also covers the click made while
  // it was disabled.
  EXPECT_EQ(desktop->calls(QStringLiteral("Notify")).size(), 1u);
}

TEST_F(NotificationDialogTest, ClosingWithinTheThreeSecondsCancelsTheTimer) {
  start(true);
  QTest::mouseClick(testButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->testAlertSent(); }, 10000));
  // Closing only hides this dialog; the fixture still owns it, so its state and result can be read
  // afterwards.
  QTest::mouseClick(find<QPushButton>("doneButton"), Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(dialog->testAlertTimerPending());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(NotificationDialogTest, WithNoServerTheTestAlertShowsANoticeNamingTheCause) {
  start(false);
  QTest::mouseClick(testButton(), Qt::LeftButton);
  // The failure also arrives asynchronously, so the notice is what the test waits for. The button
  // must stay usable, unlike after a successful send.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->notice().isEmpty(); }, 10000));
  EXPECT_TRUE(dialog->notice().startsWith(QStringLiteral("Test alert not shown: "))) << dialog->notice().toStdString();
  EXPECT_TRUE(dialog->notice().contains(QStringLiteral("org.freedesktop.Notifications")));
  EXPECT_FALSE(dialog->testAlertSent());
  EXPECT_EQ(testButton()->text(), "Send Test Alert");
  EXPECT_TRUE(testButton()->isEnabled());
  screenshot("notification-settings-no-server.png");
}

TEST_F(NotificationDialogTest, SafetyAlarmsOffThenTheNextAlarmShowsNothing) {
  start(true);
  QTest::mouseClick(find<QCheckBox>("notifyOnAlarmSwitch"), Qt::LeftButton);
  QTest::mouseClick(find<QPushButton>("closeButton"), Qt::LeftButton);
  EXPECT_EQ(store().value(QLatin1String(kNotifyAlarmKey)).toString(), "false");
  QCoro::waitFor(service->notifyMachineAlarm(1, QStringLiteral("Hard limit"), QStringLiteral("x")));
  // The test alert acts as a marker sent after the alarm. Once it is shown, a single recorded call
  // with its summary means the alarm produced none; had the alarm gone out, the count would be 2.
  ASSERT_TRUE(QCoro::waitFor(service->notifyTestAlert()).shown);
  const auto notifies = desktop->calls(QStringLiteral("Notify"));
  ASSERT_EQ(notifies.size(), 1u);
  EXPECT_EQ(notifies[0].value(QStringLiteral("summary")).toString(), "Test Alert: Carvolane");
}

TEST_F(NotificationDialogTest, APermissionRequestWithoutAnswerShowsNotAllowedYetAndBlocksTheTestAlert) {
  start(true);
  // The scripted answer is still empty here, so the status becomes nullopt, which the dialog words
  // differently from a denial.
  QCoro::waitFor(dialog->requestPermission());
  EXPECT_EQ(dialog->permissionStatus(), std::nullopt);
  EXPECT_FALSE(banner()->isHidden());
  EXPECT_EQ(find<QLabel>("permissionBannerHeading")->text(), "Notifications Not Allowed Yet");
  EXPECT_EQ(find<QPushButton>("permissionBannerButton")->text(), "ALLOW NOTIFICATIONS");
  EXPECT_EQ(messaging.registrations, 0);
  // The key must be absent altogether, not merely false.
  EXPECT_FALSE(store().contains(QLatin1String(kNotificationsHandledKey)));
  screenshot("notification-settings-not-allowed.png");

  QTest::mouseClick(testButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->notice(), "Cannot send alert: notification permissions are currently disabled.");
  EXPECT_FALSE(dialog->testAlertSent());
  // The next line checks that something did not happen, so the desktop is settled before its calls
  // are read.
  desktop->settle();
  EXPECT_TRUE(desktop->calls(QStringLiteral("Notify")).empty());
}

TEST_F(NotificationDialogTest, AGrantedRequestRegistersAndMarksTheSettingHandled) {
  start(true);
  messaging.answer = NotificationSettings{PermissionStatus::denied};
  QCoro::waitFor(dialog->requestPermission());
  EXPECT_EQ(find<QLabel>("permissionBannerHeading")->text(), "Notifications Disabled");
  EXPECT_EQ(find<QPushButton>("permissionBannerButton")->text(), "ENABLE IN SETTINGS");
  EXPECT_EQ(messaging.registrations, 0);

  // The same dialog is asked again after a denial. Provisional permission counts as granted: the
  // banner goes, both registration steps run (0 becomes 2) and the handled key is written.
  messaging.answer = NotificationSettings{PermissionStatus::provisional};
  QCoro::waitFor(dialog->requestPermission());
  EXPECT_TRUE(banner()->isHidden());
  EXPECT_EQ(messaging.registrations, 2);
  EXPECT_EQ(store().value(QLatin1String(kNotificationsHandledKey)).toString(), "true");
}

TEST(ShowNotificationSettingsDialog, CompletesWhenTheDialogCloses) {
  TemporaryPreferences prefs;
  PrivateBus bus;
  ASSERT_TRUE(bus.ok()) << bus.problem().toStdString();
  DesktopServices services(bus.connect(QStringLiteral("settings-dialog")));
  QWidget screen;
  screen.show();
  // The task starts running at the call and is not awaited yet, so the dialog already exists as a
  // child of screen when the next line searches for it.
  auto task = showNotificationSettingsDialog(&screen, services.notifications(), services.messaging());
  NotificationSettingsDialog* shown = screen.findChild<NotificationSettingsDialog*>();
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
  EXPECT_TRUE(shown->isModal());
  // Becomes null when the dialog is destroyed, whereas the raw pointer would dangle; after the
  // click only this one may be consulted.
  QPointer<NotificationSettingsDialog> watch(shown);
  QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("doneButton")), Qt::LeftButton);
  QCoro::waitFor(std::move(task));
  // Deletion may come later than the end of the task, so the event loop is given time to carry it
  // out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 10000)) << "closed dialogs are deleted";
}

// Sets the flag only once the dialog's task has ended, so a test can poll with a time limit
// instead of blocking in waitFor(). The coroutine keeps the raw pointers and the reference, so
// what they refer to must outlive it.
QCoro::Task<> showAndMark(QWidget* from, DesktopServices& services, bool* done) {
  co_await showNotificationSettingsDialog(from, services.notifications(), services.messaging());
  *done = true;
}

// Closed from the code (Escape, a route change) rather than by its button,
// the wait still ends and the dialog is still deleted.
TEST(ShowNotificationSettingsDialog, CompletesWhenRejected) {
  TemporaryPreferences prefs;
  PrivateBus bus;
  ASSERT_TRUE(bus.ok()) << bus.problem().toStdString();
  DesktopServices services(bus.connect(QStringLiteral("settings-dialog")));
  QWidget screen;
  screen.show();
  // Declared before the task, so it is still alive for as long as the task can write to it.
  bool done = false;
  QCoro::Task<> task = showAndMark(&screen, services, &done);
  QPointer<NotificationSettingsDialog> shown = screen.findChild<NotificationSettingsDialog*>();
  ASSERT_FALSE(shown.isNull());
  shown->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000)) << "the wait for the dialog never ended";
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 5000)) << "closed dialogs are deleted";
}

}  // namespace
}  // namespace carvolane::app
