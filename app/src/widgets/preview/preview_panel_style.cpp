/*
 * Gives the preview panels their palette, drawn icons, folding layout and self-sizing frame. The
 * setThemed functions wrap a look in a closure and hand it to followOnce, which runs it and keeps
 * it in a ThemeFollower, a child of the widget. PaletteChangeHub calls the followers back, and
 * each reruns its closure only if the theme has crossed between light and dark. PanelFrame needs
 * no stored colours, as it reads the palette while painting; it takes its size from its layout,
 * either at once or through an animation of its frameSize property.
 */
#include "widgets/preview/preview_panel_style.hpp"

#include "widgets/icon_canvas.hpp"
#include "widgets/inputs/palette_change_hub.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

#include <QPointer>

#include <array>
#include <cmath>
#include <vector>

namespace carvolane::app::panels {

// Lightness runs from 0 to 255, so the split is at the middle: 127 is dark, 128 is light.
bool isDarkTheme() { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

// The values are matched to the fields of PanelPalette by position, so a field added or moved
// there must be added or moved in both lists. QColor ignores the alpha byte of such a word, so all
// of these colours are opaque.
PanelPalette panelPalette(bool dark) {
  if (dark) {
    return {QColor(0xFF90CAF9), QColor(0xFF0D2B45), QColor(0xFF1E2125), QColor(0xFFE3E3E6), QColor(0xFFC3C7CF),
            QColor(0xFF43474E), QColor(0xFF191C20), QColor(0xFF3B4858), QColor(0xFFD7E3F8)};
  }
  return {QColor(0xFF1565C0), QColor(0xFFFFFFFF), QColor(0xFFFDFCFF), QColor(0xFF1A1C1E), QColor(0xFF43474E),
          QColor(0xFFC3C7CF), QColor(0xFFF3F3F7), QColor(0xFFD7E3F8), QColor(0xFF101C2B)};
}

namespace {

// A child of its owner holding one restyle; it dies with the owner.
class ThemeFollower : public QObject {
 public:
  // Only stores the closure; the caller decides whether it also runs now. The theme noted here is
  // the one later changes are compared with.
  ThemeFollower(QObject* owner, std::function<void()> restyle, const char* name)
      : QObject(owner), restyle_(std::move(restyle)), dark_(isDarkTheme()) {
    setObjectName(QLatin1String(name));
  }
  // Runs the new closure at once and notes the theme it ran under, so a later palette change
  // within that theme does not run it again.
  void setRestyle(std::function<void()> restyle) {
    restyle_ = std::move(restyle);
    dark_ = isDarkTheme();
    restyle_();
  }
  // A palette change that stays on one side of the split is ignored: window lightness going from
  // 240 to 200 does nothing, from 240 to 40 restyles.
  void themeChanged() {
    const bool dark = isDarkTheme();
    if (dark == dark_) return;
    dark_ = dark;
    restyle_();
  }

 private:
  // May hold its owner as a raw pointer, because the follower is the owner's child and is deleted
  // with it.
  std::function<void()> restyle_;
  bool dark_;
};

// These names are the keys followOnce searches by. Having two lets one widget keep a sheet and an
// icon side by side without either replacing the other.
constexpr const char* kSheetFollower = "panelSheetFollower";
constexpr const char* kIconFollower = "panelIconFollower";

// The single follower of `name` on `owner`, replaced rather than stacked, so
// a widget restyled twice still applies only its latest sheet or icon.
void followOnce(QObject* owner, const char* name, std::function<void()> restyle) {
  for (QObject* child : owner->children()) {
    if (child->objectName() == QLatin1String(name)) {
      // The name is the only check before this cast, so no other kind of child may carry one of
      // the follower names.
      static_cast<ThemeFollower*>(child)->setRestyle(std::move(restyle));
      return;
    }
  }
  // Must run before the next line, which moves the closure away and leaves nothing here to call.
  restyle();
  auto* follower = new ThemeFollower(owner, std::move(restyle), name);
  inputs::PaletteChangeHub::of(*qApp).add(follower, [follower] { follower->themeChanged(); });
}

}  // namespace

// Does not run `restyle` now, and every call adds another follower; use it where the first look is
// already in place and nothing needs replacing.
void followTheme(QObject* owner, std::function<void()> restyle) {
  if (!owner || !qApp) return;
  auto* follower = new ThemeFollower(owner, std::move(restyle), "panelThemeFollower");
  inputs::PaletteChangeHub::of(*qApp).add(follower, [follower] { follower->themeChanged(); });
}

void setThemedStyleSheet(QWidget* widget, std::function<QString(const PanelPalette&)> make) {
  if (!widget) return;
  if (!qApp) {
    widget->setStyleSheet(make(panelPalette()));
    return;
  }
  // The palette is fetched anew on each run, so `make` should take its colours from its argument;
  // one captured beforehand would stay in the old theme.
  followOnce(widget, kSheetFollower, [widget, make = std::move(make)] { widget->setStyleSheet(make(panelPalette())); });
}

// `role` is a pointer to a palette field, not a colour, so it picks the matching colour from
// whichever palette is current. The widget's whole sheet is replaced, including one given through
// setThemedStyleSheet, as both share a follower.
void setThemedTextColor(QWidget* widget, PanelColor role, double opacity) {
  setThemedStyleSheet(widget, [role, opacity](const PanelPalette& colors) {
    QColor c = colors.*role;
    c.setAlphaF(c.alphaF() * opacity);
    // HexArgb writes #AARRGGBB, which keeps the opacity in the sheet; the default format would
    // drop it.
    return QStringLiteral("color:%1;background:transparent;").arg(c.name(QColor::HexArgb));
  });
}

void setThemedIcon(QAbstractButton* button, PanelIcon icon, PanelColor role, int size) {
  if (!button) return;
  followOnce(button, kIconFollower,
             [button, icon, role, size] { button->setIcon(panelIcon(icon, panelPalette().*role, size)); });
}

// Shares the icon key with setThemedIcon, so a second call on the same label replaces its picture
// and follower.
void setThemedPixmap(QLabel* label, PanelIcon icon, PanelColor role, int size) {
  if (!label) return;
  followOnce(label, kIconFollower, [label, icon, role, size] {
    label->setPixmap(panelIcon(icon, panelPalette().*role, size).pixmap(size, size));
  });
}

// An empty value counts as unset, while any other, even "0", turns motion off.
bool animationsEnabled() { return qEnvironmentVariableIsEmpty("CARVOLANE_REDUCED_MOTION"); }

QFont monospaceFont(double pointSize, bool bold) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

namespace {

// Strokes an open path with the painter's current pen and relies on the brush being off; with a
// brush set, Qt would fill the chevron as a triangle.
void drawChevron(QPainter& p, double s, bool right) {
  QPainterPath path;
  if (right) {
    path.moveTo(0.38 * s, 0.25 * s);
    path.lineTo(0.62 * s, 0.5 * s);
    path.lineTo(0.38 * s, 0.75 * s);
  } else {
    path.moveTo(0.62 * s, 0.25 * s);
    path.lineTo(0.38 * s, 0.5 * s);
    path.lineTo(0.62 * s, 0.75 * s);
  }
  p.drawPath(path);
}

// Walks 16 points around the centre, 22.5 degrees apart, with radii alternating between 0.42 and
// 0.32 of the size, which gives eight pointed teeth.
void drawGear(QPainter& p, double s, bool filled, const QColor& color) {
  const QPointF c(s / 2, s / 2);
  QPainterPath gear;
  constexpr int kTeeth = 8;
  for (int i = 0; i < kTeeth * 2; ++i) {
    const double a = M_PI * i / kTeeth;
    const double r = (i % 2 == 0 ? 0.42 : 0.32) * s;
    const QPointF q(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    if (i == 0) gear.moveTo(q);
    else gear.lineTo(q);
  }
  gear.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(c, 0.13 * s, 0.13 * s);
  if (filled) {
    // The hole is cut out of the shape rather than painted over it, so whatever lies behind the
    // icon shows through.
    p.fillPath(gear.subtracted(hole), color);
  } else {
    p.drawPath(gear);
    p.drawPath(hole);
  }
}

}  // namespace

void setStyleSheetIfChanged(QWidget* widget, const QString& sheet) {
  if (widget != nullptr && widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

void setIconIfChanged(QAbstractButton* button, PanelIcon icon, const QColor& color, int size) {
  if (button == nullptr) return;
  // An icon's picture is not cheaply compared, so the button carries a text key of what was last
  // drawn: `add` in opaque 1565C0 at size 20 gives "4/#ff1565c0/20". Only icons set here update
  // the key, so a button should be served by this function or by setThemedIcon, not by both.
  const QString key = QStringLiteral("%1/%2/%3").arg(static_cast<int>(icon)).arg(color.name(QColor::HexArgb)).arg(size);
  if (button->property("panelIconKey").toString() == key) return;
  button->setProperty("panelIconKey", key);
  button->setIcon(panelIcon(icon, color, size));
}

QIcon panelIcon(PanelIcon icon, const QColor& color, int size) {
  QPixmap pixmap = iconCanvas(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  QPen pen(color, std::max(1.5, s / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Lists every PanelIcon and has no default, so a compiler that checks switches can point out an
  // enumerator added without a drawing.
  switch (icon) {
    case PanelIcon::selectAll: {
      QPen dashed = pen;
      // Dashes are measured in pen widths: at size 20 each dash and gap is about 2.7 px, and the
      // round caps then take part of the gap.
      dashed.setDashPattern({1.5, 1.5});
      p.setPen(dashed);
      p.drawRect(QRectF(0.15 * s, 0.15 * s, 0.7 * s, 0.7 * s));
      p.setPen(pen);
      p.fillRect(QRectF(0.35 * s, 0.35 * s, 0.3 * s, 0.3 * s), color);
      break;
    }
    case PanelIcon::close:
      p.drawLine(QPointF(0.27 * s, 0.27 * s), QPointF(0.73 * s, 0.73 * s));
      p.drawLine(QPointF(0.73 * s, 0.27 * s), QPointF(0.27 * s, 0.73 * s));
      break;
    case PanelIcon::focusStrong:
    case PanelIcon::focusWeak: {
      const double a = 0.15 * s, b = 0.85 * s, l = 0.22 * s;
      // Each entry is a corner and the inward direction of its two arms. At size 20 the top right
      // one starts at (17, 3) and runs to (12.6, 3) and (17, 7.4).
      for (auto [x, y, dx, dy] : {std::array<double, 4>{a, a, 1, 1}, {b, a, -1, 1}, {a, b, 1, -1}, {b, b, -1, -1}}) {
        p.drawLine(QPointF(x, y), QPointF(x + dx * l, y));
        p.drawLine(QPointF(x, y), QPointF(x, y + dy * l));
      }
      if (icon == PanelIcon::focusStrong) {
        p.setBrush(color);
        p.drawEllipse(QPointF(s / 2, s / 2), 0.17 * s, 0.17 * s);
      } else {
        p.drawEllipse(QPointF(s / 2, s / 2), 0.17 * s, 0.17 * s);
      }
      break;
    }
    // Draws only the upright stroke, then falls through to the bar of `remove` to complete the
    // plus.
    case PanelIcon::add: p.drawLine(QPointF(0.5 * s, 0.22 * s), QPointF(0.5 * s, 0.78 * s)); [[fallthrough]];
    case PanelIcon::remove: p.drawLine(QPointF(0.22 * s, 0.5 * s), QPointF(0.78 * s, 0.5 * s)); break;
    case PanelIcon::fullscreenExit: {
      const double a = 0.2 * s, m1 = 0.4 * s, m2 = 0.6 * s, b = 0.8 * s;
      // Each polyline bends at its inner point, so the four corners point at the centre.
      p.drawPolyline(QPolygonF({QPointF(a, m1), QPointF(m1, m1), QPointF(m1, a)}));
      p.drawPolyline(QPolygonF({QPointF(m2, a), QPointF(m2, m1), QPointF(b, m1)}));
      p.drawPolyline(QPolygonF({QPointF(a, m2), QPointF(m1, m2), QPointF(m1, b)}));
      p.drawPolyline(QPolygonF({QPointF(m2, b), QPointF(m2, m2), QPointF(b, m2)}));
      break;
    }
    case PanelIcon::settings: drawGear(p, s, true, color); break;
    case PanelIcon::settingsOutlined: drawGear(p, s, false, color); break;
    case PanelIcon::analytics:
      p.drawRect(QRectF(0.15 * s, 0.15 * s, 0.7 * s, 0.7 * s));
      p.drawLine(QPointF(0.35 * s, 0.7 * s), QPointF(0.35 * s, 0.5 * s));
      p.drawLine(QPointF(0.5 * s, 0.7 * s), QPointF(0.5 * s, 0.3 * s));
      p.drawLine(QPointF(0.65 * s, 0.7 * s), QPointF(0.65 * s, 0.42 * s));
      break;
    case PanelIcon::arrowRight: drawChevron(p, s, true); break;
    case PanelIcon::arrowLeft: drawChevron(p, s, false); break;
    case PanelIcon::legend:
      for (int i = 0; i < 3; ++i) {
        const double y = (0.28 + 0.22 * i) * s;
        // With the round cap a point becomes a dot as wide as the pen, which serves as the row's
        // bullet.
        p.drawPoint(QPointF(0.22 * s, y));
        p.drawLine(QPointF(0.38 * s, y), QPointF(0.8 * s, y));
      }
      break;
    case PanelIcon::play: {
      QPainterPath tri;
      tri.moveTo(0.32 * s, 0.2 * s);
      tri.lineTo(0.8 * s, 0.5 * s);
      tri.lineTo(0.32 * s, 0.8 * s);
      tri.closeSubpath();
      p.fillPath(tri, color);
      break;
    }
    case PanelIcon::pause:
      p.fillRect(QRectF(0.27 * s, 0.2 * s, 0.16 * s, 0.6 * s), color);
      p.fillRect(QRectF(0.57 * s, 0.2 * s, 0.16 * s, 0.6 * s), color);
      break;
    case PanelIcon::layers: {
      for (int i = 0; i < 2; ++i) {
        // The diamonds overlap on purpose: the first spans 0.20 to 0.56 of the height, the second
        // 0.40 to 0.76. They are unfilled, so both outlines stay visible.
        const double y = (0.38 + 0.2 * i) * s;
        p.drawPolygon(QPolygonF({QPointF(0.5 * s, y - 0.18 * s), QPointF(0.85 * s, y), QPointF(0.5 * s, y + 0.18 * s),
                                 QPointF(0.15 * s, y)}));
      }
      break;
    }
    case PanelIcon::clock:
      p.setBrush(color);
      p.drawEllipse(QPointF(s / 2, s / 2), 0.38 * s, 0.38 * s);
      // The hands are white whatever `color` is, since they lie on a disc filled with it.
      p.setPen(QPen(Qt::white, pen.widthF(), Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(0.5 * s, 0.5 * s), QPointF(0.5 * s, 0.28 * s));
      p.drawLine(QPointF(0.5 * s, 0.5 * s), QPointF(0.66 * s, 0.6 * s));
      break;
    case PanelIcon::scissors:
      p.drawEllipse(QPointF(0.3 * s, 0.72 * s), 0.12 * s, 0.12 * s);
      p.drawEllipse(QPointF(0.7 * s, 0.72 * s), 0.12 * s, 0.12 * s);
      p.drawLine(QPointF(0.38 * s, 0.63 * s), QPointF(0.72 * s, 0.15 * s));
      p.drawLine(QPointF(0.62 * s, 0.63 * s), QPointF(0.28 * s, 0.15 * s));
      break;
    case PanelIcon::flightTakeoff:
      p.drawLine(QPointF(0.15 * s, 0.85 * s), QPointF(0.85 * s, 0.85 * s));
      p.drawLine(QPointF(0.2 * s, 0.65 * s), QPointF(0.85 * s, 0.3 * s));
      p.drawLine(QPointF(0.5 * s, 0.5 * s), QPointF(0.4 * s, 0.25 * s));
      p.drawLine(QPointF(0.32 * s, 0.6 * s), QPointF(0.2 * s, 0.45 * s));
      break;
    case PanelIcon::unfold:
      p.drawPolyline(QPolygonF({QPointF(0.3 * s, 0.35 * s), QPointF(0.5 * s, 0.15 * s), QPointF(0.7 * s, 0.35 * s)}));
      p.drawPolyline(QPolygonF({QPointF(0.3 * s, 0.65 * s), QPointF(0.5 * s, 0.85 * s), QPointF(0.7 * s, 0.65 * s)}));
      break;
    case PanelIcon::route: {
      p.drawEllipse(QPointF(0.25 * s, 0.78 * s), 0.1 * s, 0.1 * s);
      p.drawEllipse(QPointF(0.75 * s, 0.22 * s), 0.1 * s, 0.1 * s);
      QPainterPath path;
      path.moveTo(0.25 * s, 0.68 * s);
      // The curve starts at the top edge of the lower ring (0.78 - 0.1) and ends at the bottom
      // edge of the upper one (0.22 + 0.1), so it does not cross into either.
      path.cubicTo(0.25 * s, 0.3 * s, 0.75 * s, 0.7 * s, 0.75 * s, 0.32 * s);
      p.drawPath(path);
      break;
    }
    case PanelIcon::machine:
      p.drawRect(QRectF(0.2 * s, 0.2 * s, 0.6 * s, 0.6 * s));
      p.drawRect(QRectF(0.38 * s, 0.38 * s, 0.24 * s, 0.24 * s));
      for (double t : {0.35, 0.5, 0.65}) {
        p.drawLine(QPointF(t * s, 0.08 * s), QPointF(t * s, 0.2 * s));
        p.drawLine(QPointF(t * s, 0.8 * s), QPointF(t * s, 0.92 * s));
        p.drawLine(QPointF(0.08 * s, t * s), QPointF(0.2 * s, t * s));
        p.drawLine(QPointF(0.8 * s, t * s), QPointF(0.92 * s, t * s));
      }
      break;
  }
  // Ends painting before the icon takes its copy, as a pixmap should not be copied while a painter
  // is active on it.
  p.end();
  return QIcon(pixmap);
}

PanelFrame::PanelFrame(QWidget* parent) : QFrame(parent) {
  // Lets what lies behind show through the partly transparent fill and around the rounded corners.
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  // paintEvent reads the palette itself, so a repaint is all a theme change needs.
  followTheme(this, [this] { update(); });
}

// Fixes minimum and maximum together, so a surrounding layout cannot stretch the panel. The
// animation writes each of its steps through here.
void PanelFrame::setFrameSize(const QSize& size) { setFixedSize(size); }

// Brings the layout up to date, takes its size hint as the target, then either jumps there or
// animates from the current size. It jumps when asked to, when motion is off, when the panel is
// hidden or when the size already fits.
void PanelFrame::resizeToContents(bool immediately) {
  // A child shown or hidden just now has only posted its layout request; run
  // those requests from the innermost out so the size hint is current.
  measuring_ = true;
  // findChildren lists a parent ahead of its own children, so walking the list backwards reaches
  // the children first.
  const QList<QWidget*> descendants = findChildren<QWidget*>();
  // NOLINTNEXTLINE(modernize-loop-convert): the innermost first, and a reversed range says it no clearer
  for (auto it = descendants.rbegin(); it != descendants.rend(); ++it) {
    QCoreApplication::sendPostedEvents(*it, QEvent::LayoutRequest);
  }
  // While measuring_ is set, event() does not resize for this request; otherwise the panel would
  // jump to its new size here and leave nothing to animate.
  QCoreApplication::sendPostedEvents(this, QEvent::LayoutRequest);
  measuring_ = false;
  if (layout()) layout()->activate();
  const QSize target = layout() ? layout()->sizeHint() : sizeHint();
  // A running animation would go on writing its own sizes over the new one.
  if (animation_) animation_->stop();
  if (immediately || !animationsEnabled() || !isVisible() || size() == target) {
    setFixedSize(target);
    return;
  }
  // The property is looked up by this text at run time, so it must match the Q_PROPERTY name.
  auto* animation = new QPropertyAnimation(this, "frameSize", this);
  animation_ = animation;
  animation->setDuration(kCollapseMs);
  animation->setEasingCurve(QEasingCurve::InOutCubic);
  // Starting from the current size lets a fold interrupted halfway turn back without a jump.
  animation->setStartValue(size());
  animation->setEndValue(target);
  // The animation deletes itself when it stops, which is why animation_ is a QPointer.
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PanelFrame::mousePressEvent(QMouseEvent* event) { event->accept(); }

bool PanelFrame::event(QEvent* event) {
  // The base class goes first so that the layout has dealt with the event before its size hint is
  // read. The resize is skipped during resizeToContents' measuring and while an animation runs, as
  // both set the size themselves.
  const bool handled = QFrame::event(event);
  const QEvent::Type type = event->type();
  if ((type == QEvent::LayoutRequest || type == QEvent::Show) && layout() && !measuring_ &&
      !(animation_ && animation_->state() == QAbstractAnimation::Running)) {
    const QSize target = layout()->sizeHint();
    if (size() != target) setFixedSize(target);
  }
  return handled;
}

void PanelFrame::paintEvent(QPaintEvent*) {
  const PanelPalette colors = panelPalette();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = colors.surface;
  // Only the fill takes the surface opacity; the border keeps its full colour.
  fill.setAlphaF(surfaceOpacity_);
  p.setPen(QPen(colors.outlineVariant, 1));
  p.setBrush(fill);
  // The half-pixel inset puts the 1 px line on whole pixels: at width 100 it is centred on 0.5 and
  // 99.5 and is not cut off at the edges.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// Stacks both faces in one layout and hides neither; the caller shows one at a time, connects the
// collapse button and calls resizeToContents after a switch. The widgets belong to `panel`, so the
// returned pointers last only as long as it does.
FoldingPanelParts buildFoldingPanel(PanelFrame* panel, PanelIcon icon, int columnSpacing, const QString& collapseName) {
  FoldingPanelParts parts;
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(10, 8, 10, 8);
  // Keeps the layout from setting size limits on the panel, whose size PanelFrame controls.
  layout->setSizeConstraint(QLayout::SetNoConstraint);

  parts.collapsed = new QWidget(panel);
  auto* tab = new QHBoxLayout(parts.collapsed);
  tab->setContentsMargins(0, 0, 0, 0);
  tab->setSpacing(6);
  auto* iconLabel = new QLabel(parts.collapsed);
  setThemedPixmap(iconLabel, icon, &PanelPalette::primary, 18);
  parts.collapsedTitle = new QLabel(parts.collapsed);
  QFont bold = parts.collapsedTitle->font();
  bold.setBold(true);
  parts.collapsedTitle->setFont(bold);
  setThemedTextColor(parts.collapsedTitle, &PanelPalette::onSurface);
  auto* arrow = new QLabel(parts.collapsed);
  setThemedPixmap(arrow, PanelIcon::arrowRight, &PanelPalette::onSurfaceVariant, 18);
  tab->addWidget(iconLabel);
  tab->addWidget(parts.collapsedTitle);
  tab->addWidget(arrow);
  layout->addWidget(parts.collapsed);

  parts.expanded = new QWidget(panel);
  parts.column = new QVBoxLayout(parts.expanded);
  parts.column->setContentsMargins(0, 0, 0, 0);
  parts.column->setSpacing(columnSpacing);
  auto* header = new QHBoxLayout;
  parts.expandedTitle = new QLabel(parts.expanded);
  QFont small = parts.expandedTitle->font();
  // Scales the label's own font, so 10 pt becomes 8 pt and the title keeps following the
  // application's font size.
  small.setPointSizeF(small.pointSizeF() * 0.8);
  small.setBold(true);
  parts.expandedTitle->setFont(small);
  setThemedTextColor(parts.expandedTitle, &PanelPalette::primary);
  parts.collapseButton = new QToolButton(parts.expanded);
  parts.collapseButton->setObjectName(collapseName);
  parts.collapseButton->setAutoRaise(true);
  setThemedIcon(parts.collapseButton, PanelIcon::arrowLeft, &PanelPalette::onSurfaceVariant, 18);
  // The stretch gives the title all spare width and pushes the button to the right edge.
  header->addWidget(parts.expandedTitle, 1);
  header->addWidget(parts.collapseButton);
  // The header was made without a parent; the column takes ownership of it here and keeps it above
  // whatever the panel adds later.
  parts.column->addLayout(header);
  layout->addWidget(parts.expanded);
  return parts;
}

}  // namespace carvolane::app::panels
