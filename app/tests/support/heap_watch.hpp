#pragma once

// What the heap is asked for while a piece of work runs, counted through the
// program's own operator new (every block still comes from malloc and goes
// back to free). The address sanitizer replaces operator new itself, so a
// test of these counts is left out of its build.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace carvolane::app::testing {

struct LargeBlocks {
  int count = 0;
  std::size_t bytes = 0;
};

// The blocks of at least `size` bytes that `work` allocates.
LargeBlocks largeBlocksDuring(std::size_t size, const std::function<void()>& work);

// The bytes in use through operator new now, and the most of them since
// the last resetHeapPeak().
std::int64_t heapLive();
std::int64_t heapPeak();
void resetHeapPeak();

}  // namespace carvolane::app::testing
