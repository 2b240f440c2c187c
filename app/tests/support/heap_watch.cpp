/*
 * Replaces the plain and array operator new and delete with allocate() and release(), which update
 * one set of atomics shared by all threads. Live and peak totals run all the time; large blocks
 * are tallied only while largeBlocksDuring() holds a nonzero threshold.
 */
#include "heap_watch.hpp"

#if !defined(__SANITIZE_ADDRESS__)

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

struct Watch {
  std::atomic<std::int64_t> live{0};
  std::atomic<std::int64_t> peak{0};
  std::atomic<std::size_t> largeFrom{0};
  std::atomic<int> largeCount{0};
  std::atomic<std::size_t> largeBytes{0};
};

Watch& watch() {
  static Watch w;
  return w;
}

void* allocate(std::size_t size) {
  // malloc(0) may return null, which would pass for exhaustion here.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  Watch& w = watch();
  // Usable size, not requested size: release() can read the same figure from the pointer alone, so
  // live balances.
  const auto usable = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t now = w.live.fetch_add(usable) + usable;
  std::int64_t seen = w.peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once another thread has stored a higher peak.
  while (now > seen && !w.peak.compare_exchange_weak(seen, now)) {
  }
  const std::size_t from = w.largeFrom.load(std::memory_order_relaxed);
  if (from != 0 && size >= from) {
    w.largeCount.fetch_add(1);
    w.largeBytes.fetch_add(size);
  }
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  watch().live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace carvolane::app::testing {

LargeBlocks largeBlocksDuring(std::size_t size, const std::function<void()>& work) {
  Watch& w = watch();
  w.largeCount = 0;
  w.largeBytes = 0;
  // Set after the counters are cleared; other threads' blocks count too while work runs.
  w.largeFrom = size;
  work();
  w.largeFrom = 0;
  return LargeBlocks{w.largeCount.load(), w.largeBytes.load()};
}

std::int64_t heapLive() { return watch().live.load(); }
std::int64_t heapPeak() { return watch().peak.load(); }
// Restarts from the live bytes, not zero: with 500 live, a further 200 gives a peak of 700.
void resetHeapPeak() { watch().peak = watch().live.load(); }

}  // namespace carvolane::app::testing

#endif
