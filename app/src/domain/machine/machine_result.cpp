/*
 * Builds the two kinds of failure and their screen text; only a state failure gets the prefix, as
 * in "Bad state: not idle".
 */
#include "domain/machine/machine_result.hpp"

namespace carvolane::machine {

QString MachineFailure::text() const {
  return kind == MachineFailureKind::state ? QStringLiteral("Bad state: ") + message : message;
}

MachineFailure refusal(QString message) { return {MachineFailureKind::refusal, std::move(message)}; }

MachineFailure stateRefusal(QString message) { return {MachineFailureKind::state, std::move(message)}; }

}  // namespace carvolane::machine
