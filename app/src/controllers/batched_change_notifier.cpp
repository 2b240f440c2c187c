/*
 * Emits a change signal at once, or holds it back while a batch is open. Each notifier counts its
 * open batches, so batches can nest: the last one to let go emits, and several held notifications
 * become one.
 */
#include "controllers/batched_change_notifier.hpp"

#include <exception>

namespace carvolane::app {

BatchedChangeNotifier::BatchedChangeNotifier(QObject* parent) : QObject(parent) {}

void BatchedChangeNotifier::notifyListeners() {
  if (disposed_) return;
  if (batchDepth_ < 1) {
    emit changed();
  } else {
    hasPendingNotification_ = true;
  }
}

void BatchedChangeNotifier::dispose() {
  disposed_ = true;
  hasPendingNotification_ = false;
  disconnect(this, &BatchedChangeNotifier::changed, nullptr, nullptr);
}

void BatchedChangeNotifier::batch(const std::vector<BatchedChangeNotifier*>& notifiers,
                                  const std::function<void()>& action) {
  for (BatchedChangeNotifier* n : notifiers) ++n->batchDepth_;
  std::exception_ptr failure;
  try {
    action();
  } catch (...) {
    failure = std::current_exception();
  }
  for (BatchedChangeNotifier* n : notifiers) --n->batchDepth_;
  // Listeners may start batches of their own here; the list is the caller's
  // copy, so it cannot change under the loop.
  for (BatchedChangeNotifier* n : notifiers) {
    if (n->batchDepth_ == 0 && n->hasPendingNotification_) {
      // Cleared before the emit, so a notifier listed twice fires once and a notification that a
      // listener causes is not lost by a later reset.
      n->hasPendingNotification_ = false;
      if (!n->disposed_) emit n->changed();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace carvolane::app
