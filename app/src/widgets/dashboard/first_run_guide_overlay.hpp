#pragma once

// The first-run guide as the dashboard shows it: a card at the top with the
// current step's title, counter and instruction, and a ring that pulses
// around the control the step asks for. Both follow the guide controller and
// draw nothing while the guide is not visible.

#include <QFrame>
#include <QPointer>

#include <optional>

#include "controllers/activity_controller.hpp"

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace carvolane::app {

// The guide's orange accent: the card's edge, its bulb and counter, the ring.
inline constexpr unsigned kFirstRunAccent = 0xFFFFAB40u;

struct FirstRunGuideText {
  int position = 0;  // 1..5
  QString title;
  QString instruction;
};
// None for the steps that are never shown (hidden, done). The narrow
// window has no left panel and no console column: its texts say where the
// controls are there.
// Without a design to cut (a new project) the first step says to import one.
std::optional<FirstRunGuideText> firstRunGuideText(FirstRunGuideStep step, bool compact = false, bool hasDesign = true);
// "1 of 5".
QString firstRunGuideCounter(int position);

class FirstRunGuideOverlay : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 430;
  explicit FirstRunGuideOverlay(FirstRunGuideController& guide, QWidget* parent = nullptr);

  // Centres the card at the top of `area` (the dashboard's rectangle).
  void placeIn(const QRect& area);
  // The narrow window's wording (no left panel, the console behind a tab).
  void setCompact(bool compact);
  void setHasDesign(bool hasDesign);
  QLabel* title() const { return title_; }
  QLabel* counter() const { return counter_; }
  QLabel* instruction() const { return instruction_; }
  QToolButton* dismissButton() const { return dismiss_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect clearOfTargets(QRect card, const QRect& area) const;
  void refresh();
  QPointer<FirstRunGuideController> guide_;
  QLabel* title_;
  QLabel* counter_;
  QLabel* instruction_;
  QToolButton* dismiss_;
  QRect area_;
  bool compact_ = false;
  bool hasDesign_ = true;
};

// The pulsing ring around `target` while the guide's current step is `step`.
// It lies over the target's parent, 7 px beyond the target on every side, and
// never takes pointer input. Made by attach(); lives as long as the target.
class FirstRunActionTarget : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kGrowPx = 7;
  static constexpr int kPulseMs = 850;

  static FirstRunActionTarget* attach(QWidget* target, FirstRunGuideStep step, int radius,
                                      FirstRunGuideController& guide);
  bool isHighlighted() const;
  QWidget* target() const { return target_; }
  // 0..1 along the pulse, eased.
  double pulse() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  FirstRunActionTarget(QWidget* target, FirstRunGuideStep step, int radius, FirstRunGuideController& guide);
  void follow();
  void refresh();

  QPointer<QWidget> target_;
  FirstRunGuideStep step_;
  int radius_;
  // The target's parent owns the ring, so the guide may go first.
  QPointer<FirstRunGuideController> guide_;
  QVariantAnimation* pulse_ = nullptr;
};

}  // namespace carvolane::app
