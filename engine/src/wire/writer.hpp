#pragma once

// A growable little-endian byte buffer that encoders append to.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace carvolane::wire {

class WireWriter {
 public:
  WireWriter() = default;

  void reserve(std::size_t n) { bytes_.reserve(bytes_.size() + n); }
  void write_raw(const std::uint8_t* data, std::size_t n);
  void write_bool(bool value) { bytes_.push_back(value ? 1 : 0); }
  void write_u8(std::uint8_t value) { bytes_.push_back(value); }
  void write_u16(std::uint16_t value);
  void write_i32(std::int32_t value);
  void write_u32(std::uint32_t value);
  void write_u64(std::uint64_t value);
  void write_f64(double value);
  // A list, text or byte count; the caller's container size must fit in i32.
  void write_count(std::size_t count);
  void write_text(std::string_view text);
  void write_bytes(const std::vector<std::uint8_t>& bytes);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() && { return std::move(bytes_); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace carvolane::wire
