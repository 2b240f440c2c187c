#include "api/buffers.hpp"

#include <cstdlib>
#include <cstring>

namespace carvolane::api {

std::uint8_t* alloc_zeroed(std::int32_t capacity) {
  if (capacity <= 0) return nullptr;
  return static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(capacity), 1));
}

std::uint8_t* resize_zeroed(std::uint8_t* buffer, std::int32_t old_capacity,
                            std::int32_t new_capacity) {
  if (new_capacity <= 0) {
    std::free(buffer);
    return nullptr;
  }
  auto* grown = static_cast<std::uint8_t*>(std::realloc(buffer, static_cast<std::size_t>(new_capacity)));
  if (grown == nullptr) return nullptr;  // the old buffer stays the caller's
  const std::int32_t kept = buffer == nullptr || old_capacity < 0 ? 0 : old_capacity;
  if (new_capacity > kept) {
    std::memset(grown + kept, 0, static_cast<std::size_t>(new_capacity - kept));
  }
  return grown;
}

std::uint8_t* copy_to_engine_allocation(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return nullptr;
  auto* out = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
  if (out != nullptr) std::memcpy(out, bytes.data(), bytes.size());
  return out;
}

void free_engine_allocation(std::uint8_t* buffer) { std::free(buffer); }

}  // namespace carvolane::api
