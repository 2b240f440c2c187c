#pragma once

// The link to a GRBL-family controller: connection, status poll and watchdog,
// the receiving side, alarms and settings, and the one command queue with its
// character-counting budget. A job streams through it; the link knows the run
// only through LinkRun.

#include "domain/machine/controller_codes.hpp"
#include "domain/machine/grbl_protocol_parser.hpp"
#include "domain/machine/link_phase.hpp"
#include "domain/machine/machine_models.hpp"
#include "domain/machine/machine_result.hpp"
#include "domain/machine/machine_services.hpp"
#include "domain/machine/machine_transport.hpp"
#include "ground/utils/completion.hpp"
#include "ground/utils/machine_clock.hpp"

#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace carvolane::machine {

class JobRunner;
class ManualControl;

struct MachineServiceSet {
  std::shared_ptr<MachineClock> clock;
  std::shared_ptr<MachineNotifications> notifications;
  std::shared_ptr<MachineWakeLock> wakeLock;
  std::shared_ptr<MachinePreferences> preferences;
  std::shared_ptr<JobCompletionCounter> completedJobs;
  std::function<std::unique_ptr<MachineTransport>()> makeSerialTransport;
  std::function<std::unique_ptr<MachineTransport>(std::shared_ptr<MachineClock>)> makeNetworkTransport;
};

struct CommandOptions {
  bool allowDuringRun = false;
  bool quiet = false;
  // Completed when the controller answered the command's last line, or the
  // command was dropped.
  std::shared_ptr<Completion> answered;
  // A spindle or coolant command whose shown state waits for confirmation.
  bool accessory = false;
  // Filled with the controller's refusal ("error:15" and its explanation)
  // when it answers one of the command's lines with an error.
  std::shared_ptr<QString> errorReply;
};

// What the link must know of the job streaming through it. Replies, status
// reports, resets and a lost link all change what the run is doing.
class LinkRun {
 public:
  virtual ~LinkRun() = default;
  // Running or held: manual commands wait, and replies may be the job's.
  virtual bool inRun() const = 0;
  // A controller-side job is on its way up; the controller is busy storing it.
  virtual bool uploading() const = 0;
  // Writes job lines while the budget has room.
  virtual QCoro::Task<> streamBlocks() = 0;
  // The controller answered a line; blockIndex is -1 for a manual line.
  virtual void lineAnswered(int blockIndex, int generation, const std::optional<QString>& error,
                            const QString& errorDetail) = 0;
  virtual void runFailed(const QString& message) = 0;
  // A status report arrived; the first call comes before stale lines are
  // dropped, the second after.
  virtual void statusArrived(std::optional<SafetyDoorPhase> previousDoorPhase) = 0;
  virtual void statusSettled(const GrblStatus& status) = 0;
  // This side sent a soft reset.
  virtual void resetSent() = 0;
  virtual void resetSentByUser() = 0;
  // The controller restarted without being asked to.
  virtual void controllerRestarted() = 0;
  // The message for a link lost during a run, or none when no run was on.
  virtual std::optional<QString> linkLost(const QString& reason) = 0;
  virtual void linkClosing() = 0;
};

class MachineLink : public QObject {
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

  explicit MachineLink(const MachineServiceSet& services, QObject* parent = nullptr);
  ~MachineLink() override;

  // ---- what the screens read
  MachineConnectionState connectionState() const { return connectionStateOf(phase_); }
  // Where the link stands; a reset's wait for its banner ends when its time is up.
  LinkPhase phase() const;
  // The port is open and the link waits for the controller to identify itself
  // (its banner, its "$I" reply or a status report); until then it is not
  // connected and nothing can be sent from the screen.
  bool awaitingController() const {
    return phase_ == LinkPhase::identifying || phase_ == LinkPhase::identifyingAfterReset;
  }
  // A soft reset was sent and the controller's banner has not come back yet.
  bool awaitingResetBanner() const;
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
  // The user closed the notice: it and a lost link's notice go; notifies.
  void dismissErrorMessage();
  const std::optional<ControllerCodeExplanation>& alarmExplanation() const { return alarmExplanation_; }
  // The explained alarm came before a reset: the controller's Alarm now is
  // the lock the reset left, and the alarm's own advice is done with.
  bool alarmBeforeReset() const { return alarmExplanation_ && alarmBeforeReset_; }
  bool controllerStorageAvailable() const { return controllerStorageAvailable_; }
  bool resetRequired() const { return resetRequired_; }
  bool holdRequiresReset() const { return holdRequiresReset_; }
  const QMap<int, double>& controllerSettings() const { return controllerSettings_; }
  const QMap<QString, AxisPosition>& coordinateOffsets() const { return coordinateOffsets_; }
  const std::optional<double>& toolLengthOffset() const { return toolLengthOffset_; }
  const QString& controllerOptions() const { return controllerOptions_; }
  bool workOffsetReported() const { return workOffsetReported_; }
  int plannerDepth() const { return plannerDepth_; }
  // The controller named itself grblHAL (its banner or its build report).
  bool grblHal() const { return grblHal_; }
  // A homing cycle on this link was answered ok and no alarm came since: the
  // machine position is referenced.
  bool homed() const { return homed_; }
  // Bytes written and not yet answered, and how many lines they make.
  int bytesInFlight() const { return bytesInFlight_; }
  int linesInFlight() const { return static_cast<int>(sentLines_.size()); }
  int queuedCommands() const { return static_cast<int>(manualQueue_.size()); }

  bool canSendManualCommands() const;
  bool canSendConsoleCommand() const;
  bool canUseControllerStorage() const;
  ControllerRecovery recovery() const;

  // ---- connection
  QCoro::Task<> refreshSerialEndpoints();
  void selectSerialEndpoint(std::optional<MachineEndpoint> endpoint);
  void setNetworkMode(bool network);
  QCoro::Task<> connectSerial(MachineEndpoint endpoint);
  // Connects to a device path the user typed; a path that is no character
  // device fails the connection with the reason, or is refused with it while
  // a link is open or being made. The typed device then stays in the list,
  // selected, while it exists, and is remembered as the last port.
  QCoro::Task<MachineStatus> connectSerialPath(QString path);
  QCoro::Task<> connectNetwork(QString host);
  // Holds and resets a moving machine first. (Named apart from QObject::disconnect.)
  QCoro::Task<> disconnectFromMachine();
  // Always allowed on an open link: it is what a controller stopped by a limit
  // alarm waits for, and during a run it stops the run as an abort does.
  QCoro::Task<MachineStatus> softReset();
  void dispose();
  bool disposed() const { return disposed_; }

  // ---- manual lines and the console. Each ends when its last line was
  // written, or is refused with the reason (a failed write among them).
  QCoro::Task<MachineStatus> sendCommand(QString text, CommandOptions options = {});
  QCoro::Task<MachineStatus> sendConsoleCommand(QString text);
  void clearConsole();

 signals:
  void changed();

 private:
  friend class JobRunner;
  friend class ManualControl;

  struct SentLine {
    int byteCount = 0;
    int blockIndex = -1;
    int generation = 0;
    qint64 sentAt = 0;
    bool quiet = false;
    // GRBL stalls its serial input while it writes EEPROM.
    bool settingsWrite = false;
    // "$N=value": on its "ok" the controller holds the value.
    std::optional<std::pair<int, double>> settingWritten;
    bool settingsRestore = false;  // "$RST=": every setting may have changed
    qint64 dwellMs = 0;
    bool accessory = false;
    bool homing = false;
    std::shared_ptr<QString> errorReply;
    std::shared_ptr<Completion> answered;
  };
  struct QueuedCommand {
    QByteArray bytes;
    QList<int> lineLengths;
    bool quiet = false;
    bool accessory = false;
    std::shared_ptr<QString> errorReply;
    std::shared_ptr<Completion> written;
    std::shared_ptr<Completion> answered;
    int nextLine = 0;  // lines already written, when it goes line by line
    qsizetype nextOffset = 0;
  };

  // ---- what the job and the manual controls use
  void attachRun(LinkRun* run) { run_ = run; }
  bool runActive() const { return run_ && run_->inRun(); }
  MachineClock& clock() const { return clock_; }
  const MachineServiceSet& services() const { return services_; }
  void notifyNow();
  // Drops a throttled update that a part's own notification makes redundant.
  void takePendingUpdate() { uiUpdatePending_ = false; }
  void scheduleUiUpdate();
  void appendConsole(const QString& text, bool outgoing = false);
  // A real-time byte goes at once, past the queue; a closed link or a failed
  // write is its failure.
  QCoro::Task<MachineStatus> writeRealtime(char byte);
  bool hasTransport() const { return transport_ != nullptr; }
  bool transportOpen() const { return transport_ && transport_->isOpen(); }
  bool idleQueues() const { return sentLines_.empty() && manualQueue_.empty(); }
  // Counts one job line against the budget before it is written.
  void recordStreamLine(int byteCount, int blockIndex, int generation);
  QCoro::Task<MachineStatus> writeStreamBytes(QByteArray bytes);
  QCoro::Task<MachineStatus> uploadJob(QString text, std::function<void(double)> progress);
  // An upload kept the controller busy; its silence was not a lost link.
  void touchWatchdog();
  // Every line in flight is a line of the given run.
  bool onlyRunLinesInFlight(int generation) const;
  int receiveDepth() const { return receiveDepth_; }
  qint64 lastReplyAt() const { return lastReplyAt_; }
  void setErrorMessage(std::optional<QString> message) { errorMessage_ = std::move(message); }
  void clearLostLinkNotice() { lostLinkNotice_.reset(); }
  void requireResetToLeaveHold() { holdRequiresReset_ = true; }
  std::shared_ptr<Completion> resetBanner() const { return resetBanner_; }
  QCoro::Task<MachineStatus> writeAccessoryCommand(QString text, bool flood, bool mist, SpindleState spindle);

  void setAccessoryState(bool flood, bool mist, SpindleState spindle);
  void clearSentLines();
  void discardManualQueue();
  QCoro::Task<> waitForMotionToStop();
  // A reset that could not be written changes nothing here: the controller
  // did not reset either.
  QCoro::Task<MachineStatus> resetController();
  // What a reset empties on this side: the lines in flight, the queue and the
  // accessories; the run hears that the controller was reset.
  void forgetResetState();
  // Moves the phase on; a refused event changes nothing and says so.
  bool enter(LinkEvent event);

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
  void handleResponse(const std::optional<QString>& error, const std::optional<ControllerCodeExplanation>& explanation);
  void dropStaleSentLines();
  // An empty line: grblHAL then answers G-code again instead of its latched error.
  void clearGrblHalLatch();

  void startPump();
  QCoro::Task<> pump();
  QCoro::Task<> drainManualQueue();
  void restorePreferences();

  MachineServiceSet services_;
  MachineClock& clock_;
  LinkRun* run_ = nullptr;

  // Where the link stands, changed only by enter(). The flags below are facts
  // that hold in more than one phase, each with why it is not one.
  LinkPhase phase_ = LinkPhase::closed;
  // When the reset the phase waits on was written.
  qint64 resetSentAt_ = 0;
  ControllerKind controllerKind_ = ControllerKind::unknown;
  MachineSnapshot snapshot_ = defaultSnapshot();
  std::optional<MachineEndpoint> activeEndpoint_;
  QList<MachineEndpoint> serialEndpoints_;
  std::optional<MachineEndpoint> selectedSerialEndpoint_;
  // A device path typed (or remembered from the last connection) that
  // discovery may not list.
  std::optional<MachineEndpoint> typedSerialEndpoint_;
  std::optional<QString> rememberedSerialPort_;
  // The user's choice of form on the connection card, whatever the link does.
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
  // Belongs to the alarm's explanation: it came before the last reset.
  bool alarmBeforeReset_ = false;
  // What a FluidNC link found when it connected; kept until it closes.
  bool controllerStorageAvailable_ = false;
  // The controller's own lock (a limit alarm, "reset to continue"): it can
  // come while identifying as well as when ready, and only a reset clears it.
  bool resetRequired_ = false;
  // A hold this side cannot explain, reported in any connected phase, is
  // offered a reset rather than a resume.
  bool holdRequiresReset_ = false;
  QMap<int, double> controllerSettings_;
  QMap<QString, AxisPosition> coordinateOffsets_;
  std::optional<double> toolLengthOffset_;
  QString controllerOptions_;
  // Learned from the reports: each is a fact about the controller, not the link.
  bool workOffsetReported_ = false;
  int plannerDepth_ = 0;
  int receiveDepth_ = 0;
  bool grblHal_ = false;
  bool homed_ = false;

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
  // A throttled screen update is due: the timer's, not the link's.
  bool uiUpdatePending_ = false;
  std::deque<SentLine> sentLines_;
  int bytesInFlight_ = 0;
  int quietLinesPending_ = 0;
  std::deque<QueuedCommand> manualQueue_;
  // The one writer is running, and was asked to go round once more.
  bool pumping_ = false;
  bool pumpAgain_ = false;
  std::shared_ptr<Completion> resetBanner_;
  qint64 openedAt_ = 0;
  // Once a link: a silent controller gets one reset, not one a poll.
  bool silentResetSent_ = false;
  // The build query asked again, once a link, of a controller that was busy
  // when the link opened.
  bool buildAskedAgain_ = false;
  std::shared_ptr<Completion> identified_;
  // The owner is going away: nothing more is told, whatever the phase was.
  bool disposed_ = false;
  std::optional<bool> pendingFloodCoolant_;
  std::optional<bool> pendingMistCoolant_;
  // The controller answered "$G" once on this link.
  bool modalStateSeen_ = false;
  qint64 lastResponseAt_ = 0;
  qint64 lastReplyAt_ = 0;
  // Any byte came on this link: the watchdog's limit is the shorter one.
  bool responseSeen_ = false;
  // What the controller last reported, shown again when an accessory command fails.
  bool reportedFlood_ = false;
  bool reportedMist_ = false;
  SpindleState reportedSpindle_ = SpindleState::off;
};

}  // namespace carvolane::machine
