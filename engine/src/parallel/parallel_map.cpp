/*
 * Divides items into equal chunks, the last possibly shorter.
 */
#include "parallel/parallel_map.hpp"

namespace carvolane {

ChunkPlan plan_chunks(std::size_t items, std::size_t parallelism) {
  if (parallelism < 2 || items < 2) return ChunkPlan{items, 1};
  const std::size_t threads = std::min(parallelism, MAX_WORKERS);
  const std::size_t chunk = (items + threads - 1) / threads;
  // Recounted because chunks round up: 9 items on 8 threads give chunk 2, so 5 threads.
  return ChunkPlan{chunk, (items + chunk - 1) / chunk};
}

}  // namespace carvolane
