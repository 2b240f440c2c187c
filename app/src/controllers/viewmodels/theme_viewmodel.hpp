#pragma once

// The theme mode the user chose (system, light or dark), kept for the run and
// persisted under "carvolane.theme_mode.v1". The settings dialog changes it;
// the root repaints the application in the matching palette.

#include <QObject>
#include <QSettings>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace carvolane::app {

enum class ThemeMode { system, light, dark };

inline const QString kThemeModeKey = QStringLiteral("carvolane.theme_mode.v1");

// "system", "light" or "dark".
QString themeModeName(ThemeMode mode);
// Exact, case-sensitive: "Dark" or "auto" are no mode.
std::optional<ThemeMode> parseThemeMode(const std::optional<QString>& text);

class ThemeViewModel : public QObject {
  Q_OBJECT
 public:
  using StoreFactory = std::function<std::unique_ptr<QSettings>()>;
  using Log = std::function<void(const QString& line)>;

  // The default store is the application's preferences; the default log is
  // the console.
  explicit ThemeViewModel(ThemeMode mode, StoreFactory store = {}, Log log = {}, QObject* parent = nullptr);

  ThemeMode mode() const { return mode_; }
  // Notifies first, then writes, so the screen changes at once; a failed
  // write is logged and the new mode stays.
  void setMode(ThemeMode mode);

  // The persisted mode; system when missing, unknown or unreadable.
  static ThemeMode loadPersistedMode(const StoreFactory& store = {}, const Log& log = {});

 signals:
  void changed();

 private:
  ThemeMode mode_;
  StoreFactory store_;
  Log log_;
};

}  // namespace carvolane::app
