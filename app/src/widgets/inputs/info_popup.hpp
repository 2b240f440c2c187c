#pragma once

// The help bubble of every screen: a small help icon (or the caller's own
// control) that opens a bubble with a title and a message, pointing at the
// trigger with an arrow, below it or above it where it fits.
//
//   auto* help = new InfoPopup(QStringLiteral("Depth of each pass."));    // hover or click
//   auto* tip = new InfoPopup(message, InfoPopupTriggerMode::hoverOrLongPress);
//   tip->setChild(button);                                                // the caller's trigger
//   tip->setPreferBelow(true);
//
// The bubble is a child of the trigger's window, raised above its content.
// A press outside the trigger and the bubble closes it (with the reverse
// animation); leaving the trigger in a hover mode hides it at once.

#include <functional>

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QTimer;
class QVariantAnimation;

#include "widgets/inputs/outside_press.hpp"

namespace carvolane::app::inputs {

enum class InfoPopupTriggerMode { hover, click, hoverOrLongPress, hoverOrClick };

// Where the bubble goes, in overlay coordinates. The trigger is `trigger`, the
// overlay `overlay` big, the bubble `bubble` big; `gap` is the space between
// trigger and bubble (6 everywhere), the margin to the overlay's edges 12.
namespace info_popup_layout {
inline constexpr double kMargin = 12;
inline constexpr double kMaxWidth = 250;
inline constexpr double kArrow = 10;
// Below when it fits below and not above; above when it fits above and not
// below; the preferred side when it fits both or neither.
bool resolveIsBelow(const QRectF& trigger, bool preferBelow, double gap, const QSizeF& overlay, double bubbleHeight);
// The bubble box's top-left corner.
QPointF bubblePosition(const QRectF& trigger, bool below, double gap, const QSizeF& overlay, const QSizeF& bubble);
// The arrow's centre from the bubble box's left edge: for a 250 px bubble
// centred on the trigger's centre `triggerCentreX` in a window `windowWidth`
// wide, kept 16 px from either side of the bubble.
double arrowCentre(double triggerCentreX, double windowWidth);
// The bubble's height before it is laid out: the message at 11 px with line
// height 1.35 in 223 px, plus 45 for the header and padding.
double estimateBubbleHeight(const QString& message);
// The line of the message (its paragraphs, parted by newlines) under a
// point measured from the message's top-left corner; -1 between or beyond.
int messageLineAt(const QString& message, const QPointF& point);
}  // namespace info_popup_layout

class InfoPopupBubble;

class InfoPopup : public QWidget {
  Q_OBJECT

 public:
  explicit InfoPopup(QString message, InfoPopupTriggerMode mode = InfoPopupTriggerMode::hoverOrClick,
                     QWidget* parent = nullptr);
  ~InfoPopup() override;

  // The header text; "Information" when none.
  void setTitle(const QString& title);
  // A new message; an open bubble takes it (and its new height) at once.
  void setMessage(const QString& message);
  QString title() const { return title_; }
  QString message() const { return message_; }
  InfoPopupTriggerMode triggerMode() const { return mode_; }
  // The caller's trigger in place of the help icon; the popup takes it.
  void setChild(QWidget* child);
  // Which side the bubble opens on when both or neither fit.
  void setPreferBelow(bool below);
  // The same choice as an alignment on the bubble: a top alignment (the
  // usual top-centre, or top-right beside a toolbar) prefers below, any
  // other above.
  void setPopupAlignment(Qt::Alignment alignment) { setPreferBelow(alignment.testFlag(Qt::AlignTop)); }
  bool prefersBelow() const { return preferBelow_; }
  void setGap(double gap);
  // Makes the message's lines something to point at: the bubble then takes
  // the pointer, stays while the pointer moves from the trigger into it, and
  // reports the line under the pointer or pressed (-1: none) as it changes.
  void setOnLinePointed(std::function<void(int line)> pointed);
  bool pointsAtLines() const { return static_cast<bool>(pointed_); }
  // The line last reported; -1 when none.
  int pointedLine() const { return pointedLine_; }
  void pointAtLine(int line);

  bool isPopupShowing() const { return bubble_ != nullptr; }
  InfoPopupBubble* bubble() const { return bubble_; }

  void showPopup();  // when hidden
  void hidePopup();  // at once, no animation
  void togglePopup();
  void closePopup();  // the reverse animation, then hidden

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void onTap();
  void onPress();
  bool insideGroup(QObject* target) const;
  void hideUnlessPointerInside();

  QString message_;
  QString title_;
  InfoPopupTriggerMode mode_;
  bool preferBelow_ = true;
  double gap_ = 6;
  QPointer<QWidget> child_;
  QPointer<InfoPopupBubble> bubble_;
  QTimer* longPress_ = nullptr;
  OutsidePressWatcher* outside_ = nullptr;
  std::function<void(int)> pointed_;
  int pointedLine_ = -1;
  QTimer* leaveGrace_ = nullptr;
};

// The bubble itself, painted in one piece so its entry can scale it.
class InfoPopupBubble : public QWidget {
  Q_OBJECT

 public:
  InfoPopupBubble(InfoPopup& owner, QWidget* overlay, QRectF trigger, bool preferBelow, double gap);

  bool isBelow() const { return below_; }
  // The bubble's box (without the arrow) in overlay coordinates.
  QRectF box() const { return box_; }
  // The arrow's centre from the box's left edge.
  double arrowX() const { return arrowX_; }
  bool hasCloseIcon() const;
  QRectF closeIconRect() const;  // in this widget's coordinates
  void relayout();
  // Runs the entry backwards, then calls `done`; at once under reduced motion.
  void playClose(std::function<void()> done);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  // The message's top-left corner in this widget's coordinates.
  QPointF messageOrigin() const;

 private:
  double contentHeight() const;

  InfoPopup& owner_;
  QPointer<QWidget> overlay_;
  QRectF trigger_;
  bool preferBelow_;
  double gap_;
  bool below_ = true;
  QRectF box_;
  double arrowX_ = 125;
  double progress_ = 1.0;
  QVariantAnimation* animation_ = nullptr;
  bool closing_ = false;
};

}  // namespace carvolane::app::inputs
