/*
 * Drives a MachineController from lines of text and answers with one JSON object per line. Lines
 * wait in a queue until the connection attempt is over, then run strictly one after another: plain
 * lines go to the controller's console, lines starting with ":" name an operation. Meanwhile each
 * change the controller signals writes the new console lines and then the whole state. A failed
 * connection, a run that could not start and a run that ended badly set a lasting failure flag,
 * and the end of input or "quit" closes the link and emits the exit code. Checking a program file
 * stands apart and needs no machine.
 */
#include "machine_cli.hpp"

#include "domain/machine/transports/desktop_serial_transport.hpp"
#include "ground/utils/excerpt.hpp"
#include "ground/utils/regular_file.hpp"

#include "domain/machine/gcode_validator.hpp"
#include "domain/machine/job_restart_planner.hpp"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTime>

#include <optional>

#include <nlohmann/json.hpp>

namespace carvolane::machine::cli {
namespace {

using nlohmann::json;

// toStdString() gives UTF-8, which the JSON library requires: its dump() throws on text in another
// encoding.
std::string utf8(const QString& text) { return text.toStdString(); }

json position(const AxisPosition& p) { return {{"x", p.x}, {"y", p.y}, {"z", p.z}}; }

json snapshotJson(const MachineSnapshot& s) {
  return {{"state", utf8(s.state)},
          {"machinePosition", position(s.machinePosition)},
          {"workPosition", position(s.workPosition)},
          {"workOffset", position(s.workOffset)},
          // False while the last report's positions did not read: the three
          // above are then the last known ones.
          {"positionKnown", s.positionKnown},
          {"feedRate", s.feedRate},
          {"spindleSpeed", s.spindleSpeed},
          {"feedOverride", s.feedOverride},
          {"rapidOverride", s.rapidOverride},
          {"spindleOverride", s.spindleOverride},
          {"pins", utf8(s.pins)},
          {"spindleState", utf8(valueName(s.spindleState))},
          {"floodCoolant", s.floodCoolant},
          {"mistCoolant", s.mistCoolant}};
}

// Each blockIndex written here is the number a script can pass back to startStreamingFrom.
json checkpointsJson(const std::vector<RestartCheckpoint>& checkpoints) {
  json list = json::array();
  for (const RestartCheckpoint& c : checkpoints) {
    json preamble = json::array();
    for (const QString& line : c.preamble) preamble.push_back(utf8(line));
    list.push_back({{"blockIndex", c.blockIndex}, {"sourceLine", c.sourceLine}, {"preamble", preamble}});
  }
  return list;
}

// The load operations and validateFile() both answer with this shape. An issue that belongs to no
// single line has a null "line".
json jobJson(const CncJob& job, const std::vector<RestartCheckpoint>& checkpoints) {
  json issues = json::array();
  for (const ValidationIssue& issue : job.issues) {
    issues.push_back({{"severity", issue.severity == ValidationSeverity::error ? "error" : "warning"},
                      {"line", issue.line ? json(*issue.line) : json(nullptr)},
                      {"message", utf8(issue.message)}});
  }
  return {{"name", utf8(job.name)},
          {"valid", job.isValid()},
          {"blocks", job.blockCount()},
          {"issues", issues},
          {"checkpoints", checkpointsJson(checkpoints)}};
}

json boundsJson(const BoundsCheckResult& r) {
  json violations = json::array();
  for (const BoundsViolation& v : r.violations) {
    violations.push_back(
        {{"axis", utf8(valueName(v.axis))}, {"value", v.value}, {"description", utf8(v.description())}});
  }
  return {{"status", utf8(valueName(r.status))},
          {"violations", violations},
          {"reason", r.reason ? json(utf8(*r.reason)) : json(nullptr)}};
}

// A file read whole, but never more than a program could be: past twice the
// limit the validator refuses it without looking further.
std::optional<QByteArray> readProgram(const QString& path, QString* error) {
  QFile file;
  // A path may be as long as the command line; the sentence quotes its start.
  const QString shown = app::displayName(path);
  if (Status opened = app::openRegularFile(file, path); !opened) {
    *error = QStringLiteral("Cannot read %1: %2").arg(shown, QString::fromStdString(opened.error()));
    return std::nullopt;
  }
  // The extra byte keeps an oversized file recognisable: anything longer than twice the limit
  // comes back one byte past it, not cut to a size that might pass for the whole program.
  QByteArray bytes = file.read(2 * GcodeValidator::kMaxProgramBytes + 1);
  // A read error is no empty program (/proc/self/mem reads as an error).
  if (file.error() != QFileDevice::NoError) {
    *error = QStringLiteral("Cannot read %1: %2").arg(shown, file.errorString());
    return std::nullopt;
  }
  return bytes;
}

// Reads one numeric argument. A missing one reads as an empty string, which does not parse. The
// flag is only ever cleared, never set, so a caller starts it at true, reads several numbers and
// tests it once.
double number(const QStringList& args, int index, bool* ok) {
  bool parsed = false;
  const double value = args.value(index).toDouble(&parsed);
  if (!parsed) *ok = false;
  return value;
}

// What an operation that hands back no value ended with.
MachineResult<std::optional<std::string>> valueless(const MachineStatus& status) {
  // Success becomes a result holding an empty optional, which runOperation() prints as a null
  // value.
  if (!status) return status.failure();
  return std::optional<std::string>();
}

// The text of a throw that reaches a result line: a broken invariant, which
// fails that line only.
QString thrownText(std::exception_ptr thrown) {
  // Rethrowing is the way to look inside an exception_ptr. The pointer must hold an exception, so
  // this is called with current_exception() from within a catch.
  try {
    std::rethrow_exception(std::move(thrown));
  } catch (const std::exception& e) {
    return errorText(e);
  } catch (...) {
  }
  return QStringLiteral("unexpected failure");
}

// The listed port at `path`, or nothing when discovery does not list it.
std::optional<MachineEndpoint> listedSerialEndpoint(const QString& path) {
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    // The full system location has to match exactly, so a link that points to a listed port is not
    // found here and takes the typed-path route in connectTo().
    if (info.systemLocation() != path) continue;
    const QString description = info.description().trimmed();
    return DesktopSerialTransport::endpointFor(path,
                                               description.isEmpty() ? QStringLiteral("Serial port") : description);
  }
  return std::nullopt;
}

}  // namespace

MachineCli::MachineCli(std::unique_ptr<MachineController> controller, std::FILE* out)
    : controller_(std::move(controller)), out_(out) {
  // The order matters to a reader of the output: console lines come before the state they led to.
  // trackRun() goes last and may end the watch on a run. With this object as the context, the
  // connection ends when it is destroyed.
  connect(controller_.get(), &MachineController::changed, this, [this] {
    writeConsole();
    writeChanged();
    trackRun();
  });
}

void MachineCli::writeLine(const std::string& text) {
  std::fputs(text.c_str(), out_);
  std::fputc('\n', out_);
  // Output to a pipe is normally held back until a buffer fills, so each line is flushed for a
  // script that waits for it.
  std::fflush(out_);
}

void MachineCli::writeConsole() {
  const auto& console = controller_->link().console();
  const qint64 appended = controller_->link().consoleAppendedCount();
  // The appended count keeps growing while the console itself may hold fewer lines. With 100 seen,
  // 105 appended and 500 held, the last 5 are written; if 900 had been added, only the 500 still
  // held could be.
  const qint64 fresh = std::min<qint64>(appended - consoleSeen_, console.size());
  // Moved on even when nothing is written, so lines cleared from the console before they were
  // written are not looked for again.
  consoleSeen_ = appended;
  if (fresh <= 0) return;
  // One time serves the whole batch: it is when the lines are written here, not when each one
  // arrived.
  const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
  for (qsizetype i = console.size() - fresh; i < console.size(); ++i) {
    writeLine(json{
        {"event", "console"}, {"time", utf8(time)}, {"outgoing", console[i].outgoing}, {"text", utf8(console[i].text)}}
                  .dump());
  }
}

// Writes the full state every time, not the difference, so a reader can act on the latest line
// alone.
void MachineCli::writeChanged() {
  const MachineController& c = *controller_;
  json settings = json::object();
  for (auto it = c.link().controllerSettings().begin(); it != c.link().controllerSettings().end(); ++it) {
    // JSON object keys are strings, so the numeric setting keys are written as text.
    settings[std::to_string(it.key())] = it.value();
  }
  json offsets = json::object();
  for (auto it = c.link().coordinateOffsets().begin(); it != c.link().coordinateOffsets().end(); ++it) {
    offsets[utf8(it.key())] = position(it.value());
  }
  json alarm = nullptr;
  if (const auto& a = c.link().alarmExplanation()) {
    alarm = {{"code", a->code},
             {"title", utf8(a->title)},
             {"detail", utf8(a->detail)},
             {"rehomeRequired", a->rehomeRequired}};
  }
  writeLine(json{
      {"event", "changed"},
      {"connectionState", utf8(valueName(c.link().connectionState()))},
      {"runState", utf8(valueName(c.runner().runState()))},
      {"controllerKind", utf8(valueName(c.link().controllerKind()))},
      {"firmwareVersion", utf8(c.link().firmwareVersion())},
      {"errorMessage", c.link().errorMessage() ? json(utf8(*c.link().errorMessage())) : json(nullptr)},
      {"snapshot", snapshotJson(c.link().snapshot())},
      {"controllerSettings", settings},
      {"coordinateOffsets", offsets},
      {"controllerStorageAvailable", c.link().controllerStorageAvailable()},
      {"acknowledgedBlocks", c.runner().acknowledgedBlocks()},
      {"lastAcknowledgedLine", c.runner().lastAcknowledgedLine()},
      {"lostAcknowledgements", c.runner().lostAcknowledgements()},
      {"jobProgress", c.runner().jobProgress()},
      {"alarmExplanation",
       alarm}}.dump());
}

// The endpoint is taken by value because the coroutine outlives the call that started it; a
// reference could dangle after the first wait.
QCoro::Task<> MachineCli::connectTo(QString endpoint) {
  if (beforeConnect_) co_await beforeConnect_();
  std::optional<QString> refused;
  if (endpoint.startsWith(QLatin1String("serial:"))) {
    // Seven characters are the prefix: "serial:/dev/ttyUSB0" leaves "/dev/ttyUSB0".
    const QString path = endpoint.mid(7);
    if (auto listed = listedSerialEndpoint(path)) {
      co_await controller_->link().connectSerial(*listed);
    } else {
      // A link, a pseudo-terminal: checked as a typed path is on the screen;
      // its refusal is the connection's failure.
      const MachineStatus connecting = co_await controller_->link().connectSerialPath(path);
      if (!connecting) refused = connecting.message();
    }
  } else {
    co_await controller_->link().connectNetwork(endpoint);
  }
  // The screen enables its controls from the first status report; a script
  // that ran before it would have every command refused.
  for (int waited = 0; waited < kFirstStatusLimitMs; waited += 20) {
    const MachineConnectionState state = controller_->link().connectionState();
    // A link that has failed or closed will not report, so the rest of the wait is given up.
    if (state == MachineConnectionState::error || state == MachineConnectionState::disconnected) break;
    if (state == MachineConnectionState::connected && controller_->link().snapshot().state != QLatin1String("Unknown"))
      break;
    co_await sleepFor(*systemMachineClock(), 20);
  }
  // Both conditions are needed: a link can be connected while its state is still "Unknown", and
  // commands would then be refused.
  if (controller_->link().connectionState() != MachineConnectionState::connected ||
      controller_->link().snapshot().state == QLatin1String("Unknown")) {
    failed_ = true;
    // The most specific reason wins: the refusal of a typed path, then the link's own error, then
    // the general sentence about the missing report.
    writeLine(json{{"event", "result"},
                   {"op", "connect"},
                   {"ok", false},
                   {"error", utf8(refused.value_or(controller_->link().errorMessage().value_or(
                                 QStringLiteral("The controller sent no status report."))))}}
                  .dump());
  }
  // Set after a failed connection too. The queued lines then still get their answers and the end
  // of input still reaches finish(); otherwise takeLine() would never start the queue again.
  connected_ = true;
  co_await runQueue();
}

// Looks at the run once more before leaving, in case it ended without a signal being handled. The
// exit code is asked for after the linger time, so a failure that shows up during it can still
// count.
QCoro::Task<> MachineCli::finish() {
  trackRun();
  if (lingerMs_ > 0) co_await sleepFor(*systemMachineClock(), lingerMs_);
  emit finished(exitCode());
}

void MachineCli::trackRun() {
  // Only a run started through runOperation() is watched. The first final state ends the watch, so
  // later changes of state are not charged to that run.
  if (!runWatched_) return;
  const MachineRunState state = controller_->runner().runState();
  if (state == MachineRunState::error || state == MachineRunState::aborted) {
    failed_ = true;
    runWatched_ = false;
  } else if (state == MachineRunState::completed || state == MachineRunState::empty) {
    // A job that finished with replies missing may not have run every line
    // as sent: the script has to look at the work.
    if (state == MachineRunState::completed && controller_->runner().lostAcknowledgements() > 0) failed_ = true;
    runWatched_ = false;
  }
}

// Queues a line, or the end of input when the optional is empty. The end waits its turn behind the
// lines before it. While the queue is being worked off nothing is started here, because that loop
// picks up the new entry.
void MachineCli::takeLine(std::optional<QString> line) {
  lines_.push_back(std::move(line));
  // A member coroutine keeps `this` in its frame; the task runs on by itself.
  if (connected_ && !running_) runQueue();
}

// Tells whether the end of input still has a job to wait for. A lost connection answers no, so the
// wait cannot hang on a job that will get no more replies. A held job counts as running, and
// validating counts only while the runner has an unfinished job.
bool MachineCli::jobStillRunning() const {
  const MachineRunState state = controller_->runner().runState();
  return controller_->link().connectionState() == MachineConnectionState::connected &&
         (state == MachineRunState::running || state == MachineRunState::holding ||
          (state == MachineRunState::validating && controller_->runner().hasUnfinishedJob()));
}

QCoro::Task<> MachineCli::runQueue() {
  // One loop at a time keeps commands from overlapping. Nothing is awaited between this test and
  // setting the flag, so two calls on the event loop cannot both get through.
  if (running_ || ended_) co_return;
  running_ = true;
  while (!lines_.empty() && !ended_) {
    // Copied out before pop_front(), which would leave a reference dangling.
    const std::optional<QString> line = lines_.front();
    lines_.pop_front();
    if (!line) {
      ended_ = true;
      // A script that starts a job and ends its input means "run it": the job
      // runs to its end (or its failure) before the link closes, however long
      // that takes. Only the replies to plain commands get a bounded wait.
      while (jobStillRunning()) co_await sleepFor(*systemMachineClock(), 20);
      // At most 150 turns of 20 ms, so a controller that never answers its last commands cannot
      // keep the program open.
      for (int waited = 0;
           waited < 3000 && (controller_->link().linesInFlight() > 0 || controller_->link().queuedCommands() > 0);
           waited += 20) {
        co_await sleepFor(*systemMachineClock(), 20);
      }
      co_await controller_->link().disconnectFromMachine();
      // Picks up console lines that closing the link may have added, before the last event goes
      // out.
      writeConsole();
      co_await finish();
      break;
    }
    // The next line is not touched until this one has finished, so a script can rely on its order.
    co_await runLine(*line);
  }
  running_ = false;
}

// Sends a plain line to the console or splits a ":" line into an operation and its arguments. A
// console line that was sent gets no result event; only a failure does. An operation gets one
// either way.
QCoro::Task<> MachineCli::runLine(QString line) {
  if (!line.startsWith(QLatin1Char(':'))) {
    std::optional<QString> failure;
    try {
      const MachineStatus sent = co_await controller_->link().sendConsoleCommand(line);
      if (!sent) failure = sent.message();
    } catch (...) {
      failure = thrownText(std::current_exception());
    }
    writeConsole();
    // A refused console line would otherwise vanish without a word.
    if (failure) {
      writeLine(
          json{{"event", "result"}, {"op", "sendConsoleCommand"}, {"ok", false}, {"error", utf8(*failure)}}.dump());
    }
    co_return;
  }
  // ":jog X 10 500" becomes the name "jog" with the arguments "X", "10" and "500". Repeated spaces
  // make no empty arguments, and a ":" alone is skipped without a result.
  QStringList words = line.mid(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) co_return;
  const QString name = words.takeFirst();
  co_await runOperation(name, words);
}

// Runs one operation and writes its result line. The names handled here are tried first, and a
// name not found among them goes on to runJobOperation(). Throws are turned into the failure text,
// so one bad line does not stop the queue.
QCoro::Task<> MachineCli::runOperation(QString name, QStringList args) {
  std::optional<QString> failure;
  bool quit = false;
  try {
    if (name == QLatin1String("cancelJog")) {
      const MachineStatus cancelled = co_await controller_->manual().cancelJog();
      if (!cancelled) failure = cancelled.message();
    } else if (name == QLatin1String("disconnect")) {
      co_await controller_->link().disconnectFromMachine();
    } else if (name == QLatin1String("dispose")) {
      controller_->dispose();
    } else if (name == QLatin1String("clearConsole")) {
      controller_->link().clearConsole();
    } else if (name == QLatin1String("quit")) {
      quit = true;
    } else {
      failure = QStringLiteral("Unknown operation \"%1\".").arg(name);
    }
  } catch (...) {
    // Only the text is stored here, because C++ allows no co_await inside a catch block;
    // everything that follows happens after it.
    failure = thrownText(std::current_exception());
  }
  std::optional<std::string> value;
  // The wording of the failure is the signal that no name above matched. Changing that sentence in
  // one place only would cut off every operation in runJobOperation().
  if (failure && failure->startsWith(QLatin1String("Unknown operation"))) {
    failure.reset();
    bool known = true;
    try {
      OperationResult result = co_await runJobOperation(name, args, &known);
      if (result) {
        value = std::move(*result);
      } else {
        failure = result.message();
      }
    } catch (...) {
      failure = thrownText(std::current_exception());
    }
    if (!known) failure = QStringLiteral("Unknown operation \"%1\".").arg(name);
  }
  writeConsole();
  const bool starts = name == QLatin1String("startStreaming") || name == QLatin1String("startStreamingFrom") ||
                      name == QLatin1String("startControllerJob");
  if (starts) {
    // A script that asked for a run which never began has not done its work.
    if (failure) failed_ = true;
    // The run may already have reached a final state by now, so trackRun() is called at once
    // instead of waiting for the next change.
    runWatched_ = !failure;
    trackRun();
  }
  if (failure) {
    writeLine(json{{"event", "result"}, {"op", utf8(name)}, {"ok", false}, {"error", utf8(*failure)}}.dump());
  } else {
    json line{{"event", "result"}, {"op", utf8(name)}, {"ok", true}, {"value", nullptr}};
    // The value arrives as JSON text and is parsed again so that it sits in the line as an object
    // or array, not as a quoted string.
    if (value) line["value"] = json::parse(*value);
    writeLine(line.dump());
  }
  // The result line has been written by now, so a script sees its "quit" answered before the link
  // closes. Unlike the end of input, this does not wait for a running job. The flag makes
  // runQueue() leave the remaining lines alone and not finish a second time.
  if (quit) {
    ended_ = true;
    co_await controller_->link().disconnectFromMachine();
    co_await finish();
  }
}

// Runs the operations that drive the machine or its job. Success gives JSON text, or an empty
// optional where there is nothing to report. An unmatched name clears the caller's flag, which
// must stay alive until this coroutine is done; the caller awaits it, so it does.
QCoro::Task<MachineCli::OperationResult> MachineCli::runJobOperation(QString name, QStringList args, bool* known) {
  MachineController& c = *controller_;
  bool ok = true;
  const MachineFailure badArguments = refusal(QStringLiteral("Bad arguments for %1.").arg(name));
  if (name == QLatin1String("jog")) {
    const double distance = number(args, 1, &ok);
    const double feed = number(args, 2, &ok);
    // The count is checked before args[0] is read below.
    if (!ok || args.size() != 3) co_return badArguments;
    co_return valueless(co_await c.manual().jog(args[0], distance, feed));
  } else if (name == QLatin1String("jogDiagonal")) {
    const double dx = number(args, 0, &ok), dy = number(args, 1, &ok), feed = number(args, 2, &ok);
    if (!ok) co_return badArguments;
    co_return valueless(co_await c.manual().jogDiagonal(dx, dy, feed));
  } else if (name == QLatin1String("jogToPosition")) {
    const double x = number(args, 0, &ok), y = number(args, 1, &ok), z = number(args, 2, &ok);
    const double feed = number(args, 3, &ok);
    if (!ok) co_return badArguments;
    co_return valueless(co_await c.manual().jogToPosition(x, y, z, feed));
  } else if (name == QLatin1String("goToZero")) {
    // No argument means all axes. "z" alone gives only Z, "xy" alone leaves Z where it is, and
    // both words together give both.
    const bool xy = !args.contains(QLatin1String("z")) || args.contains(QLatin1String("xy"));
    const bool z = args.isEmpty() || args.contains(QLatin1String("z"));
    co_return valueless(co_await c.manual().goToZero(xy, z));
  } else if (name == QLatin1String("zeroAxes")) {
    co_return valueless(co_await c.manual().zeroAxes(args));
  } else if (name == QLatin1String("unlock")) {
    co_return valueless(co_await c.manual().unlock());
  } else if (name == QLatin1String("home")) {
    co_return valueless(co_await c.manual().home());
  } else if (name == QLatin1String("softReset")) {
    co_return valueless(co_await c.link().softReset());
  } else if (name == QLatin1String("pause")) {
    co_return valueless(co_await c.runner().pause());
  } else if (name == QLatin1String("resume")) {
    co_return valueless(co_await c.runner().resume());
  } else if (name == QLatin1String("resumeHold")) {
    co_return valueless(co_await c.runner().resumeHold());
  } else if (name == QLatin1String("holdForAbort")) {
    co_return valueless(co_await c.runner().holdForAbort());
  } else if (name == QLatin1String("confirmAbort")) {
    co_return valueless(co_await c.runner().confirmAbort());
  } else if (name == QLatin1String("safetyDoor")) {
    co_return valueless(co_await c.runner().safetyDoor());
  } else if (name == QLatin1String("toggleSpindle")) {
    const QString s = args.value(0);
    // A missing argument reads as empty and is refused too, so the spindle is never switched by a
    // default.
    if (s != QLatin1String("off") && s != QLatin1String("cw") && s != QLatin1String("ccw")) co_return badArguments;
    co_return valueless(co_await c.manual().toggleSpindle(s == QLatin1String("cw")    ? SpindleState::cw
                                                          : s == QLatin1String("ccw") ? SpindleState::ccw
                                                                                      : SpindleState::off));
  } else if (name == QLatin1String("setSpindleSpeedTarget")) {
    const double rpm = number(args, 0, &ok);
    if (!ok) co_return badArguments;
    // This call hands back nothing to check, so the branch falls through to the empty result at
    // the end.
    c.manual().setSpindleSpeedTarget(rpm);
  } else if (name == QLatin1String("toggleFloodCoolant")) {
    co_return valueless(co_await c.manual().toggleFloodCoolant());
  } else if (name == QLatin1String("toggleMistCoolant")) {
    co_return valueless(co_await c.manual().toggleMistCoolant());
  } else if (name == QLatin1String("setFeedOverride")) {
    co_return valueless(co_await c.manual().setFeedOverride(args.value(0)));
  } else if (name == QLatin1String("setSpindleOverride")) {
    co_return valueless(co_await c.manual().setSpindleOverride(args.value(0)));
  } else if (name == QLatin1String("setRapidOverride")) {
    bool parsed = false;
    const int percent = args.value(0).toInt(&parsed);
    if (!parsed) co_return badArguments;
    co_return valueless(co_await c.manual().setRapidOverride(percent));
  } else if (name == QLatin1String("loadGeneratedJob") || name == QLatin1String("loadImportedJob")) {
    // The line was split at spaces, so a name such as "my part.nc" arrives as two arguments and is
    // joined again.
    const QString path = args.join(QLatin1Char(' '));
    QString error;
    auto bytes = readProgram(path, &error);
    if (!bytes) co_return refusal(error);
    const QString fileName = QFileInfo(path).fileName();
    // A generated program is decoded as UTF-8 here, while an imported one is handed over as raw
    // bytes.
    if (name == QLatin1String("loadGeneratedJob")) {
      co_await c.runner().loadGeneratedJobInBackground(QString::fromUtf8(*bytes), fileName);
    } else {
      co_await c.runner().loadImportedJobInBackground(std::move(*bytes), fileName);
    }
    // The load returns no status, so its outcome is read from the runner. A job that loaded with
    // issues is no failure here: it is reported below, with "valid" telling whether it can be
    // used.
    if (c.runner().runState() == MachineRunState::error && c.link().errorMessage() && !c.runner().job())
      co_return refusal(*c.link().errorMessage());
    if (c.runner().job()) {
      co_return std::optional<std::string>(jobJson(*c.runner().job(), c.runner().restartCheckpoints()).dump());
    }
  } else if (name == QLatin1String("startStreaming") || name == QLatin1String("startControllerJob") ||
             name == QLatin1String("startStreamingFrom")) {
    // "force" is the user's word that the travel was checked: without it a
    // job beyond the travel the controller reported is refused.
    const bool force = !args.isEmpty() && args.back() == QLatin1String("force");
    // Taken off before the other arguments are counted, so ":startStreaming force" is not refused
    // for having one and ":startStreamingFrom 120 force" still finds 120 in first place.
    if (force) args.removeLast();
    if (name == QLatin1String("startStreaming")) {
      if (!args.isEmpty()) co_return badArguments;
      co_return valueless(co_await c.runner().startStreaming(force));
    }
    if (name == QLatin1String("startControllerJob")) {
      if (!args.isEmpty()) co_return badArguments;
      co_return valueless(co_await c.runner().startControllerJob(force));
    }
    std::optional<RestartCheckpoint> checkpoint;
    if (args.value(0) == QLatin1String("suggested")) {
      checkpoint = c.runner().suggestedRestartCheckpoint();
      if (!checkpoint) co_return refusal(QStringLiteral("No restart checkpoint is suggested."));
    } else {
      bool parsed = false;
      const int index = args.value(0).toInt(&parsed);
      if (!parsed) co_return badArguments;
      for (const RestartCheckpoint& cp : c.runner().restartCheckpoints()) {
        // The number must be a checkpoint's exact blockIndex; a block between two checkpoints is
        // refused. The checkpoint is copied, so it does not depend on the runner's list while the
        // start is awaited.
        if (cp.blockIndex == index) checkpoint = cp;
      }
      if (!checkpoint) co_return refusal(QStringLiteral("The selected restart checkpoint is no longer valid."));
    }
    co_return valueless(co_await c.runner().startStreamingFrom(*checkpoint, force));
  } else if (name == QLatin1String("checkJobBounds")) {
    const BoundsCheckResult result = co_await c.runner().checkJobBounds();
    co_return std::optional<std::string>(boundsJson(result).dump());
  } else if (name == QLatin1String("restartCheckpoints")) {
    co_return std::optional<std::string>(checkpointsJson(c.runner().restartCheckpoints()).dump());
  } else {
    *known = false;
  }
  // Reached by operations without a value, by a load that left no job, and by an unknown name,
  // which the cleared flag tells apart.
  co_return std::optional<std::string>();
}

// Checks one program file without a machine and prints a single summary line. Returns 0 for a
// valid program, 1 for one with errors and 2 when the file could not be read.
int validateFile(const QString& path, bool generated, std::FILE* out) {
  const auto print = [out](const json& summary) {
    const std::string text = summary.dump();
    std::fputs(text.c_str(), out);
    std::fputc('\n', out);
    std::fflush(out);
  };
  QString error;
  const QString name = app::displayName(QFileInfo(path).fileName());
  const auto bytes = readProgram(path, &error);
  if (!bytes) {
    // The summary still comes, so a script reads one shape whatever happened.
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    // The same keys as jobJson(), with the read error as the only issue.
    print({{"name", utf8(name)},
           {"valid", false},
           {"blocks", 0},
           {"issues", json::array({{{"severity", "error"}, {"line", nullptr}, {"message", utf8(error)}}})},
           {"checkpoints", json::array()}});
    return 2;
  }
  // A generated program is text this system wrote; an imported one is read as
  // the machine screen reads it, encoding problems included in the issues.
  const CncJob job = GcodeValidator::validate(QByteArrayView(*bytes), generated, name);
  print(jobJson(job, JobRestartPlanner::checkpoints(job)));
  return job.isValid() ? 0 : 1;
}

}  // namespace carvolane::machine::cli
