#pragma once

// The engine's way of failing: a fallible operation returns its value or the
// sentence meant for the user; a broken invariant throws InvariantError, which
// the call interface turns into a failed reply for that call only.

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "common/value_or_failure.hpp"

namespace carvolane {

// The user's sentence for a failed operation.
struct Failure {
  std::string message;
  bool operator==(const Failure&) const = default;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Result : public ValueOrFailure<T, Failure> {
 public:
  using ValueOrFailure<T, Failure>::ValueOrFailure;

  const std::string& error() const { return ValueOrFailure<T, Failure>::failure().message; }
  // A copy, so that a failure taken from a temporary result outlives it.
  Failure failure() const { return ValueOrFailure<T, Failure>::failure(); }
};

// Success without a value.
struct Unit {
  bool operator==(const Unit&) const = default;
};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

class InvariantError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

[[noreturn]] void invariant_failed(const char* condition, const char* file, int line);

// Called on the failing thread just before a broken invariant throws, so the
// call interface can keep the stack for the panic reply. Null for none.
using InvariantHook = void (*)();
void set_invariant_hook(InvariantHook hook);

}  // namespace carvolane

// Checks a condition that only a bug can break; never used for user input.
#define CARVOLANE_INVARIANT(cond)                                          \
  do {                                                                     \
    if (!(cond)) ::carvolane::invariant_failed(#cond, __FILE__, __LINE__); \
  } while (false)
