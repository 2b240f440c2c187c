/*
 * Opens the QSettings store that holds the application's preferences and turns a store's status
 * into a message naming the file; an empty string means QSettings reported no error.
 */
#include "business/preferences_store.hpp"

namespace carvolane::app {

std::unique_ptr<QSettings> openPreferencesStore() {
  return std::make_unique<QSettings>(QStringLiteral("Carvolane"), QStringLiteral("Carvolane"));
}

QString preferencesStoreProblem(const QSettings& store) {
  switch (store.status()) {
    case QSettings::NoError: return {};
    case QSettings::AccessError: return QStringLiteral("the preferences file %1 cannot be accessed").arg(store.fileName());
    case QSettings::FormatError: return QStringLiteral("the preferences file %1 is malformed").arg(store.fileName());
  }
  return QStringLiteral("the preferences store failed");
}

}  // namespace carvolane::app
