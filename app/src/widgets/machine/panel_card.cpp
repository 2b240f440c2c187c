/*
 * Draws the framed card that panels sit in, a pulsing dot, and a status pill that combines such a
 * dot with a word. The card builds its header band and body column once; its subtitle and trailing
 * controls are added afterwards. The pill is driven by the controller: each changed signal leads
 * to refresh(), which works out the pill's content, compares it with the one last drawn and
 * restyles only on a difference. Frame and text colours are fixed in style sheets when these are
 * set, while the card's shadow looks its theme up at each paint.
 */
#include "widgets/machine/panel_card.hpp"

#include "controllers/machine/machine_controller.hpp"
#include "widgets/machine/machine_style.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

namespace carvolane::app::machine_screen {

PanelCard::PanelCard(const QString& title, const QString& icon, QWidget* parent) : QFrame(parent) {
  const MachineColors& c = machineColors();
  setObjectName(QStringLiteral("panelCard"));
  setFrameShape(QFrame::NoFrame);
  // Maximum keeps the card from growing taller than its content asks for, while it still takes the
  // width on offer.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  // The soft shadow is painted by this widget in a thin margin around the
  // card's surface, not by a graphics effect: an effect renders the whole
  // card off screen again on every status report.
  auto* shadowRoom = new QVBoxLayout(this);
  shadowRoom->setContentsMargins(kShadowMargins);
  shadowRoom->setSpacing(0);
  surface_ = new QFrame;
  surface_->setObjectName(QStringLiteral("panelSurface"));
  // The surface's style keys on a property, so frames inside the card keep theirs.
  surface_->setProperty("machinePanel", true);
  surface_->setFrameShape(QFrame::NoFrame);
  surface_->setAttribute(Qt::WA_StyledBackground, true);
  surface_->setStyleSheet(
      QStringLiteral("QFrame[machinePanel=\"true\"] { background: %1; border: 1px solid %2; border-radius: %3px; }")
          .arg(css(c.card), css(c.border))
          .arg(kCornerRadius));
  shadowRoom->addWidget(surface_);

  auto* outer = new QVBoxLayout(surface_);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* band = new QFrame;
  band->setObjectName(QStringLiteral("panelHeader"));
  band->setStyleSheet(QStringLiteral("#panelHeader { border: none; border-bottom: 1px solid %1; }").arg(css(c.border)));
  header_ = new QHBoxLayout(band);
  header_->setContentsMargins(12, 8, 12, 8);
  auto* badge = new QLabel(icon);
  badge->setObjectName(QStringLiteral("panelIcon"));
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(28, 28);
  badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 6px; font-size: 15px;")
                           .arg(tint(c.primary, 40), css(c.primary)));
  header_->addWidget(badge);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  // Stored in capitals, so title() returns "SPINDLE" for a card made with "Spindle".
  title_ = new QLabel(title.toUpper());
  title_->setObjectName(QStringLiteral("panelTitle"));
  QFont bold = title_->font();
  bold.setBold(true);
  bold.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  title_->setFont(bold);
  titles->addWidget(title_);
  subtitle_ = new QLabel;
  subtitle_->setObjectName(QStringLiteral("panelSubtitle"));
  subtitle_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(css(c.muted)));
  // Takes no room in the band until setSubtitle() brings a text that is not empty.
  subtitle_->hide();
  titles->addWidget(subtitle_);
  header_->addLayout(titles, 1);
  outer->addWidget(band);

  auto* bodyHost = new QWidget;
  body_ = new QVBoxLayout(bodyHost);
  body_->setContentsMargins(12, 10, 12, 12);
  body_->setSpacing(8);
  outer->addWidget(bodyHost);
}

void PanelCard::setSubtitle(const QString& subtitle) {
  subtitle_->setText(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
}

// The titles before it take all spare width, so controls line up at the right edge in the order
// they were added.
void PanelCard::addTrailing(QWidget* control) { header_->addWidget(control, 0, Qt::AlignVCenter); }

QString PanelCard::title() const { return title_->text(); }

// Draws the shadow as overlapping translucent rounded rectangles, largest first. The surface is a
// child and is painted afterwards, so it covers the middle and only the rims remain visible.
void PanelCard::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  const MachineColors& c = machineColors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Rings spreading from under the surface, fainter outwards and heavier
  // below, as from a light above the screen.
  const QRectF base = QRectF(surface_->geometry()).translated(0, 1.5);
  // One ring per pixel of bottom margin, so a larger margin gives a wider shadow with more steps.
  const int rings = kShadowMargins.bottom();
  for (int i = rings; i >= 1; --i) {
    const qreal spread = i * 0.7;
    QColor ring = Qt::black;
    // With 4 rings on the light theme, the outermost spreads 2.8 with an alpha of 0.015 and the
    // innermost 0.7 with 0.06. The first factor is a double, so the division does not truncate.
    ring.setAlphaF((c.dark ? 0.16 : 0.06) * (rings - i + 1) / rings);
    painter.setBrush(ring);
    painter.drawRoundedRect(base.adjusted(-spread, -spread * 0.4, spread, spread), kCornerRadius + spread,
                            kCornerRadius + spread);
  }
}

// ---- dot ------------------------------------------------------------------------------

StatusDot::StatusDot(QWidget* parent) : QWidget(parent), color_(machineColors().neutral) {
  setObjectName(QStringLiteral("statusDot"));
  setFixedSize(14, 14);
  // With reduced motion pulse_ stays null and the opacity never changes; the destructor and
  // pulsing() therefore test the pointer.
  if (reducedMotion()) return;
  pulse_ = new QSequentialAnimationGroup(this);
  // Two halves of one second each, fading up from 0.4 to 1.0 and back. The second ends where the
  // first begins, so the endless loop has no jump.
  for (const auto& [from, to] : {std::pair{0.4, 1.0}, std::pair{1.0, 0.4}}) {
    auto* half = new QVariantAnimation(pulse_);
    half->setStartValue(from);
    half->setEndValue(to);
    half->setDuration(1000);
    connect(half, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      opacity_ = v.toReal();
      update();
    });
    pulse_->addAnimation(half);
  }
  pulse_->setLoopCount(-1);
  pulse_->start();
}

StatusDot::~StatusDot() {
  // The animation is a child, deleted only after the dot's own part has been destroyed. Stopping
  // it here ends its ticks while the members they write still exist.
  if (pulse_) pulse_->stop();
}

bool StatusDot::pulsing() const { return pulse_ && pulse_->state() == QAbstractAnimation::Running; }

void StatusDot::setColor(const QColor& color) {
  color_ = color;
  update();
}

// A faint halo fills the 14 pixel square and a solid core 8 pixels wide sits inside it, inset by 3
// on each side. The pulse's opacity applies to both.
void StatusDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  QColor glow = color_;
  glow.setAlpha(70);
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(rect());
  p.setBrush(color_);
  p.drawEllipse(rect().adjusted(3, 3, -3, -3));
}

// ---- pill -----------------------------------------------------------------------------

StatusIndicator::StatusIndicator(machine::MachineController& controller, QWidget* parent)
    : QFrame(parent), controller_(controller) {
  setObjectName(QStringLiteral("statusIndicator"));
  setAttribute(Qt::WA_StyledBackground, true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 4, 12, 4);
  row->setSpacing(6);
  dot_ = new StatusDot;
  row->addWidget(dot_);
  word_ = new QLabel;
  word_->setObjectName(QStringLiteral("statusWord"));
  QFont f = word_->font();
  f.setBold(true);
  word_->setFont(f);
  row->addWidget(word_);
  connect(&controller_, &machine::MachineController::changed, this, &StatusIndicator::refresh);
  // Fills the pill at once instead of leaving it blank until the controller's first signal.
  refresh();
}

// Reads the controller's state and redraws only when the resulting pill differs, because setting a
// style sheet makes Qt work out the widget's style again, which is wasted on a report that changes
// nothing visible.
void StatusIndicator::refresh() {
  Pill next = statusPill(controller_.connectionState(), controller_.snapshot().state, controller_.runState());
  // drawn_ lets the first call through even if the computed pill happens to equal the default one.
  if (drawn_ && next == pill_) return;
  drawn_ = true;
  // Counts real redraws only; calls that return above leave it alone.
  ++redraws_;
  pill_ = std::move(next);
  const MachineColors& c = machineColors();
  const bool connected = controller_.connectionState() == MachineConnectionState::connected;
  const QColor tone = toneColor(pill_.tone);
  word_->setText(pill_.word);
  // Without a connection the dot is neutral whatever tone the pill carries, and the frame and word
  // below are muted to match.
  dot_->setColor(connected ? tone : c.neutral);
  if (connected) {
    // One tone at three strengths: a faint fill, a stronger outline and the word in the full
    // colour.
    setStyleSheet(QStringLiteral("#statusIndicator { background: %1; border: 1px solid %2; border-radius: 13px; }"
                                 " #statusWord { color: %3; }")
                      .arg(tint(tone, 36), tint(tone, 120), css(tone)));
  } else {
    setStyleSheet(QStringLiteral("#statusIndicator { background: %1; border: 1px solid %2; border-radius: 13px; }"
                                 " #statusWord { color: %3; }")
                      .arg(tint(c.neutral, 24), css(c.border), css(c.muted)));
  }
}

}  // namespace carvolane::app::machine_screen
