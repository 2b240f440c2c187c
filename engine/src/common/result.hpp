#pragma once

// The engine's way of failing: a fallible operation returns its value or the
// sentence meant for the user; a broken invariant throws InvariantError, which
// the call interface turns into a failed reply for that call only.

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace carvolane {

// The user's sentence for a failed operation.
struct Failure {
  std::string message;
  bool operator==(const Failure&) const = default;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  const std::string& error() const { return std::get<1>(state_).message; }
  Failure failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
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
#define CARVOLANE_INVARIANT(cond)                                        \
  do {                                                                   \
    if (!(cond)) ::carvolane::invariant_failed(#cond, __FILE__, __LINE__); \
  } while (false)
