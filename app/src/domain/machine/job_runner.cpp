// The job side of the machine controller: loading and validating a program,
// the run with its flow control, holds and the door, the travel check, and
// the operations of the machine screen outside a job.

#include "domain/machine/job_runner.hpp"
#include "domain/machine/gcode_validator.hpp"
#include "domain/machine/gcode_words.hpp"
#include "domain/machine/job_restart_planner.hpp"
#include "domain/machine/machine_envelope.hpp"

#include "common/number_text.hpp"

#include <QPointer>
#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <variant>

namespace carvolane::machine {
namespace {

// GRBL picks these bytes out of its input as they arrive, ahead of queued lines, and answers none
// of them with an ok. They therefore go through writeRealtime and never enter the count of bytes
// in flight.
constexpr char kFeedHold = '\x21';
constexpr char kCycleStart = '\x7E';
constexpr char kSafetyDoor = static_cast<char>(0x84);

const QString kControllerGone = QStringLiteral("The machine controller was closed.");

// Detached tasks must not lose an exception into nowhere; a refusal of theirs
// has nobody to tell.
QCoro::Task<> swallow(QCoro::Task<MachineStatus> task) {
  // A QCoro task starts running when it is called, so a caller can drop the returned task and the
  // work still goes on. Both the status and an exception end here.
  try {
    static_cast<void>(co_await std::move(task));
  } catch (...) {
  }
}

}  // namespace

// ---- loading -----------------------------------------------------------------------

struct JobLoadOutcome {
  // Set together with the checkpoints when validation ran to its end, even if it found errors;
  // those are in the job's issues. It stays null when failure is set.
  std::shared_ptr<const CncJob> job;
  std::vector<RestartCheckpoint> checkpoints;
  std::optional<QString> failure;
};

namespace {

// Runs on a pool thread, so it takes its input by value and touches nothing of the runner. The
// result goes back through the future and is put in place by applyLoad.
JobLoadOutcome runLoad(bool generated, QByteArray bytes, QString name, std::optional<QString> previewLimit) {
  JobLoadOutcome outcome;
  // Exceptions never leave the worker: they become the load's failure.
  try {
    // Bytes that are not UTF-8 can only stand in comments, which are never
    // sent: the validator names the file's encoding and refuses them anywhere else.
    auto job = std::make_shared<CncJob>(GcodeValidator::validate(QByteArrayView(bytes), generated, name));
    // Has to be set here, while the job can still be changed: outcome.job hands it on as const.
    job->previewLimit = std::move(previewLimit);
    // Comes back empty for a job with errors. The job is stored only after this call, so an
    // exception in the planner leaves no half-filled outcome with a job in it.
    outcome.checkpoints = JobRestartPlanner::checkpoints(*job);
    outcome.job = std::move(job);
  } catch (const std::exception& e) {
    outcome.failure = QString::fromUtf8(e.what());
  } catch (...) {
    outcome.failure = QStringLiteral("unexpected failure");
  }
  return outcome;
}

// Kept out of the coroutines: GCC 12 destroys a lambda's init-capture twice
// when it is made inside one.
QFuture<JobLoadOutcome> startLoad(bool generated, QByteArray bytes, QString name, std::optional<QString> previewLimit) {
  return QtConcurrent::run(runLoad, generated, std::move(bytes), std::move(name), std::move(previewLimit));
}

}  // namespace

// The link reports replies, status and resets to the attached runner, and the destructor detaches
// it through the same reference. The link must therefore outlive the runner.
JobRunner::JobRunner(MachineLink& link, QObject* parent) : QObject(parent), link_(link), clock_(link.clock()) {
  link_.attachRun(this);
}

JobRunner::~JobRunner() { link_.attachRun(nullptr); }

// Emits nothing once the link is disposed, so timers and coroutines that finish late can call it
// without asking first.
void JobRunner::notifyNow() {
  if (link_.disposed()) return;
  link_.takePendingUpdate();
  emit changed();
}

// Ends the ticking and gives the wake lock back; the run state and the loaded job stay as they
// are.
void JobRunner::dispose() {
  runClockTimer_.reset();
  setWakeLock(false);
}

// A held run still counts: an alarm, a refused line or a lost link must end it just as it ends a
// moving one.
bool JobRunner::inRun() const { return runState_ == MachineRunState::running || runState_ == MachineRunState::holding; }

// The stopwatch stops first, so that elapsedMs_ keeps the final time after the ticking has ended.
// A second call changes nothing more, which matters because several paths can end the same run.
void JobRunner::stopRunClock() {
  stopRunStopwatch();
  elapsedMs_ = stopwatchMs();
  runClockTimer_.reset();
  setWakeLock(false);
}

void JobRunner::setWakeLock(bool on) {
  // Only the release of a lock that is not held is dropped. A repeated request to hold it is
  // passed on to the service again.
  if (wakeLockHeld_ == on && !on) return;
  wakeLockHeld_ = on;
  if (link_.services().wakeLock) link_.services().wakeLock->setWakeLock(on);
}

// ---- what the link reports -----------------------------------------------------------

void JobRunner::lineAnswered(int blockIndex, int generation, const std::optional<QString>& error,
                             const QString& errorDetail) {
  // A reply counts for the job only if it belongs to a streamed line of the present run. A
  // negative index marks other commands, and an older generation marks a line of an earlier run.
  const bool active = inRun();
  const bool isJobLine = blockIndex >= 0 && generation == runGeneration_ && active && !controllerSideRun_;
  // A refused line is not counted as acknowledged, so failRun names the line before it as the last
  // good one. An error on a command that is no job line also fails an active run; with no run
  // active nothing happens here.
  if (error) {
    if (isJobLine && blockIndex < preambleLength_) {
      failRun(*error +
              QStringLiteral(" on the restart line \"%1\"; nothing after it was sent.")
                  .arg(QString::fromLatin1(streamBytes(blockIndex).chopped(1))) +
              errorDetail);
    } else if (isJobLine) {
      failRun(*error + QStringLiteral(" on line %1 (").arg(streamSourceLine(blockIndex)) +
              QString::fromLatin1(streamBytes(blockIndex).chopped(1)) + QStringLiteral(").") + errorDetail);
    } else if (active) {
      failRun(*error + QStringLiteral(".") + errorDetail);
    }
  } else if (isJobLine) {
    ++acknowledgedBlocks_;
    lastAcknowledgedLine_ = streamSourceLine(blockIndex);
    // Turns the stream index back into a block index of the job. With a restart after block 40 and
    // 12 preamble lines, streamStartIndex_ is 41: answers to indexes 0 to 11 leave the value at
    // 40, and index 12 gives 12 + 41 - 12 = 41. Without a preamble and starting at 0, both indexes
    // are the same.
    lastAcknowledgedBlockIndex_ =
        blockIndex < preambleLength_ ? streamStartIndex_ - 1 : blockIndex + streamStartIndex_ - preambleLength_;
    // Replies counted lost were for lines the controller had run.
    if (acknowledgedBlocks_ + lostAcknowledgements_ >= streamLength()) allBlocksAcknowledged_ = true;
    const QByteArrayView text = streamBytes(blockIndex).chopped(1);
    // M0 pauses for a tool change: the word must open the block.
    if (text.size() >= 2 && text[0] == 'M' && text[1] >= '0' && text[1] <= '9') {
      // Reads the digits after the M and accepts only zeros, so "M0" and "M00" match while "M03"
      // does not. A following point rules the word out too, as "M0.1" would be another code.
      qsizetype end = 1;
      bool zero = true;
      for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end) {
        if (text[end] != '0') zero = false;
      }
      const bool wordEnds = end == text.size() || !(text[end] == '.' || (text[end] >= '0' && text[end] <= '9'));
      if (zero && wordEnds && link_.services().notifications) {
        link_.services().notifications->notifyToolChangeRequired();
      }
    }
  }
}

void JobRunner::runFailed(const QString& message) { failRun(message); }

// Ends a run that went wrong and holds the motion. It is called from plain callbacks as well as
// coroutines, so the feed hold is started without waiting for it.
void JobRunner::failRun(const QString& message) {
  // The first failure wins: it leaves the running and holding states, so later reports of the same
  // trouble return here and cannot overwrite its sentence.
  if (!inRun()) return;
  runState_ = MachineRunState::error;
  // Lines already in the controller's buffer would run on if this hold were simply resumed,
  // including those after a refused one. Only a reset clears them.
  link_.requireResetToLeaveHold();
  link_.setErrorMessage(message + QStringLiteral(" Last acknowledged source line: %1. Motion was held; use Stop & "
                                                 "reset to clear the controller.")
                                      .arg(lastAcknowledgedLine_));
  stopRunClock();
  notifyNow();
  swallow(link_.writeRealtime(kFeedHold));
}

void JobRunner::statusArrived(std::optional<SafetyDoorPhase> previousDoorPhase) {
  // The door comes first, since it may turn a running job into a held one. The alarm test below
  // covers both states, so the order does not hide an alarm.
  trackSafetyDoor(previousDoorPhase);
  if (inRun() && link_.snapshot().controllerState() == ControllerState::alarm) {
    failRun(QStringLiteral("The controller entered Alarm state."));
  }
}

void JobRunner::statusSettled(const GrblStatus& status) {
  // Both conditions are needed: an ok only says that the controller took a line, while Idle after
  // the last ok says that the queued motion has ended. When the run completes here, it has left
  // the running state and the two checks below do nothing with the same report.
  if (allBlocksAcknowledged_ && link_.snapshot().controllerState() == ControllerState::idle && inRun()) completeRun();
  checkLostAcknowledgements(status);
  checkControllerSideCompletion(status);
}

// Leaves the acknowledged line, the block index and runStarted_ alone. An aborted run can still be
// restarted, and suggestedRestartCheckpoint works from those values.
void JobRunner::resetSent() {
  if (inRun() || runState_ == MachineRunState::error) {
    // A run that failed keeps the sentence of its failure: the reset that
    // clears the hold afterwards is not why it stopped.
    const bool failed = runState_ == MachineRunState::error && link_.errorMessage();
    const QString reset = QStringLiteral("Controller reset. Re-home and verify the work offset before running again.");
    runState_ = MachineRunState::aborted;
    link_.setErrorMessage(failed ? *link_.errorMessage() + QLatin1Char(' ') + reset : reset);
    stopRunClock();
  }
}

// Unlike resetSent, this does not look at the state the run was in, and it replaces the sentence
// of an earlier failure.
void JobRunner::resetSentByUser() {
  runState_ = MachineRunState::aborted;
  link_.setErrorMessage(
      QStringLiteral("Job aborted by a soft reset. Re-home and verify the work offset before running again."));
  stopRunClock();
}

// Does not go through failRun, because a controller that has restarted has no motion left to hold
// and needs no further reset.
void JobRunner::controllerRestarted() {
  runState_ = MachineRunState::error;
  link_.setErrorMessage(QStringLiteral("The controller reset during the job. Last acknowledged source line: %1. "
                                       "Re-home and verify the work offset before running again.")
                            .arg(lastAcknowledgedLine_));
  stopRunClock();
}

// Returns the sentence instead of setting it, so the link can decide how to show it; nothing is
// returned when no run was active. No feed hold is tried, as there is no connection to carry it.
std::optional<QString> JobRunner::linkLost(const QString& reason) {
  if (!inRun()) return std::nullopt;
  runState_ = MachineRunState::error;
  QString message = QStringLiteral("Connection lost during the job");
  if (!reason.isNull()) message += QStringLiteral(" (") + reason + QStringLiteral(")");
  message += QStringLiteral(
                 ". Last acknowledged source line: %1. Reconnect, re-home and verify the work offset, "
                 "then restart from a checkpoint.")
                 .arg(lastAcknowledgedLine_);
  stopRunClock();
  return message;
}

QCoro::Task<> JobRunner::loadGeneratedJobInBackground(QString text, QString name) {
  return loadJobInBackground(true, text.toUtf8(), std::move(name), std::nullopt);
}

QCoro::Task<> JobRunner::loadImportedJobInBackground(QByteArray bytes, QString name,
                                                     std::optional<QString> previewLimit) {
  return loadJobInBackground(false, std::move(bytes), std::move(name), std::move(previewLimit));
}

QCoro::Task<> JobRunner::loadJobInBackground(bool generated, QByteArray bytes, QString name,
                                             std::optional<QString> previewLimit) {
  // Marks this load as the newest. An older load that finishes later is dropped in applyLoad, and
  // an upload under way sees from the changed number that its program was replaced.
  const int generation = ++loadGeneration_;
  // The old program goes at once, not when the new one is ready, so that nothing can be started
  // from it while the worker is busy.
  job_.reset();
  checkpoints_.clear();
  runState_ = MachineRunState::validating;
  link_.setErrorMessage(std::nullopt);
  resetRunProgress();
  notifyNow();
  QFuture<JobLoadOutcome> work = startLoad(generated, bytes, name, std::move(previewLimit));
  // Our reference goes, so the text is freed as soon as the load is done with it.
  bytes.clear();
  // The runner can be destroyed while a coroutine waits, and the coroutine's frame lives on
  // without it. After such a wait the guarded pointer must be tested before a member is touched;
  // the other coroutines here follow the same rule.
  const QPointer<JobRunner> alive(this);
  JobLoadOutcome outcome = co_await work;
  if (!alive) co_return;
  applyLoad(generation, generated, std::move(outcome));
}

void JobRunner::applyLoad(int generation, bool generated, JobLoadOutcome outcome) {
  // Two loads can finish in either order; only the one with the latest number may set the state.
  if (link_.disposed() || generation != loadGeneration_) return;
  if (outcome.failure) {
    runState_ = MachineRunState::error;
    link_.setErrorMessage((generated ? QStringLiteral("Unable to validate the generated program: ")
                                     : QStringLiteral("Unable to read or validate the G-code: ")) +
                          *outcome.failure);
    notifyNow();
    return;
  }
  // A program with errors is kept as well, so its issues can be listed. The error state and the
  // validity test in startRefusal keep it from being started.
  job_ = std::move(outcome.job);
  checkpoints_ = std::move(outcome.checkpoints);
  if (job_->isValid()) {
    runState_ = MachineRunState::ready;
    link_.setErrorMessage(std::nullopt);
  } else {
    runState_ = MachineRunState::error;
    // The first error says which: a file too large, an arc GRBL refuses and
    // a blocked command are different things to fix.
    const auto first = std::find_if(job_->issues.begin(), job_->issues.end(), [](const ValidationIssue& issue) {
      return issue.severity == ValidationSeverity::error;
    });
    QString message = generated ? QStringLiteral("The generated program did not pass GRBL validation.")
                                : QStringLiteral("The imported program contains blocked commands.");
    if (first != job_->issues.end() && !first->line) {
      message = first->message;
    } else if (first != job_->issues.end()) {
      message += QStringLiteral(" Line %1: ").arg(*first->line) + first->message;
    }
    link_.setErrorMessage(message);
  }
  notifyNow();
}

// Used for a new load and at the start of each run, so anything a run needs must be set after it.
// The two generation counters are left out on purpose: if they went back, a late reply or load
// could match a new run.
void JobRunner::resetRunProgress() {
  nextBlockIndex_ = 0;
  preamble_.clear();
  runJob_.reset();
  streamStartIndex_ = 0;
  preambleLength_ = 0;
  // Stands for no block answered yet, as 0 is already the first block.
  lastAcknowledgedBlockIndex_ = -1;
  acknowledgedBlocks_ = 0;
  lastAcknowledgedLine_ = 0;
  allBlocksAcknowledged_ = false;
  runStarted_ = false;
  controllerSideRun_ = false;
  uploadProgress_ = 0;
  elapsedMs_ = 0;
  stopwatchAccumulatedMs_ = 0;
  stopwatchStartedAt_.reset();
  sdReportSeen_ = false;
  idleSince_.reset();
  drainedSince_.reset();
  lostAcknowledgements_ = 0;
  lostUnseenBuffers_ = false;
}

double JobRunner::jobProgress() const {
  if (!job_ || job_->blockCount() == 0) return 0.0;
  if (runState_ == MachineRunState::completed) return 1.0;
  const double total = static_cast<double>(job_->blockCount());
  // Preamble lines are no progress of the job and are taken off; while they are being answered the
  // clamp keeps the count at 0. With 200 blocks, a start at 41, 12 preamble lines and 32 answers,
  // the result is (41 + 20) / 200 = 0.305.
  const double jobAcknowledged = std::clamp<double>(acknowledgedBlocks_ - preambleLength_, 0.0, total);
  return std::clamp((streamStartIndex_ + jobAcknowledged) / total, 0.0, 1.0);
}

bool JobRunner::hasUnfinishedJob() const {
  if (!job_) return false;
  // An upload shows as validating, yet the job is already on its way.
  if (uploadInProgress_) return true;
  // runStarted_ tells a run that failed from a program that failed to load, since both show the
  // error state. An aborted run does not count as unfinished.
  return runState_ == MachineRunState::running || runState_ == MachineRunState::holding ||
         (runState_ == MachineRunState::error && runStarted_);
}

// ---- starting and streaming ---------------------------------------------------------------

std::optional<MachineFailure> JobRunner::startRefusal(bool travelConfirmed) const {
  // The checks go from the connection to the job, the firmware, the controller's state and last
  // the travel, and the first that fails gives the sentence. Nothing is changed here, so a refused
  // start leaves the loaded job ready for another try.
  if (link_.connectionState() != MachineConnectionState::connected) {
    return stateRefusal(QStringLiteral("Connect to a machine first."));
  }
  if (!job_ || !job_->isValid()) return stateRefusal(QStringLiteral("Load a valid GRBL program first."));
  if (const std::vector<ValidationIssue> lacking = firmwareIssues(); !lacking.empty()) {
    const ValidationIssue& first = lacking.front();
    return stateRefusal((first.line ? QStringLiteral("Line %1: ").arg(*first.line) : QString()) + first.message);
  }
  if (!link_.snapshot().isIdle()) {
    return stateRefusal(QStringLiteral("The controller must report Idle before a job can start."));
  }
  // Idle alone is not enough: replies still due for earlier commands would be mixed with the first
  // job lines in the count of bytes in flight.
  if (!link_.idleQueues()) {
    return refusal(QStringLiteral("The controller is still answering earlier commands. Try again in a moment."));
  }
  // GRBL's soft limits stop such a job part way, with the tool in the work;
  // without them it drives an axis into its end. Only the user can say the
  // travel that was read is wrong (a machine not homed, or limits set apart).
  if (!travelConfirmed) {
    // Only a proven excess refuses the start. A check that could not be made gives unchecked and
    // lets the job go on.
    if (const BoundsCheckResult bounds = knownBounds(*job_); bounds.status == BoundsCheckStatus::exceeds) {
      QString message = QStringLiteral("The job goes beyond the machine travel.");
      for (const BoundsViolation& v : bounds.violations) message += QLatin1Char(' ') + v.description();
      message += QStringLiteral(
          " Check the work zero, or re-home if the machine lost position; confirm the travel "
          "to start anyway.");
      return stateRefusal(message);
    }
  }
  return std::nullopt;
}

void JobRunner::startRunStopwatch() {
  // Starting a stopwatch that already runs keeps its first start time, so no time is lost by a
  // second call.
  if (!stopwatchStartedAt_) stopwatchStartedAt_ = clock_.nowMs();
}

void JobRunner::stopRunStopwatch() {
  if (!stopwatchStartedAt_) return;
  stopwatchAccumulatedMs_ += clock_.nowMs() - *stopwatchStartedAt_;
  stopwatchStartedAt_.reset();
}

// Adds the finished stretches to the one still running, so time spent in a pause is left out: 60 s
// of milling, a 30 s pause and 15 s more give 75 000 ms.
qint64 JobRunner::stopwatchMs() const {
  return stopwatchAccumulatedMs_ + (stopwatchStartedAt_ ? clock_.nowMs() - *stopwatchStartedAt_ : 0);
}

void JobRunner::beginRun(bool controllerSide) {
  // Must come first, because it also clears runJob_, runStarted_ and the stopwatch, which are set
  // below.
  resetRunProgress();
  // Replies to lines of an earlier run carry the old number and are no longer counted for this
  // one.
  ++runGeneration_;
  // The run keeps its own reference to the program, so the blocks being streamed do not depend on
  // what job_ points to later.
  runJob_ = job_;
  runStarted_ = true;
  controllerSideRun_ = controllerSide;
  runState_ = MachineRunState::running;
  link_.setErrorMessage(std::nullopt);
  link_.clearLostLinkNotice();
  startRunStopwatch();
  // Only refreshes the shown time; the stopwatch measures it, so a late tick causes no drift.
  // Resetting runClockTimer_ ends the ticking.
  runClockTimer_ = clock_.every(1000, [this] {
    elapsedMs_ = stopwatchMs();
    notifyNow();
  });
  setWakeLock(true);
  notifyNow();
}

// Worked out anew at each call, because the answer depends on the controller connected now and not
// on the program alone. Without a connection there is nothing to compare with, and the list is
// empty.
std::vector<ValidationIssue> JobRunner::firmwareIssues() const {
  if (!job_ || link_.connectionState() != MachineConnectionState::connected) return {};
  return firmwareOptionIssues(*job_, link_.controllerKind(), link_.controllerOptions());
}

std::vector<ValidationIssue> JobRunner::jobIssues() const {
  if (!job_) return {};
  std::vector<ValidationIssue> issues = job_->issues;
  for (ValidationIssue& issue : firmwareIssues()) issues.push_back(std::move(issue));
  return issues;
}

bool JobRunner::jobStartable() const { return job_ && job_->isValid() && firmwareIssues().empty(); }

// The job check needs the firmware's build options; a board whose first "$I"
// was lost in its boot loader has not sent them yet.
QCoro::Task<> JobRunner::readOptionsBeforeStart() {
  // Asks only when the options are missing and the line is quiet. In other cases the start goes
  // on, and startRefusal gives the reason if there is one.
  if (link_.controllerKind() != ControllerKind::grbl || !link_.controllerOptions().isEmpty() ||
      !link_.canSendManualCommands() || !link_.snapshot().isIdle() || !link_.idleQueues()) {
    co_return;
  }
  // Without an answer the job check goes on with what it has.
  static_cast<void>(co_await quietQuery(QStringLiteral("$I\n")));
}

QCoro::Task<MachineStatus> JobRunner::startStreaming(bool travelConfirmed) {
  const QPointer<JobRunner> alive(this);
  // Comes before the checks, both because they use the options it reads and because the state can
  // change while it waits.
  co_await readOptionsBeforeStart();
  if (!alive) co_return refusal(kControllerGone);
  // There is no wait between this check and beginRun, so what was checked still holds when the run
  // begins.
  if (auto refused = startRefusal(travelConfirmed)) co_return *refused;
  beginRun();
  co_await link_.pump();
  co_return machineOk();
}

QCoro::Task<MachineStatus> JobRunner::startStreamingFrom(RestartCheckpoint checkpoint, bool travelConfirmed) {
  const QPointer<JobRunner> alive(this);
  co_await readOptionsBeforeStart();
  if (!alive) co_return refusal(kControllerGone);
  if (auto refused = startRefusal(travelConfirmed)) co_return *refused;
  // The checkpoint was chosen earlier, and the list may since belong to another program. It must
  // match an entry in both block index and source line.
  const bool known = std::any_of(checkpoints_.begin(), checkpoints_.end(), [&](const RestartCheckpoint& c) {
    return c.blockIndex == checkpoint.blockIndex && c.sourceLine == checkpoint.sourceLine;
  });
  if (!known) co_return refusal(QStringLiteral("The selected restart checkpoint is no longer valid."));
  beginRun();
  // Has to follow beginRun, which clears the preamble, and to come before the pump, which would
  // otherwise stream the job from its first block.
  preamble_ = JobRestartPlanner::recoveryBlocks(checkpoint);
  // The preamble already makes the checkpoint's own XY move, so the job goes on with the block
  // after it.
  streamStartIndex_ = checkpoint.blockIndex + 1;
  preambleLength_ = static_cast<int>(preamble_.size());
  co_await link_.pump();
  co_return machineOk();
}

QCoro::Task<MachineStatus> JobRunner::startControllerJob(bool travelConfirmed) {
  if (auto refused = startRefusal(travelConfirmed)) co_return *refused;
  if (!link_.hasTransport() || !link_.canUseControllerStorage()) {
    co_return refusal(QStringLiteral("FluidNC controller storage is unavailable."));
  }
  // Both are kept for the upload, during which another program can be loaded and job_ replaced.
  const int generation = loadGeneration_;
  const std::shared_ptr<const CncJob> job = job_;
  uploadProgress_ = 0;
  runState_ = MachineRunState::validating;
  notifyNow();
  // The state shown is validating, which hasUnfinishedJob would otherwise take for a job that is
  // not on its way.
  uploadInProgress_ = true;
  const QPointer<JobRunner> alive(this);
  std::optional<QString> failure;
  try {
    // What was checked is what runs: the blocks as validated, not the raw
    // text (GRBL ends a comment at the first ")", the validator nests them).
    const MachineStatus uploaded =
        co_await link_.uploadJob(QString::fromLatin1(job->blockData), [this, generation](double fraction) {
          // Progress of an upload whose program was replaced must not move the new program's bar.
          if (generation != loadGeneration_) return;
          uploadProgress_ = fraction;
          notifyNow();
        });
    if (!uploaded) failure = uploaded.message();
  } catch (const std::exception& e) {
    // A broken invariant fails the run as a refused upload does.
    failure = errorText(e);
  }
  if (!alive) co_return refusal(kControllerGone);
  uploadInProgress_ = false;
  link_.touchWatchdog();
  if (link_.disposed()) co_return machineOk();
  if (generation != loadGeneration_) {
    // Another program was loaded meanwhile; it owns the run state now.
    co_return refusal(QStringLiteral("The job was replaced while it was uploading; nothing was started."));
  }
  if (!failure) {
    // The run begins before the start command is sent, so status reports that arrive before its
    // reply are already followed. The flag keeps streamBlocks from sending the same blocks over
    // the wire.
    beginRun(true);
    CommandOptions options;
    // The state is already running at this point, so the command needs leave to go out during a
    // run.
    options.allowDuringRun = true;
    const MachineStatus started =
        co_await link_.sendCommand(QStringLiteral("$LocalFS/Run=/carvolane_job.nc\n"), options);
    if (!alive) co_return started;
    if (!started) failure = started.message();
  }
  // A failed upload and a refused start command both end here. In the first case no run was begun,
  // and stopping the clock then finds nothing to stop.
  if (failure) {
    runState_ = MachineRunState::error;
    link_.setErrorMessage(QStringLiteral("Controller-side job failed: ") + *failure);
    stopRunClock();
    notifyNow();
    co_return refusal(*failure);
  }
  co_return machineOk();
}

// A run's stream is numbered from 0 through the preamble and on into the job from
// streamStartIndex_. With 12 preamble lines, 200 blocks and a start at 41 it is 12 + 200 - 41 =
// 171 lines long, and its last index, 170, is block 170 - 12 + 41 = 199.
int JobRunner::streamLength() const {
  if (!runJob_) return 0;
  return preambleLength_ + static_cast<int>(runJob_->blockCount()) - streamStartIndex_;
}

// The view includes the LF and points into the preamble or the run's program, so it must not be
// kept once either can change. Callers stay below streamLength().
QByteArrayView JobRunner::streamBytes(int index) const {
  if (index < preambleLength_) return QByteArrayView(preamble_[static_cast<std::size_t>(index)].bytes);
  return runJob_->blockBytes(index - preambleLength_ + streamStartIndex_);
}

int JobRunner::streamSourceLine(int index) const {
  // Preamble lines carry the source line of their checkpoint, so a failure in them still names a
  // place in the program.
  if (index < preambleLength_) return preamble_[static_cast<std::size_t>(index)].sourceLine;
  return runJob_->blockSourceLine(index - preambleLength_ + streamStartIndex_);
}

QString JobRunner::jobName() const { return job_ ? job_->name : QStringLiteral("Milling Job"); }

QCoro::Task<> JobRunner::streamBlocks() {
  // The program's lines go out only while the run moves. A held run sends nothing, and a
  // controller-side run reads its own copy.
  if (!runJob_ || runState_ != MachineRunState::running || controllerSideRun_) co_return;
  const int generation = runGeneration_;
  const QPointer<JobRunner> alive(this);
  // Tested again after each write, because during the wait the run can be held, fail, or be
  // followed by a new one with another generation.
  while (nextBlockIndex_ < streamLength() && runState_ == MachineRunState::running && runGeneration_ == generation) {
    if (!link_.transportOpen()) co_return;
    // A restart's preamble goes one line at a time, each (and the first job
    // line) only after the line before it was answered: GRBL still runs the
    // lines in its buffer after refusing one, so a refused offset or mode
    // must stop the restart before the spindle starts or the tool moves.
    if (nextBlockIndex_ <= preambleLength_ && preambleLength_ > 0 && link_.linesInFlight() > 0) co_return;
    const QByteArrayView bytes = streamBytes(nextBlockIndex_);
    const int n = static_cast<int>(bytes.size());
    // Sends a line only if it fits, with its LF, beside the unanswered ones, so the controller's
    // receive buffer cannot overflow. When it does not fit the function returns instead of
    // waiting, and a later call goes on at nextBlockIndex_.
    if (link_.bytesInFlight() + n > MachineLink::kReceiveBudget) co_return;
    // Recorded and counted before the write: the reply may come while the write is still pending,
    // and another call in that time must not send the same line again.
    link_.recordStreamLine(n, nextBlockIndex_, generation);
    ++nextBlockIndex_;
    link_.appendConsole(QString::fromLatin1(bytes.chopped(1)), true);
    // The bytes are copied for the write, as the preamble and the run's program can be cleared
    // while it is pending.
    const MachineStatus written = co_await link_.writeStreamBytes(bytes.toByteArray());
    if (!alive) co_return;
    if (!written) {
      // Has no effect if the run has already ended for another reason during the wait.
      failRun(QStringLiteral("Write failed: ") + written.message());
      co_return;
    }
  }
}

void JobRunner::completeRun() {
  // Set before the notices go out, so that whoever reacts to them finds the run finished.
  runState_ = MachineRunState::completed;
  // After a restart the count holds preamble answers and leaves out the skipped blocks; here it
  // becomes the whole job.
  acknowledgedBlocks_ = job_ ? static_cast<int>(job_->blockCount()) : acknowledgedBlocks_;
  const qint64 duration = stopwatchMs();
  const QString name = jobName();
  stopRunClock();
  // The job is still counted as completed, but the lost replies are told, since no one knows
  // whether those lines were taken or refused. The wording claims empty buffers only if they were
  // reported each time.
  if (lostAcknowledgements_ > 0) {
    const int lost = lostAcknowledgements_;
    const QString notice =
        QStringLiteral("Job finished with lost acknowledgements: ") +
        (lost == 1 ? QStringLiteral("1 reply never came") : QStringLiteral("%1 replies never came").arg(lost)) +
        (lostUnseenBuffers_ ? QStringLiteral(" while the controller was Idle")
                            : QStringLiteral(" while the controller was Idle with its buffers empty")) +
        QStringLiteral(". Check the work before the next job.");
    link_.setErrorMessage(notice);
    link_.appendConsole(notice);
  }
  notifyNow();
  if (const auto& notifications = link_.services().notifications) {
    notifications->notifyJobCompleted(std::chrono::milliseconds(duration), name);
  }
  if (link_.services().completedJobs) link_.services().completedJobs->recordJobCompleted();
}

void JobRunner::checkControllerSideCompletion(const GrblStatus& status) {
  if (!controllerSideRun_ || !(runState_ == MachineRunState::running || runState_ == MachineRunState::holding)) {
    return;
  }
  const bool idle = link_.snapshot().isIdle();
  // GRBL and FluidNC report Idle during a dwell, so Idle alone does not end
  // the run: FluidNC's SD field going away does, or, without it, Idle that
  // outlasts the job's longest dwell.
  if (status.hasSdProgress) {
    // Remembers that this firmware reports the field, so that its absence later can be read as the
    // end of the file.
    sdReportSeen_ = true;
    idleSince_.reset();
    return;
  }
  if (!idle) {
    // The wait for a steady Idle starts over whenever the controller moves again.
    idleSince_.reset();
    return;
  }
  if (sdReportSeen_) {
    completeRun();
    return;
  }
  const qint64 now = clock_.nowMs();
  if (!idleSince_) idleSince_ = now;
  // The cap of one day keeps the product below within range whatever dwell the program asks for.
  const double dwell = runJob_ ? std::min(runJob_->longestDwellSeconds, 86400.0) : 0.0;
  // A longest dwell of 2.5 s asks for more than 2500 + 1000 = 3500 ms of unbroken Idle; a job
  // without dwells needs more than 1000 ms.
  if (now - *idleSince_ > static_cast<qint64>(std::ceil(dwell * 1000.0)) + 1000) completeRun();
}

// A reply lost on the wire (or eaten by a broken line) must not leave a job
// "running" for ever: its bytes stay counted, so a few of them stall the
// stream, and a restart's preamble waits for each line's answer. The
// controller tells when it has everything it was sent: Idle, its planner and
// receive buffer empty (where it reports them). Held that way, with no reply,
// past the job's longest dwell and a few seconds more, the lines in flight
// are counted as lost. A job goes on (or, when every line was sent, ends);
// a preamble stops, as nobody knows whether its line set the state the
// rest of the job needs.
void JobRunner::checkLostAcknowledgements(const GrblStatus& status) {
  // A buffer the controller does not report cannot speak against this; a reported one must have
  // all its places free. The lines in flight must also be this run's alone, so that a waiting
  // manual command is not written off with them.
  const bool drained = runState_ == MachineRunState::running && !controllerSideRun_ && runJob_ &&
                       link_.linesInFlight() > 0 && link_.snapshot().isIdle() &&
                       (!status.plannerBlocksAvailable || *status.plannerBlocksAvailable >= link_.plannerDepth()) &&
                       (!status.receiveBytesAvailable || *status.receiveBytesAvailable >= link_.receiveDepth()) &&
                       link_.onlyRunLinesInFlight(runGeneration_);
  if (!drained) {
    drainedSince_.reset();
    return;
  }
  const qint64 now = clock_.nowMs();
  if (!drainedSince_) drainedSince_ = now;
  // Counts from the later of the two moments, so a reply that comes in while the controller is
  // Idle gives the remaining lines the full time again.
  const qint64 since = std::max(*drainedSince_, link_.lastReplyAt());
  const double dwell = std::min(runJob_->longestDwellSeconds, 86400.0);
  const qint64 limit = MachineLink::kStaleLineMs + static_cast<qint64>(std::ceil(dwell * 1000.0));
  if (now - since < limit) return;
  drainedSince_.reset();
  // Must be read before clearSentLines, which empties the list it counts.
  const int lost = link_.linesInFlight();
  // Without buffer reports the controller only said Idle: a firmware that
  // stalls with work queued says that too, so the sentence claims no more.
  const bool buffersSeen = status.plannerBlocksAvailable && status.receiveBytesAvailable;
  const QString idle = buffersSeen ? QStringLiteral("Idle with its buffers empty") : QStringLiteral("Idle");
  const int waitedSeconds = static_cast<int>(std::ceil(static_cast<double>(limit) / 1000.0));
  link_.clearSentLines();
  // True while nothing beyond the preamble was sent. Its lines go out one at a time, so the
  // unanswered one is the last sent: with nextBlockIndex_ at 5 it is index 4. Once the first job
  // line is out, a missing reply is treated like that of any other job line.
  if (preambleLength_ > 0 && nextBlockIndex_ <= preambleLength_) {
    const int line = std::max(nextBlockIndex_ - 1, 0);
    const QString text = QString::fromLatin1(streamBytes(line).chopped(1));
    link_.appendConsole(
        QStringLiteral("No reply to the restart line \"%1\" in %2 s; the restart stops.").arg(text).arg(waitedSeconds));
    failRun(QStringLiteral("No reply to the restart line \"%1\" in %2 s while the controller was %3; nothing after "
                           "it was sent.")
                .arg(text)
                .arg(waitedSeconds)
                .arg(idle));
    return;
  }
  lostAcknowledgements_ += lost;
  if (!buffersSeen) lostUnseenBuffers_ = true;
  // With every line sent and none in flight, no further reply can come to mark the stream as
  // answered, so the run is ended here. The Idle seen above already stands for the end of motion.
  if (nextBlockIndex_ >= streamLength()) {
    completeRun();
    return;
  }
  const QString notice =
      (lost == 1 ? QStringLiteral("No reply to 1 job line") : QStringLiteral("No reply to %1 job lines").arg(lost)) +
      QStringLiteral(
          " in %1 s while the controller was %2; counted as lost, the job goes on. Check the work when it "
          "ends.")
          .arg(waitedSeconds)
          .arg(idle);
  link_.setErrorMessage(notice);
  link_.appendConsole(notice);
  if (acknowledgedBlocks_ + lostAcknowledgements_ >= streamLength()) allBlocksAcknowledged_ = true;
  notifyNow();
  // The lines counted as lost no longer take up the receive budget, so the stream can move again.
  // Without this nudge it would wait for a reply that is not coming.
  link_.startPump();
}

// ---- restart suggestion ---------------------------------------------------------------------

std::optional<RestartCheckpoint> JobRunner::suggestedRestartCheckpoint() const {
  // Only a streamed run has answers for single lines to go by; a controller-side run gives no
  // block to count back from.
  if (!job_ || !runStarted_ || controllerSideRun_ ||
      !(runState_ == MachineRunState::error || runState_ == MachineRunState::aborted)) {
    return std::nullopt;
  }
  // An ok means that a move was queued, not made, so the moves lost with the planner must be
  // stepped back over. A planner of 15 gives 16, one more for the move being taken in; with an
  // unknown depth 40 is assumed.
  int budget = link_.plannerDepth() > 0 ? link_.plannerDepth() + 1 : 40;
  const int count = static_cast<int>(job_->blockCount());
  // Stays at -1 when nothing was answered. The loop below is then skipped and the limit is block
  // 0.
  int i = std::clamp(lastAcknowledgedBlockIndex_, -1, count - 1);
  const auto isOffsetCommand = [](QByteArrayView t) {
    for (qsizetype p = 0; p + 2 < t.size(); ++p) {
      if (t[p] != 'G') continue;
      const bool ten = t.sliced(p + 1).startsWith("10");
      const bool ninetyTwo = t.sliced(p + 1).startsWith("92");
      if (!ten && !ninetyTwo) continue;
      // A further digit makes it another code: "G10" and "G92.1" match, "G100" does not.
      if (p + 3 >= t.size() || !(t[p + 3] >= '0' && t[p + 3] <= '9')) return true;
    }
    return false;
  };
  const auto hasMotionWord = [](QByteArrayView t) {
    // A letter counts only with the start of a number behind it.
    for (qsizetype p = 0; p + 1 < t.size(); ++p) {
      if (!QByteArrayView("XYZIJK").contains(t[p])) continue;
      const char n = t[p + 1];
      if (n == '-' || n == '+' || n == '.' || (n >= '0' && n <= '9')) return true;
    }
    return false;
  };
  while (i >= 0 && budget > 0) {
    const QByteArrayView text = job_->blockText(i);
    // Only blocks that can fill a planner place use up the budget. Spindle, feed and offset lines
    // are passed over for free, so the walk goes further back where they are frequent.
    if (!text.startsWith('$') && !isOffsetCommand(text) && hasMotionWord(text)) --budget;
    --i;
  }
  // The last motion block counted. If all blocks move, block 100 was the last answered and the
  // budget is 16, the loop passes blocks 100 to 85 and the limit is 85.
  const int limit = i + 1;
  std::optional<RestartCheckpoint> best;
  // The planner lists checkpoints in block order, so the last one that fits is the nearest to
  // where the job stopped.
  for (const RestartCheckpoint& c : checkpoints_) {
    if (c.blockIndex <= limit) best = c;
  }
  return best;
}

// ---- holds, abort, door -------------------------------------------------------------------------

bool JobRunner::canResume() const {
  // With the door involved, a cycle start is allowed only once the controller reports it closed
  // and ready.
  return link_.connectionState() == MachineConnectionState::connected && runState_ == MachineRunState::holding &&
         (!link_.snapshot().isDoor() || link_.snapshot().doorPhase() == SafetyDoorPhase::ready);
}

QCoro::Task<MachineStatus> JobRunner::pause() {
  // A pause that holds nothing must not read as done.
  if (link_.connectionState() != MachineConnectionState::connected) {
    co_return refusal(QStringLiteral("The machine is not connected."));
  }
  if (runState_ != MachineRunState::running && runState_ != MachineRunState::holding) co_return machineOk();
  const QPointer<JobRunner> alive(this);
  const MachineStatus held = co_await link_.writeRealtime(kFeedHold);
  if (!alive) co_return held ? MachineStatus(refusal(kControllerGone)) : held;
  if (!held) co_return held;
  // Set only after the hold was written, so a failed write does not show a machine as paused while
  // it moves. From here on streamBlocks sends nothing more.
  runState_ = MachineRunState::holding;
  // Only the stopwatch stops. The one-second timer and the wake lock stay, because the run is not
  // over.
  stopRunStopwatch();
  notifyNow();
  if (link_.services().notifications) {
    link_.services().notifications->notifyJobPaused(jobName(),
                                                    QStringLiteral("Milling paused. Tap to inspect controller state."));
  }
  co_return machineOk();
}

QCoro::Task<MachineStatus> JobRunner::resume() {
  // Nothing to resume is not an error here; no byte is sent and the state stays.
  if (!canResume()) co_return machineOk();
  const QPointer<JobRunner> alive(this);
  const MachineStatus started = co_await link_.writeRealtime(kCycleStart);
  if (!alive) co_return started ? MachineStatus(refusal(kControllerGone)) : started;
  if (!started) co_return started;
  // Must be set before the pump, since streamBlocks returns at once in any other state.
  runState_ = MachineRunState::running;
  startRunStopwatch();
  co_await link_.pump();
  if (!alive) co_return refusal(kControllerGone);
  notifyNow();
  co_return machineOk();
}

// The first half of an abort; confirmAbort does the rest. Unlike pause it holds motion in whatever
// state the run is, and it sends no notice of a paused job.
QCoro::Task<MachineStatus> JobRunner::holdForAbort() {
  if (link_.connectionState() != MachineConnectionState::connected) co_return machineOk();
  const QPointer<JobRunner> alive(this);
  const MachineStatus held = co_await link_.writeRealtime(kFeedHold);
  if (!alive) co_return held ? MachineStatus(refusal(kControllerGone)) : held;
  if (!held) co_return held;
  runState_ = MachineRunState::holding;
  notifyNow();
  co_return machineOk();
}

QCoro::Task<MachineStatus> JobRunner::confirmAbort() {
  if (link_.connectionState() != MachineConnectionState::connected) co_return machineOk();
  const QPointer<JobRunner> alive(this);
  // A reset during motion makes GRBL lose its position, so the machine is given time to come to
  // rest under the hold first.
  co_await link_.waitForMotionToStop();
  if (!alive) co_return refusal(kControllerGone);
  const MachineStatus reset = co_await link_.resetController();
  if (!alive) co_return reset ? MachineStatus(refusal(kControllerGone)) : reset;
  if (!reset) co_return reset;
  runState_ = MachineRunState::aborted;
  // Written after the reset, so this sentence replaces one set while the reset was going on.
  link_.setErrorMessage(QStringLiteral("Job aborted. Re-home and verify the work offset before running again."));
  stopRunClock();
  notifyNow();
  co_return machineOk();
}

QCoro::Task<MachineStatus> JobRunner::safetyDoor() {
  if (link_.connectionState() != MachineConnectionState::connected) co_return machineOk();
  const QPointer<JobRunner> alive(this);
  const MachineStatus opened = co_await link_.writeRealtime(kSafetyDoor);
  if (!alive) co_return opened ? MachineStatus(refusal(kControllerGone)) : opened;
  if (!opened) co_return opened;
  // The door can also be engaged outside a job, and then no run state changes. Once the job is
  // marked as held, trackSafetyDoor does not send a second notice when the controller reports the
  // door.
  if (runState_ == MachineRunState::running) {
    runState_ = MachineRunState::holding;
    stopRunStopwatch();
    if (link_.services().notifications) {
      link_.services().notifications->notifyJobPaused(
          jobName(), QStringLiteral("Safety door engaged. Motion held and spindle stopped."));
    }
  }
  notifyNow();
  co_return machineOk();
}

QCoro::Task<MachineStatus> JobRunner::resumeHold() {
  // For a hold outside the job's own pause and resume: it leaves the run state alone and relies on
  // what the link says about the controller. A hold that needs a reset is refused here.
  if (link_.recovery() != ControllerRecovery::holdResumable) {
    co_return stateRefusal(QStringLiteral("Motion cannot be resumed from the current state."));
  }
  co_return co_await link_.writeRealtime(kCycleStart);
}

void JobRunner::trackSafetyDoor(std::optional<SafetyDoorPhase> previous) {
  const std::optional<SafetyDoorPhase> current = link_.snapshot().doorPhase();
  // Status reports repeat the same phase many times; only a change is acted on, so each message
  // appears once.
  if (current == previous) return;
  // Restoring is the way back into motion after a resume, so it must not turn the running job into
  // a held one.
  if (current && *current != SafetyDoorPhase::restoring && runState_ == MachineRunState::running) {
    runState_ = MachineRunState::holding;
    stopRunStopwatch();
    if (link_.services().notifications) {
      link_.services().notifications->notifyJobPaused(
          jobName(), QStringLiteral("Safety door opened. Spindle stopped and motion held."));
    }
  }
  if (current == SafetyDoorPhase::open) {
    link_.appendConsole(
        QStringLiteral("Safety door: The safety door is open: motion is held and the spindle is stopped. "
                       "Close the door before resuming."));
  } else if (current == SafetyDoorPhase::ready) {
    link_.appendConsole(
        QStringLiteral("Safety door: The safety door is closed. Resume to restore the spindle and continue."));
  }
}

// ---- travel check ---------------------------------------------------------------------------------

// Ends when the query was answered, or 3 s after it was written; a query that
// was not written is refused.
QCoro::Task<MachineStatus> JobRunner::quietQuery(QString command) {
  // Shared by the reply and the timer, whichever comes first. A caller cannot tell the two apart
  // by the status, which is ok for both, and must look at what the controller has reported.
  auto done = std::make_shared<Completion>();
  CommandOptions options;
  options.quiet = true;
  options.answered = done;
  const QPointer<JobRunner> alive(this);
  if (MachineStatus sent = co_await link_.sendCommand(std::move(command), options); !sent) co_return sent;
  if (!alive) co_return refusal(kControllerGone);
  // The reply may have come while the command was still being sent; then no timer is needed.
  if (done->isDone()) co_return machineOk();
  auto timer = clock_.after(3000, [done] { done->complete(); });
  co_await waitUntilDone(*done);
  co_return machineOk();
}

QCoro::Task<BoundsCheckResult> JobRunner::checkJobBounds() {
  if (!job_) co_return BoundsCheckResult::unchecked(QStringLiteral("no job is loaded."));
  // Keeps the program being checked alive and the same through the queries, even if another is
  // loaded meanwhile.
  const std::shared_ptr<const CncJob> job = job_;
  if (job->extents.error) co_return BoundsCheckResult::unchecked(*job->extents.error);
  if (link_.controllerKind() != ControllerKind::grbl) {
    co_return BoundsCheckResult::unchecked(
        QStringLiteral("machine travel is only read from GRBL and grblHAL controllers."));
  }
  const ControllerState state = link_.snapshot().controllerState();
  // GRBL answers its settings queries only when Idle or in Alarm. In other states the check uses
  // what is already known.
  if (link_.canSendManualCommands() && (state == ControllerState::idle || state == ControllerState::alarm)) {
    // A query that was not written ends the reading; the check goes on with
    // what the controller reported before. The option letters decide where
    // homing puts the origin; without them a force-origin machine would be
    // checked against a mirrored envelope.
    const QPointer<JobRunner> alive(this);
    const auto closed = [] {
      return BoundsCheckResult::unchecked(QStringLiteral("the machine controller was closed."));
    };
    bool asked = true;
    if (link_.controllerOptions().isEmpty()) asked = (co_await quietQuery(QStringLiteral("$I\n"))).ok();
    if (!alive) co_return closed();
    if (asked) asked = (co_await quietQuery(QStringLiteral("$$\n"))).ok();
    if (!alive) co_return closed();
    // The stored offsets matter only if the job selects a coordinate system itself; otherwise
    // knownBounds takes the work offset from the status reports.
    if (asked && job->extents.workCoordinateSystem) static_cast<void>(co_await quietQuery(QStringLiteral("$#\n")));
    if (!alive) co_return closed();
  }
  if (link_.disposed()) co_return BoundsCheckResult::unchecked(QStringLiteral("the machine controller was closed."));
  co_return knownBounds(*job);
}

// Uses only what the link already holds and sends nothing, so startRefusal can call it without
// waiting.
BoundsCheckResult JobRunner::knownBounds(const CncJob& job) const {
  if (job.extents.error) return BoundsCheckResult::unchecked(*job.extents.error);
  if (link_.controllerKind() != ControllerKind::grbl) {
    return BoundsCheckResult::unchecked(
        QStringLiteral("machine travel is only read from GRBL and grblHAL controllers."));
  }
  const EnvelopeReading reading = envelopeFromGrblSettings(
      link_.controllerOptions(),
      link_.grblHal() || link_.firmwareVersion().contains(QLatin1String("grblhal"), Qt::CaseInsensitive),
      link_.controllerSettings());
  // The axis lengths are known but not where the machine stands in them, so only the job's size
  // can be compared with them.
  if (!reading.envelope && reading.travelSize) return evaluateSize(*reading.travelSize, job.extents);
  if (!reading.envelope) return BoundsCheckResult::unchecked(*reading.reason);
  AxisPosition offset;
  if (!job.extents.workCoordinateSystem) {
    if (!link_.workOffsetReported()) {
      return BoundsCheckResult::unchecked(QStringLiteral("the controller has not reported its work offset yet."));
    }
    offset = link_.snapshot().workOffset;
  } else {
    const QString system = *job.extents.workCoordinateSystem;
    // All three parts are needed. A sum without one of them would be a definite but wrong
    // position, so the result is unchecked instead.
    if (!link_.coordinateOffsets().contains(system) || !link_.coordinateOffsets().contains(QStringLiteral("G92")) ||
        !link_.toolLengthOffset()) {
      return BoundsCheckResult::unchecked(QStringLiteral("the controller did not report the ") + system +
                                          QStringLiteral(" offsets."));
    }
    offset = link_.coordinateOffsets()[system] + link_.coordinateOffsets()[QStringLiteral("G92")];
    // Machine position is work position plus this sum. With G54 at Z -40, G92 at Z 2 and a tool
    // length offset of 5, the offset is -33, so work Z 0 lies at machine Z -33.
    offset.z += *link_.toolLengthOffset();
  }
  return evaluateBounds(*reading.envelope, job.extents, offset);
}

}  // namespace carvolane::machine
