#pragma once

// A machine controller on a fake clock with recording services, and helpers
// to let the event loop carry bytes while the test waits.

#include "controllers/machine/machine_controller.hpp"
#include "fake_machine_clock.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace carvolane::machine {

// How a failed expectation shows a refusal.
inline void PrintTo(const MachineFailure& failure, std::ostream* os) {
  *os << (failure.kind == MachineFailureKind::state ? "state refusal: " : "refusal: ") << failure.message.toStdString();
}

}  // namespace carvolane::machine

namespace carvolane::machine::testing {

struct RecordedNotifications final : MachineNotifications, MachineWakeLock, JobCompletionCounter {
  struct Completed {
    std::chrono::milliseconds elapsed;
    QString name;
  };
  struct Paused {
    QString name;
    QString reason;
  };
  std::vector<Completed> completed;
  std::vector<Paused> paused;
  int toolChanges = 0;
  int completedJobCount = 0;
  struct Disconnect {
    bool duringJob;
    QString message;
  };
  std::vector<Disconnect> disconnects;
  std::vector<QString> alarms;
  std::vector<bool> wakeLock;
  void notifyJobCompleted(std::chrono::milliseconds elapsed, const QString& name) override {
    completed.push_back({elapsed, name});
  }
  void notifyToolChangeRequired() override { ++toolChanges; }
  void notifyJobPaused(const QString& name, const QString& reason) override { paused.push_back({name, reason}); }
  void recordJobCompleted() override { ++completedJobCount; }
  void notifyMachineAlarm(std::optional<int>, const QString& title, const QString&) override {
    alarms.push_back(title);
  }
  void notifyMachineDisconnected(bool duringJob, const QString& message) override {
    disconnects.push_back({duringJob, message});
  }
  void setWakeLock(bool on) override { wakeLock.push_back(on); }
};

struct MemoryPreferences final : MachinePreferences {
  std::optional<QString> host;
  std::optional<QString> fluidNcHost() const override { return host; }
  void setFluidNcHost(const QString& h) override { host = h; }
  std::optional<QString> port;
  std::optional<QString> serialPort() const override { return port; }
  void setSerialPort(const QString& path) override { port = path; }
};

// Counts the bytes a transport hands the link, so a test can wait until a
// reply has reached the controller instead of pausing for it. The link takes
// its bytes through a queued connection made after this one: the count goes
// up one posted event later, once the link has read them.
inline void countIncoming(MachineTransport& transport, const std::shared_ptr<qint64>& count) {
  QObject::connect(
      &transport, &MachineTransport::incoming, QCoreApplication::instance(),
      [count](const QByteArray& bytes) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [count, n = bytes.size()] { *count += n; }, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

inline std::shared_ptr<qint64> countSerialBytes(MachineServiceSet& services) {
  auto count = std::make_shared<qint64>(0);
  services.makeSerialTransport = [make = std::move(services.makeSerialTransport), count] {
    std::unique_ptr<MachineTransport> transport = make();
    countIncoming(*transport, count);
    return transport;
  };
  return count;
}

inline std::shared_ptr<qint64> countNetworkBytes(MachineServiceSet& services) {
  auto count = std::make_shared<qint64>(0);
  services.makeNetworkTransport = [make = std::move(services.makeNetworkTransport),
                                   count](std::shared_ptr<MachineClock> clock) {
    std::unique_ptr<MachineTransport> transport = make(std::move(clock));
    countIncoming(*transport, count);
    return transport;
  };
  return count;
}

struct MachineTestRig {
  std::shared_ptr<FakeMachineClock> clock = std::make_shared<FakeMachineClock>();
  std::shared_ptr<RecordedNotifications> recorded = std::make_shared<RecordedNotifications>();
  std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
  std::unique_ptr<MachineController> controller;
  std::shared_ptr<qint64> bytesRead;         // serial
  std::shared_ptr<qint64> networkBytesRead;  // WebSocket

  MachineTestRig() {
    MachineController::Services services = MachineController::defaultServices();
    bytesRead = countSerialBytes(services);
    networkBytesRead = countNetworkBytes(services);
    services.clock = clock;
    services.notifications = recorded;
    services.wakeLock = recorded;
    services.completedJobs = recorded;
    services.preferences = preferences;
    controller = std::make_unique<MachineController>(std::move(services));
  }
  ~MachineTestRig() {
    if (controller) controller->dispose();
  }
};

// Lets the event loop run until `done` holds (bytes cross a pty or a socket in
// well under the bound; the bound only stops a broken test from hanging).
// QTest::qWaitFor sleeps 10 ms after every pass that leaves `done` false, so a
// stream of a few thousand lines answered in the same process spent seconds
// asleep with its next bytes already waiting. Here the wait ends at the next
// event; the short wake-up covers a `done` that another thread makes true
// without posting one.
inline bool settle(const std::function<bool()>& done, int boundMs = 5000) {
  if (done()) return true;
  QDeadlineTimer deadline(boundMs, Qt::PreciseTimer);
  QTimer wake;
  wake.setTimerType(Qt::PreciseTimer);
  wake.start(1);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (done()) return true;
  }
  return done();
}

// Runs the event loop briefly so that anything already on its way arrives.
inline void drain(int ms = 30) { QTest::qWait(ms); }

// Runs `task` in a nested event loop and hands back its value or its
// exception (QCoro's own waitFor never returns when the task throws).
template <class T>
T run(QCoro::Task<T>&& task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
  std::optional<T> value;
  auto body = [&]() -> QCoro::Task<> {
    try {
      value = co_await std::move(task);
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = body();
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

inline void run(QCoro::Task<>&& task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
  auto body = [&]() -> QCoro::Task<> {
    try {
      co_await std::move(task);
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = body();
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
}

// A machine operation that the test expects to go through: a refusal fails the
// test as a throw did before operations returned them.
struct UnexpectedRefusal : std::runtime_error {
  explicit UnexpectedRefusal(const MachineFailure& failure)
      : std::runtime_error("refused: " + failure.text().toStdString()) {}
};

inline void run(QCoro::Task<MachineStatus>&& task) {
  const MachineStatus status = run<MachineStatus>(std::move(task));
  if (!status) throw UnexpectedRefusal(status.failure());
}

// The refusal a machine operation ended with, or none when it went through.
inline std::optional<MachineFailure> refusalOf(QCoro::Task<MachineStatus>&& task) {
  const MachineStatus status = run<MachineStatus>(std::move(task));
  if (status) return std::nullopt;
  return status.failure();
}

}  // namespace carvolane::machine::testing
