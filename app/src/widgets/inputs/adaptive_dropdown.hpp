#pragma once

// The choice field of every settings screen: shows the chosen entry's label
// and opens a menu of all entries below it. Values are QVariants, so one
// control serves text, whole numbers, reals and enumerations alike (any type
// with operator==).
//
//   auto* units = new AdaptiveDropdown({{QVariant(1.0), "Millimetres"}, {QVariant(25.4), "Inches"}});
//   units->setLabel("Drawing units");
//   units->setValue(QVariant(1.0));
//   connect(units, &AdaptiveDropdown::selected, ...);
//
// The menu never filters: it lists every entry and highlights one by the rule
// of highlightedEntry() each time it opens.

#include <optional>
#include <vector>

#include <QString>
#include <QVariant>
#include <QWidget>

class QComboBox;
class QLabel;

namespace carvolane::app::inputs {

struct DropdownEntry {
  QVariant value;
  QString label;
  bool enabled = true;
};

// The entry the open menu highlights: the first entry equal to the chosen
// value, whatever the query; else none for an empty query; else the first
// label equal to the query ignoring case; else the first label containing it
// ignoring case; else none.
std::optional<int> highlightedEntry(const std::vector<DropdownEntry>& entries, const QVariant& chosen,
                                    const QString& query);

class AdaptiveDropdown : public QWidget {
  Q_OBJECT

 public:
  explicit AdaptiveDropdown(std::vector<DropdownEntry> entries, QWidget* parent = nullptr);

  void setEntries(std::vector<DropdownEntry> entries);
  const std::vector<DropdownEntry>& entries() const { return entries_; }

  // The caller's value. A value equal to the previous one leaves the user's
  // later choice alone; a different one replaces it. Invalid = nothing chosen.
  void setValue(const QVariant& value);
  // What the field holds now: the caller's value or the user's last choice.
  QVariant chosenValue() const { return chosen_; }

  void setLabel(const QString& label);        // floats above the field
  void setHintText(const QString& hint);      // while nothing is chosen
  void setHelperText(const QString& helper);  // a line under the field
  void setInputEnabled(bool enabled);
  // A fixed width; without one the field stretches to its parent's width.
  void setFieldWidth(std::optional<int> width);
  void setMenuHeight(std::optional<int> height);
  void setDense(bool dense);

  // The text of the field: the chosen entry's label, or empty.
  QString fieldText() const;
  // Opens the menu as a press on the field does.
  void openMenu();
  bool isMenuOpen() const;
  // The entry highlighted in the open menu, or none.
  std::optional<int> menuHighlight() const;
  QComboBox* box() const;

 Q_SIGNALS:
  // After the user chose an entry and the field shows it.
  void selected(const QVariant& value);

 private:
  void refill();
  void showChosen();
  void restyle();

  std::vector<DropdownEntry> entries_;
  QVariant configured_;
  QVariant chosen_;
  bool dense_ = false;
  QLabel* label_ = nullptr;
  QLabel* helper_ = nullptr;
  QComboBox* box_ = nullptr;
};

}  // namespace carvolane::app::inputs
