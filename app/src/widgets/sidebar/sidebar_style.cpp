/*
 * Supplies the sidebar's two colour sets and picks one by comparing the application palette's
 * window and text colours. The choice is made anew on each call without an argument, so code that
 * asks while painting follows a theme change, whereas a colour copied into a style sheet stays as
 * it was.
 */
#include "widgets/sidebar/sidebar_style.hpp"

#include <QApplication>
#include <QFrame>
#include <QPalette>

namespace carvolane::app::sidebar {

bool isDarkTheme() {
  const QPalette palette = QApplication::palette();
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

const SidebarColors& sidebarColors(bool dark) {
  // The values are matched to the members of SidebarColors by position, so a member added or moved
  // there needs the same change in both sets. Being static, they keep the returned references
  // valid.
  static const SidebarColors light{QColor(0x2a, 0x5f, 0xc4), QColor(0xff, 0xff, 0xff), QColor(0xe3, 0xec, 0xfb),
                                   QColor(0xdc, 0xe3, 0xef), QColor(0x1d, 0x2a, 0x3f), QColor(0xff, 0xff, 0xff),
                                   QColor(0xf3, 0xf5, 0xf8), QColor(0xc9, 0xcf, 0xd8), QColor(0x1b, 0x1f, 0x26),
                                   QColor(0x5e, 0x66, 0x72), QColor(0xc6, 0x28, 0x28), QColor(0xe6, 0x8a, 0x00),
                                   QColor(0x2e, 0x7d, 0x32)};
  static const SidebarColors darkColors{QColor(0x8a, 0xb4, 0xff), QColor(0x0b, 0x1d, 0x3d), QColor(0x24, 0x33, 0x4d),
                                        QColor(0x33, 0x3b, 0x49), QColor(0xd9, 0xe2, 0xf1), QColor(0x20, 0x23, 0x29),
                                        QColor(0x16, 0x18, 0x1c), QColor(0x43, 0x49, 0x54), QColor(0xe6, 0xe8, 0xec),
                                        QColor(0x9a, 0xa2, 0xae), QColor(0xff, 0x6b, 0x6b), QColor(0xff, 0xa7, 0x26),
                                        QColor(0x66, 0xbb, 0x6a)};
  return dark ? darkColors : light;
}

const SidebarColors& sidebarColors() { return sidebarColors(isDarkTheme()); }

// Only the variable's presence counts: even an empty value or "0" turns animations off.
bool sidebarAnimationsEnabled() { return !qEnvironmentVariableIsSet("CARVOLANE_REDUCED_MOTION"); }

// The alpha channel is dropped.
QString cssColor(const QColor& color) { return color.name(QColor::HexRgb); }

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  return line;
}

}  // namespace carvolane::app::sidebar
