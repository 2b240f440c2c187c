#include "machine_cli.hpp"

#include "machine/transports/desktop_serial_transport.hpp"

#include <QSerialPortInfo>
#include <QTime>

#include <nlohmann/json.hpp>

namespace carvolane::machine::cli {
namespace {

using nlohmann::json;

std::string utf8(const QString& text) { return text.toStdString(); }

json position(const AxisPosition& p) { return {{"x", p.x}, {"y", p.y}, {"z", p.z}}; }

json snapshotJson(const MachineSnapshot& s) {
  return {{"state", utf8(s.state)},
          {"machinePosition", position(s.machinePosition)},
          {"workPosition", position(s.workPosition)},
          {"workOffset", position(s.workOffset)},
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

MachineEndpoint serialEndpoint(const QString& path) {
  QString description = QStringLiteral("Serial port");
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    if (info.systemLocation() == path && !info.description().trimmed().isEmpty()) description = info.description();
  }
  return DesktopSerialTransport::endpointFor(path, description);
}

}  // namespace

MachineCli::MachineCli(std::unique_ptr<MachineController> controller, std::FILE* out)
    : controller_(std::move(controller)), out_(out) {
  connect(controller_.get(), &MachineController::changed, this, [this] {
    writeConsole();
    writeChanged();
  });
}

void MachineCli::writeLine(const std::string& text) {
  std::fputs(text.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void MachineCli::writeConsole() {
  const auto& console = controller_->console();
  const qint64 appended = controller_->consoleAppendedCount();
  const qint64 fresh = std::min<qint64>(appended - consoleSeen_, console.size());
  consoleSeen_ = appended;
  if (fresh <= 0) return;
  const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
  for (qsizetype i = console.size() - fresh; i < console.size(); ++i) {
    writeLine(json{{"event", "console"}, {"time", utf8(time)}, {"outgoing", console[i].outgoing},
                   {"text", utf8(console[i].text)}}
                  .dump());
  }
}

void MachineCli::writeChanged() {
  const MachineController& c = *controller_;
  json settings = json::object();
  for (auto it = c.controllerSettings().begin(); it != c.controllerSettings().end(); ++it) {
    settings[std::to_string(it.key())] = it.value();
  }
  json offsets = json::object();
  for (auto it = c.coordinateOffsets().begin(); it != c.coordinateOffsets().end(); ++it) {
    offsets[utf8(it.key())] = position(it.value());
  }
  json alarm = nullptr;
  if (const auto& a = c.alarmExplanation()) {
    alarm = {{"code", a->code}, {"title", utf8(a->title)}, {"detail", utf8(a->detail)},
             {"rehomeRequired", a->rehomeRequired}};
  }
  writeLine(json{{"event", "changed"},
                 {"connectionState", utf8(valueName(c.connectionState()))},
                 {"runState", utf8(valueName(c.runState()))},
                 {"controllerKind", utf8(valueName(c.controllerKind()))},
                 {"firmwareVersion", utf8(c.firmwareVersion())},
                 {"errorMessage", c.errorMessage() ? json(utf8(*c.errorMessage())) : json(nullptr)},
                 {"snapshot", snapshotJson(c.snapshot())},
                 {"controllerSettings", settings},
                 {"coordinateOffsets", offsets},
                 {"controllerStorageAvailable", c.controllerStorageAvailable()},
                 {"acknowledgedBlocks", c.acknowledgedBlocks()},
                 {"lastAcknowledgedLine", c.lastAcknowledgedLine()},
                 {"jobProgress", c.jobProgress()},
                 {"alarmExplanation", alarm}}
                .dump());
}

QCoro::Task<> MachineCli::connectTo(QString endpoint) {
  if (endpoint.startsWith(QLatin1String("serial:"))) {
    co_await controller_->connectSerial(serialEndpoint(endpoint.mid(7)));
  } else {
    co_await controller_->connectNetwork(endpoint);
  }
  connected_ = true;
  co_await runQueue();
}

void MachineCli::takeLine(std::optional<QString> line) {
  lines_.push_back(std::move(line));
  // A member coroutine keeps `this` in its frame; the task runs on by itself.
  if (connected_ && !running_) runQueue();
}

QCoro::Task<> MachineCli::runQueue() {
  if (running_ || ended_) co_return;
  running_ = true;
  while (!lines_.empty() && !ended_) {
    const std::optional<QString> line = lines_.front();
    lines_.pop_front();
    if (!line) {
      ended_ = true;
      // Let the replies to the last commands arrive before closing the link.
      for (int waited = 0; waited < 3000 && (controller_->linesInFlight() > 0 || controller_->queuedCommands() > 0);
           waited += 20) {
        co_await sleepFor(*systemMachineClock(), 20);
      }
      co_await controller_->disconnectFromMachine();
      writeConsole();
      emit finished(0);
      break;
    }
    co_await runLine(*line);
  }
  running_ = false;
}

QCoro::Task<> MachineCli::runLine(QString line) {
  if (!line.startsWith(QLatin1Char(':'))) {
    std::optional<QString> failure;
    try {
      co_await controller_->sendConsoleCommand(line);
    } catch (const std::exception& e) {
      failure = errorText(e);
    }
    writeConsole();
    // A refused console line would otherwise vanish without a word.
    if (failure) {
      writeLine(json{{"event", "result"}, {"op", "sendConsoleCommand"}, {"ok", false}, {"error", utf8(*failure)}}
                    .dump());
    }
    co_return;
  }
  QStringList words = line.mid(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) co_return;
  const QString name = words.takeFirst();
  co_await runOperation(name, words);
}

QCoro::Task<> MachineCli::runOperation(QString name, QStringList args) {
  std::optional<QString> failure;
  bool quit = false;
  try {
    if (name == QLatin1String("cancelJog")) {
      co_await controller_->cancelJog();
    } else if (name == QLatin1String("disconnect")) {
      co_await controller_->disconnectFromMachine();
    } else if (name == QLatin1String("dispose")) {
      controller_->dispose();
    } else if (name == QLatin1String("clearConsole")) {
      controller_->clearConsole();
    } else if (name == QLatin1String("quit")) {
      quit = true;
    } else {
      failure = QStringLiteral("Unknown operation \"%1\".").arg(name);
    }
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  Q_UNUSED(args);
  writeConsole();
  if (failure) {
    writeLine(json{{"event", "result"}, {"op", utf8(name)}, {"ok", false}, {"error", utf8(*failure)}}.dump());
  } else {
    writeLine(json{{"event", "result"}, {"op", utf8(name)}, {"ok", true}, {"value", nullptr}}.dump());
  }
  if (quit) {
    ended_ = true;
    co_await controller_->disconnectFromMachine();
    emit finished(0);
  }
}

}  // namespace carvolane::machine::cli
