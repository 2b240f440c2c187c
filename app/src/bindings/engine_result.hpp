#pragma once

// The outcome of one engine call as the application sees it: the value, or a
// failure whose kind tells the caller what went wrong and whose text() is what
// a screen puts after its own prefix ("Generation failed: " ...).

#include <string>
#include <utility>
#include <variant>

namespace carvolane::app {

enum class EngineFailureKind {
  engineError,  // a fallible function's own sentence, unchanged
  panic,        // the engine panicked, or the call failed before any reply existed
  state,        // the bindings are not usable in this thread (not initialised, wrong library)
  decode,       // the reply did not decode (bad UTF-8, enum index, move tag, short payload)
  protocol,     // the reply broke the envelope: empty, end of stream, an unknown code
};

struct EngineFailure {
  EngineFailureKind kind = EngineFailureKind::panic;
  std::string message;

  // The engine's sentence as is; "Bad state: " + message for a state failure;
  // "FormatException: " + message for a decoding failure; "EnginePanic: " +
  // message for a panic; the message for a protocol failure.
  std::string text() const;
  bool operator==(const EngineFailure&) const = default;
};

EngineFailure engineError(std::string message);
EngineFailure enginePanic(std::string message);
EngineFailure stateFailure(std::string message);
EngineFailure decodeFailure(std::string message);
EngineFailure protocolFailure(std::string message);

template <class T>
class [[nodiscard]] EngineResult {
 public:
  // Only for waiting helpers that need a default: a call that never produced a result.
  EngineResult() : state_(std::in_place_index<1>, EngineFailure{EngineFailureKind::panic, "The engine call produced no result"}) {}
  EngineResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  EngineResult(EngineFailure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  const EngineFailure& failure() const { return std::get<1>(state_); }
  EngineFailureKind kind() const { return failure().kind; }
  std::string text() const { return failure().text(); }

 private:
  std::variant<T, EngineFailure> state_;
};

// Success without a value.
struct EngineUnit {
  bool operator==(const EngineUnit&) const = default;
};
using EngineStatus = EngineResult<EngineUnit>;

}  // namespace carvolane::app
