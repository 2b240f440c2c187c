#pragma once

// Starts a coordinator operation without waiting for it: the task runs to its
// end even though the card that started it does not keep it.

#include <QObject>
#include <utility>

#include <qcoro/qcorotask.h>

namespace carvolane::app::sidebar {

template <class T>
void startDetached(QCoro::Task<T>&& task, QObject* context) {
  if constexpr (std::is_void_v<T>) {
    QCoro::connect(std::move(task), context, [] {});
  } else {
    QCoro::connect(std::move(task), context, [](auto&&) {});
  }
}

}  // namespace carvolane::app::sidebar
