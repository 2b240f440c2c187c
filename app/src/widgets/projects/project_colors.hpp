#pragma once

// The colours of the project notices, for light and dark themes.

#include <QColor>

namespace carvolane::app::project_colors {

struct NoticeColors {
  QColor background;
  QColor text;
  QColor border;
};

inline NoticeColors noticeColors(bool dark, bool failure) {
  if (failure) {
    return dark ? NoticeColors{QColor(0xFF8C1D18), QColor(0xFFFFEDEA), QColor(0xFFB3261E)}
                : NoticeColors{QColor(0xFFB3261E), QColor(0xFFFFFFFF), QColor(0xFF8C1D18)};
  }
  return dark ? NoticeColors{QColor(0xFFE6E1E5), QColor(0xFF1C1B1F), QColor(0xFFC9C5CA)}
              : NoticeColors{QColor(0xFF313033), QColor(0xFFF4EFF4), QColor(0xFF1C1B1F)};
}

}  // namespace carvolane::app::project_colors
