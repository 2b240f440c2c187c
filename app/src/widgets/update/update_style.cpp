/*
 * Supplies the update controls with a fixed light or dark colour set, icons drawn with QPainter,
 * link opening and short-lived error notices. The colours are chosen afresh at each call from the
 * application's current palette, so a widget styled before a theme change keeps its old colours
 * until it asks again. The glyphs share one pen and are laid out in fractions of the requested
 * size, so they scale together. Link opening only reports success; showing a notice afterwards is
 * left to the caller.
 */
#include "widgets/update/update_style.hpp"

#include "controllers/activity_controller.hpp"
#include "widgets/icon_canvas.hpp"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTimer>
#include <QWidget>

namespace carvolane::app::update_ui {

// Without an application object the answer is light. Lightness runs from 0 to 255, so 127 counts
// as dark and 128 as light.
bool isDarkTheme() { return qApp && qApp->palette().color(QPalette::Window).lightness() < 128; }

Palette palette() {
  if (isDarkTheme()) {
    // Filled by position: primary, error, text, muted text, surface, border. Reordering the fields
    // of Palette would silently swap colours here and in the light set below.
    return {QColor(0x64, 0xB5, 0xF6), QColor(0xFF, 0x52, 0x52), QColor(0xEE, 0xEE, 0xEE),
            QColor(0xB0, 0xB0, 0xB0), QColor(0x2A, 0x2D, 0x32), QColor(0x44, 0x48, 0x4F)};
  }
  return {QColor(0x19, 0x76, 0xD2), QColor(0xD3, 0x2F, 0x2F), QColor(0x21, 0x21, 0x21),
          QColor(0x61, 0x61, 0x61), QColor(0xFF, 0xFF, 0xFF), QColor(0xD0, 0xD4, 0xDA)};
}

QColor accent(AppUpdateUrgency urgency) {
  return urgency == AppUpdateUrgency::urgent ? palette().error : palette().primary;
}

QIcon icon(Glyph glyph, const QColor& color, int size) {
  QPixmap pixmap = iconCanvas(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  // A tenth of the size, so 2 px at the default 20. The round cap also makes the single drawPoint
  // calls below show as dots of that width.
  QPen pen(color, s / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF box(s * 0.15, s * 0.15, s * 0.7, s * 0.7);
  switch (glyph) {
    case Glyph::systemUpdate:
    case Glyph::download: {
      // Both glyphs share the arrow; the outline around it or the base line under it tells them
      // apart.
      if (glyph == Glyph::systemUpdate)
        p.drawRoundedRect(QRectF(s * 0.22, s * 0.08, s * 0.56, s * 0.84), s * 0.08, s * 0.08);
      p.drawLine(QPointF(s * 0.5, s * 0.25), QPointF(s * 0.5, s * 0.65));
      p.drawLine(QPointF(s * 0.33, s * 0.5), QPointF(s * 0.5, s * 0.67));
      p.drawLine(QPointF(s * 0.67, s * 0.5), QPointF(s * 0.5, s * 0.67));
      if (glyph == Glyph::download) p.drawLine(QPointF(s * 0.25, s * 0.82), QPointF(s * 0.75, s * 0.82));
      break;
    }
    case Glyph::warning: {
      QPainterPath triangle;
      triangle.moveTo(s * 0.5, s * 0.1);
      triangle.lineTo(s * 0.92, s * 0.86);
      triangle.lineTo(s * 0.08, s * 0.86);
      triangle.closeSubpath();
      p.drawPath(triangle);
      p.drawLine(QPointF(s * 0.5, s * 0.38), QPointF(s * 0.5, s * 0.6));
      p.drawPoint(QPointF(s * 0.5, s * 0.74));
      break;
    }
    case Glyph::refresh:
      // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock: from
      // 60 the sweep of 280 ends at 340, leaving 80 degrees open on the right for the arrow head.
      p.drawArc(box, 60 * 16, 280 * 16);
      p.drawLine(QPointF(s * 0.68, s * 0.12), QPointF(s * 0.7, s * 0.3));
      p.drawLine(QPointF(s * 0.7, s * 0.3), QPointF(s * 0.52, s * 0.3));
      break;
    case Glyph::close:
      p.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
      p.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
      break;
    case Glyph::error:
      p.drawEllipse(box);
      p.drawLine(QPointF(s * 0.5, s * 0.32), QPointF(s * 0.5, s * 0.55));
      p.drawPoint(QPointF(s * 0.5, s * 0.68));
      break;
    case Glyph::check:
      p.drawEllipse(box);
      p.drawLine(QPointF(s * 0.33, s * 0.52), QPointF(s * 0.45, s * 0.64));
      p.drawLine(QPointF(s * 0.45, s * 0.64), QPointF(s * 0.68, s * 0.38));
      break;
    case Glyph::shield: {
      QPainterPath shield;
      shield.moveTo(s * 0.5, s * 0.1);
      shield.lineTo(s * 0.82, s * 0.22);
      shield.cubicTo(s * 0.82, s * 0.6, s * 0.65, s * 0.8, s * 0.5, s * 0.9);
      shield.cubicTo(s * 0.35, s * 0.8, s * 0.18, s * 0.6, s * 0.18, s * 0.22);
      shield.closeSubpath();
      p.drawPath(shield);
      break;
    }
    case Glyph::info:
      p.drawEllipse(box);
      p.drawLine(QPointF(s * 0.5, s * 0.45), QPointF(s * 0.5, s * 0.68));
      p.drawPoint(QPointF(s * 0.5, s * 0.32));
      break;
  }
  return QIcon(pixmap);
}

bool openOutside(const std::string& url, const Launcher& launcher) {
  return launchLink(url, launcher ? UrlOpener(launcher) : UrlOpener()).ok();
}

void showErrorNotice(QWidget* host, const QString& text) {
  QWidget* window = host ? host->window() : nullptr;
  // With no host there is nowhere to show the notice, and the text is dropped.
  if (!window) return;
  auto* notice = new QLabel(text, window);
  notice->setObjectName(QStringLiteral("floatingNotice"));
  notice->setWordWrap(true);
  notice->setFixedWidth(400);
  notice->setStyleSheet(
      QStringLiteral("QLabel { background: #FF5252; color: white; border-radius: 6px; padding: 10px 14px; }"));
  // The size must be settled before the move, which is computed from it: in a window 1000 px wide
  // the 400 px notice starts at x = 300.
  notice->adjustSize();
  notice->move((window->width() - notice->width()) / 2, window->height() - notice->height() - 24);
  notice->raise();
  notice->show();
  // The notice is the timer's receiver, so if the window deletes it first the pending call is
  // dropped.
  QTimer::singleShot(kNoticeMs, notice, &QObject::deleteLater);
}

// Only the presence of the variable counts; an empty value or 0 also turns animations off.
bool reducedMotion() { return qEnvironmentVariableIsSet("CARVOLANE_REDUCED_MOTION"); }

}  // namespace carvolane::app::update_ui
