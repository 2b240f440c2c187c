/*
 * Most methods here are thin forwards to link_, runner_ or manual_, so a rule about when an
 * operation is allowed belongs in the part, not in this class. Commands return a QCoro task,
 * usually with a MachineStatus to inspect, while getters read the part's present value at once.
 * The changed signal tells a screen to read those getters again.
 */
#pragma once

// The application's machine controller: it owns the link to the controller,
// the job that streams through it and the manual controls, and tells the
// screens of any change in one signal. The screens call its operations; the
// parts behind them are its own.

#include "domain/machine/job_runner.hpp"
#include "domain/machine/machine_link.hpp"
#include "domain/machine/manual_control.hpp"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace carvolane::machine {

// A QObject cannot be copied, so the parts have one fixed home here. References obtained from the
// accessors must not outlive this object.
class MachineController : public QObject {
  Q_OBJECT
 public:
  using Services = MachineServiceSet;
  // These limits repeat the link's own constants, so a change in MachineLink reaches users of this
  // class without a second edit.
  static constexpr int kReceiveBudget = MachineLink::kReceiveBudget;
  static constexpr int kPollPeriodMs = MachineLink::kPollPeriodMs;
  static constexpr int kUiUpdatePeriodMs = MachineLink::kUiUpdatePeriodMs;

  // The desktop's services: system clock, QSettings, real transports, silent
  // notifications and wake lock until the application plugs its own in.
  static Services defaultServices();

  // The service set is handed to link_ alone; the runner and the manual controls are built from
  // the link.
  explicit MachineController(const Services& services, QObject* parent = nullptr);
  // Disposes of the parts if dispose() has not run yet, so an explicit call beforehand is
  // optional.
  ~MachineController() override;

  // The parts, for the tests and tools that drive one directly; the screens
  // use the operations below.
  MachineLink& link() { return link_; }
  // The const overloads give read-only parts, so code holding a const controller cannot issue
  // commands through them.
  const MachineLink& link() const { return link_; }
  JobRunner& runner() { return runner_; }
  const JobRunner& runner() const { return runner_; }
  ManualControl& manual() { return manual_; }
  const ManualControl& manual() const { return manual_; }

  // ---- the connection
  MachineConnectionState connectionState() const { return link_.connectionState(); }
  // The port is open and the controller has not named itself yet.
  bool awaitingController() const { return link_.awaitingController(); }
  // The getters that return a reference expose the link's current value, not a snapshot in time.
  // Copy what has to stay the same across a co_await, since the link may change it meanwhile.
  const std::optional<MachineEndpoint>& activeEndpoint() const { return link_.activeEndpoint(); }
  const QList<MachineEndpoint>& serialEndpoints() const { return link_.serialEndpoints(); }
  const std::optional<MachineEndpoint>& selectedSerialEndpoint() const { return link_.selectedSerialEndpoint(); }
  bool networkMode() const { return link_.networkMode(); }
  const QString& fluidNcHost() const { return link_.fluidNcHost(); }
  const QString& firmwareVersion() const { return link_.firmwareVersion(); }
  QCoro::Task<> refreshSerialEndpoints() { return link_.refreshSerialEndpoints(); }
  // An empty optional is accepted and passed on as it is.
  void selectSerialEndpoint(std::optional<MachineEndpoint> endpoint) {
    link_.selectSerialEndpoint(std::move(endpoint));
  }
  void setNetworkMode(bool network) { link_.setNetworkMode(network); }
  // Arguments of the asynchronous calls are taken by value and moved on. The forward is no
  // coroutine itself; it returns the part's task directly, and nothing in that task may refer to
  // this method's own parameters after it returns.
  QCoro::Task<> connectSerial(MachineEndpoint endpoint) { return link_.connectSerial(std::move(endpoint)); }
  QCoro::Task<MachineStatus> connectSerialPath(QString path) { return link_.connectSerialPath(std::move(path)); }
  QCoro::Task<> connectNetwork(QString host) { return link_.connectNetwork(std::move(host)); }
  QCoro::Task<> disconnectFromMachine() { return link_.disconnectFromMachine(); }

  // ---- what the controller reported
  const MachineSnapshot& snapshot() const { return link_.snapshot(); }
  // Empty when there is no message, which differs from a message with empty text.
  const std::optional<QString>& errorMessage() const { return link_.errorMessage(); }
  void dismissErrorMessage() { link_.dismissErrorMessage(); }
  const std::optional<ControllerCodeExplanation>& alarmExplanation() const { return link_.alarmExplanation(); }
  bool alarmBeforeReset() const { return link_.alarmBeforeReset(); }
  const QMap<int, double>& controllerSettings() const { return link_.controllerSettings(); }
  ControllerRecovery recovery() const { return link_.recovery(); }

  // ---- what the screen may offer now
  bool canSendManualCommands() const { return link_.canSendManualCommands(); }
  bool canSendConsoleCommand() const { return link_.canSendConsoleCommand(); }
  bool canUseControllerStorage() const { return link_.canUseControllerStorage(); }
  // Each permission is asked of the part that holds it: manual_ for moving, unlocking and homing,
  // runner_ for resuming, link_ for the rest. Read them again after changed rather than storing
  // them.
  bool canMoveManually() const { return manual_.canMoveManually(); }
  bool canUnlock() const { return manual_.canUnlock(); }
  bool canHome() const { return manual_.canHome(); }
  bool canResume() const { return runner_.canResume(); }

  // ---- the console
  const QList<ConsoleEntry>& console() const { return link_.console(); }
  qint64 consoleAppendedCount() const { return link_.consoleAppendedCount(); }
  QCoro::Task<MachineStatus> sendConsoleCommand(QString text) { return link_.sendConsoleCommand(std::move(text)); }
  void clearConsole() { link_.clearConsole(); }

  // ---- moving, zeroing, homing and unlocking
  std::optional<QString> jogMessage() const { return manual_.jogMessage(); }
  // Leaving out toTravelEnd passes false, so a jog to the end of travel has to be asked for
  // explicitly.
  QCoro::Task<MachineStatus> jog(QString axis, double distance, double feed, bool toTravelEnd = false) {
    return manual_.jog(std::move(axis), distance, feed, toTravelEnd);
  }
  QCoro::Task<MachineStatus> jogDiagonal(double dx, double dy, double feed, bool toTravelEnd = false) {
    return manual_.jogDiagonal(dx, dy, feed, toTravelEnd);
  }
  // Takes one value for each of the three axes and has no default, so a caller moving a single
  // axis still has to supply the other two.
  QCoro::Task<MachineStatus> jogToPosition(double x, double y, double z, double feed) {
    return manual_.jogToPosition(x, y, z, feed);
  }
  QCoro::Task<MachineStatus> cancelJog() { return manual_.cancelJog(); }
  // Both flags default to true, so goToZero() passes on both XY and Z; goToZero(true, false)
  // passes on XY without Z.
  QCoro::Task<MachineStatus> goToZero(bool xy = true, bool z = true) { return manual_.goToZero(xy, z); }
  QCoro::Task<MachineStatus> zeroAxes(QStringList axes) { return manual_.zeroAxes(std::move(axes)); }
  QCoro::Task<MachineStatus> unlock() { return manual_.unlock(); }
  QCoro::Task<MachineStatus> home() { return manual_.home(); }
  // Goes to the link, unlike unlock and home beside it, which go to the manual controls.
  QCoro::Task<MachineStatus> softReset() { return link_.softReset(); }

  // ---- spindle, coolant and overrides
  double spindleSpeedTarget() const { return manual_.spindleSpeedTarget(); }
  void setSpindleSpeedTarget(double rpm) { manual_.setSpindleSpeedTarget(rpm); }
  std::optional<QString> mistCoolantUnavailable() const { return manual_.mistCoolantUnavailable(); }
  // Takes a state but no speed; the speed target is set separately through setSpindleSpeedTarget.
  QCoro::Task<MachineStatus> toggleSpindle(SpindleState state) { return manual_.toggleSpindle(state); }
  QCoro::Task<MachineStatus> toggleFloodCoolant() { return manual_.toggleFloodCoolant(); }
  QCoro::Task<MachineStatus> toggleMistCoolant() { return manual_.toggleMistCoolant(); }
  // The feed and spindle overrides take a command string, whereas the rapid override takes an
  // integer percentage.
  QCoro::Task<MachineStatus> setFeedOverride(QString command) { return manual_.setFeedOverride(std::move(command)); }
  QCoro::Task<MachineStatus> setSpindleOverride(QString command) {
    return manual_.setSpindleOverride(std::move(command));
  }
  QCoro::Task<MachineStatus> setRapidOverride(int percent) { return manual_.setRapidOverride(percent); }

  // ---- the job
  MachineRunState runState() const { return runner_.runState(); }
  // The job is const and shared: a caller that copies the pointer keeps that job alive even if the
  // runner moves on to another.
  const std::shared_ptr<const CncJob>& job() const { return runner_.job(); }
  bool hasUnfinishedJob() const { return runner_.hasUnfinishedJob(); }
  bool jobStartable() const { return runner_.jobStartable(); }
  // Both issue lists are returned by value, so a caller may keep one, but it does not follow later
  // changes.
  std::vector<ValidationIssue> jobIssues() const { return runner_.jobIssues(); }
  std::vector<ValidationIssue> firmwareIssues() const { return runner_.firmwareIssues(); }
  double jobProgress() const { return runner_.jobProgress(); }
  double uploadProgress() const { return runner_.uploadProgress(); }
  int lastAcknowledgedLine() const { return runner_.lastAcknowledgedLine(); }
  int lostAcknowledgements() const { return runner_.lostAcknowledgements(); }
  std::chrono::milliseconds elapsed() const { return runner_.elapsed(); }
  const std::vector<RestartCheckpoint>& restartCheckpoints() const { return runner_.restartCheckpoints(); }
  // Check for an empty result before handing the checkpoint to startStreamingFrom, which takes a
  // plain RestartCheckpoint.
  std::optional<RestartCheckpoint> suggestedRestartCheckpoint() const { return runner_.suggestedRestartCheckpoint(); }
  QCoro::Task<> loadGeneratedJobInBackground(QString text, QString name) {
    return runner_.loadGeneratedJobInBackground(std::move(text), std::move(name));
  }
  // Takes raw bytes where the generated job takes a QString, so the caller passes the file's
  // content undecoded.
  QCoro::Task<> loadImportedJobInBackground(QByteArray bytes, QString name,
                                            std::optional<QString> previewLimit = std::nullopt) {
    return runner_.loadImportedJobInBackground(std::move(bytes), std::move(name), std::move(previewLimit));
  }
  QCoro::Task<BoundsCheckResult> checkJobBounds() { return runner_.checkJobBounds(); }
  // In all three start calls travelConfirmed defaults to false; a caller has to pass true
  // deliberately, so a confirmation is never implied.
  QCoro::Task<MachineStatus> startStreaming(bool travelConfirmed = false) {
    return runner_.startStreaming(travelConfirmed);
  }
  QCoro::Task<MachineStatus> startStreamingFrom(RestartCheckpoint checkpoint, bool travelConfirmed = false) {
    return runner_.startStreamingFrom(std::move(checkpoint), travelConfirmed);
  }
  QCoro::Task<MachineStatus> startControllerJob(bool travelConfirmed = false) {
    return runner_.startControllerJob(travelConfirmed);
  }

  // ---- holds, abort and the door
  QCoro::Task<MachineStatus> pause() { return runner_.pause(); }
  QCoro::Task<MachineStatus> resume() { return runner_.resume(); }
  QCoro::Task<MachineStatus> holdForAbort() { return runner_.holdForAbort(); }
  QCoro::Task<MachineStatus> confirmAbort() { return runner_.confirmAbort(); }
  QCoro::Task<MachineStatus> safetyDoor() { return runner_.safetyDoor(); }
  QCoro::Task<MachineStatus> resumeHold() { return runner_.resumeHold(); }

  // Quitting holds and resets a moving machine before the link closes.
  void dispose();
  // Leaving the foreground cancels a jog in progress.
  void onApplicationStateChanged(Qt::ApplicationState state);

 signals:
  // Carries no detail of what changed. It is relayed from all three parts, so one operation may
  // raise it more than once and slots should tolerate repeats.
  void changed();

 private:
  // Declaration order matters: runner_ and manual_ are constructed from link_, so it must be
  // declared first. Members are destroyed in reverse, so the link also outlasts both of them.
  MachineLink link_;
  JobRunner runner_;
  ManualControl manual_;
  // Kept so that dispose() can cut the application state signal before it shuts the parts down.
  QMetaObject::Connection lifecycleConnection_;
};

}  // namespace carvolane::machine
