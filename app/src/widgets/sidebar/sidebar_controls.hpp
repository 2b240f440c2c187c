#pragma once

// The few controls every sidebar card is built from. They hold no document
// data: each shows what its owner sets and reports the user's edits through
// the owner's callbacks; only edits by the user call back, never the owner's
// own updates, so a card can re-read the document without feedback loops.
//
// The text box, the choice box and the help pop-up come from one small seam
// (sidebar_inputs.hpp) so the shared adaptive inputs can replace them later.

#include <QFrame>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QCheckBox;
class QComboBox;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;
class QGridLayout;
class QAbstractButton;

namespace carvolane::app::sidebar {

// One option of a segmented control, a chip grid or a dropdown; enumerations
// pass their values as int.
struct SidebarChoice {
  int value = 0;
  QString label;
  QIcon icon;
};

// The collapsible frame of a card: a bold title, an arrow, and a one-line
// summary shown only while collapsed. Reopening a card starts its value-mode
// fields afresh from their values, as if they were made anew.
class SidebarCard : public QFrame {
 public:
  SidebarCard(const QString& title, bool initiallyExpanded, QWidget* parent = nullptr);

  QVBoxLayout* contentLayout() const { return contentLayout_; }
  QWidget* content() const { return content_; }
  void setSummary(const QString& summary);
  QString summary() const { return summary_; }
  // The summary as shown: empty while open.
  QString shownSummary() const;
  bool isExpanded() const { return expanded_; }
  // What a tap on the header does.
  void toggle();
  QString title() const;
  void setTitle(const QString& title);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyExpanded();

  QToolButton* header_ = nullptr;
  QLabel* summaryLabel_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* contentLayout_ = nullptr;
  QString summary_;
  bool expanded_ = false;
};

struct FieldOptions {
  QString label;
  QString suffix;   // unit; the caption reads "label (suffix)"
  QString tooltip;  // help text; empty for none
  bool allowSign = false;
  bool allowDecimal = true;
  // Decimals shown at most: a rate given to the hundred-thousandth reads as
  // the few digits a user would type.
  int decimals = 4;
};

// A number entered as text. Text mode: the owner reads and sets the text and
// hears every user edit through onChanged. Value mode (setValueRange or
// setValue called): the field keeps its own text in step with the value it
// is given and reports each edit as pending or as a valid number.
class SidebarField : public QWidget {
 public:
  explicit SidebarField(const FieldOptions& options, QWidget* parent = nullptr);

  // ---- Both modes ----
  QString text() const;
  QLineEdit* editor() const { return edit_; }
  bool hasInputFocus() const;
  void setErrorText(const std::optional<QString>& error);
  std::optional<QString> errorText() const { return error_; }
  // A control placed inside the field at its trailing end.
  void setSuffixWidget(QWidget* widget);
  QString caption() const;
  std::function<void(const QString&)> onSubmitted;

  // ---- Text mode ----
  // The owner's own change: onChanged is not called.
  void setText(const QString& text);
  std::function<void()> onChanged;

  // ---- Value mode ----
  void setValueRange(double min, double max);
  // A rebuild with this value: re-syncs the text by the value-mode rule.
  void setValue(std::optional<double> value);
  std::optional<double> value() const { return value_; }
  // Starts over from the value, as a newly made field would.
  void resetFromValue();
  bool isValueMode() const { return valueMode_; }
  std::function<void(double)> onValueChanged;
  std::function<void(bool)> onPendingChanged;

  // Simulates the user typing `text` (tests and the keypad seam).
  void typeText(const QString& text);

 private:
  void onUserEdit();

  QLabel* caption_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QHBoxLayout* editRow_ = nullptr;
  int suffixCount_ = 0;
  QLabel* errorLabel_ = nullptr;
  std::optional<QString> error_;
  QString label_;
  int decimals_ = 4;
  bool valueMode_ = false;
  bool valueSet_ = false;
  std::optional<double> value_;
  double min_ = -std::numeric_limits<double>::infinity();
  double max_ = std::numeric_limits<double>::infinity();
};

// One row of segments, each as wide as its label asks (equal for equal
// labels); a tap on another segment calls onChanged.
class SidebarSegmentedControl : public QWidget {
 public:
  SidebarSegmentedControl(const std::vector<SidebarChoice>& choices, bool filled, QWidget* parent = nullptr);
  // No segment is marked for a value outside the choices.
  void setValue(int value);
  int value() const { return value_; }
  QAbstractButton* button(int value) const;
  std::function<void(int)> onChanged;

 private:
  void restyle();
  std::vector<SidebarChoice> choices_;
  std::vector<QAbstractButton*> buttons_;
  bool filled_ = false;
  int value_ = std::numeric_limits<int>::min();
};

// Chips in rows of three, icon above label.
class SidebarChoiceGrid : public QWidget {
 public:
  SidebarChoiceGrid(const std::vector<SidebarChoice>& choices, QWidget* parent = nullptr);
  void setValue(int value);
  int value() const { return value_; }
  QAbstractButton* button(int value) const;
  std::function<void(int)> onChanged;

 private:
  void restyle();
  std::vector<SidebarChoice> choices_;
  std::vector<QAbstractButton*> buttons_;
  int value_ = std::numeric_limits<int>::min();
};

// A labelled choice among enumeration values.
class SidebarDropdownField : public QWidget {
 public:
  SidebarDropdownField(const QString& label, const std::vector<SidebarChoice>& items, const QString& tooltip = {},
                       QWidget* parent = nullptr);
  void setItems(const std::vector<SidebarChoice>& items);
  void setValue(std::optional<int> value);
  std::optional<int> value() const;
  QComboBox* comboBox() const { return combo_; }
  const std::vector<SidebarChoice>& items() const { return items_; }
  // The user's pick (as if chosen from the menu).
  void choose(int value);
  std::function<void(std::optional<int>)> onChanged;

 private:
  QComboBox* combo_ = nullptr;
  std::vector<SidebarChoice> items_;
};

// A small heading with its help pop-up.
class SidebarSectionHeader : public QWidget {
 public:
  SidebarSectionHeader(const QString& title, const QString& info, QWidget* parent = nullptr);
};

// The heading above a control.
class SidebarLabeledSection : public QWidget {
 public:
  SidebarLabeledSection(const QString& title, const QString& info, QWidget* child, QWidget* parent = nullptr);
};

// A caption (with optional subtitle and help) and a switch at its end.
class SidebarSwitchRow : public QWidget {
 public:
  SidebarSwitchRow(const QString& caption, const QString& subtitle, const QString& info = {},
                   QWidget* parent = nullptr);
  void setChecked(bool checked);
  bool isChecked() const;
  void setSubtitle(const QString& subtitle);
  QCheckBox* box() const { return box_; }
  std::function<void(bool)> onToggled;

 private:
  QCheckBox* box_ = nullptr;
  QLabel* subtitle_ = nullptr;
};

// Two widgets side by side with equal widths, or one above the other when
// the row is too narrow for both at their minimum width.
QWidget* sidebarRow(QWidget* left, QWidget* right, QWidget* parent = nullptr);

}  // namespace carvolane::app::sidebar
