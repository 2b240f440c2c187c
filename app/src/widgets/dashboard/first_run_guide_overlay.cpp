/*
 * Draws a guide card with the current step's text and a pulsing ring around the control that step
 * asks for. Card and rings each listen to the guide controller's changed signal and read its
 * visibility and step afresh in their own refresh(), so neither stores the progress. The card
 * measures its own height from the wrapped text, then moves below controls it would cover, which
 * it finds by searching its parent for rings and for widgets with a "firstRunStep" property. A
 * ring follows its target through an event filter and takes its size, opacity and glow from one
 * eased pulse value.
 */
#include "widgets/dashboard/first_run_guide_overlay.hpp"

#include <algorithm>
#include <vector>

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "widgets/motion_policy.hpp"

namespace carvolane::app {

namespace {

// The total in the counter; it has to equal the highest position firstRunGuideText() hands out.
constexpr int kTotalSteps = 5;

// A small light bulb in the accent colour.
class BulbMark final : public QWidget {
 public:
  // placeIn() subtracts this width of 24 as a plain number when it works out the text width, so
  // the two have to change together.
  explicit BulbMark(QWidget* parent) : QWidget(parent) { setFixedSize(24, 24); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent(kFirstRunAccent);
    painter.setPen(QPen(accent, 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(5, 2, 14, 14));
    painter.drawLine(QPointF(9, 19), QPointF(15, 19));
    painter.drawLine(QPointF(10, 22), QPointF(14, 22));
  }
};

}  // namespace

// Maps a step to its position and wording. Only the first step depends on hasDesign, and only the
// first and last on compact. The hidden and done steps give nullopt, which refresh() takes as the
// order to hide the card.
std::optional<FirstRunGuideText> firstRunGuideText(FirstRunGuideStep step, bool compact, bool hasDesign) {
  switch (step) {
    case FirstRunGuideStep::generate:
      // Generate asks for a design in an empty project: so does the guide.
      if (!hasDesign) {
        return FirstRunGuideText{
            1, QStringLiteral("Make your first toolpath"),
            compact ? QStringLiteral("Open the settings with \u2699, import a design with Import File, then click "
                                     "Generate G-Code to create the toolpath and simulation.")
                    : QStringLiteral("Import a design with Import File, then click Generate G-Code in the left panel "
                                     "to create the toolpath and simulation.")};
      }
      return FirstRunGuideText{
          1, QStringLiteral("Make your first toolpath"),
          compact ? QStringLiteral("Open the settings with \u2699 and click Generate G-Code to create the toolpath and "
                                   "simulation.")
                  : QStringLiteral("Click Generate G-Code in the left panel to create the toolpath and simulation.")};
    case FirstRunGuideStep::inspect3d:
      return FirstRunGuideText{
          2, QStringLiteral("Inspect it in 3D"),
          QStringLiteral("Choose 3D in the viewport controls to see the generated toolpath from an angle.")};
    case FirstRunGuideStep::render:
      return FirstRunGuideText{3, QStringLiteral("See the material simulation"),
                               QStringLiteral("Choose Render to view the cutter removing material from the stock.")};
    case FirstRunGuideStep::playback:
      return FirstRunGuideText{
          4, QStringLiteral("Play or jump through the cut"),
          QStringLiteral("Use Play to watch the simulation, or drag its timeline to jump to any point.")};
    case FirstRunGuideStep::sendToMachine:
      return FirstRunGuideText{
          5, QStringLiteral("Load the job in Machine Control"),
          compact ? QStringLiteral("Open the G-Code Console tab and click Send to Machine to prepare this job for your "
                                   "connected machine.")
                  : QStringLiteral(
                        "Click Send to Machine in the G-Code Console to prepare this job for your connected machine.")};
    case FirstRunGuideStep::hidden:
    case FirstRunGuideStep::done: break;
  }
  return std::nullopt;
}

QString firstRunGuideCounter(int position) {
  // Both values go into one arg() call, which fills the two places in a single pass.
  return QStringLiteral("%1 of %2").arg(QString::number(position), QString::number(kTotalSteps));
}

// ---- The card ----

FirstRunGuideOverlay::FirstRunGuideOverlay(FirstRunGuideController& guide, QWidget* parent)
    : QFrame(parent),
      guide_(&guide),
      title_(new QLabel(this)),
      counter_(new QLabel(this)),
      instruction_(new QLabel(this)),
      dismiss_(new QToolButton(this)) {
  setObjectName(QStringLiteral("firstRunGuideCard"));
  setAttribute(Qt::WA_StyledBackground, false);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 8, 12);
  row->setSpacing(12);
  row->addWidget(new BulbMark(this), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  auto* head = new QHBoxLayout;
  title_->setObjectName(QStringLiteral("firstRunGuideTitle"));
  title_->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 14px;"));
  counter_->setObjectName(QStringLiteral("firstRunGuideCounter"));
  counter_->setStyleSheet(
      QStringLiteral("color: %1; font-weight: 600; font-size: 12px;").arg(QColor(kFirstRunAccent).name()));
  head->addWidget(title_, 1);
  head->addWidget(counter_, 0, Qt::AlignRight);
  column->addLayout(head);
  instruction_->setObjectName(QStringLiteral("firstRunGuideInstruction"));
  instruction_->setWordWrap(true);
  instruction_->setStyleSheet(QStringLiteral("font-size: 13px;"));
  column->addWidget(instruction_);
  row->addLayout(column, 1);
  dismiss_->setObjectName(QStringLiteral("firstRunGuideDismiss"));
  dismiss_->setText(QStringLiteral("\u2715"));
  dismiss_->setToolTip(QStringLiteral("Dismiss first-run guide"));
  dismiss_->setAutoRaise(true);
  row->addWidget(dismiss_, 0, Qt::AlignTop);
  connect(dismiss_, &QToolButton::clicked, this, [this] {
    // The guide is held by a QPointer, so a click after the controller has been destroyed does
    // nothing.
    if (guide_) guide_->dismiss();
  });
  connect(&guide, &FirstRunGuideController::changed, this, &FirstRunGuideOverlay::refresh);
  // The changed signal only reports later changes, so the state at construction is read here, once
  // the labels exist.
  refresh();
}

void FirstRunGuideOverlay::refresh() {
  // A destroyed guide, an invisible one and a step without text all end in nullopt and hide the
  // card.
  const std::optional<FirstRunGuideText> text =
      guide_ && guide_->isVisible() ? firstRunGuideText(guide_->step(), compact_, hasDesign_) : std::nullopt;
  if (!text) {
    hide();
    return;
  }
  title_->setText(text->title);
  counter_->setText(firstRunGuideCounter(text->position));
  instruction_->setText(text->instruction);
  // New text may wrap to another number of lines, so the height is worked out again before the
  // card is shown. The area is null until the first placeIn(), and then there is nothing to place
  // it in.
  if (!area_.isNull()) placeIn(area_);
  show();
  raise();
}

void FirstRunGuideOverlay::setHasDesign(bool hasDesign) {
  if (hasDesign == hasDesign_) return;
  hasDesign_ = hasDesign;
  refresh();
}

void FirstRunGuideOverlay::setCompact(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  refresh();
}

void FirstRunGuideOverlay::placeIn(const QRect& area) {
  area_ = area;
  // Leaves 12 px on each side up to the maximum: an area 300 wide gives 276, one 1000 wide gives
  // 430, and one narrower than 24 gives 0 rather than a negative width.
  const int width = std::min(kMaxWidth, std::max(0, area.width() - 24));
  // The instruction wraps: the card is as tall as its text at this width.
  for (QLabel* label : {title_, counter_, instruction_}) label->ensurePolished();
  const QMargins margins = layout() != nullptr ? layout()->contentsMargins() : QMargins();
  // What the row leaves for the text: the side margins, the 24 px bulb, the dismiss button and two
  // spacings of 12 go off. At full width that is 430 - 14 - 8 - 24 - 24 = 360 less the button's
  // width. The floor of 40 keeps the wrapping rectangle usable in a tiny area.
  const int textWidth = std::max(40, width - margins.left() - margins.right() - 24 - dismiss_->sizeHint().width() - 24);
  const int wrapped = instruction_->fontMetrics()
                          .boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, instruction_->text())
                          .height();
  // The 4 is the column's spacing between the title row and the instruction; the last 2 is slack.
  const int height = margins.top() + margins.bottom() + title_->sizeHint().height() + 4 + wrapped + 2;
  const QRect top(area.left() + (area.width() - width) / 2, area.top() + 12, width, height);
  setGeometry(clearOfTargets(top, area));
}

// A narrow window brings the controls the guide points at (the view switch,
// the generate button) under the card's place at the top; the card then
// moves down past them, as far as the area allows.
QRect FirstRunGuideOverlay::clearOfTargets(QRect card, const QRect& area) const {
  // The card's geometry is relative to its parent, so the controls are mapped to the parent as
  // well before they are compared.
  QWidget* host = parentWidget();
  if (host == nullptr) return card;
  std::vector<QRect> controls;
  auto avoid = [&](QWidget* target) {
    // isVisibleTo() asks whether the control would show once the host does, so placing works
    // before the window is on screen. mapTo() needs the host to be an ancestor of the control,
    // hence the last test.
    if (target == nullptr || !target->isVisibleTo(host) || !host->isAncestorOf(target)) return;
    const int grow = FirstRunActionTarget::kGrowPx;
    controls.emplace_back(QRect(target->mapTo(host, QPoint(0, 0)), target->size()).adjusted(-grow, -grow, grow, grow));
  };
  // A control wears a ring, or names its step itself and draws its own mark.
  for (const FirstRunActionTarget* ring : host->findChildren<FirstRunActionTarget*>()) avoid(ring->target());
  for (QWidget* control : host->findChildren<QWidget*>()) {
    if (control->property("firstRunStep").isValid()) avoid(control);
  }
  const QRect first = card;
  // Each move clears one control for good, so the controls bound the moves.
  for (std::size_t moves = 0; moves <= controls.size(); ++moves) {
    // The card only ever moves down, so a cleared control can't be hit again. With a control
    // reaching down to y = 99, the card's top goes to 99 + 1 + 8 = 108, a gap of 8 px. The loop
    // runs once more than there are controls, so the position after the last move is checked too.
    const auto hit = std::find_if(controls.begin(), controls.end(), [&](const QRect& c) { return c.intersects(card); });
    if (hit == controls.end()) return card;
    card.moveTop(hit->bottom() + 1 + 8);
    // When there is no free place inside the area, the card goes back to the top and covers the
    // control rather than leaving the area.
    if (card.bottom() > area.bottom()) return first;
  }
  return first;
}

void FirstRunGuideOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset of 1 px keeps the 1.5 px edge, half of which lies outside the path, within the
  // widget.
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  painter.setPen(QPen(QColor(kFirstRunAccent), 1.5));
  painter.setBrush(palette().color(QPalette::Base));
  painter.drawRoundedRect(r, 14, 14);
}

// ---- The ring ----

FirstRunActionTarget* FirstRunActionTarget::attach(QWidget* target, FirstRunGuideStep step, int radius,
                                                   FirstRunGuideController& guide) {
  if (target == nullptr) return nullptr;
  return new FirstRunActionTarget(target, step, radius, guide);
}

// The ring is a child of the target's parent, because a child is clipped to its parent and the
// ring reaches beyond the target. A target without a parent has to hold the ring itself.
FirstRunActionTarget::FirstRunActionTarget(QWidget* target, FirstRunGuideStep step, int radius,
                                           FirstRunGuideController& guide)
    : QWidget(target->parentWidget() != nullptr ? target->parentWidget() : target),
      target_(target),
      step_(step),
      radius_(radius),
      guide_(&guide) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  // Moves, resizes, shows and hides of the target reach the ring through this filter.
  target->installEventFilter(this);
  // Goes with the target.
  connect(target, &QObject::destroyed, this, &QObject::deleteLater);
  connect(&guide, &FirstRunGuideController::changed, this, &FirstRunActionTarget::refresh);
  refresh();
}

bool FirstRunActionTarget::isHighlighted() const {
  return guide_ && target_ && guide_->isVisible() && guide_->step() == step_;
}

// The animation value runs evenly from 0 to 1 and back, and the curve eases it here: 0.25 becomes
// 4 * 0.25^3 = 0.0625. Without an animation the ring stands still at the middle value.
double FirstRunActionTarget::pulse() const {
  if (pulse_ == nullptr) return 0.5;
  return QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(pulse_->currentValue().toDouble());
}

void FirstRunActionTarget::refresh() {
  if (!isHighlighted()) {
    hide();
    return;
  }
  // Made on the first highlight and kept running until the ring goes.
  if (pulse_ == nullptr && MotionPolicy::animationsEnabled()) {
    pulse_ = new QVariantAnimation(this);
    // One loop goes up and down again in 2 * 850 = 1700 ms, starting and ending at 0 so that the
    // repeat doesn't jump.
    pulse_->setStartValue(0.0);
    pulse_->setKeyValueAt(0.5, 1.0);
    pulse_->setEndValue(0.0);
    pulse_->setDuration(2 * kPulseMs);
    pulse_->setLoopCount(-1);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    pulse_->start();
  }
  follow();
  show();
  raise();
}

void FirstRunActionTarget::follow() {
  if (!target_) return;
  // geometry() is in the parent's coordinates, which are the ring's too when they are siblings. A
  // target at (20, 40) sized 100 x 30 gives a ring at (13, 33) sized 114 x 44. A ring inside its
  // target needs rect() instead, which starts at the origin.
  QRect area = target_->geometry();
  if (parentWidget() == target_.data()) area = target_->rect();
  setGeometry(area.adjusted(-kGrowPx, -kGrowPx, kGrowPx, kGrowPx));
}

bool FirstRunActionTarget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_.data()) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize: follow(); break;
      case QEvent::Show:
      case QEvent::Hide:
        // A sibling isn't hidden along with the target, so the ring has to copy its visibility by
        // hand.
        if (isHighlighted() && target_->isVisible()) refresh();
        else hide();
        break;
      default: break;
    }
  }
  // The events are only observed; the target still receives them.
  return QWidget::eventFilter(watched, event);
}

void FirstRunActionTarget::paintEvent(QPaintEvent*) {
  if (!isHighlighted()) return;
  const double t = pulse();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(rect());
  const QColor accent(kFirstRunAccent);
  const QPointF centre = QRectF(rect()).center();
  // Between 0.96 and 1.08, applied about the centre by the two translations around scale().
  const double scale = 0.96 + 0.12 * t;
  painter.save();
  painter.translate(centre);
  painter.scale(scale, scale);
  painter.translate(-centre);
  // The glow: a few widening strokes fading out.
  const double blur = 5.0 + 9.0 * t;
  // The widest and faintest stroke comes first, so the narrower, stronger ones lie on top. At t =
  // 1 the widths are about 16.5, 11.8 and 7.2 px, with alphas of about 0.11, 0.16 and 0.32.
  for (int i = 3; i >= 1; --i) {
    QColor glow = accent;
    glow.setAlphaF(static_cast<float>((0.12 + 0.2 * t) / i));
    painter.setPen(QPen(glow, 2.5 + blur * i / 3.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), radius_ + kGrowPx, radius_ + kGrowPx);
  }
  QColor ring = accent;
  ring.setAlphaF(static_cast<float>(0.35 + 0.5 * t));
  painter.setPen(QPen(ring, 2.5));
  painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), radius_ + kGrowPx, radius_ + kGrowPx);
  painter.restore();
  // Drawn after restore(), so the ring's scaling doesn't move it. The diameter runs from 9.6 to
  // 12.6 px, and the centre, 7 px in from the ring's edges, sits on the target's own top right
  // corner.
  const double dot = 12.0 * (0.8 + 0.25 * t);
  const QPointF corner(width() - 7.0, 7.0);
  painter.setPen(QPen(palette().color(QPalette::Base), 2.0));
  painter.setBrush(accent);
  painter.drawEllipse(corner, dot / 2.0, dot / 2.0);
}

}  // namespace carvolane::app
