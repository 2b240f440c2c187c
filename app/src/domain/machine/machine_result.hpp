#pragma once

// The outcome of one machine operation as its callers see it: the value, or
// the refusal, whose kind tells how a screen shows it. A fallible operation
// returns its value or the user's sentence; a broken invariant still throws,
// and the screen or the tool that called turns it into a failed reply.

#include <QString>

#include "common/value_or_failure.hpp"

namespace carvolane::machine {

enum class MachineFailureKind {
  refusal,  // the operation's own sentence, shown as it is
  state,    // the operation cannot run in the current state
};

struct MachineFailure {
  MachineFailureKind kind = MachineFailureKind::refusal;
  // The sentence alone: what the command-line tool prints.
  QString message;

  // What the machine screen shows: "Bad state: " + message for a state
  // failure, the message for a refusal.
  QString text() const;
  bool operator==(const MachineFailure&) const = default;
};

MachineFailure refusal(QString message);
MachineFailure stateRefusal(QString message);

template <class T>
class [[nodiscard]] MachineResult : public ValueOrFailure<T, MachineFailure> {
 public:
  using ValueOrFailure<T, MachineFailure>::ValueOrFailure;

  MachineFailureKind kind() const { return this->failure().kind; }
  const QString& message() const { return this->failure().message; }
  QString text() const { return this->failure().text(); }
};

// Success without a value.
struct MachineUnit {
  bool operator==(const MachineUnit&) const = default;
};
using MachineStatus = MachineResult<MachineUnit>;
inline MachineStatus machineOk() { return MachineUnit{}; }

}  // namespace carvolane::machine
