#include "domain/machine/machine_link.hpp"

#include "domain/machine/transports/desktop_serial_transport.hpp"
#include "domain/machine/transports/fluidnc_transport.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace carvolane::machine {
namespace {

constexpr char kStatusQuery = '\x3F';
constexpr char kFeedHold = '\x21';
constexpr char kSoftReset = '\x18';
constexpr char kJogCancel = static_cast<char>(0x85);

const QString kDefaultFluidNcHost = QStringLiteral("ws://fluidnc.local:80");
const QString kLinkGone = QStringLiteral("The machine link was closed.");
const QString kNotConnected = QStringLiteral("The machine is not connected.");

bool isStartupBanner(const QString& line) {
  static const QRegularExpression banner(QStringLiteral("^grbl(hal)?\\s+\\S+\\s+\\[.*for help\\]"),
                                         QRegularExpression::CaseInsensitiveOption);
  return banner.match(line).hasMatch();
}

// Lines after which GRBL writes EEPROM: settings, start-up blocks, restores.
bool isSettingsWrite(QByteArrayView line) {
  static const QRegularExpression write(QStringLiteral("^\\$(?:\\d+|N\\d|RST)="));
  return write.match(QString::fromLatin1(line)).hasMatch();
}

// "$N=value", the number and the value; none for any other line.
std::optional<std::pair<int, double>> settingWritten(QByteArrayView line) {
  static const QRegularExpression write(QStringLiteral("^\\$(\\d{1,4})=\\s*(-?(?:\\d+\\.?\\d*|\\.\\d+))\\s*$"));
  const auto m = write.match(QString::fromLatin1(line).trimmed());
  if (!m.hasMatch()) return std::nullopt;
  bool valueOk = false;
  const double value = m.captured(2).toDouble(&valueOk);
  if (!valueOk || !std::isfinite(value)) return std::nullopt;
  return std::pair{m.captured(1).toInt(), value};
}

// A homing cycle; its "ok" means the machine position is referenced.
bool isHomingCommand(QByteArrayView line) {
  const QByteArray text = line.toByteArray().trimmed().toUpper();
  return text == "$H";
}

// A dwell holds back its own "ok" while the controller reports Idle. P is in
// seconds; bounded so a wild value cannot overflow the deadline.
qint64 dwellMilliseconds(QByteArrayView line) {
  static const QRegularExpression dwell(QStringLiteral("(?:^|[^A-Z0-9.])G0*4(?![0-9.]).*?P\\s*([0-9]*\\.?[0-9]+)"),
                                        QRegularExpression::CaseInsensitiveOption);
  const auto match = dwell.match(QString::fromLatin1(line));
  if (!match.hasMatch()) return 0;
  const double seconds = std::clamp(match.captured(1).toDouble(), 0.0, 86400.0);
  return static_cast<qint64>(std::ceil(seconds * 1000.0));
}

// Detached tasks must not lose an exception into nowhere: whatever they end
// with, a refusal or a throw, ends here.
QCoro::Task<> swallow(QCoro::Task<> task) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
}

QCoro::Task<> swallow(QCoro::Task<MachineStatus> task) {
  try {
    static_cast<void>(co_await std::move(task));
  } catch (...) {
  }
}

}  // namespace

MachineLink::MachineLink(const MachineServiceSet& services, QObject* parent)
    : QObject(parent), services_(services), clock_(*services_.clock), fluidNcHost_(kDefaultFluidNcHost) {
  serialTransport_ = services_.makeSerialTransport();
  lastResponseAt_ = clock_.nowMs();
  restorePreferences();
}

MachineLink::~MachineLink() {
  if (!disposed_) dispose();
  // Whatever still waits on this link ends now instead of hanging on for good:
  // each wait resumes from the event loop, finds the link gone and returns.
  discardManualQueue();
  clearSentLines();
  if (resetBanner_) resetBanner_->complete();
  if (identified_) identified_->complete(kLinkGone);
}

void MachineLink::restorePreferences() {
  if (!services_.preferences) return;
  if (auto stored = services_.preferences->fluidNcHost()) fluidNcHost_ = *stored;
  if (auto port = services_.preferences->serialPort(); port && !port->isEmpty()) {
    rememberedSerialPort_ = *port;
    typedSerialEndpoint_ = DesktopSerialTransport::typedEndpointFor(*port);
  }
  notifyNow();
}

// ---- shared internals ---------------------------------------------------

void MachineLink::notifyNow() {
  if (disposed_) return;
  uiUpdatePending_ = false;
  emit changed();
}

void MachineLink::scheduleUiUpdate() {
  if (disposed_) return;
  uiUpdatePending_ = true;
  if (uiUpdateTimer_) return;
  uiUpdateTimer_ = clock_.every(kUiUpdatePeriodMs, [this] {
    if (disposed_ || !uiUpdatePending_) {
      // Dropping the handle here is safe: the clock tolerates it.
      uiUpdateTimer_.reset();
      return;
    }
    uiUpdatePending_ = false;
    emit changed();
  });
}

void MachineLink::appendConsole(const QString& text, bool outgoing) {
  if (console_.size() > kMaxConsoleEntries - 1) console_.erase(console_.begin(), console_.begin() + 50);
  console_.push_back({text, outgoing});
  ++consoleAppended_;
}

QCoro::Task<MachineStatus> MachineLink::writeRealtime(char byte) {
  if (!transport_ || !transport_->isOpen()) co_return refusal(kNotConnected);
  co_return co_await transport_->write(QByteArray(1, byte));
}

void MachineLink::setAccessoryState(bool flood, bool mist, SpindleState spindle) {
  snapshot_.floodCoolant = flood;
  snapshot_.mistCoolant = mist;
  snapshot_.spindleState = spindle;
  parser_.setAccessoryState(flood, mist, spindle);
  notifyNow();
}

void MachineLink::clearSentLines() {
  auto lines = std::move(sentLines_);
  sentLines_.clear();
  bytesInFlight_ = 0;
  quietLinesPending_ = 0;
  for (auto& line : lines) {
    if (line.answered) line.answered->complete();
  }
}

void MachineLink::discardManualQueue() {
  auto queue = std::move(manualQueue_);
  manualQueue_.clear();
  for (auto& command : queue) {
    command.written->complete();
    command.answered->complete();
  }
}

QCoro::Task<> MachineLink::waitForMotionToStop() {
  const QPointer<MachineLink> alive(this);
  const qint64 deadline = clock_.nowMs() + 3000;
  while (connectionState() == MachineConnectionState::connected && snapshot_.isMotionActive() &&
         clock_.nowMs() < deadline) {
    co_await sleepFor(clock_, 50);
    if (!alive) co_return;
  }
}

LinkPhase MachineLink::phase() const {
  if ((phase_ == LinkPhase::resetting || phase_ == LinkPhase::identifyingAfterReset) &&
      clock_.nowMs() - resetSentAt_ >= kResetBannerLimitMs) {
    return *linkPhaseAfter(phase_, LinkEvent::resetWaitEnded);
  }
  return phase_;
}

bool MachineLink::enter(LinkEvent event) {
  const std::optional<LinkPhase> next = linkPhaseAfter(phase(), event);
  if (!next) return false;
  phase_ = *next;
  return true;
}

bool MachineLink::awaitingResetBanner() const {
  const LinkPhase now = phase();
  return now == LinkPhase::resetting || now == LinkPhase::identifyingAfterReset;
}

QCoro::Task<MachineStatus> MachineLink::resetController() {
  const bool waitedBefore = awaitingResetBanner();
  const qint64 sentBefore = resetSentAt_;
  // Entered before the byte goes: its banner may come back before the write
  // is seen to end.
  const bool entered = enter(LinkEvent::resetWritten);
  if (entered) resetSentAt_ = clock_.nowMs();
  if (!resetBanner_ || resetBanner_->isDone()) resetBanner_ = std::make_shared<Completion>();
  const QPointer<MachineLink> alive(this);
  const MachineStatus written = co_await writeRealtime(kSoftReset);
  if (!alive) co_return written;
  if (!written) {
    // Nothing was reset: the wait is what it was before.
    if (entered) {
      resetSentAt_ = sentBefore;
      if (!waitedBefore) enter(LinkEvent::resetWaitEnded);
    }
    co_return written;
  }
  forgetResetState();
  co_return machineOk();
}

void MachineLink::forgetResetState() {
  clearSentLines();
  discardManualQueue();
  holdRequiresReset_ = false;
  resetRequired_ = false;
  pendingFloodCoolant_.reset();
  pendingMistCoolant_.reset();
  reportedFlood_ = reportedMist_ = false;
  reportedSpindle_ = SpindleState::off;
  setAccessoryState(false, false, SpindleState::off);
  if (run_) run_->resetSent();
}

// ---- connection -----------------------------------------------------------

QCoro::Task<> MachineLink::refreshSerialEndpoints() {
  // Over a live link, or while one is being made, discovery only refreshes the
  // list: it must not claim the machine is disconnected.
  const bool linkBusy = transport_ != nullptr || !enter(LinkEvent::discoveryStarted);
  if (!linkBusy) {
    errorMessage_ = lostLinkNotice_;
    notifyNow();
  }
  const std::optional<QString> previous =
      selectedSerialEndpoint_ ? std::optional<QString>(selectedSerialEndpoint_->id) : std::nullopt;
  std::optional<QString> failure;
  QList<MachineEndpoint> found;
  const QPointer<MachineLink> alive(this);
  try {
    found = co_await serialTransport_->discover();
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  if (!alive || disposed_) co_return;
  if (!failure) {
    const auto listed = [&found](const QString& id) {
      return std::any_of(found.begin(), found.end(), [&id](const MachineEndpoint& e) { return e.id == id; });
    };
    // Discovery lists adapters only; a typed device stays while it exists.
    if (typedSerialEndpoint_ && !listed(typedSerialEndpoint_->id)) {
      if (DesktopSerialTransport::typedPathProblem(typedSerialEndpoint_->address)) {
        typedSerialEndpoint_.reset();
      } else {
        found.push_back(*typedSerialEndpoint_);
      }
    }
    serialEndpoints_ = found;
    if (!previous) {
      // With more than one port the user chooses: the first one listed may
      // be another device, and opening it can reset a board. The port last
      // connected to is the user's own choice.
      selectedSerialEndpoint_ = found.size() == 1 ? std::optional<MachineEndpoint>(found.first()) : std::nullopt;
      for (const auto& endpoint : found) {
        if (rememberedSerialPort_ && endpoint.address == *rememberedSerialPort_) selectedSerialEndpoint_ = endpoint;
      }
    } else {
      selectedSerialEndpoint_.reset();
      for (const auto& endpoint : found) {
        if (endpoint.id == *previous) selectedSerialEndpoint_ = endpoint;
      }
    }
  }
  // A connect begun meanwhile keeps its phase, and no message about the list.
  if (!linkBusy && enter(LinkEvent::discoveryEnded)) {
    if (failure) {
      errorMessage_ = QStringLiteral("Serial discovery failed: ") + *failure;
    } else if (found.isEmpty()) {
      errorMessage_ = QStringLiteral(
          "No USB serial devices were found. Check USB Host/OTG mode, the data cable, and controller power, then "
          "reconnect and refresh.");
    }
  }
  notifyNow();
}

void MachineLink::selectSerialEndpoint(std::optional<MachineEndpoint> endpoint) {
  if (endpoint == selectedSerialEndpoint_) return;
  selectedSerialEndpoint_ = std::move(endpoint);
  notifyNow();
}

void MachineLink::setNetworkMode(bool network) {
  if (network == networkMode_) return;
  networkMode_ = network;
  notifyNow();
}

QCoro::Task<> MachineLink::connectSerial(MachineEndpoint endpoint) {
  const MachineEndpoint wanted = endpoint;
  const QPointer<MachineLink> alive(this);
  co_await connectWith(serialTransport_.get(), std::move(endpoint));
  if (!alive || disposed_) co_return;
  if (connectionState() == MachineConnectionState::connected && activeEndpoint_ == wanted) {
    rememberedSerialPort_ = wanted.address;
    if (services_.preferences) services_.preferences->setSerialPort(wanted.address);
  }
}

QCoro::Task<MachineStatus> MachineLink::connectSerialPath(QString path) {
  if (const auto problem = DesktopSerialTransport::typedPathProblem(path)) {
    // Nothing is opened, and a live link is left as it is.
    if (transport_ != nullptr || connectionState() == MachineConnectionState::connecting ||
        !enter(LinkEvent::connectFailed)) {
      co_return refusal(*problem);
    }
    errorMessage_ = QStringLiteral("Connection failed: ") + *problem;
    if (lostLinkNotice_) *errorMessage_ += QLatin1Char('\n') + *lostLinkNotice_;
    notifyNow();
    co_return machineOk();
  }
  MachineEndpoint endpoint = DesktopSerialTransport::typedEndpointFor(path);
  bool listed = false;
  for (const auto& known : serialEndpoints_) {
    if (known.id == endpoint.id) {
      endpoint = known;
      listed = true;
    }
  }
  if (!listed) {
    typedSerialEndpoint_ = endpoint;
    serialEndpoints_.push_back(endpoint);
  }
  selectedSerialEndpoint_ = endpoint;
  notifyNow();
  co_await connectSerial(std::move(endpoint));
  co_return machineOk();
}

QCoro::Task<> MachineLink::connectNetwork(QString host) {
  fluidNcHost_ = host.trimmed();
  if (services_.preferences) services_.preferences->setFluidNcHost(fluidNcHost_);
  const QPointer<MachineLink> alive(this);
  co_await disconnectFromMachine();
  if (!alive) co_return;
  networkTransport_ = services_.makeNetworkTransport(services_.clock);
  MachineEndpoint endpoint{QStringLiteral("fluidnc:") + fluidNcHost_, fluidNcHost_, TransportKind::network,
                           fluidNcHost_, 115200};
  co_await connectWith(networkTransport_.get(), std::move(endpoint));
}

void MachineLink::subscribe(MachineTransport* transport) {
  const quint64 link = ++linkId_;
  incomingConnection_ = connect(
      transport, &MachineTransport::incoming, this,
      [this, link](const QByteArray& bytes) {
        if (link == linkId_ && transport_) onBytes(bytes);
      },
      Qt::QueuedConnection);
  disconnectConnection_ = connect(
      transport, &MachineTransport::disconnected, this,
      [this, link](const QString& reason) {
        if (link == linkId_) onTransportDisconnect(reason);
      },
      Qt::QueuedConnection);
}

QCoro::Task<> MachineLink::connectWith(MachineTransport* transport, MachineEndpoint endpoint) {
  const QPointer<MachineLink> alive(this);
  co_await disconnectFromMachine();
  if (!alive || disposed_) co_return;
  // Another attempt made a link meanwhile: it stays.
  if (!enter(LinkEvent::connectStarted)) co_return;
  const quint64 attempt = ++connectAttempt_;
  activeEndpoint_ = endpoint;
  errorMessage_ = lostLinkNotice_;
  controllerKind_ = ControllerKind::unknown;
  firmwareVersion_ = QStringLiteral("Detecting\u2026");
  parser_.reset();
  clearSentLines();
  discardManualQueue();
  resetRequired_ = false;
  holdRequiresReset_ = true;
  alarmExplanation_.reset();
  plannerDepth_ = 0;
  receiveDepth_ = 0;
  controllerSettings_.clear();
  coordinateOffsets_.clear();
  toolLengthOffset_.reset();
  controllerOptions_.clear();
  workOffsetReported_ = false;
  responseSeen_ = false;
  grblHal_ = false;
  homed_ = false;
  notifyNow();

  transport_ = transport;
  subscribe(transport);
  const auto superseded = [&] { return !alive || attempt != connectAttempt_ || disposed_; };
  std::optional<QString> failure;
  try {
    const MachineStatus opened = co_await transport->open(endpoint);
    if (superseded()) co_return;
    if (!opened) failure = opened.message();
    std::shared_ptr<Completion> identified;
    if (!failure) {
      // Still connecting: an open port says nothing about what is behind it.
      enter(LinkEvent::portOpened);
      silentResetSent_ = false;
      buildAskedAgain_ = false;
      identified_ = std::make_shared<Completion>();
      identified = identified_;
      openedAt_ = lastResponseAt_ = clock_.nowMs();
      statusPollTimer_ = clock_.every(kPollPeriodMs, [this] { onPollTick(); });
      notifyNow();
      const MachineStatus asked = co_await sendCommand(QStringLiteral("$I\n"));
      if (superseded()) co_return;
      if (!asked) failure = asked.message();
    }
    if (!failure) {
      co_await waitUntilDone(*identified);
      if (superseded()) co_return;
      if (!identified->error().isEmpty()) failure = identified->error();
    }
    if (!failure && endpoint.kind == TransportKind::network) {
      controllerKind_ = ControllerKind::fluidNc;
      notifyNow();
      const bool storage = co_await transport->probeControllerStorage();
      if (superseded()) co_return;
      controllerStorageAvailable_ = storage;
    }
  } catch (const std::exception& e) {
    // A broken invariant ends the attempt as a failed one, never a crash.
    failure = errorText(e);
  }
  if (superseded()) co_return;
  if (failure) {
    enter(LinkEvent::connectFailed);
    errorMessage_ = QStringLiteral("Connection failed: ") + *failure;
    if (lostLinkNotice_) *errorMessage_ += QLatin1Char('\n') + *lostLinkNotice_;
    statusPollTimer_.reset();
    co_await closeTransport();
    if (!alive) co_return;
  } else if (lostLinkNotice_ && errorMessage_ == lostLinkNotice_) {
    // Connected again: the lost link is mended; the run it ended stays in
    // error on the job card, which offers the restart.
    lostLinkNotice_.reset();
    errorMessage_.reset();
  }
  notifyNow();
}

void MachineLink::dismissErrorMessage() {
  if (!errorMessage_ && !lostLinkNotice_) return;
  errorMessage_.reset();
  lostLinkNotice_.reset();
  notifyNow();
}

void MachineLink::markIdentified() {
  if (!enter(LinkEvent::controllerIdentified)) return;
  if (activeEndpoint_) appendConsole(QStringLiteral("Connected to ") + activeEndpoint_->label);
  if (identified_) identified_->complete();
  notifyNow();
}

QCoro::Task<> MachineLink::closeTransport() {
  if (!transport_) co_return;
  MachineTransport* transport = transport_;
  // A connect still waiting for the controller gives up.
  if (identified_ && !identified_->isDone()) identified_->complete(QStringLiteral("the link was closed."));
  QObject::disconnect(incomingConnection_);
  QObject::disconnect(disconnectConnection_);
  ++linkId_;
  transport_ = nullptr;
  co_await transport->close();
}

void MachineLink::closeTransportNow() { swallow(closeTransport()); }

void MachineLink::onPollTick() {
  if (checkResponseWatchdog()) swallow(writeRealtime(kStatusQuery));
}

bool MachineLink::checkResponseWatchdog() {
  const qint64 now = clock_.nowMs();
  if (awaitingController()) {
    const qint64 waited = now - openedAt_;
    if (waited >= kFirstByteLimitMs) {
      if (identified_) {
        identified_->complete(QStringLiteral("no controller answered on %1 within %2 s.")
                                  .arg(activeEndpoint_ ? activeEndpoint_->label : QStringLiteral("the port"))
                                  .arg(kFirstByteLimitMs / 1000));
      }
      return false;
    }
    if (waited >= kSilentControllerResetMs && !silentResetSent_) {
      silentResetSent_ = true;
      appendConsole(
          QStringLiteral("No answer from the controller; sending a soft reset (after a limit alarm GRBL "
                         "answers nothing until it is reset)."));
      if (enter(LinkEvent::resetWritten)) resetSentAt_ = now;
      swallow(writeRealtime(kSoftReset));
      scheduleUiUpdate();
    }
    return true;
  }
  if (connectionState() != MachineConnectionState::connected) return false;
  // After a limit or critical alarm GRBL answers nothing, status reports
  // included, until it is reset: that silence is the alarm, not a lost link.
  if (resetRequired_) {
    lastResponseAt_ = now;
    return true;
  }
  if (run_ && run_->uploading()) {
    lastResponseAt_ = now;
    return true;
  }
  const qint64 silence = now - lastResponseAt_;
  const qint64 limit = responseSeen_ ? kSilenceLimitMs : kFirstByteLimitMs;
  if (silence < limit) return true;
  swallow(writeRealtime(kFeedHold));
  onTransportDisconnect(QStringLiteral("no response from the controller for %1 s").arg(silence / 1000));
  return false;
}

void MachineLink::onTransportDisconnect(const QString& reason) {
  if (!transport_) return;
  statusPollTimer_.reset();
  clearSentLines();
  discardManualQueue();
  // Nothing the controller last reported holds any more: not its state, its
  // feed or spindle, nor the position. The last positions stay on show,
  // marked unknown.
  {
    MachineSnapshot lost = defaultSnapshot();
    lost.machinePosition = snapshot_.machinePosition;
    lost.workPosition = snapshot_.workPosition;
    lost.workOffset = snapshot_.workOffset;
    lost.positionKnown = false;
    snapshot_ = lost;
    parser_.setAccessoryState(false, false, SpindleState::off);
    pendingFloodCoolant_.reset();
    pendingMistCoolant_.reset();
    homed_ = false;
  }
  const std::optional<QString> runMessage = run_ ? run_->linkLost(reason) : std::nullopt;
  const bool duringJob = runMessage.has_value();
  if (duringJob) {
    errorMessage_ = *runMessage;
    lostLinkNotice_ = *runMessage;
  } else {
    errorMessage_ = reason.isNull() ? QStringLiteral("The machine disconnected.")
                                    : QStringLiteral("The machine disconnected: ") + reason;
  }
  enter(LinkEvent::linkLost);
  closeTransportNow();
  notifyNow();
  if (services_.notifications) services_.notifications->notifyMachineDisconnected(duringJob, *errorMessage_);
}

QCoro::Task<> MachineLink::disconnectFromMachine() {
  if (!transport_ && phase_ == LinkPhase::closed) co_return;
  ++connectAttempt_;  // an attempt still waiting for its open gives up
  const QPointer<MachineLink> alive(this);
  const bool connected = connectionState() == MachineConnectionState::connected;
  // The link closes whatever these writes end with: one that fails finds the
  // port gone already.
  if (connected && (runActive() || snapshot_.isMotionActive() || snapshot_.isHold())) {
    static_cast<void>(co_await writeRealtime(kFeedHold));
    if (!alive) co_return;
    co_await waitForMotionToStop();
    if (!alive) co_return;
    const MachineStatus reset = co_await resetController();
    if (!alive) co_return;
    // The link closes all the same, and a run through it has ended with it.
    if (!reset) forgetResetState();
  }
  if (connectionState() == MachineConnectionState::connected) {
    static_cast<void>(co_await writeRealtime(kJogCancel));
    if (!alive) co_return;
  }
  enter(LinkEvent::closeStarted);
  statusPollTimer_.reset();
  if (run_) run_->linkClosing();
  co_await closeTransport();
  if (!alive) co_return;
  // A connect begun while this one closed owns the link now.
  if (!enter(LinkEvent::closeEnded)) co_return;
  activeEndpoint_.reset();
  snapshot_ = defaultSnapshot();
  pendingFloodCoolant_.reset();
  pendingMistCoolant_.reset();
  modalStateSeen_ = false;
  controllerStorageAvailable_ = false;
  resetRequired_ = false;
  alarmExplanation_.reset();
  clearSentLines();
  discardManualQueue();
  notifyNow();
}

void MachineLink::dispose() {
  if (disposed_) return;
  disposed_ = true;
  statusPollTimer_.reset();
  uiUpdateTimer_.reset();
  // Quitting must not leave a machine cutting with nobody watching: hold the
  // motion and reset the controller (which stops the spindle) before closing.
  if (transport_ && transport_->isOpen() && (runActive() || snapshot_.isMotionActive() || snapshot_.isHold())) {
    swallow(transport_->write(QByteArray(1, kFeedHold)));
    swallow(transport_->write(QByteArray(1, kSoftReset)));
  }
  closeTransportNow();
}

// ---- receiving --------------------------------------------------------------

void MachineLink::onBytes(const QByteArray& bytes) {
  lastResponseAt_ = clock_.nowMs();
  responseSeen_ = true;
  const std::vector<GrblMessage> messages = parser_.add(bytes);
  if (parser_.takeDiscarded().lines > 0) {
    appendConsole(QStringLiteral("Received a line longer than %1 characters; the rest of it was dropped.")
                      .arg(GrblProtocolParser::kMaxPartialLine));
  }
  for (const GrblMessage& message : messages) {
    if (!transport_) break;  // a message of this chunk ended the link
    std::visit(
        [this](const auto& m) {
          using T = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<T, GrblText>) {
            handleText(m.text);
          } else if constexpr (std::is_same_v<T, GrblModalState>) {
            appendConsole(m.text);
            modalStateSeen_ = true;
            pendingFloodCoolant_.reset();
            pendingMistCoolant_.reset();
            reportedFlood_ = m.floodCoolant;
            reportedMist_ = m.mistCoolant;
            reportedSpindle_ = m.spindleState;
            setAccessoryState(m.floodCoolant, m.mistCoolant, m.spindleState);
          } else if constexpr (std::is_same_v<T, GrblStatus>) {
            handleStatus(m);
          } else if constexpr (std::is_same_v<T, GrblAlarm>) {
            handleAlarm(m.text);
          } else if constexpr (std::is_same_v<T, GrblGarbled>) {
            // Shown, never taken for a reply: a reply of its own would free
            // another line's bytes.
            appendConsole(QStringLiteral("Dropped a garbled reply: ") + m.text.left(120));
          } else if constexpr (std::is_same_v<T, GrblError>) {
            const auto explanation = explainError(m.text);
            appendConsole(explanation ? m.text + QStringLiteral(" \u2014 ") + explanation->title : m.text);
            handleResponse(m.text, explanation);
          } else {
            handleResponse(std::nullopt, std::nullopt);
          }
        },
        message);
  }
  scheduleUiUpdate();
}

void MachineLink::handleText(const QString& line) {
  const bool consumed = recordQueryReply(line);
  if (!(consumed && quietLinesPending_ > 0)) appendConsole(line);
  const bool banner = isStartupBanner(line);
  if (banner) handleControllerReset();
  const QString lower = line.toLower();
  if (lower.contains(QLatin1String("reset to continue"))) resetRequired_ = true;
  if (lower.contains(QLatin1String("fluidnc"))) {
    controllerKind_ = ControllerKind::fluidNc;
    firmwareVersion_ = line;
  } else if (lower.startsWith(QLatin1String("grbl"))) {
    controllerKind_ = ControllerKind::grbl;
    grblHal_ = lower.startsWith(QLatin1String("grblhal"));
    firmwareVersion_ = line;
  } else if (lower == QLatin1String("[firmware:grblhal]")) {
    // grblHAL's build report names it; its version line does not.
    grblHal_ = true;
    controllerKind_ = ControllerKind::grbl;
  } else if (line.startsWith(QLatin1String("[VER:"))) {
    firmwareVersion_ = line.mid(1);
    if (firmwareVersion_.endsWith(QLatin1Char(']'))) firmwareVersion_.chop(1);
    // A version reply that does not name FluidNC comes from GRBL or grblHAL;
    // without it a board whose banner was lost would stay unknown.
    if (controllerKind_ == ControllerKind::unknown) controllerKind_ = ControllerKind::grbl;
  }
  if (banner || line.startsWith(QLatin1String("[VER:"))) markIdentified();
  if (banner && transport_ && connectionState() == MachineConnectionState::connected) {
    // A board that resets when the port opens swallows the first "$I" in its
    // boot loader; ask again once it has started.
    swallow(sendCommand(QStringLiteral("$I\n"), CommandOptions{.allowDuringRun = true, .quiet = true}));
  }
}

bool MachineLink::recordQueryReply(const QString& line) {
  static const QRegularExpression setting(QStringLiteral("^\\$(\\d+)=(-?[\\d.]+)"));
  static const QRegularExpression offset(
      QStringLiteral("^\\[(G5[4-9]|G28|G30|G92):(-?[\\d.]+),(-?[\\d.]+),(-?[\\d.]+)"));
  static const QRegularExpression toolLength(QStringLiteral("^\\[TLO:(-?[\\d.]+)\\]"));
  if (auto m = setting.match(line); m.hasMatch()) {
    bool numberOk = false;
    bool valueOk = false;
    const int number = m.captured(1).toInt(&numberOk);
    const double value = m.captured(2).toDouble(&valueOk);
    if (numberOk && valueOk) controllerSettings_[number] = value;
    return true;
  }
  if (auto m = offset.match(line); m.hasMatch()) {
    bool okX = false;
    bool okY = false;
    bool okZ = false;
    const AxisPosition p{m.captured(2).toDouble(&okX), m.captured(3).toDouble(&okY), m.captured(4).toDouble(&okZ)};
    if (okX && okY && okZ) coordinateOffsets_[m.captured(1)] = p;
    return true;
  }
  if (auto m = toolLength.match(line); m.hasMatch()) {
    bool ok = false;
    const double value = m.captured(1).toDouble(&ok);
    toolLengthOffset_ = ok ? std::optional<double>(value) : std::nullopt;
    return true;
  }
  if (line.startsWith(QLatin1String("[PRB:"))) return true;
  if (line.startsWith(QLatin1String("[OPT:"))) {
    controllerOptions_ = line.mid(5, line.size() - 6);
    return false;
  }
  return false;
}

void MachineLink::handleStatus(const GrblStatus& status) {
  // Only a GRBL-family controller writes status reports; a busy one answers
  // "$I" with an error, yet it does answer the poll.
  markIdentified();
  if (status.hasWorkOffset) workOffsetReported_ = true;
  const std::optional<SafetyDoorPhase> previousDoorPhase = snapshot_.doorPhase();
  if (status.plannerBlocksAvailable) plannerDepth_ = std::max(plannerDepth_, *status.plannerBlocksAvailable);
  if (status.receiveBytesAvailable) receiveDepth_ = std::max(receiveDepth_, *status.receiveBytesAvailable);
  MachineSnapshot base = status.snapshot;
  // Only a report with Ov carries the accessory state (A follows it, and only
  // when something is on); the others keep what was last known, so a job's M3
  // still shows after a modal-state report.
  if (!status.hasOverrides) {
    base.spindleState = snapshot_.spindleState;
    base.floodCoolant = snapshot_.floodCoolant;
    base.mistCoolant = snapshot_.mistCoolant;
  }
  if (status.hasOverrides) {
    reportedFlood_ = base.floodCoolant;
    reportedMist_ = base.mistCoolant;
    reportedSpindle_ = base.spindleState;
    if (pendingFloodCoolant_ && *pendingFloodCoolant_ == base.floodCoolant &&
        (status.hasAccessories || !base.floodCoolant)) {
      pendingFloodCoolant_.reset();
    }
    if (pendingMistCoolant_ && *pendingMistCoolant_ == base.mistCoolant &&
        (status.hasAccessories || !base.mistCoolant)) {
      pendingMistCoolant_.reset();
    }
  }
  base.floodCoolant = pendingFloodCoolant_.value_or(base.floodCoolant);
  base.mistCoolant = pendingMistCoolant_.value_or(base.mistCoolant);
  snapshot_ = base;
  parser_.setAccessoryState(base.floodCoolant, base.mistCoolant, base.spindleState);
  const ControllerState state = snapshot_.controllerState();
  if (state == ControllerState::alarm || (state == ControllerState::idle && sentLines_.empty())) {
    holdRequiresReset_ = false;
  }
  if (state != ControllerState::alarm) alarmExplanation_.reset();
  if (state == ControllerState::alarm) homed_ = false;
  const bool inRun = runActive();
  if (run_) run_->statusArrived(previousDoorPhase);
  dropStaleSentLines();
  if (run_) run_->statusSettled(status);
  // A controller that was moving when the link opened answered "$I" with
  // error:8: without asking again its build options (mist, parking) and its
  // kind would stay unknown, and the job check and the Mist control with them.
  if (!buildAskedAgain_ && controllerOptions_.isEmpty() && connectionState() == MachineConnectionState::connected &&
      state == ControllerState::idle && sentLines_.empty() && manualQueue_.empty() && !inRun) {
    buildAskedAgain_ = true;
    swallow(sendCommand(QStringLiteral("$I\n"), CommandOptions{.quiet = true}));
  }
}

void MachineLink::handleAlarm(const QString& line) {
  snapshot_.state = QStringLiteral("Alarm");
  // An alarm (a limit, an abort in motion) may have lost the position.
  homed_ = false;
  const auto explanation = explainAlarm(line, controllerKind_);
  alarmExplanation_ = explanation;
  alarmBeforeReset_ = false;
  appendConsole(explanation ? line + QStringLiteral(" \u2014 ") + explanation->title : line);
  if (services_.notifications) {
    services_.notifications->notifyMachineAlarm(
        explanation ? std::optional<int>(explanation->code) : std::nullopt,
        explanation ? explanation->title : QStringLiteral("Alarm: ") + line,
        explanation ? explanation->title + QStringLiteral(". ") + explanation->detail : line);
  }
  if (explanation && (explanation->code == 1 || explanation->code == 2)) resetRequired_ = true;
  if (runActive()) {
    run_->runFailed(explanation ? line + QStringLiteral(" (") + explanation->title + QStringLiteral(". ") +
                                      explanation->detail + QStringLiteral(")")
                                : line);
  }
}

void MachineLink::handleControllerReset() {
  // Expected only within its wait: a banner long after a reset whose own was
  // lost is the controller restarting by itself.
  const bool wasExpected = awaitingResetBanner();
  enter(LinkEvent::bannerSeen);
  if (resetBanner_) resetBanner_->complete();
  resetRequired_ = false;
  holdRequiresReset_ = false;
  // The alarm's explanation stays while the controller still reports Alarm
  // after the reset (a limit alarm leaves it locked): it says why, as what
  // came before the reset.
  alarmBeforeReset_ = alarmExplanation_.has_value();
  clearSentLines();
  discardManualQueue();
  pendingFloodCoolant_.reset();
  pendingMistCoolant_.reset();
  reportedFlood_ = reportedMist_ = false;
  reportedSpindle_ = SpindleState::off;
  setAccessoryState(false, false, SpindleState::off);
  if (runActive() && !wasExpected) run_->controllerRestarted();
}

void MachineLink::handleResponse(const std::optional<QString>& error,
                                 const std::optional<ControllerCodeExplanation>& explanation) {
  if (sentLines_.empty()) {
    // A refusal that matches no line: after grblHAL reset itself, the reply
    // to a line written just before took the place of our own query's, and
    // this is that query's refusal. grblHAL latched it all the same.
    if (error && grblHal_) clearGrblHalLatch();
    return;
  }
  SentLine line = std::move(sentLines_.front());
  sentLines_.pop_front();
  bytesInFlight_ -= line.byteCount;
  if (line.quiet) --quietLinesPending_;
  lastReplyAt_ = clock_.nowMs();
  if (line.answered) line.answered->complete();
  const QString detail = error && explanation
                             ? QStringLiteral(" ") + explanation->title + QStringLiteral(". ") + explanation->detail
                             : QString();
  if (line.homing && !error) homed_ = true;
  // The settings read earlier decide the jog and job checks: a write the
  // user typed after the reading must not leave the old travel behind.
  if (line.settingWritten && !error) controllerSettings_[line.settingWritten->first] = line.settingWritten->second;
  if (line.settingsRestore && !error) {
    controllerSettings_.clear();
    swallow(sendCommand(QStringLiteral("$$\n"), CommandOptions{.quiet = true}));
  }
  if (error && line.errorReply) *line.errorReply = *error + detail;
  if (run_) run_->lineAnswered(line.blockIndex, line.generation, error, detail);
  if (error && grblHal_ && (line.quiet || !runActive())) {
    // grblHAL keeps the error of a refused line and answers every G-code
    // line after it with the same error, until an empty line, a "$" command
    // or a reset clears it: a query of this side's own, or a console line the
    // user saw refused, must not refuse the next job or restart. (A job line
    // refused during a run fails the run, and its reset clears the latch.)
    clearGrblHalLatch();
  }
  if (error) {
    if (line.accessory) {
      // The controller refused it: what it reported is what is on.
      pendingFloodCoolant_.reset();
      pendingMistCoolant_.reset();
      setAccessoryState(reportedFlood_, reportedMist_, reportedSpindle_);
    }
  }
  startPump();
}

void MachineLink::clearGrblHalLatch() {
  swallow(sendCommand(QStringLiteral("\n"), CommandOptions{.allowDuringRun = true, .quiet = true}));
}

void MachineLink::dropStaleSentLines() {
  if (sentLines_.empty()) return;
  if (runActive()) return;
  const ControllerState state = snapshot_.controllerState();
  if (state != ControllerState::idle && state != ControllerState::alarm) return;
  const SentLine& oldest = sentLines_.front();
  // The line's wait starts when the line before it was answered, and a dwell
  // earns its own time on top: GRBL reports Idle while it dwells, and a late
  // "ok" after a drop would free a newer line's bytes.
  const qint64 waitingSince = std::max(oldest.sentAt, lastReplyAt_);
  if (clock_.nowMs() - waitingSince < oldest.dwellMs + kStaleLineMs) return;
  appendConsole(QStringLiteral("No reply to %1 earlier command(s); continuing.").arg(sentLines_.size()));
  clearSentLines();
  startPump();
}

// ---- sending ---------------------------------------------------------------

bool MachineLink::canSendManualCommands() const {
  return connectionState() == MachineConnectionState::connected && !runActive() && !awaitingResetBanner();
}

bool MachineLink::canSendConsoleCommand() const {
  if (!canSendManualCommands()) return false;
  const ControllerState state = snapshot_.controllerState();
  return state == ControllerState::idle || state == ControllerState::alarm || state == ControllerState::check ||
         (state == ControllerState::hold && !holdRequiresReset_);
}

QCoro::Task<MachineStatus> MachineLink::sendCommand(QString text, CommandOptions options) {
  if (!transport_ || !transport_->isOpen()) co_return refusal(kNotConnected);
  if (runActive() && !options.allowDuringRun) {
    co_return stateRefusal(QStringLiteral("Manual commands are disabled while a job is running."));
  }
  for (const QChar c : text) {
    if (c.unicode() > 0x7F) co_return refusal(QStringLiteral("Commands must be plain ASCII text."));
  }
  const QByteArray bytes = text.toLatin1();
  if (bytes.isEmpty() || !bytes.endsWith('\n')) co_return refusal(QStringLiteral("must end with a newline"));
  QList<int> lengths;
  qsizetype start = 0;
  while (start < bytes.size()) {
    const qsizetype end = bytes.indexOf('\n', start);
    const int length = static_cast<int>(end - start + 1);
    if (length > kReceiveBudget) co_return refusal(QStringLiteral("Command lines must be at most 127 bytes."));
    lengths.push_back(length);
    start = end + 1;
  }
  if (!options.quiet) appendConsole(text.trimmed(), true);
  QueuedCommand command;
  command.bytes = bytes;
  command.lineLengths = lengths;
  command.quiet = options.quiet;
  command.accessory = options.accessory;
  command.errorReply = options.errorReply;
  command.written = std::make_shared<Completion>();
  command.answered = std::make_shared<Completion>();
  if (options.answered) {
    auto outer = options.answered;
    connect(command.answered.get(), &Completion::completed, outer.get(), [outer] { outer->complete(); });
  }
  auto written = command.written;
  manualQueue_.push_back(std::move(command));
  startPump();
  co_await waitUntilDone(*written);
  // A failed write completes it with the transport's sentence.
  if (!written->error().isNull()) co_return refusal(written->error());
  co_return machineOk();
}

QCoro::Task<MachineStatus> MachineLink::sendConsoleCommand(QString text) {
  if (connectionState() != MachineConnectionState::connected) {
    co_return stateRefusal(QStringLiteral("Connect to a machine first."));
  }
  if (!canSendConsoleCommand()) {
    co_return stateRefusal(
        QStringLiteral("Manual console commands require an Idle controller or a hold outside an active job."));
  }
  static const QRegularExpression lineBreaks(QStringLiteral("\\r\\n|\\r|\\n"));
  // GRBL picks its real-time bytes out of the stream wherever they are,
  // inside a line or a comment alike: typed text must never carry one.
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    QString what;
    if (u == u'!') {
      what = QStringLiteral("\"!\": GRBL takes it at once as a feed hold. Use the Hold control");
    } else if (u == u'~') {
      what = QStringLiteral("\"~\": GRBL takes it at once as cycle start (resume). Use the Resume control");
    } else if (u == u'?') {
      what = QStringLiteral("\"?\": GRBL takes it at once as a status query, which this app already sends");
    } else if (u == 0x18) {
      what = QStringLiteral("Ctrl-X (0x18): GRBL takes it at once as a soft reset. Use the Soft reset control");
    } else if (u >= 0x80) {
      what = QStringLiteral(
                 "\"%1\" (U+%2): GRBL takes bytes from 0x80 up as real-time commands, and G-code is "
                 "plain ASCII")
                 .arg(QString(c))
                 .arg(static_cast<int>(u), 4, 16, QLatin1Char('0'));
    } else if (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') {
      what = QStringLiteral("the control character 0x%1, which is no G-code")
                 .arg(static_cast<int>(u), 2, 16, QLatin1Char('0'));
    }
    if (!what.isEmpty()) co_return refusal(QStringLiteral("The console does not send ") + what + QLatin1Char('.'));
  }
  QStringList lines;
  for (const QString& line : text.split(lineBreaks)) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) continue;
    // With its line feed a line must fit GRBL's 127 usable receive bytes.
    if (trimmed.size() + 1 > kReceiveBudget) {
      co_return refusal(QStringLiteral("The line is %1 bytes with its line feed; GRBL takes at most %2, so it was "
                                       "not sent: %3\u2026")
                            .arg(trimmed.size() + 1)
                            .arg(kReceiveBudget)
                            .arg(trimmed.left(24)));
    }
    lines.push_back(trimmed);
  }
  if (lines.isEmpty()) co_return machineOk();
  co_return co_await sendCommand(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void MachineLink::clearConsole() {
  console_.clear();
  notifyNow();
}

void MachineLink::startPump() { swallow(pump()); }

QCoro::Task<> MachineLink::pump() {
  if (pumping_) {
    pumpAgain_ = true;
    co_return;
  }
  pumping_ = true;
  const QPointer<MachineLink> alive(this);
  try {
    do {
      pumpAgain_ = false;
      co_await drainManualQueue();
      if (!alive) co_return;
      if (run_) co_await run_->streamBlocks();
      if (!alive) co_return;
    } while (pumpAgain_);
  } catch (...) {
    if (!alive) throw;
    pumping_ = false;
    scheduleUiUpdate();
    throw;
  }
  pumping_ = false;
  scheduleUiUpdate();
}

QCoro::Task<> MachineLink::drainManualQueue() {
  const QPointer<MachineLink> alive(this);
  while (!manualQueue_.empty()) {
    if (!transport_ || !transport_->isOpen()) {
      discardManualQueue();
      co_return;
    }
    // Nothing may follow a settings write until it is answered: GRBL stalls
    // its serial input while it writes EEPROM and would lose the bytes.
    if (std::any_of(sentLines_.begin(), sentLines_.end(), [](const SentLine& l) { return l.settingsWrite; })) {
      co_return;
    }
    QueuedCommand& command = manualQueue_.front();
    const qsizetype remaining = command.bytes.size() - command.nextOffset;
    bool hasSettingsWrite = false;
    for (int i = command.nextLine, offset = static_cast<int>(command.nextOffset); i < command.lineLengths.size();
         offset += command.lineLengths[i], ++i) {
      if (isSettingsWrite(QByteArrayView(command.bytes).sliced(offset, command.lineLengths[i])))
        hasSettingsWrite = true;
    }
    // A command goes whole when it can; one too long for the budget, or one
    // holding a settings write, goes line by line as room frees.
    int lineCount = 0;
    qsizetype byteCount = 0;
    if (command.nextLine == 0 && !hasSettingsWrite && remaining <= kReceiveBudget) {
      if (bytesInFlight_ + remaining > kReceiveBudget) co_return;
      lineCount = static_cast<int>(command.lineLengths.size());
      byteCount = remaining;
    } else {
      const int length = command.lineLengths[command.nextLine];
      const QByteArrayView line = QByteArrayView(command.bytes).sliced(command.nextOffset, length);
      if (isSettingsWrite(line) ? bytesInFlight_ > 0 : bytesInFlight_ + length > kReceiveBudget) co_return;
      lineCount = 1;
      byteCount = length;
    }
    const bool lastPart = command.nextLine + lineCount == command.lineLengths.size();
    const qint64 now = clock_.nowMs();
    qsizetype offset = command.nextOffset;
    for (int i = 0; i < lineCount; ++i) {
      const int length = command.lineLengths[command.nextLine + i];
      const QByteArrayView line = QByteArrayView(command.bytes).sliced(offset, length);
      SentLine sent;
      sent.byteCount = length;
      sent.sentAt = now;
      sent.quiet = command.quiet;
      sent.accessory = command.accessory;
      sent.errorReply = command.errorReply;
      sent.settingsWrite = isSettingsWrite(line);
      sent.settingWritten = settingWritten(line);
      sent.settingsRestore = line.startsWith("$RST=");
      sent.homing = isHomingCommand(line);
      sent.dwellMs = dwellMilliseconds(line);
      if (lastPart && i == lineCount - 1) sent.answered = command.answered;
      sentLines_.push_back(std::move(sent));
      offset += length;
    }
    bytesInFlight_ += static_cast<int>(byteCount);
    if (command.quiet) quietLinesPending_ += lineCount;
    const QByteArray chunk = command.bytes.mid(command.nextOffset, byteCount);
    auto written = command.written;
    auto answered = command.answered;
    command.nextLine += lineCount;
    command.nextOffset += byteCount;
    if (lastPart) manualQueue_.pop_front();
    const MachineStatus sent = co_await transport_->write(chunk);
    const std::optional<QString> failure = sent ? std::nullopt : std::optional<QString>(sent.message());
    if (!alive) {
      // The command left this link's queue and budget already; only its
      // waiters are left to release.
      answered->complete();
      written->complete(failure.value_or(QString()));
      co_return;
    }
    if (!failure) {
      if (lastPart) written->complete();
      continue;
    }
    // Take this write's lines back out of the budget; the rest of the command is dropped.
    for (int i = 0; i < lineCount && !sentLines_.empty(); ++i) {
      const SentLine& back = sentLines_.back();
      bytesInFlight_ -= back.byteCount;
      if (back.quiet) --quietLinesPending_;
      sentLines_.pop_back();
    }
    if (!lastPart && !manualQueue_.empty() && manualQueue_.front().written == written) manualQueue_.pop_front();
    answered->complete();
    written->complete(*failure);
  }
}

bool MachineLink::canUseControllerStorage() const {
  return connectionState() == MachineConnectionState::connected && controllerKind_ == ControllerKind::fluidNc &&
         controllerStorageAvailable_;
}

ControllerRecovery MachineLink::recovery() const {
  if (connectionState() != MachineConnectionState::connected) return ControllerRecovery::none;
  if (runActive()) return ControllerRecovery::none;
  if (resetRequired_) return ControllerRecovery::resetRequired;
  const std::optional<int> sub = snapshot_.subState();
  switch (snapshot_.controllerState()) {
    case ControllerState::hold:
      if (holdRequiresReset_) return ControllerRecovery::holdNeedsReset;
      if (sub.value_or(0) != 0) return ControllerRecovery::none;
      return ControllerRecovery::holdResumable;
    case ControllerState::alarm: return ControllerRecovery::alarm;
    case ControllerState::door:
      if (!sub || *sub != 0) return ControllerRecovery::doorOpen;
      return holdRequiresReset_ ? ControllerRecovery::doorOpen : ControllerRecovery::holdResumable;
    case ControllerState::sleep: return ControllerRecovery::resetRequired;
    default: return ControllerRecovery::none;
  }
}

QCoro::Task<MachineStatus> MachineLink::softReset() {
  if (!transport_ || !transport_->isOpen()) co_return stateRefusal(QStringLiteral("Connect to a machine first."));
  const bool inRun = runActive();
  const QPointer<MachineLink> alive(this);
  if (connectionState() == MachineConnectionState::connected && (inRun || snapshot_.isMotionActive()) &&
      !resetRequired_) {
    // A hold that could not be written leaves the machine as it was: no reset follows.
    if (MachineStatus held = co_await writeRealtime(kFeedHold); !held) co_return held;
    if (!alive) co_return refusal(kLinkGone);
    co_await waitForMotionToStop();
    if (!alive) co_return refusal(kLinkGone);
  }
  const MachineStatus reset = co_await resetController();
  if (!alive) co_return refusal(kLinkGone);
  if (!reset) co_return reset;
  if (inRun && run_) run_->resetSentByUser();
  notifyNow();
  // Nothing may be sent until the controller has started again: GRBL drops
  // lines that arrive while it resets.
  if (auto banner = resetBanner_; banner && !banner->isDone()) {
    auto timer = clock_.after(kResetBannerLimitMs, [banner] { banner->complete(); });
    co_await waitUntilDone(*banner);
    if (!alive) co_return refusal(kLinkGone);
  }
  notifyNow();
  co_return machineOk();
}

QCoro::Task<MachineStatus> MachineLink::writeAccessoryCommand(QString text, bool flood, bool mist,
                                                              SpindleState spindle) {
  const std::optional<bool> pendingFlood = pendingFloodCoolant_;
  const std::optional<bool> pendingMist = pendingMistCoolant_;
  const bool shownFlood = snapshot_.floodCoolant;
  const bool shownMist = snapshot_.mistCoolant;
  const SpindleState shownSpindle = snapshot_.spindleState;
  pendingFloodCoolant_ = flood;
  pendingMistCoolant_ = mist;
  setAccessoryState(flood, mist, spindle);
  // What was shown comes back when the command does not go.
  const auto restore = [&] {
    pendingFloodCoolant_ = pendingFlood;
    pendingMistCoolant_ = pendingMist;
    setAccessoryState(shownFlood, shownMist, shownSpindle);
  };
  CommandOptions options;
  options.accessory = true;
  const QPointer<MachineLink> alive(this);
  std::optional<MachineStatus> sent;
  try {
    sent = co_await sendCommand(std::move(text), options);
  } catch (...) {
    if (alive) restore();
    throw;
  }
  if (!alive) {
    if (*sent) co_return machineOk();
    co_return refusal(sent->message());
  }
  if (!*sent) {
    restore();
    // The switch says why, as a refusal of its own.
    co_return refusal(sent->message());
  }
  co_return machineOk();
}

// ---- streaming for the job ------------------------------------------------------

void MachineLink::recordStreamLine(int byteCount, int blockIndex, int generation) {
  SentLine sent;
  sent.byteCount = byteCount;
  sent.blockIndex = blockIndex;
  sent.generation = generation;
  sent.sentAt = clock_.nowMs();
  sentLines_.push_back(std::move(sent));
  bytesInFlight_ += byteCount;
}

QCoro::Task<MachineStatus> MachineLink::writeStreamBytes(QByteArray bytes) {
  co_return co_await transport_->write(std::move(bytes));
}

QCoro::Task<MachineStatus> MachineLink::uploadJob(QString text, std::function<void(double)> progress) {
  MachineTransport* transport = transport_;
  co_return co_await transport->uploadJob(std::move(text), std::move(progress));
}

void MachineLink::touchWatchdog() { lastResponseAt_ = clock_.nowMs(); }

bool MachineLink::onlyRunLinesInFlight(int generation) const {
  return std::all_of(sentLines_.begin(), sentLines_.end(),
                     [generation](const SentLine& l) { return l.blockIndex >= 0 && l.generation == generation; });
}

}  // namespace carvolane::machine
