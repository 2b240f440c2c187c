#pragma once

// The application's machine controller: it owns the link to the controller,
// the job that streams through it and the manual controls, and tells the
// screens of any change in one signal. Callers reach the part they use.

#include "domain/machine/job_runner.hpp"
#include "domain/machine/machine_link.hpp"
#include "domain/machine/manual_control.hpp"

#include <QObject>

namespace carvolane::machine {

class MachineController : public QObject {
  Q_OBJECT
 public:
  using Services = MachineServiceSet;
  static constexpr int kReceiveBudget = MachineLink::kReceiveBudget;
  static constexpr int kPollPeriodMs = MachineLink::kPollPeriodMs;
  static constexpr int kUiUpdatePeriodMs = MachineLink::kUiUpdatePeriodMs;

  // The desktop's services: system clock, QSettings, real transports, silent
  // notifications and wake lock until the application plugs its own in.
  static Services defaultServices();

  explicit MachineController(Services services, QObject* parent = nullptr);
  ~MachineController() override;

  MachineLink& link() { return link_; }
  const MachineLink& link() const { return link_; }
  JobRunner& runner() { return runner_; }
  const JobRunner& runner() const { return runner_; }
  ManualControl& manual() { return manual_; }
  const ManualControl& manual() const { return manual_; }

  // Quitting holds and resets a moving machine before the link closes.
  void dispose();
  // Leaving the foreground cancels a jog in progress.
  void onApplicationStateChanged(Qt::ApplicationState state);

 signals:
  void changed();

 private:
  MachineLink link_;
  JobRunner runner_;
  ManualControl manual_;
  QMetaObject::Connection lifecycleConnection_;
};

}  // namespace carvolane::machine
