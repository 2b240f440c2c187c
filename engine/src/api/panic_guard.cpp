#include "api/panic_guard.hpp"

#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "common/result.hpp"

namespace carvolane::api {

namespace {

std::atomic<bool> g_capture{false};
// Static TLS: the library is opened at run time, and dynamic TLS blocks of
// such libraries trip the leak checker of the sanitizer runtimes we test with.
// The few bytes fit in the surplus that the loader keeps for this.
__attribute__((tls_model("initial-exec"))) thread_local std::optional<std::string> t_stored_stack;

std::string render_stack() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  std::string out = "\nstack backtrace:";
  char** symbols = backtrace_symbols(frames, count);
  for (int i = 0; i < count; ++i) {
    out += "\n  " + std::to_string(i) + ": ";
    out += symbols != nullptr ? symbols[i] : "?";
  }
  std::free(symbols);  // NOLINT: backtrace_symbols allocates with malloc
  return out;
}

}  // namespace

void capture_panic_stack() {
  if (!g_capture.load(std::memory_order_relaxed)) return;
  try {
    t_stored_stack = render_stack();  // replaces a stack stored earlier on this thread
  } catch (...) {
    t_stored_stack.reset();
  }
}

void init_panic_stacks() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* setting = std::getenv("CARVOLANE_PANIC_STACK");  // NOLINT: read once, never written
    g_capture.store(setting == nullptr || std::strcmp(setting, "0") != 0);
    set_invariant_hook(&capture_panic_stack);
  });
}

std::string panic_text(std::exception_ptr error) {
  std::string text;
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "panic payload is not text";
  }
  if (t_stored_stack) {
    text += *t_stored_stack;
    t_stored_stack.reset();
  }
  return text;
}

}  // namespace carvolane::api
