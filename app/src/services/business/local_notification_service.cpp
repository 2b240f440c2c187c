/*
 * Shows machine events as desktop notifications over D-Bus. An event method tests its preference
 * and hands the text to showNotification(), which asks ensureReady() for a usable server, sends
 * Notify and keeps the returned id under the kind of event. start() loads the preferences, probes
 * the server and connects its signals. A failed start or a lost server sets State::failed, from
 * which ensureReady() tries again once an interval has passed. Both start() and showNotification()
 * can outlive the object while they wait, so they check a QPointer after each co_await.
 */
#include "services/business/local_notification_service.hpp"

#include <exception>
#include <stdexcept>

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDebug>
#include <QPointer>
#include <QVariantMap>

namespace carvolane::app {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppName = QStringLiteral("Carvolane");
const QString kClickRoute = QStringLiteral("/machine");
const QString kDefaultAction = QStringLiteral("default");

const QString kInitFailed = QStringLiteral("LocalNotificationService initialization failed: ");
const QString kShowFailed = QStringLiteral("Failed to display local notification: ");
const QString kNavigateFailed = QStringLiteral("Failed to navigate on notification click: ");

// A reply that says nobody serves the notification interface any more, so
// the next request should look for a server again.
bool serverGone(const QDBusError& error) {
  // Timeouts count as well: a server that does not answer is treated as lost. Other errors leave
  // the service ready, since the server did reply.
  switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownInterface: return true;
    default: return false;
  }
}

QString describe(const QDBusError& error) { return error.message().isEmpty() ? error.name() : error.message(); }

}  // namespace

QString formatRunDuration(std::chrono::milliseconds elapsed) {
  // Cut to whole seconds, with a negative time taken as 0. 3725999 ms gives total 3725: 1 hour, 62
  // % 60 = 2 minutes and 5 seconds, so "1h 2m 5s". 59999 ms gives "59s".
  const long long total = std::max<long long>(0, elapsed.count()) / 1000;
  const long long hours = total / 3600;
  const long long minutes = total / 60 % 60;
  const long long seconds = total % 60;
  if (hours > 0) return QStringLiteral("%1h %2m %3s").arg(hours).arg(minutes).arg(seconds);
  if (minutes > 0) return QStringLiteral("%1m %2s").arg(minutes).arg(seconds);
  return QStringLiteral("%1s").arg(seconds);
}

QString escapeNotificationMarkup(const QString& text) {
  QString out;
  out.reserve(text.size());
  // One pass over the source, so the ampersand of an entity just written is not escaped again.
  for (const QChar c : text) {
    if (c == u'&') out += QLatin1String("&amp;");
    else if (c == u'<') out += QLatin1String("&lt;");
    else if (c == u'>') out += QLatin1String("&gt;");
    else out += c;
  }
  return out;
}

LocalNotificationService::LocalNotificationService(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), clock_([] { return std::chrono::steady_clock::now(); }) {}

LocalNotificationService::~LocalNotificationService() {
  if (signalsConnected_) {
    bus_.disconnect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
    bus_.disconnect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
  }
}

void LocalNotificationService::setNavigationSink(NavigationSink sink) { navigate_ = std::move(sink); }

void LocalNotificationService::setClock(Clock clock) { clock_ = std::move(clock); }

void LocalNotificationService::logOnce(const QString& line) {
  // A missing server would otherwise repeat its line at every retry.
  if (line == lastLogged_) return;
  lastLogged_ = line;
  qInfo().noquote() << line;
}

QCoro::Task<> LocalNotificationService::initialize() {
  // Does nothing while a start is under way or has succeeded. After a failure it tries again at
  // once, without the interval that ensureReady() keeps.
  if (state_ != State::notStarted && state_ != State::failed) co_return;
  co_await start();
}

QCoro::Task<bool> LocalNotificationService::start() {
  QPointer<LocalNotificationService> self(this);
  // Set before the first co_await: a second caller arriving meanwhile finds State::starting and
  // leaves, so two starts do not overlap.
  state_ = State::starting;
  lastAttempt_ = clock_();
  try {
    // Loaded once; a retry must not put the stored preferences over ones changed since.
    if (!preferencesLoaded_) {
      const NotificationPreferences loaded = co_await NotificationPreferences::load();
      if (!self) co_return false;
      currentPreferences_ = loaded;
      preferencesLoaded_ = true;
    }
    if (!bus_.isConnected()) {
      const QString why = describe(bus_.lastError());
      throw std::runtime_error(
          ("no D-Bus session bus" + (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why))).toStdString());
    }
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    // Doubles as the probe: a valid answer proves that a notification server is there.
    const QDBusReply<QStringList> reply = co_await bus_.asyncCall(call);
    if (!self) co_return false;
    if (!reply.isValid()) throw std::runtime_error(describe(reply.error()).toStdString());
    bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
    if (!signalsConnected_) {
      // The empty service name accepts any sender, so the subscription still holds when another
      // server takes over, and a later start() need not repeat it.
      bus_.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                   SLOT(onActionInvoked(uint, QString)));
      bus_.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                   SLOT(onNotificationClosed(uint, uint)));
      signalsConnected_ = true;
    }
    state_ = State::ready;
    // Lets the same failure be logged again if it returns after this recovery.
    lastLogged_.clear();
    co_return true;
  } catch (const std::exception& e) {
    if (!self) co_return false;
    state_ = State::failed;
    lastFailure_ = QString::fromStdString(e.what());
    logOnce(kInitFailed + lastFailure_);
  }
  co_return false;
}

QCoro::Task<bool> LocalNotificationService::ensureReady() {
  if (state_ == State::ready) co_return true;
  // The first start is left to initialize(); a request that comes earlier gets false and is not
  // queued.
  if (state_ != State::failed) co_return false;
  // lastAttempt_ holds when the last try began. Within the interval callers get false at once,
  // without another call on the bus.
  if (clock_() - lastAttempt_ < kRetryInterval) co_return false;
  co_return co_await start();
}

QCoro::Task<> LocalNotificationService::updatePreferences(NotificationPreferences preferences) {
  // Takes effect in memory before saving, so it holds for this run even if the save fails. Nothing
  // after the co_await touches a member, so no QPointer is needed.
  currentPreferences_ = preferences;
  try {
    co_await preferences.save();
  } catch (const std::exception& e) {
    qInfo().noquote() << QStringLiteral("Failed to save notification preferences: ") + QString::fromStdString(e.what());
  }
}

QCoro::Task<bool> LocalNotificationService::requestPermission() { co_return true; }

QCoro::Task<NotificationDelivery> LocalNotificationService::showNotification(NotificationKind kind, QString title,
                                                                             QString body, bool urgent) {
  QPointer<LocalNotificationService> self(this);
  const bool ready = co_await ensureReady();
  if (!self) co_return NotificationDelivery{false, QStringLiteral("the notification service has ended")};
  if (!ready) {
    co_return NotificationDelivery{
        false, state_ == State::failed ? lastFailure_ : QStringLiteral("notifications have not started yet")};
  }
  // A known id makes the server replace the earlier notification of the same kind, and 0 asks for
  // a new one. Two pauses in a row thus leave one notification on screen.
  const auto previous = serverIds_.find(kind);
  QVariantMap hints;
  // Urgent notifications stay until dismissed: each asks for someone at the machine.
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(urgent ? 2 : 1));
  if (!currentPreferences_.playSound()) hints.insert(QStringLiteral("suppress-sound"), true);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // The argument types form the D-Bus signature, hence 0u and qint32. The empty string is the
  // icon, and -1 leaves the display time to the server. The body is escaped only for servers with
  // body-markup; on others the entities would show as plain text.
  call << kAppName << (previous == serverIds_.end() ? 0u : previous->second) << QString() << title
       << (bodyMarkup_ ? escapeNotificationMarkup(body) : body)
       << QStringList{kDefaultAction, QStringLiteral("Open Machine Screen")} << hints << qint32(-1);
  const QDBusReply<uint> reply = co_await bus_.asyncCall(call);
  if (!self) co_return NotificationDelivery{false, QStringLiteral("the notification service has ended")};
  if (!reply.isValid()) {
    const QString why = describe(reply.error());
    qInfo().noquote() << kShowFailed + why;
    if (serverGone(reply.error())) {
      lastFailure_ = why;
      // Look for a server again at the next request rather than a minute later.
      state_ = State::failed;
      lastAttempt_ = {};
      // Ids belong to the server that gave them; to a new server an old one could mean nothing or
      // a different notification.
      serverIds_.clear();
    }
    co_return NotificationDelivery{false, why};
  }
  serverIds_[kind] = reply.value();
  co_return NotificationDelivery{true, {}};
}

QCoro::Task<> LocalNotificationService::notifyJobCompleted(std::chrono::milliseconds elapsed, QString jobName) {
  if (!currentPreferences_.notifyOnJobCompleted()) co_return;
  co_await showNotification(
      NotificationKind::jobCompleted, QStringLiteral("Milling Complete: ") + jobName,
      QStringLiteral("Milling completed in ") + formatRunDuration(elapsed) + QStringLiteral(". All toolpaths milled."),
      false);
}

QCoro::Task<> LocalNotificationService::notifyToolChangeRequired() {
  if (!currentPreferences_.notifyOnToolChange()) co_return;
  co_await showNotification(
      NotificationKind::toolChangeRequired, QStringLiteral("Tool Change Required: Next Tool"),
      QStringLiteral("Change tool to Next Tool for M0 Program Pause. Verify work Z before resuming."), true);
}

QCoro::Task<> LocalNotificationService::notifyJobPaused(QString jobName, QString reason) {
  if (!currentPreferences_.notifyOnJobPaused()) co_return;
  co_await showNotification(
      NotificationKind::jobPaused, QStringLiteral("Job Paused: ") + jobName,
      reason.isEmpty() ? QStringLiteral("Milling has paused. Tap to inspect controller state.") : reason, false);
}

QCoro::Task<> LocalNotificationService::notifyMachineAlarm(std::optional<int> code, QString title, QString message) {
  if (!currentPreferences_.notifyOnAlarm()) co_return;
  // The title goes in last, so a "%1" inside it stays as text. Code 3 with title "Limit" gives
  // "Machine Alarm (3): Limit".
  const QString heading =
      code ? QStringLiteral("Machine Alarm (%1): %2").arg(*code).arg(title) : QStringLiteral("Machine Alarm: ") + title;
  co_await showNotification(NotificationKind::machineAlarm, heading, message, true);
}

QCoro::Task<> LocalNotificationService::notifyMachineDisconnected(bool duringJob, QString message) {
  if (!currentPreferences_.notifyOnDisconnect()) co_return;
  co_await showNotification(NotificationKind::controllerDisconnected,
                            duringJob ? QStringLiteral("Emergency: Controller Disconnected Mid-Job")
                                      : QStringLiteral("Machine Controller Disconnected"),
                            message, duringJob);
}

// No preference for a kind of event is tested here, so the alert is sent even with all of them
// off, and the caller gets the delivery result.
QCoro::Task<NotificationDelivery> LocalNotificationService::notifyTestAlert() {
  // The user is asking now: a failed start may try again at once.
  if (state_ == State::failed) lastAttempt_ = {};
  co_return co_await showNotification(NotificationKind::testAlert, QStringLiteral("Test Alert: Carvolane"),
                                      QStringLiteral("CNC notifications are active and functioning on this device."),
                                      false);
}

void LocalNotificationService::onActionInvoked(uint id, const QString& actionKey) {
  if (actionKey != kDefaultAction) return;
  // The signal can concern another program's notification, so the id must be one we hold before a
  // click counts.
  bool ours = false;
  for (const auto& entry : serverIds_) ours = ours || entry.second == id;
  if (!ours) return;
  // Caught here because Qt does not support an exception leaving a slot.
  try {
    if (!navigate_) throw std::runtime_error("no router is attached");
    navigate_(kClickRoute);
  } catch (const std::exception& e) {
    qInfo().noquote() << kNavigateFailed + QString::fromStdString(e.what());
  }
}

void LocalNotificationService::onNotificationClosed(uint id, uint /*reason*/) {
  // A closed id is dropped so that the next notification of its kind asks for a new one. An id we
  // do not hold matches nothing.
  std::erase_if(serverIds_, [id](const auto& entry) { return entry.second == id; });
}

}  // namespace carvolane::app
