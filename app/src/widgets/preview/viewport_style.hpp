#pragma once

// Colours and motion of the viewport's own overlays, in one place for both
// themes. The theme is read from the application's palette.

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace carvolane::app::viewport_style {

inline bool isDark(const QWidget* w) {
  const QPalette p = w ? w->palette() : QPalette();
  return p.color(QPalette::Window).lightness() < 128;
}

inline constexpr int kAnimationMs = 240;

// Animations are off while CARVOLANE_REDUCED_MOTION is set (any value).
bool reducedMotion();

inline QColor background(bool dark) { return dark ? QColor(0x1E, 0x1F, 0x22) : QColor(0xF3, 0xF4, 0xF6); }
inline QColor surface(bool dark) { return dark ? QColor(0x2B, 0x2D, 0x31) : QColor(0xFF, 0xFF, 0xFF); }
inline QColor onSurface(bool dark) { return dark ? QColor(0xE6, 0xE6, 0xE6) : QColor(0x1F, 0x21, 0x24); }
inline QColor outline(bool dark) { return dark ? QColor(0x4A, 0x4D, 0x52) : QColor(0xC9, 0xCC, 0xD1); }
inline QColor primary(bool dark) { return dark ? QColor(0x8A, 0xB4, 0xF8) : QColor(0x1A, 0x73, 0xE8); }
inline QColor onPrimary(bool dark) { return dark ? QColor(0x10, 0x1B, 0x2E) : QColor(0xFF, 0xFF, 0xFF); }
// The preparing scrim: black at 35 % on dark, white at 35 % on light.
inline QColor scrim(bool dark) { return dark ? QColor(0, 0, 0, 89) : QColor(255, 255, 255, 89); }
// Region selection and the located curve.
inline QColor selectionStroke() { return QColor(0xFF, 0xA0, 0x00); }
inline QColor selectionOutline(bool dark) { return dark ? QColor(0xFF, 0xD7, 0x40) : QColor(0xB8, 0x5C, 0x00); }

}  // namespace carvolane::app::viewport_style
