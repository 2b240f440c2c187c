#pragma once

// Bounds on the processor time a refusal may take. Instrumented builds run
// the same work several times slower, so the bound grows with them; the
// release build keeps the bound users rely on.

namespace carvolane::app::testing {

// clang's ASan + UBSan build, whose application is compiled at -O1 and its
// widgets at -O0, runs the project reader about five times slower than the
// release build: the instrumented bound keeps room above that, and still
// fails a reader that turned quadratic by orders of magnitude.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double kWorkBoundScale = 8.0;
#else
inline constexpr double kWorkBoundScale = 1.0;
#endif

}  // namespace carvolane::app::testing
