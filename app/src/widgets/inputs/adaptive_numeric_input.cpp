/*
 * Ties a line edit to a floating numpad that edits it. An event filter on the field turns focus
 * changes, taps and Enter into opening and closing the panel, and the same filter on the field's
 * ancestors moves the panel along. A key press reads the field's text and selection through
 * current, passes them to a numpad function and writes the result back through setValue, which
 * emits edited. A non-null numpad_ is what "open" means throughout, and each opening builds a new
 * panel.
 */
#include "widgets/inputs/adaptive_numeric_input.hpp"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "widgets/inputs/input_style.hpp"
#include "widgets/inputs/themed_style.hpp"

namespace carvolane::app::inputs {

namespace {

enum class KeyStyle { plain, primary, secondary };

// The digit keys' texts: what a key inserts is what it shows.
const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// The first control point lies above 1 (y is 1.56), so the curve rises past its end value before
// settling on it.
QEasingCurve overshootCurve() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.34, 1.56), QPointF(0.64, 1.0), QPointF(1.0, 1.0));
  return curve;
}

QString keyStyleSheet(KeyStyle style, const InputColors& c) {
  QColor fill = c.plainKey;
  QColor ink = c.text;
  if (style == KeyStyle::primary) {
    fill = c.primary;
    ink = c.onPrimary;
  } else if (style == KeyStyle::secondary) {
    fill = c.secondaryKey;
    ink = c.mutedText;
  }
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; }"
             "QPushButton:pressed { background: %4; }"
             "QPushButton:disabled { color: %5; background: %6; }")
      .arg(css(fill), css(ink), css(style == KeyStyle::primary ? c.primary : c.border), css(fill.darker(115)),
           css(tint(c.mutedText, 110)), css(tint(fill, 120)));
}

QPushButton* makeKey(const QString& label, const QString& name, KeyStyle style) {
  auto* key = new QPushButton(label);
  key->setObjectName(QStringLiteral("tablet-numpad-") + name);
  key->setFocusPolicy(Qt::NoFocus);  // the field keeps the focus while keys are pressed
  key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setThemedStyleSheet(key, [style](const InputColors& c) { return keyStyleSheet(style, c); });
  QFont font = key->font();
  // One-character labels such as the digits get the large size; the words "Clear" and "Done" get
  // the small one so they fit the same key.
  font.setPixelSize(label.size() == 1 ? 22 : 14);
  font.setBold(style == KeyStyle::primary);
  key->setFont(font);
  return key;
}

}  // namespace

// ---- AdaptiveNumericInput ----

AdaptiveNumericInput::AdaptiveNumericInput(QLineEdit* field, NumericKeyboard keyboard, QWidget* parent)
    : QWidget(parent), field_(field), keyboard_(keyboard) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(field_);
  // No on-screen keyboard of the platform: the numpad is the touch entry.
  field_->setInputMethodHints(field_->inputMethodHints() | Qt::ImhFormattedNumbersOnly | Qt::ImhNoPredictiveText);
  // The line edit is used as it is, without a subclass, so its focus, key and mouse events are
  // seen through this filter.
  field_->installEventFilter(this);
  // The watcher is switched on by the field's FocusIn and off by its FocusOut. A press outside the
  // field and the panel closes the numpad and clears the focus.
  outside_ = new OutsidePressWatcher([this](QObject* target) { return insideGroup(target); },
                                     [this] { hideNumpad(true); }, this);
}

AdaptiveNumericInput::~AdaptiveNumericInput() {
  // The field and the watcher go with this widget's children, after this
  // body: nothing of them may call back into a half-destroyed input.
  outside_->setActive(false);
  field_->removeEventFilter(this);
  // The panel is a child of the window, not of this widget, so it would otherwise stay behind.
  if (numpad_) numpad_->deleteLater();
  for (const QPointer<QWidget>& w : followed_) {
    if (w) w->removeEventFilter(this);
  }
}

void AdaptiveNumericInput::setKeyboard(NumericKeyboard keyboard) {
  keyboard_ = keyboard;
  // An open panel is updated in place, its keys found by the object names makeKey gave them. A
  // closed one needs nothing, since the next panel reads keyboard_ when it is built.
  if (numpad_) {
    if (auto* sign = numpad_->findChild<QPushButton*>(QStringLiteral("tablet-numpad-sign"))) {
      sign->setEnabled(keyboard_.signKey);
    }
    if (auto* point = numpad_->findChild<QPushButton*>(QStringLiteral("tablet-numpad-decimal"))) {
      point->setEnabled(keyboard_.decimalKey);
    }
  }
}

void AdaptiveNumericInput::setInputEnabled(bool enabled) {
  const bool wasEnabled = enabled_;
  enabled_ = enabled;
  // Acts only on the change from on to off. Enabling a field that already has the focus does not
  // open the numpad; a tap or a new focus does.
  if (wasEnabled && !enabled) hideNumpad(true);
}

void AdaptiveNumericInput::setCarried(bool carried) {
  if (carried_ == carried) return;
  carried_ = carried;
  if (carried) return;
  // The FocusIn and FocusOut handlers did nothing during the carry, so the end state is settled
  // here. Without the focus, this does what FocusOut would have done.
  if (!field_->hasFocus()) {
    outside_->setActive(false);
    hideNumpad(false);
    return;
  }
  followParents();
  placeNumpad();
}

void AdaptiveNumericInput::followParents() {
  // The old parents are released first; otherwise an ancestor the field has left would go on
  // triggering placeNumpad.
  for (const QPointer<QWidget>& w : followed_) {
    if (w) w->removeEventFilter(this);
  }
  followed_.clear();
  if (!numpad_) return;
  QWidget* overlay = field_->window();
  if (overlay != overlay_) {
    // Another window: the numpad cannot follow; it opens anew on a tap.
    hideNumpad(false);
    return;
  }
  // The walk includes the window itself, because its resizing changes the room the panel is placed
  // in.
  for (QWidget* w = field_->parentWidget(); w; w = w->parentWidget()) {
    w->installEventFilter(this);
    followed_.emplace_back(w);
    if (w == overlay) break;
  }
}

// Returns false on every path, so the watched widgets still receive their events; Enter, for
// example, also reaches the line edit.
bool AdaptiveNumericInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_) {
    switch (event->type()) {
      case QEvent::FocusIn:
        if (carried_) break;
        outside_->setActive(true);
        openNumpad();
        break;
      case QEvent::FocusOut:
        if (carried_) break;
        outside_->setActive(false);
        hideNumpad(false);
        break;
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter commits the value; the numpad would only cover what follows.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) hideNumpad(false);
        break;
      }
      case QEvent::MouseButtonPress:
        // A tap on a focused field whose numpad was closed opens it again.
        if (field_->hasFocus()) openNumpad();
        break;
      case QEvent::Move:
      case QEvent::Resize: placeNumpad(); break;
      default: break;
    }
    return false;
  }
  if (numpad_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    placeNumpad();
    return false;
  }
  return false;
}

bool AdaptiveNumericInput::insideGroup(QObject* target) const {
  // The panel needs its own test because it hangs under the window and is no descendant of the
  // field.
  return isWithin(target, field_) || (numpad_ && isWithin(target, numpad_.data()));
}

void AdaptiveNumericInput::openNumpad() {
  // Both the focus and the tap paths end here, so this one check covers a disabled input and a
  // second opening.
  if (!enabled_ || numpad_) return;
  QWidget* overlay = field_->window();
  overlay_ = overlay;
  for (QWidget* w = field_->parentWidget(); w; w = w->parentWidget()) {
    w->installEventFilter(this);
    followed_.emplace_back(w);
    if (w == overlay) break;
  }
  // numpad_ has to be set before placeNumpad, which returns early without it. Placing before
  // showing gives the panel its starting geometry, so it does not flash up elsewhere.
  numpad_ = new TabletNumpad(*this, overlay);
  placeNumpad();
  numpad_->raise();
  numpad_->show();
  // After the press that gave the focus has placed its caret, so the first
  // key replaces the whole value.
  QTimer::singleShot(0, field_, [field = QPointer<QLineEdit>(field_), numpad = numpad_] {
    if (field && numpad) field->selectAll();
  });
  // Selects at once as well, so a key pressed before the timer fires already replaces the value.
  field_->selectAll();
}

void AdaptiveNumericInput::placeNumpad() {
  if (!numpad_ || !overlay_) return;
  QRect fieldRect(field_->mapTo(overlay_, QPoint(0, 0)), field_->size());
  // mapTo needs its target to be an ancestor, so an anchor outside this window is ignored and the
  // field's own rectangle is used.
  if (numpadAnchor_ && overlay_->isAncestorOf(numpadAnchor_)) {
    const QRect anchor(numpadAnchor_->mapTo(overlay_, QPoint(0, 0)), numpadAnchor_->size());
    // Takes left and width from the field, top and height from the anchor. A field at (20, 100)
    // sized 200 by 30 with an anchor at top 300, height 40, gives (20, 300) sized 200 by 40.
    fieldRect = QRect(fieldRect.left(), anchor.top(), fieldRect.width(), anchor.height());
  }
  const QPoint corner = numpad::place(fieldRect, overlay_->size());
  // Opening and later moves share this call; enter decides whether to animate.
  numpad_->enter(QRect(corner, QSize(numpad::kWidth, numpad::kHeight)));
}

// With unfocus false the field keeps whatever focus it has, as after Enter. Calling this with no
// panel open is harmless, and the focus paths do so.
void AdaptiveNumericInput::hideNumpad(bool unfocus) {
  for (const QPointer<QWidget>& w : followed_) {
    if (w) w->removeEventFilter(this);
  }
  followed_.clear();
  if (numpad_) {
    TabletNumpad* panel = numpad_;
    // Cleared before anything else happens to the panel: clearFocus below sends a FocusOut that
    // calls hideNumpad again, and that nested call must find nothing left to close.
    numpad_ = nullptr;
    panel->hide();
    // Deletion is deferred because the call may come from the clicked signal of "Done", a child of
    // this panel that is still running its handler.
    panel->deleteLater();
  }
  if (unfocus && field_->hasFocus()) field_->clearFocus();
}

NumpadText AdaptiveNumericInput::current() const {
  // Without a selection, start and end are both the caret: a caret after the 2 in "12.5" gives 2
  // and 2.
  NumpadText value{field_->text(), field_->cursorPosition(), field_->cursorPosition()};
  if (field_->hasSelectedText()) {
    value.selectionStart = field_->selectionStart();
    value.selectionEnd = field_->selectionEnd();
  }
  return value;
}

void AdaptiveNumericInput::setValue(const NumpadText& value) {
  const NumpadText before = current();
  // A press that changes neither text nor selection stops here and emits nothing.
  if (value == before) return;
  // setText moves the caret to the end and drops the selection, so both are restored after it. It
  // raises textChanged but not textEdited.
  field_->setText(value.text);
  if (value.selectionStart == value.selectionEnd) {
    field_->setCursorPosition(value.selectionEnd);
  } else {
    // setSelection wants a length, not an end: a selection from 1 to 3 becomes start 1, length 2.
    field_->setSelection(value.selectionStart, value.selectionEnd - value.selectionStart);
  }
  Q_EMIT edited(value.text);
}

void AdaptiveNumericInput::pressDigit(int digit) {
  // The digit indexes kDigits, and this method is public, so the range is checked here.
  if (digit < 0 || digit > 9) return;
  setValue(numpad::insert(current(), QLatin1String(kDigits[digit])));
}
void AdaptiveNumericInput::pressDecimal() { setValue(numpad::insertDecimal(current(), keyboard_.decimalKey)); }
void AdaptiveNumericInput::pressSign() { setValue(numpad::toggleSign(current(), keyboard_.signKey)); }
void AdaptiveNumericInput::pressBackspace() { setValue(numpad::backspace(current())); }
void AdaptiveNumericInput::pressClear() { setValue(numpad::clear(current())); }
void AdaptiveNumericInput::pressDone() { hideNumpad(true); }

// ---- TabletNumpad ----

TabletNumpad::TabletNumpad(AdaptiveNumericInput& owner, QWidget* overlay) : QWidget(overlay) {
  setObjectName(QStringLiteral("tablet-numpad-panel"));
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_StyledBackground, false);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setSpacing(6);
  for (int digit = 1; digit <= 9; ++digit) {
    // Integer division puts 7 to 9 on top: digit 1 lands in row 2, column 0; digit 5 in row 1,
    // column 1; digit 9 in row 0, column 2.
    const int row = 2 - (digit - 1) / 3;
    const int column = (digit - 1) % 3;
    QPushButton* key = makeKey(QLatin1String(kDigits[digit]), QLatin1String(kDigits[digit]), KeyStyle::plain);
    // With the owner as context object the connection ends when the owner is destroyed, which
    // matters because the panel is only deleted later.
    connect(key, &QPushButton::clicked, &owner, [&owner, digit] { owner.pressDigit(digit); });
    grid->addWidget(key, row, column);
  }
  QPushButton* sign = makeKey(QStringLiteral("\u00b1"), QStringLiteral("sign"), KeyStyle::plain);
  sign->setEnabled(owner.keyboard().signKey);
  connect(sign, &QPushButton::clicked, &owner, &AdaptiveNumericInput::pressSign);
  grid->addWidget(sign, 3, 0);
  QPushButton* zero = makeKey(QLatin1String(kDigits[0]), QLatin1String(kDigits[0]), KeyStyle::plain);
  connect(zero, &QPushButton::clicked, &owner, [&owner] { owner.pressDigit(0); });
  grid->addWidget(zero, 3, 1);
  QPushButton* point = makeKey(QStringLiteral("."), QStringLiteral("decimal"), KeyStyle::plain);
  point->setEnabled(owner.keyboard().decimalKey);
  connect(point, &QPushButton::clicked, &owner, &AdaptiveNumericInput::pressDecimal);
  grid->addWidget(point, 3, 2);
  QPushButton* clear = makeKey(QStringLiteral("Clear"), QStringLiteral("clear"), KeyStyle::secondary);
  connect(clear, &QPushButton::clicked, &owner, &AdaptiveNumericInput::pressClear);
  grid->addWidget(clear, 4, 0);
  QPushButton* back = makeKey(QStringLiteral("\u232b"), QStringLiteral("backspace"), KeyStyle::secondary);
  back->setAccessibleName(QStringLiteral("Backspace"));
  back->setToolTip(QStringLiteral("Backspace"));
  connect(back, &QPushButton::clicked, &owner, &AdaptiveNumericInput::pressBackspace);
  grid->addWidget(back, 4, 1);
  QPushButton* done = makeKey(QStringLiteral("Done"), QStringLiteral("done"), KeyStyle::primary);
  connect(done, &QPushButton::clicked, &owner, &AdaptiveNumericInput::pressDone);
  grid->addWidget(done, 4, 2);
  // Equal stretch on rows and columns, together with the keys' expanding size policy, gives all
  // keys the same share of the panel.
  for (int row = 0; row < 5; ++row) grid->setRowStretch(row, 1);
  for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
}

// The first call starts the entry. A later one jumps straight to the new rectangle, unless the
// entry is still running: then only target_ changes, and the next step picks it up. Under reduced
// motion no entry is ever created, so each call simply sets the geometry.
void TabletNumpad::enter(const QRect& target) {
  const bool first = target_.isNull();
  target_ = target;
  if (!first || reducedMotion()) {
    // A move of an open numpad (the window resized) takes no second entry.
    if (!entry_ || entry_->state() != QAbstractAnimation::Running) {
      setGeometry(target_);
      return;
    }
  }
  if (entry_) return;
  auto* effect = new QGraphicsOpacityEffect(this);
  effect->setOpacity(0.0);
  setGraphicsEffect(effect);
  entry_ = new QVariantAnimation(this);
  entry_->setDuration(150);
  entry_->setStartValue(0.0);
  entry_->setEndValue(1.0);
  const QEasingCurve fade(QEasingCurve::OutCubic);
  const QEasingCurve grow = overshootCurve();
  // Reads target_ at each step instead of capturing it, so a panel moved during its entry ends up
  // in the right place. A width of 252 starts at 239.4 and grows about the centre, briefly passing
  // 252 where the curve exceeds 1.
  auto step = [this, effect, fade, grow](const QVariant& v) {
    const double t = v.toDouble();
    effect->setOpacity(fade.valueForProgress(t));
    const double scale = 0.95 + 0.05 * grow.valueForProgress(t);
    const QPointF centre = QRectF(target_).center();
    const QSizeF size(target_.width() * scale, target_.height() * scale);
    setGeometry(
        QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()).toRect());
  };
  connect(entry_, &QVariantAnimation::valueChanged, this, step);
  connect(entry_, &QVariantAnimation::finished, this, [this] {
    // Removing the effect deletes it, so later repaints no longer go through it; step, which holds
    // a plain pointer to it, has run for the last time.
    setGraphicsEffect(nullptr);
    setGeometry(target_);
  });
  // Applied before the start so that the first visible frame is already transparent and small.
  step(0.0);
  entry_->start();
}

void TabletNumpad::paintEvent(QPaintEvent*) {
  const InputColors c = inputColors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The inset of 1.5 matches the growth of the widest shadow, 3 times 0.5.
  const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  // A soft shadow under a raised card.
  for (int i = 3; i >= 1; --i) {
    QColor shade(0, 0, 0, c.dark ? 40 : 18);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawRoundedRect(box.adjusted(-i * 0.5, -i * 0.5 + 1, i * 0.5, i * 0.5 + 1), 14, 14);
  }
  p.setBrush(c.raised);
  p.setPen(QPen(c.border, 1));
  p.drawRoundedRect(box, 14, 14);
}

}  // namespace carvolane::app::inputs
