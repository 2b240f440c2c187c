#pragma once

// The colours of the studio's controls, in one place, for the light and the
// dark theme alike. Read on every paint from the application's palette (as
// the shared inputs do), so a theme switch shows at the next redraw.

#include <QColor>

#include "widgets/inputs/input_style.hpp"

namespace carvolane::app {

struct StudioColors {
  bool dark = false;
  QColor primary;  // the drag handle while dragging, slider groove
  QColor text;
  QColor mutedText;  // labels, help lines, the idle drag handle
  QColor error;      // a field's message
  QColor fieldFill;  // the filled text field
  QColor fieldBorder;
  QColor previewBackground;  // behind the orbiting relief surface
  QColor surface;            // the viewport's ground, the library's rows
  QColor onSurface;          // thumbnails of items not selected (at 0.85)
  QColor outlineVariant;     // the viewport's millimetre grid
  QColor badgeFill;          // the viewport's caption and badges
  QColor warning;            // "Previous preview" (amber)
  QColor warningFill;
  QColor thumbnailFill;  // the library's thumbnail boxes
  QColor selectedRow;    // the library's selected item
};

inline StudioColors studioColors() {
  const inputs::InputColors c = inputs::inputColors();
  StudioColors s;
  s.dark = c.dark;
  s.primary = c.primary;
  s.text = c.text;
  s.mutedText = c.mutedText;
  s.error = c.error;
  s.fieldFill = c.surface;
  s.fieldBorder = c.border;
  s.previewBackground = c.dark ? QColor(0x1E, 0x1F, 0x22) : QColor(0xF3, 0xF4, 0xF6);
  s.surface = c.dark ? QColor(0x1A, 0x1C, 0x1F) : QColor(0xFA, 0xFA, 0xFB);
  s.onSurface = c.text;
  s.outlineVariant = c.dark ? QColor(0x44, 0x47, 0x4E) : QColor(0xC4, 0xC7, 0xCE);
  s.badgeFill = c.dark ? QColor(0x2A, 0x2D, 0x33, 0xE6) : QColor(0xFF, 0xFF, 0xFF, 0xE6);
  s.warning = c.dark ? QColor(0xFF, 0xC1, 0x4D) : QColor(0xB2, 0x6A, 0x00);
  s.warningFill = c.dark ? QColor(0x3D, 0x2E, 0x10, 0xE6) : QColor(0xFF, 0xF4, 0xDB, 0xF0);
  s.thumbnailFill = c.dark ? QColor(0x24, 0x27, 0x2C) : QColor(0xEE, 0xF0, 0xF3);
  s.selectedRow = inputs::tint(c.primary, c.dark ? 56 : 36);
  return s;
}

}  // namespace carvolane::app
