/*
 * Builds failures of each kind and turns them into display text; the message is stored without a
 * prefix, which is added only when text() is called.
 */
#include "ground/bindings/engine_result.hpp"

namespace carvolane::app {

// A decode failure with the message "short payload" gives "FormatException: short payload", while
// engine and protocol errors come back unchanged.
std::string EngineFailure::text() const {
  switch (kind) {
    case EngineFailureKind::engineError: return message;
    case EngineFailureKind::panic: return "EnginePanic: " + message;
    case EngineFailureKind::state: return "Bad state: " + message;
    case EngineFailureKind::decode: return "FormatException: " + message;
    case EngineFailureKind::protocol: return message;
  }
  // Reached only if kind holds a value outside the enumerators; the bare message is then the
  // result.
  return message;
}

EngineFailure engineError(std::string message) {
  return EngineFailure{EngineFailureKind::engineError, std::move(message)};
}
EngineFailure enginePanic(std::string message) { return EngineFailure{EngineFailureKind::panic, std::move(message)}; }
EngineFailure stateFailure(std::string message) { return EngineFailure{EngineFailureKind::state, std::move(message)}; }
EngineFailure decodeFailure(std::string message) {
  return EngineFailure{EngineFailureKind::decode, std::move(message)};
}
EngineFailure protocolFailure(std::string message) {
  return EngineFailure{EngineFailureKind::protocol, std::move(message)};
}

}  // namespace carvolane::app
