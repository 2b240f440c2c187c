#pragma once

// The hint shown in the rendered view before anything has been cut, with a
// generate button when the dashboard can generate.

#include <functional>

#include <QPointer>

#include "widgets/preview/viewport_cards.hpp"

class QLabel;
class QPushButton;

namespace carvolane::app {

class GenerationController;

class RenderEmptyHint : public ViewportCard {
  Q_OBJECT

 public:
  // `generation` may be null (the button then never shows "Generating…").
  RenderEmptyHint(GenerationController* generation, QWidget* parent = nullptr);
  // Null removes the button.
  void setOnGenerate(std::function<void()> onGenerate);
  QPushButton* button() const { return button_; }
  QLabel* titleLabel() const { return title_; }

 private:
  void refresh();

  QPointer<GenerationController> generation_;
  std::function<void()> onGenerate_;
  QLabel* title_;
  QPushButton* button_;
};

}  // namespace carvolane::app
