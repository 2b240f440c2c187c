#pragma once

// The application's two looks and the colours the shell's own pages draw
// with. Both are made once and kept for the run.

#include <QColor>
#include <QPalette>

#include "controllers/viewmodels/theme_viewmodel.hpp"

namespace carvolane::app {

struct ThemeColors {
  bool dark = false;
  QColor seed;        // the primary accent
  QColor background;  // page background
  QColor surface;
  QColor surfaceContainer;
  QColor surfaceContainerLow;
  QColor onSurface;
  QColor onSurfaceVariant;  // muted text
  QColor outlineVariant;
  QColor error;
  QColor onPrimary;
};

const ThemeColors& lightTheme();
const ThemeColors& darkTheme();
const ThemeColors& themeColors(bool dark);

// A widget palette in these colours.
QPalette themePalette(const ThemeColors& colors);

// Whether a mode shows the dark look; "system" follows the desktop's answer
// and is light when the desktop gave none.
bool isDarkMode(ThemeMode mode, std::optional<bool> desktopPrefersDark);

}  // namespace carvolane::app
