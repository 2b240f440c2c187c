/*
 * Turns presses on a grid of pads, and key events, into jog requests to the machine controller. A
 * pad only reports how a press went: a tap becomes one move by the chosen step, a press held past
 * the platform's long-press time becomes one long move that is cancelled when the press ends, and
 * a broken-off press becomes a cancel. The card maps those signals to axis and distance and sends
 * them without waiting for the result. In the other direction, the controller's changed signal
 * leads to refresh(), which stores the state that matters here, and redraw() paints from that
 * stored state. A dialog for moving to a position runs as a coroutine beside this.
 */
#include "widgets/machine/jog_card.hpp"

#include "controllers/machine/machine_controller.hpp"
#include "widgets/machine/jog_dialogs.hpp"
#include "widgets/machine/machine_inputs.hpp"
#include "widgets/machine/machine_style.hpp"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyleHints>
#include <QVBoxLayout>

#include <algorithm>

namespace carvolane::app::machine_screen {

// ---- pad button -----------------------------------------------------------------------

JogPadButton::JogPadButton(const QString& glyph, const QColor& color, int size, QWidget* parent)
    : QWidget(parent), glyph_(glyph), color_(color) {
  setFixedSize(size, size);
  // Keeps the keyboard focus where it was when the pad is clicked, so key jogging through the card
  // goes on working after a mouse jog.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  // Fires once per press. From then on longPress_ decides how the press ends: with longPressEnded
  // instead of pressCancelled and tapped.
  holdTimer_.setSingleShot(true);
  connect(&holdTimer_, &QTimer::timeout, this, [this] {
    if (!pressed_) return;
    longPress_ = true;
    emit longPressStarted();
  });
}

// Going dead ends a running press first, so a long jog gets its end signal even though the button
// will ignore later presses. An unchanged value returns early, which lets the card call this on
// every redraw without touching a press in progress.
void JogPadButton::setLive(bool live) {
  if (live == live_) return;
  if (!live) abandon();
  live_ = live;
  update();
}

// Ends a press without a tap. It does nothing when no press is running, so overlapping triggers,
// such as the card's hideEvent and the button's own, produce one signal rather than two. The flags
// are cleared before the signal goes out, so a slot that leads back here finds no press left to
// end.
void JogPadButton::abandon() {
  if (!pressed_) return;
  holdTimer_.stop();
  pressed_ = false;
  const bool wasLong = longPress_;
  longPress_ = false;
  update();
  if (wasLong) emit longPressEnded();
  else emit pressCancelled();
}

void JogPadButton::mousePressEvent(QMouseEvent* event) {
  // An ignored press travels on to the parent widget. Since pressed_ stays false, the matching
  // move and release do nothing here either.
  if (!live_ || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressed_ = true;
  longPress_ = false;
  // Kept in widget coordinates as the origin for the drag distance test in mouseMoveEvent.
  pressAt_ = event->position().toPoint();
  holdTimer_.start(QApplication::styleHints()->mousePressAndHoldInterval());
  update();
}

void JogPadButton::mouseMoveEvent(QMouseEvent* event) {
  // Moving away abandons a press that has not become a long press yet.
  if (pressed_ && !longPress_ &&
      (event->position().toPoint() - pressAt_).manhattanLength() > QApplication::startDragDistance()) {
    // Later moves and the release of this press then find pressed_ false, so no tap follows. Once
    // the press is long, moving no longer ends it, and the jog runs until the release or another
    // call to abandon().
    abandon();
  }
}

void JogPadButton::mouseReleaseEvent(QMouseEvent* event) {
  // A press already ended by abandon() stops here, so its late release cannot step the machine.
  if (!pressed_ || event->button() != Qt::LeftButton) return;
  holdTimer_.stop();
  pressed_ = false;
  update();
  if (longPress_) {
    longPress_ = false;
    emit longPressEnded();
    return;
  }
  // A tap ends its press first (stopping an earlier jog), then steps.
  emit pressCancelled();
  // The order matters: the card answers pressCancelled with a cancel and tapped with a jog, so the
  // reverse order would cancel the step just requested.
  emit tapped();
}

void JogPadButton::hideEvent(QHideEvent* event) {
  abandon();
  QWidget::hideEvent(event);
}

bool JogPadButton::event(QEvent* event) {
  switch (event->type()) {
    // After these events the release may go elsewhere or never come, and a long jog would lose the
    // signal that stops it.
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse:
    case QEvent::TouchCancel: abandon(); break;
    case QEvent::EnabledChange:
      if (!isEnabled()) abandon();
      break;
    default: break;
  }
  // The base class still has to see every event, because it dispatches the mouse, paint and hide
  // handlers from here.
  return QWidget::event(event);
}

void JogPadButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = color_;
  fill.setAlpha(pressed_ ? 110 : 36);
  QColor edge = color_;
  if (!live_) {
    fill = machineColors().neutral;
    fill.setAlpha(24);
    edge = machineColors().neutral;
    edge.setAlpha(90);
  }
  p.setPen(QPen(edge, 1.5));
  p.setBrush(fill);
  // Inset by one pixel so the 1.5 pixel outline is not clipped at the widget's edge.
  p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 8, 8);
  QFont f = font();
  // The glyph scales with the button: a height of 56 gives 56 / 2 - 4 = 24 pixels.
  f.setPixelSize(height() / 2 - 4);
  f.setBold(true);
  p.setFont(f);
  p.setPen(live_ ? color_ : edge);
  p.drawText(rect(), Qt::AlignCenter, glyph_);
}

// ---- card -----------------------------------------------------------------------------

JogCard::JogCard(machine::MachineController& controller, QWidget* parent)
    : PanelCard(QStringLiteral("Manual Jogging"), QStringLiteral("\u2725"), parent), controller_(controller) {
  setObjectName(QStringLiteral("jogCard"));
  // The card itself takes the focus, by click or Tab, since its key handler only runs while it has
  // it. The buttons inside refuse focus for the same reason.
  setFocusPolicy(Qt::StrongFocus);
  const MachineColors& c = machineColors();

  keySwitch_ = new QPushButton;
  keySwitch_->setObjectName(QStringLiteral("keyJogSwitch"));
  keySwitch_->setFocusPolicy(Qt::NoFocus);
  keySwitch_->setFlat(true);
  connect(keySwitch_, &QPushButton::clicked, this, [this] { setKeyboardJog(!keyboardJog_); });
  addTrailing(keySwitch_);

  auto* pads = new QHBoxLayout;
  auto* xy = new QVBoxLayout;
  xy->addWidget(captionLabel(QStringLiteral("X/Y AXES JOG")));
  auto* grid = new QGridLayout;
  grid->setSpacing(6);
  // The last two arguments are the X and Y signs. The top row is Y plus, so the upper left pad is
  // (-1, 1) and with a step of 10 asks for X -10, Y 10.
  grid->addWidget(diagonalButton(QStringLiteral("\u2196"), -1, 1), 0, 0);
  grid->addWidget(axisButton(QStringLiteral("\u2191"), QStringLiteral("Y"), 1), 0, 1);
  grid->addWidget(diagonalButton(QStringLiteral("\u2197"), 1, 1), 0, 2);
  grid->addWidget(axisButton(QStringLiteral("\u2190"), QStringLiteral("X"), -1), 1, 0);
  stop_ = new QPushButton(QStringLiteral("\u25a0\nSTOP"));
  stop_->setObjectName(QStringLiteral("jogStop"));
  stop_->setFocusPolicy(Qt::NoFocus);
  stop_->setFixedSize(56, 56);
  stop_->setToolTip(QStringLiteral("Stop / Cancel current jog motion"));
  stop_->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; border: 1.5px solid %1; border-radius: 8px; font-weight: bold; "
                     "background: %2; } QPushButton:disabled { color: %3; border-color: %3; }")
          .arg(css(c.danger), tint(c.danger, 30), tint(c.neutral, 120)));
  connect(stop_, &QPushButton::clicked, this, &JogCard::cancelJog);
  grid->addWidget(stop_, 1, 1);
  grid->addWidget(axisButton(QStringLiteral("\u2192"), QStringLiteral("X"), 1), 1, 2);
  grid->addWidget(diagonalButton(QStringLiteral("\u2199"), -1, -1), 2, 0);
  grid->addWidget(axisButton(QStringLiteral("\u2193"), QStringLiteral("Y"), -1), 2, 1);
  grid->addWidget(diagonalButton(QStringLiteral("\u2198"), 1, -1), 2, 2);
  xy->addLayout(grid);
  pads->addLayout(xy);
  pads->addStretch(1);
  auto* zCol = new QVBoxLayout;
  zCol->addWidget(captionLabel(QStringLiteral("Z AXIS JOG")));
  auto* zPad = new QWidget;
  zPad->setFixedHeight(192);
  auto* zLayout = new QVBoxLayout(zPad);
  zLayout->setContentsMargins(0, 0, 0, 0);
  zLayout->addWidget(axisButton(QStringLiteral("\u21c8"), QStringLiteral("Z"), 1), 0, Qt::AlignHCenter);
  zLayout->addStretch(1);
  auto* updown = new QLabel(QStringLiteral("\u21f5"));
  updown->setAlignment(Qt::AlignCenter);
  zLayout->addWidget(updown);
  stepLabel_ = new QLabel;
  stepLabel_->setObjectName(QStringLiteral("jogStepText"));
  stepLabel_->setAlignment(Qt::AlignCenter);
  stepLabel_->setFont(monospaceFont());
  zLayout->addWidget(stepLabel_);
  zLayout->addStretch(1);
  zLayout->addWidget(axisButton(QStringLiteral("\u21ca"), QStringLiteral("Z"), -1), 0, Qt::AlignHCenter);
  zCol->addWidget(zPad);
  pads->addLayout(zCol);
  pads->addStretch(1);
  body()->addLayout(pads);

  hint_ = new QLabel;
  hint_->setObjectName(QStringLiteral("jogHint"));
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setWordWrap(true);
  body()->addWidget(hint_);
  // A refused jog says why right under the pad that was pressed, where the
  // hint stands: the console line it also writes is below the fold.
  refusal_ = new QLabel;
  refusal_->setObjectName(QStringLiteral("jogRefusal"));
  refusal_->setAlignment(Qt::AlignCenter);
  refusal_->setWordWrap(true);
  refusal_->setVisible(false);
  body()->addWidget(refusal_);
  toPosition_ = new QPushButton(QStringLiteral("\u2316 Jog to position"));
  toPosition_->setObjectName(QStringLiteral("jog-to-position-button"));
  toPosition_->setFocusPolicy(Qt::NoFocus);
  // The returned task is dropped; the coroutine carries on by itself after its first suspension.
  connect(toPosition_, &QPushButton::clicked, this, [this] { showJogToPositionDialog(); });
  body()->addWidget(toPosition_);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  body()->addWidget(divider);

  // Builds one row of chips from a value table. Chips are appended in table order, and redraw()
  // relies on this when it pairs chip i with value i.
  const auto chipRow = [this](const QString& caption, const QString& prefix, const auto& values, auto& chips, auto text,
                              auto choose) {
    auto* row = new QHBoxLayout;
    row->addWidget(captionLabel(caption));
    auto* strip = new QWidget;
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    for (const double value : values) {
      auto* chip = new QPushButton(text(value));
      chip->setObjectName(prefix + text(value));
      chip->setCheckable(true);
      chip->setStyleSheet(choiceChipStyle());
      chip->setFocusPolicy(Qt::NoFocus);
      chip->setMinimumWidth(44);
      chip->setMaximumWidth(64);
      // Captured by copy, because both are gone by the time a chip is clicked.
      connect(chip, &QPushButton::clicked, this, [choose, value] { choose(value); });
      stripLayout->addWidget(chip);
      chips.push_back(chip);
    }
    stripLayout->addStretch(1);
    row->addWidget(new HorizontalStrip(strip), 1);
    body()->addLayout(row);
  };
  chipRow(QStringLiteral("STEP (mm)"), QStringLiteral("step "), kJogSteps, stepChips_, stepChipText,
          [this](double v) { setStep(v); });
  chipRow(
      QStringLiteral("FEED (mm/m)"), QStringLiteral("feed "), kJogFeeds, feedChips_,
      [](double v) { return wholeText(v); }, [this](double v) { setFeed(v); });

  connect(&controller_, &machine::MachineController::changed, this, &JogCard::refresh);
  // Must come after all widgets are built, since redraw() uses them without null checks. drawn_ is
  // still false here, so this first call always paints.
  refresh();
}

// The pads can still be asked for their state here, because child widgets are deleted later, in
// the base class destructor. A tapped step is not held by a press, so it is left to finish. The
// controller must outlive the card.
JogCard::~JogCard() {
  // A jog held by a press of this card must not outlive it.
  const bool held = std::any_of(pads_.begin(), pads_.end(), [](JogPadButton* b) { return b->isPressed(); });
  if (held) detach(controller_.cancelJog());
}

JogPadButton* JogCard::axisButton(const QString& glyph, const QString& axis, int direction) {
  auto* b = new JogPadButton(glyph, axisColor(axis.at(0)));
  b->setObjectName(QStringLiteral("jog %1%2").arg(axis, direction > 0 ? QStringLiteral("+") : QStringLiteral("-")));
  connect(b, &JogPadButton::tapped, this, [this, axis, direction] { jog(axis, direction * step_); });
  connect(b, &JogPadButton::longPressStarted, this,
          [this, axis, direction] { jog(axis, direction * kLongJogDistance, true); });
  connect(b, &JogPadButton::longPressEnded, this, &JogCard::cancelJog);
  connect(b, &JogPadButton::pressCancelled, this, &JogCard::cancelJog);
  pads_.push_back(b);
  return b;
}

JogPadButton* JogCard::diagonalButton(const QString& glyph, int dx, int dy) {
  auto* b = new JogPadButton(glyph, machineColors().primary);
  b->setObjectName(
      QStringLiteral("jog X%1Y%2")
          .arg(dx > 0 ? QStringLiteral("+") : QStringLiteral("-"), dy > 0 ? QStringLiteral("+") : QStringLiteral("-")));
  connect(b, &JogPadButton::tapped, this, [this, dx, dy] { jogDiagonal(dx * step_, dy * step_); });
  connect(b, &JogPadButton::longPressStarted, this,
          [this, dx, dy] { jogDiagonal(dx * kLongJogDistance, dy * kLongJogDistance, true); });
  connect(b, &JogPadButton::longPressEnded, this, &JogCard::cancelJog);
  connect(b, &JogPadButton::pressCancelled, this, &JogCard::cancelJog);
  pads_.push_back(b);
  return b;
}

// Gates the pad and key requests on the connection alone; whether a jog is allowed in the current
// state is left to the controller.
static bool connectedNow(const machine::MachineController& c) {
  return c.connectionState() == MachineConnectionState::connected;
}

void JogCard::cancelJog() {
  if (connectedNow(controller_)) detach(controller_.cancelJog());
}

void JogCard::jog(const QString& axis, double distance, bool held) {
  if (connectedNow(controller_)) detach(controller_.jog(axis, distance, feed_, held));
}

void JogCard::jogDiagonal(double dx, double dy, bool held) {
  if (connectedNow(controller_)) detach(controller_.jogDiagonal(dx, dy, feed_, held));
}

void JogCard::setStep(double step) {
  if (step == step_) return;
  step_ = step;
  redraw();
}

// Redraws even for an unchanged feed: clicking the checked chip has just toggled it off, and
// redraw() checks it again.
void JogCard::setFeed(double feed) {
  feed_ = feed;
  redraw();
}

void JogCard::setKeyboardJog(bool on) {
  keyboardJog_ = on;
  redraw();
  // Without the focus the card would not receive the keys just switched on.
  if (on) setFocus(Qt::OtherFocusReason);
}

// Skips the repaint when nothing shown here differs from the last drawing. Anything new that
// redraw() takes from the controller must join both the comparison and the stored values, or it
// will go stale on screen. Step, feed and the key switch are not compared, so their setters call
// redraw() directly.
void JogCard::refresh() {
  const bool connected = connectedNow(controller_);
  const bool canMove = controller_.canMoveManually();
  const bool alarm = connected && controller_.snapshot().isAlarm();
  const std::optional<QString> refused = controller_.jogMessage();
  if (drawn_ && connected == drawnConnected_ && canMove == drawnCanMove_ && alarm == drawnAlarm_ &&
      refused == drawnRefusal_) {
    return;
  }
  drawnRefusal_ = refused;
  drawnConnected_ = connected;
  drawnCanMove_ = canMove;
  drawnAlarm_ = alarm;
  redraw();
}

void JogCard::redraw() {
  drawn_ = true;
  ++redraws_;
  const MachineColors& c = machineColors();
  // The controller refuses every jog in Alarm; a pad that looked ready there
  // would promise a move. Elsewhere the pads stay live so a release still
  // delivers its cancel to a running jog.
  for (JogPadButton* b : pads_) b->setLive(drawnConnected_ && !drawnAlarm_);
  // Depends on the connection only, so STOP stays usable in Alarm, when the pads are dead.
  stop_->setEnabled(drawnConnected_);
  toPosition_->setEnabled(drawnCanMove_);
  keySwitch_->setText(keyboardJog_ ? QStringLiteral("\u2328 KEY JOG ON") : QStringLiteral("\u2328 KEY JOG"));
  keySwitch_->setStyleSheet(keyboardJog_ ? QStringLiteral("color: %1; font-weight: bold;").arg(css(c.primary))
                                         : QStringLiteral("color: %1;").arg(css(c.muted)));
  hint_->setText(jogHint(keyboardJog_));
  hint_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(css(keyboardJog_ ? c.primary : c.muted)));
  refusal_->setText(drawnRefusal_.value_or(QString()));
  refusal_->setVisible(drawnRefusal_.has_value());
  // Hint and refusal share one place, so exactly one of them is shown.
  hint_->setVisible(!drawnRefusal_.has_value());
  refusal_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: bold;").arg(css(c.danger)));
  stepLabel_->setText(stepText(step_));
  for (std::size_t i = 0; i < stepChips_.size(); ++i) stepChips_[i]->setChecked(kJogSteps[i] == step_);
  // Exact comparison works for feeds chosen from the table. A feed typed in the position dialog
  // that is not in the table leaves all feed chips unchecked.
  for (std::size_t i = 0; i < feedChips_.size(); ++i) feedChips_[i]->setChecked(kJogFeeds[i] == feed_);
}

// Returns true when the key was used. The decision is made by jogKeyAction from the key, the
// switch, the connection, the controller state and the step; this method only carries it out.
bool JogCard::handleKey(QKeyEvent* event) {
  JogKeyEvent key;
  key.key = event->key();
  key.press = event->type() == QEvent::KeyPress;
  key.autoRepeat = event->isAutoRepeat();
  key.keypad = event->modifiers().testFlag(Qt::KeypadModifier);
  const ControllerState state = controller_.snapshot().controllerState();
  const JogKeyAction action = jogKeyAction(key, keyboardJog_, connectedNow(controller_), state, step_);
  switch (action.kind) {
    case JogKeyAction::passOn: return false;
    case JogKeyAction::cancelJog: cancelJog(); return true;
    case JogKeyAction::jog: jog(action.axis, action.distance); return true;
    case JogKeyAction::setStep: setStep(action.step); return true;
  }
  return false;
}

void JogCard::keyPressEvent(QKeyEvent* event) {
  if (handleKey(event)) event->accept();
  else PanelCard::keyPressEvent(event);
}

void JogCard::keyReleaseEvent(QKeyEvent* event) { PanelCard::keyReleaseEvent(event); }

// A hidden pad gets no release, so a press still running is ended now and its jog cancelled.
void JogCard::hideEvent(QHideEvent* event) {
  for (JogPadButton* b : pads_) b->abandon();
  PanelCard::hideEvent(event);
}

QCoro::Task<> JogCard::showJogToPositionDialog() {
  // Both the card and the dialog can be destroyed while the coroutine waits, so each is tracked
  // and tested before its next use.
  QPointer<JogCard> self(this);
  // The dialog belongs to the window, not the card, and starts from the current work position and
  // feed.
  QPointer<JogToPositionDialog> dialog = new JogToPositionDialog(controller_.snapshot().workPosition, feed_, window());
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (!dialog) co_return;
  // Copied out before the dialog is scheduled for deletion. No target means there is nothing to
  // move to, and the feed stays as it was.
  const std::optional<JogTarget> target = dialog->result();
  dialog->deleteLater();
  if (!target || !self) co_return;
  // The dialog's feed becomes the card's feed for later jogs too, whether or not the move
  // succeeds.
  setFeed(target->feed);
  auto move = noticeOnFailure(self.data(), QStringLiteral("Could not start move: "),
                              controller_.jogToPosition(target->x, target->y, target->z, target->feed));
  // Nothing touches the card after this wait, so it may be destroyed while the move is pending.
  co_await std::move(move);
}

}  // namespace carvolane::app::machine_screen
