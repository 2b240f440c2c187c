#include "parallel/parallel_map.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

namespace carvolane {

std::size_t available_parallelism() {
  const unsigned reported = std::thread::hardware_concurrency();
  return reported == 0 ? 1 : reported;
}

std::size_t processors_for_this_process() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
#endif
  return available_parallelism();
}

ChunkPlan plan_chunks(std::size_t items, std::size_t parallelism) {
  if (parallelism < 2 || items < 2) return ChunkPlan{items, 1};
  const std::size_t threads = std::min(parallelism, MAX_WORKERS);
  const std::size_t chunk = (items + threads - 1) / threads;
  return ChunkPlan{chunk, (items + chunk - 1) / chunk};
}

}  // namespace carvolane
