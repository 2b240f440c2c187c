#include "widgets/studio/studio_number_field.hpp"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "widgets/inputs/adaptive_numeric_input.hpp"
#include "widgets/inputs/info_popup.hpp"
#include "widgets/inputs/scroll_wheel_guard.hpp"
#include "widgets/inputs/themed_style.hpp"
#include "widgets/studio/studio_colors.hpp"

namespace carvolane::app {
namespace {

// Longer than any number a field takes; keeps a pasted file out of a field
// that is read on every keystroke.
constexpr int kMaxTextLength = 32;
constexpr int kHandleInset = 4;

StudioStepKeys keysOf(Qt::KeyboardModifiers modifiers) {
  return {.shift = modifiers.testFlag(Qt::ShiftModifier), .alt = modifiers.testFlag(Qt::AltModifier)};
}

QString firstLines(const QString& text, int lines) {
  const QStringList all = text.split(QLatin1Char('\n'));
  return all.mid(0, lines).join(QLatin1Char('\n'));
}

}  // namespace

// ---- StudioDragHandle ----

StudioDragHandle::StudioDragHandle(const StudioNumberFieldState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("studio-number-drag-handle"));
  setCursor(Qt::SizeVerCursor);
  setFixedSize(sizeHint());
}

void StudioDragHandle::paintEvent(QPaintEvent*) {
  const StudioColors c = studioColors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = state_.dragging() ? c.primary : c.mutedText;
  const double cx = width() / 2.0, cy = height() / 2.0;
  // Two chevrons pointing away from a short shaft: the up-down arrows.
  QPainterPath arrows;
  arrows.moveTo(cx - 4, cy - 3);
  arrows.lineTo(cx, cy - 7);
  arrows.lineTo(cx + 4, cy - 3);
  arrows.moveTo(cx - 4, cy + 3);
  arrows.lineTo(cx, cy + 7);
  arrows.lineTo(cx + 4, cy + 3);
  arrows.moveTo(cx, cy - 6);
  arrows.lineTo(cx, cy + 6);
  p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(arrows);
}

// ---- StudioNumberField ----

StudioNumberField::StudioNumberField(StudioNumberFieldInputs in, QWidget* parent, std::shared_ptr<StudioTimers> timers)
    : QWidget(parent) {
  const bool hasSlider = in.slider;
  const std::optional<QString> help = in.help;
  state_ = std::make_unique<StudioNumberFieldState>(std::move(in), std::move(timers));
  const StudioParameter& parameter = state_->inputs().parameter;
  setObjectName(QStringLiteral("studio-number-field"));
  markWheelValueField(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(3);

  caption_ = new QLabel(state_->labelText());
  caption_->setObjectName(QStringLiteral("studio-number-caption"));
  layout->addWidget(caption_);

  edit_ = new QLineEdit(state_->text());
  edit_->setObjectName(QStringLiteral("studio-number-text"));
  edit_->setMaxLength(kMaxTextLength);
  edit_->setMinimumHeight(34);
  input_ = new inputs::AdaptiveNumericInput(edit_, {.signKey = parameter.min < 0, .decimalKey = !parameter.integer});
  layout->addWidget(input_);

  handle_ = new StudioDragHandle(*state_);
  handleHelp_ =
      new inputs::InfoPopup(QString::fromUtf8(kHandleHelp), inputs::InfoPopupTriggerMode::hoverOrClick, edit_);
  handleHelp_->setChild(handle_);
  handleHelp_->setPopupAlignment(Qt::AlignTop | Qt::AlignHCenter);
  handleHelp_->setGap(6);
  edit_->setTextMargins(handle_->sizeHint().width() + kHandleInset, 0, 0, 0);
  // After the popup's filter is in place, so ours sees the handle's events first.
  handle_->installEventFilter(this);
  edit_->installEventFilter(this);

  if (help) {
    help_ = new QLabel(firstLines(*help, kHelpLines));
    help_->setObjectName(QStringLiteral("studio-number-help"));
    help_->setWordWrap(true);
    help_->setMaximumHeight(help_->fontMetrics().lineSpacing() * kHelpLines + 2);
    help_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(help_);
  }
  error_ = new QLabel;
  error_->setObjectName(QStringLiteral("studio-number-error"));
  error_->setWordWrap(true);
  error_->hide();
  layout->addWidget(error_);

  if (hasSlider) {
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("studio-number-slider"));
    if (parameter.integer) {
      const double lo = std::round(parameter.min), hi = std::round(std::max(parameter.max, parameter.min));
      // Whole steps; a range beyond int is not a slider's business.
      slider_->setRange(int(std::clamp(lo, -1e9, 1e9)), int(std::clamp(hi, -1e9, 1e9)));
    } else {
      slider_->setRange(0, kSliderSteps);
    }
    slider_->setValue(sliderPosition(state_->sliderValue()));
    slider_->setAccessibleDescription(state_->spokenValue(state_->sliderValue()));
    connect(slider_, &QSlider::sliderPressed, this, [this] {
      edit_->clearFocus();
      state_->handleSlideStart();
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] { state_->handleSlideEnd(); });
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
      if (syncing_) return;
      state_->handleSlide(sliderToValue(position));
    });
    layout->addWidget(slider_);
  }

  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) { state_->handleChanged(text); });
  connect(input_, &inputs::AdaptiveNumericInput::edited, this,
          [this](const QString& text) { state_->handleChanged(text); });
  connect(edit_, &QLineEdit::returnPressed, this, [this] { state_->commit(); });
  connect(state_.get(), &StudioNumberFieldState::changed, this, &StudioNumberField::onStateChanged);

  inputs::setThemedStyleSheet(this, [](const inputs::InputColors& c) {
    return QStringLiteral(
               "QLabel#studio-number-caption { color: %1; font-size: 11px; }"
               "QLabel#studio-number-help { color: %1; font-size: 11px; }"
               "QLabel#studio-number-error { color: %2; font-size: 11px; }"
               "QLineEdit#studio-number-text { background: %3; color: %4; border: none;"
               " border-bottom: 1px solid %5; border-top-left-radius: 6px; border-top-right-radius: 6px;"
               " padding: 4px 6px; }"
               "QLineEdit#studio-number-text:focus { border-bottom: 2px solid %6; }"
               "QLineEdit#studio-number-text[invalid=\"true\"] { border-bottom: 2px solid %2; }")
        .arg(inputs::css(c.mutedText), inputs::css(c.error), inputs::css(c.surface), inputs::css(c.text),
             inputs::css(c.border), inputs::css(c.primary));
  });
  placeHandle();
  onStateChanged();
}

StudioNumberField::~StudioNumberField() {
  // Focus and text events of children going away must not reach a state
  // that is gone.
  edit_->removeEventFilter(this);
  handle_->removeEventFilter(this);
  disconnect(edit_, nullptr, this, nullptr);
  disconnect(input_, nullptr, this, nullptr);
  if (slider_) disconnect(slider_, nullptr, this, nullptr);
  state_.reset();
}

void StudioNumberField::setValue(double value) { state_->setValue(value); }

void StudioNumberField::setParameter(const StudioParameter& parameter) {
  if (parameter == state_->inputs().parameter) return;
  state_->setParameter(parameter);
  if (slider_ && parameter.integer) {
    const double lo = std::round(parameter.min), hi = std::round(std::max(parameter.max, parameter.min));
    syncing_ = true;
    slider_->setRange(int(std::clamp(lo, -1e9, 1e9)), int(std::clamp(hi, -1e9, 1e9)));
    syncing_ = false;
  }
  onStateChanged();
}

void StudioNumberField::beginCarry() {
  carried_ = true;
  input_->setCarried(true);
}

void StudioNumberField::endCarry() {
  if (!carried_) return;
  carried_ = false;
  input_->setCarried(false);
  // The focus did not come back (the field is no longer shown): the typing
  // ends as a lost focus ends it.
  if (!edit_->hasFocus()) state_->setFocused(false);
}

void StudioNumberField::placeHandle() {
  const QSize size = handleHelp_->sizeHint();
  handleHelp_->setGeometry(kHandleInset, (edit_->height() - size.height()) / 2, size.width(), size.height());
}

int StudioNumberField::sliderPosition(double value) const {
  const StudioParameter& p = state_->inputs().parameter;
  if (p.integer) return int(std::clamp(std::round(value), -1e9, 1e9));
  if (!(p.max > p.min)) return 0;
  return int(std::lround((value - p.min) / (p.max - p.min) * kSliderSteps));
}

double StudioNumberField::sliderToValue(int position) const {
  const StudioParameter& p = state_->inputs().parameter;
  if (p.integer) return position;
  if (position >= kSliderSteps) return p.max;  // the end lands exactly on the limit
  return p.min + (p.max - p.min) * position / kSliderSteps;
}

void StudioNumberField::onStateChanged() {
  if (edit_->text() != state_->text()) {
    // Typing already shows its own text; this is the state's new text after
    // a commit, a drag, a wheel step or an owner's value.
    const bool typing = edit_->hasFocus() && state_->dirty();
    if (!typing) edit_->setText(state_->text());
  }
  const std::optional<QString>& error = state_->errorText();
  error_->setText(error.value_or(QString()));
  error_->setVisible(error.has_value());
  if (edit_->property("invalid").toBool() != error.has_value()) {
    edit_->setProperty("invalid", error.has_value());
    edit_->style()->unpolish(edit_);
    edit_->style()->polish(edit_);
  }
  if (slider_) {
    syncing_ = true;
    slider_->setValue(sliderPosition(state_->sliderValue()));
    syncing_ = false;
    slider_->setAccessibleDescription(state_->spokenValue(state_->sliderValue()));
  }
  handle_->update();
}

bool StudioNumberField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_) {
    switch (event->type()) {
      case QEvent::FocusIn:
        if (!carried_) state_->setFocused(true);
        break;
      case QEvent::FocusOut:
        if (!carried_) state_->setFocused(false);
        break;
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          // Escape leaves the field with the value it had; the screen's own
          // Escape is for a press outside a field.
          state_->revert();
          // The focus goes to the screen around the field, so a second
          // Escape reaches the screen.
          QWidget* holder = parentWidget();
          while (holder && holder->focusPolicy() == Qt::NoFocus) holder = holder->parentWidget();
          if (holder) holder->setFocus(Qt::OtherFocusReason);
          else edit_->clearFocus();
          return true;
        }
        break;
      case QEvent::Resize: placeHandle(); break;
      case QEvent::ShortcutOverride: {
        // Undo and redo are the studio session's, which records every
        // applied value: the line edit's own text undo would bypass it.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
            QKeySequence(key->keyCombination()) == QKeySequence(Qt::CTRL | Qt::Key_Y)) {
          return true;
        }
        if (key->key() == Qt::Key_Escape) {
          event->accept();
          return true;
        }
        break;
      }
      case QEvent::Wheel: {
        // Hovering is not choosing: a field steps only once a click or Tab
        // gave it the focus; otherwise the wheel scrolls what holds it.
        if (!edit_->hasFocus()) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Positive angles turn the wheel away from the user (up); the state
        // takes scroll offsets, negative upwards. Alt turns a vertical wheel
        // into a horizontal one on X11.
        QPoint angle = wheel->angleDelta();
        double dy = -angle.y();
        if (dy == 0 && wheel->modifiers().testFlag(Qt::AltModifier)) dy = -angle.x();
        state_->handleScroll(dy, keysOf(wheel->modifiers()));
        // Not claimed: an enclosing scroll area still scrolls.
        return false;
      }
      default: break;
    }
    return false;
  }
  if (watched == handle_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        edit_->clearFocus();
        lastDragY_ = mouse->globalPosition().y();
        dragMoved_ = false;
        state_->handleDragStart();
        return false;  // the popup still sees the press
      }
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!state_->dragging()) return false;
        const double y = mouse->globalPosition().y();
        const double dy = y - lastDragY_;
        lastDragY_ = y;
        if (dy != 0) dragMoved_ = true;
        state_->handleDragUpdate(dy, keysOf(mouse->modifiers()));
        return true;
      }
      case QEvent::MouseButtonRelease: {
        if (!state_->dragging()) return false;
        state_->handleDragEnd();
        // A real drag is not a tap that opens the help bubble.
        return dragMoved_;
      }
      case QEvent::Hide:
      case QEvent::UngrabMouse: state_->handleDragCancel(); break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace carvolane::app
