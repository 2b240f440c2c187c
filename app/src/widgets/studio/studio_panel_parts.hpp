#pragma once

// Pieces shared by the two inspectors: section headings, rows of fields, and
// the pool that carries a number field over a rebuild when its identity key
// is unchanged, so typed text and focus survive the session's notifications.

#include <functional>
#include <map>
#include <memory>

#include <QPointer>
#include <QString>

#include "widgets/studio/studio_number_field.hpp"

class QBoxLayout;
class QLabel;
class QLayout;
class QVBoxLayout;
class QWidget;

namespace carvolane::app {

// Lives as long as its inspector. The focused field is carried over without
// losing its typing, caret or keypad. A field leaving the panel can still
// report (its text is committed when it loses focus on the way out); its
// callbacks are switched off while it is out, so a dropped field marks
// nothing. Fields no longer shown are deleted later, never inside an event
// of their own.
class StudioFieldPool {
 public:
  // Takes the fields of the content about to be dropped.
  void collect(QWidget* content);
  // The kept field for the key with the value passed on, else a new one.
  StudioNumberField* field(StudioNumberFieldInputs inputs, QWidget* parent,
                           const std::shared_ptr<StudioTimers>& timers);
  // Restores the focus a kept field had; drops the rest.
  void finish();

 private:
  struct Kept {
    QPointer<StudioNumberField> field;
    bool focused = false;
  };
  std::map<QString, Kept> kept_;
  std::map<StudioNumberField*, std::shared_ptr<bool>> live_;
  // The focused field, carried with its caret and selection.
  QPointer<StudioNumberField> carried_;
  QPointer<StudioNumberField> refocus_;
  int cursor_ = 0;
  int selectionStart_ = -1;
  int selectionLength_ = 0;
};

// A small bold title followed by a rule; a reset button when reset is given.
QWidget* studioSection(const QString& title, QWidget* parent, std::function<void()> reset = {});
// Two widgets side by side in equal widths, or one spanning the row.
QWidget* studioRow(QWidget* left, QWidget* right, QWidget* parent);
QLabel* studioNote(const QString& text, QWidget* parent);
// A thin horizontal line.
QWidget* studioRule(QWidget* parent);
// A vertically scrolling column filling `outer`, its rows kept above a
// stretch; the inspectors rebuild their content into it.
QVBoxLayout* studioScrollingColumn(QWidget* owner, QBoxLayout* outer);
// Drops an inspector's old content (handing its fields to `pool`) and puts a
// new, empty one named `name` at the top of `column`; its column comes back.
// The old content is deleted later: one of its controls may be the one whose
// signal led here (a dropdown's choice).
QVBoxLayout* studioReplaceContent(QWidget*& content, StudioFieldPool& pool, QVBoxLayout* column, QWidget* owner,
                                  const QString& name);
// The number field of `content` whose key is `key`, if it shows one.
StudioNumberField* studioFieldWithKey(const QWidget* content, const QString& key);

}  // namespace carvolane::app
