/*
 * Builds the widgets an inspector panel is made of and moves number fields from one build of the
 * panel to the next. A rebuild runs in a fixed order: studioReplaceContent hands the old content
 * to the pool's collect(), field() is then asked for the fields of the new content, and finish()
 * deletes what was not asked for and gives the focus back. Between these calls the pool is the
 * sole holder of the collected fields, which have no parent widget.
 */
#include "widgets/studio/studio_panel_parts.hpp"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/inputs/input_style.hpp"
#include "widgets/inputs/scroll_wheel_guard.hpp"
#include "widgets/studio/studio_colors.hpp"

namespace carvolane::app {

// Detaches every number field under the content and files it by identity key. The first field
// found with the focus also has its caret and selection noted, to be put back by finish(). Null
// content merely empties the map.
void StudioFieldPool::collect(QWidget* content) {
  kept_.clear();
  if (!content) return;
  QWidget* focus = QApplication::focusWidget();
  // findChildren returns a list made beforehand, so fields can be reparented inside the loop.
  for (StudioNumberField* f : content->findChildren<StudioNumberField*>()) {
    // The focus may sit on a child of the field, such as its line edit, so ancestors count too.
    const bool focused = focus && (focus == f || f->isAncestorOf(focus));
    if (focused && !carried_) {
      carried_ = f;
      QLineEdit* edit = f->lineEdit();
      cursor_ = edit->cursorPosition();
      selectionStart_ = edit->selectionStart();
      selectionLength_ = edit->selectedText().size();
      f->beginCarry();
      // Taken here, once, rather than by the hiding below, which would pass
      // it on to the next field.
      focus->clearFocus();
    }
    // clearFocus() has run by now, so on a second collect() before finish() the carried field is
    // known by its pointer alone.
    Kept k{f, focused || f == carried_};
    // Switched off before hide() and setParent(), so that nothing those calls set off in the field
    // reaches the owner.
    if (const auto live = live_.find(f); live != live_.end()) *live->second = false;
    f->hide();
    f->setParent(nullptr);
    kept_[f->identityKey()] = k;
  }
}

// A kept field takes the parameter and the value from the inputs and nothing else: it goes on
// using the callbacks it was created with. These must therefore stay valid over rebuilds and not
// capture widgets of one particular content.
StudioNumberField* StudioFieldPool::field(StudioNumberFieldInputs inputs, QWidget* parent,
                                          const std::shared_ptr<StudioTimers>& timers) {
  const auto it = kept_.find(inputs.identityKey);
  if (it != kept_.end() && it->second.field) {
    StudioNumberField* f = it->second.field;
    if (it->second.focused) refocus_ = f;
    // Taken out of the map, as finish() deletes whatever is still in it.
    kept_.erase(it);
    if (const auto live = live_.find(f); live != live_.end()) *live->second = true;
    f->setParent(parent);
    f->setParameter(inputs.parameter);
    f->setValue(inputs.value);
    f->show();
    return f;
  }
  // The flag is shared by the four callbacks and live_. A dropped field loses its entry in live_,
  // but its callbacks still hold the flag, which collect() left false, so they stay silent until
  // the field is gone.
  auto live = std::make_shared<bool>(true);
  const auto guard = [live](auto action) {
    return [live, action = std::move(action)](auto... args) {
      // The wrapper is non-empty even around an empty callback, hence the second test.
      if (*live && action) action(args...);
    };
  };
  inputs.onChanged = guard(std::move(inputs.onChanged));
  inputs.onInvalidChanged = guard(std::move(inputs.onInvalidChanged));
  inputs.onEditStart = guard(std::move(inputs.onEditStart));
  inputs.onEditEnd = guard(std::move(inputs.onEditEnd));
  auto* f = new StudioNumberField(std::move(inputs), parent, timers);
  live_[f] = live;
  return f;
}

// To be called once the new content is complete: a field not yet asked for by then is deleted, and
// the focus can only go to a field that is back in the panel.
void StudioFieldPool::finish() {
  for (auto& [key, k] : kept_) {
    if (!k.field) continue;
    live_.erase(k.field.data());
    // The field may be the one whose edit led here.
    k.field->deleteLater();
  }
  kept_.clear();
  if (refocus_ && refocus_ == carried_) {
    QLineEdit* edit = refocus_->lineEdit();
    edit->setFocus(Qt::OtherFocusReason);
    // Either the selection or the caret is restored, since setCursorPosition() would clear a
    // selection. selectionStart_ is -1 when nothing was selected.
    if (selectionLength_ > 0 && selectionStart_ >= 0) {
      edit->setSelection(selectionStart_, selectionLength_);
    } else {
      edit->setCursorPosition(cursor_);
    }
  }
  refocus_ = nullptr;
  // Off the screen the carried field is dropped: its focus is lost for good.
  if (StudioNumberField* f = carried_) {
    carried_ = nullptr;
    // This also reaches a field dropped above, as deleteLater() has not destroyed it yet. It comes
    // after setFocus(), so the carry spans the whole time without focus.
    f->endCarry();
  }
}

QWidget* studioSection(const QString& title, QWidget* parent, std::function<void()> reset) {
  const StudioColors c = studioColors();
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 10, 0, 2);
  column->setSpacing(4);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(title, box);
  label->setObjectName(QStringLiteral("studio-section-title"));
  QFont font = label->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 0.92);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(inputs::css(c.text)));
  row->addWidget(label, 1);
  if (reset) {
    auto* button = new QToolButton(box);
    button->setObjectName(QStringLiteral("studio-section-reset"));
    button->setToolTip(QStringLiteral("Reset to defaults"));
    button->setIcon(box->style()->standardIcon(QStyle::SP_BrowserReload));
    button->setAutoRaise(true);
    // The lambda drops the bool that clicked() sends. With box as context the connection ends when
    // the section is destroyed.
    QObject::connect(button, &QToolButton::clicked, box, [reset = std::move(reset)] { reset(); });
    row->addWidget(button);
  }
  column->addLayout(row);
  column->addWidget(studioRule(box));
  return box;
}

namespace {

// What Tab stops at inside `w`, in its focus chain's order.
QList<QWidget*> tabStops(QWidget* w) {
  QList<QWidget*> out;
  // A bit test: StrongFocus (11) contains TabFocus (1) and counts, ClickFocus (2) does not.
  if (w->focusPolicy() & Qt::TabFocus) out.append(w);
  for (QWidget* c : w->findChildren<QWidget*>())
    if ((c->focusPolicy() & Qt::TabFocus) && !c->isWindow()) out.append(c);
  return out;
}

}  // namespace

QWidget* studioRow(QWidget* left, QWidget* right, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  left->setParent(row);
  layout->addWidget(left, 1);
  if (right) {
    right->setParent(row);
    layout->addWidget(right, 1);
    // Tab follows the row from left to right whichever field was made
    // first (a field kept from the panel before, or the order a call's
    // arguments happened to be built in).
    const QList<QWidget*> before = tabStops(left);
    // With stops a, b on the left and c, d on the right this links b to c and c to d; the order
    // within the left side stays as it is. setTabOrder() needs both widgets in one window, so it
    // has to follow the reparenting.
    if (!before.isEmpty()) {
      QWidget* previous = before.back();
      for (QWidget* next : tabStops(right)) {
        QWidget::setTabOrder(previous, next);
        previous = next;
      }
    }
  }
  return row;
}

QLabel* studioNote(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  // Markup in the text is shown as typed, not rendered.
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(inputs::css(studioColors().mutedText)));
  return label;
}

QWidget* studioRule(QWidget* parent) {
  auto* rule = new QFrame(parent);
  rule->setFrameShape(QFrame::NoFrame);
  rule->setFixedHeight(1);
  rule->setStyleSheet(QStringLiteral("background: %1;").arg(inputs::css(studioColors().fieldBorder)));
  return rule;
}

QVBoxLayout* studioScrollingColumn(QWidget* owner, QBoxLayout* outer) {
  auto* scroll = new QScrollArea(owner);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  // Scrolling down the panel over a field moves the panel, not the value.
  guardScrollWheel(scroll);
  auto* holder = new QWidget(scroll);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(14, 12, 14, 14);
  column->addStretch(1);
  // The holder needs its layout before it is handed over, or QScrollArea would not show it.
  scroll->setWidget(holder);
  return column;
}

QVBoxLayout* studioReplaceContent(QWidget*& content, StudioFieldPool& pool, QVBoxLayout* column, QWidget* owner,
                                  const QString& name) {
  // Must come first: a field still inside the old content would be destroyed along with it.
  pool.collect(content);
  if (content) {
    content->hide();
    content->setParent(nullptr);
    content->deleteLater();
  }
  content = new QWidget(owner);
  content->setObjectName(name);
  // Index 0 keeps the content above the stretch that studioScrollingColumn put in the column.
  column->insertWidget(0, content);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  return col;
}

// Compares the "fieldKey" property, not the identity key the pool files fields by.
StudioNumberField* studioFieldWithKey(const QWidget* content, const QString& key) {
  if (!content) return nullptr;
  for (StudioNumberField* f : content->findChildren<StudioNumberField*>())
    if (f->property("fieldKey").toString() == key) return f;
  return nullptr;
}

}  // namespace carvolane::app
