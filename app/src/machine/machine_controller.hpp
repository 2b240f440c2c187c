#pragma once

// The application's one link to a GRBL-family controller: connection, status
// poll and watchdog, the receiving side, and the one command queue with its
// character-counting budget.

#include "machine/completion.hpp"
#include "machine/controller_codes.hpp"
#include "machine/grbl_protocol_parser.hpp"
#include "machine/job_models.hpp"
#include "machine/machine_clock.hpp"
#include "machine/machine_models.hpp"
#include "machine/machine_services.hpp"
#include "machine/machine_transport.hpp"

#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace carvolane::machine {

// What a load's validation worker hands back.
struct JobLoadOutcome;

struct CommandOptions {
  bool allowDuringRun = false;
  bool quiet = false;
  // Completed when the controller answered the command's last line, or the
  // command was dropped.
  std::shared_ptr<Completion> answered;
  // A spindle or coolant command whose shown state waits for confirmation.
  bool accessory = false;
};

class MachineController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kReceiveBudget = 127;
  static constexpr int kMaxConsoleEntries = 550;
  static constexpr int kPollPeriodMs = 200;
  static constexpr int kUiUpdatePeriodMs = 33;
  static constexpr int kSilenceLimitMs = 4000;
  static constexpr int kFirstByteLimitMs = 10000;
  static constexpr int kStaleLineMs = 5000;
  // A controller that has not identified itself this long after the port
  // opened gets one soft reset: GRBL answers nothing, not even status
  // queries, after a limit alarm until it is reset.
  static constexpr int kSilentControllerResetMs = 5000;
  static constexpr int kResetBannerLimitMs = 2000;

  struct Services {
    std::shared_ptr<MachineClock> clock;
    std::shared_ptr<MachineNotifications> notifications;
    std::shared_ptr<MachineWakeLock> wakeLock;
    std::shared_ptr<MachinePreferences> preferences;
    std::shared_ptr<JobCompletionCounter> completedJobs;
    std::function<std::unique_ptr<MachineTransport>()> makeSerialTransport;
    std::function<std::unique_ptr<MachineTransport>(std::shared_ptr<MachineClock>)> makeNetworkTransport;
  };
  // The desktop's services: system clock, QSettings, real transports, silent
  // notifications and wake lock until the application plugs its own in.
  static Services defaultServices();

  explicit MachineController(Services services, QObject* parent = nullptr);
  ~MachineController() override;

  // What the screens read.
  MachineConnectionState connectionState() const { return connectionState_; }
  // The port is open and the link waits for the controller to identify itself
  // (its banner, its "$I" reply or a status report); until then it is not
  // connected and nothing can be sent from the screen.
  bool awaitingController() const { return connectionState_ == MachineConnectionState::connecting && linkOpen_; }
  // A soft reset was sent and the controller's banner has not come back yet.
  bool awaitingResetBanner() const;
  MachineRunState runState() const { return runState_; }
  ControllerKind controllerKind() const { return controllerKind_; }
  const MachineSnapshot& snapshot() const { return snapshot_; }
  const std::optional<MachineEndpoint>& activeEndpoint() const { return activeEndpoint_; }
  const QList<MachineEndpoint>& serialEndpoints() const { return serialEndpoints_; }
  const std::optional<MachineEndpoint>& selectedSerialEndpoint() const { return selectedSerialEndpoint_; }
  bool networkMode() const { return networkMode_; }
  const QString& fluidNcHost() const { return fluidNcHost_; }
  const QString& firmwareVersion() const { return firmwareVersion_; }
  const QList<ConsoleEntry>& console() const { return console_; }
  // Entries ever appended, so a reader can tell new lines from old after a trim.
  qint64 consoleAppendedCount() const { return consoleAppended_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  const std::optional<ControllerCodeExplanation>& alarmExplanation() const { return alarmExplanation_; }
  int acknowledgedBlocks() const { return acknowledgedBlocks_; }
  // Replies a finished run never got: the controller went Idle with its
  // buffers empty and every line sent, and they did not come.
  int lostAcknowledgements() const { return lostAcknowledgements_; }
  int lastAcknowledgedLine() const { return lastAcknowledgedLine_; }
  double jobProgress() const;
  const std::shared_ptr<const CncJob>& job() const { return job_; }
  int lastAcknowledgedBlockIndex() const { return lastAcknowledgedBlockIndex_; }
  double uploadProgress() const { return uploadProgress_; }
  std::chrono::milliseconds elapsed() const { return std::chrono::milliseconds(elapsedMs_); }
  double spindleSpeedTarget() const { return spindleSpeedTarget_; }
  bool runStarted() const { return runStarted_; }
  bool controllerSideRun() const { return controllerSideRun_; }
  bool hasUnfinishedJob() const;
  // Stream index of the next block to write.
  int nextBlockIndex() const { return nextBlockIndex_; }
  bool controllerStorageAvailable() const { return controllerStorageAvailable_; }
  bool resetRequired() const { return resetRequired_; }
  bool holdRequiresReset() const { return holdRequiresReset_; }
  const QMap<int, double>& controllerSettings() const { return controllerSettings_; }
  const QMap<QString, AxisPosition>& coordinateOffsets() const { return coordinateOffsets_; }
  const std::optional<double>& toolLengthOffset() const { return toolLengthOffset_; }
  const QString& controllerOptions() const { return controllerOptions_; }
  bool workOffsetReported() const { return workOffsetReported_; }
  int plannerDepth() const { return plannerDepth_; }
  // Bytes written and not yet answered, and how many lines they make.
  int bytesInFlight() const { return bytesInFlight_; }
  int linesInFlight() const { return static_cast<int>(sentLines_.size()); }
  int queuedCommands() const { return static_cast<int>(manualQueue_.size()); }

  bool canSendManualCommands() const;
  bool canSendConsoleCommand() const;
  bool canMoveManually() const;
  bool canUnlock() const;
  bool canHome() const;
  bool canUseControllerStorage() const;
  bool canResume() const;
  ControllerRecovery recovery() const;
  // What the loaded job uses that the connected firmware's build lacks (from
  // its option report); a job with any of these is not started.
  std::vector<ValidationIssue> firmwareIssues() const;
  // The job's own issues followed by the firmware's.
  std::vector<ValidationIssue> jobIssues() const;
  // The job is valid and the connected firmware takes all of it.
  bool jobStartable() const;
  // Why the mist control is off on this firmware, or none.
  std::optional<QString> mistCoolantUnavailable() const;

  // Jobs. Loads never raise; a newer load wins over an older one.
  QCoro::Task<> loadGeneratedJobInBackground(QString text, QString name);
  QCoro::Task<> loadImportedJobInBackground(QByteArray bytes, QString name);
  QCoro::Task<> startStreaming();
  QCoro::Task<> startStreamingFrom(RestartCheckpoint checkpoint);
  QCoro::Task<> startControllerJob();
  // Planned once per loaded job.
  const std::vector<RestartCheckpoint>& restartCheckpoints() const { return checkpoints_; }
  std::optional<RestartCheckpoint> suggestedRestartCheckpoint() const;
  // Never raises.
  QCoro::Task<BoundsCheckResult> checkJobBounds();

  // Holds, abort and the door.
  QCoro::Task<> pause();
  QCoro::Task<> resume();
  QCoro::Task<> holdForAbort();
  QCoro::Task<> confirmAbort();
  QCoro::Task<> safetyDoor();
  QCoro::Task<> resumeHold();
  QCoro::Task<> softReset();

  // Manual operations.
  QCoro::Task<> jog(QString axis, double distance, double feed);
  QCoro::Task<> jogDiagonal(double dx, double dy, double feed);
  QCoro::Task<> jogToPosition(double x, double y, double z, double feed);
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

  // Connection.
  QCoro::Task<> refreshSerialEndpoints();
  void selectSerialEndpoint(std::optional<MachineEndpoint> endpoint);
  void setNetworkMode(bool network);
  QCoro::Task<> connectSerial(MachineEndpoint endpoint);
  // Connects to a device path the user typed; a path that is no character
  // device fails the connection with the reason. The typed device then stays
  // in the list, selected, while it exists, and is remembered as the last port.
  QCoro::Task<> connectSerialPath(QString path);
  QCoro::Task<> connectNetwork(QString host);
  // Holds and resets a moving machine first. (Named apart from QObject::disconnect.)
  QCoro::Task<> disconnectFromMachine();
  void dispose();
  void onApplicationStateChanged(Qt::ApplicationState state);

  // Manual lines and the console.
  QCoro::Task<> sendCommand(QString text, CommandOptions options = {});
  QCoro::Task<> sendConsoleCommand(QString text);
  QCoro::Task<> cancelJog();
  void clearConsole();

 signals:
  void changed();

 private:
  // Throws the reason a manual command cannot be sent now.
  void refuseUnlessManualCommands() const;
  struct SentLine {
    int byteCount = 0;
    int blockIndex = -1;
    int generation = 0;
    qint64 sentAt = 0;
    bool quiet = false;
    // GRBL stalls its serial input while it writes EEPROM.
    bool settingsWrite = false;
    qint64 dwellMs = 0;
    bool accessory = false;
    std::shared_ptr<Completion> answered;
  };
  struct QueuedCommand {
    QByteArray bytes;
    QList<int> lineLengths;
    bool quiet = false;
    bool accessory = false;
    std::shared_ptr<Completion> written;
    std::shared_ptr<Completion> answered;
    int nextLine = 0;  // lines already written, when it goes line by line
    qsizetype nextOffset = 0;
  };

  void notifyNow();
  void scheduleUiUpdate();
  void appendConsole(const QString& text, bool outgoing = false);
  QCoro::Task<> writeRealtime(char byte);
  void setAccessoryState(bool flood, bool mist, SpindleState spindle);
  void clearSentLines();
  void discardManualQueue();
  QCoro::Task<> waitForMotionToStop();
  QCoro::Task<> resetController();
  void stopRunClock();
  void setWakeLock(bool on);

  QCoro::Task<> connectWith(MachineTransport* transport, MachineEndpoint endpoint);
  void subscribe(MachineTransport* transport);
  QCoro::Task<> closeTransport();
  void closeTransportNow();
  void onPollTick();
  bool checkResponseWatchdog();
  void onTransportDisconnect(const QString& reason);
  void markIdentified();

  void onBytes(const QByteArray& bytes);
  void handleText(const QString& line);
  void handleStatus(const GrblStatus& status);
  void handleAlarm(const QString& line);
  bool recordQueryReply(const QString& line);
  void handleControllerReset();
  void handleResponse(const std::optional<QString>& error,
                      const std::optional<ControllerCodeExplanation>& explanation);
  void dropStaleSentLines();
  void failRun(const QString& message);

  void startPump();
  QCoro::Task<> pump();
  QCoro::Task<> drainManualQueue();
  QCoro::Task<> drainJobBlocks();
  void restorePreferences();

  // The job side.
  void applyLoad(int generation, bool generated, JobLoadOutcome outcome);
  void resetRunProgress();
  void assertReadyToStart() const;
  void beginRun(bool controllerSide = false);
  void completeRun();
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
  QCoro::Task<> quietQuery(QString command);
  QCoro::Task<> readOptionsBeforeStart();
  QCoro::Task<> writeAccessoryCommand(QString text, bool flood, bool mist, SpindleState spindle);

  Services services_;
  MachineClock& clock_;

  MachineConnectionState connectionState_ = MachineConnectionState::disconnected;
  MachineRunState runState_ = MachineRunState::empty;
  ControllerKind controllerKind_ = ControllerKind::unknown;
  MachineSnapshot snapshot_ = defaultSnapshot();
  std::optional<MachineEndpoint> activeEndpoint_;
  QList<MachineEndpoint> serialEndpoints_;
  std::optional<MachineEndpoint> selectedSerialEndpoint_;
  // A device path typed (or remembered from the last connection) that
  // discovery may not list.
  std::optional<MachineEndpoint> typedSerialEndpoint_;
  std::optional<QString> rememberedSerialPort_;
  bool networkMode_ = false;
  QString fluidNcHost_;
  QString firmwareVersion_ = QStringLiteral("Not detected");
  QList<ConsoleEntry> console_;
  qint64 consoleAppended_ = 0;
  std::optional<QString> errorMessage_;
  // Where a job stood when its link was lost; it outlives failed reconnects
  // and goes only when a new run starts.
  std::optional<QString> lostLinkNotice_;
  std::optional<ControllerCodeExplanation> alarmExplanation_;
  int acknowledgedBlocks_ = 0;
  int lastAcknowledgedLine_ = 0;
  bool controllerStorageAvailable_ = false;
  bool resetRequired_ = false;
  bool holdRequiresReset_ = false;
  QMap<int, double> controllerSettings_;
  QMap<QString, AxisPosition> coordinateOffsets_;
  std::optional<double> toolLengthOffset_;
  QString controllerOptions_;
  bool workOffsetReported_ = false;
  int plannerDepth_ = 0;
  int receiveDepth_ = 0;
  int lostAcknowledgements_ = 0;
  std::optional<qint64> drainedSince_;

  GrblProtocolParser parser_;
  std::unique_ptr<MachineTransport> serialTransport_;
  std::unique_ptr<MachineTransport> networkTransport_;
  MachineTransport* transport_ = nullptr;
  // Ties queued transport signals to the link they came from.
  quint64 linkId_ = 0;
  quint64 connectAttempt_ = 0;
  QMetaObject::Connection incomingConnection_;
  QMetaObject::Connection disconnectConnection_;
  std::unique_ptr<MachineTimer> statusPollTimer_;
  std::unique_ptr<MachineTimer> uiUpdateTimer_;
  bool uiUpdatePending_ = false;
  std::deque<SentLine> sentLines_;
  int bytesInFlight_ = 0;
  int quietLinesPending_ = 0;
  std::deque<QueuedCommand> manualQueue_;
  bool pumping_ = false;
  bool pumpAgain_ = false;
  int runGeneration_ = 0;
  bool resetExpected_ = false;
  qint64 resetSentAt_ = 0;
  std::shared_ptr<Completion> resetBanner_;
  bool linkOpen_ = false;
  qint64 openedAt_ = 0;
  bool silentResetSent_ = false;
  // The build query asked again, once a link, of a controller that was busy
  // when the link opened.
  bool buildAskedAgain_ = false;
  std::shared_ptr<Completion> identified_;
  bool disposed_ = false;
  std::optional<bool> pendingFloodCoolant_;
  std::optional<bool> pendingMistCoolant_;
  bool modalStateSeen_ = false;
  qint64 lastResponseAt_ = 0;
  qint64 lastReplyAt_ = 0;
  bool responseSeen_ = false;
  bool uploadInProgress_ = false;
  bool wakeLockHeld_ = false;
  QMetaObject::Connection lifecycleConnection_;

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
  double spindleSpeedTarget_ = 10000;
  // What the controller last reported, shown again when an accessory command fails.
  bool reportedFlood_ = false;
  bool reportedMist_ = false;
  SpindleState reportedSpindle_ = SpindleState::off;
  // A controller-side run: whether its reports carried FluidNC's SD field, and
  // since when the controller has reported Idle.
  bool sdReportSeen_ = false;
  std::optional<qint64> idleSince_;
};

}  // namespace carvolane::machine
