#pragma once

// The spindle-and-coolant card and the live override card.

#include "widgets/machine/panel_card.hpp"

#include <array>
#include <vector>

class QLabel;
class QLineEdit;

namespace carvolane::app::inputs {
class AdaptiveNumericInput;
}
class QPushButton;

namespace carvolane::app::machine_screen {

class AccessoryCard : public PanelCard {
  Q_OBJECT
 public:
  explicit AccessoryCard(machine::MachineController& controller, QWidget* parent = nullptr);

  // An edit of the target field, typed or from the keypad.
  void handleRpmChanged(const QString& text);
  // "-1k" (−1) and "+1k" (+1).
  void updateTargetRpm(int direction);

 private:
  void refresh();

  machine::MachineController& controller_;
  QLabel* runningTag_ = nullptr;
  inputs::AdaptiveNumericInput* rpmInput_ = nullptr;
  QLineEdit* rpm_ = nullptr;
  QLabel* spindleLimit_ = nullptr;
  QPushButton* minus_ = nullptr;
  QPushButton* plus_ = nullptr;
  std::array<QPushButton*, 3> spindle_{};
  std::array<QPushButton*, 2> coolant_{};
  // Why the mist tile is off, shown under the tiles on a build without mist.
  QLabel* mistReason_ = nullptr;
};

class OverrideCard : public PanelCard {
  Q_OBJECT
 public:
  explicit OverrideCard(machine::MachineController& controller, QWidget* parent = nullptr);

 private:
  void refresh();
  QWidget* section(const QString& name, const QString& title, bool spindle);

  machine::MachineController& controller_;
  QLabel* feedBadge_ = nullptr;
  QLabel* spindleBadge_ = nullptr;
  std::vector<QPushButton*> buttons_;
  std::array<QPushButton*, 3> rapid_{};
};

}  // namespace carvolane::app::machine_screen
