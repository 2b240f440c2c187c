/*
 * Carries the notification switches between memory and the preferences store as six booleans
 * matched to six keys by position. load opens the store, rejects one that reports a problem and
 * turns each stored value into a switch through readStoredBool; save writes the same order back
 * and checks for problems after the sync. Both run without suspending, and their exceptions reach
 * the caller when it awaits the task.
 */
#include "services/business/notification_preferences.hpp"

#include <array>
#include <stdexcept>

#include <QDebug>

#include "services/business/preferences_store.hpp"

namespace carvolane::app {
namespace {

// The order is a contract: load passes values[0] to values[5] to the constructor by position, and
// save builds its array in the same order. Moving one key here alone would swap two switches
// without a compile error.
constexpr std::array<const char*, 6> kKeys = {kNotifyJobCompletedKey, kNotifyToolChangeKey, kNotifyJobPausedKey,
                                              kNotifyAlarmKey,        kNotifyDisconnectKey, kNotifySoundKey};

}  // namespace

const NotificationPreferences& NotificationPreferences::defaults() {
  static constexpr NotificationPreferences kDefaults;
  return kDefaults;
}

NotificationPreferences NotificationPreferences::copyWith(const Changes& c) const {
  return {c.notifyOnJobCompleted.value_or(jobCompleted_), c.notifyOnToolChange.value_or(toolChange_),
          c.notifyOnJobPaused.value_or(jobPaused_),       c.notifyOnAlarm.value_or(alarm_),
          c.notifyOnDisconnect.value_or(disconnect_),     c.playSound.value_or(sound_)};
}

std::size_t NotificationPreferences::hash() const {
  std::size_t h = 17;
  // Multiplying before adding makes position count: job completed alone and tool change alone give
  // different hashes.
  for (bool b : {jobCompleted_, toolChange_, jobPaused_, alarm_, disconnect_, sound_}) h = h * 31 + (b ? 1 : 0);
  return h;
}

std::optional<bool> readStoredBool(const QVariant& value) {
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  if (value.typeId() == QMetaType::QString) {
    const QString text = value.toString();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
  }
  return std::nullopt;
}

QCoro::Task<NotificationPreferences> NotificationPreferences::load() {
  const auto store = openPreferencesStore();
  if (const QString problem = preferencesStoreProblem(*store); !problem.isEmpty()) {
    throw std::runtime_error(problem.toStdString());
  }
  std::array<bool, 6> values{};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const QString key = QLatin1String(kKeys[i]);
    const QVariant stored = store->value(key);
    // A key that was never written gives an invalid QVariant, so it falls to the default without
    // the log line below.
    const std::optional<bool> read = readStoredBool(stored);
    // A hand-edited or foreign value must not cost the user an alarm.
    if (!read && stored.isValid())
      qInfo().noquote() << QStringLiteral("Notification switch %1 is not a boolean; it reads as on").arg(key);
    values[i] = read.value_or(true);
  }
  co_return NotificationPreferences(values[0], values[1], values[2], values[3], values[4], values[5]);
}

QCoro::Task<> NotificationPreferences::save() const {
  const auto store = openPreferencesStore();
  const std::array<bool, 6> values = {jobCompleted_, toolChange_, jobPaused_, alarm_, disconnect_, sound_};
  for (std::size_t i = 0; i < kKeys.size(); ++i) store->setValue(QLatin1String(kKeys[i]), values[i]);
  // QSettings may hold writes back; sync forces them out, so the status read next covers this
  // save.
  store->sync();
  if (const QString problem = preferencesStoreProblem(*store); !problem.isEmpty()) {
    throw std::runtime_error(problem.toStdString());
  }
  co_return;
}

}  // namespace carvolane::app
