#pragma once

// Colours, icons and notices of the update controls, in one place so the
// light and dark themes stay together.

#include <functional>

#include "services/business/app_update_service.hpp"

#include <QColor>
#include <QIcon>
#include <QString>
#include <QUrl>

class QWidget;

namespace carvolane::app::update_ui {

struct Palette {
  QColor primary;
  QColor error;
  QColor text;
  QColor mutedText;
  QColor surface;
  QColor border;
};

// From the application's palette: dark when its window colour is dark.
bool isDarkTheme();
Palette palette();
// The error colour for urgent releases, the primary colour for normal ones.
QColor accent(AppUpdateUrgency urgency);

enum class Glyph { systemUpdate, warning, refresh, download, close, error, check, shield, info };
// A glyph drawn in `color`, `size` pixels square.
QIcon icon(Glyph glyph, const QColor& color, int size = 20);

// Opens `url` outside; false when the launcher failed. Tests replace the
// launcher.
using Launcher = std::function<bool(const QUrl&)>;
bool openOutside(const std::string& url, const Launcher& launcher);

// A floating error notice above `host`'s window: 400 px wide, white on red,
// gone after 4 s. Its object name is "floatingNotice".
void showErrorNotice(QWidget* host, const QString& text);

inline constexpr int kNoticeMs = 4000;

// Animations are off when the environment asks for reduced motion.
bool reducedMotion();

}  // namespace carvolane::app::update_ui
