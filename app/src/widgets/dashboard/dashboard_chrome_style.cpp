/*
 * Draws the dashboard's small line icons with painter strokes and hands them out as a QIcon.
 * glyphIcon prepares a transparent pixmap, a scaled painter and a round-ended pen for each of two
 * resolutions, and drawGlyph then strokes the chosen shape in a square of side s with its origin
 * at the top left. Coordinates are fractions of s, so a shape keeps its proportions at any size.
 */
#include "widgets/dashboard/dashboard_chrome_style.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace carvolane::app::chrome {

namespace {

void drawGlyph(QPainter& p, Glyph glyph, double s) {
  switch (glyph) {
    case Glyph::gear: {
      const QPointF c(s / 2, s / 2);
      QPainterPath teeth;
      for (int i = 0; i < 8; ++i) {
        // The spokes stand 45 degrees apart and run from 0.26 s to 0.44 s off the centre. At s =
        // 18 that is 4.68 to 7.92, so they start on the ring drawn below.
        const double a = i * M_PI / 4;
        const QPointF dir(std::cos(a), std::sin(a));
        teeth.moveTo(c + dir * (s * 0.26));
        teeth.lineTo(c + dir * (s * 0.44));
      }
      QPen pen = p.pen();
      pen.setWidthF(s * 0.14);
      p.setPen(pen);
      p.drawPath(teeth);
      // Back to the width glyphIcon chose; the wider pen is for the teeth alone.
      pen.setWidthF(s * 0.09);
      p.setPen(pen);
      p.drawEllipse(c, s * 0.26, s * 0.26);
      p.drawEllipse(c, s * 0.09, s * 0.09);
      break;
    }
    case Glyph::helpOutline: {
      p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
      QPainterPath q;
      q.moveTo(s * 0.37, s * 0.38);
      q.cubicTo(s * 0.37, s * 0.22, s * 0.63, s * 0.22, s * 0.63, s * 0.38);
      q.cubicTo(s * 0.63, s * 0.5, s * 0.5, s * 0.5, s * 0.5, s * 0.6);
      p.drawPath(q);
      // The round cap of the pen from glyphIcon turns this point into a dot as wide as the stroke.
      p.drawPoint(QPointF(s * 0.5, s * 0.73));
      break;
    }
    case Glyph::renameOutline: {
      QPainterPath pencil;
      pencil.moveTo(s * 0.2, s * 0.8);
      pencil.lineTo(s * 0.25, s * 0.6);
      pencil.lineTo(s * 0.65, s * 0.2);
      pencil.lineTo(s * 0.8, s * 0.35);
      pencil.lineTo(s * 0.4, s * 0.75);
      pencil.closeSubpath();
      p.drawPath(pencil);
      break;
    }
    case Glyph::fileOutline: {
      QPainterPath page;
      page.moveTo(s * 0.25, s * 0.12);
      page.lineTo(s * 0.58, s * 0.12);
      page.lineTo(s * 0.78, s * 0.32);
      page.lineTo(s * 0.78, s * 0.88);
      page.lineTo(s * 0.25, s * 0.88);
      page.closeSubpath();
      page.moveTo(s * 0.58, s * 0.12);
      page.lineTo(s * 0.58, s * 0.32);
      page.lineTo(s * 0.78, s * 0.32);
      p.drawPath(page);
      break;
    }
    case Glyph::simulation: {
      // A block of stock with a cut across it.
      p.drawRect(QRectF(s * 0.12, s * 0.3, s * 0.76, s * 0.45));
      QPainterPath cut;
      cut.moveTo(s * 0.2, s * 0.45);
      cut.cubicTo(s * 0.4, s * 0.65, s * 0.6, s * 0.35, s * 0.8, s * 0.55);
      p.drawPath(cut);
      break;
    }
    case Glyph::console: {
      p.drawRoundedRect(QRectF(s * 0.1, s * 0.18, s * 0.8, s * 0.64), s * 0.08, s * 0.08);
      QPainterPath prompt;
      prompt.moveTo(s * 0.25, s * 0.38);
      prompt.lineTo(s * 0.4, s * 0.5);
      prompt.lineTo(s * 0.25, s * 0.62);
      prompt.moveTo(s * 0.48, s * 0.64);
      prompt.lineTo(s * 0.7, s * 0.64);
      p.drawPath(prompt);
      break;
    }
  }
}

}  // namespace

QIcon glyphIcon(Glyph glyph, const QColor& color, int size) {
  QIcon icon;
  for (const double scale : {1.0, 2.0}) {
    QPixmap pixmap(static_cast<int>(size * scale), static_cast<int>(size * scale));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    QPen pen(color, size * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    drawGlyph(p, glyph, size);
    p.end();
    // Set after painting: a painter opened on a pixmap with ratio 2 scales by itself, and p.scale
    // would double that. At size 18 the 36 pixel pixmap now counts as 18 units.
    pixmap.setDevicePixelRatio(scale);
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace carvolane::app::chrome
