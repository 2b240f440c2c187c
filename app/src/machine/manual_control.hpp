#pragma once

// The machine screen's operations outside a job: jog steps and moves, zeroing,
// unlock and homing, the spindle and coolant switches, and the feed, rapid and
// spindle overrides.

#include "machine/machine_link.hpp"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace carvolane::machine {

class ManualControl : public QObject {
  Q_OBJECT
 public:
  explicit ManualControl(MachineLink& link, QObject* parent = nullptr);

  bool canMoveManually() const;
  bool canUnlock() const;
  bool canHome() const;
  double spindleSpeedTarget() const { return spindleSpeedTarget_; }
  // Why the mist control is off on this firmware, or none.
  std::optional<QString> mistCoolantUnavailable() const;

  QCoro::Task<> jog(QString axis, double distance, double feed);
  QCoro::Task<> jogDiagonal(double dx, double dy, double feed);
  QCoro::Task<> jogToPosition(double x, double y, double z, double feed);
  QCoro::Task<> cancelJog();
  QCoro::Task<> goToZero(bool xy = true, bool z = true);
  QCoro::Task<> zeroAxes(QStringList axes);
  QCoro::Task<> unlock();
  QCoro::Task<> home();

  QCoro::Task<> toggleSpindle(SpindleState state);
  void setSpindleSpeedTarget(double rpm);
  QCoro::Task<> toggleFloodCoolant();
  QCoro::Task<> toggleMistCoolant();
  QCoro::Task<> setFeedOverride(QString command);
  QCoro::Task<> setSpindleOverride(QString command);
  QCoro::Task<> setRapidOverride(int percent);

 signals:
  void changed();

 private:
  // Throws the reason a manual command cannot be sent now.
  void refuseUnlessManualCommands() const;
  void notifyNow();

  MachineLink& link_;
  double spindleSpeedTarget_ = 10000;
};

}  // namespace carvolane::machine
