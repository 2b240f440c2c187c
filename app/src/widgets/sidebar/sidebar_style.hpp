#pragma once

// The sidebar's colours in one place, for the light and the dark theme, and
// the one test of whether its animations should run.

#include <QColor>
#include <QString>

class QFrame;
class QWidget;

namespace carvolane::app::sidebar {

struct SidebarColors {
  QColor primary;
  QColor onPrimary;
  QColor primaryTint;  // selected chips and segments, the pending notice
  QColor secondaryContainer;
  QColor onSecondaryContainer;
  QColor surface;     // card panels
  QColor background;  // behind the cards
  QColor outline;
  QColor text;
  QColor muted;
  QColor error;
  QColor warning;
  QColor success;
};

// Dark when the application's window colour is darker than its text colour.
bool isDarkTheme();
const SidebarColors& sidebarColors(bool dark);
const SidebarColors& sidebarColors();

// False while CARVOLANE_REDUCED_MOTION is set; then every transition jumps.
bool sidebarAnimationsEnabled();

// "#rrggbb" for style sheets.
QString cssColor(const QColor& color);

// The thin rule between a card's groups.
QFrame* divider(QWidget* parent);

}  // namespace carvolane::app::sidebar
