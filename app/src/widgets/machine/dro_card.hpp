#pragma once

// The digital readout: work, machine and offset positions of each axis, feed
// and spindle telemetry, active pins, and the position commands that do not
// jog (home, unlock, zero, go to work zero).

#include "domain/machine/machine_result.hpp"
#include "widgets/machine/panel_card.hpp"

#include <array>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace carvolane::app::machine_screen {

class DroCard : public PanelCard {
  Q_OBJECT
 public:
  explicit DroCard(machine::MachineController& controller, QWidget* parent = nullptr);

  // The tap on an axis readout (0 X, 1 Y, 2 Z).
  QCoro::Task<> showSingleAxisJogDialog(int axis);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void run(QCoro::Task<machine::MachineStatus> task);

  machine::MachineController& controller_;
  std::array<QWidget*, 3> readouts_{};
  std::array<QLabel*, 3> work_{};
  std::array<QLabel*, 3> editIcons_{};
  std::array<QLabel*, 3> machine_{};
  std::array<QLabel*, 3> offset_{};
  std::array<QPushButton*, 3> zero_{};
  QLabel* feed_ = nullptr;
  QLabel* feedBadge_ = nullptr;
  QLabel* spindle_ = nullptr;
  QLabel* spindleBadge_ = nullptr;
  QLabel* pins_ = nullptr;
  QPushButton* home_ = nullptr;
  QPushButton* unlock_ = nullptr;
  QPushButton* zeroAll_ = nullptr;
  QLabel* tapHint_ = nullptr;
  std::array<QPushButton*, 3> goTo_{};
  bool canMove_ = false;
  // A readout's tap jogs from the shown position, so it needs one.
  bool tappable_ = false;
};

}  // namespace carvolane::app::machine_screen
