#pragma once

// The engine's own allocations that cross the library boundary: argument
// buffers, synchronous replies and posted replies. All come from malloc so
// that one free releases each, whatever length the caller reports.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace carvolane::api {

std::uint8_t* alloc_zeroed(std::int32_t capacity);  // null for capacity <= 0
std::uint8_t* resize_zeroed(std::uint8_t* buffer, std::int32_t old_capacity, std::int32_t new_capacity);
void free_engine_allocation(std::uint8_t* buffer);

// Bytes held in one engine allocation from the start, so that a reply is
// handed over as it was written instead of being copied out at the end.
class EngineBytes {
 public:
  EngineBytes() = default;
  // `size` bytes left unset for the writer; throws std::bad_alloc when the
  // memory is not there.
  explicit EngineBytes(std::size_t size);
  EngineBytes(std::initializer_list<std::uint8_t> bytes);
  explicit EngineBytes(const std::vector<std::uint8_t>& bytes);
  EngineBytes(const EngineBytes& other);
  EngineBytes(EngineBytes&& other) noexcept;
  EngineBytes& operator=(EngineBytes other) noexcept;
  ~EngineBytes();

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }
  // Throws std::out_of_range past the end, as std::vector::at does.
  const std::uint8_t& at(std::size_t i) const;
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  bool operator==(const EngineBytes& other) const;

  // The allocation, now the caller's to free with free_engine_allocation;
  // null when empty.
  std::uint8_t* release() noexcept;

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace carvolane::api
