/*
 * Allocates, grows and frees the byte blocks that cross the library boundary, and wraps one such
 * block in an owning class. Raw blocks and class instances use the same C allocator, so a block
 * taken out with release() can be freed by free_engine_allocation like an argument buffer. An
 * empty instance holds a null pointer and size zero, and the copying, comparing and releasing code
 * relies on that pairing.
 */
#include "api/buffers.hpp"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "wire/reader.hpp"

namespace carvolane::api {

std::uint8_t* alloc_zeroed(std::int32_t capacity) {
  if (capacity <= 0) return nullptr;
  auto* buffer = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(capacity), 1));
  // The caller fills it with the arguments, a program's text among them.
  wire::prefer_huge_pages(buffer, static_cast<std::size_t>(capacity));
  return buffer;
}

// A null result has two meanings. With new_capacity <= 0 the buffer has been freed; with a
// positive one the growth failed and the old block is still valid and owned by the caller.
std::uint8_t* resize_zeroed(std::uint8_t* buffer, std::int32_t old_capacity, std::int32_t new_capacity) {
  if (new_capacity <= 0) {
    std::free(buffer);
    return nullptr;
  }
  auto* grown = static_cast<std::uint8_t*>(std::realloc(buffer, static_cast<std::size_t>(new_capacity)));
  if (grown == nullptr) return nullptr;  // the old buffer stays the caller's
  // Bytes below kept survive the realloc, and the rest must be cleared because realloc leaves new
  // space unset. Growing 64 to 256 clears 192 bytes from offset 64; shrinking 256 to 64 clears
  // nothing.
  const std::int32_t kept = buffer == nullptr || old_capacity < 0 ? 0 : old_capacity;
  if (new_capacity > kept) {
    std::memset(grown + kept, 0, static_cast<std::size_t>(new_capacity - kept));
  }
  return grown;
}

void free_engine_allocation(std::uint8_t* buffer) { std::free(buffer); }

EngineBytes::EngineBytes(std::size_t size) {
  if (size == 0) return;
  data_ = static_cast<std::uint8_t*>(std::malloc(size));
  if (data_ == nullptr) throw std::bad_alloc();
  size_ = size;
}

EngineBytes::EngineBytes(std::initializer_list<std::uint8_t> bytes) : EngineBytes(bytes.size()) {
  // The size test keeps a null data_ away from memcpy, which does not allow null pointers even for
  // zero bytes.
  if (size_ != 0) std::memcpy(data_, std::data(bytes), size_);
}

EngineBytes::EngineBytes(const std::vector<std::uint8_t>& bytes) : EngineBytes(bytes.size()) {
  if (size_ != 0) std::memcpy(data_, bytes.data(), size_);
}

EngineBytes::EngineBytes(const EngineBytes& other) : EngineBytes(other.size_) {
  if (size_ != 0) std::memcpy(data_, other.data_, size_);
}

EngineBytes::EngineBytes(EngineBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

// The parameter is already a copy or a moved-from value, so swapping is enough: its destructor
// frees the old block, and self-assignment works.
EngineBytes& EngineBytes::operator=(EngineBytes other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  return *this;
}

EngineBytes::~EngineBytes() { std::free(data_); }

const std::uint8_t& EngineBytes::at(std::size_t i) const {
  if (i >= size_)
    throw std::out_of_range("EngineBytes::at: index " + std::to_string(i) + " past " + std::to_string(size_));
  return data_[i];
}

bool EngineBytes::operator==(const EngineBytes& other) const {
  return size_ == other.size_ && (size_ == 0 || std::memcmp(data_, other.data_, size_) == 0);
}

std::uint8_t* EngineBytes::release() noexcept {
  size_ = 0;
  return std::exchange(data_, nullptr);
}

}  // namespace carvolane::api
