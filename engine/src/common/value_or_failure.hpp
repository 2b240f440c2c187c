#pragma once

// The value of an operation, or the failure that stands in its place. The
// engine's Result and the application's outcome types (an engine call's, a
// machine operation's) share this and add what their failure kind lets a
// caller ask.

#include <utility>
#include <variant>

namespace carvolane {

template <class T, class Failure>
class ValueOrFailure {
 public:
  ValueOrFailure(T value) : state_(std::in_place_index<0>, std::move(value)) {}            // NOLINT: implicit by design
  ValueOrFailure(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  const Failure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

}  // namespace carvolane
