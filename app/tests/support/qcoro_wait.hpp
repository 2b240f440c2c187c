#pragma once

// Runs a task to completion in a local event loop. QCoro::waitFor wants a
// default-constructible result, which Result<T> deliberately is not.

#include <QCoro/QCoroTask>
#include <optional>
#include <utility>

namespace carvolane::app::testing {

namespace detail {
template <class T>
QCoro::Task<> store(QCoro::Task<T> task, std::optional<T>* out) {
  out->emplace(co_await std::move(task));
}
}  // namespace detail

template <class T>
T wait(QCoro::Task<T> task) {
  std::optional<T> out;
  QCoro::waitFor(detail::store(std::move(task), &out));
  return std::move(*out);
}

}  // namespace carvolane::app::testing
