#pragma once

// The outcome of one engine call as the application sees it: the value, or a
// failure whose kind tells the caller what went wrong and whose text() is what
// a screen puts after its own prefix ("Generation failed: " ...).

#include <string>

#include "common/value_or_failure.hpp"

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
class [[nodiscard]] EngineResult : public ValueOrFailure<T, EngineFailure> {
 public:
  using ValueOrFailure<T, EngineFailure>::ValueOrFailure;
  // Only for waiting helpers that need a default: a call that never produced a result.
  EngineResult()
      : ValueOrFailure<T, EngineFailure>(
            EngineFailure{EngineFailureKind::panic, "The engine call produced no result"}) {}

  EngineFailureKind kind() const { return this->failure().kind; }
  std::string text() const { return this->failure().text(); }
};

// Success without a value.
struct EngineUnit {
  bool operator==(const EngineUnit&) const = default;
};
using EngineStatus = EngineResult<EngineUnit>;

}  // namespace carvolane::app
