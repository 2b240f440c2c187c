#pragma once

#include <cstddef>
#include <optional>

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

namespace carvolane::app {

// Preference keys of the notification switches, one versioned key per switch.
inline constexpr const char* kNotifyJobCompletedKey = "carvolane.notifications.job_completed.v1";
inline constexpr const char* kNotifyToolChangeKey = "carvolane.notifications.tool_change.v1";
inline constexpr const char* kNotifyJobPausedKey = "carvolane.notifications.job_paused.v1";
inline constexpr const char* kNotifyAlarmKey = "carvolane.notifications.alarm.v1";
inline constexpr const char* kNotifyDisconnectKey = "carvolane.notifications.disconnect.v1";
inline constexpr const char* kNotifySoundKey = "carvolane.notifications.sound.v1";
// Set once a permission request has been granted; nothing reads it.
inline constexpr const char* kNotificationsHandledKey = "carvolane.notifications.handled.v1";

// The user's six notification switches: one per kind of machine event and one
// for the sound. An immutable value; every switch defaults to on.
class NotificationPreferences {
 public:
  // The switches to replace in copyWith; those left empty are kept.
  struct Changes {
    std::optional<bool> notifyOnJobCompleted;
    std::optional<bool> notifyOnToolChange;
    std::optional<bool> notifyOnJobPaused;
    std::optional<bool> notifyOnAlarm;
    std::optional<bool> notifyOnDisconnect;
    std::optional<bool> playSound;
  };

  constexpr NotificationPreferences() = default;
  constexpr NotificationPreferences(bool jobCompleted, bool toolChange, bool jobPaused, bool alarm, bool disconnect,
                                    bool sound)
      : jobCompleted_(jobCompleted),
        toolChange_(toolChange),
        jobPaused_(jobPaused),
        alarm_(alarm),
        disconnect_(disconnect),
        sound_(sound) {}

  // All six on: what the service holds before anything has been loaded.
  static const NotificationPreferences& defaults();

  bool notifyOnJobCompleted() const { return jobCompleted_; }
  bool notifyOnToolChange() const { return toolChange_; }
  bool notifyOnJobPaused() const { return jobPaused_; }
  bool notifyOnAlarm() const { return alarm_; }
  bool notifyOnDisconnect() const { return disconnect_; }
  bool playSound() const { return sound_; }

  NotificationPreferences copyWith(const Changes& changes = {}) const;

  // Reads the six switches from the preferences store, afresh on every call.
  // A missing switch, or one that does not hold a boolean, reads as on.
  // Throws std::runtime_error with a sentence when the store cannot be read.
  static QCoro::Task<NotificationPreferences> load();
  // Writes all six switches. Throws std::runtime_error with a sentence when
  // the store cannot be written.
  QCoro::Task<> save() const;

  bool operator==(const NotificationPreferences&) const = default;
  std::size_t hash() const;

 private:
  bool jobCompleted_ = true;
  bool toolChange_ = true;
  bool jobPaused_ = true;
  bool alarm_ = true;
  bool disconnect_ = true;
  bool sound_ = true;
};

// Reads the preference key as a boolean: true or false as stored by the
// store, or the text "true" / "false" that a file-backed store gives back.
// Anything else is absent.
std::optional<bool> readStoredBool(const QVariant& value);

}  // namespace carvolane::app

template <>
struct std::hash<carvolane::app::NotificationPreferences> {
  std::size_t operator()(const carvolane::app::NotificationPreferences& p) const noexcept { return p.hash(); }
};
