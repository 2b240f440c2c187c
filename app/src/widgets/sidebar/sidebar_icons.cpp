/*
 * Draws each choice's picture with vector strokes on a transparent 48 by 48 pixmap and returns it
 * as an icon. One switch holds all the pictures: most use the primary colour for the cut, and
 * several add the workpiece shape in the muted colour. The colours are read when the icon is made
 * and are fixed in its pixels, so a picture for another theme takes a new call.
 */
#include "widgets/sidebar/sidebar_icons.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

#include "widgets/sidebar/sidebar_style.hpp"

namespace carvolane::app::sidebar {

QIcon choiceIcon(ChoicePicture picture) {
  constexpr int kSize = 48;
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const SidebarColors& c = sidebarColors();
  QPen shape(c.muted, 2.5);
  QPen cut(c.primary, 3.0);
  const QRectF box(12, 12, 24, 24);
  switch (picture) {
    case ChoicePicture::onPath:
      p.setPen(cut);
      p.drawRect(box);
      break;
    case ChoicePicture::outside:
      p.setPen(shape);
      p.drawRect(box);
      p.setPen(cut);
      p.drawRoundedRect(box.adjusted(-7, -7, 7, 7), 7, 7);
      break;
    case ChoicePicture::inside:
      p.setPen(shape);
      p.drawRect(box.adjusted(-6, -6, 6, 6));
      p.setPen(cut);
      p.drawRect(box.adjusted(3, 3, -3, -3));
      break;
    case ChoicePicture::concentric:
      p.setPen(cut);
      // The squares share the centre (24, 24): sides 36, 24 and 12 start at 6, 12 and 18.
      for (int i = 0; i < 3; ++i) p.drawRect(QRectF(6 + 6 * i, 6 + 6 * i, 36 - 12 * i, 36 - 12 * i));
      break;
    case ChoicePicture::spiral: {
      QPainterPath path;
      for (int i = 0; i <= 120; ++i) {
        // The angle runs to 6π, three full turns, while the radius grows from 2 to 18, so the
        // curve stays within 6 to 42.
        const double t = i / 120.0 * 6.0 * M_PI;
        const double r = 2 + 16 * i / 120.0;
        const QPointF point(24 + r * std::cos(t), 24 + r * std::sin(t));
        if (i == 0) {
          path.moveTo(point);
        } else {
          path.lineTo(point);
        }
      }
      p.setPen(cut);
      p.drawPath(path);
      break;
    }
    case ChoicePicture::raster: {
      p.setPen(cut);
      QPainterPath path(QPointF(8, 8));
      for (int i = 0; i < 4; ++i) {
        const double y = 8 + i * 10.5;
        path.lineTo(i % 2 == 0 ? 40 : 8, y);
        // Steps down on the side the row ended on. Rows lie at y = 8, 18.5, 29 and 39.5; the last
        // one has no step after it.
        if (i < 3) path.lineTo(i % 2 == 0 ? 40 : 8, y + 10.5);
      }
      p.drawPath(path);
      break;
    }
    case ChoicePicture::adaptive: {
      p.setPen(cut);
      for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(12 + i * 6, 24 + (i % 2 ? 5 : -5)), 7, 7);
      break;
    }
    case ChoicePicture::morph: {
      p.setPen(shape);
      p.drawRect(QRectF(6, 6, 36, 36));
      p.setPen(cut);
      p.drawRoundedRect(QRectF(12, 12, 24, 24), 9, 9);
      p.drawEllipse(QPointF(24, 24), 5, 5);
      break;
    }
    case ChoicePicture::inlayPocket:
      p.setPen(shape);
      p.drawRect(QRectF(6, 10, 36, 28));
      // Set only after the outline is drawn, so the tint fills the pocket and not the whole piece.
      p.setBrush(c.primaryTint);
      p.setPen(cut);
      p.drawRect(QRectF(14, 10, 20, 14));
      break;
    case ChoicePicture::inlayPlug:
      p.setPen(shape);
      p.drawLine(QPointF(6, 34), QPointF(42, 34));
      p.setBrush(c.primaryTint);
      p.setPen(cut);
      p.drawRect(QRectF(14, 18, 20, 16));
      break;
  }
  // Painting must be finished before the pixmap is handed to the icon.
  p.end();
  return QIcon(pixmap);
}

}  // namespace carvolane::app::sidebar
