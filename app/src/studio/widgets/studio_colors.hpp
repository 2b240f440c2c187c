#pragma once

// The colours of the studio's controls, in one place, for the light and the
// dark theme alike. Read on every paint from the application's palette (as
// the shared inputs do), so a theme switch shows at the next redraw.

#include <QColor>

#include "widgets/inputs/input_style.hpp"

namespace carvolane::app {

struct StudioColors {
  bool dark = false;
  QColor primary;        // the drag handle while dragging, slider groove
  QColor text;
  QColor mutedText;      // labels, help lines, the idle drag handle
  QColor error;          // a field's message
  QColor fieldFill;      // the filled text field
  QColor fieldBorder;
  QColor previewBackground;  // behind the orbiting relief surface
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
  return s;
}

}  // namespace carvolane::app
