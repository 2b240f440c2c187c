#pragma once

// The engine's own allocations that cross the library boundary: argument
// buffers, synchronous replies and posted replies. All come from malloc so
// that one free releases each, whatever length the caller reports.

#include <cstdint>
#include <vector>

namespace carvolane::api {

std::uint8_t* alloc_zeroed(std::int32_t capacity);  // null for capacity <= 0
std::uint8_t* resize_zeroed(std::uint8_t* buffer, std::int32_t old_capacity,
                            std::int32_t new_capacity);
std::uint8_t* copy_to_engine_allocation(const std::vector<std::uint8_t>& bytes);
void free_engine_allocation(std::uint8_t* buffer);

}  // namespace carvolane::api
