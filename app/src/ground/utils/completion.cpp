/*
 * Latches a one-shot outcome; the state is set before the signal, so resumed waiters see it and
 * late ones never suspend.
 */
#include "ground/utils/completion.hpp"

#include <qcoro/qcorosignal.h>

namespace carvolane::machine {

void Completion::complete(const QString& error) {
  if (done_) return;
  done_ = true;
  error_ = error;
  emit completed();
}

QCoro::Task<> waitUntilDone(Completion& completion) {
  if (!completion.isDone()) co_await qCoro(&completion, &Completion::completed);
}

}  // namespace carvolane::machine
