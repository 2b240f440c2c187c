#pragma once

// Little-endian byte sinks that encoders write to: a growable buffer, and a
// fixed span for replies whose exact size is known before the first byte.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

  // A growing buffer never gives back what it encodes from.
  bool gives_back_sources() const { return false; }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() && { return std::move(bytes_); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Writes into memory already sized to the exact encoding: each field is one
// store, with no growth check. Overrunning the span is a broken size rule, so
// it throws rather than writing past the end.
class SpanWriter {
 public:
  SpanWriter(std::uint8_t* data, std::size_t size) : cursor_(data), end_(data + size) {}

  void reserve(std::size_t) {}
  void write_raw(const std::uint8_t* data, std::size_t n) {
    std::uint8_t* at = claim(n);
    if (n != 0) std::memcpy(at, data, n);
  }
  void write_bool(bool value) { *claim(1) = value ? 1 : 0; }
  void write_u8(std::uint8_t value) { *claim(1) = value; }
  void write_u16(std::uint16_t value) { store(value); }
  void write_i32(std::int32_t value) { store(static_cast<std::uint32_t>(value)); }
  void write_u32(std::uint32_t value) { store(value); }
  void write_u64(std::uint64_t value) { store(value); }
  void write_f64(double value) { store(std::bit_cast<std::uint64_t>(value)); }
  void write_count(std::size_t count);
  void write_text(std::string_view text) {
    write_count(text.size());
    write_raw(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  void write_bytes(const std::vector<std::uint8_t>& bytes) {
    write_count(bytes.size());
    write_raw(bytes.data(), bytes.size());
  }

  // For a value that is freed right after this encoding and never read
  // again: long lists give back the pages they were written from as the
  // encoding goes, so a reply of hundreds of megabytes is never held beside
  // its whole source.
  void give_back_sources() { give_back_sources_ = true; }
  bool gives_back_sources() const { return give_back_sources_; }

  // Bytes of the span not yet written.
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - cursor_); }

 private:
  std::uint8_t* claim(std::size_t n) {
    if (remaining() < n) overrun(n);
    std::uint8_t* at = cursor_;
    cursor_ += n;
    return at;
  }
  [[noreturn]] void overrun(std::size_t n) const;
  template <class U>
  void store(U value) {
    std::uint8_t* at = claim(sizeof(U));
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at, &value, sizeof(U));
    } else {
      for (std::size_t i = 0; i < sizeof(U); ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }

  std::uint8_t* cursor_;
  std::uint8_t* end_;
  bool give_back_sources_ = false;
};

}  // namespace carvolane::wire
