#include "ground/bindings/reply_memory.hpp"

#include <malloc.h>

namespace carvolane::app {

void releaseFreedMemory() { malloc_trim(0); }

bool keepLargeRepliesOnTheHeap() {
  // Setting either value also stops glibc from moving the thresholds itself,
  // so both are set, the trim above the map limit's common case.
  const bool mapped = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapBlockLimitBytes)) == 1;
  const bool trimmed = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptReleasedBytes)) == 1;
  return mapped && trimmed;
}

}  // namespace carvolane::app
