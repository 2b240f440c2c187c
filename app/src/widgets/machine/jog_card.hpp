#pragma once

// Manual jogging: one step per tap, a continuous jog while a button is held,
// the keyboard when keyboard jog is on, and the jog-to-position dialog.

#include "widgets/machine/panel_card.hpp"

#include <QTimer>

#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace carvolane::app::machine_screen {

// One square button of the pads. A press released before the platform's
// long-press delay is a tap; a press held past it starts a long press. Any
// way the press can end without a release (the window losing activation,
// the button hidden or disabled, the pointer moved off) ends it as a cancel,
// so a held jog can never run on unattended.
class JogPadButton : public QWidget {
  Q_OBJECT
 public:
  JogPadButton(const QString& glyph, const QColor& color, int size = 56, QWidget* parent = nullptr);
  bool isPressed() const { return pressed_; }
  bool isLongPress() const { return longPress_; }
  void setLive(bool live);  // false: dimmed and inert
  bool isLive() const { return live_; }
  // Ends a press in progress as a cancel.
  void abandon();

 signals:
  void tapped();
  void longPressStarted();
  void longPressEnded();
  void pressCancelled();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QString glyph_;
  QColor color_;
  QTimer holdTimer_;
  QPoint pressAt_;
  bool pressed_ = false;
  bool longPress_ = false;
  bool live_ = true;
};

class JogCard : public PanelCard {
  Q_OBJECT
 public:
  explicit JogCard(machine::MachineController& controller, QWidget* parent = nullptr);
  ~JogCard() override;

  double step() const { return step_; }
  double feed() const { return feed_; }
  bool keyboardJog() const { return keyboardJog_; }
  void setStep(double step);
  void setFeed(double feed);
  void setKeyboardJog(bool on);
  int redraws() const { return redraws_; }

  QCoro::Task<> showJogToPositionDialog();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refresh();
  void redraw();
  bool handleKey(QKeyEvent* event);
  void cancelJog();
  // `held`: a long press, shortened to what the travel allows.
  void jog(const QString& axis, double distance, bool held = false);
  void jogDiagonal(double dx, double dy, bool held = false);
  JogPadButton* axisButton(const QString& glyph, const QString& axis, int direction);
  JogPadButton* diagonalButton(const QString& glyph, int dx, int dy);

  machine::MachineController& controller_;
  double step_ = 1.0;
  double feed_ = 500;
  bool keyboardJog_ = false;
  bool drawnConnected_ = false;
  bool drawnCanMove_ = false;
  bool drawnAlarm_ = false;
  std::optional<QString> drawnRefusal_;
  bool drawn_ = false;
  int redraws_ = 0;

  std::vector<JogPadButton*> pads_;
  QPushButton* stop_ = nullptr;
  QPushButton* keySwitch_ = nullptr;
  QLabel* stepLabel_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* refusal_ = nullptr;
  QPushButton* toPosition_ = nullptr;
  std::vector<QPushButton*> stepChips_;
  std::vector<QPushButton*> feedChips_;
};

}  // namespace carvolane::app::machine_screen
