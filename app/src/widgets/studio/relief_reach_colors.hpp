#pragma once

// The colours of the tool-reach overlay, for the light and the dark theme.
// The highlight runs from amber to red, as the dashboard's relief layer tints
// the places a cutter may not reach.

#include <QColor>

namespace carvolane::app {

struct ReliefReachColors {
  QColor card;  // the floating card, slightly translucent
  QColor cardBorder;
  QColor text;
  QColor muted;
  QColor error;
  QColor switchOn;
  QColor switchOff;
  QColor knob;
  QColor amber;  // least stock left above the threshold
  QColor red;    // a millimetre or more above it
};

inline const ReliefReachColors& reliefReachColors(bool dark) {
  static const ReliefReachColors light{QColor(255, 255, 255, 235), QColor(0, 0, 0, 28),      QColor(0x1f, 0x23, 0x28),
                                       QColor(0x5f, 0x67, 0x72),   QColor(0xc6, 0x28, 0x28), QColor(0x25, 0x63, 0xeb),
                                       QColor(0xb8, 0xbf, 0xc8),   QColor(0xff, 0xff, 0xff), QColor(0xff, 0xb3, 0x00),
                                       QColor(0xe5, 0x39, 0x35)};
  static const ReliefReachColors darkColors{
      QColor(0x26, 0x29, 0x2f, 235), QColor(255, 255, 255, 36), QColor(0xe6, 0xe8, 0xec), QColor(0x9a, 0xa2, 0xae),
      QColor(0xff, 0x8a, 0x80),      QColor(0x8a, 0xb4, 0xff),  QColor(0x4a, 0x50, 0x5a), QColor(0xf4, 0xf5, 0xf7),
      QColor(0xff, 0xb3, 0x00),      QColor(0xe5, 0x39, 0x35)};
  return dark ? darkColors : light;
}

}  // namespace carvolane::app
