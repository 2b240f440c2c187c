#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include "services/business/notification_preferences.hpp"

namespace carvolane::app {

// Where a click on a notification goes: the shell's router, given a route
// location such as "/machine".
using NavigationSink = std::function<void(const QString& location)>;

// The kinds of notification; the values are the fixed ids that name them.
enum class NotificationKind : int {
  jobCompleted = 1001,
  toolChangeRequired = 1002,
  jobPaused = 1003,
  machineAlarm = 2001,
  controllerDisconnected = 2002,
  testAlert = 9999,
};

// Whether the desktop took a notification, and if not, why (a sentence
// fragment such as "no notification server is running").
struct NotificationDelivery {
  bool shown = false;
  QString problem;
};

// A run time as the notifications write it: "1h 2m 5s", "1m 5s" or "5s".
QString formatRunDuration(std::chrono::milliseconds elapsed);

// The body text for a server that reads bodies as markup.
QString escapeNotificationMarkup(const QString& text);

// The application's one source of desktop notifications, over the
// org.freedesktop.Notifications service of the session bus. Decides from the
// user's switches whether each notification is shown and composes its texts.
// No operation raises to its caller: failures become one console line.
class LocalNotificationService : public QObject {
  Q_OBJECT

 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit LocalNotificationService(QDBusConnection bus, QObject* parent = nullptr);
  ~LocalNotificationService() override;

  // The shell hands in its router here; until then clicks go nowhere.
  void setNavigationSink(NavigationSink sink);
  // Replaces the clock that spaces out new attempts after a failed start.
  void setClock(Clock clock);

  // Loads the switches and reaches the desktop's notification server; does
  // nothing after a success. After a failure a later notification request
  // tries again, at most once a minute.
  QCoro::Task<> initialize();
  QCoro::Task<> updatePreferences(NotificationPreferences preferences);
  QCoro::Task<bool> requestPermission();

  QCoro::Task<> notifyJobCompleted(std::chrono::milliseconds elapsed, QString jobName);
  QCoro::Task<> notifyToolChangeRequired();
  QCoro::Task<> notifyJobPaused(QString jobName, QString reason);
  QCoro::Task<> notifyMachineAlarm(std::optional<int> code, QString title, QString message);
  QCoro::Task<> notifyMachineDisconnected(bool duringJob, QString message);
  // Shown whatever the switches say; tells the caller whether the desktop took it.
  QCoro::Task<NotificationDelivery> notifyTestAlert();

  bool isInitialized() const { return state_ == State::ready; }
  const NotificationPreferences& currentPreferences() const { return currentPreferences_; }

  static constexpr std::chrono::seconds kRetryInterval{60};

 private:
  enum class State { notStarted, starting, ready, failed };

  QCoro::Task<bool> start();
  // Ready to show: initialised, or a new attempt after a failure succeeded.
  QCoro::Task<bool> ensureReady();
  QCoro::Task<NotificationDelivery> showNotification(NotificationKind kind, QString title, QString body, bool urgent);
  void logOnce(const QString& line);

 private Q_SLOTS:
  void onActionInvoked(uint id, const QString& actionKey);
  void onNotificationClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  NavigationSink navigate_;
  Clock clock_;
  State state_ = State::notStarted;
  std::chrono::steady_clock::time_point lastAttempt_{};
  bool preferencesLoaded_ = false;
  bool signalsConnected_ = false;
  bool bodyMarkup_ = false;
  QString lastLogged_;
  QString lastFailure_;
  NotificationPreferences currentPreferences_ = NotificationPreferences::defaults();
  // The server's id of the latest notification of each kind, replaced by the
  // next one of the same kind.
  std::map<NotificationKind, uint> serverIds_;
};

}  // namespace carvolane::app
