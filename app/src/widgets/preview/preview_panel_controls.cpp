/*
 * Paints an on/off switch and a turning arc, with colours read at each paint, so a repaint is
 * enough to show a new theme. The switch takes its look from the button's checked and enabled
 * state. The arc moves on a timer that runs only from show to hide.
 */
#include "widgets/preview/preview_panel_controls.hpp"

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "widgets/preview/preview_panel_style.hpp"

namespace carvolane::app::panels {

// ---- PanelSwitch ----

PanelSwitch::PanelSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
}

void PanelSwitch::setScale(double scale) {
  scale_ = scale;
  updateGeometry();
  update();
}

QSize PanelSwitch::sizeHint() const { return QSize(qRound(40 * scale_), qRound(22 * scale_)); }

void PanelSwitch::paintEvent(QPaintEvent*) {
  const PanelPalette colors = panelPalette();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QSizeF size = sizeHint();
  const QRectF box((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
  const QColor on = onColor_.value_or(colors.primary);
  QColor track = isChecked() ? on : colors.outlineVariant;
  if (isChecked()) track.setAlphaF(0.4);
  if (!isEnabled()) track.setAlphaF(track.alphaF() * 0.5);
  p.setPen(Qt::NoPen);
  p.setBrush(track);
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  const double r = box.height() / 2 - 2 * scale_;
  // The knob's centre lies half the height in from an end: at scale 1 the 40 by 22 box puts it at
  // x 11 when off and 29 when on, with radius 9.
  const double cx = isChecked() ? box.right() - box.height() / 2 : box.left() + box.height() / 2;
  p.setBrush(isChecked() ? on : colors.onSurfaceVariant);
  p.drawEllipse(QPointF(cx, box.center().y()), r, r);
}

// ---- PanelSpinner ----

PanelSpinner::PanelSpinner(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  setObjectName(QStringLiteral("panelSpinner"));
}

void PanelSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double pen = std::max(1.5, width() / 7.0);
  p.setPen(QPen(panelPalette().primary, pen, Qt::SolidLine, Qt::RoundCap));
  const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
  // Qt counts arcs in sixteenths of a degree, anticlockwise, so the negated start turns the arc
  // clockwise.
  p.drawArc(box, -angle_ * 16, 270 * 16);
}

void PanelSpinner::showEvent(QShowEvent*) {
  // hideEvent zeroes the id, so this check starts one timer per showing.
  if (animationsEnabled() && !timerId_) timerId_ = startTimer(40);
}

void PanelSpinner::hideEvent(QHideEvent*) {
  if (timerId_) killTimer(timerId_);
  timerId_ = 0;
}

void PanelSpinner::timerEvent(QTimerEvent*) {
  // At 30 degrees every 40 ms a full turn takes 12 steps, or 480 ms.
  angle_ = (angle_ + 30) % 360;
  update();
}

}  // namespace carvolane::app::panels
