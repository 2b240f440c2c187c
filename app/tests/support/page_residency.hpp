#pragma once

// How much of a range of memory is resident, for tests of what is given back
// to the system.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace carvolane::app::testing {

// The share of the whole pages of [data, data + bytes) that are resident.
inline double residentShare(const void* data, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
  if (last <= first) return 0;
  std::vector<unsigned char> in((last - first) / page);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): mincore is asked about whole pages, found from the address's number
  if (mincore(reinterpret_cast<void*>(first), last - first, in.data()) != 0) return -1;
  std::size_t resident = 0;
  for (unsigned char c : in) resident += c & 1;
  return static_cast<double>(resident) / static_cast<double>(in.size());
}

// On a worker thread: a block of a file's size near the limit, written and
// freed, then the share of its pages still resident, before and after
// `then` runs there.
inline std::pair<double, double> residentAfterFreeingOnAWorker(const std::function<void()>& then) {
  constexpr std::size_t kBytes = std::size_t{40} << 20;
  std::pair<double, double> shares{-1, -1};
  std::thread worker([&] {
    auto* block = static_cast<unsigned char*>(std::malloc(kBytes));
    if (block == nullptr) return;
    std::memset(block, 1, kBytes);
    // Only the freed range's pages are asked about, never its contents.
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    std::free(block);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the freed range, asked about its pages only
    const auto* range = reinterpret_cast<const void*>(address);
    shares.first = residentShare(range, kBytes);
    then();
    shares.second = residentShare(range, kBytes);
  });
  worker.join();
  return shares;
}

}  // namespace carvolane::app::testing
