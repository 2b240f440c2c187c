/*
 * Draws a dimensioned side view of a milling tool, shank on the left and tip on the right, with
 * one button laid over the corner. setTool stores the tool, flute count, theme and callbacks and
 * asks for a repaint when the picture would differ. paintEvent then has layoutToolBit turn
 * millimetres into pixel positions and draws back to front: grid, axis, shank, neck, cutting part,
 * dimensions. The layout takes text widths through a callback, so it needs no widget or painter,
 * and the drawing code relies on its validity flag before dividing by the diameter.
 */
#include "widgets/sidebar/tool_bit_preview.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "domain/tools/tool_dimension_formatter.hpp"
#include "widgets/sidebar/sidebar_style.hpp"

namespace carvolane::app::sidebar {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Used both to measure and to draw the main labels; the two must agree or the column reserved left
// of the shank no longer fits its text.
QFont mainFont() {
  QFont f(QStringLiteral("monospace"));
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(9);
  f.setWeight(QFont::DemiBold);
  return f;
}

QFont secondaryFont() {
  QFont f(QStringLiteral("monospace"));
  f.setStyleHint(QFont::Monospace);
  // The factor 0.75 converts pixels to points at 96 dpi, giving 6.375 pt.
  f.setPointSizeF(8.5 * 0.75);  // 8.5 px: pixel sizes are whole numbers
  f.setWeight(QFont::Medium);
  return f;
}

// A missing, non-finite or non-positive flute length falls back to three diameters, so a 6 mm tool
// is drawn with 18 mm. With a valid diameter the result is above zero, which the scale in
// layoutToolBit divides by.
double fluteLengthOf(const Tool& tool) {
  const double d = tool.diameter;
  if (tool.fluteLength && std::isfinite(*tool.fluteLength) && *tool.fluteLength > 0) return *tool.fluteLength;
  return 3 * d;
}

}  // namespace

// Places everything from left to right: label column, dimension line at t, shank from xs, optional
// neck, cutting part from u to b. For a diameter or shaft that is not finite and positive it
// returns early with just y0 set, which still lets the axis be drawn. A missing shaft diameter
// counts as equal to the cutting diameter.
ToolBitLayout layoutToolBit(const Tool& tool, double width, double height,
                            const std::function<double(const QString&)>& labelWidth) {
  ToolBitLayout out;
  const double d = tool.diameter;
  const double s = tool.shaftDiameter.value_or(d);
  out.y0 = height / 2.25;
  if (!(std::isfinite(d) && d > 0 && std::isfinite(s) && s > 0)) return out;
  out.valid = true;
  out.shankLabel = QStringLiteral("Ø") + qs(ToolDimensionFormatter::formatMm(s));
  if (auto fraction = ToolDimensionFormatter::imperialFraction(s))
    out.shankFraction = QStringLiteral("(") + qs(*fraction) + QStringLiteral(")");
  // The fraction is measured with the same callback as the main label although it is drawn in the
  // smaller font, so the column errs on the wide side.
  const double lw = std::max(labelWidth(out.shankLabel), out.shankFraction ? labelWidth(*out.shankFraction) : 0.0);
  out.t = lw + 9;
  // Differences up to 0.05 mm count as equal and the cutter joins the shank directly; a 6 mm shank
  // with a 3 mm cutter gets a 6 px neck.
  out.neck = std::abs(s - d) > 0.05 ? 6 : 0;
  out.xs = out.t + 6;
  out.u = out.t + 42 + out.neck;
  const double length = fluteLengthOf(tool);
  // One scale serves both directions, so proportions hold; the tighter of height and width wins.
  // For d = s = 6, length 18, width 300, u = 81 and a height of at least 74, the limits are 44 / 6
  // = 7.33 and 144 / 18 = 8, so k is 7.33 px per mm. The floor of 45 px keeps the cutting part
  // visible in a narrow widget, even if it then reaches the edge.
  out.k = std::min(std::min(height - 30, 44.0) / std::max(d, s), std::max(width - 75 - out.u, 45.0) / length);
  out.w = s * out.k / 2;
  out.a = d * out.k / 2;
  out.l = length * out.k;
  out.b = out.u + out.l;
  // The tip dimension line stands 8 px right of the tip and is dropped when it would come within 4
  // px of the right edge.
  out.tipDimension = out.b + 8 < width - 4;
  out.lengthDimensions = out.l >= 18;
  if (tool.toolType == ToolType::taperedBallNose) {
    out.tipLabel = qs(ToolDimensionFormatter::formatRadius(tool.cornerRadius.value_or(0.25 * d)));
  } else {
    out.tipLabel = QStringLiteral("Ø") + qs(ToolDimensionFormatter::formatMm(d));
  }
  out.lengthLabel = qs(ToolDimensionFormatter::formatMm(length));
  if (auto fraction = ToolDimensionFormatter::imperialFraction(length)) {
    out.lengthLabel += QStringLiteral(" (") + qs(*fraction) + QStringLiteral(")");
  }
  out.lengthLabel += QStringLiteral(" LOC");
  return out;
}

// The click handler reads locked_ and the callbacks at click time, so setTool can swap them
// without reconnecting.
ToolBitPreview::ToolBitPreview(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("toolBitPreview"));
  setFixedHeight(kHeight);
  setMinimumWidth(200);
  action_ = new QPushButton(this);
  action_->setFlat(true);
  action_->hide();
  connect(action_, &QPushButton::clicked, this, [this] {
    if (locked_) {
      if (unlock_) unlock_();
    } else if (lock_) {
      lock_();
    }
  });
}

void ToolBitPreview::setTool(const Tool& tool, int flutes, bool locked, std::function<void()> unlock,
                             std::function<void()> lock) {
  const bool dark = isDarkTheme();
  // Compared before the members are overwritten. The lock state is left out because the button is
  // a child widget that repaints itself.
  const bool redraw = !tool_ || !(*tool_ == tool) || flutes_ != flutes || dark_ != dark;
  tool_ = tool;
  flutes_ = flutes;
  dark_ = dark;
  locked_ = locked;
  unlock_ = std::move(unlock);
  lock_ = std::move(lock);
  if (locked) {
    action_->setText(QStringLiteral("✎ Customize"));
    action_->setObjectName(QStringLiteral("tool-unlock-custom-button"));
    // A locked tool shows the button whether or not an unlock callback was given; the relock
    // button needs its callback. The test reads the member because the parameter has already been
    // moved from.
    action_->show();
  } else if (lock_) {
    action_->setText(QStringLiteral("↻ Lock to Preset"));
    action_->setObjectName(QStringLiteral("tool-relock-preset-button"));
    action_->show();
  } else {
    action_->hide();
  }
  // The size follows the new text, so it must be settled before the corner position is computed
  // from it.
  action_->adjustSize();
  action_->move(width() - action_->width() - 4, height() - action_->height() - 2);
  if (redraw) update();
}

void ToolBitPreview::resizeEvent(QResizeEvent*) {
  action_->move(width() - action_->width() - 4, height() - action_->height() - 2);
}

void ToolBitPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const SidebarColors& c = sidebarColors(dark_);
  const double W = width();
  const double H = height();
  QColor faint = c.muted;
  faint.setAlphaF(0.18);
  p.setPen(QPen(faint, 0.5));
  for (double x = 0; x <= W; x += 16) p.drawLine(QPointF(x, 0), QPointF(x, H));
  for (double y = 0; y <= H; y += 16) p.drawLine(QPointF(0, y), QPointF(W, y));
  const QFontMetricsF mainMetrics(mainFont());
  // Recomputed on each paint, so a new width or tool needs no separate invalidation. Without a
  // tool a default one stands in, which is why the check below tests tool_ as well as the validity
  // flag.
  layout_ =
      layoutToolBit(tool_.value_or(Tool{}), W, H, [&](const QString& s) { return mainMetrics.horizontalAdvance(s); });
  const ToolBitLayout& L = layout_;
  QColor accent = c.primary;
  QColor axis = accent;
  axis.setAlphaF(0.35);
  QPen dashed(axis, 0.8);
  // Qt counts dash lengths in pen widths: 4 / 0.8 = 5 widths, which is 4 px.
  dashed.setDashPattern({4 / 0.8, 4 / 0.8});
  p.setPen(dashed);
  p.drawLine(QPointF(4, L.y0), QPointF(W, L.y0));
  if (!L.valid || !tool_) return;
  const Tool& tool = *tool_;
  const double y0 = L.y0;

  // ---- Shank and neck ----
  auto steel = [&](double top, double bottom) {
    // The gradient uses absolute coordinates, so each part passes its own top and bottom to get
    // the highlight at 32% of its height.
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, dark_ ? QColor(0x5a, 0x60, 0x6a) : QColor(0x9a, 0xa1, 0xab));
    g.setColorAt(0.32, dark_ ? QColor(0xc8, 0xcd, 0xd4) : QColor(0xf2, 0xf4, 0xf7));
    g.setColorAt(0.7, dark_ ? QColor(0x80, 0x86, 0x90) : QColor(0xb8, 0xbe, 0xc7));
    g.setColorAt(1, dark_ ? QColor(0x44, 0x49, 0x52) : QColor(0x7d, 0x84, 0x8f));
    return g;
  };
  // The shank is 36 px long whatever the tool's real length, with its left corners cut by 2 px. It
  // ends where the neck starts, or at u when there is no neck.
  QPainterPath shank;
  shank.moveTo(L.xs + 2, y0 - L.w);
  shank.lineTo(L.xs + 36, y0 - L.w);
  shank.lineTo(L.xs + 36, y0 + L.w);
  shank.lineTo(L.xs + 2, y0 + L.w);
  shank.lineTo(L.xs, y0 + L.w - 2);
  shank.lineTo(L.xs, y0 - L.w + 2);
  shank.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(steel(y0 - L.w, y0 + L.w));
  p.drawPath(shank);
  p.fillRect(QRectF(L.xs + 14.4, y0 - L.w, 7, 2 * L.w), QColor(0, 0, 0, 40));
  p.setPen(QPen(dark_ ? QColor(255, 255, 255, 120) : QColor(0, 0, 0, 110), 0.6));
  p.drawLine(QPointF(L.xs + 16.4, y0 - L.w + 2), QPointF(L.xs + 16.4, y0 + L.w - 2));
  p.drawLine(QPointF(L.xs + 18.9, y0 - L.w + 4), QPointF(L.xs + 18.9, y0 + L.w - 4));
  p.setPen(QPen(QColor(0, 0, 0, 70), 0.6));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shank);
  if (L.neck > 0) {
    QPainterPath neck;
    neck.moveTo(L.xs + 36, y0 - L.w);
    // The control point lies halfway along the neck at shank height, so the curve leaves the shank
    // level and then bends to the cutter, up or down.
    neck.quadTo(L.xs + 39, y0 - L.w, L.u, y0 - L.a);
    neck.lineTo(L.u, y0 + L.a);
    neck.quadTo(L.xs + 39, y0 + L.w, L.xs + 36, y0 + L.w);
    neck.closeSubpath();
    const double half = std::max(L.w, L.a);
    p.setPen(Qt::NoPen);
    p.setBrush(steel(y0 - half, y0 + half));
    p.drawPath(neck);
  }

  // ---- Cutting part ----
  const double theta = tool.angle.value_or(90.0);
  const double phi = theta / 2 * M_PI / 180;
  // The floor of 0.25 limits a cone to four times the half height, so angles below about 28° are
  // not drawn any longer. At 90° the tangent is 1 and the cone is as long as A.
  const double T = std::max(std::tan(phi), 0.25);
  const double r = tool.cornerRadius.value_or(0.25 * tool.diameter);
  const double A = L.a;
  const double B = L.b;
  const double u = L.u;
  const double l = L.l;
  QPainterPath body;
  double cone = 0;
  double flat = 0;
  // The outline starts at the lower left corner, follows the lower edge to the tip and returns
  // along the upper edge; y grows downwards.
  body.moveTo(u, y0 + A);
  switch (tool.toolType) {
    case ToolType::vBit:
      // When the cone would be longer than the cutting part it is cut to l, and the straight
      // flanks are left out. With A = 22 and 60° it is 22 / 0.577, about 38 px.
      cone = std::clamp(A / T, 0.0, l);
      if (cone < l) body.lineTo(B - cone, y0 + A);
      body.lineTo(B, y0);
      if (cone < l) body.lineTo(B - cone, y0 - A);
      break;
    case ToolType::chamfer: {
      // The ratio of the diameters carries over to the half heights: a 2 mm flat on a 6 mm tool
      // gives a third of A. The limits keep both the flat and the slope visible, also when no flat
      // diameter is set.
      flat = std::clamp(tool.flatDiameter.value_or(0.0) / tool.diameter, 0.05, 0.85) * A;
      cone = std::clamp((A - flat) / T, 0.0, l);
      if (cone < l) body.lineTo(B - cone, y0 + A);
      body.lineTo(B, y0 + flat);
      body.lineTo(B, y0 - flat);
      if (cone < l) body.lineTo(B - cone, y0 - A);
      break;
    }
    case ToolType::ballNose:
      body.lineTo(B - A, y0 + A);
      // Qt angles run counter-clockwise from the right, so this half circle goes from the bottom
      // through the tip to the top.
      body.arcTo(QRectF(B - 2 * A, y0 - A, 2 * A, 2 * A), -90, 180);
      break;
    case ToolType::bullNose: {
      // Limited to the half height; at that limit the two quarter arcs meet and the end becomes a
      // full half circle.
      const double rho = std::clamp(r * L.k, 0.0, A);
      body.lineTo(B - rho, y0 + A);
      body.arcTo(QRectF(B - 2 * rho, y0 + A - 2 * rho, 2 * rho, 2 * rho), -90, 90);
      body.lineTo(B, y0 - (A - rho));
      body.arcTo(QRectF(B - 2 * rho, y0 - A, 2 * rho, 2 * rho), 0, 90);
      break;
    }
    case ToolType::taperedBallNose: {
      const double rho = std::clamp(r * L.k, 0.0, A);
      const double alpha = theta * M_PI / 180;
      // Here the whole angle is the slope of one side, not half of it. Ball and cone meet at z0
      // from the tip, where both have radius rho * cos(alpha) and the same slope, so the profile
      // has no kink. For rho = 10 and 5°, z0 is 9.13 and the radius there 9.96.
      const double z0 = rho * (1 - std::sin(alpha));
      auto radiusAt = [&](double z) {
        if (z < z0) return std::sqrt(std::max(rho * rho - (rho - z) * (rho - z), 0.0));
        return std::min(A, rho * std::cos(alpha) + (z - z0) * std::tan(alpha));
      };
      // Started afresh because the profile may be narrower than A at u. For the same reason the
      // closing line to the upper corner below is skipped for this type.
      body = QPainterPath();
      body.moveTo(u, y0 + radiusAt(l));
      for (int i = 32; i >= 0; --i) body.lineTo(B - l * i / 32, y0 + radiusAt(l * i / 32));
      for (int i = 0; i <= 32; ++i) body.lineTo(B - l * i / 32, y0 - radiusAt(l * i / 32));
      break;
    }
    default:
      body.lineTo(B, y0 + A);
      body.lineTo(B - 1.2, y0 + A / 4);
      body.lineTo(B - 0.5, y0);
      body.lineTo(B - 1.2, y0 - A / 4);
      body.lineTo(B, y0 - A);
      break;
  }
  if (tool.toolType != ToolType::taperedBallNose) body.lineTo(u, y0 - A);
  body.closeSubpath();
  QLinearGradient cut(0, y0 - A, 0, y0 + A);
  const QColor base = dark_ ? QColor(0xb0, 0x8a, 0x3c) : QColor(0xd9, 0xa8, 0x4a);
  cut.setColorAt(0, base.darker(160));
  cut.setColorAt(0.25, base.lighter(115));
  cut.setColorAt(0.42, base.lighter(135));
  cut.setColorAt(0.75, base);
  cut.setColorAt(1, base.darker(170));
  p.setPen(Qt::NoPen);
  p.setBrush(cut);
  p.drawPath(body);
  p.save();
  // Lets the facets and flutes overshoot the outline. The clip is lifted before the outline is
  // stroked, which would otherwise lose its outer half.
  p.setClipPath(body);
  if (tool.toolType == ToolType::vBit) {
    // Two facets of the cone, the edge on the axis, the flanks, and a shadow
    // stroke that gives the cone its curvature.
    p.fillRect(QRectF(B - cone, y0, cone, A), QColor(0, 0, 0, 60));
    p.fillRect(QRectF(B - cone, y0 - A, cone, A), QColor(255, 255, 255, 50));
    p.setPen(QPen(Qt::white, 1.2));
    p.drawLine(QPointF(B - cone, y0), QPointF(B, y0));
    p.setPen(QPen(Qt::white, 1.4));
    p.drawLine(QPointF(B - cone, y0 + A), QPointF(B, y0));
    p.drawLine(QPointF(B - cone, y0 - A), QPointF(B, y0));
    QPainterPath shadow(QPointF(B - 0.85 * cone, y0 + 0.55 * A));
    shadow.quadTo(B - 0.35 * cone, y0 + 0.15 * A, B, y0);
    p.strokePath(shadow, QPen(QColor(0, 0, 0, 70), 1.2));
  } else if (tool.toolType == ToolType::chamfer) {
    const QColor facet = dark_ ? QColor(0x8a, 0x6a, 0x2c) : QColor(0xb3, 0x86, 0x34);
    QPolygonF lower({QPointF(B - cone, y0 + A), QPointF(B, y0 + flat), QPointF(B, y0), QPointF(B - cone, y0)});
    QPolygonF upper({QPointF(B - cone, y0 - A), QPointF(B, y0 - flat), QPointF(B, y0), QPointF(B - cone, y0)});
    p.setPen(Qt::NoPen);
    p.setBrush(facet.darker(125));
    p.drawPolygon(lower);
    p.setBrush(facet.lighter(135));
    p.drawPolygon(upper);
    p.setPen(QPen(Qt::white, 1.4));
    p.drawLine(QPointF(B - cone, y0 + A), QPointF(B, y0 + flat));
    p.drawLine(QPointF(B - cone, y0 - A), QPointF(B, y0 - flat));
    p.drawLine(QPointF(B, y0 - flat), QPointF(B, y0 + flat));
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(QPointF(B - cone, y0), QPointF(B, y0));
  } else {
    // X is the horizontal run of one flute. The lower bound of l / 32 holds the loop to about 34
    // passes for a long, thin cutter. Starting one run before u fills the left end with flutes
    // that slant in from outside.
    const double X = std::max(4.8 * A, l / 32);
    for (double s = u - X; s < B + X; s += X) {
      QPainterPath edge(QPointF(s, y0 + A));
      edge.cubicTo(s + 0.35 * X, y0 + 0.4 * A, s + 0.65 * X, y0 - 0.4 * A, s + X, y0 - A);
      // The groove is the area between the edge and the same curve shifted right by 0.38 of a run.
      QPainterPath groove = edge;
      groove.lineTo(s + X + 0.38 * X, y0 - A);
      groove.cubicTo(s + 0.65 * X + 0.38 * X, y0 - 0.4 * A, s + 0.35 * X + 0.38 * X, y0 + 0.4 * A, s + 0.38 * X,
                     y0 + A);
      groove.closeSubpath();
      p.fillPath(groove, QColor(0, 0, 0, 80));
      p.strokePath(edge, QPen(QColor(0x80, 0x80, 0x80), 2));
      p.strokePath(edge, QPen(Qt::white, 1.4));
    }
  }
  p.restore();
  p.setPen(QPen(QColor(0, 0, 0, 110), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(body);

  // ---- Dimensions ----
  p.setPen(QPen(accent, 0.8));
  p.drawLine(QPointF(L.t, y0 - L.w), QPointF(L.t, y0 + L.w));
  p.drawLine(QPointF(L.t - 2.5, y0 - L.w), QPointF(L.t + 6, y0 - L.w));
  p.drawLine(QPointF(L.t - 2.5, y0 + L.w), QPointF(L.t + 6, y0 + L.w));
  const QFontMetricsF secondaryMetrics(secondaryFont());
  auto drawRight = [&](const QString& text, double right, double top, const QFont& font) {
    p.setFont(font);
    const QFontMetricsF m(font);
    // drawText expects the baseline, so the ascent is added to the wanted top.
    p.drawText(QPointF(right - m.horizontalAdvance(text), top + m.ascent()), text);
  };
  p.setPen(accent);
  const double mh = mainMetrics.height();
  if (L.shankFraction) {
    const double block = mh + 1.5 + secondaryMetrics.height();
    drawRight(L.shankLabel, L.t - 4, y0 - block / 2, mainFont());
    drawRight(*L.shankFraction, L.t - 4, y0 - block / 2 + mh + 1.5, secondaryFont());
  } else {
    drawRight(L.shankLabel, L.t - 4, y0 - mh / 2, mainFont());
  }
  if (tool.toolType == ToolType::vBit || tool.toolType == ToolType::chamfer) {
    const double ra = std::clamp(0.75 * A, 8.0, 14.0);
    p.setPen(QPen(accent, 0.8));
    // drawArc takes sixteenths of a degree. The arc is centred on the direction back along the
    // axis: 60° starts at 150° and spans 60°, passed as 2400 and 960.
    p.drawArc(QRectF(B - ra, y0 - ra, 2 * ra, 2 * ra), static_cast<int>((180 - theta / 2) * 16),
              static_cast<int>(theta * 16));
    const QString label = qs(text::shortest(std::trunc(theta))) + QStringLiteral("°");
    const double lw = mainMetrics.horizontalAdvance(label);
    // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
    // requires, when the cutting part is very short.
    const double left = std::clamp(B - 0.6 * ra - lw / 2, u + 2, std::max(u + 2, B - 2));
    p.setFont(mainFont());
    p.drawText(QPointF(left, y0 - ra - mh - 2.5 + mainMetrics.ascent()), label);
  }
  if (L.tipDimension) {
    // For a tapered ball the mark spans the tip ball, at least 3.5 px each way, to match its
    // radius label; other types span the cutting diameter.
    const double m = tool.toolType == ToolType::taperedBallNose ? std::max(r * L.k, 3.5) : A;
    p.setPen(QPen(accent, 0.8));
    p.drawLine(QPointF(B + 8, y0 - m), QPointF(B + 8, y0 + m));
    p.drawLine(QPointF(B + 5.5, y0 - m), QPointF(B + 10.5, y0 - m));
    p.drawLine(QPointF(B + 5.5, y0 + m), QPointF(B + 10.5, y0 + m));
    QStringList lines{L.tipLabel};
    if (tool.toolType != ToolType::taperedBallNose) {
      if (auto fraction = ToolDimensionFormatter::imperialFraction(tool.diameter))
        lines << QStringLiteral("(") + qs(*fraction) + QStringLiteral(")");
    }
    if (tool.toolType == ToolType::bullNose) lines << QStringLiteral("R") + qs(text::fixed(r, 1));
    if (tool.toolType == ToolType::taperedBallNose) {
      lines << qs(text::shortest(std::trunc(theta))) + QStringLiteral("° taper");
    }
    if ((tool.toolType == ToolType::vBit || tool.toolType == ToolType::chamfer) &&
        tool.flatDiameter.value_or(0) > 0.05) {
      lines << QStringLiteral("Flat Ø") + qs(ToolDimensionFormatter::formatMm(*tool.flatDiameter));
    }
    const double block = lines.size() * mh + (lines.size() - 1) * 1.5;
    const double left = std::clamp(B + 13, 0.0, std::max(0.0, W - mainMetrics.horizontalAdvance(lines.front()) - 2));
    p.setPen(accent);
    for (int i = 0; i < lines.size(); ++i) {
      p.setFont(i == 0 ? mainFont() : secondaryFont());
      p.drawText(QPointF(left, y0 - block / 2 + i * (mh + 1.5) + mainMetrics.ascent()), lines[i]);
    }
  }
  if (L.lengthDimensions) {
    QColor extension = accent;
    extension.setAlphaF(0.4);
    const bool pointed = tool.toolType == ToolType::vBit || tool.toolType == ToolType::chamfer;
    // The upper line clears the thicker part by 6 px and the axis by 24 px, but stays at y = 13 or
    // lower. With y0 = 60 and half heights of 22, yf is 32 and yl is 88, provided H leaves 13 px
    // below it.
    const double yf = pointed ? 15 : std::max(13.0, std::min(y0 - std::max(A, L.w) - 6, y0 - 24));
    const double yl = std::min(H - 13, std::max(y0 + std::max(A, L.w) + 6, y0 + 24));
    p.setPen(QPen(extension, 0.5));
    p.drawLine(QPointF(u, y0 - A), QPointF(u, yf - 2.5));
    p.drawLine(QPointF(B, y0), QPointF(B, yf - 2.5));
    p.drawLine(QPointF(u, y0 + A), QPointF(u, yl + 2.5));
    p.drawLine(QPointF(B, y0), QPointF(B, yl + 2.5));
    p.setPen(QPen(accent, 0.8));
    for (double y : {yf, yl}) {
      p.drawLine(QPointF(u, y), QPointF(B, y));
      p.drawLine(QPointF(u, y - 2.5), QPointF(u, y + 2.5));
      p.drawLine(QPointF(B, y - 2.5), QPointF(B, y + 2.5));
    }
    p.setFont(secondaryFont());
    QColor soft = accent;
    soft.setAlphaF(0.85);
    p.setPen(soft);
    auto centred = [&](const QString& text) {
      const double lw = secondaryMetrics.horizontalAdvance(text);
      // Centred on the cutting part, then held between the shank's dimension line and 6 px past
      // the tip; if the text is too long for that, the left limit wins.
      return std::clamp((u + B) / 2 - lw / 2, L.t + 4, std::max(L.t + 4, B + 6 - lw));
    };
    const QString flutes = qs(text::shortest(flutes_)) + QStringLiteral("-Flute");
    const double flutesTop = yf - 1.5 - secondaryMetrics.height();
    // The flute count is left out when it would be cut off at the top, as the length label is at
    // the bottom.
    if (flutesTop >= 0) p.drawText(QPointF(centred(flutes), yf - 1.5 - secondaryMetrics.descent()), flutes);
    const double locBottom = yl + 1.5 + secondaryMetrics.height();
    if (locBottom <= H)
      p.drawText(QPointF(centred(L.lengthLabel), yl + 1.5 + secondaryMetrics.ascent()), L.lengthLabel);
  }
}

}  // namespace carvolane::app::sidebar
