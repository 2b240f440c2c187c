#pragma once

// The outcome of one machine operation as its callers see it: the value, or
// the refusal, whose kind tells how a screen shows it. A fallible operation
// returns its value or the user's sentence; a broken invariant still throws,
// and the screen or the tool that called turns it into a failed reply.

#include <QString>

#include <utility>
#include <variant>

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
class [[nodiscard]] MachineResult {
 public:
  MachineResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  MachineResult(MachineFailure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  const MachineFailure& failure() const { return std::get<1>(state_); }
  MachineFailureKind kind() const { return failure().kind; }
  const QString& message() const { return failure().message; }
  QString text() const { return failure().text(); }

 private:
  std::variant<T, MachineFailure> state_;
};

// Success without a value.
struct MachineUnit {
  bool operator==(const MachineUnit&) const = default;
};
using MachineStatus = MachineResult<MachineUnit>;
inline MachineStatus machineOk() { return MachineUnit{}; }

}  // namespace carvolane::machine
