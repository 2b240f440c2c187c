#pragma once

// Colours, icons and motion of the dashboard's top bar, tab selector and
// menus, for the light and the dark theme. The theme is read from the
// application palette when a control paints.

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPalette>

namespace carvolane::app::chrome {

inline bool isDarkTheme() { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

inline QColor primary(bool dark) { return dark ? QColor(0x90, 0xCA, 0xF9) : QColor(0x15, 0x65, 0xC0); }
inline QColor onPrimary(bool dark) { return dark ? QColor(0x0D, 0x2A, 0x4A) : QColor(0xFF, 0xFF, 0xFF); }
inline QColor surfaceText(bool dark) { return dark ? QColor(0xE3, 0xE5, 0xE8) : QColor(0x1B, 0x1D, 0x21); }
inline QColor mutedText(bool dark) { return dark ? QColor(0xA8, 0xAD, 0xB3) : QColor(0x5F, 0x66, 0x6D); }
inline QColor chipBackground(bool dark) { return dark ? QColor(0xFF, 0xFF, 0xFF, 0x14) : QColor(0, 0, 0, 0x0D); }
inline QColor outlineVariant(bool dark) { return dark ? QColor(0x44, 0x47, 0x4E) : QColor(0xC4, 0xC6, 0xD0); }
inline QColor hover(bool dark) { return dark ? QColor(0xFF, 0xFF, 0xFF, 0x12) : QColor(0, 0, 0, 0x0A); }

// Animations are off when the user asks for reduced motion.
inline bool animationsEnabled() { return !qEnvironmentVariableIsSet("CARVOLANE_REDUCED_MOTION"); }

enum class Glyph { gear, helpOutline, renameOutline, fileOutline, simulation, console };

// A small line-drawn icon in `color`, so the bar needs no icon theme.
QIcon glyphIcon(Glyph glyph, const QColor& color, int size = 18);

}  // namespace carvolane::app::chrome
