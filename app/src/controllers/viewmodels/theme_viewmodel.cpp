/*
 * Holds the theme mode and keeps it in the preferences store as a short text. A change takes
 * effect and is announced first, then saved; loading reads the text back and falls back to the
 * system mode whenever it cannot be used. Store problems are only logged, so neither path fails
 * for the caller.
 */
#include "controllers/viewmodels/theme_viewmodel.hpp"

#include <cstdio>

#include "services/business/preferences_store.hpp"

namespace carvolane::app {

namespace {

void consoleLine(const QString& line) {
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  std::fflush(stderr);
}

std::unique_ptr<QSettings> openStore(const ThemeViewModel::StoreFactory& store) {
  return store ? store() : openPreferencesStore();
}

}  // namespace

QString themeModeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::system: return QStringLiteral("system");
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
  }
  // Reached only by a value outside the enumerators, for instance one made by a cast.
  return QStringLiteral("system");
}

// Compares with the names themeModeName writes, so saving and loading cannot drift apart. The
// match is exact: "Dark" gives no mode.
std::optional<ThemeMode> parseThemeMode(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
    if (*text == themeModeName(mode)) return mode;
  }
  return std::nullopt;
}

ThemeViewModel::ThemeViewModel(ThemeMode mode, StoreFactory store, Log log, QObject* parent)
    : QObject(parent), mode_(mode), store_(std::move(store)), log_(log ? std::move(log) : Log(consoleLine)) {}

void ThemeViewModel::setMode(ThemeMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  // Receivers hear of the change before the store is opened, so a failed save does not hold back
  // or revert the new mode.
  emit changed();
  std::unique_ptr<QSettings> settings = openStore(store_);
  QString problem;
  if (settings == nullptr) {
    problem = QStringLiteral("the preferences store is not available");
  } else {
    settings->setValue(kThemeModeKey, themeModeName(mode));
    // Forces the write now, so that a failure can be seen by the problem check that follows.
    settings->sync();
    problem = preferencesStoreProblem(*settings);
  }
  if (!problem.isEmpty()) log_(QStringLiteral("Failed to persist theme preference: ") + problem);
}

ThemeMode ThemeViewModel::loadPersistedMode(const StoreFactory& store, const Log& log) {
  const Log say = log ? log : Log(consoleLine);
  std::unique_ptr<QSettings> settings = openStore(store);
  if (settings == nullptr) {
    say(QStringLiteral("Failed to load persisted theme mode: the preferences store is not available"));
    return ThemeMode::system;
  }
  // Checked before reading, because a store in error could otherwise look like one with no saved
  // mode and the cause would go unlogged.
  if (settings->status() != QSettings::NoError) {
    say(QStringLiteral("Failed to load persisted theme mode: ") + preferencesStoreProblem(*settings));
    return ThemeMode::system;
  }
  const QVariant stored = settings->value(kThemeModeKey);
  // Only text counts; a number or a list someone wrote by hand is no mode.
  if (!stored.isValid() || stored.typeId() != QMetaType::QString) return ThemeMode::system;
  return parseThemeMode(stored.toString()).value_or(ThemeMode::system);
}

}  // namespace carvolane::app
