#pragma once

// What the machine controller needs of the desktop: job notifications, the
// screen wake lock and one stored preference. The application plugs in its
// notification service, wake lock and settings store behind these.

#include <QString>

#include <chrono>
#include <optional>

namespace carvolane::machine {

class MachineNotifications {
 public:
  virtual ~MachineNotifications() = default;
  virtual void notifyJobCompleted(std::chrono::milliseconds elapsed, const QString& jobName) = 0;
  virtual void notifyToolChangeRequired() = 0;
  virtual void notifyJobPaused(const QString& jobName, const QString& reason) = 0;
  virtual void notifyMachineAlarm(std::optional<int> code, const QString& title, const QString& message) = 0;
  virtual void notifyMachineDisconnected(bool duringJob, const QString& message) = 0;
};

class MachineWakeLock {
 public:
  virtual ~MachineWakeLock() = default;
  // Keep the display on (true) or let it sleep again (false); never raises.
  virtual void setWakeLock(bool keepScreenOn) = 0;
};

class MachinePreferences {
 public:
  virtual ~MachinePreferences() = default;
  virtual std::optional<QString> fluidNcHost() const = 0;
  virtual void setFluidNcHost(const QString& host) = 0;
  // The device path of the last serial port connected to, listed or typed.
  virtual std::optional<QString> serialPort() const = 0;
  virtual void setSerialPort(const QString& path) = 0;
};

// Counts finished jobs for the review prompt, which asks its own questions
// once it exists; until then the count is all that is kept.
class JobCompletionCounter {
 public:
  virtual ~JobCompletionCounter() = default;
  // Never raises.
  virtual void recordJobCompleted() = 0;
};

// Under "carvolane.review.completed_job_count.v1" in the application's QSettings.
class SettingsJobCompletionCounter final : public JobCompletionCounter {
 public:
  void recordJobCompleted() override;
};

// Under "machine.fluidncHost" and "machine.serialPort" in the application's QSettings.
class SettingsMachinePreferences final : public MachinePreferences {
 public:
  std::optional<QString> fluidNcHost() const override;
  void setFluidNcHost(const QString& host) override;
  std::optional<QString> serialPort() const override;
  void setSerialPort(const QString& path) override;
};

// Does nothing: for tools and tests that run without a desktop.
class SilentMachineServices final : public MachineNotifications, public MachineWakeLock, public JobCompletionCounter {
 public:
  void notifyJobCompleted(std::chrono::milliseconds, const QString&) override {}
  void notifyToolChangeRequired() override {}
  void notifyJobPaused(const QString&, const QString&) override {}
  void notifyMachineAlarm(std::optional<int>, const QString&, const QString&) override {}
  void notifyMachineDisconnected(bool, const QString&) override {}
  void setWakeLock(bool) override {}
  void recordJobCompleted() override {}
};

}  // namespace carvolane::machine
