#pragma once

// Turns the event loop until a condition holds. QTest::qWaitFor sleeps 10 ms
// after every pass that leaves the condition false, so a test that waits on
// many short exchanges (a reply over a pty, a request to a local server)
// spends most of its time asleep with the next event already waiting; here
// the wait ends at the next event. The short wake-up covers a condition that
// another thread makes true without posting an event. The bound only turns a
// hang into a failure; it measures nothing.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace carvolane::app::testing {

template <class Done>
bool waitUntil(Done&& done, int boundMs = 5000) {
  if (done()) return true;
  const QDeadlineTimer deadline(boundMs, Qt::PreciseTimer);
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

}  // namespace carvolane::app::testing
