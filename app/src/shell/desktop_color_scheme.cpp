/*
 * Keeps the desktop's dark or light preference up to date from two sources: one asynchronous
 * question to the settings portal and the portal's change signal. Both answers go through the same
 * unwrapping and mapping into store(), the one place that sets the value and tells listeners.
 */
#include "shell/desktop_color_scheme.hpp"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <qcoro/qcorodbuspendingcall.h>

namespace carvolane::app {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// Read() wraps the value in one variant more than ReadOne(); unwrap both.
std::optional<unsigned> unwrapScheme(QVariant value) {
  // A reply holding variant(variant(1)) takes two turns to reach 1; a plain number takes none. The
  // limit of three keeps a deeply nested value from holding the loop.
  for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() && value.typeId() == qMetaTypeId<QDBusVariant>();
       ++depth) {
    value = qvariant_cast<QDBusVariant>(value).variant();
  }
  bool ok = false;
  const unsigned scheme = value.toUInt(&ok);
  if (!ok) return std::nullopt;
  return scheme;
}

}  // namespace

std::optional<bool> prefersDarkFromColorScheme(std::optional<unsigned> value) {
  if (!value) return std::nullopt;
  if (*value == 1) return true;
  if (*value == 2) return false;
  return std::nullopt;
}

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  if (bus_.isConnected()) {
    bus_.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  }
}

QCoro::Task<> DesktopColorScheme::refresh(int timeoutMs) {
  if (!bus_.isConnected()) {
    store(std::nullopt);
    co_return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
  call << kAppearance << kColorScheme;
  QDBusPendingCall pending = bus_.asyncCall(call, timeoutMs);
  const QDBusMessage reply = co_await pending;
  // An error message, which is also how a timeout arrives, makes the preference unknown and
  // replaces what was known before.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    store(std::nullopt);
    co_return;
  }
  store(prefersDarkFromColorScheme(unwrapScheme(reply.arguments().constFirst())));
}

void DesktopColorScheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  // The portal sends this signal for its other settings too.
  if (group != kAppearance || key != kColorScheme) return;
  store(prefersDarkFromColorScheme(unwrapScheme(value.variant())));
}

void DesktopColorScheme::store(std::optional<bool> value) {
  // Stays silent when nothing changed, so a first answer of "unknown" emits nothing. The value is
  // set before the signal, so listeners already read the new one.
  if (value == prefersDark_) return;
  prefersDark_ = value;
  emit changed();
}

}  // namespace carvolane::app
