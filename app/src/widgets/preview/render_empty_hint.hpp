#pragma once

// The hint shown in the rendered view before anything has been cut, with a
// generate button when the dashboard can generate.

#include <functional>
#include <optional>

#include <QString>

#include "widgets/preview/viewport_cards.hpp"

class QLabel;
class QPushButton;

namespace carvolane::app {

class GenerationController;

class RenderEmptyHint : public ViewportCard {
  Q_OBJECT

 public:
  RenderEmptyHint(GenerationController& generation, QWidget* parent = nullptr);
  // Null removes the button.
  void setOnGenerate(std::function<void()> onGenerate);
  // An opened program that gave nothing to draw: the hint says why its
  // reading stopped instead of offering to generate. None: the usual hint.
  void setProgramStop(const std::optional<QString>& reason);
  QLabel* textLabel() const { return text_; }
  QPushButton* button() const { return button_; }
  QLabel* titleLabel() const { return title_; }

 private:
  void refresh();

  GenerationController& generation_;
  std::function<void()> onGenerate_;
  QLabel* title_;
  QLabel* text_;
  QPushButton* button_;
  std::optional<QString> programStop_;
};

}  // namespace carvolane::app
