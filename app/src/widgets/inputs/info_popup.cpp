/*
 * Opens, places, paints and closes a help bubble that belongs to a trigger widget. InfoPopup turns
 * pointer events into showPopup, hidePopup or closePopup and keeps the open bubble in bubble_,
 * while InfoPopupBubble is a child of the trigger's window and reads title, message and pointed
 * line back from its owner. The placement functions work on plain rectangles; relayout asks for
 * the side first because the position depends on it. Measuring, hit testing and painting the
 * message share layOutMessage, so a line is found where it is drawn.
 */
#include "widgets/inputs/info_popup.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVariantAnimation>

#include "widgets/inputs/input_style.hpp"

namespace carvolane::app::inputs {

namespace {

constexpr double kMessageWidth = 223;
// The sum of the vertical parts below: 12 + 16 + 5 + 12 = 45. Changing kPadding, kHeader or
// kHeaderGap means changing this too, or the message no longer fits its box.
constexpr double kChrome = 45;   // header, gaps and padding around the message
constexpr double kPadding = 12;  // inside the box
constexpr double kHeader = 16;
constexpr double kHeaderGap = 5;
constexpr double kRoom = 7;  // widget margin around the box for the arrow and the border
constexpr int kLongPressMs = 500;
constexpr int kAnimationMs = 180;

// The message as the bubble lays it out: 11 px, line height 1.35.
void layOutMessage(QTextDocument& doc, const QString& message, const QColor& colour) {
  QFont font = QApplication::font();
  font.setPixelSize(11);
  doc.setDefaultFont(font);
  doc.setDocumentMargin(0);
  // The text goes in before the cursor selects the document, since the merged formats apply only
  // to what is selected. Each newline starts a new block, and those blocks are the lines that
  // messageLineAt and pointedLine count.
  doc.setPlainText(message);
  QTextCursor cursor(&doc);
  cursor.select(QTextCursor::Document);
  QTextBlockFormat block;
  block.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
  cursor.mergeBlockFormat(block);
  QTextCharFormat chars;
  chars.setForeground(colour);
  cursor.mergeCharFormat(chars);
  // Wraps the text; without a width the document's height would leave out the wrapped rows.
  doc.setTextWidth(kMessageWidth);
}

}  // namespace

// ---- Placement ----

namespace info_popup_layout {

// Example: a trigger at top 100, 20 high, gap 6, in an overlay 300 high gives c = 110 and v = 16.
// A bubble 80 high ends at 206 below and starts at 14 above, so both fit and the preference
// decides. At 90 high it would start at 4 above, less than the margin of 12, so it goes below.
bool resolveIsBelow(const QRectF& trigger, bool preferBelow, double gap, const QSizeF& overlay, double bubbleHeight) {
  const double c = trigger.top() + trigger.height() / 2;
  const double v = trigger.height() / 2 + std::abs(gap);
  const bool fitsBelow = c + v + bubbleHeight <= overlay.height() - kMargin;
  const bool fitsAbove = c - v - bubbleHeight >= kMargin;
  return fitsBelow == fitsAbove ? preferBelow : fitsBelow;
}

QPointF bubblePosition(const QRectF& trigger, bool below, double gap, const QSizeF& overlay, const QSizeF& bubble) {
  const double c = trigger.top() + trigger.height() / 2;
  const double v = trigger.height() / 2 + std::abs(gap);
  const double top = below ? std::min(c + v, overlay.height() - kMargin) : std::max(c - v - bubble.height(), kMargin);
  const double cx = trigger.left() + trigger.width() / 2;
  const double W = overlay.width();
  const double B = bubble.width();
  // The narrow case is split off because std::clamp needs its lower bound not above its upper one.
  // With W = 270 and B = 250 the bubble is centred at 10; with W = 800 and a trigger centre of 50,
  // the wanted -75 is clamped to 12.
  const double left = W - B <= 2 * kMargin ? (W - B) / 2 : std::clamp(cx - B / 2, kMargin, W - B - kMargin);
  return {left, top};
}

// Repeats the sideways shift of bubblePosition so that the arrow stays on the trigger. In a window
// 800 wide with the trigger centre at 50, b is -75, the shift 87 and the result 38; the bubble
// starts at 12, and 12 + 38 = 50. A centre at 20 would give 8, which is held at 16, clear of the
// rounded corner.
double arrowCentre(double triggerCentreX, double windowWidth) {
  const double half = kMaxWidth / 2;
  const double b = triggerCentreX - half;
  double shift = 0;
  if (b < kMargin) {
    shift = kMargin - b;
  } else if (triggerCentreX + half > windowWidth - kMargin) {
    shift = windowWidth - kMargin - (triggerCentreX + half);
  }
  return std::clamp(half - shift, 16.0, kMaxWidth - 16.0);
}

double estimateBubbleHeight(const QString& message) {
  QTextDocument doc;
  layOutMessage(doc, message, Qt::black);
  return doc.size().height() + kChrome;
}

// Lays the message out again and tests whole blocks, so the wrapped rows of one paragraph give the
// same number. The lower edge is excluded, so a point on the border of two touching blocks belongs
// to the second. The full message width counts, even beside a short line.
int messageLineAt(const QString& message, const QPointF& point) {
  QTextDocument doc;
  layOutMessage(doc, message, Qt::black);
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const QRectF r = doc.documentLayout()->blockBoundingRect(block);
    if (point.x() >= 0 && point.x() <= kMessageWidth && point.y() >= r.top() && point.y() < r.bottom()) {
      return block.blockNumber();
    }
  }
  return -1;
}

}  // namespace info_popup_layout

// ---- InfoPopup ----

InfoPopup::InfoPopup(QString message, InfoPopupTriggerMode mode, QWidget* parent)
    : QWidget(parent), message_(std::move(message)), mode_(mode) {
  setToolTip(QString());  // the bubble is the tooltip; its text is the accessible description
  setAccessibleDescription(message_);
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  if (mode_ != InfoPopupTriggerMode::hover) setCursor(Qt::PointingHandCursor);
  // Started by a press and stopped by release, leave or hide, so it fires only when the press is
  // held for the full time.
  longPress_ = new QTimer(this);
  longPress_->setSingleShot(true);
  longPress_->setInterval(kLongPressMs);
  connect(longPress_, &QTimer::timeout, this, &InfoPopup::showPopup);
  // Presses within the trigger or the bubble are left to their own handlers; others close with the
  // animation. The watcher is switched on in showPopup and off in hidePopup.
  outside_ =
      new OutsidePressWatcher([this](QObject* target) { return insideGroup(target); }, [this] { closePopup(); }, this);
  // Long enough to cross the gap between the trigger and the bubble.
  leaveGrace_ = new QTimer(this);
  leaveGrace_->setSingleShot(true);
  leaveGrace_->setInterval(250);
  connect(leaveGrace_, &QTimer::timeout, this, &InfoPopup::hideUnlessPointerInside);
}

void InfoPopup::setOnLinePointed(std::function<void(int)> pointed) { pointed_ = std::move(pointed); }

// Reports changes only, so repeated moves within one line call nothing. The new line is stored
// before the callback runs, so a callback that asks pointedLine() gets the new value.
void InfoPopup::pointAtLine(int line) {
  if (line == pointedLine_) return;
  pointedLine_ = line;
  if (bubble_) bubble_->update();
  if (pointed_) pointed_(line);
}

// Runs when the grace time after leaving the trigger ends. If the pointer has reached the bubble
// it stays open, and the bubble's leaveEvent takes over hiding it.
void InfoPopup::hideUnlessPointerInside() {
  if (underMouse() || (bubble_ && bubble_->underMouse())) return;
  hidePopup();
}

InfoPopup::~InfoPopup() {
  outside_->setActive(false);
  if (child_) child_->removeEventFilter(this);
  // The bubble is a child of the window, not of this widget, so Qt does not delete it along with
  // this one. The QPointer is null if the window has already deleted it.
  if (bubble_) bubble_->deleteLater();
}

void InfoPopup::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  // A repaint is enough: the header height is fixed and a long title is elided, so the box keeps
  // its size.
  if (bubble_) bubble_->update();
}

void InfoPopup::setMessage(const QString& message) {
  if (message == message_) return;
  message_ = message;
  setAccessibleDescription(message_);
  if (bubble_) bubble_->relayout();
}

void InfoPopup::setChild(QWidget* child) {
  if (child_) child_->removeEventFilter(this);
  // A widget holds one layout at a time, so the old one must go before a new one is installed.
  // Deleting a layout does not delete the widgets in it.
  delete layout();
  child_ = child;
  if (!child) {
    updateGeometry();
    return;
  }
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(child);
  child->installEventFilter(this);
  // Drops the pointing hand set in the constructor, which a child without a cursor of its own
  // would otherwise show.
  unsetCursor();
  updateGeometry();
}

void InfoPopup::setPreferBelow(bool below) { preferBelow_ = below; }
void InfoPopup::setGap(double gap) { gap_ = gap; }

QSize InfoPopup::sizeHint() const {
  if (child_) return child_->sizeHint();
  return mode_ == InfoPopupTriggerMode::click ? QSize(30, 30) : QSize(18, 18);
}

void InfoPopup::showPopup() {
  if (bubble_) return;
  QWidget* overlay = window();
  QRectF trigger;
  // In window coordinates, which are also the bubble's parent coordinates. For a hidden trigger
  // the rectangle stays empty at the origin.
  if (isVisible()) trigger = QRectF(QPointF(mapTo(overlay, QPoint(0, 0))), QSizeF(size()));
  bubble_ = new InfoPopupBubble(*this, overlay, trigger, preferBelow_, gap_);
  bubble_->raise();
  bubble_->show();
  outside_->setActive(true);
}

void InfoPopup::hidePopup() {
  outside_->setActive(false);
  leaveGrace_->stop();
  if (!bubble_) return;
  // A line pointed at is pointed at no more once its bubble is gone.
  pointAtLine(-1);
  // bubble_ is cleared before hide(), so events set off by hiding already find no open bubble.
  // Deletion is deferred because this call can come from the bubble's own mouse handler, through
  // closePopup and playClose.
  InfoPopupBubble* bubble = bubble_;
  bubble_ = nullptr;
  bubble->hide();
  bubble->deleteLater();
}

void InfoPopup::togglePopup() {
  if (bubble_) {
    hidePopup();
  } else {
    showPopup();
  }
}

void InfoPopup::closePopup() {
  if (!bubble_) return;
  // The callback may run only after the animation, when either object could be gone, hence the
  // QPointers. Under reduced motion it runs before playClose returns.
  QPointer<InfoPopup> self(this);
  QPointer<InfoPopupBubble> bubble = bubble_;
  bubble_->playClose([self, bubble] {
    // Only the bubble that was asked to close: a newer one stays.
    if (self && bubble && self->bubble_ == bubble) self->hidePopup();
  });
}

// The bubble hangs under the window rather than under the trigger, so it needs its own test.
bool InfoPopup::insideGroup(QObject* target) const {
  return isWithin(target, this) || (bubble_ && isWithin(target, bubble_.data()));
}

void InfoPopup::onTap() {
  if (mode_ == InfoPopupTriggerMode::click || mode_ == InfoPopupTriggerMode::hoverOrClick) togglePopup();
}

void InfoPopup::onPress() {
  if (mode_ == InfoPopupTriggerMode::hoverOrLongPress) longPress_->start();
}

bool InfoPopup::event(QEvent* event) {
  const bool hovers = mode_ != InfoPopupTriggerMode::click;
  switch (event->type()) {
    case QEvent::Enter:
      leaveGrace_->stop();
      if (hovers) showPopup();
      break;
    case QEvent::Leave:
      longPress_->stop();
      // With lines to point at, the bubble must be reachable, so the grace timer runs instead of
      // hiding at once.
      if (hovers && pointed_ && bubble_) {
        leaveGrace_->start();
      } else if (hovers) {
        hidePopup();
      }
      break;
    case QEvent::Hide:
      // A bubble never outlives the sight of its trigger (a page switched away).
      longPress_->stop();
      hidePopup();
      break;
    case QEvent::MouseButtonPress:
      onPress();
      // Accepting the press keeps it from the parent and makes the matching release arrive here.
      event->accept();
      return true;
    case QEvent::MouseButtonRelease:
      longPress_->stop();
      // A release away from the trigger is no tap. In hoverOrClick mode the pointer's entry has
      // already opened the bubble, so the tap that follows hides it.
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
          rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        onTap();
      }
      event->accept();
      return true;
    default: break;
  }
  return QWidget::event(event);
}

// A mouse press that the child accepts does not reach event(), so taps and long presses on it are
// picked up here.
bool InfoPopup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == child_) {
    // The caller's control keeps its own handling; the whole box still
    // counts as the trigger.
    if (event->type() == QEvent::MouseButtonPress) onPress();
    if (event->type() == QEvent::MouseButtonRelease) {
      longPress_->stop();
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) onTap();
    }
    return false;
  }
  return QWidget::eventFilter(watched, event);
}

void InfoPopup::paintEvent(QPaintEvent*) {
  if (child_) return;
  const InputColors c = inputColors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double d = 16;
  const QRectF circle(width() / 2.0 - d / 2, height() / 2.0 - d / 2, d, d);
  p.setPen(QPen(c.mutedText, 1.4));
  p.setBrush(Qt::NoBrush);
  // Inset by half the 1.4 pen width, so the stroke stays within the 16 px circle.
  p.drawEllipse(circle.adjusted(0.7, 0.7, -0.7, -0.7));
  QFont font = p.font();
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  p.drawText(circle, Qt::AlignCenter, QStringLiteral("?"));
}

// ---- InfoPopupBubble ----

InfoPopupBubble::InfoPopupBubble(InfoPopup& owner, QWidget* overlay, QRectF trigger, bool preferBelow, double gap)
    : QWidget(overlay), owner_(owner), overlay_(overlay), trigger_(trigger), preferBelow_(preferBelow), gap_(gap) {
  setObjectName(QStringLiteral("infoPopupBubble"));
  // Outside click mode the bubble is see-through for the pointer, so a press
  // on it lands beside it and closes it.
  setAttribute(Qt::WA_TransparentForMouseEvents, !hasCloseIcon() && !owner_.pointsAtLines());
  // Without tracking, move events come only while a button is held, and hovering over the lines
  // would report nothing.
  setMouseTracking(owner_.pointsAtLines());
  if (overlay_) overlay_->installEventFilter(this);
  relayout();
  if (!reducedMotion()) {
    // Under reduced motion progress_ keeps its default of 1 and the bubble is painted at full
    // size. animation_ then stays null, which playClose takes as a reason to finish at once.
    progress_ = 0.0;
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(kAnimationMs);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      progress_ = v.toDouble();
      update();
    });
    animation_->start();
  }
}

bool InfoPopupBubble::eventFilter(QObject* watched, QEvent* event) {
  if (watched == overlay_.data() && event->type() == QEvent::Resize) {
    // Placed again for the new size, beside the trigger where it is now.
    if (owner_.isVisible()) trigger_ = QRectF(QPointF(owner_.mapTo(overlay_, QPoint(0, 0))), QSizeF(owner_.size()));
    relayout();
  }
  return QWidget::eventFilter(watched, event);
}

bool InfoPopupBubble::hasCloseIcon() const { return owner_.triggerMode() == InfoPopupTriggerMode::click; }

double InfoPopupBubble::contentHeight() const {
  QTextDocument doc;
  layOutMessage(doc, owner_.message(), Qt::black);
  return doc.size().height() + kChrome;
}

void InfoPopupBubble::relayout() {
  const QSizeF overlay = overlay_ ? QSizeF(overlay_->size()) : QSizeF(window()->size());
  // A window narrower than 250 px narrows the box to its own width.
  const QSizeF bubble(std::min(info_popup_layout::kMaxWidth, std::max(0.0, overlay.width())), contentHeight());
  below_ = info_popup_layout::resolveIsBelow(trigger_, preferBelow_, gap_, overlay, bubble.height());
  box_ = QRectF(info_popup_layout::bubblePosition(trigger_, below_, gap_, overlay, bubble), bubble);
  arrowX_ = info_popup_layout::arrowCentre(trigger_.left() + trigger_.width() / 2, overlay.width());
  // The geometry is rounded outwards to whole pixels while box_ keeps its fractions: a box left of
  // 12.5 gives 5.5, rounded to 5. Code that needs the box in local coordinates therefore subtracts
  // geometry().topLeft(), here leaving 7.5, instead of assuming kRoom.
  setGeometry(box_.adjusted(-kRoom, -kRoom, kRoom, kRoom).toAlignedRect());
  update();
}

// In a box 250 wide this spans 222 to 240 from the left edge, a press area larger than the cross
// drawn in it.
QRectF InfoPopupBubble::closeIconRect() const {
  const QPointF origin = box_.topLeft() - QPointF(geometry().topLeft());
  return QRectF(origin.x() + box_.width() - kPadding - kHeader, origin.y() + kPadding - 1, kHeader + 2, kHeader + 2);
}

void InfoPopupBubble::playClose(std::function<void()> done) {
  if (closing_) return;
  if (!animation_ || reducedMotion()) {
    done();
    return;
  }
  // Further calls are ignored from here on, and their callbacks dropped.
  closing_ = true;
  animation_->stop();
  animation_->setStartValue(0.0);
  // Backward play starts from the end value, so an entry cut off at 0.5 shrinks from 0.5 without a
  // jump. The duration is scaled by the progress too, so a barely opened bubble closes sooner.
  animation_->setEndValue(progress_);
  animation_->setDuration(static_cast<int>(kAnimationMs * progress_));
  animation_->setDirection(QAbstractAnimation::Backward);
  connect(animation_, &QVariantAnimation::finished, this, [done = std::move(done)] { done(); });
  animation_->start();
}

// In a 250 px box this is 13.5 px from the left and 12 + 16 + 5 = 33 px from the top. It must
// match the translation before the message is drawn in paintEvent, or pointing would hit the wrong
// line.
QPointF InfoPopupBubble::messageOrigin() const {
  const QRectF box(box_.topLeft() - QPointF(geometry().topLeft()), box_.size());
  return {box.left() + (box.width() - kMessageWidth) / 2, box.top() + kPadding + kHeader + kHeaderGap};
}

void InfoPopupBubble::mousePressEvent(QMouseEvent* event) {
  // Tested first, so a press on the icon is not also reported as a line.
  if (hasCloseIcon() && closeIconRect().contains(event->position())) {
    owner_.closePopup();
  } else if (owner_.pointsAtLines()) {
    owner_.pointAtLine(info_popup_layout::messageLineAt(owner_.message(), event->position() - messageOrigin()));
  }
  event->accept();
}

void InfoPopupBubble::mouseMoveEvent(QMouseEvent* event) {
  if (owner_.pointsAtLines()) {
    owner_.pointAtLine(info_popup_layout::messageLineAt(owner_.message(), event->position() - messageOrigin()));
  }
  QWidget::mouseMoveEvent(event);
}

void InfoPopupBubble::leaveEvent(QEvent* event) {
  if (owner_.pointsAtLines()) {
    owner_.pointAtLine(-1);
    // Out of the bubble and not back on the trigger: gone, as leaving the
    // trigger is for every other bubble.
    if (owner_.triggerMode() != InfoPopupTriggerMode::click && !owner_.underMouse()) {
      QPointer<InfoPopup> owner(&owner_);
      // When the pointer crosses straight to the trigger, the trigger's enter event can follow
      // this leave, so the check is repeated on the next turn of the event loop. The lambda
      // captures only the owner, since the bubble may be gone by then.
      QTimer::singleShot(0, &owner_, [owner] {
        if (owner && !owner->underMouse()) owner->hidePopup();
      });
    }
  }
  QWidget::leaveEvent(event);
}

void InfoPopupBubble::paintEvent(QPaintEvent*) {
  const InputColors c = inputColors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(box_.topLeft() - QPointF(geometry().topLeft()), box_.size());

  // Scale about the top centre when below, the bottom centre when above.
  const QEasingCurve back(QEasingCurve::OutBack);
  QEasingCurve easeIn(QEasingCurve::BezierSpline);
  easeIn.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
  // OutBack overshoots 1 before settling there, so the box briefly grows past its full size.
  // Opacity follows a separate curve and is clamped to the range the painter takes.
  const double scale = back.valueForProgress(progress_);
  p.setOpacity(std::clamp(easeIn.valueForProgress(progress_), 0.0, 1.0));
  const QPointF pivot(box.center().x(), below_ ? box.top() : box.bottom());
  // Moving the pivot to the origin and back keeps that point still while the rest scales.
  p.translate(pivot);
  p.scale(scale, scale);
  p.translate(-pivot);

  // The box and its arrow, a 10 px square turned by 45 degrees centred on the
  // edge towards the trigger, as one outline so the border runs round both.
  const double ax = box.left() + arrowX_;
  const double ay = below_ ? box.top() : box.bottom();
  // Half the diagonal of the square, 10 * 0.7071 = 7.07 px: both how far the tip stands out and
  // half the arrow's width along the edge.
  const double half = info_popup_layout::kArrow * std::sqrt(0.5);
  QPainterPath outline;
  outline.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  QPainterPath arrow;
  arrow.moveTo(ax - half, ay);
  arrow.lineTo(ax, below_ ? ay - half : ay + half);
  arrow.lineTo(ax + half, ay);
  arrow.closeSubpath();
  outline = outline.united(arrow);
  p.setPen(QPen(tint(c.primary, 110), 1));
  p.setBrush(c.raised);
  p.drawPath(outline);

  // Header: a help icon and the title.
  const QRectF header(box.left() + kPadding, box.top() + kPadding, box.width() - 2 * kPadding, kHeader);
  QFont titleFont = QApplication::font();
  titleFont.setPixelSize(12);
  titleFont.setBold(true);
  const QRectF icon(header.left(), header.top() + 1, 14, 14);
  p.setPen(QPen(c.primary, 1.3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(icon.adjusted(0.6, 0.6, -0.6, -0.6));
  QFont iconFont = titleFont;
  iconFont.setPixelSize(10);
  p.setFont(iconFont);
  p.drawText(icon, Qt::AlignCenter, QStringLiteral("?"));
  p.setFont(titleFont);
  p.setPen(c.text);
  const double closeRoom = hasCloseIcon() ? kHeader + 6 : 0;
  // In a 250 px box the header is 226 wide, which leaves the title 206 px, or 184 beside a close
  // icon.
  const QRectF titleRect(icon.right() + 6, header.top(), header.width() - icon.width() - 6 - closeRoom, kHeader);
  const QString title = owner_.title().isEmpty() ? QStringLiteral("Information") : owner_.title();
  p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, static_cast<int>(titleRect.width())));
  if (hasCloseIcon()) {
    const QRectF x = closeIconRect().adjusted(5, 5, -5, -5);
    p.setPen(QPen(c.mutedText, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
  }

  QTextDocument doc;
  layOutMessage(doc, owner_.message(), c.text);
  // From here on the painter works in the document's coordinates, so block rectangles can be used
  // as they are.
  p.translate(box.left() + (box.width() - kMessageWidth) / 2, header.bottom() + kHeaderGap);
  if (owner_.pointedLine() >= 0) {
    const QTextBlock block = doc.findBlockByNumber(owner_.pointedLine());
    // The number may be past the last block if the message has since become shorter; then nothing
    // is shaded. The shade is painted before the text so that it lies beneath it.
    if (block.isValid()) {
      QColor shade = c.primary;
      shade.setAlpha(40);
      p.setPen(Qt::NoPen);
      p.setBrush(shade);
      p.drawRoundedRect(doc.documentLayout()->blockBoundingRect(block).adjusted(-4, -1, 4, 1), 4, 4);
    }
  }
  doc.drawContents(&p);
}

}  // namespace carvolane::app::inputs
