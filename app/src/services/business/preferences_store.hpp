#pragma once

#include <memory>
#include <optional>

#include <QSettings>
#include <QString>

namespace carvolane::app {

// The application's key-value preferences store. A file that does not parse
// is first kept aside byte for byte and rewritten from what did read, so the
// rest keeps its defaults and the store stays usable.
std::unique_ptr<QSettings> openPreferencesStore();

// The sentence telling the user that the preferences file did not read, once
// per file kept aside; opens the store first, so the check runs.
std::optional<QString> takePreferencesNotice();

// Keeps a settings file's bytes beside it ("<file>.unreadable", then
// "-2" and on), unless an identical copy is there already. Returns the copy's
// path when it was made now, an empty string when an identical one was
// there, none when no copy could be made.
std::optional<QString> keepSettingsFileAside(const QString& path);
// The same, but names the copy whether it was made now or an identical one
// was there: the user who has not been told yet is told where it is.
std::optional<QString> settingsFileCopy(const QString& path);

// The store's failure as a sentence fragment ("the preferences file cannot be
// read"); empty when the store reports no error.
QString preferencesStoreProblem(const QSettings& store);

}  // namespace carvolane::app
