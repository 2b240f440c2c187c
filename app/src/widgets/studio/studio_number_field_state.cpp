/*
 * Turns typing, wheel steps, drags and slider moves into value changes for a number field, and
 * decides which text and message it shows. Values leave through onChanged, and inputs_.value
 * follows when the owner calls setValue, so comparisons against it ask whether the owner already
 * has the value. Typing is marked by dirty_ and applied after a pause, on commit or on lost focus,
 * while revert undoes it. Wheel, drag and slider moves share applyAdjusted, which discards
 * unfinished typing. Wheel bursts, drags and slides are bracketed by onEditStart and onEditEnd so
 * that the owner can treat each as one edit.
 */
#include "common/number_text.hpp"

#include "widgets/studio/studio_number_field_state.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "widgets/inputs/decimal_text.hpp"

namespace carvolane::app {
namespace {

std::optional<double> readText(const QString& text) { return inputs::readDecimal(text); }

bool isWhole(double v) { return std::isfinite(v) && std::trunc(v) == v; }

// Twelve significant digits hide the binary noise of sums like 0.1 + 0.2;
// to_chars keeps the desktop's locale out of it.
double toTwelveDigits(double v) {
  char buffer[64];
  // Precision 11 counts the digits after the point, so with the one before it there are twelve:
  // 0.30000000000000004 is written as 3.00000000000e-01 and read back as 0.3.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 11);
  if (written.ec != std::errc()) return v;
  double out = v;
  std::from_chars(buffer, written.ptr, out);
  return out;
}

}  // namespace

// The text is formatted from inputs_, not from the parameter, which has been moved from by then;
// this needs inputs_ declared before text_ in the class.
StudioNumberFieldState::StudioNumberFieldState(StudioNumberFieldInputs inputs, std::shared_ptr<StudioTimers> timers,
                                               QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), timers_(std::move(timers)), text_(format(inputs_.value)) {}

// Whether an edit is open must be read before the wheel timer is reset, because a live timer is
// what marks a burst. An open edit still gets its onEditEnd.
StudioNumberFieldState::~StudioNumberFieldState() {
  const bool open = wheelTimer_ != nullptr || dragging_ || sliding_;
  wheelTimer_.reset();
  typingTimer_.reset();
  if (open && inputs_.onEditEnd) inputs_.onEditEnd();
}

QString StudioNumberFieldState::format(double value) {
  if (value == 0) return QStringLiteral("0");  // -0 too
  // Whole values skip the twelve-digit rounding, which would alter a long integer such as
  // 1234567890123.
  if (isWhole(value)) return QString::fromStdString(text::shortest(value));
  if (!std::isfinite(value)) return QString::fromStdString(text::shortest(value));
  const double rounded = toTwelveDigits(value);
  return QString::fromStdString(text::shortest(rounded == 0 ? 0.0 : rounded));
}

// Returns nothing when the value is acceptable, so callers may dereference v after an empty
// result. The finite test comes first because NaN would pass both range comparisons.
std::optional<QString> StudioNumberFieldState::validate(const StudioParameter& p, std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return QStringLiteral("Enter a finite number");
  if (p.integer && !isWhole(*v)) return QStringLiteral("Enter a whole number");
  if (*v < p.min || *v > p.max) {
    QString message = QStringLiteral("Use ") + format(p.min) + QChar(0x2013) + format(p.max);
    if (p.unit) message += QStringLiteral(" ") + QString::fromStdString(*p.unit);
    return message;
  }
  return std::nullopt;
}

// A step of 0.25 gives two places, three with fine; a step of 5 gives none, one with fine. Four is
// the ceiling.
int StudioNumberFieldState::decimalPlaces(bool fine, double step) {
  if (isWhole(step)) return fine ? 1 : 0;
  const std::string written = text::shortest(step);
  const auto point = written.find('.');
  const int digits = point == std::string::npos ? 0 : int(written.size() - point - 1);
  return std::clamp(digits + (fine ? 1 : 0), 0, 4);
}

double StudioNumberFieldState::multiplier(StudioStepKeys keys) {
  if (keys.shift) return 0.1;
  if (keys.alt) return 5;
  return 1;
}

// Limits are applied after rounding, since rounding can overshoot them: with step 0.5 and a
// maximum of 1.25, 1.25 rounds to 1.3 and is brought back to 1.25.
double StudioNumberFieldState::roundedStep(double v, bool fine) const {
  const StudioParameter& p = inputs_.parameter;
  if (p.integer) {
    v = std::round(v);
  } else {
    const double scale = std::pow(10.0, decimalPlaces(fine, p.step));
    v = std::round(v * scale) / scale;
  }
  // Not std::clamp: a catalogue range written the wrong way round must not
  // be undefined behaviour.
  return std::min(std::max(v, p.min), p.max);
}

void StudioNumberFieldState::setValue(double value) {
  // Stored even when the text is held back, so later comparisons use the owner's latest value and
  // losing focus can show it.
  inputs_.value = value;
  if (focused_ || dirty_ || dragging_) return;
  const QString shown = format(value);
  if (shown == text_) return;
  text_ = shown;
  Q_EMIT changed();
}

void StudioNumberFieldState::setError(std::optional<QString> error) { errorText_ = std::move(error); }

void StudioNumberFieldState::reportInvalid(bool invalid) {
  if (inputs_.onInvalidChanged) inputs_.onInvalidChanged(invalid);
}

void StudioNumberFieldState::handleChanged(const QString& text) {
  // Only the first keystroke records the value; a pause may apply later ones, and revert needs the
  // value from before them all.
  if (!dirty_) valueBeforeTyping_ = inputs_.value;
  text_ = text;
  dirty_ = true;
  const std::optional<double> v = readText(text);
  if (!validate(inputs_.parameter, v)) {
    if (errorText_) setError(std::nullopt);
    reportInvalid(false);
    typingTimer_ = timers_->singleShot(kTypingPauseMs, [this] { applyTyped(); });
  } else {
    // The message waits for Done or the focus leaving: a half-typed number
    // is not yet a mistake.
    typingTimer_.reset();
    reportInvalid(true);
  }
  Q_EMIT changed();
}

void StudioNumberFieldState::applyTyped() {
  typingTimer_.reset();
  // The text stays as typed (the field is still dirty), so the owner's new
  // value does not rewrite it under the caret.
  const std::optional<double> v = readText(text_);
  // Checked again because the parameter can change between the keystroke and the end of the pause.
  if (validate(inputs_.parameter, v)) return;
  if (*v != inputs_.value && inputs_.onChanged) inputs_.onChanged(*v);
}

void StudioNumberFieldState::commit() {
  typingTimer_.reset();
  const std::optional<double> v = readText(text_);
  setError(validate(inputs_.parameter, v));
  // Rejected text stays in place and dirty_ stays set, so setValue does not overwrite what the
  // user has to correct.
  if (errorText_) {
    reportInvalid(true);
  } else {
    dirty_ = false;
    if (*v != inputs_.value && inputs_.onChanged) inputs_.onChanged(*v);
    reportInvalid(false);
    text_ = format(*v);
  }
  Q_EMIT changed();
}

void StudioNumberFieldState::revert() {
  typingTimer_.reset();
  if (!dirty_) return;
  dirty_ = false;
  setError(std::nullopt);
  reportInvalid(false);
  // A pause may have applied part of the typing already.
  const double before = valueBeforeTyping_;
  // If 10 was being edited and a pause already applied 12, the owner is sent 10 again; if nothing
  // was applied, no call is made.
  if (before != inputs_.value && inputs_.onChanged) inputs_.onChanged(before);
  text_ = format(before);
  Q_EMIT changed();
}

void StudioNumberFieldState::setFocused(bool focused) {
  if (focused_ == focused) return;
  focused_ = focused;
  if (focused) return;
  if (dirty_) {
    commit();
    return;
  }
  // Shows any value that setValue stored while the field had the focus.
  text_ = format(inputs_.value);
  Q_EMIT changed();
}

void StudioNumberFieldState::applyAdjusted(double v) {
  typingTimer_.reset();
  dirty_ = false;
  setError(std::nullopt);
  text_ = format(v);
  reportInvalid(false);
  if (inputs_.onChanged) inputs_.onChanged(v);
  Q_EMIT changed();
}

void StudioNumberFieldState::handleScroll(double dy, StudioStepKeys keys) {
  if (dy == 0 || !std::isfinite(dy)) return;
  const double direction = dy < 0 ? 1 : -1;
  // Steps start from the visible text, so typing not yet applied counts; unreadable text falls
  // back to the owner's value. Only the sign of dy matters: from 2 with step 0.5, an upward turn
  // gives 2.5, or 4.5 with Alt.
  const double base = readText(text_).value_or(inputs_.value);
  const double v = roundedStep(base + direction * inputs_.parameter.step * multiplier(keys), keys.shift);
  if (v == inputs_.value) return;
  // No timer means this is the first step of a burst. Each further step replaces the timer and so
  // prolongs the same edit.
  if (!wheelTimer_ && inputs_.onEditStart) inputs_.onEditStart();
  wheelTimer_ = timers_->singleShot(kWheelBurstMs, [this] { endWheelBurst(); });
  applyAdjusted(v);
}

void StudioNumberFieldState::endWheelBurst() {
  wheelTimer_.reset();
  if (inputs_.onEditEnd) inputs_.onEditEnd();
}

void StudioNumberFieldState::handleDragStart() {
  dragging_ = true;
  dragStartValue_ = inputs_.value;
  dragDistance_ = 0;
  if (inputs_.onEditStart) inputs_.onEditStart();
  Q_EMIT changed();
}

void StudioNumberFieldState::handleDragUpdate(double dy, StudioStepKeys keys) {
  if (!dragging_ || !std::isfinite(dy)) return;
  // Upward movement has negative dy and must raise the value. Computing from the start value keeps
  // movements too small for a step from being lost to rounding: at six pixels a step, 18 pixels up
  // from 10 with step 1 gives 13, or 10.3 with Shift.
  dragDistance_ -= dy;
  // The multiplier scales the whole distance, so Shift pressed mid-drag
  // rescales the adjustment made so far.
  const double v = roundedStep(
      dragStartValue_ + dragDistance_ / kPixelsPerStep * inputs_.parameter.step * multiplier(keys), keys.shift);
  if (v != inputs_.value) applyAdjusted(v);
}

void StudioNumberFieldState::handleDragEnd() {
  if (!dragging_) return;
  dragging_ = false;
  if (inputs_.onEditEnd) inputs_.onEditEnd();
  Q_EMIT changed();
}

void StudioNumberFieldState::handleSlideStart() {
  if (sliding_) return;
  sliding_ = true;
  if (inputs_.onEditStart) inputs_.onEditStart();
}

void StudioNumberFieldState::handleSlide(double value) {
  if (!std::isfinite(value)) return;
  // Unlike wheel and drag, this neither rounds to the step nor clamps, so the caller must pass a
  // value within the range.
  applyAdjusted(inputs_.parameter.integer ? std::round(value) : value);
}

void StudioNumberFieldState::handleSlideEnd() {
  if (!sliding_) return;
  sliding_ = false;
  if (inputs_.onEditEnd) inputs_.onEditEnd();
}

QString StudioNumberFieldState::labelText() const {
  QString label = QString::fromStdString(inputs_.parameter.label);
  if (!inputs_.parameter.unit) return label;
  return label + QStringLiteral(" (") + QString::fromStdString(*inputs_.parameter.unit) + QStringLiteral(")");
}

QString StudioNumberFieldState::spokenValue(double value) const {
  if (!inputs_.parameter.unit) return format(value);
  return format(value) + QStringLiteral(" ") + QString::fromStdString(*inputs_.parameter.unit);
}

double StudioNumberFieldState::sliderValue() const {
  // An owner's value outside the range puts the slider at the nearest end, 15 in 0 to 10 at 10,
  // without changing the value itself.
  return std::min(std::max(inputs_.value, inputs_.parameter.min), inputs_.parameter.max);
}

}  // namespace carvolane::app
