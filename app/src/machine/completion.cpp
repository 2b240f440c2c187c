/*
 * Settles a one-time result and lets coroutines await it, either ignoring its error or throwing
 * it.
 */
#include "machine/completion.hpp"

#include "machine/machine_transport.hpp"

#include <qcoro/qcorosignal.h>

namespace carvolane::machine {

void Completion::complete(const QString& error) {
  if (done_) return;
  done_ = true;
  error_ = error;
  emit completed();
}

QCoro::Task<> waitUntilDone(Completion& completion) {
  // The signal fires only once, so awaiting it after completion would never resume.
  if (!completion.isDone()) co_await qCoro(&completion, &Completion::completed);
}

QCoro::Task<> waitFor(std::shared_ptr<Completion> completion) {
  co_await waitUntilDone(*completion);
  if (!completion->error().isNull()) throw MachineError(completion->error());
}

}  // namespace carvolane::machine
