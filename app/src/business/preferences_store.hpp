#pragma once

#include <memory>

#include <QSettings>
#include <QString>

namespace carvolane::app {

// The application's key-value preferences store.
std::unique_ptr<QSettings> openPreferencesStore();

// The store's failure as a sentence fragment ("the preferences file cannot be
// read"); empty when the store reports no error.
QString preferencesStoreProblem(const QSettings& store);

}  // namespace carvolane::app
