/*
 * Builds a caption above a combo box whose items carry integer values, and finds that box again by
 * its object name.
 */
#include "widgets/gcode_viewer/choice_field.hpp"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace carvolane::app {

QWidget* makeChoiceField(const QString& label, const QIcon& leadingIcon, const std::vector<ChoiceEntry>& entries,
                         int value, std::function<void(int)> onChosen, QWidget* parent) {
  auto* field = new QWidget(parent);
  field->setObjectName(QStringLiteral("choiceField"));
  auto* layout = new QVBoxLayout(field);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* caption = new QLabel(label, field);
  caption->setStyleSheet(QStringLiteral("font-size: 11px; color: palette(mid);"));
  layout->addWidget(caption);
  auto* box = new QComboBox(field);
  box->setObjectName(QStringLiteral("choiceBox"));
  // Stays -1, which shows no selection, when no entry has the value. The last match wins: values
  // 5, 7, 7 with 7 asked for select index 2.
  int current = -1;
  for (const ChoiceEntry& entry : entries) {
    box->addItem(leadingIcon, entry.label, entry.value);
    if (entry.value == value) current = box->count() - 1;
  }
  box->setCurrentIndex(current);
  layout->addWidget(box);
  // The activated signal comes from user interaction only, so setting the index in code does not
  // call back. Picking the current entry again does.
  QObject::connect(box, &QComboBox::activated, field, [box, chosen = std::move(onChosen)](int index) {
    if (index < 0 || !chosen) return;
    chosen(box->itemData(index).toInt());
  });
  return field;
}

QComboBox* choiceFieldBox(QWidget* field) {
  return field ? field->findChild<QComboBox*>(QStringLiteral("choiceBox")) : nullptr;
}

}  // namespace carvolane::app
