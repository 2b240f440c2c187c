/*
 * Draws square line icons into transparent pixmaps with QPainter. Both drawing functions start the
 * same way: canvas() makes the pixmap, pen() sets the stroke, and a branch on the glyph or name
 * adds the shape. Positions are fractions of the requested size, so one set of numbers serves any
 * size. The icon maker wraps two renderings of a glyph, and the relief item borrows the terrain
 * glyph, so those two look alike.
 */
#include "widgets/studio/studio_icons.hpp"

#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPath>

namespace carvolane::app {
namespace {

// The pixmap holds size × dpr device pixels but is painted in logical units: size 16 at dpr 2
// gives 32 × 32 pixels, still drawn with coordinates 0 to 16. The fill is needed because a new
// QPixmap starts with undefined contents.
QPixmap canvas(int size, qreal dpr) {
  QPixmap pixmap(QSize(size, size) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// The stroke is a twelfth of the size but at least 1.2 wide: 24 gives 2, while 12 would give 1 and
// is raised to 1.2. It can be called again in mid-drawing to change the colour.
void pen(QPainter& p, const QColor& color, double size) {
  p.setRenderHint(QPainter::Antialiasing);
  QPen line(color, std::max(1.2, size / 12.0));
  line.setCapStyle(Qt::RoundCap);
  line.setJoinStyle(Qt::RoundJoin);
  p.setPen(line);
  p.setBrush(Qt::NoBrush);
}

}  // namespace

QPixmap studioGlyph(StudioGlyph glyph, int size, const QColor& color, qreal dpr) {
  QPixmap pixmap = canvas(size, dpr);
  QPainter p(&pixmap);
  pen(p, color, size);
  const double s = size;
  const QRectF box(s * 0.15, s * 0.15, s * 0.7, s * 0.7);
  switch (glyph) {
    case StudioGlyph::ruler: {
      p.drawRect(QRectF(s * 0.1, s * 0.35, s * 0.8, s * 0.3));
      for (int i = 1; i < 6; ++i) {
        // Five ticks cut the ruler into six parts; the odd ones stop at 0.45 and the even ones
        // reach 0.52.
        const double x = s * 0.1 + s * 0.8 * i / 6;
        p.drawLine(QPointF(x, s * 0.35), QPointF(x, s * (i % 2 ? 0.45 : 0.52)));
      }
      break;
    }
    case StudioGlyph::terrain: {
      QPainterPath path(QPointF(s * 0.08, s * 0.8));
      path.lineTo(s * 0.38, s * 0.3);
      path.lineTo(s * 0.55, s * 0.55);
      path.lineTo(s * 0.68, s * 0.42);
      path.lineTo(s * 0.92, s * 0.8);
      path.closeSubpath();
      p.drawPath(path);
      break;
    }
    case StudioGlyph::history: {
      // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. This
      // one starts at 120° and runs 300° clockwise, leaving a gap at the upper left where the last
      // line stands.
      p.drawArc(box, 120 * 16, -300 * 16);
      p.drawLine(QPointF(s * 0.5, s * 0.32), QPointF(s * 0.5, s * 0.5));
      p.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.63, s * 0.6));
      p.drawLine(QPointF(s * 0.2, s * 0.2), QPointF(s * 0.2, s * 0.36));
      break;
    }
    case StudioGlyph::progress: {
      QColor faint = color;
      faint.setAlphaF(0.25f);
      // The faint full ring must come first, so that the 260° arc from twelve o'clock, in full
      // colour, lies on top of it.
      pen(p, faint, size);
      p.drawEllipse(box);
      pen(p, color, size);
      p.drawArc(box, 90 * 16, -260 * 16);
      break;
    }
    case StudioGlyph::mosaic: {
      const double c = s * 0.33, g = s * 0.06;
      for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 2; ++k)
          p.drawRoundedRect(QRectF(s * 0.16 + k * (c + g), s * 0.16 + r * (c + g), c, c), 2, 2);
      break;
    }
    case StudioGlyph::error: {
      p.drawEllipse(box);
      p.drawLine(QPointF(s * 0.5, s * 0.3), QPointF(s * 0.5, s * 0.55));
      // The round pen cap turns this single point into a dot as wide as the stroke.
      p.drawPoint(QPointF(s * 0.5, s * 0.68));
      break;
    }
    case StudioGlyph::zoomIn:
    case StudioGlyph::zoomOut: {
      p.drawLine(QPointF(s * 0.25, s * 0.5), QPointF(s * 0.75, s * 0.5));
      if (glyph == StudioGlyph::zoomIn) p.drawLine(QPointF(s * 0.5, s * 0.25), QPointF(s * 0.5, s * 0.75));
      break;
    }
    case StudioGlyph::fit: {
      const double a = s * 0.2, b = s * 0.8, l = s * 0.18;
      p.drawPolyline(QPolygonF({QPointF(a, a + l), QPointF(a, a), QPointF(a + l, a)}));
      p.drawPolyline(QPolygonF({QPointF(b - l, a), QPointF(b, a), QPointF(b, a + l)}));
      p.drawPolyline(QPolygonF({QPointF(b, b - l), QPointF(b, b), QPointF(b - l, b)}));
      p.drawPolyline(QPolygonF({QPointF(a + l, b), QPointF(a, b), QPointF(a, b - l)}));
      break;
    }
    case StudioGlyph::search:
    case StudioGlyph::searchOff: {
      p.drawEllipse(QRectF(s * 0.18, s * 0.18, s * 0.45, s * 0.45));
      p.drawLine(QPointF(s * 0.56, s * 0.56), QPointF(s * 0.82, s * 0.82));
      if (glyph == StudioGlyph::searchOff) p.drawLine(QPointF(s * 0.12, s * 0.12), QPointF(s * 0.88, s * 0.88));
      break;
    }
    case StudioGlyph::check: {
      p.drawPolyline(QPolygonF({QPointF(s * 0.22, s * 0.52), QPointF(s * 0.42, s * 0.72), QPointF(s * 0.8, s * 0.3)}));
      break;
    }
  }
  return pixmap;
}

QIcon studioGlyphIcon(StudioGlyph glyph, int size, const QColor& color) {
  // One rendering for ordinary screens and one at double density, from which QIcon picks by the
  // device's pixel ratio.
  QIcon icon;
  icon.addPixmap(studioGlyph(glyph, size, color, 1));
  icon.addPixmap(studioGlyph(glyph, size, color, 2));
  return icon;
}

// Names are tested in order. Another "studio/" name gets the rosette, except "studio/shape", which
// shares the hexagon with names lacking the prefix.
QPixmap studioItemIcon(std::string_view name, int size, const QColor& color, qreal dpr) {
  QPixmap pixmap = canvas(size, dpr);
  QPainter p(&pixmap);
  pen(p, color, size);
  const double s = size;
  if (name == "studio/relief") {
    p.end();
    return studioGlyph(StudioGlyph::terrain, size, color, dpr);
  }
  if (name == "studio/lattice") {
    for (int i = 0; i < 4; ++i) {
      const double t = s * (0.2 + 0.2 * i);
      p.drawLine(QPointF(t, s * 0.2), QPointF(t, s * 0.8));
      p.drawLine(QPointF(s * 0.2, t), QPointF(s * 0.8, t));
    }
  } else if (name == "studio/image") {
    p.drawRoundedRect(QRectF(s * 0.15, s * 0.2, s * 0.7, s * 0.6), 2, 2);
    p.drawPolyline(QPolygonF({QPointF(s * 0.2, s * 0.72), QPointF(s * 0.42, s * 0.48), QPointF(s * 0.58, s * 0.62),
                              QPointF(s * 0.68, s * 0.52), QPointF(s * 0.8, s * 0.72)}));
  } else if (name.starts_with("studio/") && name != "studio/shape") {
    // Motifs: a rosette of petals.
    for (int i = 0; i < 6; ++i) {
      // Save and restore keep the rotations from adding up, so petal i stands at 60° × i about the
      // centre.
      p.save();
      p.translate(s / 2, s / 2);
      p.rotate(60.0 * i);
      p.drawEllipse(QRectF(-s * 0.09, -s * 0.38, s * 0.18, s * 0.3));
      p.restore();
    }
  } else {
    QPolygonF hexagon;
    for (int i = 0; i < 6; ++i) {
      // Starting at 30° puts corners at the top and bottom and upright edges at the sides.
      const double a = std::numbers::pi / 3 * i + std::numbers::pi / 6;
      hexagon << QPointF(s / 2 + std::cos(a) * s * 0.36, s / 2 + std::sin(a) * s * 0.36);
    }
    p.drawPolygon(hexagon);
  }
  return pixmap;
}

}  // namespace carvolane::app
