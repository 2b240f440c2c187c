#include "ground/bindings/reply_memory.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace carvolane::app {

namespace {

// Set once the thresholds above are in force; the release then has a trim
// threshold to lower for a moment and put back.
std::atomic<bool> kept{false};

// How many ReleaseAsFreed live; the trim threshold is zero while any does.
std::mutex releasingMutex;
int releasing = 0;

// A release of at least this size makes the allocator look at the top of the
// releasing thread's arena (smaller ones go to its fast lists).
constexpr std::size_t kArenaTrimProbeBytes = std::size_t{128} << 10;

}  // namespace

void releaseFreedMemory() {
  if (!kept.load(std::memory_order_acquire)) {
    malloc_trim(0);
    return;
  }
  // malloc_trim gives back the free pages inside every arena, and the top of
  // the main one, but a worker thread's arena returns its free top only when
  // a release there finds it above the trim threshold, which is set beyond
  // such an arena's whole size. For this moment the threshold is zero, and a
  // block released on this thread hands the top of its arena back as well.
  const std::lock_guard lock(releasingMutex);
  mallopt(M_TRIM_THRESHOLD, 0);
  malloc_trim(0);
  // Held in a volatile so the compiler cannot drop the pair as unused.
  void* volatile probe = std::malloc(kArenaTrimProbeBytes);
  std::free(probe);
  if (releasing == 0) mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptReleasedBytes));
}

ReleaseAsFreed::ReleaseAsFreed() {
  if (!kept.load(std::memory_order_acquire)) return;
  const std::lock_guard lock(releasingMutex);
  active_ = true;
  if (releasing++ == 0) mallopt(M_TRIM_THRESHOLD, 0);
}

ReleaseAsFreed::~ReleaseAsFreed() {
  if (!active_) return;
  const std::lock_guard lock(releasingMutex);
  if (--releasing == 0) mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptReleasedBytes));
}

bool keepLargeRepliesOnTheHeap() {
  // Setting either value also stops glibc from moving the thresholds itself,
  // so both are set, the trim above the map limit's common case.
  const bool mapped = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapBlockLimitBytes)) == 1;
  const bool trimmed = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptReleasedBytes)) == 1;
  if (mapped && trimmed) kept.store(true, std::memory_order_release);
  return mapped && trimmed;
}

}  // namespace carvolane::app
