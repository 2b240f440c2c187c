/*
 * Holds the light and dark colour sets and turns either one into a Qt widget palette. A mode goes
 * through isDarkMode together with the desktop's preference, the resulting flag picks a set in
 * themeColors, and themePalette spreads that set over Qt's colour roles. The two sets are the only
 * state, and callers share them by const reference.
 */
#include "shell/themes.hpp"

namespace carvolane::app {

const ThemeColors& lightTheme() {
  // The values fill ThemeColors by position, so their order must follow the struct's declaration,
  // from the dark flag and seed down to onPrimary. Two swapped colours would still compile.
  static const ThemeColors colors{false,
                                  QColor(0xFF00B8D4u),
                                  QColor(0xFFF4F4F6u),
                                  QColor(0xFFFFFFFFu),
                                  QColor(0xFFEEEEF2u),
                                  QColor(0xFFF1F1F4u),
                                  QColor(0xFF1C1C1Eu),
                                  QColor(0xFF48484Au),
                                  QColor(0xFFE5E5EAu),
                                  QColor(0xFFBA1A1Au),
                                  QColor(0xFFFFFFFFu)};
  return colors;
}

const ThemeColors& darkTheme() {
  static const ThemeColors colors{true,
                                  QColor(0xFF00E5FFu),
                                  QColor(0xFF121214u),
                                  QColor(0xFF16161Au),
                                  QColor(0xFF1A1A1Eu),
                                  QColor(0xFF1E1E24u),
                                  QColor(0xFFFFFFFFu),
                                  QColor(0xFFE5E5EAu),
                                  QColor(0xFF2C2C2Eu),
                                  QColor(0xFFFFB4ABu),
                                  QColor(0xFF00363Du)};
  return colors;
}

const ThemeColors& themeColors(bool dark) { return dark ? darkTheme() : lightTheme(); }

QPalette themePalette(const ThemeColors& c) {
  QPalette p;
  p.setColor(QPalette::Window, c.background);
  p.setColor(QPalette::WindowText, c.onSurface);
  p.setColor(QPalette::Base, c.surface);
  p.setColor(QPalette::AlternateBase, c.surfaceContainerLow);
  p.setColor(QPalette::Text, c.onSurface);
  p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
  p.setColor(QPalette::Button, c.surfaceContainer);
  p.setColor(QPalette::ButtonText, c.onSurface);
  p.setColor(QPalette::ToolTipBase, c.surfaceContainer);
  p.setColor(QPalette::ToolTipText, c.onSurface);
  p.setColor(QPalette::Highlight, c.seed);
  p.setColor(QPalette::HighlightedText, c.onPrimary);
  p.setColor(QPalette::Link, c.seed);
  p.setColor(QPalette::Mid, c.outlineVariant);
  p.setColor(QPalette::Midlight, c.surfaceContainerLow);
  // Pure white serves the light look only; the dark look reuses the container colour, the same one
  // Button gets.
  p.setColor(QPalette::Light, c.dark ? c.surfaceContainer : QColor(Qt::white));
  p.setColor(QPalette::Dark, c.outlineVariant);
  p.setColor(QPalette::Shadow, QColor(0, 0, 0, c.dark ? 160 : 60));
  p.setColor(QPalette::BrightText, c.error);
  QColor disabled = c.onSurface;
  disabled.setAlphaF(0.38f);
  // setColor without a group writes every colour group, so this dimming must come after the calls
  // above or they would overwrite it. An alpha of 0.38 is about 97 of 255.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, disabled);
  }
  return p;
}

bool isDarkMode(ThemeMode mode, std::optional<bool> desktopPrefersDark) {
  switch (mode) {
    case ThemeMode::light: return false;
    case ThemeMode::dark: return true;
    case ThemeMode::system: return desktopPrefersDark.value_or(false);
  }
  // Reached only by a value outside the enumerators, which then counts as light.
  return false;
}

}  // namespace carvolane::app
