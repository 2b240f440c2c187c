/*
 * Simulates a GRBL-family controller on the master end of a pseudo-terminal. Bytes run from
 * onReadable() to takeByte(), which acts on realtime bytes at once and gathers the rest in rx_;
 * lineEnded() then drops, holds, queues or answers each line, and answer() works out the reply.
 * Replies leave through writeOut(), either directly or byte by byte from the relay thread. That
 * thread shares splitPending_ and splitState_ under splitLock_, and uses master_, which is why
 * hangUp() joins it before closing.
 */
#include "grbl_pty_responder.hpp"

#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>

namespace carvolane::machine::testing {
namespace {

// Takes an unsigned char because a plain char may be signed, and then no byte would reach the 0x80
// range.
bool isRealtime(unsigned char b) { return b == 0x3F || b == 0x21 || b == 0x7E || b == 0x18 || b >= 0x80; }

}  // namespace

GrblPtyResponder::GrblPtyResponder(Firmware firmware, QObject* parent) : QObject(parent), firmware_(firmware) {
  optionLetters_ = firmware == Firmware::grbl ? "V" : firmware == Firmware::grblHal ? "VNMSL" : "PHSC";
  char name[256] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  // Raw mode stops the terminal layer from echoing replies back to the master and from translating
  // CR and LF.
  termios raw{};
  tcgetattr(slave_, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave_, TCSANOW, &raw);
  // onReadable() reads until nothing is left, which would block on the last read without this
  // flag.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // A process the test starts later (a bus daemon, a fake desktop) must not
  // inherit the master: its copy would keep the line up after hangUp().
  fcntl(master_, F_SETFD, fcntl(master_, F_GETFD) | FD_CLOEXEC);
  fcntl(slave_, F_SETFD, fcntl(slave_, F_GETFD) | FD_CLOEXEC);
  slavePath_ = QString::fromLocal8Bit(name);
  notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &GrblPtyResponder::onReadable);
}

GrblPtyResponder::~GrblPtyResponder() {
  hangUp();
  if (slave_ >= 0) ::close(slave_);
}

void GrblPtyResponder::hangUp() {
  if (master_ < 0) return;
  // The relay writes to the master: it stops before the master closes.
  if (relay_.joinable()) {
    // The stop request also wakes a relay that is waiting for bytes, so the join does not depend
    // on another reply being written.
    relay_.request_stop();
    relay_.join();
  }
  // The notifier goes quiet before the close, since it must not watch a descriptor number that is
  // closed or reused.
  notifier_->setEnabled(false);
  ::close(master_);
  master_ = -1;
}

void GrblPtyResponder::discardUnread() {
  if (slave_ < 0) return;
  int unread = 0;
  // Bytes about to be flushed will never be read, so they leave the count: 40 written with 15
  // unread becomes 25.
  if (::ioctl(slave_, TIOCINQ, &unread) == 0) bytesWritten_ -= unread;
  tcflush(slave_, TCIFLUSH);
}

void GrblPtyResponder::setFeedAndSpeed(const QByteArray& feed, const QByteArray& speed) {
  feedAndSpeed_ = feed + ',' + speed;
}

void GrblPtyResponder::setWorkOffset(double x, double y, double z) {
  workOffset_ =
      QByteArray::number(x, 'f', 3) + ',' + QByteArray::number(y, 'f', 3) + ',' + QByteArray::number(z, 'f', 3);
}

void GrblPtyResponder::setReplySplitting(quint32 seed) {
  if (splitReplies_) return;
  splitReplies_ = true;
  // xorshift maps 0 to 0 for ever, so a zero seed is replaced by 1.
  splitState_ = seed == 0 ? 1 : seed;
  relay_ = std::jthread([this](const std::stop_token& stop) { relay(stop); });
}

// Sends queued replies one byte at a time with a pause of 0 to 300 microseconds after each, so the
// reader sees lines broken at arbitrary places. The lock is released during the write and the
// pause, which lets writeOut() queue more meanwhile. Bytes still queued when a stop is requested
// are dropped.
void GrblPtyResponder::relay(const std::stop_token& stop) {
  std::unique_lock lock(splitLock_);
  while (!stop.stop_requested()) {
    if (!splitReady_.wait(lock, stop, [this] { return !splitPending_.isEmpty(); })) return;
    const char byte = splitPending_.front();
    splitPending_.remove(0, 1);
    // xorshift32: the same seed splits the same way on every run.
    splitState_ ^= splitState_ << 13;
    splitState_ ^= splitState_ >> 17;
    splitState_ ^= splitState_ << 5;
    const auto pause = std::chrono::microseconds(splitState_ % 301);
    lock.unlock();
    while (::write(master_, &byte, 1) < 0 && (errno == EAGAIN || errno == EINTR)) {
    }
    std::this_thread::sleep_for(pause);
    lock.lock();
  }
}

void GrblPtyResponder::setWireRate(int bytesPerSecond) {
  wireRate_ = bytesPerSecond;
  if (!wireTimer_) {
    wireTimer_ = new QTimer(this);
    wireTimer_->setInterval(1);
    connect(wireTimer_, &QTimer::timeout, this, &GrblPtyResponder::answerAtWireRate);
  }
  // Only the accounting restarts here; the timer itself is started by lineEnded() when a line has
  // to wait.
  wireClock_.start();
  wireLastNs_ = 0;
  wireBudget_ = 0;
}

void GrblPtyResponder::answerAtWireRate() {
  const qint64 now = wireClock_.nsecsElapsed();
  wireBudget_ += static_cast<double>(now - wireLastNs_) * 1e-9 * wireRate_;
  wireLastNs_ = now;
  while (!waiting_.isEmpty() && wireBudget_ >= waiting_.front().bytes) {
    const int before = heldBytes();
    wireBudget_ -= waiting_.front().bytes;
    answer(waiting_.takeFirst());
    // Counts only downward crossings of half the buffer, not every answer given below it.
    if (before >= kReceiveBuffer / 2 && heldBytes() < kReceiveBuffer / 2) ++fellBelowHalf_;
  }
  // An idle wire saves nothing up: the budget only covers bytes that were waiting.
  if (waiting_.isEmpty()) {
    wireBudget_ = 0;
    wireTimer_->stop();
  }
}

void GrblPtyResponder::writeOut(const QByteArray& bytes) {
  if (master_ < 0) return;
  // Counted when queued, so with splitting on the total can run ahead of what the relay has
  // written.
  bytesWritten_ += bytes.size();
  if (splitReplies_) {
    {
      const std::lock_guard lock(splitLock_);
      splitPending_ += bytes;
    }
    splitReady_.notify_one();
    return;
  }
  // The master is non-blocking, so a write may take part of the bytes or none; the loop retries
  // until the reader has made room and gives up on other errors.
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n > 0) {
      done += n;
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    }
  }
}

void GrblPtyResponder::onReadable() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) takeByte(buffer[i]);
  }
  mostHeld_ = std::max(mostHeld_, heldBytes());
}

// The fill of the simulated receive buffer: the unfinished line plus each line not yet answered,
// line ends included. A line frees its space only when it is answered, which is what a sender
// counting characters relies on.
int GrblPtyResponder::heldBytes() const {
  int held = static_cast<int>(rx_.size());
  for (const auto& w : waiting_) held += w.bytes;
  for (const auto& w : dwells_) held += w.bytes;
  return held;
}

// Hold and Alarm count as busy too, not just Run and Jog.
bool GrblPtyResponder::isBusy() const { return state_ != QLatin1String("Idle"); }

// Realtime bytes are picked out before any buffering, so they take no space and work even when the
// buffer is full or an EEPROM write is pending. They are recorded even when muted_ suppresses
// their effect.
void GrblPtyResponder::takeByte(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  received_.append(byte);
  if (isRealtime(b)) {
    realtime_.append(byte);
    if (muted_) return;
    if (waitingForReset_ && b != 0x18) return;
    if (b == 0x3F) {
      ++statusQueries_;
      sendStatus();
    } else if (b == 0x21) {
      if (state_ == QLatin1String("Run") || state_ == QLatin1String("Jog")) state_ = QStringLiteral("Hold:0");
    } else if (b == 0x7E) {
      if (state_.startsWith(QLatin1String("Hold"))) state_ = QStringLiteral("Idle");
    } else if (b == 0x18) {
      // A reset forgets buffered lines without answering them and returns the modal state to its
      // defaults, but an Alarm outlasts it and still needs "$X".
      latchedError_ = 0;
      rx_.clear();
      waiting_.clear();
      dwells_.clear();
      spindleCw_ = spindleCcw_ = flood_ = mist_ = false;
      motionMode_ = 0;
      if (!state_.startsWith(QLatin1String("Alarm"))) state_ = QStringLiteral("Idle");
      sendBanner();
      if (waitingForReset_) {
        waitingForReset_ = false;
        writeOut("[MSG:'$H'|'$X' to unlock]\r\n");
      }
    }
    return;
  }
  // Overflow is silent, as no reply tells the sender; a test can only see it in bytesLost_ or in a
  // damaged line.
  if (eepromBusy_ || heldBytes() >= kReceiveBuffer) {
    ++bytesLost_;
    return;
  }
  // GRBL ends a line at CR or at LF, so CR LF is a line and an empty line.
  if (byte == '\r' || byte == '\n') {
    // The line end occupies buffer space as well: "G0 X1" and its LF make 6 bytes.
    lineEnded(static_cast<int>(rx_.size()) + 1);
    return;
  }
  rx_.append(byte);
}

// The order of the checks matters. Lines that arrive during boot or before a required reset leave
// no trace in lines_, whereas muted, held and queued lines are recorded first.
void GrblPtyResponder::lineEnded(int bytes) {
  Waiting line{rx_, bytes};
  rx_.clear();
  if (booting_) return;          // the boot loader eats it
  if (waitingForReset_) return;  // read, and dropped by the reset
  lines_.push_back(QString::fromLatin1(line.line));
  // rx_ is already cleared, so the line's own bytes are added back to get the fill at this moment.
  mostHeld_ = std::max(mostHeld_, heldBytes() + bytes);
  // Matches "G4 P1" and "g04 P1" but not "G43".
  static const QRegularExpression dwell(QStringLiteral("^G0*4\\b"), QRegularExpression::CaseInsensitiveOption);
  if (holdDwells_ && dwell.match(QString::fromLatin1(line.line)).hasMatch()) {
    dwells_.push_back(line);
    return;
  }
  if (muted_) return;
  // Lines behind a held dwell must queue even in automatic mode, or their replies would overtake
  // the dwell's "ok".
  if (manualAnswers_ || !dwells_.isEmpty()) {
    waiting_.push_back(line);
    return;
  }
  if (wireRate_ > 0) {
    waiting_.push_back(line);
    if (!wireTimer_->isActive()) {
      // The time since the timer stopped is skipped, so an idle wire earns no credit.
      wireLastNs_ = wireClock_.nsecsElapsed();
      wireTimer_->start();
    }
    return;
  }
  answer(line);
}

bool GrblPtyResponder::answerNext() {
  if (waiting_.isEmpty() || !dwells_.isEmpty()) return false;
  const Waiting line = waiting_.takeFirst();
  answer(line);
  return true;
}

// The dwell's "ok" is written directly, not through answer(), so entries in failures_ or
// lostReplies_ do not affect it.
void GrblPtyResponder::releaseDwell() {
  if (dwells_.isEmpty()) return;
  writeOut("ok\r\n");
  dwells_.removeFirst();
  if (!manualAnswers_) {
    while (!waiting_.isEmpty()) answer(waiting_.takeFirst());
  }
}

void GrblPtyResponder::finishBoot() {
  booting_ = false;
  sendBanner();
}

void GrblPtyResponder::sendBanner() {
  switch (firmware_) {
    case Firmware::grbl: writeOut("\r\nGrbl 1.1h ['$' for help]\r\n"); break;
    case Firmware::grblHal: writeOut("\r\nGrblHAL 1.1f ['$' or '$HELP' for help]\r\n"); break;
    case Firmware::fluidNc: writeOut("\r\nGrbl 3.7.8 [FluidNC v3.7.8 (wifi) '$' for help]\r\n"); break;
  }
}

void GrblPtyResponder::raiseAlarm(int code) {
  state_ = QStringLiteral("Alarm");
  writeOut(QByteArray("ALARM:") + QByteArray::number(code) + "\r\n");
  // After these two codes lines are swallowed and realtime bytes other than the reset are ignored;
  // after other codes "$X" unlocks at once.
  if (code == 1 || code == 2) {
    writeOut("[MSG:Reset to continue]\r\n");
    waitingForReset_ = true;
    waiting_.clear();
  }
}

// Checks run from the strongest to the weakest: pending reset, latched error, scripted failure,
// lost reply, Alarm, motion, then the command itself. Each early return leaves spindle, coolant
// and motion mode untouched, so a refused line has no effect on them.
void GrblPtyResponder::answer(const Waiting& waiting) {
  const QString line = QString::fromLatin1(waiting.line).trimmed();
  const QString upper = line.toUpper();
  if (waitingForReset_) return;
  // grblHAL latches an error to a "$" command and answers every G-code line
  // with it until an empty line or another "$" command clears it.
  if (firmware_ == Firmware::grblHal) {
    if (line.isEmpty() || line.startsWith(QLatin1Char('$'))) {
      latchedError_ = 0;
    } else if (latchedError_ != 0) {
      writeOut(QByteArray("error:") + QByteArray::number(latchedError_) + "\r\n");
      return;
    }
  }
  if (const auto it = failures_.constFind(line); it != failures_.constEnd()) {
    if (firmware_ == Firmware::grblHal) latchedError_ = *it;
    writeOut(QByteArray("error:") + QByteArray::number(*it) + "\r\n");
    return;
  }
  // A lost reply also means a line without effect, since nothing below runs.
  if (lostReplies_.contains(line)) return;
  const QByteArray before = garbled_.value(line);
  // In Alarm GRBL 1.1 locks out every G-code line (error:9).
  if (state_ == QLatin1String("Alarm") && !line.startsWith(QLatin1Char('$'))) {
    writeOut("error:9\r\n");
    return;
  }
  // GRBL 1.1 refuses its reports of settings and build in a cycle (error:8).
  const bool moving = state_ == QLatin1String("Run") || state_ == QLatin1String("Jog");
  if (moving && (line == QLatin1String("$I") || line == QLatin1String("$$") || line == QLatin1String("$#"))) {
    if (firmware_ == Firmware::grblHal) latchedError_ = 8;
    writeOut("error:8\r\n");
    return;
  }
  if (line == QLatin1String("$I")) {
    switch (firmware_) {
      case Firmware::grbl: writeOut("[VER:1.1h.20190825:]\r\n[OPT:" + optionLetters_ + ",15,128]\r\n"); break;
      case Firmware::grblHal:
        writeOut("[VER:1.1f.20230610:]\r\n[OPT:" + optionLetters_ + ",35,1024,3,0]\r\n[FIRMWARE:grblHAL]\r\n");
        break;
      case Firmware::fluidNc: writeOut("[VER:3.7 FluidNC v3.7.8:]\r\n[OPT:" + optionLetters_ + "]\r\n"); break;
    }
  } else if (line == QLatin1String("$$")) {
    QByteArray reply = QByteArray("$0=10\r\n$13=0\r\n$22=") + (homing_ ? "1" : "0") + "\r\n$23=0\r\n$110=5000.000\r\n";
    for (auto it = travel_.cbegin(); it != travel_.cend(); ++it) {
      reply += "$" + QByteArray::number(it.key()) + "=" + it.value() + "\r\n";
    }
    writeOut(reply);
  } else if (line == QLatin1String("$#")) {
    writeOut("[G54:" + workOffset_ +
             "]\r\n[G55:0.000,0.000,0.000]\r\n[G28:0.000,0.000,0.000]\r\n"
             "[G30:0.000,0.000,0.000]\r\n[G92:0.000,0.000,0.000]\r\n[TLO:0.000]\r\n[PRB:0.000,0.000,0.000:0]\r\n");
  } else if (line == QLatin1String("$G")) {
    writeOut("[GC:G0 G54 G17 G21 G90 G94 M5 M9 T0 F0 S0]\r\n");
  } else if (line == QLatin1String("$X")) {
    if (state_ == QLatin1String("Alarm")) state_ = QStringLiteral("Idle");
    writeOut("[MSG:Caution: Unlocked]\r\n");
  } else if (QRegularExpression(QStringLiteral("^\\$(\\d+|N\\d|RST)=")).match(line).hasMatch()) {
    // EEPROM write: the serial input is stalled until the "ok".
    static const QRegularExpression travelWrite(QStringLiteral("^\\$(13[0-2])=(\\d+(?:\\.\\d*)?)$"));
    if (const auto m = travelWrite.match(line); m.hasMatch()) {
      // Stored in the form "$$" prints it: "$130=250" is kept as "250.000".
      travel_[m.captured(1).toInt()] = QByteArray::number(m.captured(2).toDouble(), 'f', 3);
    }
    if (line == QLatin1String("$RST=$") || line == QLatin1String("$RST=*")) {
      travel_ = {{130, "300.000"}, {131, "200.000"}, {132, "80.000"}};
    }
    // For 30 ms takeByte() discards every byte that is not realtime, so a sender that does not
    // wait for the "ok" loses data.
    eepromBusy_ = true;
    QTimer::singleShot(30, this, [this] {
      eepromBusy_ = false;
      writeOut("ok\r\n");
    });
    return;
  } else if (!line.startsWith(QLatin1Char('$'))) {
    // GRBL strips spaces before parsing; a word its build lacks is error:20.
    const QString compact = QString(upper).remove(QLatin1Char(' '));
    // The lookahead rejects longer numbers: M7 and M07 match, M70 and M7.1 do not. With the
    // default letters plain GRBL lacks M and refuses M7, while grblHAL has it but lacks R and
    // refuses M56.
    static const QRegularExpression mist(QStringLiteral("M0*7(?![0-9.])"));
    static const QRegularExpression parking(QStringLiteral("M0*56(?![0-9.])"));
    if (firmware_ != Firmware::fluidNc && ((!optionLetters_.contains('M') && mist.match(compact).hasMatch()) ||
                                           (!optionLetters_.contains('R') && parking.match(compact).hasMatch()))) {
      writeOut("error:20\r\n");
      return;
    }
    // GRBL's axis-command rules: G43.1 and G49 count as axis commands, so
    // neither may share a block with G0-G3 or G38 (error:24); an axis word
    // while the motion mode is G80 is error:31.
    static const QRegularExpression gWord(QStringLiteral("G\\s*([0-9]+(?:\\.[0-9]+)?)"));
    static const QRegularExpression axisWord(QStringLiteral("[XYZ]\\s*[-+.0-9]"));
    QString code = upper;
    // Comments go first, so that a G word or axis letter inside one is not taken for code.
    code.remove(QRegularExpression(QStringLiteral("\\([^)]*\\)|;.*$")));
    std::optional<double> motion;
    bool lengthOffset = false;
    for (auto it = gWord.globalMatch(code); it.hasNext();) {
      const double g = it.next().captured(1).toDouble();
      if (g == 0 || g == 1 || g == 2 || g == 3 || g == 80 || (g >= 38 && g < 39)) motion = g;
      if (g == 43.1 || g == 49) lengthOffset = true;
    }
    // "G0 G43.1 Z5" is refused, while "G43.1 Z5" alone passes.
    if (lengthOffset && motion && *motion != 80) {
      writeOut("error:24\r\n");
      return;
    }
    // A motion word in the block overrides the stored mode: after G80, "X10" is refused but "G0
    // X10" is accepted.
    if (axisWord.match(code).hasMatch() && motion.value_or(motionMode_) == 80) {
      writeOut("error:31\r\n");
      return;
    }
    // Stored only once the block has passed the checks, so a refused block does not change the
    // mode.
    if (motion) motionMode_ = *motion;
    if (upper.contains(QLatin1String("M3"))) {
      spindleCw_ = true;
      spindleCcw_ = false;
    }
    if (upper.contains(QLatin1String("M4"))) {
      spindleCcw_ = true;
      spindleCw_ = false;
    }
    if (upper.contains(QLatin1String("M5"))) spindleCw_ = spindleCcw_ = false;
    if (upper.contains(QLatin1String("M7"))) mist_ = true;
    if (upper.contains(QLatin1String("M8"))) flood_ = true;
    if (upper.contains(QLatin1String("M9"))) mist_ = flood_ = false;
  }
  writeOut(before + "ok\r\n");
}

void GrblPtyResponder::sendStatus() {
  QByteArray report = "<" + state_.toLatin1() + "|MPos:" + machinePosition_;
  if (bufferReports_) {
    // Reports free space, not used space, so it shrinks as unanswered lines pile up.
    report += "|Bf:15," + QByteArray::number(kReceiveBuffer - heldBytes());
  }
  report += "|FS:" + feedAndSpeed_;
  const bool busy = isBusy();
  if (wcoCounter_ > 0) {
    --wcoCounter_;
  } else {
    // Nine reports without the offset follow, so it appears in every tenth report when idle and
    // every thirtieth when busy. If the overrides fall due in the same report, they are put off by
    // one.
    wcoCounter_ = busy ? 29 : 9;
    if (ovrCounter_ == 0) ovrCounter_ = 1;  // the next report carries Ov
    report += "|WCO:" + workOffset_;
  }
  if (ovrCounter_ > 0) {
    --ovrCounter_;
  } else {
    ovrCounter_ = busy ? 19 : 9;
    report += "|Ov:100,100,100";
    // Spindle and coolant appear only beside Ov, so a change can stay unseen for several reports;
    // with everything off the field is left out.
    QByteArray accessories;
    if (spindleCw_) accessories += 'S';
    if (spindleCcw_) accessories += 'C';
    if (flood_) accessories += 'F';
    if (mist_) accessories += 'M';
    if (!accessories.isEmpty()) report += "|A:" + accessories;
  }
  writeOut(report + ">\r\n");
}

}  // namespace carvolane::machine::testing
