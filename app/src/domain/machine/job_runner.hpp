#pragma once

// The job side of the machine: loading and validating a program, the run and
// its flow control through the link, holds, abort and the door, restarting
// from a checkpoint, and the travel check.

#include "domain/machine/job_models.hpp"
#include "domain/machine/machine_link.hpp"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace carvolane::machine {

// What a load's validation worker hands back.
struct JobLoadOutcome;

class JobRunner : public QObject, private LinkRun {
  Q_OBJECT
 public:
  explicit JobRunner(MachineLink& link, QObject* parent = nullptr);
  ~JobRunner() override;

  // ---- what the screens read
  MachineRunState runState() const { return runState_; }
  const std::shared_ptr<const CncJob>& job() const { return job_; }
  int acknowledgedBlocks() const { return acknowledgedBlocks_; }
  // Replies a finished run never got: the controller went Idle with its
  // buffers empty and every line sent, and they did not come.
  int lostAcknowledgements() const { return lostAcknowledgements_; }
  int lastAcknowledgedLine() const { return lastAcknowledgedLine_; }
  int lastAcknowledgedBlockIndex() const { return lastAcknowledgedBlockIndex_; }
  // Stream index of the next block to write.
  int nextBlockIndex() const { return nextBlockIndex_; }
  double jobProgress() const;
  double uploadProgress() const { return uploadProgress_; }
  std::chrono::milliseconds elapsed() const { return std::chrono::milliseconds(elapsedMs_); }
  bool runStarted() const { return runStarted_; }
  bool controllerSideRun() const { return controllerSideRun_; }
  bool hasUnfinishedJob() const;
  bool canResume() const;
  // What the loaded job uses that the connected firmware's build lacks (from
  // its option report); a job with any of these is not started.
  std::vector<ValidationIssue> firmwareIssues() const;
  // The job's own issues followed by the firmware's.
  std::vector<ValidationIssue> jobIssues() const;
  // The job is valid and the connected firmware takes all of it.
  bool jobStartable() const;

  // ---- loading and starting. Loads never raise; a newer load wins over an
  // older one. A start that cannot begin is refused with the reason; a job
  // that goes beyond the travel the controller reported starts only when the
  // user confirmed the travel.
  QCoro::Task<> loadGeneratedJobInBackground(QString text, QString name);
  QCoro::Task<> loadImportedJobInBackground(QByteArray bytes, QString name,
                                            std::optional<QString> previewLimit = std::nullopt);
  QCoro::Task<MachineStatus> startStreaming(bool travelConfirmed = false);
  QCoro::Task<MachineStatus> startStreamingFrom(RestartCheckpoint checkpoint, bool travelConfirmed = false);
  QCoro::Task<MachineStatus> startControllerJob(bool travelConfirmed = false);
  // Planned once per loaded job.
  const std::vector<RestartCheckpoint>& restartCheckpoints() const { return checkpoints_; }
  std::optional<RestartCheckpoint> suggestedRestartCheckpoint() const;
  // Never refused: what it cannot read leaves the result unchecked.
  QCoro::Task<BoundsCheckResult> checkJobBounds();
  // The same check against what the controller has already reported, asking
  // it nothing.
  BoundsCheckResult knownBounds(const CncJob& job) const;

  // ---- holds, abort and the door. Each is refused with the reason when its
  // byte could not be written, and then leaves the run as it was; outside the
  // state it acts in, it does nothing.
  QCoro::Task<MachineStatus> pause();
  QCoro::Task<MachineStatus> resume();
  QCoro::Task<MachineStatus> holdForAbort();
  QCoro::Task<MachineStatus> confirmAbort();
  QCoro::Task<MachineStatus> safetyDoor();
  // Refused unless the controller holds in a state it can resume from.
  QCoro::Task<MachineStatus> resumeHold();

  void dispose();

 signals:
  void changed();

 private:
  // What the link asks of the run.
  bool inRun() const override;
  bool uploading() const override { return uploadInProgress_; }
  QCoro::Task<> streamBlocks() override;
  void lineAnswered(int blockIndex, int generation, const std::optional<QString>& error,
                    const QString& errorDetail) override;
  void runFailed(const QString& message) override;
  void statusArrived(std::optional<SafetyDoorPhase> previousDoorPhase) override;
  void statusSettled(const GrblStatus& status) override;
  void resetSent() override;
  void resetSentByUser() override;
  void controllerRestarted() override;
  std::optional<QString> linkLost(const QString& reason) override;
  void linkClosing() override { stopRunClock(); }

  void notifyNow();
  QCoro::Task<> loadJobInBackground(bool generated, QByteArray bytes, QString name,
                                    std::optional<QString> previewLimit);
  void applyLoad(int generation, bool generated, JobLoadOutcome outcome);
  void resetRunProgress();
  // Why a run cannot start now, or none.
  std::optional<MachineFailure> startRefusal(bool travelConfirmed) const;
  void beginRun(bool controllerSide = false);
  void completeRun();
  void failRun(const QString& message);
  void stopRunClock();
  void setWakeLock(bool on);
  void startRunStopwatch();
  void stopRunStopwatch();
  qint64 stopwatchMs() const;
  int streamLength() const;
  QByteArrayView streamBytes(int index) const;
  int streamSourceLine(int index) const;
  QString jobName() const;
  void trackSafetyDoor(std::optional<SafetyDoorPhase> previous);
  void checkControllerSideCompletion(const GrblStatus& status);
  void checkLostAcknowledgements(const GrblStatus& status);
  QCoro::Task<MachineStatus> quietQuery(QString command);
  QCoro::Task<> readOptionsBeforeStart();

  MachineLink& link_;
  MachineClock& clock_;

  MachineRunState runState_ = MachineRunState::empty;
  int acknowledgedBlocks_ = 0;
  int lastAcknowledgedLine_ = 0;
  int lostAcknowledgements_ = 0;
  // Some of them were counted lost on Idle alone, the buffers unreported.
  bool lostUnseenBuffers_ = false;
  std::optional<qint64> drainedSince_;
  bool uploadInProgress_ = false;
  bool wakeLockHeld_ = false;
  int runGeneration_ = 0;

  std::shared_ptr<const CncJob> job_;
  std::vector<RestartCheckpoint> checkpoints_;
  // The job a run streams, kept apart so a later load cannot pull it away.
  std::shared_ptr<const CncJob> runJob_;
  std::vector<CncBlock> preamble_;
  int nextBlockIndex_ = 0;
  int streamStartIndex_ = 0;
  int preambleLength_ = 0;
  int lastAcknowledgedBlockIndex_ = -1;
  bool allBlocksAcknowledged_ = false;
  bool runStarted_ = false;
  bool controllerSideRun_ = false;
  double uploadProgress_ = 0;
  qint64 elapsedMs_ = 0;
  qint64 stopwatchAccumulatedMs_ = 0;
  std::optional<qint64> stopwatchStartedAt_;
  std::unique_ptr<MachineTimer> runClockTimer_;
  int loadGeneration_ = 0;
  // A controller-side run: whether its reports carried FluidNC's SD field, and
  // since when the controller has reported Idle.
  bool sdReportSeen_ = false;
  std::optional<qint64> idleSince_;
};

}  // namespace carvolane::machine
