#pragma once

// The machine screen's operations outside a job: jog steps and moves, zeroing,
// unlock and homing, the spindle and coolant switches, and the feed, rapid and
// spindle overrides.

#include "domain/machine/machine_link.hpp"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <array>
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
  // Why the last jog was refused, here before it was sent or by the
  // controller afterwards; none once a jog went through.
  std::optional<QString> jogMessage() const;
  // Why the mist control is off on this firmware, or none.
  std::optional<QString> mistCoolantUnavailable() const;

  // Each ends when its command was written, or is refused with the reason
  // (a failed write among them).
  // `toTravelEnd`: a held jog pad asks for a long move that is cancelled on
  // release; it is shortened to what the axis allows instead of refused.
  QCoro::Task<MachineStatus> jog(QString axis, double distance, double feed, bool toTravelEnd = false);
  QCoro::Task<MachineStatus> jogDiagonal(double dx, double dy, double feed, bool toTravelEnd = false);
  QCoro::Task<MachineStatus> jogToPosition(double x, double y, double z, double feed);
  // Outside a connection there is no jog to cancel: it does nothing.
  QCoro::Task<MachineStatus> cancelJog();
  QCoro::Task<MachineStatus> goToZero(bool xy = true, bool z = true);
  QCoro::Task<MachineStatus> zeroAxes(QStringList axes);
  QCoro::Task<MachineStatus> unlock();
  QCoro::Task<MachineStatus> home();

  QCoro::Task<MachineStatus> toggleSpindle(SpindleState state);
  void setSpindleSpeedTarget(double rpm);
  QCoro::Task<MachineStatus> toggleFloodCoolant();
  QCoro::Task<MachineStatus> toggleMistCoolant();
  QCoro::Task<MachineStatus> setFeedOverride(QString command);
  QCoro::Task<MachineStatus> setSpindleOverride(QString command);
  QCoro::Task<MachineStatus> setRapidOverride(int percent);

 signals:
  void changed();

 private:
  // The reason a manual command cannot be sent now, or none.
  std::optional<MachineFailure> manualCommandsRefusal() const;
  std::optional<MachineFailure> notConnected() const;
  // Per axis, the jog's length (where it is known) and its machine target
  // (where it is known); none for an axis the jog does not move.
  std::optional<MachineFailure> jogRefusal(const std::array<std::optional<double>, 3>& delta,
                                           const std::array<std::optional<double>, 3>& target) const;
  void notifyNow();

  // Sends a jog line, noting a refusal of it for jogMessage().
  QCoro::Task<MachineStatus> sendJog(QString text);
  QCoro::Task<> readTravelBeforeJog();
  // How far the axis lets a jog go in the direction (its length, and once
  // homed what is left of its travel); none when nothing is known.
  std::optional<double> jogRoom(int axis, double direction) const;
  MachineStatus jogRefused(const MachineFailure& failure);

  MachineLink& link_;
  double spindleSpeedTarget_ = 10000;
  std::optional<QString> jogRefusal_;
  std::shared_ptr<QString> jogReply_;
  std::optional<quint64> jogMessageOn_;  // the link's connection attempt it was given on
  // Asked once a link (the link's connection attempt): a controller that
  // does not answer "$$" is not asked before every jog.
  std::optional<quint64> travelAskedOn_;
};

}  // namespace carvolane::machine
