/*
 * Shows a count beside two buttons and passes their clicks to callbacks given at construction.
 * setSelectedCount changes the text and the use button together, so that button is enabled only
 * for a count above zero.
 */
#include "widgets/preview/region_selection_bar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "common/number_text.hpp"
#include "widgets/preview/viewport_style.hpp"

namespace carvolane::app {

RegionSelectionBar::RegionSelectionBar(std::function<void()> onCancel, std::function<void()> onUse, QWidget* parent)
    : ViewportCard(parent, 1.0, 12) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 12, 12);
  row->setSpacing(12);
  count_ = new QLabel(this);
  count_->setObjectName("regionSelectionCount");
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setFlat(true);
  use_ = new QPushButton("Use as Main SVG", this);
  use_->setDefault(true);
  row->addWidget(count_);
  row->addStretch(1);
  row->addWidget(cancel_);
  row->addWidget(use_);
  connect(cancel_, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
    // Either callback may be empty, and calling an empty std::function would throw.
    if (onCancel) onCancel();
  });
  connect(use_, &QPushButton::clicked, this, [onUse = std::move(onUse)] {
    if (onUse) onUse();
  });
  // Comes last because it needs the label and button made above; the bar starts with nothing to
  // use.
  setSelectedCount(0);
}

void RegionSelectionBar::setSelectedCount(std::size_t count) {
  // No singular form: "1 paths selected" is the system's own text.
  count_->setText(QString::fromStdString(text::shortest(static_cast<double>(count))) + " paths selected");
  use_->setEnabled(count != 0);
}

}  // namespace carvolane::app
