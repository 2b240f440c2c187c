#pragma once

// Bounds on the processor time a piece of work may take. Instrumented builds
// run the same work several times slower, so the bound grows with them; the
// release build keeps the bound users rely on.

namespace carvolane::testing_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double kWorkBoundScale = 4.0;
#else
inline constexpr double kWorkBoundScale = 1.0;
#endif

}  // namespace carvolane::testing_support
