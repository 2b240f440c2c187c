/*
 * Draws thin vertical and horizontal lines from the origin across the given size and restores the
 * painter's state afterwards.
 */
#include "widgets/sidebar/shape_selection/grid_background_painter.hpp"

#include <QPainter>
#include <QPen>

namespace carvolane::app {

void GridBackgroundPainter::paint(QPainter& painter, QSizeF size) const {
  // A non-positive spacing would never leave the loops.
  if (!(spacing_ > 0)) return;
  painter.save();
  QPen pen(color_);
  pen.setWidthF(0.5);
  painter.setPen(pen);
  // With a spacing of 15 and a width of 45, lines fall at 0, 15 and 30.
  for (double x = 0; x < size.width(); x += spacing_) painter.drawLine(QPointF(x, 0), QPointF(x, size.height()));
  for (double y = 0; y < size.height(); y += spacing_) painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
  painter.restore();
}

}  // namespace carvolane::app
