#include "services/business/screen_wake_lock.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDebug>

namespace carvolane::app {
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kFailed = QStringLiteral("Failed to keep the screen awake: ");

}  // namespace

ScreenWakeLock::ScreenWakeLock(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  // The desktop drops our inhibit itself when its screensaver goes away or
  // our connection ends; forget the cookie then so the next run asks anew.
  watcher_ = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForUnregistration, this);
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &ScreenWakeLock::onServerGone);
}

ScreenWakeLock::~ScreenWakeLock() { dispose(); }

void ScreenWakeLock::logOnce(const QString& line) {
  if (line == lastLogged_) return;
  lastLogged_ = line;
  qInfo().noquote() << line;
}

void ScreenWakeLock::setEnabled(bool enabled) {
  if (disposed_) return;
  wanted_ = enabled;
  if (enabled) inhibit();
  else release();
}

void ScreenWakeLock::dispose() {
  if (disposed_) return;
  wanted_ = false;
  release();
  disposed_ = true;
}

void ScreenWakeLock::inhibit() {
  if (cookie_ || pending_) return;
  if (!bus_.isConnected()) {
    logOnce(kFailed + QStringLiteral("no D-Bus session bus"));
    return;
  }
  pending_ = true;
  const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"))
                            << QStringLiteral("Carvolane") << QStringLiteral("A CNC job is running");
  auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    pending_ = false;
    const QDBusPendingReply<uint> reply = *w;
    if (reply.isError()) {
      logOnce(kFailed + reply.error().message());
      return;
    }
    lastLogged_.clear();
    cookie_ = reply.value();
    // The run ended while the desktop was still answering.
    if (!wanted_) release();
  });
}

void ScreenWakeLock::release() {
  if (!cookie_) return;
  const uint cookie = *cookie_;
  cookie_.reset();
  if (!bus_.isConnected()) return;  // the bus took the inhibit with it
  const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"))
                            << cookie;
  // Nothing waits for the answer; a lost reply leaves nothing to undo.
  bus_.call(call, QDBus::NoBlock);
}

void ScreenWakeLock::onServerGone() { cookie_.reset(); }

}  // namespace carvolane::app
