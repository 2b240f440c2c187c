// The job side of the machine controller: loading and validating a program,
// the run with its flow control, holds and the door, the travel check, and
// the operations of the machine screen outside a job.

#include "machine/gcode_validator.hpp"
#include "machine/gcode_words.hpp"
#include "machine/job_restart_planner.hpp"
#include "machine/machine_controller.hpp"
#include "machine/machine_envelope.hpp"

#include "common/number_text.hpp"

#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <variant>

namespace carvolane::machine {
namespace {

// Turns a program into a validated job and drives it on a GRBL-family controller. Loads run on a
// worker thread and hand back their result through applyLoad, where a generation number discards
// those a newer load has overtaken. A start goes through assertReadyToStart and beginRun, then
// either streams blocks against a byte budget or uploads the job and lets the controller run it.
// Holds, the door, aborts and completion meet in runState_, which decides whether drainJobBlocks
// may send. Manual operations first check that no job or reset stands in their way.
constexpr char kFeedHold = '\x21';
constexpr char kCycleStart = '\x7E';
constexpr char kSafetyDoor = static_cast<char>(0x84);

// Command numbers: to the nearest step, with a zero never signed.
QString commandNumber(double value, int decimals) {
  // A tiny negative value can round to a signed zero: -0.0004 at three decimals may come back as
  // "-0.000". The scan skips the sign and looks for a digit other than 0; finding none, it drops
  // the sign.
  QString text = QString::fromStdString(text::fixed(value, decimals));
  const bool zero = std::all_of(text.begin() + (text.startsWith(QLatin1Char('-')) ? 1 : 0), text.end(),
                                [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); });
  if (zero && text.startsWith(QLatin1Char('-'))) text.remove(0, 1);
  return text;
}

// Feed and spindle overrides share one layout of realtime bytes: reset, then
// +10, -10, +1 and -1 percent after it. -1 for a command that is none of them.
int overrideStepByte(const QString& command, int resetByte) {
  // The position in this list is the offset from the reset byte, so the order must not change.
  // With a reset byte of 0x90, "reset" gives 0x90, "+10" gives 0x91 and "-1" gives 0x94.
  static const QStringList steps{QStringLiteral("reset"), QStringLiteral("+10"), QStringLiteral("-10"),
                                 QStringLiteral("+1"), QStringLiteral("-1")};
  const qsizetype index = steps.indexOf(command);
  return index < 0 ? -1 : resetByte + static_cast<int>(index);
}

}  // namespace

// ---- loading -----------------------------------------------------------------------

struct JobLoadOutcome {
  // What a load hands from the worker to applyLoad. Either failure is set, or job and checkpoints
  // are. A program with blocked commands is not a failure here: it arrives as a job whose
  // isValid() is false.
  std::shared_ptr<const CncJob> job;
  std::vector<RestartCheckpoint> checkpoints;
  std::optional<QString> failure;
};

namespace {

// Runs on a pool thread, so it works on its own arguments and touches no controller state. The
// result travels back by value.
JobLoadOutcome runLoad(bool generated, QByteArray bytes, QString name) {
  JobLoadOutcome outcome;
  // Exceptions never leave the worker: they become the load's failure.
  try {
    // Bytes that are not UTF-8 can only stand in comments, which are never
    // sent: the validator names the file's encoding and refuses them anywhere else.
    auto job = std::make_shared<CncJob>(GcodeValidator::validate(QByteArrayView(bytes), generated, name));
    outcome.checkpoints = JobRestartPlanner::checkpoints(*job);
    // Assigned last, so that an exception while the checkpoints are worked out leaves job null
    // beside the failure.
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
QFuture<JobLoadOutcome> startLoad(bool generated, QByteArray bytes, QString name) {
  return QtConcurrent::run(runLoad, generated, std::move(bytes), std::move(name));
}

}  // namespace

QCoro::Task<> MachineController::loadGeneratedJobInBackground(QString text, QString name) {
  // Taking a new number makes a load still in the worker stale. If load 1 finishes after load 2
  // has begun, applyLoad compares 1 with 2 and drops the result.
  const int generation = ++loadGeneration_;
  // The old program and its restart points go before the first suspension, so nothing can start
  // the old job while the new one is being checked. A run already streaming keeps its own
  // reference in runJob_ until resetRunProgress drops it.
  job_.reset();
  checkpoints_.clear();
  runState_ = MachineRunState::validating;
  errorMessage_.reset();
  resetRunProgress();
  notifyNow();
  QFuture<JobLoadOutcome> work = startLoad(true, text.toUtf8(), name);
  // The worker has its own UTF-8 copy, so the text need not stay in memory for as long as the
  // coroutine is suspended.
  text.clear();
  JobLoadOutcome outcome = co_await work;
  applyLoad(generation, true, std::move(outcome));
}

// Same sequence as for a generated program, but the raw bytes go to the validator undecoded and
// the generated flag is false, which also selects the wording of errors in applyLoad.
QCoro::Task<> MachineController::loadImportedJobInBackground(QByteArray bytes, QString name) {
  const int generation = ++loadGeneration_;
  job_.reset();
  checkpoints_.clear();
  runState_ = MachineRunState::validating;
  errorMessage_.reset();
  resetRunProgress();
  notifyNow();
  QFuture<JobLoadOutcome> work = startLoad(false, bytes, name);
  // The worker's QByteArray shares the same data, so this gives up only the coroutine's reference;
  // the worker's stays valid.
  bytes.clear();
  JobLoadOutcome outcome = co_await work;
  applyLoad(generation, false, std::move(outcome));
}

void MachineController::applyLoad(int generation, bool generated, JobLoadOutcome outcome) {
  // The controller may have been disposed of, or another load begun, while the worker was busy. In
  // both cases the state belongs to someone else now and must stay untouched.
  if (disposed_ || generation != loadGeneration_) return;
  if (outcome.failure) {
    // job_ stays empty here, because the loader cleared it before starting the worker.
    runState_ = MachineRunState::error;
    errorMessage_ = (generated ? QStringLiteral("Unable to validate the generated program: ")
                               : QStringLiteral("Unable to read or validate the G-code: ")) +
                    *outcome.failure;
    notifyNow();
    return;
  }
  // The job is kept even when it is not valid, so that jobIssues() can list what blocked it.
  // jobStartable() and assertReadyToStart() check isValid() again and keep it from running.
  job_ = std::move(outcome.job);
  checkpoints_ = std::move(outcome.checkpoints);
  if (job_->isValid()) {
    runState_ = MachineRunState::ready;
    errorMessage_.reset();
  } else {
    runState_ = MachineRunState::error;
    errorMessage_ = generated ? QStringLiteral("The generated program did not pass GRBL validation.")
                              : QStringLiteral("The imported program contains blocked commands.");
  }
  notifyNow();
}

// Puts the counters of a run back to their start. It leaves sentLines_ and bytesInFlight_ alone,
// since those describe what the controller has still to answer. beginRun calls it first, so
// anything a run needs beyond the defaults must be set afterwards.
void MachineController::resetRunProgress() {
  nextBlockIndex_ = 0;
  preamble_.clear();
  runJob_.reset();
  streamStartIndex_ = 0;
  preambleLength_ = 0;
  // -1 means that no block has been acknowledged; 0 would already claim the first one.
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
}

double MachineController::jobProgress() const {
  if (!job_ || job_->blockCount() == 0) return 0.0;
  if (runState_ == MachineRunState::completed) return 1.0;
  const double total = static_cast<double>(job_->blockCount());
  // Acknowledgements of the restart preamble are not job progress and are taken off; while the
  // preamble is still being answered the result is negative and clamps to 0. With 1000 blocks, a
  // start at block 400, a preamble of 5 and 105 acknowledgements, progress is (400 + 100) / 1000 =
  // 0.5.
  const double jobAcknowledged = std::clamp<double>(acknowledgedBlocks_ - preambleLength_, 0.0, total);
  return std::clamp((streamStartIndex_ + jobAcknowledged) / total, 0.0, 1.0);
}

bool MachineController::hasUnfinishedJob() const {
  if (!job_) return false;
  // An upload shows as validating, yet the job is already on its way.
  if (uploadInProgress_) return true;
  // An error counts only once a run has begun. A failed load also ends in error, but
  // resetRunProgress has cleared runStarted_ by then. An aborted job does not count as unfinished.
  return runState_ == MachineRunState::running || runState_ == MachineRunState::holding ||
         (runState_ == MachineRunState::error && runStarted_);
}

// ---- starting and streaming ---------------------------------------------------------------

void MachineController::assertReadyToStart() const {
  if (connectionState_ != MachineConnectionState::connected) {
    throw MachineStateError(QStringLiteral("Connect to a machine first."));
  }
  if (!job_ || !job_->isValid()) throw MachineStateError(QStringLiteral("Load a valid GRBL program first."));
  // Comes after the connection check on purpose: firmwareIssues() returns an empty list when
  // disconnected, which would look like a job without problems.
  if (const std::vector<ValidationIssue> lacking = firmwareIssues(); !lacking.empty()) {
    const ValidationIssue& first = lacking.front();
    throw MachineStateError((first.line ? QStringLiteral("Line %1: ").arg(*first.line) : QString()) + first.message);
  }
  if (!snapshot_.isIdle()) throw MachineStateError(QStringLiteral("The controller must report Idle before a job can start."));
  // GRBL's "ok" does not say which line it answers. Replies still owed to earlier commands have to
  // be out of the way before the job's lines are counted against replies.
  if (!sentLines_.empty() || !manualQueue_.empty()) {
    throw MachineError(QStringLiteral("The controller is still answering earlier commands. Try again in a moment."));
  }
}

void MachineController::startRunStopwatch() {
  // Does nothing when the stopwatch is already running, so a repeated start cannot lose the time
  // since the first one.
  if (!stopwatchStartedAt_) stopwatchStartedAt_ = clock_.nowMs();
}

void MachineController::stopRunStopwatch() {
  if (!stopwatchStartedAt_) return;
  // Banks the current stretch, so held time is left out. A run of 60 s, a pause of 300 s and a
  // further 30 s add up to 90 s.
  stopwatchAccumulatedMs_ += clock_.nowMs() - *stopwatchStartedAt_;
  stopwatchStartedAt_.reset();
}

qint64 MachineController::stopwatchMs() const {
  return stopwatchAccumulatedMs_ + (stopwatchStartedAt_ ? clock_.nowMs() - *stopwatchStartedAt_ : 0);
}

// Common entry to both kinds of run. The caller has already checked readiness; a restart sets its
// preamble and start index after this call, because the reset inside would wipe them.
void MachineController::beginRun(bool controllerSide) {
  resetRunProgress();
  // Lines sent in an earlier run carry the old number, so neither a suspended drainJobBlocks nor
  // the check for lost replies can take them for lines of this run.
  ++runGeneration_;
  // The run holds its own reference to the job, so the blocks being streamed stay alive and
  // unchanged whatever job_ later points to.
  runJob_ = job_;
  runStarted_ = true;
  controllerSideRun_ = controllerSide;
  runState_ = MachineRunState::running;
  errorMessage_.reset();
  lostLinkNotice_.reset();
  startRunStopwatch();
  // Refreshes the displayed time once a second. The value is read from the stopwatch each time
  // instead of being counted up, so late or missed ticks add no error.
  runClockTimer_ = clock_.every(1000, [this] {
    elapsedMs_ = stopwatchMs();
    notifyNow();
  });
  setWakeLock(true);
  notifyNow();
}

std::vector<ValidationIssue> MachineController::firmwareIssues() const {
  // An empty list while disconnected means that nothing could be checked, not that the job fits.
  // The result is worked out on each call, as another controller may be connected later.
  if (!job_ || connectionState_ != MachineConnectionState::connected) return {};
  return firmwareOptionIssues(*job_, controllerKind_, controllerOptions_);
}

std::vector<ValidationIssue> MachineController::jobIssues() const {
  if (!job_) return {};
  // Works on a copy, so issues that depend on the connected firmware are never stored in the
  // shared job.
  std::vector<ValidationIssue> issues = job_->issues;
  for (ValidationIssue& issue : firmwareIssues()) issues.push_back(std::move(issue));
  return issues;
}

// Judges the program and the firmware only. The machine may still be disconnected, moving or busy,
// which assertReadyToStart checks.
bool MachineController::jobStartable() const { return job_ && job_->isValid() && firmwareIssues().empty(); }

std::optional<QString> MachineController::mistCoolantUnavailable() const {
  if (connectionState_ != MachineConnectionState::connected) return std::nullopt;
  // The qualification picks the free function; the member of the same name would otherwise hide
  // it.
  return machine::mistCoolantUnavailable(controllerKind_, controllerOptions_);
}

// The job check needs the firmware's build options; a board whose first "$I"
// was lost in its boot loader has not sent them yet.
QCoro::Task<> MachineController::readOptionsBeforeStart() {
  // Returns quietly when the question is needless or cannot be asked now. The assertReadyToStart
  // that follows in the callers reports the reason to the user.
  if (controllerKind_ != ControllerKind::grbl || !controllerOptions_.isEmpty() || !canSendManualCommands() ||
      !snapshot_.isIdle() || !sentLines_.empty() || !manualQueue_.empty()) {
    co_return;
  }
  try {
    co_await quietQuery(QStringLiteral("$I\n"));
  } catch (const std::exception&) {
  }
}

QCoro::Task<> MachineController::startStreaming() {
  // Must come before assertReadyToStart, which uses the options in its firmware check and then
  // sees the state as it is after the wait.
  co_await readOptionsBeforeStart();
  assertReadyToStart();
  beginRun();
  co_await pump();
}

QCoro::Task<> MachineController::startStreamingFrom(RestartCheckpoint checkpoint) {
  co_await readOptionsBeforeStart();
  assertReadyToStart();
  // The checkpoint may have been chosen before another program was loaded. Block index and source
  // line must both match a checkpoint of the present job, as a stale index could lead into the
  // middle of a different program.
  const bool known = std::any_of(checkpoints_.begin(), checkpoints_.end(), [&](const RestartCheckpoint& c) {
    return c.blockIndex == checkpoint.blockIndex && c.sourceLine == checkpoint.sourceLine;
  });
  if (!known) throw MachineError(QStringLiteral("The selected restart checkpoint is no longer valid."));
  beginRun();
  preamble_ = JobRestartPlanner::recoveryBlocks(checkpoint);
  // The stream is the preamble followed by the job from the block after the checkpoint. For a
  // checkpoint at block 120, a preamble of 6 and a job of 500 blocks, stream indexes 0 to 5 are
  // preamble and index 6 is job block 121.
  streamStartIndex_ = checkpoint.blockIndex + 1;
  preambleLength_ = static_cast<int>(preamble_.size());
  co_await pump();
}

// Uploads the job and starts it from the controller's storage. Two things can go wrong separately:
// the upload, before a run exists, and the start command, after beginRun. Both end in the same
// error handling below and are thrown to the caller as well.
QCoro::Task<> MachineController::startControllerJob() {
  assertReadyToStart();
  if (!transport_ || !canUseControllerStorage()) {
    throw MachineError(QStringLiteral("FluidNC controller storage is unavailable."));
  }
  const int generation = loadGeneration_;
  // Keeps the job's data alive through the upload, even if job_ is replaced in the meantime.
  const std::shared_ptr<const CncJob> job = job_;
  uploadProgress_ = 0;
  runState_ = MachineRunState::validating;
  notifyNow();
  uploadInProgress_ = true;
  std::optional<QString> failure;
  try {
    // What was checked is what runs: the blocks as validated, not the raw
    // text (GRBL ends a comment at the first ")", the validator nests them).
    MachineTransport* transport = transport_;
    co_await transport->uploadJob(QString::fromLatin1(job->blockData), [this, generation](double fraction) {
      // Progress of an upload whose job has been replaced must not overwrite the zero that the new
      // load has set.
      if (generation != loadGeneration_) return;
      uploadProgress_ = fraction;
      notifyNow();
    });
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  uploadInProgress_ = false;
  lastResponseAt_ = clock_.nowMs();
  // Checked after the wait and before the run state is touched: the controller may have been
  // closed while the upload was going on.
  if (disposed_) co_return;
  if (generation != loadGeneration_) {
    // Another program was loaded meanwhile; it owns the run state now.
    throw MachineError(QStringLiteral("The job was replaced while it was uploading; nothing was started."));
  }
  if (!failure) {
    try {
      // The run begins before the start command is sent, so status reports that arrive while it is
      // on its way are already judged as those of a controller-side run.
      beginRun(true);
      CommandOptions options;
      // beginRun has already set the state to running, in which ordinary manual commands are
      // refused; this one has to pass.
      options.allowDuringRun = true;
      co_await sendCommand(QStringLiteral("$LocalFS/Run=/carvolane_job.nc\n"), options);
    } catch (const std::exception& e) {
      failure = errorText(e);
    }
  }
  if (failure) {
    runState_ = MachineRunState::error;
    errorMessage_ = QStringLiteral("Controller-side job failed: ") + *failure;
    stopRunClock();
    notifyNow();
    throw MachineError(*failure);
  }
}

int MachineController::streamLength() const {
  if (!runJob_) return 0;
  // Counts the preamble and the job blocks from the start index on. A preamble of 6, 500 blocks
  // and a start at 121 give 6 + 500 - 121 = 385. An ordinary start has 0 for both offsets and
  // gives the block count.
  return preambleLength_ + static_cast<int>(runJob_->blockCount()) - streamStartIndex_;
}

// Maps a stream index to its bytes. The caller must keep the index below streamLength(), which
// also ensures that runJob_ is set. The result is a view into the preamble or the job, so it must
// not outlive either.
QByteArrayView MachineController::streamBytes(int index) const {
  if (index < preambleLength_) return QByteArrayView(preamble_[static_cast<std::size_t>(index)].bytes);
  return runJob_->blockBytes(index - preambleLength_ + streamStartIndex_);
}

// Uses the same mapping as streamBytes, so a reply can be traced to the line of the original file,
// also for the preamble lines of a restart. The two must be changed together.
int MachineController::streamSourceLine(int index) const {
  if (index < preambleLength_) return preamble_[static_cast<std::size_t>(index)].sourceLine;
  return runJob_->blockSourceLine(index - preambleLength_ + streamStartIndex_);
}

QString MachineController::jobName() const { return job_ ? job_->name : QStringLiteral("Milling Job"); }

// Sends as many blocks as fit into the controller's receive buffer, then returns. It does not wait
// for room: it has to be called again once replies have freed some. Controller-side runs have no
// blocks to send from here.
QCoro::Task<> MachineController::drainJobBlocks() {
  if (!runJob_ || runState_ != MachineRunState::running || controllerSideRun_) co_return;
  const int generation = runGeneration_;
  // The conditions are tested again after each write, because a pause, an error or a new run may
  // have happened while the write was awaited.
  while (nextBlockIndex_ < streamLength() && runState_ == MachineRunState::running && runGeneration_ == generation) {
    if (!transport_ || !transport_->isOpen()) co_return;
    // A restart's preamble goes one line at a time, each (and the first job
    // line) only after the line before it was answered: GRBL still runs the
    // lines in its buffer after refusing one, so a refused offset or mode
    // must stop the restart before the spindle starts or the tool moves.
    if (nextBlockIndex_ <= preambleLength_ && preambleLength_ > 0 && !sentLines_.empty()) co_return;
    const QByteArrayView bytes = streamBytes(nextBlockIndex_);
    const int n = static_cast<int>(bytes.size());
    // Bytes count as in flight until their line is answered. If the budget were 100 with 90 in
    // flight, a line of 15 bytes would wait, while one of 10 would still go.
    if (bytesInFlight_ + n > kReceiveBudget) co_return;
    SentLine sent;
    sent.byteCount = n;
    sent.blockIndex = nextBlockIndex_;
    sent.generation = generation;
    sent.sentAt = clock_.nowMs();
    // The line is recorded and the index moved on before the write is awaited. A reply can then
    // find its entry even if it comes during the write, and a second call in that time continues
    // with the next block instead of sending this one twice.
    sentLines_.push_back(std::move(sent));
    bytesInFlight_ += n;
    ++nextBlockIndex_;
    // The last byte is the line ending, which the console does not need.
    appendConsole(QString::fromLatin1(bytes.chopped(1)), true);
    std::optional<QString> failure;
    try {
      // Writes an owned copy, because the view could lose its data if the preamble is cleared
      // while the write is pending.
      co_await transport_->write(bytes.toByteArray());
    } catch (const std::exception& e) {
      failure = errorText(e);
    }
    if (failure) {
      failRun(QStringLiteral("Write failed: ") + *failure);
      co_return;
    }
  }
}

void MachineController::completeRun() {
  runState_ = MachineRunState::completed;
  // A controller-side run has no acknowledgement per block and a restart counts its preamble too,
  // so the count is set to the whole job instead of being left as it stands.
  acknowledgedBlocks_ = job_ ? static_cast<int>(job_->blockCount()) : acknowledgedBlocks_;
  // Duration and name are taken before the clock stops and listeners are told, since a listener
  // could already change the job.
  const qint64 duration = stopwatchMs();
  const QString name = jobName();
  stopRunClock();
  notifyNow();
  if (services_.notifications) services_.notifications->notifyJobCompleted(std::chrono::milliseconds(duration), name);
  if (services_.completedJobs) services_.completedJobs->recordJobCompleted();
}

// Expects snapshot_ to have been updated from the same report already, because Idle is read from
// there and the SD field from status.
void MachineController::checkControllerSideCompletion(const GrblStatus& status) {
  if (!controllerSideRun_ || !(runState_ == MachineRunState::running || runState_ == MachineRunState::holding)) {
    return;
  }
  const bool idle = snapshot_.isIdle();
  // GRBL and FluidNC report Idle during a dwell, so Idle alone does not end
  // the run: FluidNC's SD field going away does, or, without it, Idle that
  // outlasts the job's longest dwell.
  if (status.hasSdProgress) {
    sdReportSeen_ = true;
    idleSince_.reset();
    return;
  }
  if (!idle) {
    idleSince_.reset();
    return;
  }
  // The SD field was seen earlier and is missing now, so the first Idle report without it ends the
  // run with no waiting time.
  if (sdReportSeen_) {
    completeRun();
    return;
  }
  const qint64 now = clock_.nowMs();
  if (!idleSince_) idleSince_ = now;
  // The cap of 86400 s, one day, keeps the conversion to whole milliseconds in range however long
  // a dwell the program asks for.
  const double dwell = runJob_ ? std::min(runJob_->longestDwellSeconds, 86400.0) : 0.0;
  // For a longest dwell of 2.5 s the limit is 2500 + 1000 = 3500 ms of unbroken Idle. A report of
  // another state in between clears idleSince_ and the wait starts again.
  if (now - *idleSince_ > static_cast<qint64>(std::ceil(dwell * 1000.0)) + 1000) completeRun();
}

// A reply lost on the wire (or eaten by a broken line) would leave a finished
// job "running" for ever. The controller tells when it has everything: Idle,
// its planner and receive buffer empty (where it reports them), every line
// sent. Held that way past the job's longest dwell and a few seconds more,
// the job is over and the missing replies are counted as lost.
void MachineController::checkLostAcknowledgements(const GrblStatus& status) {
  const bool drained =
      runState_ == MachineRunState::running && !controllerSideRun_ && runJob_ && !sentLines_.empty() &&
      nextBlockIndex_ >= streamLength() && snapshot_.isIdle() &&
      (!status.plannerBlocksAvailable || *status.plannerBlocksAvailable >= plannerDepth_) &&
      (!status.receiveBytesAvailable || *status.receiveBytesAvailable >= receiveDepth_) &&
      std::all_of(sentLines_.begin(), sentLines_.end(),
                  [this](const SentLine& l) { return l.blockIndex >= 0 && l.generation == runGeneration_; });
  if (!drained) {
    drainedSince_.reset();
    return;
  }
  const qint64 now = clock_.nowMs();
  if (!drainedSince_) drainedSince_ = now;
  // A reply that still arrives restarts the wait, even if the machine has looked drained for
  // longer. Replies that are merely slow are thus not written off as lost.
  const qint64 since = std::max(*drainedSince_, lastReplyAt_);
  const double dwell = std::min(runJob_->longestDwellSeconds, 86400.0);
  if (now - since < kStaleLineMs + static_cast<qint64>(std::ceil(dwell * 1000.0))) return;
  // Counted before clearSentLines empties the list. The notice is set after completeRun, so the
  // run shows as completed and carries the warning beside it.
  const int lost = static_cast<int>(sentLines_.size());
  clearSentLines();
  completeRun();
  lostAcknowledgements_ = lost;
  errorMessage_ = (lost == 1 ? QStringLiteral("Job finished, 1 acknowledgement was lost")
                              : QStringLiteral("Job finished, %1 acknowledgements were lost").arg(lost)) +
                  QStringLiteral(": the controller is Idle with every line sent and its buffers empty. Check the "
                                 "work before the next job.");
  appendConsole(*errorMessage_);
  notifyNow();
}

// ---- restart suggestion ---------------------------------------------------------------------

std::optional<RestartCheckpoint> MachineController::suggestedRestartCheckpoint() const {
  if (!job_ || !runStarted_ || controllerSideRun_ ||
      !(runState_ == MachineRunState::error || runState_ == MachineRunState::aborted)) {
    return std::nullopt;
  }
  // One more than the planner holds, for the move being carried out. A depth of 15 gives 16; with
  // no depth known, 40 is taken.
  int budget = plannerDepth_ > 0 ? plannerDepth_ + 1 : 40;
  const int count = static_cast<int>(job_->blockCount());
  // With nothing acknowledged this is -1, the loop is skipped and the limit becomes 0.
  int i = std::clamp(lastAcknowledgedBlockIndex_, -1, count - 1);
  // G10 and G92 carry axis words but move nothing, so they must not use up the budget.
  const auto isOffsetCommand = [](QByteArrayView t) {
    for (qsizetype p = 0; p + 2 < t.size(); ++p) {
      if (t[p] != 'G') continue;
      const bool ten = t.sliced(p + 1).startsWith("10");
      const bool ninetyTwo = t.sliced(p + 1).startsWith("92");
      if (!ten && !ninetyTwo) continue;
      // A third digit would make it a different code, so G100 does not match. G92.1 does, because
      // a point follows.
      if (p + 3 >= t.size() || !(t[p + 3] >= '0' && t[p + 3] <= '9')) return true;
    }
    return false;
  };
  const auto hasMotionWord = [](QByteArrayView t) {
    for (qsizetype p = 0; p + 1 < t.size(); ++p) {
      if (!QByteArrayView("XYZIJK").contains(t[p])) continue;
      const char n = t[p + 1];
      if (n == '-' || n == '+' || n == '.' || (n >= '0' && n <= '9')) return true;
    }
    return false;
  };
  while (i >= 0 && budget > 0) {
    const QByteArrayView text = job_->blockText(i);
    if (!text.startsWith('$') && !isOffsetCommand(text) && hasMotionWord(text)) --budget;
    --i;
  }
  // i has stepped past the last block examined, so one is added back. With block 100 acknowledged,
  // a budget of 16 and moves throughout, blocks 100 to 85 are counted, i ends at 84 and the limit
  // is 85.
  const int limit = i + 1;
  std::optional<RestartCheckpoint> best;
  for (const RestartCheckpoint& c : checkpoints_) {
    // The last match wins, so this gives the nearest checkpoint only as long as checkpoints_ is in
    // ascending block order.
    if (c.blockIndex <= limit) best = c;
  }
  return best;
}

// ---- holds, abort, door -------------------------------------------------------------------------

bool MachineController::canResume() const {
  return connectionState_ == MachineConnectionState::connected && runState_ == MachineRunState::holding &&
         (!snapshot_.isDoor() || snapshot_.doorPhase() == SafetyDoorPhase::ready);
}

QCoro::Task<> MachineController::pause() {
  if (runState_ != MachineRunState::running && runState_ != MachineRunState::holding) co_return;
  // The byte goes out first. If the write throws, the state stays as it was and does not claim a
  // hold that was never requested. Pausing again while holding repeats the request.
  co_await writeRealtime(kFeedHold);
  runState_ = MachineRunState::holding;
  stopRunStopwatch();
  notifyNow();
  if (services_.notifications) {
    services_.notifications->notifyJobPaused(jobName(), QStringLiteral("Milling paused. Tap to inspect controller state."));
  }
}

QCoro::Task<> MachineController::resume() {
  if (!canResume()) co_return;
  co_await writeRealtime(kCycleStart);
  // Must be set before pump(), as drainJobBlocks sends nothing unless the state is running.
  runState_ = MachineRunState::running;
  startRunStopwatch();
  co_await pump();
  notifyNow();
}

// First step of an abort: it stops motion without giving up the run. confirmAbort completes it,
// while resume() also accepts the holding state left here.
QCoro::Task<> MachineController::holdForAbort() {
  if (connectionState_ != MachineConnectionState::connected) co_return;
  co_await writeRealtime(kFeedHold);
  runState_ = MachineRunState::holding;
  notifyNow();
}

QCoro::Task<> MachineController::confirmAbort() {
  if (connectionState_ != MachineConnectionState::connected) co_return;
  // A reset during motion can lose steps and with them the machine position, so the tool is
  // brought to rest first.
  co_await waitForMotionToStop();
  co_await resetController();
  // The job and its runStarted_ flag are kept, which lets suggestedRestartCheckpoint offer a place
  // to resume after an abort.
  runState_ = MachineRunState::aborted;
  errorMessage_ = QStringLiteral("Job aborted. Re-home and verify the work offset before running again.");
  stopRunClock();
  notifyNow();
}

QCoro::Task<> MachineController::safetyDoor() {
  if (connectionState_ != MachineConnectionState::connected) co_return;
  co_await writeRealtime(kSafetyDoor);
  // Setting the hold here means that trackSafetyDoor no longer finds the run in running when the
  // door report arrives, so the user gets one notification and not two.
  if (runState_ == MachineRunState::running) {
    runState_ = MachineRunState::holding;
    stopRunStopwatch();
    if (services_.notifications) {
      services_.notifications->notifyJobPaused(jobName(),
                                               QStringLiteral("Safety door engaged. Motion held and spindle stopped."));
    }
  }
  notifyNow();
}

// Counterpart of resume() for a hold outside a job. During a run recovery() returns none, so this
// throws and resume() has to be used.
QCoro::Task<> MachineController::resumeHold() {
  if (recovery() != ControllerRecovery::holdResumable) {
    throw MachineStateError(QStringLiteral("Motion cannot be resumed from the current state."));
  }
  co_await writeRealtime(kCycleStart);
}

// Always allowed on an open link: it is what a controller stopped by a limit
// alarm waits for, and during a run it stops the run as an abort does.
QCoro::Task<> MachineController::softReset() {
  if (!transport_ || !transport_->isOpen()) throw MachineStateError(QStringLiteral("Connect to a machine first."));
  const bool inRun = runState_ == MachineRunState::running || runState_ == MachineRunState::holding;
  // Motion is stopped first where there may be some. When a reset is already required, this is
  // skipped and the reset goes out at once.
  if (connectionState_ == MachineConnectionState::connected && (inRun || snapshot_.isMotionActive()) &&
      !resetRequired_) {
    co_await writeRealtime(kFeedHold);
    co_await waitForMotionToStop();
  }
  co_await resetController();
  if (inRun) {
    runState_ = MachineRunState::aborted;
    errorMessage_ = QStringLiteral("Job aborted by a soft reset. Re-home and verify the work offset before running again.");
    stopRunClock();
  }
  notifyNow();
  // Nothing may be sent until the controller has started again: GRBL drops
  // lines that arrive while it resets.
  if (auto banner = resetBanner_; banner && !banner->isDone()) {
    auto timer = clock_.after(kResetBannerLimitMs, [banner] { banner->complete(); });
    co_await waitUntilDone(*banner);
  }
  notifyNow();
}

// Tells the screen which way out of a stopped state applies. The order matters: a job in progress
// has its own pause and abort, and a required reset outranks whatever state is being reported.
ControllerRecovery MachineController::recovery() const {
  if (connectionState_ != MachineConnectionState::connected) return ControllerRecovery::none;
  if (runState_ == MachineRunState::running || runState_ == MachineRunState::holding) return ControllerRecovery::none;
  if (resetRequired_) return ControllerRecovery::resetRequired;
  const std::optional<int> sub = snapshot_.subState();
  switch (snapshot_.controllerState()) {
    case ControllerState::hold:
      if (holdRequiresReset_) return ControllerRecovery::holdNeedsReset;
      // GRBL reports Hold:0 once motion has stopped and Hold:1 while it is still slowing down. A
      // report without a sub-state counts as stopped.
      if (sub.value_or(0) != 0) return ControllerRecovery::none;
      return ControllerRecovery::holdResumable;
    case ControllerState::alarm: return ControllerRecovery::alarm;
    case ControllerState::door:
      // Here a missing sub-state is read the other way: without a clear Door:0, closed and ready,
      // the door is taken as open.
      if (!sub || *sub != 0) return ControllerRecovery::doorOpen;
      return holdRequiresReset_ ? ControllerRecovery::doorOpen : ControllerRecovery::holdResumable;
    case ControllerState::sleep: return ControllerRecovery::resetRequired;
    default: return ControllerRecovery::none;
  }
}

// Compares the door phase before a status report with the one in snapshot_ now and acts on a
// change only, so repeated reports of an open door do not fill the console.
void MachineController::trackSafetyDoor(std::optional<SafetyDoorPhase> previous) {
  const std::optional<SafetyDoorPhase> current = snapshot_.doorPhase();
  if (current == previous) return;
  // Restoring is left out because it follows a resume: resume() has already set the state to
  // running, and treating this phase as a new opening would put the job back on hold.
  if (current && *current != SafetyDoorPhase::restoring && runState_ == MachineRunState::running) {
    runState_ = MachineRunState::holding;
    stopRunStopwatch();
    if (services_.notifications) {
      services_.notifications->notifyJobPaused(jobName(),
                                               QStringLiteral("Safety door opened. Spindle stopped and motion held."));
    }
  }
  if (current == SafetyDoorPhase::open) {
    appendConsole(QStringLiteral("Safety door: The safety door is open: motion is held and the spindle is stopped. "
                                 "Close the door before resuming."));
  } else if (current == SafetyDoorPhase::ready) {
    appendConsole(
        QStringLiteral("Safety door: The safety door is closed. Resume to restore the spindle and continue."));
  }
}

// ---- travel check ---------------------------------------------------------------------------------

QCoro::Task<> MachineController::quietQuery(QString command) {
  auto done = std::make_shared<Completion>();
  CommandOptions options;
  options.quiet = true;
  options.answered = done;
  co_await sendCommand(std::move(command), options);
  // The answer may already have come while the send was awaited; then no timer is needed.
  if (done->isDone()) co_return;
  auto timer = clock_.after(3000, [done] { done->complete(); });
  co_await waitUntilDone(*done);
}

QCoro::Task<BoundsCheckResult> MachineController::checkJobBounds() {
  if (!job_) co_return BoundsCheckResult::unchecked(QStringLiteral("no job is loaded."));
  // The check suspends several times; holding the job keeps its extents valid and makes the result
  // belong to one program throughout.
  const std::shared_ptr<const CncJob> job = job_;
  if (job->extents.error) co_return BoundsCheckResult::unchecked(*job->extents.error);
  if (controllerKind_ != ControllerKind::grbl) {
    co_return BoundsCheckResult::unchecked(
        QStringLiteral("machine travel is only read from GRBL and grblHAL controllers."));
  }
  const ControllerState state = snapshot_.controllerState();
  // Fresh settings are requested only when the controller can answer at once. Otherwise, or when a
  // query fails, the check goes on with the values read earlier.
  if (canSendManualCommands() && (state == ControllerState::idle || state == ControllerState::alarm)) {
    try {
      // The option letters decide where homing puts the origin; without them
      // a force-origin machine would be checked against a mirrored envelope.
      if (controllerOptions_.isEmpty()) co_await quietQuery(QStringLiteral("$I\n"));
      co_await quietQuery(QStringLiteral("$$\n"));
      // The stored offsets matter only if the program selects a coordinate system itself.
      // Otherwise the work offset from the status reports is used.
      if (job->extents.workCoordinateSystem) {
        try {
          co_await quietQuery(QStringLiteral("$#\n"));
        } catch (const std::exception&) {
        }
      }
    } catch (const std::exception&) {
    }
  }
  if (disposed_) co_return BoundsCheckResult::unchecked(QStringLiteral("the machine controller was closed."));
  const EnvelopeReading reading = envelopeFromGrblSettings(
      controllerOptions_, firmwareVersion_.contains(QLatin1String("grblhal"), Qt::CaseInsensitive), controllerSettings_);
  // When the travel is known but not its position, only the size of the job can be compared, not
  // where it lies.
  if (!reading.envelope && reading.travelSize) co_return evaluateSize(*reading.travelSize, job->extents);
  // Relies on envelopeFromGrblSettings giving a reason whenever it gives neither an envelope nor a
  // size.
  if (!reading.envelope) co_return BoundsCheckResult::unchecked(*reading.reason);
  AxisPosition offset;
  if (!job->extents.workCoordinateSystem) {
    if (!workOffsetReported_) {
      co_return BoundsCheckResult::unchecked(QStringLiteral("the controller has not reported its work offset yet."));
    }
    offset = snapshot_.workOffset;
  } else {
    const QString system = *job->extents.workCoordinateSystem;
    // Each part of the sum has to be known. A missing one taken as zero would shift the job and
    // could give a wrong verdict.
    if (!coordinateOffsets_.contains(system) || !coordinateOffsets_.contains(QStringLiteral("G92")) ||
        !toolLengthOffset_) {
      co_return BoundsCheckResult::unchecked(QStringLiteral("the controller did not report the ") + system +
                                             QStringLiteral(" offsets."));
    }
    // Rebuilds the offset GRBL applies: the coordinate system plus G92, with the tool length added
    // in Z. A system Z of -50, a G92 of 0 and a tool length offset of 5 give -45.
    offset = coordinateOffsets_[system] + coordinateOffsets_[QStringLiteral("G92")];
    offset.z += *toolLengthOffset_;
  }
  co_return evaluateBounds(*reading.envelope, job->extents, offset);
}

// ---- manual operations ------------------------------------------------------------------------------

bool MachineController::canMoveManually() const { return canSendManualCommands() && snapshot_.isIdle(); }

// An alarm that demands a reset is excluded, because $X does not lift it.
bool MachineController::canUnlock() const { return canSendManualCommands() && !resetRequired_ && snapshot_.isAlarm(); }

// After a limit alarm GRBL takes nothing but a soft reset, $H included; the
// reset leaves it locked in Alarm, from where homing is the way out.
bool MachineController::canHome() const {
  return canSendManualCommands() && !resetRequired_ && (snapshot_.isIdle() || snapshot_.isAlarm());
}

bool MachineController::canUseControllerStorage() const {
  return connectionState_ == MachineConnectionState::connected && controllerKind_ == ControllerKind::fluidNc &&
         controllerStorageAvailable_;
}

QCoro::Task<> MachineController::jog(QString axis, double distance, double feed) {
  if (!canMoveManually()) throw MachineStateError(QStringLiteral("Jogging requires an Idle controller and no job."));
  // G91 makes the distance relative, so its sign is the direction, and G21 fixes millimetres.
  // Inside $J= both apply to this jog alone and leave the controller's modal state as it was.
  co_await sendCommand(QStringLiteral("$J=G91 G21 ") + axis.toUpper() + commandNumber(distance, 3) +
                       QStringLiteral(" F") + commandNumber(feed, 1) + QLatin1Char('\n'));
}

QCoro::Task<> MachineController::jogDiagonal(double dx, double dy, double feed) {
  if (!canMoveManually()) throw MachineStateError(QStringLiteral("Jogging requires an Idle controller and no job."));
  if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(feed) || feed <= 0) {
    throw MachineError(QStringLiteral("Offsets and feed must be finite; feed must be positive."));
  }
  // Both axes stand in one command so that they move together in a straight line; two separate
  // jogs would run one after the other.
  co_await sendCommand(QStringLiteral("$J=G91 G21 X") + commandNumber(dx, 3) + QStringLiteral(" Y") +
                       commandNumber(dy, 3) + QStringLiteral(" F") + commandNumber(feed, 1) + QLatin1Char('\n'));
}

QCoro::Task<> MachineController::jogToPosition(double x, double y, double z, double feed) {
  if (!canSendManualCommands() || !snapshot_.isIdle()) {
    throw MachineStateError(QStringLiteral("Jogging requires an Idle controller and no job."));
  }
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(feed) || feed <= 0) {
    throw MachineError(QStringLiteral("Position and feed must be finite; feed must be positive."));
  }
  // G90 makes this a target in the active work coordinates instead of a distance. X, Y and Z
  // travel together on one straight line, so the caller has to choose a path that is free.
  co_await sendCommand(QStringLiteral("$J=G90 G21 X") + commandNumber(x, 3) + QStringLiteral(" Y") +
                       commandNumber(y, 3) + QStringLiteral(" Z") + commandNumber(z, 3) + QStringLiteral(" F") +
                       commandNumber(feed, 1) + QLatin1Char('\n'));
}

QCoro::Task<> MachineController::goToZero(bool xy, bool z) {
  if (!canSendManualCommands() || !snapshot_.isIdle()) {
    throw MachineStateError(QStringLiteral("Moving requires an Idle controller and no job."));
  }
  if (xy && !snapshot_.positionKnown) {
    throw MachineError(QStringLiteral("The position is unknown: the controller's last report could not be read. "
                                      "Wait for a readable report before moving XY."));
  }
  // A rapid in XY with the tool below work zero could drag it through the material. Exactly Z0 is
  // allowed, and a move of Z alone skips this test.
  if (xy && snapshot_.workPosition.z < 0) {
    throw MachineError(QStringLiteral("The tool is below work Z0. Raise Z above work zero before moving XY."));
  }
  QStringList lines;
  // XY comes before Z, so with both requested the tool lowers only after it has reached the zero
  // point.
  if (xy) lines << QStringLiteral("G90 G0 X0 Y0");
  if (z) lines << QStringLiteral("G90 G0 Z0");
  if (lines.isEmpty()) co_return;
  co_await sendCommand(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

QCoro::Task<> MachineController::zeroAxes(QStringList axes) {
  if (!canSendManualCommands() || !snapshot_.isIdle()) {
    throw MachineStateError(QStringLiteral("Zeroing requires an Idle controller and no job."));
  }
  QStringList words;
  for (const QString& axis : axes) words << axis.toUpper() + QLatin1Char('0');
  // P0 is the active system, the one the readout and the job's moves use;
  // P1 would always write G54.
  co_await sendCommand(QStringLiteral("G10 L20 P0 ") + words.join(QLatin1Char(' ')) + QLatin1Char('\n'));
}

QCoro::Task<> MachineController::unlock() {
  if (!canUnlock()) {
    throw MachineStateError(resetRequired_ ? QStringLiteral("This alarm can only be cleared with a soft reset.")
                                      : QStringLiteral("Unlock is only needed while the controller is in Alarm."));
  }
  co_await sendCommand(QStringLiteral("$X\n"));
}

QCoro::Task<> MachineController::home() {
  // canHome() would refuse this case too, but with a message that does not mention the reset.
  if (resetRequired_) throw MachineStateError(QStringLiteral("This alarm can only be cleared with a soft reset."));
  if (!canHome()) throw MachineStateError(QStringLiteral("Homing requires an Idle or Alarm controller and no job."));
  co_await sendCommand(QStringLiteral("$H\n"));
}

// Shows the new switch positions at once and takes them back if sending fails. The caller passes
// the full state of coolant and spindle, not just the part that changes.
QCoro::Task<> MachineController::writeAccessoryCommand(QString text, bool flood, bool mist, SpindleState spindle) {
  // The earlier values are saved before anything is overwritten. The pending ones are restored and
  // not simply cleared, because a previous switch may still be waiting for confirmation.
  const std::optional<bool> pendingFlood = pendingFloodCoolant_;
  const std::optional<bool> pendingMist = pendingMistCoolant_;
  const bool shownFlood = snapshot_.floodCoolant;
  const bool shownMist = snapshot_.mistCoolant;
  const SpindleState shownSpindle = snapshot_.spindleState;
  pendingFloodCoolant_ = flood;
  pendingMistCoolant_ = mist;
  setAccessoryState(flood, mist, spindle);
  std::optional<QString> failure;
  try {
    CommandOptions options;
    options.accessory = true;
    co_await sendCommand(std::move(text), options);
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  if (failure) {
    pendingFloodCoolant_ = pendingFlood;
    pendingMistCoolant_ = pendingMist;
    setAccessoryState(shownFlood, shownMist, shownSpindle);
    throw MachineError(*failure);
  }
}

// A switch that cannot be sent says why: a quiet return read as done to a
// script, which then believed the spindle had started or stopped.
void MachineController::refuseUnlessManualCommands() const {
  if (canSendManualCommands()) return;
  if (connectionState_ != MachineConnectionState::connected) {
    throw MachineError(QStringLiteral("The machine is not connected."));
  }
  if (runState_ == MachineRunState::running || runState_ == MachineRunState::holding) {
    throw MachineStateError(QStringLiteral("Manual commands are disabled while a job is running."));
  }
  // Reached when neither the link nor a job is the cause. If canSendManualCommands() gains another
  // condition, it needs its own message above this one.
  throw MachineStateError(QStringLiteral("The controller is restarting after a reset; wait until it reports again."));
}

// Sets the given state rather than flipping the current one. Values other than off and cw send M4.
// Coolant is passed on as shown, since these commands do not affect it.
QCoro::Task<> MachineController::toggleSpindle(SpindleState state) {
  refuseUnlessManualCommands();
  const QString speed = commandNumber(spindleSpeedTarget_, 0);
  const QString text = state == SpindleState::off  ? QStringLiteral("M5\n")
                       : state == SpindleState::cw ? QStringLiteral("M3 S") + speed + QLatin1Char('\n')
                                                   : QStringLiteral("M4 S") + speed + QLatin1Char('\n');
  co_await writeAccessoryCommand(text, snapshot_.floodCoolant, snapshot_.mistCoolant, state);
}

// Stores the speed for the next M3 or M4 and sends nothing, so a spindle already turning keeps its
// speed.
void MachineController::setSpindleSpeedTarget(double rpm) {
  if (rpm == spindleSpeedTarget_) return;
  spindleSpeedTarget_ = rpm;
  notifyNow();
}

QCoro::Task<> MachineController::toggleFloodCoolant() {
  refuseUnlessManualCommands();
  const bool flood = snapshot_.floodCoolant;
  const bool mist = snapshot_.mistCoolant;
  const SpindleState spindle = snapshot_.spindleState;
  if (!flood) {
    co_await writeAccessoryCommand(QStringLiteral("M8\n"), true, mist, spindle);
  } else if (mist) {
    // M9 switches off both coolants, so mist has to be turned on again with M7. Both lines go in
    // one command, with a short interruption of the mist.
    co_await writeAccessoryCommand(QStringLiteral("M9\nM7\n"), false, true, spindle);
  } else {
    co_await writeAccessoryCommand(QStringLiteral("M9\n"), false, false, spindle);
  }
}

QCoro::Task<> MachineController::toggleMistCoolant() {
  refuseUnlessManualCommands();
  // Switching mist off (M9) is always allowed; on a build without it M7 is error:20.
  if (const auto reason = mistCoolantUnavailable(); reason && !snapshot_.mistCoolant) throw MachineStateError(*reason);
  const bool flood = snapshot_.floodCoolant;
  const bool mist = snapshot_.mistCoolant;
  const SpindleState spindle = snapshot_.spindleState;
  if (!mist) {
    co_await writeAccessoryCommand(QStringLiteral("M7\n"), flood, true, spindle);
  } else if (flood) {
    // The mirror case: M9 also stops flood, and M8 brings it back.
    co_await writeAccessoryCommand(QStringLiteral("M9\nM8\n"), true, false, spindle);
  } else {
    co_await writeAccessoryCommand(QStringLiteral("M9\n"), false, false, spindle);
  }
}

QCoro::Task<> MachineController::setFeedOverride(QString command) {
  // Feed bytes start at 0x90, so "-10" is sent as 0x92. An unknown word is refused before anything
  // is written.
  const int byte = overrideStepByte(command, 0x90);
  if (byte < 0) throw MachineError(QStringLiteral("Unknown feed override command \"%1\".").arg(command));
  co_await writeRealtime(static_cast<char>(byte));
}

QCoro::Task<> MachineController::setSpindleOverride(QString command) {
  // Spindle bytes start at 0x99, so "-1" is sent as 0x9D.
  const int byte = overrideStepByte(command, 0x99);
  if (byte < 0) throw MachineError(QStringLiteral("Unknown spindle override command \"%1\".").arg(command));
  co_await writeRealtime(static_cast<char>(byte));
}

QCoro::Task<> MachineController::setRapidOverride(int percent) {
  // Rapids have three fixed levels and no steps, so they do not use overrideStepByte. 0 can stand
  // for an unknown percentage because none of the three bytes has that value.
  const int byte = percent == 100 ? 0x95 : percent == 50 ? 0x96 : percent == 25 ? 0x97 : 0;
  if (byte == 0) throw MachineError(QStringLiteral("Unknown rapid override %1%; use 100, 50 or 25.").arg(percent));
  co_await writeRealtime(static_cast<char>(byte));
}

}  // namespace carvolane::machine
