#pragma once

// Turns anything thrown inside a call into a panic reply, so that a broken
// invariant fails that call only and nothing crosses the library boundary.

#include <exception>
#include <string>
#include <utility>

#include "api/reply.hpp"

namespace carvolane::api {

// The text a panic reply carries for the exception in flight, followed by the
// stack stored for this thread when stack capture is on.
std::string panic_text(std::exception_ptr error);

// Runs `work` and returns its reply, or the panic reply of what it threw.
template <class F>
Reply guarded(F&& work) noexcept {
  try {
    return std::forward<F>(work)();
  } catch (...) {
    try {
      return panic_reply(panic_text(std::current_exception()));
    } catch (...) {
      // Building the reply failed too (memory): answer with the bare envelope.
      return Reply{{static_cast<std::uint8_t>(ResultAction::panic), 0, 0, 0, 0}, {}};
    }
  }
}

// The once-per-process set-up behind init_app: turns on stack capture unless
// the environment setting CARVOLANE_PANIC_STACK is "0". Reads the environment
// once and never writes it, since other threads may be reading it.
void init_panic_stacks();

// Called where a broken invariant is raised: stores the current stack for
// this thread when capture is on.
void capture_panic_stack();

}  // namespace carvolane::api
