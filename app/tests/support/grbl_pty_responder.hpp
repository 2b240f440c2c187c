#pragma once

// A GRBL 1.1 controller on the far side of a pseudo-terminal pair: the machine
// controller opens the slave path as its serial port, this answers on the
// master. It keeps GRBL's 128-byte receive buffer, its report refresh counts
// and its quirks, and records what it was sent.

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

class QSocketNotifier;
class QTimer;

namespace carvolane::machine::testing {

class GrblPtyResponder : public QObject {
  Q_OBJECT
 public:
  enum class Firmware { grbl, grblHal, fluidNc };
  static constexpr int kReceiveBuffer = 128;

  explicit GrblPtyResponder(Firmware firmware = Firmware::grbl, QObject* parent = nullptr);
  ~GrblPtyResponder() override;

  // The path the machine controller opens, such as /dev/pts/7.
  QString devicePath() const { return slavePath_; }

  // ---- what the test asks of the controller ----
  void sendBanner();
  // As GRBL 1.1 does: a hard or soft limit (1, 2) adds "[MSG:Reset to
  // continue]" and then answers nothing, status queries included, until a
  // soft reset, after which it stays in Alarm until "$X" or "$H".
  void raiseAlarm(int code);
  bool waitingForReset() const { return waitingForReset_; }
  void setState(const QString& state) { state_ = state; }
  // Answer nothing at all, not even status queries.
  void setMuted(bool muted) { muted_ = muted; }
  // Hold every line's reply until answerNext() releases them one by one.
  void setManualAnswers(bool manual) { manualAnswers_ = manual; }
  bool answerNext();
  int waitingLines() const { return static_cast<int>(waiting_.size()); }
  // A board that resets when the port opens: lines are lost until finishBoot().
  void setBooting(bool booting) { booting_ = booting; }
  void finishBoot();
  // A dwell's "ok" comes only when released, while status says Idle.
  void setHoldDwells(bool hold) { holdDwells_ = hold; }
  void releaseDwell();
  // The far end goes away: the master is closed.
  void hangUp();
  void sendRaw(const QByteArray& bytes) { writeOut(bytes); }
  // What was written before anyone opened the port is gone, as on a real one.
  void discardUnread();
  // Answer this exact line with "error:code" instead of "ok". On grblHAL the
  // error is latched: every G-code line after it gets the same error until
  // an empty line, a "$" command or a soft reset.
  void failLine(const QString& line, int code) { failures_.insert(line, code); }
  void stopFailingLine(const QString& line) { failures_.remove(line); }
  // The reply to this exact line is lost on the wire.
  void loseReplyTo(const QString& line) { lostReplies_.insert(line, QByteArray()); }
  // The reply to this exact line comes behind a report whose end was lost
  // (such as "<Idle|MPos:1.0"): both arrive as one line.
  void garbleReplyTo(const QString& line, const QByteArray& before) { garbled_.insert(line, before); }
  // Status reports carry "Bf:" (planner blocks and receive bytes free).
  void setBufferReports(bool on) { bufferReports_ = on; }
  // The build option letters "$I" reports, as in "[OPT:V,15,128]". A stock
  // GRBL 1.1 build has no M, so M7 answers error:20, and no R, so M56 does.
  void setOptionLetters(const QByteArray& letters) { optionLetters_ = letters; }
  // $22 in the "$$" reply: homing enabled (1, the default) or off (0).
  void setHomingEnabled(bool on) { homing_ = on; }
  // The G54 offset "$#" and the status reports give (work position =
  // machine position - offset; G54 is the active system).
  void setWorkOffset(double x, double y, double z);
  // The "FS:" field of the status reports, as written (such as "1234.5").
  void setFeedAndSpeed(const QByteArray& feed, const QByteArray& speed);
  // The "MPos:" field of the status reports, as written (such as "nan,0,0").
  void setMachinePosition(const QByteArray& position) { machinePosition_ = position; }
  // Send every reply one byte at a time, each after a pause of 0 to 300 us
  // drawn from `seed`, from a relay thread of its own: a USB adapter or a
  // slow host hands a reader split lines, and a reader must not care where
  // they are split.
  void setReplySplitting(quint32 seed);
  // Answer lines only as fast as their bytes would cross a serial wire at
  // `bytesPerSecond` (11,520 for 115200 baud, 8N1), as the real board does
  // when the sender keeps its buffer full.
  void setWireRate(int bytesPerSecond);

  // ---- what the test reads ----
  const QByteArray& received() const { return received_; }
  const QByteArray& realtimeBytes() const { return realtime_; }
  const QStringList& lines() const { return lines_; }
  // Most line bytes it held at once without having answered them.
  int mostHeldUnanswered() const { return mostHeld_; }
  // Bytes dropped because the 128-byte buffer was full or EEPROM was being written.
  int bytesLost() const { return bytesLost_; }
  int statusQueries() const { return statusQueries_; }
  // Status queries that reached it, answered or not (in an alarm that waits
  // for a reset it answers none).
  int statusQueriesReceived() const { return static_cast<int>(realtime_.count('?')); }
  // Whether the controller has been handed every byte written to it, given
  // how many its transport passed on (countSerialBytes): a test waits for
  // this instead of a fixed pause when a reply must have arrived. A closed
  // line has nothing left to deliver.
  bool allDelivered(qint64 bytesRead) const { return master_ < 0 || bytesRead >= bytesWritten_; }
  // With a wire rate: how often the held bytes fell from half the buffer or
  // more to below half while lines were being answered.
  int fellBelowHalf() const { return fellBelowHalf_; }

 private:
  struct Waiting {
    QByteArray line;
    int bytes = 0;  // with its terminator
  };
  void onReadable();
  void takeByte(char byte);
  void lineEnded(int bytes);
  void answer(const Waiting& line);
  void sendStatus();
  void writeOut(const QByteArray& bytes);
  int heldBytes() const;
  bool isBusy() const;
  void relay(const std::stop_token& stop);
  void answerAtWireRate();

  Firmware firmware_;
  int master_ = -1;
  int slave_ = -1;
  QString slavePath_;
  QSocketNotifier* notifier_ = nullptr;

  QByteArray rx_;  // bytes of the line being received
  QList<Waiting> waiting_;
  QList<Waiting> dwells_;
  QByteArray received_;
  QByteArray realtime_;
  QStringList lines_;
  QString state_ = QStringLiteral("Idle");
  QByteArray feedAndSpeed_ = "0,0";
  QByteArray machinePosition_ = "0.000,0.000,0.000";
  QMap<QString, int> failures_;
  QMap<QString, QByteArray> lostReplies_;
  QMap<QString, QByteArray> garbled_;
  bool bufferReports_ = false;
  bool waitingForReset_ = false;
  int latchedError_ = 0;
  // The parser's motion mode: 0-3 or 80 (GRBL's G80, no motion).
  double motionMode_ = 0;
  int wcoCounter_ = 0;
  int ovrCounter_ = 0;
  bool spindleCw_ = false;
  bool spindleCcw_ = false;
  bool flood_ = false;
  bool mist_ = false;
  bool muted_ = false;
  bool manualAnswers_ = false;
  bool booting_ = false;
  bool holdDwells_ = false;
  bool eepromBusy_ = false;
  int mostHeld_ = 0;
  int bytesLost_ = 0;
  int statusQueries_ = 0;
  qint64 bytesWritten_ = 0;  // less what discardUnread() threw away
  QByteArray workOffset_ = "0.000,0.000,0.000";
  QByteArray optionLetters_;
  bool homing_ = true;
  // Axis travels ($130-$132) as "$$" reports them; a write changes them.
  QMap<int, QByteArray> travel_{{130, "300.000"}, {131, "200.000"}, {132, "80.000"}};
  // Reply splitting.
  bool splitReplies_ = false;
  quint32 splitState_ = 0;
  std::mutex splitLock_;
  std::condition_variable_any splitReady_;
  QByteArray splitPending_;
  std::jthread relay_;
  // Wire rate.
  int wireRate_ = 0;
  QTimer* wireTimer_ = nullptr;
  QElapsedTimer wireClock_;
  double wireBudget_ = 0;
  qint64 wireLastNs_ = 0;
  int fellBelowHalf_ = 0;
};

}  // namespace carvolane::machine::testing
