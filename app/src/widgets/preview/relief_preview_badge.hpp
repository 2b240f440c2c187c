#pragma once

// The small translucent card that marks a relief design preview.

#include "widgets/preview/viewport_cards.hpp"

namespace carvolane::app {

class ReliefPreviewBadge : public ViewportCard {
  Q_OBJECT

 public:
  explicit ReliefPreviewBadge(QWidget* parent = nullptr);
};

}  // namespace carvolane::app
