#pragma once

// The bar shown while a region of the design is selected: the count of
// selected paths, "Cancel" and "Use as Main SVG".

#include <functional>

#include "widgets/preview/viewport_cards.hpp"

class QLabel;
class QPushButton;

namespace carvolane::app {

class RegionSelectionBar : public ViewportCard {
  Q_OBJECT

 public:
  RegionSelectionBar(std::function<void()> onCancel, std::function<void()> onUse, QWidget* parent = nullptr);
  void setSelectedCount(std::size_t count);
  QLabel* countLabel() const { return count_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* useButton() const { return use_; }

 private:
  QLabel* count_;
  QPushButton* cancel_;
  QPushButton* use_;
};

}  // namespace carvolane::app
