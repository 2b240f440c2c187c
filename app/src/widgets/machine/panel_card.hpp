#pragma once

// The frame every card of the machine screen except the connection band sits
// in, and the state pill of the screen's app bar.

#include "widgets/machine/machine_screen_rules.hpp"

#include <QFrame>
#include <QMargins>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;
class QSequentialAnimationGroup;

namespace carvolane::machine {
class MachineController;
}

namespace carvolane::app::machine_screen {

class PanelCard : public QFrame {
  Q_OBJECT
 public:
  // `icon` is a short glyph drawn on the tinted badge.
  PanelCard(const QString& title, const QString& icon, QWidget* parent = nullptr);

  QVBoxLayout* body() const { return body_; }
  void setSubtitle(const QString& subtitle);  // empty hides it
  void addTrailing(QWidget* control);
  QString title() const;

  static constexpr int kCornerRadius = 10;
  // Room around the surface for its shadow; more below than above.
  static constexpr QMargins kShadowMargins{3, 1, 3, 5};

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFrame* surface_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QHBoxLayout* header_ = nullptr;
  QVBoxLayout* body_ = nullptr;
};

// A small filled circle whose opacity pulses 0.4 → 1.0 → 0.4 every two
// seconds, in every state; a colour change does not restart it.
class StatusDot : public QWidget {
  Q_OBJECT
 public:
  explicit StatusDot(QWidget* parent = nullptr);
  ~StatusDot() override;
  void setColor(const QColor& color);
  QColor color() const { return color_; }
  bool pulsing() const;
  qreal opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  qreal opacity_ = 1.0;
  QSequentialAnimationGroup* pulse_ = nullptr;
};

class StatusIndicator : public QFrame {
  Q_OBJECT
 public:
  explicit StatusIndicator(machine::MachineController& controller, QWidget* parent = nullptr);
  const Pill& pill() const { return pill_; }
  int redraws() const { return redraws_; }

 private:
  void refresh();
  machine::MachineController& controller_;
  StatusDot* dot_ = nullptr;
  QLabel* word_ = nullptr;
  Pill pill_;
  bool drawn_ = false;
  int redraws_ = 0;
};

}  // namespace carvolane::app::machine_screen
