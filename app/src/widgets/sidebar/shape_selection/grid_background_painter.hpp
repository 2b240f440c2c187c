#pragma once

// The faint grid behind the design previews of the text and sketch sheets.

#include <QColor>
#include <QSizeF>

class QPainter;

namespace carvolane::app {

class GridBackgroundPainter {
 public:
  static constexpr double kSheetSpacing = 15;

  explicit GridBackgroundPainter(QColor color, double spacing = kSheetSpacing) : color_(color), spacing_(spacing) {}

  // Lines 0.5 px wide at every multiple of the spacing below the width, and
  // likewise below the height.
  void paint(QPainter& painter, QSizeF size) const;
  // Whether this painter draws differently from the one it replaces: only
  // its colour matters.
  bool shouldRepaint(const GridBackgroundPainter& old) const { return old.color_ != color_; }

  QColor color() const { return color_; }
  double spacing() const { return spacing_; }

 private:
  QColor color_;
  double spacing_;
};

}  // namespace carvolane::app
