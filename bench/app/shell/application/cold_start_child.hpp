#pragma once

// Set in the cold start's child process to the pipe it reports its first
// dashboard paint on; the child makes its application the program's way.

namespace carvolane::app {

inline constexpr const char* kColdStartChildFd = "CARVOLANE_BENCH_COLD_START_FD";

}  // namespace carvolane::app
