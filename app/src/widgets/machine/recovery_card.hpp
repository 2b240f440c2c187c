#pragma once

// Outside a job, says what the controller needs (an alarm, a held motion, an
// open door, a reset) and offers exactly the actions that get it back.

#include "widgets/machine/panel_card.hpp"

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QHBoxLayout;

namespace carvolane::app::machine_screen {

class RecoveryCard : public PanelCard {
  Q_OBJECT
 public:
  explicit RecoveryCard(machine::MachineController& controller, QWidget* parent = nullptr);

  QCoro::Task<> run(RecoveryAction action);

 private:
  void refresh();

  machine::MachineController& controller_;
  QLabel* alarmTitle_ = nullptr;
  QLabel* alarmDetail_ = nullptr;
  QLabel* rehome_ = nullptr;
  QLabel* sentence_ = nullptr;
  QHBoxLayout* buttons_ = nullptr;
  std::vector<RecoveryButton> shown_;
  std::vector<QPushButton*> buttonWidgets_;
};

}  // namespace carvolane::app::machine_screen
