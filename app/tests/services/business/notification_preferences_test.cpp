/*
 * Checks the notification switches against a QSettings store: tests write keys through store(),
 * read them back through loadNow() and compare whole values. Each test that touches the store
 * declares a TemporaryPreferences first. The last two need none, since they only copy, compare and
 * hash values in memory.
 */
#include "services/business/notification_preferences.hpp"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QSettings>

#include "desktop_bus.hpp"

namespace carvolane::app {
namespace {

using test::TemporaryPreferences;

QSettings store() { return QSettings(QStringLiteral("Carvolane"), QStringLiteral("Carvolane")); }

// Loading is a coroutine; waitFor runs an event loop until it finishes, so tests can use the
// result like a plain return value.
NotificationPreferences loadNow() { return QCoro::waitFor(NotificationPreferences::load()); }

TEST(NotificationPreferences, EmptyStoreGivesEverySwitchOn) {
  TemporaryPreferences prefs;
  EXPECT_EQ(loadNow(), NotificationPreferences(true, true, true, true, true, true));
  EXPECT_EQ(loadNow(), NotificationPreferences::defaults());
}

TEST(NotificationPreferences, OnlyTheAlarmKeyOff) {
  TemporaryPreferences prefs;
  // The temporary QSettings is destroyed at the end of this statement, and its destructor writes
  // out pending changes before the load.
  store().setValue(QLatin1String(kNotifyAlarmKey), false);
  const NotificationPreferences p = loadNow();
  EXPECT_FALSE(p.notifyOnAlarm());
  EXPECT_EQ(p, NotificationPreferences::defaults().copyWith({.notifyOnAlarm = false}));
}

TEST(NotificationPreferences, SaveThenLoadGivesTheSameValueUnderTheSixKeys) {
  TemporaryPreferences prefs;
  const NotificationPreferences saved(false, true, false, true, false, false);
  QCoro::waitFor(saved.save());
  EXPECT_EQ(loadNow(), saved);
  // The keys as they are, so stores written before keep their meaning.
  QSettings s = store();
  // toString() gives the same word whether the backend hands back a boolean or its text form.
  EXPECT_EQ(s.value(QLatin1String(kNotifyJobCompletedKey)).toString(), "false");
  EXPECT_EQ(s.value(QLatin1String(kNotifyToolChangeKey)).toString(), "true");
  EXPECT_EQ(s.value(QLatin1String(kNotifyJobPausedKey)).toString(), "false");
  EXPECT_EQ(s.value(QLatin1String(kNotifyAlarmKey)).toString(), "true");
  EXPECT_EQ(s.value(QLatin1String(kNotifyDisconnectKey)).toString(), "false");
  EXPECT_EQ(s.value(QLatin1String(kNotifySoundKey)).toString(), "false");
}

TEST(NotificationPreferences, LoadReadsTheStoreAgainEachTime) {
  TemporaryPreferences prefs;
  EXPECT_TRUE(loadNow().notifyOnJobPaused());
  store().setValue(QLatin1String(kNotifyJobPausedKey), false);
  EXPECT_FALSE(loadNow().notifyOnJobPaused());
}

TEST(NotificationPreferences, AStoredValueThatIsNotABooleanReadsAsOn) {
  TemporaryPreferences prefs;
  QSettings s = store();
  s.setValue(QLatin1String(kNotifyAlarmKey), QStringLiteral("banana"));
  // A plain QVariant::toBool() would turn 0 into false; here it must read as on, and of these
  // three values only the text "false" switches off.
  s.setValue(QLatin1String(kNotifyDisconnectKey), 0);
  s.setValue(QLatin1String(kNotifySoundKey), QStringLiteral("false"));
  // Unlike the temporaries elsewhere, s is still alive during the load, so its changes are flushed
  // by hand.
  s.sync();
  const NotificationPreferences p = loadNow();
  EXPECT_TRUE(p.notifyOnAlarm());
  EXPECT_TRUE(p.notifyOnDisconnect());
  EXPECT_FALSE(p.playSound());
}

TEST(NotificationPreferences, CopyWithReplacesOnlyTheGivenSwitches) {
  const NotificationPreferences p(true, false, true, false, true, false);
  EXPECT_EQ(p.copyWith(), p);
  EXPECT_EQ(p.copyWith({.notifyOnToolChange = true, .playSound = true}),
            NotificationPreferences(true, true, true, false, true, true));
  // A switch given as false must differ from one not given: the first and fifth turn off, the rest
  // keep their values.
  EXPECT_EQ(p.copyWith({.notifyOnJobCompleted = false, .notifyOnDisconnect = false}),
            NotificationPreferences(false, false, true, false, false, false));
}

TEST(NotificationPreferences, ValuesDifferingOnlyInSoundAreUnequal) {
  const NotificationPreferences a = NotificationPreferences::defaults();
  const NotificationPreferences b = a.copyWith({.playSound = false});
  EXPECT_NE(a, b);
  // std::hash alone does not promise different hashes for unequal values; this asks that the sound
  // switch take part in the hash.
  EXPECT_NE(std::hash<NotificationPreferences>{}(a), std::hash<NotificationPreferences>{}(b));
  EXPECT_EQ(std::hash<NotificationPreferences>{}(a), std::hash<NotificationPreferences>{}(a.copyWith()));
}

}  // namespace
}  // namespace carvolane::app
