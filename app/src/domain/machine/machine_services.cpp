/*
 * Keeps the machine preferences and the finished-job count in QSettings. Each call opens the same
 * store under one organisation and application name, so the classes hold no state of their own and
 * a later read sees an earlier write.
 */
#include "domain/machine/machine_services.hpp"

#include <QSettings>

namespace carvolane::machine {
namespace {
const QString kHostKey = QStringLiteral("machine.fluidncHost");
const QString kSerialPortKey = QStringLiteral("machine.serialPort");

std::optional<QString> storedText(const QString& key) {
  const QSettings settings(QStringLiteral("Carvolane"), QStringLiteral("Carvolane"));
  const QVariant value = settings.value(key);
  // A missing key and a value of another type both read as nullopt, so callers handle one "nothing
  // stored" case.
  if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

void storeText(const QString& key, const QString& text) {
  QSettings settings(QStringLiteral("Carvolane"), QStringLiteral("Carvolane"));
  settings.setValue(key, text);
  // Writes the change out now instead of leaving it to a later automatic sync.
  settings.sync();
}
}  // namespace

std::optional<QString> SettingsMachinePreferences::fluidNcHost() const { return storedText(kHostKey); }

void SettingsMachinePreferences::setFluidNcHost(const QString& host) { storeText(kHostKey, host); }

std::optional<QString> SettingsMachinePreferences::serialPort() const { return storedText(kSerialPortKey); }

void SettingsMachinePreferences::setSerialPort(const QString& path) { storeText(kSerialPortKey, path); }

void SettingsJobCompletionCounter::recordJobCompleted() {
  static const QString key = QStringLiteral("carvolane.review.completed_job_count.v1");
  QSettings settings(QStringLiteral("Carvolane"), QStringLiteral("Carvolane"));
  bool ok = false;
  const qlonglong count = settings.value(key).toLongLong(&ok);
  // A missing, unreadable or negative count starts again from 0, so 1 is stored; a stored 4
  // becomes 5.
  settings.setValue(key, (ok && count > 0 ? count : 0) + 1);
  settings.sync();
}

}  // namespace carvolane::machine
