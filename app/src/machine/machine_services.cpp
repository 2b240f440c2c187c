/*
 * Keeps the FluidNC host and a count of completed jobs in the application's QSettings store. Each
 * call opens its own QSettings object, so nothing is cached here between calls, and both writers
 * sync before returning.
 */
#include "machine/machine_services.hpp"

#include <QSettings>

namespace carvolane::machine {
namespace {
const QString kHostKey = QStringLiteral("machine.fluidncHost");
}

std::optional<QString> SettingsMachinePreferences::fluidNcHost() const {
  const QSettings settings(QStringLiteral("Carvolane"), QStringLiteral("Carvolane"));
  const QVariant value = settings.value(kHostKey);
  if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

void SettingsMachinePreferences::setFluidNcHost(const QString& host) {
  QSettings settings(QStringLiteral("Carvolane"), QStringLiteral("Carvolane"));
  settings.setValue(kHostKey, host);
  settings.sync();
}

void SettingsJobCompletionCounter::recordJobCompleted() {
  static const QString key = QStringLiteral("carvolane.review.completed_job_count.v1");
  QSettings settings(QStringLiteral("Carvolane"), QStringLiteral("Carvolane"));
  bool ok = false;
  const qlonglong count = settings.value(key).toLongLong(&ok);
  // A missing, unparsable or negative count is taken as zero, so the next completed job stores 1.
  settings.setValue(key, (ok && count > 0 ? count : 0) + 1);
  settings.sync();
}

}  // namespace carvolane::machine
