#pragma once

// Every colour the G-code console paints, for the light and the dark theme.
// The theme is read from the application palette at paint time, so a theme
// switch repaints correctly without the console being told.

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace carvolane::app::console_colors {

inline bool isDarkTheme() { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

inline QColor listingBackground(bool dark) { return dark ? QColor(0, 0, 0, 0x73) : QColor(0xF1, 0xF3, 0xF4); }
inline QColor listingText(bool dark) { return dark ? QColor(0xA5, 0xD6, 0xA7) : QColor(0x2E, 0x7D, 0x32); }
inline QColor mutedText(bool dark) { return dark ? QColor(0x9E, 0xA3, 0xA8) : QColor(0x5C, 0x62, 0x69); }
// The primary-container role of the theme: the active line's background.
inline QColor activeRow(bool dark) { return dark ? QColor(0x1F, 0x4E, 0x79) : QColor(0xD3, 0xE3, 0xFD); }
inline QColor statsBackground(bool dark) { return dark ? QColor(0xFF, 0xFF, 0xFF, 0x10) : QColor(0, 0, 0, 0x0A); }
inline QColor divider(bool dark) { return dark ? QColor(0xFF, 0xFF, 0xFF, 0x24) : QColor(0, 0, 0, 0x1F); }
inline QColor infoBackground(bool dark) { return dark ? QColor(0x1A, 0x33, 0x4D) : QColor(0xE3, 0xF2, 0xFD); }
// The error role: the stale-program warning's icon and confirm button.
inline QColor error(bool dark) { return dark ? QColor(0xF2, 0xB8, 0xB5) : QColor(0xB3, 0x26, 0x1E); }
inline QColor onError(bool dark) { return dark ? QColor(0x60, 0x14, 0x10) : QColor(0xFF, 0xFF, 0xFF); }
// The secondary role: the export button.
inline QColor secondary(bool dark) { return dark ? QColor(0x80, 0xCB, 0xC4) : QColor(0x00, 0x69, 0x5C); }
inline QColor onSecondary(bool dark) { return dark ? QColor(0x00, 0x33, 0x2D) : QColor(0xFF, 0xFF, 0xFF); }

// Transient notices: success and error looks are fixed, others follow the theme.
inline QColor successNotice() { return QColor::fromRgba(0xFF4CAF50u); }
inline QColor errorNotice() { return QColor::fromRgba(0xFFFF5252u); }

}  // namespace carvolane::app::console_colors
