#pragma once

// The one place the console makes a labelled choice field. A plain combo box
// for now; the shared adaptive dropdown replaces it here and nowhere else.

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QComboBox;

namespace carvolane::app {

struct ChoiceEntry {
  int value = 0;
  QString label;
};

// `onChosen` runs with the entry's value when the user picks one; the field
// never calls it for the value it was built with.
QWidget* makeChoiceField(const QString& label, const QIcon& leadingIcon, const std::vector<ChoiceEntry>& entries,
                         int value, std::function<void(int)> onChosen, QWidget* parent);

// The combo box inside a field made above (tests pick entries through it).
QComboBox* choiceFieldBox(QWidget* field);

}  // namespace carvolane::app
